/*
 * Waits out the configured delay in slices on the run event, sends progress after each slice, and
 * returns false when a signal or a terminate cuts the wait short. StopSignalled goes through
 * TerminateAction before the base class hears of the stop. GetFormattedDescription also supplies
 * the first message of a run.
 */
#include "Core/Actions/Kestrix.Core.Actions.Delay.h"

#include <algorithm>
#include <cmath>

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/Reflection.h"

namespace Kestrix {

TZCDelayAction::TZCDelayAction() { SetCanTerminate(true); }

void TZCDelayAction::StopSignalled() {
  TerminateAction();
  TZCAction::StopSignalled();
}

// Picks the largest unit that divides the delay without remainder: 7200000 gives "Delay 2 hours",
// 5400000 "Delay 90 minutes" and 1500 "Delay 1500ms". Zero divides by every unit, so it is
// answered first.
String TZCDelayAction::GetFormattedDescription() {
  if (FDelay == 0) return u"Delay 0ms";
  auto counted = [](Cardinal n, const char16_t* unit) {
    return u"Delay " + IntToStr(static_cast<Int64>(n)) + u" " + unit + (n != 1 ? u"s" : u"");
  };
  if (FDelay % 3600000 == 0) return counted(FDelay / 3600000, u"hour");
  if (FDelay % 60000 == 0) return counted(FDelay / 60000, u"minute");
  if (FDelay % 1000 != 0) return u"Delay " + IntToStr(static_cast<Int64>(FDelay)) + u"ms";
  return counted(FDelay / 1000, u"second");
}

void TZCDelayAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  list->Add(u"Delay=The period in ms to wait");
}

String TZCDelayAction::GetQuickHelpFilename() { return u"Delay.html"; }
Integer TZCDelayAction::GetHelpTopicID() { return 2930; }

bool TZCDelayAction::Execute() {
  SendMessage(GetFormattedDescription(), TStatusTag::Information);
  SendProgress(u"Delaying...", 0);
  // At least 100 ms, otherwise a hundredth of the delay: 60000 gives slices of 600 ms and about a
  // hundred progress messages.
  const Cardinal step = std::max<Cardinal>(100, FDelay / 100);
  Cardinal elapsed = 0;
  bool ok = true;
  while (elapsed < FDelay && ok) {
    const bool signalled = Clock().WaitFor(GetRunEvent(), std::min(step, FDelay - elapsed));
    if (signalled || GetTerminated()) {
      SendMessage(GetTerminated() ? u"Action Terminated by user" : u"Action stopped by user", TStatusTag::Error);
      ok = false;
    }
    // The full step, also for the last and shorter wait.
    elapsed += step;
    // A zero delay does not enter the loop, so the divisor here is at least 1.
    SendProgress(u"Delaying...",
                 static_cast<Integer>(std::lround(static_cast<double>(elapsed) / FDelay * 100)));
  }
  if (ok) SendMessage(u"Delay expired, continuing run", TStatusTag::Success);
  return ok;
}

KX_REGISTER_CLASS(TZCDelayAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.delay");
  c.Property(u"Delay", &T::FDelay);
}
KX_ACTION_CLASS(TZCDelayAction, {.ActionName = u"Delay", .Keywords = u"Wait Pause Sleep"});

namespace DelayAction {
void RegisterActions() { ActionService()->RegisterAction(u"Flow Control", ActionClassOf<TZCDelayAction>(), u"DELAYACTION"); }
}  // namespace DelayAction

}  // namespace Kestrix
