/*
 * Runs a project through a stepper and reports its progress and end to the host by messages. The
 * runner starts the stepper's worker once in Init, gives it a new project task in SetProject, and
 * from then on only posts commands. The task starts a processing task of its own, which drives the
 * action lists, and its completion sends the message that ends in OnCompleted. Runner and task
 * share one cancellation token. A run of selected actions works on copies in a proxy project, and
 * the real project is put back afterwards.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.ProjectRunner.h"

#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "Core/CLR/Kestrix.Core.CLR.AssemblyCache.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Interfaces.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"
#include "Core/Project/Kestrix.Core.Project.Proxy.h"
#include "Core/Stepping/Kestrix.Core.Stepping.ActionExceptionStack.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.DependencyRunner.h"
#include "Core/Utils/Kestrix.Core.Utils.Windows.h"
#include "RTL/Clock.h"

namespace Kestrix {

namespace {

const char16_t* const cInvalidRunnerState = u"Invalid ActionListRunner state when TDebuggerWorker.DoRun Called. ";

// Null when the list, its root or an executable child is missing, so callers can test the one
// result.
Ref<IZCAction> FirstExecutableOf(const Ref<ITarget>& AList) {
  Ref<IZCAction> root = AList ? AList->GetRootAction() : nullptr;
  return root ? root->GetFirstExcutableChildAction() : nullptr;
}

// Both separators count: "a/b\c.txt" gives "c.txt", and a path that ends in a separator gives an
// empty string.
String FileNameOnly(const String& APath) {
  const size_t slash = APath.find_last_of(u"/\\");
  return slash == String::npos ? APath : APath.substr(slash + 1);
}

// The copy runs in place of the action it was made from, and so do the children of a copy with children.
void InjectTree(const Ref<IZCAction>& ACopy, const Ref<IZCAction>& AOriginal, bool AIncludeChildren) {
  ACopy->Inject(AOriginal);
  if (!AIncludeChildren) return;
  // Children are paired by index, and the smaller count is the limit, so neither list is read past
  // its end.
  const Integer count = std::min(ACopy->GetChildActionCount(), AOriginal->GetChildActionCount());
  for (Integer i = 0; i < count; ++i) InjectTree(ACopy->GetChildAction(i), AOriginal->GetChildAction(i), true);
}

// The initial mode as the task was given it: none unless it converts to a mode's number.
TSteppingMode SteppingModeOf(const Variant& AValue) {
  if (AValue.IsEmpty()) return TSteppingMode::None;
  Integer mode = 0;
  try {
    mode = AValue.AsInteger();
  } catch (const Exception&) {
    return TSteppingMode::None;
  }
  // Only the two stepping modes are let through, so a stray number never becomes an enumeration
  // value.
  switch (mode) {
    case static_cast<Integer>(TSteppingMode::SteppingInto):
      return TSteppingMode::SteppingInto;
    case static_cast<Integer>(TSteppingMode::SteppingOver):
      return TSteppingMode::SteppingOver;
    default:
      return TSteppingMode::None;
  }
}

}  // namespace

// ---- TProjectTask -------------------------------------------------------------------------------------------

TProjectTask::TProjectTask(const Ref<IStepper>& AStepper, const Ref<ICancellationTokenManage>& ACancellationToken,
                           const Ref<ITaskEndpoint>& AThreadReplyChannel)
    : FThreadReplyChannel(AThreadReplyChannel),
      FCancellationToken(ACancellationToken),
      FBuildStartTime(Clock().Now()),
      FStepper(AStepper) {}

// With null arguments SetProject only clears the fields, which lets go of the runner whose sync
// callback holds a bare pointer to this task.
TProjectTask::~TProjectTask() { SetProject(nullptr, nullptr); }

// Builds a new dependency runner placed on the project's start action list. The start fields and
// the selection are cleared, so callers that need them must fill them afterwards; FOriginalProject
// and FTargetsToRun are left as they are.
void TProjectTask::SetProject(const Ref<IZCApplicationInstance>& AAppInstance, const Ref<IZCProject>& AProject) {
  // Copies first: a run of selected actions hands in this task's own fields, which are cleared below.
  const Ref<IZCApplicationInstance> app = AAppInstance;
  const Ref<IZCProject> project = AProject;
  FProject = nullptr;
  FApplication = nullptr;
  FRunFromAction = nullptr;
  FRunFromActionList = nullptr;
  FSelectedActions.clear();
  FTargetRunner = nullptr;
  if (!app || !project) return;
  FApplication = app;
  FProject = project;
  auto runner = Make<TTargetDependencyRunner>(app, FStepper, nullptr, project->GetVariables(), nullptr, nullptr);
  // Only a weak link back: the task owns its runner.
  TProjectTask* self = this;
  runner->SetSyncMethod([self](const TSynchronizeMethod& method) { self->InternalSync(method); });
  runner->SetProject(project);
  runner->SetTarget(project->GetActionLists()->GetStartActionList());
  runner->TrySetNextActionToFirstAction();
  runner->SetScriptDebuggerEnable(FEnableScriptDebugger);
  runner->SetEnableBreakPoints(FEnableBreakPoints);
  FTargetRunner = runner;
}

Ref<ITargetDependencyRunner> TProjectTask::GetDependencyRunner() const { return FTargetRunner; }

// False without a runner, so the setup methods then leave the start fields alone.
bool TProjectTask::RunnerIs(bool AAllowPaused) {
  if (!FTargetRunner) return false;
  Ref<ISteppingTargetState> state = FTargetRunner->GetDebugTarget()->GetStepState();
  return state->GetIsStopped() || (AAllowPaused && state->GetIsPaused());
}

// Clearing FTargetsToRun matters because HandleCommandRun looks there first and would otherwise
// run the lists of an earlier setup.
void TProjectTask::SetupStart(const Ref<ITarget>& AList, const Ref<IZCAction>& AAction, TProjectStartMode AMode) {
  FRunFromActionList = AList;
  FRunFromAction = AAction;
  FTargetsToRun.clear();
  FStartMode = AMode;
  FIsAutoBuild = false;
}

// A paused runner is accepted here as well as a stopped one. SetupCompleted is called even when
// the runner is busy and the start fields keep their values.
void TProjectTask::SetupForRun() {
  if (RunnerIs(true)) {
    Ref<ITarget> list = FProject->GetActionLists()->GetStartActionList();
    SetupStart(list, FirstExecutableOf(list), TProjectStartMode::smRun);
  }
  SetupCompleted();
}

void TProjectTask::SetupForRunTargets(const std::vector<Ref<ITarget>>& ATargets) {
  if (RunnerIs(true)) {
    Ref<ITarget> list = FProject->GetActionLists()->GetStartActionList();
    SetupStart(list, FirstExecutableOf(list), TProjectStartMode::smRun);
    // Must follow SetupStart, which empties this field.
    FTargetsToRun = ATargets;
  }
  SetupCompleted();
}

void TProjectTask::SetupForStepInto() { SetupForRun(); }
void TProjectTask::SetupForStepOver() { SetupForRun(); }

// Only a stopped runner takes the new start; a paused one keeps the fields of the run it is in.
// The same holds for the next two methods.
void TProjectTask::SetupForRunActionList(const Ref<ITarget>& AActionList) {
  if (RunnerIs(false)) SetupStart(AActionList, FirstExecutableOf(AActionList), TProjectStartMode::smRunSelectedAction);
  SetupCompleted();
}

void TProjectTask::SetupForRunFrom(const Ref<ITarget>& AActionList, const Ref<IZCAction>& AAction) {
  if (RunnerIs(false)) SetupStart(AActionList, AAction, TProjectStartMode::smStartFromAction);
  SetupCompleted();
}

void TProjectTask::SetupForRunRestart(const Ref<ITarget>& AActionList, const Ref<IZCAction>& AAction) {
  if (RunnerIs(false)) SetupStart(AActionList, AAction, TProjectStartMode::smRunSelectedAction);
  SetupCompleted();
}

// Ends a run of selected actions and does nothing if none is set up. The temporary list is popped
// first, while FProject is still the proxy and FRunFromActionList still names the list; SetProject
// clears both.
void TProjectTask::RestoreOriginalProject() {
  if (!FOriginalProject) return;
  if (FProject && FRunFromActionList) FProject->GetActionLists()->PopTarget(FRunFromActionList);
  Ref<IZCProject> original = FOriginalProject;
  FOriginalProject = nullptr;
  SetProject(FApplication, original);
  FRunFromAction = nullptr;
  FRunFromActionList = nullptr;
}

// Builds a temporary action list in a proxy project, fills it with copies of the selected actions
// and makes it the start of the next run. RestoreOriginalProject undoes this after the run, or at
// once when there is nothing to run.
void TProjectTask::SetupForRunSelected(const Ref<ITarget>& AActionList,
                                       const std::vector<Ref<IZCAction>>& ASelectedActions, bool IncludeChildren) {
  FTargetsToRun.clear();
  if (!FProject) return SetupCompleted();
  // A second selection made before the first was undone starts from the real project again, so
  // proxies do not nest.
  auto proxy = Make<TProjectProxy>(FOriginalProject ? FOriginalProject : FProject);
  Ref<IZCProject> real = FOriginalProject ? FOriginalProject : FProject;
  // Comes before the fields below are filled, because it clears the selection and the start list.
  SetProject(FApplication, Ref<IZCProject>(proxy));
  FOriginalProject = real;
  if (RunnerIs(false)) {
    FRunFromAction = nullptr;
    FSelectedActions = ASelectedActions;
    FIncludeChildren = IncludeChildren;
    FRunFromActionList = AActionList;
    FIsAutoBuild = false;
  }
  if (!FRunFromActionList) {
    RestoreOriginalProject();  // nothing of the proxy may stay behind
    throw Exception(u"Action List is nil in TDebuggerWorker.RunSelection");
  }
  FApplication->SetEntryActionListID(FRunFromActionList->GetID());

  Ref<ITarget> list = TCoreIoC::Resolve<ITarget>();
  list->SetProject(Ref<IZCProject>(proxy));
  list->GetParameters()->SetParentNamespace(proxy->GetVariables());
  // The temporary list carries the ids of the list it stands in for, so whoever asks it for them
  // gets the real list's values.
  list->SetID(FRunFromActionList->GetID());
  list->SetTargetID(FRunFromActionList->GetTargetID());
  list->SetListName(IncludeChildren ? u"Select Actions and Children" : u"Select Actions");
  list->SetParentInstanceID(FRunFromActionList->GetParentInstanceID());
  Ref<IZCAction> root = list->GetRootAction();
  const Ref<ISerializable> newRoot(static_cast<ISerializable*>(proxy.get()));
  auto addCopy = [&](const Ref<IZCAction>& AOriginal) {
    Ref<IZCAction> copy = AOriginal->CloneAction(IncludeChildren, newRoot, false);
    InjectTree(copy, AOriginal, IncludeChildren);
    copy->SetParent(root);
  };
  for (const Ref<IZCAction>& action : ASelectedActions) {
    if (!action) continue;
    addCopy(action);
    if (action->GetActionType() != TZCActionType::atTryAction) continue;
    // A Try needs its other parts to handle errors, so they are copied too: selecting a Try
    // followed by a Catch and an End adds three copies in that order. The frame serves only to
    // find the parts, but making it also clears the exception flags on the original Catch and End.
    auto frame = Make<TZCExceptionFrame>(action);
    for (const Ref<IZCAction>& part : {frame->GetCatchAction(), frame->GetFinallyAction(), frame->GetEndAction()})
      if (part) addCopy(part);
  }
  proxy->GetActionLists()->PushTarget(list);
  Ref<IZCAction> first = FirstExecutableOf(list);
  // Set before the check below, because RestoreOriginalProject pops the list that this field
  // names.
  FRunFromActionList = list;
  if (!first) {
    // Nothing to run: the real project comes back, and the next run does nothing rather than the main list.
    RestoreOriginalProject();
    return SetupCompleted();
  }
  FRunFromAction = first;
  FStartMode = IncludeChildren ? TProjectStartMode::smRunSelectedActionAndChildren
                               : TProjectStartMode::smRunSelectedAction;
  SetupCompleted();
}

// Clears the setup mark too, so the next Run prepares its start anew.
void TProjectTask::Reset() {
  FSetupDone = false;
  if (FTargetRunner) FTargetRunner->Reset();
  if (FProject) FProject->ResetBuildStatus();
  if (!FApplication) return;
  Ref<IVariableNameSpace> ns = FApplication->GetVariableNameSpace();
  if (!ns) return;
  // Only counters that are already defined go back to 0; none is created here.
  for (const char16_t* name : {u"IGNOREDERRORS", u"ERRORCOUNT", u"LMIGNOREDRUNERRORS", u"LMRUNERRORS"})
    if (ns->IsVariableDefined(name)) ns->SetVariableValue(name, Variant(0));
}

// The field keeps the value because SetProject makes a new runner and sets it from there.
// SetEnableScriptDebugger works the same way.
void TProjectTask::SetEnableBreakPoints(bool AValue) {
  FEnableBreakPoints = AValue;
  if (FTargetRunner) FTargetRunner->SetEnableBreakPoints(AValue);
}

void TProjectTask::SetEnableScriptDebugger(bool AValue) {
  FEnableScriptDebugger = AValue;
  if (FTargetRunner) FTargetRunner->SetScriptDebuggerEnable(AValue);
}

Ref<ITargetParamValueList> TProjectTask::GetParamValues() {
  return FTargetRunner ? FTargetRunner->GetParamValues() : nullptr;
}

void TProjectTask::SetParamValues(const Ref<ITargetParamValueList>& value) {
  TDebugTargetNested::SetParamValues(value);
  if (FTargetRunner) FTargetRunner->SetParamValues(value);
}

bool TProjectTask::TrySetNextActionToFirstAction() {
  if (FTargetRunner) FTargetRunner->TrySetNextActionToFirstAction();
  return true;
}

Ref<IStepperTarget> TProjectTask::NestedDebugTarget() {
  return FTargetRunner ? FTargetRunner->GetDebugTarget() : nullptr;
}

void TProjectTask::SendRunCommand() {
  // While a processing task is up the command goes to the base class, so no second task is
  // started.
  if (IsProcessing()) return TDebugTargetNested::SendRunCommand();
  // The initial step only needs some action to start from; the run itself picks its lists.
  Ref<IZCAction> first = FTargetsToRun.empty() ? FRunFromAction : FirstExecutableOf(FTargetsToRun.front());
  EnsureCommandProcessorUp(TSteppingMode::None, first);
}

void TProjectTask::SendStepIntoCommand() {
  if (IsProcessing()) return TDebugTargetNested::SendStepIntoCommand();
  // No start action is passed for a step: HandleStep takes it from FRunFromAction when the runner
  // is stopped.
  EnsureCommandProcessorUp(TSteppingMode::SteppingInto, nullptr);
}

void TProjectTask::SendStepOverCommand() {
  if (IsProcessing()) return TDebugTargetNested::SendStepOverCommand();
  EnsureCommandProcessorUp(TSteppingMode::SteppingOver, nullptr);
}

void TProjectTask::InternalSync(const TSynchronizeMethod& AMethod) {
  if (FStepper) FStepper->InternalSync(AMethod);
}

// Starts the processing task unless one is registered already; the lock keeps two callers from
// both starting one.
void TProjectTask::EnsureCommandProcessorUp(TSteppingMode AMode, const Ref<IZCAction>& AFirstAction) {
  std::lock_guard<std::mutex> lock(FTaskLock);
  if (FTaskController) return;
  // Both callbacks hold this reference, so the project task outlives its processing task even if
  // the runner has let go of it.
  Ref<TProjectTask> self(this);
  Ref<ITaskControl> control =
      CreateTask([self](const Ref<ITask>& task) { self->CommandProcessing(task); }, u"CentralProcessing");
  control->SetParameter(u"Stepper", Variant(FStepper));
  control->SetParameter(u"StepperTarget", Variant(Ref<IStepperTarget>(this)));
  control->SetParameter(u"SteppingMode", Variant(static_cast<Integer>(AMode)));
  control->SetParameter(u"StartAction", Variant(AFirstAction));
  control->OnTerminated([self](const Ref<ITaskControl>& task) { self->CommandProcessingCompleted(task); });
  control->CancelWith(FCancellationToken);
  // Both fields are set before Start. A short task could otherwise complete first, and setting
  // them afterwards would leave the project task busy for good.
  FTaskController = control;
  FProcessing = true;
  control->Start();
}

// The body of the processing task: takes back the parameters set in EnsureCommandProcessorUp and
// offers this object to the stepper as its target. When the call returns or raises,
// CommandProcessingCompleted follows.
void TProjectTask::CommandProcessing(const Ref<ITask>& ATask) {
  Ref<IStepper> stepper = Supports<IStepper>(ATask->Param(u"Stepper").AsInterface());
  Ref<IStepperTarget> target = Supports<IStepperTarget>(ATask->Param(u"StepperTarget").AsInterface());
  const Variant startAction = ATask->Param(u"StartAction");
  Ref<IZCAction> first = startAction.IsEmpty() ? nullptr : Supports<IZCAction>(startAction.AsInterface());
  stepper->ProcessCommands(target, SteppingModeOf(ATask->Param(u"SteppingMode")), first);
}

// Closes a run in a fixed order: the error goes out first, then the end message and the return of
// the real project, and the completion message comes last. The host can therefore rely on the rest
// being done when it hears of the completion.
void TProjectTask::CommandProcessingCompleted(const Ref<ITaskControl>& ATask) {
  // Whatever fails below, the task is free for the next run.
  struct TRelease {
    TProjectTask& Task;
    void Now() {
      {
        std::lock_guard<std::mutex> lock(Task.FTaskLock);
        Task.FTaskController = nullptr;
      }
      Task.FProcessing = false;
    }
    ~TRelease() { Now(); }
  } release{*this};
  // The error travels to the host as a message, where OnTaskMessage raises it; raising it here
  // would skip the rest of the clean-up.
  if (std::exception_ptr error = ATask->DetachException()) FThreadReplyChannel->SendException(cMsgException, error);
  if (FOriginalProject) {
    if (RunnerIs(false)) {
      Ref<IStepperTarget> target = FTargetRunner->GetDebugTarget();
      Ref<ISteppingTargetState> state = target->GetStepState();
      // Has no effect if DoOnProcessCommandsComplete has already reported the end, since
      // SendEndMessage lets one report through per start.
      SendEndMessage(target->GetRunResult(), state->GetBuildStopped(), String(), 0, state);
      FTargetRunner->SetTarget(nullptr);
    }
    // These are the user's original actions, not the copies that ran. The loop must precede the
    // restore, which empties FSelectedActions.
    for (const Ref<IZCAction>& action : FSelectedActions)
      if (action) action->LoadDynamicProperties();
    RestoreOriginalProject();
  }
  // A run that used .NET may leave the engine's application domain behind: the CLR options say whether it
  // goes now. The run is over, so a failing unload changes nothing that was reported.
  if (Ref<IAssemblyCache> cache = ExistingCoreAssemblyCache()) {
    try {
      cache->CheckUnloadOnBuildEnd();
    } catch (const Exception&) {
    }
  }
  // The run's last change of state sends no summary: the host is to see it stopped before the completion.
  if (FStepper) FStepper->TargetUpdated();
  release.Now();  // before the reply: the host may start the next run from its completion handler
  FThreadReplyChannel->Send(cMsgCompleted);
}

// The action passed to this and the next two methods is ignored; the start comes from the fields
// that the setup methods filled.
void TProjectTask::HandleCommandRunFrom(const Ref<IStepper>& AStepper, const Ref<IZCAction>&) {
  HandleCommandRun(AStepper);
}
void TProjectTask::HandleCommandStepOverFrom(const Ref<IStepper>& AStepper, const Ref<IZCAction>&) {
  HandleCommandStepOver(AStepper);
}
void TProjectTask::HandleCommandStepIntoFrom(const Ref<IStepper>& AStepper, const Ref<IZCAction>&) {
  HandleCommandStepInto(AStepper);
}

void TProjectTask::HandleCommandRun(const Ref<IStepper>& AStepper) {
  if (FTargetsToRun.empty()) {
    // A selection that had nothing to run leaves no list.
    if (!FRunFromActionList && !FRunFromAction && FSetupDone) return;
    return RunTarget(AStepper, FRunFromActionList, FRunFromAction, true);
  }
  bool first = true;
  for (const Ref<ITarget>& list : FTargetsToRun) {
    // Only the first list sends the start message and sets the entry list. With three lists of
    // which the second fails, the third does not run and the failure remains the result.
    RunTarget(AStepper, list, FirstExecutableOf(list), first);
    first = false;
    // A later list must not hide an earlier failure, nor run after a stop.
    Ref<IStepperTarget> target = FTargetRunner->GetDebugTarget();
    if (!target->GetRunResult() || target->GetStepState()->GetBuildStopped() ||
        (FCancellationToken && FCancellationToken->IsCancelled()))
      break;
  }
}

// Resets the runner before giving it the list, so nothing of the previous run carries over into
// the state of this one. Later lists leave the application's entry list id at the first.
void TProjectTask::PrepareStoppedRunner(const Ref<ITarget>& AList, bool AFirstList) {
  if (!AList) throw EAssertionFailed(u"FRunFromActionList in nil in TDebuggerWorker.DoRun");
  FTargetRunner->Reset();
  FTargetRunner->SetTarget(AList);
  if (AFirstList && FApplication) FApplication->SetEntryActionListID(FTargetRunner->GetTarget()->GetID());
}

// A stopped runner starts the given list afresh. A paused one goes on from where it stands, and
// the list and action passed in are not used; any other state raises.
void TProjectTask::RunTarget(const Ref<IStepper>& AStepper, const Ref<ITarget>& AList, const Ref<IZCAction>& AAction,
                             bool AFirstList) {
  if (!FTargetRunner || !FProject) return;
  Ref<IStepperTarget> debugTarget = FTargetRunner->GetDebugTarget();
  Ref<ISteppingTargetState> state = debugTarget->GetStepState();
  if (state->GetIsStopped()) {
    PrepareStoppedRunner(AList, AFirstList);
    if (AAction) {
      FTargetRunner->SetNextAction(AAction);
      // A break condition on the first action turns the run into a step. It returns before the
      // start message below, because HandleStep sends its own.
      if (FTargetRunner->CheckBreakCondition(AAction)) return HandleCommandStepInto(AStepper);
    }
    if (AFirstList) SendStartMessage(false, TWindowsUtils::WindowsUserID(), FIsAutoBuild);
    AStepper->ProcessCommands(debugTarget, TSteppingMode::None, AAction);
  } else if (state->GetIsPaused()) {
    // No start message here: the paused run has already been announced.
    AStepper->ProcessCommands(debugTarget, TSteppingMode::None, nullptr);
  } else {
    throw Exception(cInvalidRunnerState);
  }
}

// APausedMode counts only for a paused runner. A stopped one begins with SteppingInto even for a
// step-over command, after the same preparation and start message as a run.
void TProjectTask::HandleStep(const Ref<IStepper>& AStepper, TSteppingMode APausedMode) {
  if (!FTargetRunner || !FProject) return;
  Ref<IStepperTarget> debugTarget = FTargetRunner->GetDebugTarget();
  Ref<ISteppingTargetState> state = debugTarget->GetStepState();
  if (state->GetIsStopped()) {
    PrepareStoppedRunner(FRunFromActionList, true);
    if (FRunFromAction) FTargetRunner->SetNextAction(FRunFromAction);
    SendStartMessage(false, TWindowsUtils::WindowsUserID(), FIsAutoBuild);
    AStepper->ProcessCommands(debugTarget, TSteppingMode::SteppingInto, FRunFromAction);
  } else if (state->GetIsPaused()) {
    AStepper->ProcessCommands(debugTarget, APausedMode, FTargetRunner->GetNextAction());
  } else {
    throw Exception(cInvalidRunnerState);
  }
}

void TProjectTask::HandleCommandStepInto(const Ref<IStepper>& AStepper) {
  HandleStep(AStepper, TSteppingMode::SteppingInto);
}
void TProjectTask::HandleCommandStepOver(const Ref<IStepper>& AStepper) {
  HandleStep(AStepper, TSteppingMode::SteppingOver);
}

// Without an application or a message channel the record is dropped silently.
template <class T>
void TProjectTask::PostRecord(const T& ARecord) {
  if (!FApplication) return;
  if (Ref<IMessageChannel> channel = FApplication->GetActionMessageChannel()) channel->GetQueue().PostMessage(ARecord);
}

void TProjectTask::SendStartMessage(bool AIsRestart, const String& AStartedBy, bool AIsAutoStart) {
  FBuildStartTime = Clock().Now();
  const String file = FProject->GetFileName();
  PostRecord(TCoreBuildStartMessage::Create(file, String(), AStartedBy, AIsRestart, AIsAutoStart));
  FTargetRunner->SendSetLogTitleMessage(file.empty() ? String(u"Unsaved Project") : FileNameOnly(file));
  // A local record is enough because the service delivers it before SendProjectMessage returns.
  TProjectStartedMessage notice = TProjectStartedMessage::Create(FProject, FStartMode, false);
  ProjectRunnerMessageService()->SendProjectMessage(&notice);
  // Opens the way for one end message; SendEndMessage closes it again.
  FBuildEndMessageSent = false;
}

void TProjectTask::SendEndMessage(bool ABuildResult, bool ABuildStopped, const String& AErrorActionID,
                                  Integer AErrorActionInstance, const Ref<ISteppingTargetState>& AState) {
  // A run that has merely paused reports no end.
  if (!AState || !(AState->GetIsStopped() || AState->GetIsFinished())) return;
  // Test and set are one atomic step, so when the end is reported from two places only the first
  // report goes out.
  if (FBuildEndMessageSent.exchange(true)) return;
  PostRecord(TCoreBuildEndMessage::Create(AErrorActionID, AErrorActionInstance, ABuildResult, ABuildStopped));
  TProjectCompletedMessage notice = TProjectCompletedMessage::Create(FProject, ABuildResult, false);
  ProjectRunnerMessageService()->SendProjectMessage(&notice);
}

void TProjectTask::DoOnProcessCommandsComplete(const Ref<IStepperTarget>& ADebugTarget,
                                               const Ref<ISteppingTargetState>& AState) {
  if (FTargetRunner) {
    Ref<IStepperTarget> target = FTargetRunner->GetDebugTarget();
    Ref<ISteppingTargetState> state = target->GetStepState();
    if (state->GetIsFinished() || state->GetIsStopped()) {
      // The error's action id and instance are read from the runner, so the report goes out before
      // the target is taken away. A paused runner keeps its target, and a later command can
      // continue it.
      SendEndMessage(state->GetRunResult(), state->GetBuildStopped(), FTargetRunner->GetErrorActionID(),
                     FTargetRunner->GetErrorActionInstance(), state);
      FTargetRunner->SetTarget(nullptr);
    }
  }
  TDebugTargetNested::DoOnProcessCommandsComplete(ADebugTarget, AState);
}

// ---- TProjectRunner -----------------------------------------------------------------------------------------

TProjectRunner::TProjectRunner() = default;

// FSelf is cleared first, so task callbacks still queued for the host find null and do nothing.
// The token is cancelled before Terminate, which waits without a time limit and would otherwise
// sit out the whole run.
TProjectRunner::~TProjectRunner() {
  *FSelf = nullptr;
  if (FDebugController) {
    if (Ref<ICancellationTokenManage> token = FDebugController->CancellationToken()) token->Cancel();
    FDebugController->Terminate(INFINITE);
    FDebugController = nullptr;
  }
  if (FStepper) {
    // These callbacks capture this runner, so they are removed before the stepper is let go;
    // someone else may still hold the stepper.
    FStepper->SetOnOpenProject(nullptr);
    FStepper->SetOnReleaseProject(nullptr);
    FStepper->SetOnProjectReady(nullptr);
    FStepper->Reset();
  }
  FStepper = nullptr;
  FTargetsToRun.clear();
  FProjectRunnerTask = nullptr;
}

void TProjectRunner::CheckStepper() {
  if (!FStepper)
    throw EProjectRunnerException(
        u"Init needs to be called before interacting with the Project Runner. The stepper has not been initialise.");
}

Ref<ICancellationTokenManage> TProjectRunner::CancellationToken() const {
  return FDebugController ? FDebugController->CancellationToken() : nullptr;
}

void TProjectRunner::Init(const Ref<IStepper>& ADebugStepper) {
  if (FStepper) throw EProjectRunnerException(u"Init can only be called once for the project runner.");
  // Checked here because SetProject casts the stepper to this type to reach its task.
  if (!dynamic_cast<TTaskWorker*>(ADebugStepper.get()))
    throw EProjectRunnerException(u"The debug stepper passed to TProjectRunner is not an omni thread worker.");
  FStepper = ADebugStepper;
  FStepper->SetOnOpenProject([this](const String& file, const Ref<IZCApplicationInstance>& parent, bool useLog,
                                    bool hook) { return DebuggerOnOpenProject(file, parent, useLog, hook); });
  FStepper->SetOnReleaseProject(
      [this](const String& file, const String& parentFile) { return DebuggerOnReleaseProject(file, parentFile); });
  FStepper->SetOnProjectReady([this](const Ref<IZCApplicationInstance>& app) { DebuggerOnProjectReady(app); });
  Ref<ITaskControl> control = FStepper->CreateOmniTask(u"ProjectRunner");
  if (!control) throw EProjectRunnerException(u"The ProjectRunner could not create a controller for the stepper.");
  // The end of the task may still be queued for the host thread when the runner is gone.
  std::shared_ptr<TProjectRunner*> self = FSelf;
  // The handlers are attached before Start, so no early message is missed.
  control->OnMessage([self](const Ref<ITaskControl>& task, TTaskMessage& message) {
    if (*self) (*self)->OnTaskMessage(task, message);
  });
  control->OnTerminated([self](const Ref<ITaskControl>& task) {
    if (*self) (*self)->OnTaskTerminated(task);
  });
  FDebugController = control;
  FState.FHasController = true;
  control->Start();
  // Init returns only after the worker has finished its own start-up.
  control->WaitForInit();
}

// The project flag is down while the task is exchanged, and it stays down for a null application
// or project, which simply unloads the current one.
void TProjectRunner::SetProject(const Ref<IZCApplicationInstance>& AAppInstance, const Ref<IZCProject>& AProject) {
  CheckStepper();
  FState.FHasProject = false;
  FStepper->Reset();
  FProjectRunnerTask = nullptr;
  if (!AAppInstance || !AProject) return;
  auto* worker = dynamic_cast<TTaskWorker*>(FStepper.get());
  Ref<ITask> task = worker->Task();
  Ref<TProjectTask> projectTask =
      CreateProjectRunnerTask(FStepper, task ? task->Comm() : nullptr, CancellationToken());
  // The task gets its project before the stepper gets the task, so the stepper is never given an
  // empty target.
  projectTask->SetProject(AAppInstance, AProject);
  FStepper->Init(Ref<IStepperTarget>(projectTask));
  FProjectRunnerTask = projectTask;
  FState.FHasProject = true;
}

// The lists are gathered in a local first: if the second of two ids is unknown, the call raises
// and the earlier choice stands. Without a project any id raises; an empty choice makes Run use
// the start action list.
void TProjectRunner::SetTargetsToRun(const Ref<IZCApplicationInstance>& AAppInstance,
                                     const std::vector<String>& ATargetsToRun) {
  std::vector<Ref<ITarget>> lists;
  Ref<IZCProject> project = AAppInstance ? AAppInstance->GetProject() : nullptr;
  for (const String& id : ATargetsToRun) {
    Ref<ITarget> list = project ? project->GetActionLists()->GetListByTargetID(id) : nullptr;
    if (!list) throw EProjectRunnerException(Format(u"Action List [%s] not found", {id}));
    lists.push_back(list);
  }
  FTargetsToRun = std::move(lists);
}

// Only queues the message and does not wait for its effect. It needs a live controller, so callers
// test CanProcessCommands first.
void TProjectRunner::Post(Word AMessageID) { FDebugController->Comm()->Send(AMessageID); }

void TProjectRunner::Run() {
  CheckStepper();
  if (!FState.CanProcessCommands()) return;
  // A setup made beforehand on the task, such as a selection, is kept; the default start applies
  // only when there is none.
  if (!FProjectRunnerTask->SetupDone()) {
    if (FTargetsToRun.empty())
      FProjectRunnerTask->SetupForRun();
    else
      FProjectRunnerTask->SetupForRunTargets(FTargetsToRun);
  }
  // A stop asked for while nothing ran must not stop this run before its first action.
  if (!FProjectRunnerTask->IsProcessing())
    if (Ref<ICancellationTokenManage> token = CancellationToken()) token->Reset();
  Post(TStepper::cMsgRun);
}

void TProjectRunner::Stop() {
  CheckStepper();
  if (!FState.CanProcessCommands()) return;
  Post(TStepper::cMsgStop);
  // The processing task was given this same token through CancelWith, so the stop can reach it
  // even before the worker reads the message.
  if (Ref<ICancellationTokenManage> token = CancellationToken()) token->Cancel();
}

void TProjectRunner::TerminateAction() {
  CheckStepper();
  if (FState.CanProcessCommands()) Post(TStepper::cMsgTerminate);
}

void TProjectRunner::SkipPauseInterval() {
  CheckStepper();
  if (FState.CanProcessCommands()) Post(TStepper::cMsgSkipPauseInterval);
}

bool TProjectRunner::Pump(Cardinal ATimeout) { return Kestrix::Pump(ATimeout); }

// Unlike the destructor this keeps the stepper and the task. A second call finds no controller and
// does nothing.
void TProjectRunner::Shutdown() {
  CheckStepper();
  if (!FDebugController) return;
  if (Ref<ICancellationTokenManage> token = CancellationToken()) token->Cancel();
  FDebugController->Terminate(INFINITE);
  FDebugController = nullptr;
  FState.FHasController = false;
}

void TProjectRunner::ProjectTargetUpdated() {
  if (FStepper) FStepper->TargetUpdated();
}

bool TProjectRunner::GetRunResult() { return FProjectRunnerTask ? FProjectRunnerTask->GetRunResult() : false; }

void TProjectRunner::OnTaskMessage(const Ref<ITaskControl>& ATask, TTaskMessage& AMessage) {
  switch (AMessage.MsgID) {
    case TProjectTask::cMsgCompleted:
      return HandleCommandProcessingCompleted(ATask, AMessage);
    case TStepper::cMsgSummaryState: {
      // The message gives up its object here, and the local owner frees it even when it is not a
      // summary.
      TOwnedObject owned(AMessage.TakeObject());
      if (auto* summary = dynamic_cast<TSummaryState*>(owned.get())) FState.SetProjectState(*summary);
      return;
    }
    case TProjectTask::cMsgException:
      // Raises the run's error out of this handler, on the side of the host.
      if (AMessage.Exception) AMessage.RaiseException();
      return;
    default:
      return;
  }
}

void TProjectRunner::OnTaskTerminated(const Ref<ITaskControl>& ATask) {
  if (std::exception_ptr error = ATask->DetachException()) std::rethrow_exception(error);
}

void TProjectRunner::HandleCommandProcessingCompleted(const Ref<ITaskControl>&, TTaskMessage&) {
  if (OnCompleted) OnCompleted(*this);
  // OnCompleted may have started another run. If that one is already processing, the token is left
  // alone, so a stop asked of it is not lost.
  if (!FProjectRunnerTask || !FProjectRunnerTask->IsProcessing())
    if (Ref<ICancellationTokenManage> token = CancellationToken()) token->Reset();
}

// Answers null: this class opens no project on the stepper's request, and it likewise releases
// none below.
Ref<IZCApplicationInstance> TProjectRunner::DebuggerOnOpenProject(const String&, const Ref<IZCApplicationInstance>&,
                                                                  bool, bool) {
  return nullptr;
}

bool TProjectRunner::DebuggerOnReleaseProject(const String&, const String&) { return false; }

void TProjectRunner::DebuggerOnProjectReady(const Ref<IZCApplicationInstance>&) {}

Ref<TProjectTask> TProjectRunner::CreateProjectRunnerTask(const Ref<IStepper>& AStepper,
                                                          const Ref<ITaskEndpoint>& AThreadReplyChannel,
                                                          const Ref<ICancellationTokenManage>& ACancellationToken) {
  // The constructor takes the token before the reply channel, the reverse of this method's
  // parameters.
  return Make<TProjectTask>(AStepper, ACancellationToken, AThreadReplyChannel);
}

}  // namespace Kestrix
