/*
 * Runs a configured sequence of up to eight drive steps and turns their outcome into the result of
 * the action. DoAction takes the steps in order through Step and DoAnAction, which answers with
 * fail, continue or stop. Waits and media polling both go through Pause, so a terminate ends
 * either of them. The recorder is the one the base class has matched before DoAction.
 */
#include "ZCCDBurnerCheckDiscAction.h"

#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/Reflection.h"

namespace ZCCDBurner {

bool TZCCDCheckReadyAction::Validate(const Ref<IZCActionValidationError>& error) {
  if (!FCDBurner.empty()) return true;
  error->AddError(u"CD/DVD Burner", u"A CD/DVD Burner has not been selected", nullptr);
  return false;
}

// number has to be 1 to cStepCount, as it is not checked. The result refers to the field itself,
// so assigning to it changes the step.
TCheckDiscActionType& TZCCDCheckReadyAction::Step(Integer number) {
  TCheckDiscActionType* const steps[cStepCount] = {&FAction1, &FAction2, &FAction3, &FAction4,
                                                   &FAction5, &FAction6, &FAction7, &FAction8};
  return *steps[size_t(number - 1)];
}

// srStop means that a disc is ready and ends the run with success, skipping the remaining steps.
// With a NoFail check, a 30 second wait and a Fail check, a disc found by the first check skips
// the other two. If no step fails or stops, the result is also true.
bool TZCCDCheckReadyAction::DoAction() {
  for (Integer number = 1; number <= cStepCount; ++number) {
    const Integer result = DoAnAction(Step(number));
    if (result == srFail) return false;
    if (result == srStop) return true;
  }
  return true;
}

bool TZCCDCheckReadyAction::Pause(Cardinal ms) {
  // Tests the terminated flag as well as the event, so a terminate that did not end the wait is
  // still noticed.
  if (!Clock().WaitFor(GetRunEvent(), ms) && !GetTerminated()) return true;
  SendMessage(u"Aborted.", TStatusTag::Error);
  return false;
}

Integer TZCCDCheckReadyAction::DoAnAction(TCheckDiscActionType step) {
  using T = TCheckDiscActionType;
  struct TWaitStep {
    T Step;
    Cardinal Ms;
    const char16_t* Text;
  };
  static constexpr TWaitStep cWaits[] = {{T::cdatWait5sec, 5000, u"Waiting 5 seconds..."},
                                         {T::cdatWait10sec, 10000, u"Waiting 10 seconds..."},
                                         {T::cdatWait30sec, 30000, u"Waiting 30 seconds..."},
                                         {T::cdatWait60sec, 60000, u"Waiting 60 seconds..."}};
  // The waits differ only in length and text, so they come from the table; other steps fall
  // through to the switch.
  for (const TWaitStep& wait : cWaits) {
    if (wait.Step != step) continue;
    SendMessage(wait.Text, TStatusTag::Information);
    return Pause(wait.Ms) ? srContinue : srFail;
  }
  switch (step) {
    case T::cdatEject: return EjectDisc() ? srContinue : srFail;
    case T::cdatLoad: return LoadDisc() ? srContinue : srFail;
    case T::cdatCheckDiscReady_Fail: return CheckIfReady(10000) ? srStop : srFail;
    case T::cdatCheckDiscReady_NoFail:
      if (CheckIfReady(10000)) return srStop;
      // CheckIfReady returns false for a timeout, an error and a terminate alike; only the
      // terminate may end a NoFail step.
      return GetTerminated() ? srFail : srContinue;
    // A step value not handled above does nothing and lets the run go on.
    default: return srContinue;
  }
}

bool TZCCDCheckReadyAction::EjectDisc() {
  try {
    FRecorder->EjectMedia();
  } catch (const Exception& e) {
    SendMessage(u"Disc eject failed : " + e.Message(), TStatusTag::Error);
    return false;
  }
  SendMessage(u"Disc ejected", TStatusTag::Success);
  return true;
}

bool TZCCDCheckReadyAction::LoadDisc() {
  try {
    FRecorder->CloseTray();
  } catch (const Exception& e) {
    SendMessage(u"Disc load failed : " + e.Message(), TStatusTag::Error);
    return false;
  }
  SendMessage(u"Disc loaded", TStatusTag::Success);
  return true;
}

bool TZCCDCheckReadyAction::CheckIfReady(Cardinal timeout) {
  try {
    SendMessage(u"Waiting for media..", TStatusTag::Information);
    bool ready = false;
    // Polls about once a second: 10000 gives up to ten polls, 2500 gives three (2500, 1500, 500),
    // and 0 gives none. The signed count can drop below zero and end the loop.
    for (Int64 remaining = timeout; !ready && remaining > 0; remaining -= 1000) {
      ready = FRecorder->IsCurrentMediaSupported();
      // Also follows a successful poll, so a terminate in that second still gives false.
      if (!Pause(1000)) return false;
    }
    if (ready) {
      SendMessage(u"Media in drive is : [" + TIMAPI2Utils::GetMediaTypeString(FRecorder->GetCurrentMediaType()) +
                      u"]",
                  TStatusTag::Success);
      return true;
    }
  } catch (const Exception& e) {
    SendMessage(u"Error checking disc status : " + DiscErrorText(e), TStatusTag::Error);
    return false;
  }
  SendMessage(u"Disc not ready", TStatusTag::Error);
  return false;
}

String TZCCDCheckReadyAction::GetFormattedDescription() { return GetActionName() + u" [ " + FCDBurner + u" ]"; }

void TZCCDCheckReadyAction::GetPropertyAlias(TStrings* list) {
  TZCCDBurnerBaseAction::GetPropertyAlias(list);
  list->Add(u"[Check Ready]");
  list->Add(u"CDBurner=CD/DVD Burner Alias");
  // Yields lines such as Action1=Action 1, whose keys have to match the names registered below.
  for (Integer i = 1; i <= cStepCount; ++i) list->Add(u"Action" + IntToStr(i) + u"=Action " + IntToStr(i));
}

void TZCCDCheckReadyAction::GetPropertyHelp(TStrings* list) {
  TZCCDBurnerBaseAction::GetPropertyHelp(list);
  list->Add(u"CDBurner=The alias of the CD/DVD Burner, see the CD/DVD Burner options");
}

// A further step needs a field, a property here, an entry in Step and a higher cStepCount.
KX_REGISTER_CLASS(TZCCDCheckReadyAction, TZCCDBurnerBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.burner.checkready");
  c.Property(u"CDBurner", &T::FCDBurner);
  c.Property(u"Action1", &T::FAction1);
  c.Property(u"Action2", &T::FAction2);
  c.Property(u"Action3", &T::FAction3);
  c.Property(u"Action4", &T::FAction4);
  c.Property(u"Action5", &T::FAction5);
  c.Property(u"Action6", &T::FAction6);
  c.Property(u"Action7", &T::FAction7);
  c.Property(u"Action8", &T::FAction8);
}
KX_ACTION_CLASS(TZCCDCheckReadyAction, {.ActionName = u"Check CD Ready"});

}  // namespace ZCCDBurner
