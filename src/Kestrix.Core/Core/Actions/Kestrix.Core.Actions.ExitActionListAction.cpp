/*
 * Implements two actions that end work early, each by giving the runner a pair of answers. Execute
 * sends one status message and returns a result, and GetNextActionSource names no next action
 * whatever state it is asked for. The exit action reports success each time it executes. The stop
 * action returns the stored BuildResult, so its message status, its description and its return
 * value all follow that one flag. The class registrations supply the serialised names and the
 * property, and RegisterAction hands both classes to the action service.
 */
#include "Core/Actions/Kestrix.Core.Actions.ExitActionListAction.h"

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace Kestrix {

// ---- Exit Action List ---------------------------------------------------------------------------------------

TZCActionType TZCExitActionListAction::GetActionType() { return TZCActionType::atExitActionListAction; }

void TZCExitActionListAction::GetNextActionSource(TZCNextActionSourceState, TZCNextAction& next) {
  next = TZCNextAction::naNone;
}

String TZCExitActionListAction::GetQuickHelpFilename() { return u"ExitActionList.html"; }
Integer TZCExitActionListAction::GetHelpTopicID() { return 3040; }

bool TZCExitActionListAction::Execute() {
  SendMessage(u"Current Action List exited", TStatusTag::Success);
  return true;
}

// ---- Stop Run -----------------------------------------------------------------------------------------------

TZCActionType TZCStopBuildAction::GetActionType() { return TZCActionType::atStopAction; }
// A chosen Failure makes Execute return false, so a failure that could be ignored would hide the
// very result this action is there to report.
bool TZCStopBuildAction::GetCanIgnoreFailure() { return false; }
bool TZCStopBuildAction::GetIsErrorFatal() { return false; }

void TZCStopBuildAction::GetNextActionSource(TZCNextActionSourceState, TZCNextAction& next) {
  next = TZCNextAction::naNone;
}

String TZCStopBuildAction::GetFormattedDescription() {
  return GetActionName() + (FBuildResult ? u" [Success]" : u" [Failure]");
}

// The text before the equals sign must stay the property name registered below. The base call
// comes first so the inherited entries are kept.
void TZCStopBuildAction::GetPropertyAlias(TStrings* list) {
  TZCFlowControlAction::GetPropertyAlias(list);
  list->Add(u"BuildResult=Run Result");
}

void TZCStopBuildAction::GetPropertyHelp(TStrings* list) {
  TZCFlowControlAction::GetPropertyHelp(list);
  list->Add(u"BuildResult=Sets the result of the action so you can control if the build should stop in error or "
            u"success");
}

String TZCStopBuildAction::GetQuickHelpFilename() { return u"StopBuild.html"; }
Integer TZCStopBuildAction::GetHelpTopicID() { return 2910; }

void TZCStopBuildAction::SetBuildResult(bool value) {
  if (value != FBuildResult) FBuildResult = value;
}

bool TZCStopBuildAction::Execute() {
  // One flag drives both answers: true sends Success and returns true, false sends Error and
  // returns false.
  SendMessage(u"Run Stopped", FBuildResult ? TStatusTag::Success : TStatusTag::Error);
  return FBuildResult;
}

// ---- Classes ------------------------------------------------------------------------------------------------

KX_REGISTER_CLASS(TZCExitActionListAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.actionlist.exit");
}
KX_ACTION_CLASS(TZCExitActionListAction, {.ActionName = u"Exit Action List"});

KX_REGISTER_CLASS(TZCStopBuildAction, TZCFlowControlAction) {
  c.Attribute<SerializeAsAttribute>(u"action.build.stop");
  c.Property(u"BuildResult", &T::GetBuildResult, &T::SetBuildResult);
}
KX_ACTION_CLASS(TZCStopBuildAction, {.ActionName = u"Stop Run", .Keywords = u"Terminate Kill Abort"});

namespace ExitActionListAction {
void RegisterAction() {
  Ref<ICoreActionService> service = ActionService();
  service->RegisterAction(u"Flow Control", ActionClassOf<TZCExitActionListAction>(), u"EXITACTIONLIST");
  service->RegisterAction(u"Flow Control", ActionClassOf<TZCStopBuildAction>(), u"STOPBUILDACTION");
}
}  // namespace ExitActionListAction

}  // namespace Kestrix
