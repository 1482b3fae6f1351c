/*
 * Counts the passes of a loop action and tells the runner where to go once the children are done.
 * Execute adds one per pass; after the children, GetNextActionSource sends control back to this
 * action, or to its parent once ExitLoop has set FExit. ResetBuildStatus clears both fields, and
 * the status text reports the count.
 */
#include "Core/Actions/Kestrix.Core.Actions.WhileAction.h"

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.Startup.h"
#include "RTL/Reflection.h"

namespace Kestrix {

bool TWhileAction::Execute() {
  ++FIterations;
  return true;
}

void TWhileAction::GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) {
  if (state != TZCNextActionSourceState::nsAfterChildren) return;
  if (FExit) {
    next = TZCNextAction::naDelegateToParent;
    // The request is used up here: left set, it would end the loop after one pass if it ran again
    // without a reset.
    FExit = false;
  } else {
    next = TZCNextAction::naSelf;
  }
}

void TWhileAction::ResetBuildStatus() {
  TZCAction::ResetBuildStatus();
  FIterations = 0;
  FExit = false;
}

String TWhileAction::GetStatusText() {
  const TZCActionStatus status = GetActionStatus();
  if (status == TZCActionStatus::bsCompleted) return IntToStr(FIterations) + u" Iterations";
  if (status == TZCActionStatus::bsSkipped && FIterations > 0) {
    // Ended because its condition turned false: it shows as completed.
    SetActionStatus(TZCActionStatus::bsCompleted);
    return IntToStr(FIterations) + u" Iterations";
  }
  return TZCAction::GetStatusText();
}

String TWhileAction::GetFormattedDescription() {
  Ref<IZCActionScript> condition = GetCondition();
  const String script = condition ? condition->GetScript() : String();
  if (Trim(script).empty()) return GetActionName() + u" []";
  // Without a line break, end is npos and substr takes the whole script; "a\r\nb" shows as "[ a
  // ]".
  const size_t end = script.find_first_of(u"\r\n");
  return GetActionName() + u" [ " + script.substr(0, end) + u" ]";
}

KX_REGISTER_CLASS(TWhileAction, TZCAction) { c.Attribute<SerializeAsAttribute>(u"action.while"); }
KX_ACTION_CLASS(TWhileAction, {.ActionName = u"While Loop"});

void RegisterWhileAction() { ActionService()->RegisterAction(u"Flow Control", ActionClassOf<TWhileAction>(), u"HWHILE"); }

}  // namespace Kestrix
