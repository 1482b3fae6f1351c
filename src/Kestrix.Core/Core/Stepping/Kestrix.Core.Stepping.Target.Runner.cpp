/*
 * Walks one action list: a step runs a single action with its condition, its Before and After
 * scripts and its result, then picks the action to run next. The command handlers start or resume
 * a loop that repeats the step while the run state stays running. A stack of open Try frames
 * decides where an error, a stop or an exit goes on. Other threads interrupt the run through the
 * state, a few atomics, an event and a terminate lock. Set the project first, then the list, then
 * start.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.Target.Runner.h"

#include <algorithm>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.BaseUserAction.h"
#include "Core/Actions/Kestrix.Core.Actions.ScriptBasedAction.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.Interfaces.h"
#include "Core/Classes/Kestrix.Core.Classes.LockList.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Interfaces.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Provider.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "Core/Stepping/Kestrix.Core.Stepping.ActionExceptionStack.h"
#include "RTL/Clock.h"
#include "RTL/KnownCast.h"
#include "RTL/Tasks.h"

namespace Kestrix {

namespace {

// The value is cast to an unsigned type, so it must not be negative; the calls below pass 1, 5 and
// 10.
void SleepMs(Integer ms) { Clock().Sleep(static_cast<Cardinal>(ms)); }

// An event script of the action, without making the scripts of one that never had any (they are all blank).
Ref<IZCActionScript> EventScript(const Ref<IZCAction>& action, const String& name) {
  // Null is a normal answer here, which the callers treat like a blank script.
  if (auto* base = KnownCast<TZCAction>(action.get())) return base->GetMadeScript(name);
  return action->GetScriptByName(name);
}

// The log's class name of an action: a user-defined action's type id, else its class name.
String ActionClassNameOf(const Ref<IZCAction>& action) {
  // The user-defined test comes first: such an action may pass the second cast too, and would then
  // be logged under its class name. An object that passes neither gives a blank name.
  TObject* object = action->GetObjectImplmentation();
  if (KnownCast<TZCBaseUserAction>(object)) return action->GetActionTypeID();
  if (auto* base = KnownCast<TZCAction>(object)) return base->GetActionClass()->ClassName();
  return String();
}

// Null gives 0, so the parent of a top action can be passed without a check.
Integer RunCountOf(const Ref<IZCAction>& action) { return action ? action->GetRunCount() : 0; }

// Sets a script parameter when the script declares it.
void SetParam(const Ref<IZCActionScript>& script, const String& name, const Variant& value) {
  // A parameter the script does not declare is passed over silently, so the script simply does not
  // receive that value.
  if (Ref<IZCActionScriptParams> params = script->GetParams())
    if (Ref<IZCActionScriptParameter> p = params->GetByName(name)) p->SetValue(value);
}

// The fallback covers a parameter that is not declared and one that the script left null or empty.
// With fallback true, a script that sets the value to null still yields true.
bool ParamAsBool(const Ref<IZCActionScript>& script, const String& name, bool fallback) {
  Ref<IZCActionScriptParams> params = script->GetParams();
  Ref<IZCActionScriptParameter> p = params ? params->GetByName(name) : nullptr;
  if (!p) return fallback;
  const Variant v = p->GetValue();
  return VarIsNull(v) || VarIsEmpty(v) ? fallback : v.AsBoolean();
}

// The action as a script object, when the scripting service can wrap it.
Variant ActionScriptObject(const Ref<IZCAction>& action) {
  // Without the service the script gets an empty variant as its action.
  Ref<ICoreScriptingService> service = CoreScriptingService();
  return service ? service->GetDispatchWrapper(action->GetObjectImplmentation(), false) : Variant();
}

// Null both for no list and for a list without a root, so callers need one check.
Ref<IZCAction> RootOf(const Ref<ITarget>& list) { return list ? list->GetRootAction() : nullptr; }

const String cHyphenLine(54, u'-');

// A list called from a Finally runs on its caller's thread. While a step of a Finally (or of the Finally blocks
// a stop runs) is on this thread, the lists it calls leave a stop to their caller; a terminate of theirs
// during a stop ends the callers too.
thread_local Integer tStopWaitingSteps = 0;
// Set when a list called from a Finally is terminated while a stop is pending. The runners further
// out on this thread read it in ShouldStopLoop and end too; the outermost run clears it before it
// starts its loop.
thread_local bool tTerminatedDuringStop = false;

}  // namespace

// Counts nested steps on this thread: a Finally step makes it 1, a step of a list it calls makes
// it 2, and leaving them brings it back to 1 and then 0. With counted false the guard does
// nothing, so a step can make one unconditionally.
TTargetRunner::TStopWaitingStep::TStopWaitingStep(bool counted) : FCounted(counted) {
  if (FCounted) ++tStopWaitingSteps;
}

// Goes by the stored flag and not by the present state, so each increment is undone even if the
// state changed during the step.
TTargetRunner::TStopWaitingStep::~TStopWaitingStep() {
  if (FCounted) --tStopWaitingSteps;
}

// The count belongs to one thread and does not follow work to another. A parallel branch therefore
// reads this on the thread that creates it and sets up its own guard on the pool thread.
bool TTargetRunner::StopWaitsOnThisThread() { return tStopWaitingSteps > 0; }

// ---- TTargetsRunning ----------------------------------------------------------------------------------------

bool TTargetsRunning::MarkAsRunning(const String& listID) {
  // Answers whether the list was already active. The first call for an ID stores 1 and answers
  // false, a second one makes it 2 and answers true. Test and count happen under one lock, so two
  // threads cannot both be told that they came first.
  std::lock_guard<std::mutex> hold(FLock);
  auto it = FTargetCallCount.find(listID);
  if (it != FTargetCallCount.end()) {
    ++it->second;
    return true;
  }
  FTargetCallCount.emplace(listID, 1);
  return false;
}

// Undoes one MarkAsRunning. From 2 the entry stays with 1; from 1 it is erased, so that the next
// MarkAsRunning answers false again. An ID that is not active is ignored.
void TTargetsRunning::MarkAsStopped(const String& listID) {
  std::lock_guard<std::mutex> hold(FLock);
  auto it = FTargetCallCount.find(listID);
  if (it == FTargetCallCount.end()) return;
  if (--it->second <= 0) FTargetCallCount.erase(it);
}

// ---- Construction and wiring --------------------------------------------------------------------------------

TTargetRunner::TTargetRunner(const Ref<IVariableNameSpace>& AVariableNamespace)
    : TStepperTarget(AVariableNamespace),
      FExceptionBlockStack(Make<TZCActionExceptionBlockStack>()),
      FRunningList(Make<TTargetsRunning>()) {}

// The shorter constructor has already made a private running list and an empty frame stack. A
// running list passed in replaces the private one; without it, this runner does not see which
// lists other runners have active.
TTargetRunner::TTargetRunner(const Ref<IZCApplicationInstance>& AAppInstance, const Ref<IStepper>& AStepper,
                             const Ref<ITargetsRunning>& ARunningList,
                             const Ref<ITargetDependencyChain>& ADependencyChain,
                             const Ref<IVariableNameSpace>& AVariableNamespace)
    : TTargetRunner(AVariableNamespace) {
  if (!ADependencyChain) throw EAssertionFailed(u"ADependencyChain should never be nil.");
  FDependencyChain = ADependencyChain;
  if (ARunningList) FRunningList = ARunningList;
  SetApplication(AAppInstance);
  FStepper = AStepper;
}

TTargetRunner::~TTargetRunner() {
  FCommandEvent.SetEvent();  // a waiter, if any, wakes
  // The state is reference counted and may outlive the runner, so it is made to let go of the
  // action.
  FState->SetCurrentAction(nullptr);
}

// The channels are read once and kept. With a null application there is no channel, and Post then
// drops the records.
void TTargetRunner::SetApplication(const Ref<IZCApplicationInstance>& appInstance) {
  FApplicationInstance = appInstance;
  FMessageChannel = appInstance ? appInstance->GetActionMessageChannel() : nullptr;
  FVariableMessageChannel = appInstance ? appInstance->GetVariableMessageChannel() : nullptr;
}

// Drops the next action and the list, which belong to the former project. The list must therefore
// be set after the project, and a null project serves to let go of everything, as a parallel
// branch does at its end.
void TTargetRunner::SetProject(const Ref<IZCProject>& project) {
  SetNextAction(nullptr);
  FTarget = nullptr;
  FProject = project;
}

// The next action is left as it was; a start or a separate call has to set it for the new list.
void TTargetRunner::SetTarget(const Ref<ITarget>& list) {
  FTarget = list;
  FFatalActionError = false;
}

// The runner's holder and the state's copy change together. The loop reads the first and listeners
// see the second, so assigning one alone would show a wrong position.
void TTargetRunner::SetNextAction(const Ref<IZCAction>& action) {
  FNextAction.Exchange(action);
  FState->SetNextAction(action);
}

// Kept in both places for the same reason as the next action. The interrupting threads take the
// current action from the holder.
void TTargetRunner::SetCurrentAction(const Ref<IZCAction>& action) {
  FCurrentAction.Exchange(action);
  FState->SetCurrentAction(action);
}

// Without a root the old next action stays in place. With a root that has no executable child, the
// next action becomes null; both cases answer false.
bool TTargetRunner::TrySetNextActionToFirstAction() {
  Ref<IZCAction> root = RootOf(FTarget);
  if (!root) return false;
  Ref<IZCAction> first = root->GetFirstExcutableChildAction();
  SetNextAction(first);
  return static_cast<bool>(first);
}

// Writes the stopped state directly, because SetRunState would refuse to leave an interrupted one.
// The actions' statuses and FRunResult are left alone, in contrast to ResetBuildStatus.
void TTargetRunner::Reset() {
  SetNextAction(nullptr);
  FLoopAction = nullptr;
  FLoopNextAction = nullptr;
  FState->SetTo(TTargetState::asStopped);
  FState->SetBuildStopped(false);
  FFatalActionError = false;
  FExceptionOccurred = false;
  FExitActionList = false;
  FExitingLoop = false;
  FStopUnwinding.store(false);
  FStopWaits.store(false);
  FExceptionBlockStack->Clear();
}

void TTargetRunner::ResetBuildStatus(bool resetActions) {
  // Every run starts from the package definitions loaded now.
  if (FTarget) FTarget->ReloadAllCustomActionsFromPackageDefs();
  // A start from a chosen action passes false here, so the other actions keep the statuses of the
  // earlier run.
  if (resetActions)
    if (Ref<IZCAction> root = RootOf(FTarget)) root->ResetBuildStatus();
  FState->ResetBuildStatus();
  FExceptionOccurred = false;
  FFatalActionError = false;
  // The loop runs only while this is true, so a failure of an earlier run must not survive the
  // start.
  FRunResult = true;
  FExitActionList = false;
  FExitingLoop = false;
  FLoopAction = nullptr;
  FLoopNextAction = nullptr;
  // Left set, this flag would make a new stop look as if its unwinding had already begun, and the
  // run would go on past it.
  FStopUnwinding.store(false);
  FStopWaits.store(false);
  FExceptionBlockStack->Clear();
}

// Both texts live in the state, filled by a step that failed without being ignored and by failing
// scripts.
String TTargetRunner::GetErrors() { return FState->GetErrorMsgs(); }
String TTargetRunner::GetErrorActionDescription() { return FState->GetErrorActionDesc(); }

// The condition is evaluated last, when break points are on and this one is enabled, so a disabled
// break point costs no evaluation.
bool TTargetRunner::CheckBreakCondition(const Ref<IZCAction>& action) {
  if (!FEnableBreakPoints.load() || !action) return false;
  Ref<IActionBreakPoint> breakPoint = action->GetBreakPoint();
  if (!breakPoint || !breakPoint->GetEnabled()) return false;
  return breakPoint->Evaluate(action);
}

// Returned by value: the live stack changes at the end of each step.
std::vector<Ref<IZCAction>> TTargetRunner::CallStack() { return FCallStack; }

// ---- Commands from the stepper's thread ---------------------------------------------------------------------

void TTargetRunner::SendRunCommand() {
  // The command is stored before the event is set, so a woken waiter finds it. There is one slot
  // and no queue: a second command sent before the first is read replaces it.
  FStepperCommand.store(TSteppingCommand::Run);
  FCommandEvent.SetEvent();
}

void TTargetRunner::SendStepOverCommand() {
  FStepperCommand.store(TSteppingCommand::StepOver);
  FCommandEvent.SetEvent();
}

void TTargetRunner::SendStepIntoCommand() {
  FStepperCommand.store(TSteppingCommand::StepInto);
  FCommandEvent.SetEvent();
}

// Asks for a pause between two actions. The running one finishes, and the loop then turns pausing
// into paused. A run that is already paused or pausing keeps its state.
void TTargetRunner::InteruptWithPause() {
  if (!FState->GetIsPaused() && !FState->GetIsPausing()) SetRunState(TTargetState::asPausing);
  FStepperCommand.store(TSteppingCommand::Pause);
  FCommandEvent.SetEvent();
}

// The run thread may be inside the action's pause and not waiting for the event, so the action is
// told directly as well.
void TTargetRunner::InteruptWithSkipPauseInterval() {
  if (Ref<IZCAction> current = FCurrentAction.Get()) current->SkipPause();
  FStepperCommand.store(TSteppingCommand::SkipPauseInterval);
  FCommandEvent.SetEvent();
}

// Called from another thread. At a pause it clears the break mark of the waiting action; during a
// run it cuts the current action short, unless that action belongs to blocks that must finish. It
// does not change the run state itself: the loop acts on the cancelled token, which lets open
// Finally blocks run.
void TTargetRunner::InteruptWithStop() {
  if (FState->GetIsPaused() || FState->GetIsStepping()) {
    if (Ref<IZCAction> next = FNextAction.Get()) {
      next->SetActionStatus(TZCActionStatus::bsReady);
      SendActionEndBreakPointMessage(next);
    }
  } else if (FState->GetIsRunning() && !FStopUnwinding.load() && !FStopWaits.load()) {
    // An action of a Finally is not cut short: the block runs to its end before the stop is acted on.
    Ref<IZCAction> current = FCurrentAction.Get();
    // An action in its pause after the run counts too, although its status may no longer be
    // running.
    if (current &&
        (current->GetActionStatus() == TZCActionStatus::bsRunning || current->GetIsPausingAfterRun())) {
      try {
        current->StopSignalled();
      } catch (const Exception&) {
        // the stop goes on through the state and the token
      }
    }
  }
  FStepperCommand.store(TSteppingCommand::Stop);
  FCommandEvent.SetEvent();
}

// Called from another thread. A step leaves the lock free from just before its action's work until
// just after it. Between steps the run thread holds the lock, so TryEnter(0) fails and no action
// is touched. While this method holds the lock, the step waits before it finishes, so the action
// cannot move on under it.
void TTargetRunner::InteruptWithTerminateAction() {
  Ref<IZCAction> current = FCurrentAction.Get();
  if (FState->GetCanTerminate() && current && FSafeTerminateLock.TryEnter(0)) {
    struct TLeave {
      TCriticalSection& Lock;
      ~TLeave() { Lock.Leave(); }
    } leave{FSafeTerminateLock};
    // Looked up afresh on each use, since a script can end or another can begin during the sleep
    // below.
    auto runningEngine = [&current]() -> Ref<IZCActionScriptEngine> {
      Ref<IZCScriptEngineProvider> pool = TCoreScripting::Provider();
      Ref<IZCActionScriptEngine> engine = pool ? pool->FindEngineForAction(current) : nullptr;
      return engine && engine->IsRunning() ? engine : nullptr;
    };
    auto interruptEngine = [&runningEngine] {
      if (Ref<IZCActionScriptEngine> engine = runningEngine()) engine->InterruptScript();
    };
    // An action whose script runs (Run Script's, which has no can-terminate flag) is terminated as well, so
    // that the waits of its script end with it.
    const bool scriptRuns = runningEngine() != nullptr;
    // For an action that is not script based, the running script is one of its event scripts,
    // which is interrupted first. A script-based action is told through TerminateAction before its
    // engine is interrupted below.
    if (!KnownCast<TZCScriptBasedAction>(current->GetObjectImplmentation())) interruptEngine();
    // Gives an interrupted script a moment to end before the status is read.
    SleepMs(10);
    // A started action that has not begun to execute (its Before script runs) keeps the terminate for its run.
    const TZCActionStatus status = current->GetActionStatus();
    // An action that has already failed or was skipped is left alone. The script flag was read
    // before the interrupt, since the engine may have stopped running by now.
    if ((status == TZCActionStatus::bsReady || status == TZCActionStatus::bsRunning ||
         status == TZCActionStatus::bsCompleted) &&
        (current->GetCanTerminate() || scriptRuns))
      current->TerminateAction();
    // For a script-based action this is the first interrupt; for others it catches a script that
    // began during the sleep.
    interruptEngine();
    // Unlike a stop, a terminate does not unwind through the Finally blocks: the loop sees this
    // state and leaves with no next action.
    SetRunState(TTargetState::asInteruptStopping);
  }
  FStepperCommand.store(TSteppingCommand::TerminateAction);
  FCommandEvent.SetEvent();
}

// Blocks without a time limit and returns the command stored last, which may be newer than the one
// that woke it.
TSteppingCommand TTargetRunner::WaitForCommand() {
  FCommandEvent.WaitFor(INFINITE);
  return FStepperCommand.load();
}

// Ends the run at once, with no unwinding. The update is sent last, so that listeners see the
// flags, the result and the state together.
void TTargetRunner::HandleInteruptWithStop(const Ref<IStepper>&) {
  SetNextAction(nullptr);
  FState->SetBuildStopped(true);
  FState->SetBuildStoppedResult(false);
  SetRunState(TTargetState::asInteruptStopped);
  FRunResult = false;
  FState->SendStateUpdate();
}

// Sets the state itself, in contrast to InteruptWithStop. At a pause no loop is running that could
// finish the stop, so the final state is set here. During a run it is set to stopping, and the
// loop completes it after the current step.
void TTargetRunner::StopSignalled() {
  if (FState->GetIsPaused()) {
    Ref<IZCAction> next = FNextAction.Get();
    if (next) next->SetActionStatus(TZCActionStatus::bsReady);
    SetRunState(TTargetState::asInteruptStopped);
    if (next) SendActionEndBreakPointMessage(next);
  } else if (FState->GetIsStepping() || FState->GetIsRunning()) {
    SetRunState(TTargetState::asInteruptStopping);
    Ref<IZCAction> current = FCurrentAction.Get();
    if (current && current->GetActionStatus() == TZCActionStatus::bsRunning) {
      // The state already says stopping, so an action that raises here does not undo the stop.
      try {
        current->StopSignalled();
      } catch (const Exception&) {
      }
    }
  }
}

// Makes an interruption stick. Interrupted-stopped is final, and interrupted-stopping can only
// become interrupted-stopped. When the loop asks for plain stopped after a terminate, the call
// therefore changes nothing.
void TTargetRunner::SetRunState(TTargetState value) {
  const TTargetState now = FState->GetRunState();
  if (now == TTargetState::asInteruptStopped) return;
  if (now == TTargetState::asInteruptStopping && value != TTargetState::asInteruptStopped) return;
  FState->SetTo(value);
}

// ---- Entering the list and the command handlers -------------------------------------------------------------

bool TTargetRunner::RootHasChildren() {
  // False also without a list or a root. A list can have children and still none that can be
  // executed, so callers check the first child as well.
  Ref<IZCAction> root = RootOf(FTarget);
  return root && root->GetHasChildActions();
}

Ref<IZCAction> TTargetRunner::FirstExecutableChild() {
  Ref<IZCAction> root = RootOf(FTarget);
  return root ? root->GetFirstExcutableChildAction() : nullptr;
}

void TTargetRunner::ProcessInitialStepMode(const Ref<IStepper>& AStepper, TSteppingMode AMode,
                                           const Ref<IZCAction>& AFirstAction) {
  // A null first action means the list's own first one; a list without children returns here with
  // no record and no state change.
  Ref<IZCAction> first = AFirstAction;
  if (!first) {
    if (!RootHasChildren()) return;
    first = FirstExecutableChild();
  }
  // A break point on the first action pauses the list before anything has run. The next action is
  // set beforehand, so that a later run or step command knows where to go on.
  if (CheckBreakCondition(first)) {
    SetNextAction(first);
    SendTargetStartMessage();
    SendActionBreakPointMessage(first);
    SetRunState(TTargetState::asPaused);
    return;
  }
  HandleInitialCommand(AStepper, AMode, first);
}

// A step ends with this thread holding the terminate lock, which the following step would release.
// After the last step there is none, so the lock is released here, as many times as it is held.
void TTargetRunner::DoOnProcessCommandsComplete(const Ref<IStepperTarget>& ADebugTarget,
                                                const Ref<ISteppingTargetState>& AState) {
  // The next run of this list comes on another thread, which would wait for ever for a lock held by this one.
  while (FSafeTerminateLock.HeldByCurrentThread()) FSafeTerminateLock.Leave();
  TStepperTarget::DoOnProcessCommandsComplete(ADebugTarget, AState);
}

// The end record goes out only for a finished run. After a single step that leaves the list
// paused, this is also where the following action gets its break mark.
void TTargetRunner::Finish(bool withEndRecord) {
  if (withEndRecord && FState->GetIsFinished()) SendTargetEndMessage();
  if (FState->GetIsPaused()) {
    SendBuildPauseMessage();
    if (Ref<IZCAction> next = FNextAction.Get()) SendActionBreakPointMessage(next);
  }
}

// The records are posted before the state turns to paused, so the log already names the break when
// a listener learns of the pause.
void TTargetRunner::EnterPause(const Ref<IZCAction>& at, bool withListStart) {
  if (withListStart) SendTargetStartMessage();
  SendActionBreakPointMessage(at);
  if (withListStart) FRunResult = true;
  SetRunState(TTargetState::asPaused);
}

void TTargetRunner::ContinueFromPause(const Ref<IZCAction>& at) {
  SendBuildContinueMessage();
  SendActionEndBreakPointMessage(at);
}

// Shared body of the six command handlers. From a stopped state it begins a fresh run, from a
// paused state it goes on, and in any other state it raises with the caller's text. The flag given
// says that the caller chose the action, which is not the same as a non-null one: a null choice
// ends the call without running anything.
void TTargetRunner::RunOrStep(const Ref<IZCAction>& from, bool given, bool step, const char16_t* misuse) {
  if (FState->GetIsStopped()) {
    ResetBuildStatus(!given);  // also clears the stop and the exit of an earlier run
    if (!RootHasChildren()) return;
    Ref<IZCAction> next = given ? from : FirstExecutableChild();
    SetNextAction(next);
    if (!next) return;
    // A plain step leaves this to the end of StepAction, which brings the stack in line with the
    // following action.
    if (given || !step) UpdateCallStack(next);
    // The first step command on a stopped list executes nothing. It pauses at the first action;
    // the second command then runs that action and pauses at the one after it.
    if (step) {
      EnterPause(next, true);
      return;
    }
    if (CheckBreakCondition(next)) {
      EnterPause(next, false);  // the list starts when the run goes on
      return;
    }
    // The state must be running before DoRun, whose loop tests it before the first step.
    SetRunState(TTargetState::asRunning);
    SendTargetStartMessage();
    DoRun();
    Finish(true);
  } else if (FState->GetIsPaused()) {
    if (given) {
      if (!step && !RootHasChildren()) return;
      // Resuming from a chosen action moves the paused position there; the actions in between are
      // not run.
      SetNextAction(from);
    }
    Ref<IZCAction> next = FNextAction.Get();
    if (!next) return;
    if (given && !step) UpdateCallStack(next);
    ContinueFromPause(next);
    // Set after the pause has been closed in the log and before any action starts.
    SetRunState(step ? TTargetState::asStepping : TTargetState::asRunning);
    if (step)
      DoStep();
    else
      DoRun();
    Finish(true);
  } else {
    throw EActionListRunnerException(misuse);
  }
}

// The stepper argument is unused in these handlers, because the runner keeps the one it was made
// with.
void TTargetRunner::HandleCommandRun(const Ref<IStepper>&) {
  RunOrStep(nullptr, false, false, u"TTargetRunner.Run Called when not stopped or paused!");
}

void TTargetRunner::HandleCommandRunFrom(const Ref<IStepper>&, const Ref<IZCAction>& AAction) {
  RunOrStep(AAction, true, false, u"TTargetRunner.RunFrom Called when not stopped");
}

void TTargetRunner::HandleCommandStepInto(const Ref<IStepper>&) {
  RunOrStep(nullptr, false, true, u"TTargetRunner.Run Called when not stopped or paused!");
}

void TTargetRunner::HandleCommandStepOver(const Ref<IStepper>& AStepper) {
  // Stepping over a nested list is the stepper's and the nested targets' business; here both are one step.
  HandleCommandStepInto(AStepper);
}

void TTargetRunner::HandleCommandStepIntoFrom(const Ref<IStepper>&, const Ref<IZCAction>& AAction) {
  RunOrStep(AAction, true, true, u"TTargetRunner.StepFrom Called when not stopped or paused!");
}

void TTargetRunner::HandleCommandStepOverFrom(const Ref<IStepper>& AStepper, const Ref<IZCAction>& AAction) {
  HandleCommandStepIntoFrom(AStepper, AAction);
}

// Runs one action and then decides between paused and stopped. SetRunState keeps an interruption
// that came during the step, so neither branch can overwrite it.
void TTargetRunner::DoStep() {
  Ref<IZCAction> next = FNextAction.Get();
  if (!next) return;
  FRunResult = StepAction(next);
  if (FRunResult && !FState->GetIsFinished() && !FState->GetIsStopped())
    SetRunState(TTargetState::asPaused);
  else
    SetRunState(TTargetState::asStopped);
}

// ---- The run loop -------------------------------------------------------------------------------------------

bool TTargetRunner::InFinallyBlock() {
  // Works on the call stack, which the previous step has already moved to the action about to run,
  // so the Finally action itself counts as inside too. The stack belongs to the run thread; other
  // threads read FStopWaits instead.
  for (const Ref<IZCAction>& action : FCallStack)
    if (action->GetActionType() == TZCActionType::atFinallyAction) return true;
  return false;
}

// A stop has to wait for three reasons: the unwinding has already begun, this list is inside a
// Finally, or a Finally step on this thread called the list.
bool TTargetRunner::StopMustWait() { return FStopUnwinding.load() || InFinallyBlock() || tStopWaitingSteps > 0; }

// A stop of the run skips the rest of the list but runs the Finally (and End) of every open Try, innermost
// first, as a Stop Run action would; the list then ends stopped. Without open blocks it ends where it is.
void TTargetRunner::StopThroughFinallyBlocks() {
  // Set before anything else. The token stays cancelled, so without this flag each later check
  // would begin the unwinding again and skip out of the Finally that is running.
  FStopUnwinding.store(true);
  FState->SetBuildStopped(true);
  FState->SetBuildStoppedResult(false);
  Ref<IZCAction> next = UnwindFramesForStop(false);
  if (!next) {
    // No open frame offers a block, so the list ends here as an interrupted one.
    HandleInteruptWithStop(FStepper);
    return;
  }
  // The stack is moved along with the next action, so parents left behind get their end records
  // now and InFinallyBlock is right for the next step.
  SetNextAction(next);
  UpdateCallStack(next);
}

// More than a question: it also carries out the pending change of state. True means that the loop
// must be left now.
bool TTargetRunner::ShouldStopLoop() {
  Ref<ICancellationTokenManage> token = FStepper ? FStepper->GetCancellationToken() : nullptr;
  const bool stopAsked = token && token->IsCancelled();
  // A list called from a Finally of this one was terminated during a stop, so this run takes over
  // the terminate instead of going on with its Finally.
  if (tTerminatedDuringStop && FState->GetIsRunning()) SetRunState(TTargetState::asInteruptStopping);
  if (stopAsked && !StopMustWait() && !FState->GetIsInteruptedStopping()) {
    StopThroughFinallyBlocks();
    return false;  // the state has changed; the next check stops on it, or the loop runs the Finally
  }
  switch (FState->GetRunState()) {
    case TTargetState::asInteruptStopping:
      // Noted only for a list that a waiting step called, while a stop is pending. At the
      // outermost level the note is dropped, since no caller is left that would need it.
      if (stopAsked && tStopWaitingSteps > 0) tTerminatedDuringStop = true;
      else if (tStopWaitingSteps == 0) tTerminatedDuringStop = false;
      // The remaining lines make the list end stopped and failed, whatever it had reached so far.
      SetNextAction(nullptr);
      FState->SetBuildStopped(true);
      FState->SetBuildStoppedResult(false);
      SetRunState(TTargetState::asInteruptStopped);
      FRunResult = false;
      return true;
    case TTargetState::asStopping:
      // An ordinary stop keeps FRunResult, so a list that went well so far still ends well.
      SetNextAction(nullptr);
      return true;
    case TTargetState::asPausing:
      // The next action is kept, so that a later command can resume from it.
      SetRunState(TTargetState::asPaused);
      return true;
    default:
      return false;
  }
}

void TTargetRunner::DoRun() {
  const TScopedMessageHome home;  // this thread frees the records it posts
  // Lists that call each other without end are halted here. The method does not return at once:
  // the failed result and the null next action keep the loop from starting, and the closing lines
  // still set the final state and result.
  if (FCallDepth.load() > cMaxCallDepth) {
    SendTargetMessage(u"Error: Call stack limit has been reached!", TStatusTag::Error);
    FRunResult = false;
    SetNextAction(nullptr);
  }
  if (tStopWaitingSteps == 0) tTerminatedDuringStop = false;  // left over from an earlier run of this thread
  {
    // The engines the actions keep between their runs go back before the run is told stopped.
    const TKeptScriptEngines keptEngines;
    // Three things end the loop: a failed result, no next action, or a state other than running,
    // which another thread may have set.
    while (FRunResult && FNextAction.Get() && FState->GetIsRunning()) {
      if (ShouldStopLoop()) break;
      Ref<IZCAction> next = FNextAction.Get();
      if (!next) break;
      // Only asynchronous runs take the lock, for the whole step, so two branches whose actions
      // share a lock ID take turns. The ID is kept in a local: the step could change what the
      // action answers, and the unlock must match the lock.
      const String lockID = FIsAsync ? next->GetEffectiveLockID() : String();
      if (FIsAsync) LockList()->Lock(lockID);
      try {
        // Asked again because the wait for the lock can be long; a stop that came meanwhile keeps
        // the action from running.
        if (FState->GetIsRunning()) FRunResult = StepAction(next);
      } catch (...) {
        // Released before the exception goes on, or the other branches would wait for this ID for
        // ever.
        if (FIsAsync) LockList()->Unlock(lockID);
        throw;
      }
      if (FIsAsync) LockList()->Unlock(lockID);
      // Comes before the break point test, so a stop asked for during the step is not turned into
      // a pause.
      if (ShouldStopLoop() || ShouldStopLoop()) break;
      Ref<IZCAction> following = FNextAction.Get();
      // Covers the actions after the first; the first one is tested by the method that starts the
      // run.
      if (following && CheckBreakCondition(following)) {
        SendActionBreakPointMessage(following);
        SetRunState(TTargetState::asPaused);
        break;
      }
    }
  }
  // Paused survives only together with a good result; anything else becomes stopped, unless an
  // interruption already holds the state.
  if (!FRunResult || !FState->GetIsPaused()) SetRunState(TTargetState::asStopped);
  FState->SetRunResult(FRunResult);
}

// ---- One step -----------------------------------------------------------------------------------------------

bool TTargetRunner::StepAction(const Ref<IZCAction>& action) {
  // Four answers are kept apart. The flag skip means the action is passed over, actionResult is
  // what the action itself achieved, ok says whether the list may go on, and result goes back to
  // the loop. An action that fails with its failure ignored has actionResult false but ok and
  // result true: it ends as error-ignored and adds to both the error and the ignored counters.
  bool skip = false;
  bool result = false;
  bool actionResult = false;
  bool beforeFailed = false;
  bool ok = false;
  const TZCActionType kind = action->GetActionType();
  const bool isComment = kind == TZCActionType::atCommentAction;

  SetCurrentAction(action);
  FState->SendStateUpdate();
  // Compared after the action by the handlers of actions that run other lists: a changed flag
  // means the called run stopped this one.
  const bool stoppedBefore = FState->GetBuildStopped();
  // Set before the condition and the Before script are known; it is taken back below if the action
  // turns out to be skipped.
  if (!FExitActionList && kind == TZCActionType::atExitActionListAction) FExitActionList = true;

  // Error texts of a failure that is not ignored.
  auto keepErrorTexts = [&] {
    // Does nothing for a success or an ignored failure, so the texts of an earlier real failure
    // are not overwritten by one that does not count.
    if (actionResult || action->GetIgnoreFailure()) return;
    FState->SetErrorMsgs(action->GetErrors());
    FState->SetErrorActionDesc(action->ExpandExpression(action->GetErrorActionDescription(), false));
  };
  // Always, also when a step raised.
  bool started = false;
  auto end = [&] {
    // An action that raised before it was started has no start record, so it gets no end record
    // either.
    if (started) {
      const bool endResult = actionResult || action->GetIgnoreFailure();
      action->EndAction(endResult);
      SendActionEndMessage(action, endResult);
    }
    Ref<IZCAction> next = FNextAction.Get();
    // After the action's own end record, because this call posts the end records of the parents
    // that the next action leaves. With no next action it closes all of them.
    UpdateCallStack(next);
    if (!next && FState->GetIsPaused()) SetRunState(TTargetState::asStopped);
    SetCurrentAction(nullptr);
  };

  try {
    // Done before the action starts: a Try opens its frame here, so that an error in its first
    // child already finds the frame, and a Catch clears the pending error before its children run.
    UpdateExceptionStack(action);
    const bool stopWaits = StopMustWait();
    // Published for InteruptWithStop, which runs on another thread and cannot read the call stack
    // or the thread's count.
    FStopWaits.store(stopWaits);
    const TStopWaitingStep waitingStep(stopWaits);
    bool localsFailed = false;
    String localsError;
    // The error is held back until the action has started, so that its message belongs to a
    // started action in the log.
    try {
      action->ResetLocalVariables();
    } catch (const Exception& e) {
      localsFailed = true;
      localsError = e.Message();
    }
    if (auto* scripted = KnownCast<TZCScriptBasedAction>(action->GetObjectImplmentation()))
      scripted->SetScriptDebuggerEnable(FScriptDebuggerEnable);
    action->StartAction(GetActionContext());
    started = true;
    SendActionStartMessage(action);
    if (localsFailed) {
      // Ends the list outright: no frame is asked, so a Catch does not get this error.
      SetNextAction(nullptr);
      FRunResult = false;
      action->SetActionStatus(TZCActionStatus::bsError);
      SendMessage(action, u"Error in Action Local variables : " + localsError, TStatusTag::Error);
      keepErrorTexts();
      end();
      return result;
    }
    // False means that the condition raised, not that it said no. CheckCondition has then already
    // cleared the next action and the run result, so the list ends here.
    if (!CheckCondition(action, skip)) {
      keepErrorTexts();
      end();
      return result;
    }

    // From here until the action has executed, another thread may terminate it.
    if (!FSafeTerminateLock.HeldByCurrentThread()) FSafeTerminateLock.Enter();
    // Changed while the lock is held, so an interrupting thread meets either the closed section
    // between steps or an action that may be terminated. The lock is normally still held from the
    // previous step, which is why it is entered only if this thread does not have it.
    FState->SetCanTerminate(true);
    FSafeTerminateLock.Leave();
    FState->SendStateUpdate();
    // At this point the next action is still the one being run. The reference is kept so that the
    // callback is removed from the same action after the next one has changed.
    Ref<IZCAction> watched = FNextAction.Get();
    if (watched)
      watched->SetCanTerminateChanged([this](bool) {
        // The running action is also the current one, whose flags decide whether a terminate is offered.
        FState->SetCurrentAction(FCurrentAction.Get());
        FState->SetNextAction(FNextAction.Get());
        FState->SendStateUpdate();
      });
    bool interrupted = false;
    {
      // Runs on a raise too. The callback goes first, as it uses this runner. Enter then waits for
      // a terminate that is still at work on the action, and the lock stays held until the next
      // step or the end of the command processing.
      struct TLeaveSection {
        TTargetRunner& Runner;
        const Ref<IZCAction>& Watched;
        ~TLeaveSection() {
          if (Watched) Watched->SetCanTerminateChanged(nullptr);
          Runner.FSafeTerminateLock.Enter();
          Runner.FState->SetCanTerminate(false);
        }
      } leaveSection{*this, watched};

      // A failed Before script keeps the action from executing, but not from being counted: the
      // After script, the error counters and the status still follow as for a failed action.
      if (!skip && !isComment && !DoBeforeScript(action, skip)) {
        beforeFailed = true;
        result = false;
      }
      if (FExitActionList && skip) FExitActionList = false;  // a skipped Exit Action List does not exit
      if (!skip && !FState->GetIsStopped() && !isComment) {
        if (!beforeFailed) result = action->DoExecute();
        actionResult = result;
        // Withdraws the offer made when the action announced a pause.
        FState->SetCurrentActionCanSkipPause(false);
        if (FState->GetBuildStopped()) {
          result = FState->GetBuildStoppedResult();  // a nested run stopped the build
        } else {
          // A stop action stops by its nature; a parallel group does so only when one of its
          // branches stopped the run.
          bool stops = kind == TZCActionType::atStopAction;
          if (kind == TZCActionType::atAsyncAction)
            if (Ref<IZCAsyncGroupAction> group = Supports<IZCAsyncGroupAction>(action)) stops = group->GetBuildStopped();
          FState->SetBuildStopped(stops);
          FState->SetBuildStoppedResult(result || action->GetIgnoreFailure());
        }
        // From here on ok may also come from the After script, which can let the list go on after
        // a failure or hold it back after a success.
        ok = result || action->GetIgnoreFailure();
        // After an interruption there is no After script, no counting and no choice of a following
        // action; the cleared next action ends the list.
        if (FState->GetIsInteruptedStopped()) {
          interrupted = true;
        } else {
          if (!DoAfterScript(action, actionResult, ok)) {
            // The script that should have answered has failed, so the action's own ignore setting
            // decides.
            ok = action->GetIgnoreFailure();
            result = false;
            actionResult = false;
          }
          if (!actionResult) {
            // An ignored failure is added to both counters, an ignored one being an error as well.
            if (ok) IncrementIgnoredErrors(action);
            IncrementErrorCount(action);
          }
          if (ok) action->SaveDynamicProperties();
          result = ok;
          const TZCActionStatus status = action->GetActionStatus();
          if (ok && actionResult) {
            // The After script can turn a failure into a success, and then the error status set
            // earlier must not remain.
            if (status == TZCActionStatus::bsError) action->SetActionStatus(TZCActionStatus::bsCompleted);
          } else if (ok) {
            action->SetActionStatus(TZCActionStatus::bsErrorIgnored);
          } else {
            action->SetActionStatus(TZCActionStatus::bsError);
            // Kept only for a failure that counts. The run number goes with the ID, since an
            // action in a loop can run several times.
            FErrorActionID = action->GetObjectID();
            FErrorActionInstance = action->GetRunCount();
          }
        }
      } else {
        // A skipped action, a comment, or an action reached after the state went to stopped counts
        // as a success for the flow.
        result = true;
        ok = true;
        if (action->GetActionStatus() != TZCActionStatus::bsCompleted && FState->GetIsDebugging())
          action->SetActionStatus(TZCActionStatus::bsSkipped);
      }
    }
    FState->SendStateUpdate();
    // Cleared before the choice below, so a path that picks nothing ends the list instead of
    // repeating the action.
    SetNextAction(nullptr);

    if (!interrupted) {
      // Actions that steer the flow choose first. When they answer false, the common rules below
      // apply.
      bool handled = DispatchFlowAction(action, stoppedBefore, result);
      if (!handled) {
        Ref<IZCActionContext> context = GetActionContext();
        Ref<IZCAction> next;
        const TZCActionStatus status = action->GetActionStatus();
        if (skip && status == TZCActionStatus::bsCompleted) {
          // the children of a skipped action are never entered
          action->SetActionStatus(TZCActionStatus::bsSkipped);
          next = action->GetNextAction(context, action);
          action->SetActionStatus(TZCActionStatus::bsCompleted);
        } else if (action->GetIsErrorFatal() && status == TZCActionStatus::bsError) {
          // A fatal error asks no frame: the next action stays null and the list ends even inside
          // a Try.
          FRunResult = false;
          result = false;
          FFatalActionError = true;
        } else if (!result) {
          // If a frame offers an action, the result becomes true, because the loop would not enter
          // the Catch or Finally with a failed result.
          next = HandleAction_RaiseException(action);
          if (next) result = true;
        } else if (!ok) {
          if (FExceptionBlockStack->Depth() > 0) next = HandleAction_StopBuild(action, FRunResult);
        } else {
          next = action->GetNextAction(context, action);
          // The list has run out while Try frames are still open. Leaving by an exit or a stop
          // unwinds them as a stop; otherwise they are unwound as an error.
          if (!next && FExceptionBlockStack->Depth() > 0) {
            if (kind == TZCActionType::atExitActionListAction || FState->GetBuildStopped()) {
              next = HandleAction_StopBuild(action, FRunResult);
              if (next) result = true;
            } else {
              next = HandleAction_RaiseException(action);
              result = next ? true : FRunResult && FExceptionOccurred;
            }
          }
          // With nothing left to run, the answer is that of the whole list and not just of its
          // last action.
          if (!next) result = FRunResult && !FExceptionOccurred;
        }
        SetNextAction(next);
      }
    }
    keepErrorTexts();
  } catch (...) {
    // The end record, the call stack and the current action are put in order before the exception
    // leaves.
    end();
    throw;
  }
  end();
  return result;
}

// ---- Exception blocks and flow unwinding --------------------------------------------------------------------

void TTargetRunner::UpdateExceptionStack(const Ref<IZCAction>& action) {
  // Read before a Try pushes its own frame; for a Catch, Finally or End it is the frame of the
  // block they belong to.
  const Ref<IZCExceptionFrame> top = FExceptionBlockStack->Peek();
  switch (action->GetActionType()) {
    case TZCActionType::atTryAction:
      if (action->GetRetryCount() == 0) {  // a retried Try keeps its frame and the error
        FExceptionBlockStack->PushTry(action);
        FExceptionOccurred = false;
      }
      break;
    case TZCActionType::atCatchAction:
      if (!top) {
        FFatalActionError = true;
        break;
      }
      top->StartBlock(action);
      FRunResult = true;  // the Catch takes the error
      FExceptionOccurred = false;
      break;
    case TZCActionType::atFinallyAction:
      if (!top) {
        FFatalActionError = true;
        break;
      }
      // The stop is lifted while the Finally runs, as the step would otherwise take each of its
      // actions for one whose nested run stopped. The End action brings the stop back through its
      // own flag.
      FState->SetBuildStopped(false);
      FState->SetBuildStoppedResult(true);
      top->StartBlock(action);
      break;
    case TZCActionType::atEndAction:
      if (!top) {
        FFatalActionError = true;
        break;
      }
      if (Ref<IZCEndAction> end = Supports<IZCEndAction>(action)) {
        // An error or a stop can only be added here and a good result only be lost, so what was
        // pending before the block is not wiped out by its End.
        FExceptionOccurred = FExceptionOccurred || end->GetException();
        FState->SetBuildStopped(FState->GetBuildStopped() || end->GetStopBuild());
        FRunResult = FRunResult && end->GetRunResult();
      }
      break;
    default:
      break;
  }
}

// Called when an unwinding finds no action to go on with, that is, when the list is being left.
void TTargetRunner::ResetRootChildren() {
  if (Ref<IZCAction> root = RootOf(FTarget)) root->ResetChildrenAtRuntime(false);
}

// Finds where an error goes on: a retry of the innermost Try, a block that some open frame offers,
// or null when the list has to end. Frames that offer nothing are popped on the way, so a null
// answer means that the stack is empty.
Ref<IZCAction> TTargetRunner::HandleAction_RaiseException(const Ref<IZCAction>& action) {
  Ref<IZCAction> next;
  FExceptionOccurred = true;
  // The texts are taken before the reset below touches the actions of the Try.
  const Ref<IZCAction> current = FCurrentAction.Get();
  const String errorDesc = current ? current->GetErrorActionDescription() : String();
  const String errors = current ? current->GetErrors() : String();
  if (FExceptionBlockStack->Depth() > 0) {
    // An End whose block is done must not hand the error back to its own Try; the next frame
    // outwards gets it.
    if (action->GetActionType() == TZCActionType::atEndAction) FExceptionBlockStack->Pop();  // its block is done
    if (Ref<IZCExceptionFrame> top = FExceptionBlockStack->Peek()) {
      Ref<IZCAction> tryAction = top->GetTryAction();
      tryAction->ResetChildrenAtRuntime(false);
      // With a maximum of 2, the first error raises the count from 0 to 1 and the second from 1 to
      // 2, both returning to the Try. The third finds 2 not below 2 and goes to the frame, so the
      // block has run three times.
      if (tryAction->GetRetryCount() < tryAction->GetMaxRetryAttempts()) {
        // A count above 0 also tells UpdateExceptionStack that the frame is still there, so that
        // it does not push a second one.
        tryAction->SetRetryCount(tryAction->GetRetryCount() + 1);
        // The block starts again from its Try part, also after an error in its Catch or Finally.
        top->StartBlock(tryAction);
        return tryAction;
      }
      while (!next && (top = FExceptionBlockStack->Peek())) {
        // The frame that offers an action stays on the stack, because its blocks are still to run.
        next = top->HandleException(errorDesc, errors);
        // Taken from the frame asked last, which knows whether the error is still open.
        FExceptionOccurred = top->ExceptionOccurred();
        if (!next) FExceptionBlockStack->Pop();
      }
    }
  }
  if (!next) ResetRootChildren();
  return next;
}

// The frame of a finished End goes first, so the stop continues with the blocks around it.
Ref<IZCAction> TTargetRunner::HandleAction_StopBuild(const Ref<IZCAction>& action, bool runResult) {
  if (FExceptionBlockStack->Depth() > 0 && action->GetActionType() == TZCActionType::atEndAction)
    FExceptionBlockStack->Pop();
  return UnwindFramesForStop(runResult);
}

// Goes outwards from the innermost frame until one offers a block. That frame stays, the others
// are popped, and the stop flag follows the frame asked last. Later Ends call in again, so a stop
// passes through nested Trys one at a time.
Ref<IZCAction> TTargetRunner::UnwindFramesForStop(bool runResult) {
  Ref<IZCAction> next;
  while (!next) {
    Ref<IZCExceptionFrame> top = FExceptionBlockStack->Peek();
    if (!top) break;
    next = top->HandleStopBuild(runResult);
    FState->SetBuildStopped(top->GetStopOccurred());
    if (!next) FExceptionBlockStack->Pop();
  }
  if (!next) ResetRootChildren();
  return next;
}

// Same walk as for a stop, but the frame is asked about leaving the list. FExitActionList stays
// set meanwhile, which lets the End of each block come back here for the next frame.
Ref<IZCAction> TTargetRunner::HandleAction_ExitActionList(const Ref<IZCAction>& action) {
  Ref<IZCAction> next;
  if (FExceptionBlockStack->Depth() > 0) {
    if (action->GetActionType() == TZCActionType::atEndAction) FExceptionBlockStack->Pop();
    while (!next) {
      Ref<IZCExceptionFrame> top = FExceptionBlockStack->Peek();
      if (!top) break;
      next = top->HandleAction_ExitActionList();
      if (!next) FExceptionBlockStack->Pop();
    }
  }
  if (!next) ResetRootChildren();
  return next;
}

namespace {

// A descendant of ancestor in the action tree; an action is not inside itself.
bool IsInside(const Ref<IZCAction>& action, const Ref<IZCAction>& ancestor) {
  if (!action || !ancestor) return false;
  for (Ref<IZCAction> p = action->GetParent(); p; p = p->GetParent())
    if (p.get() == ancestor.get()) return true;
  return false;
}

}  // namespace

Ref<IZCAction> TTargetRunner::HandleExitLoop(const Ref<IZCAction>& action) {
  // The loop is known only to the Exit Loop action, so the current action must be one; anything
  // else raises.
  Ref<IZCExitLoopAction> exitLoop = Supports<IZCExitLoopAction>(FCurrentAction.Get());
  if (!exitLoop) throw Exception(u"HandleExitLoopFromTryBlock called on non Exit Loop Action");
  FLoopAction = exitLoop->GetLoopAction();
  if (!FLoopAction) throw EAssertionFailed(u"TTargetRunner.HandleExitLoop: the Exit Loop action has no loop");
  // The place where the run goes on once the loop is left. It is read before the loop's children
  // are reset.
  FLoopNextAction = action->GetNextAction(GetActionContext(), action);
  Ref<IZCAction> next = UnwindTryBlock(FLoopNextAction);
  // The loop's own reset runs first, so it starts from its beginning when entered again.
  FLoopAction->ResetChildrenAtRuntime(true);
  return next;
}

// Looks at one open frame. Only a Try inside the loop being left is unwound; a Try around the loop
// stays open, as the run remains inside it.
Ref<IZCAction> TTargetRunner::UnwindTryBlock(const Ref<IZCAction>& position) {
  Ref<IZCExceptionFrame> top = FExceptionBlockStack->Peek();
  if (position && top && IsInside(top->GetTryAction(), FLoopAction)) {
    Ref<IZCAction> next;
    Ref<IZCAction> catchAction = top->GetCatchAction();
    Ref<IZCAction> finallyAction = top->GetFinallyAction();
    Ref<IZCAction> endAction = top->GetEndAction();
    // Picks the block that follows the position. From the Try part that is the Catch, else the
    // Finally, else the End; from the Catch it is the Finally or the End; from the Finally it is
    // the End. A position outside all three is used as it is.
    if (IsInside(position, top->GetTryAction()))
      next = catchAction ? catchAction : finallyAction ? finallyAction : endAction;
    else if (catchAction && IsInside(position, catchAction))
      next = finallyAction ? finallyAction : endAction;
    else if (finallyAction && IsInside(position, finallyAction))
      next = endAction;
    if (!next) next = position;
    FExceptionOccurred = top->ExceptionOccurred();
    FExceptionBlockStack->Pop();
    return next;  // still leaving the loop
  }
  // position may be FLoopNextAction itself: keep it before clearing that.
  Ref<IZCAction> result = position;
  // No frame of the loop is left, so the exit is complete and a later End is an ordinary one
  // again.
  FLoopNextAction = nullptr;
  FExitingLoop = false;
  return result;
}

// True means that the handler has settled the next action, which may be null. With false the step
// applies its common rules. The earlier stop flag matters only to the two kinds that run other
// lists.
bool TTargetRunner::DispatchFlowAction(const Ref<IZCAction>& action, bool stoppedBefore, bool& result) {
  switch (action->GetActionType()) {
    case TZCActionType::atEndAction:
      return StepAction_End(action, result);
    case TZCActionType::atStopAction:
      return StepAction_StopBuild(action, result);
    case TZCActionType::atExitActionListAction:
      return StepAction_ExitTarget(action);
    case TZCActionType::atRunActionListAction:
      return StepAction_RunTarget(action, stoppedBefore, result);
    case TZCActionType::atExitLoop:
      return StepAction_ExitLoop(action, result);
    case TZCActionType::atIncludeProjectAction:
      return StepAction_IncludeProject(action, stoppedBefore, result);
    default:
      return false;
  }
}

bool TTargetRunner::StepAction_End(const Ref<IZCAction>& action, bool& result) {
  // Read before the calls below pop frames.
  const bool framesOpen = FExceptionBlockStack->Depth() > 0;
  // The order of the cases matters: a stop goes before an error, an error before the End's own
  // failure, and leaving a loop or the list comes last.
  if (FState->GetBuildStopped()) {
    if (!framesOpen) {
      result = FRunResult;
      return true;
    }
    Ref<IZCAction> next = HandleAction_StopBuild(action, FRunResult);
    if (Ref<IZCEndAction> end = Supports<IZCEndAction>(action)) {
      // The End's own record of the block replaces what the walk through the frames left in the
      // state.
      FState->SetBuildStopped(end->GetStopBuild());
      FState->SetBuildStoppedResult(end->GetRunResult());
    }
    action->SetActionStatus(TZCActionStatus::bsCompleted);
    // While frames remain, the loop must go on to their blocks, so the result has to be true;
    // after the last one the stop's own result counts.
    result = FExceptionBlockStack->Depth() > 0 ? true : FState->GetBuildStoppedResult();
    SetNextAction(next);
    return true;
  }
  if (FExceptionOccurred) {
    // The loop stores this step's result over it on return, so a block found below lets the run
    // continue.
    FRunResult = false;
    if (!framesOpen) {
      result = false;
      return true;
    }
    Ref<IZCAction> next = HandleAction_RaiseException(action);
    result = next ? true : FRunResult && FExceptionOccurred;
    SetNextAction(next);
    return true;
  }
  if (!result) return false;  // the step routes the failure

  if (!FExitActionList && !FExitingLoop) {
    // An ordinary end of a block: its frame is closed and tells whether an error or a stop is
    // still open. The common rules then pick the next action.
    if (Ref<IZCExceptionFrame> frame = FExceptionBlockStack->Pop()) {
      FExceptionOccurred = frame->ExceptionOccurred();
      FState->SetBuildStopped(frame->GetStopOccurred());
    }
    return false;
  }
  if (!FExitActionList) {
    // The End of a block inside the loop being left; the exit goes on from here.
    SetNextAction(UnwindTryBlock(action));
    return true;
  }
  if (!framesOpen) {
    // No block is left to run, so the next action stays null and the list ends with its result so
    // far.
    result = FRunResult;
    return true;
  }
  Ref<IZCAction> next = HandleAction_ExitActionList(action);
  result = next ? true : FRunResult;
  SetNextAction(next);
  return true;
}

// A skipped stop action goes on like any other action. Otherwise the result is handed to the
// frames, and a block that one of them offers still runs before the list ends.
bool TTargetRunner::StepAction_StopBuild(const Ref<IZCAction>& action, bool& result) {
  if (action->GetActionStatus() == TZCActionStatus::bsSkipped) return false;
  FRunResult = result;
  Ref<IZCAction> next = HandleAction_StopBuild(action, result);
  if (next) result = true;
  SetNextAction(next);
  return true;
}

// The exit was already noted at the start of the step; a skipped action took it back and goes on
// normally.
bool TTargetRunner::StepAction_ExitTarget(const Ref<IZCAction>& action) {
  if (action->GetActionStatus() == TZCActionStatus::bsSkipped) return false;
  SetNextAction(HandleAction_ExitActionList(action));
  return true;
}

bool TTargetRunner::StepAction_RunTarget(const Ref<IZCAction>& action, bool stoppedBefore, bool& result) {
  if (FState->GetBuildStopped() == stoppedBefore) return false;  // the called list did not stop the run
  // The called run's result is handed on, so this list stops with the outcome of the one that
  // stopped it.
  Ref<IZCAction> next = HandleAction_StopBuild(action, FState->GetBuildStoppedResult());
  if (next) result = true;
  SetNextAction(next);
  return true;
}

bool TTargetRunner::StepAction_ExitLoop(const Ref<IZCAction>& action, bool result) {
  if (action->GetActionStatus() == TZCActionStatus::bsSkipped) return false;
  // A failed exit, or a pending error or stop, takes the ordinary way, because those have their
  // own path through the frames.
  if (!result || FExceptionOccurred || FState->GetBuildStopped()) return false;
  // Set before the call, since HandleExitLoop clears it again when no Try lies between here and
  // the loop.
  FExitingLoop = true;
  SetNextAction(HandleExitLoop(action));
  return true;
}

bool TTargetRunner::StepAction_IncludeProject(const Ref<IZCAction>& action, bool stoppedBefore, bool& result) {
  if (FState->GetBuildStopped() == stoppedBefore) return false;
  // With the failure ignored, the stop of the included project ends there: the flags are put back
  // and the run goes on with the following action.
  if (FState->GetBuildStopped() && action->GetIgnoreFailure()) {
    FState->SetBuildStopped(false);
    FState->SetBuildStoppedResult(true);
    result = true;
    return false;
  }
  SetNextAction(HandleAction_StopBuild(action, FState->GetBuildStoppedResult()));
  // True even without a next action. The outcome of the stop is kept in the state, which the
  // list's end record reads while the stop flag is set.
  result = true;
  return true;
}

// ---- Condition and event scripts ----------------------------------------------------------------------------

Ref<IZCActionScriptEngine> TTargetRunner::GetScriptEngine(const Ref<IZCAction>& action, const String& language) {
  // Null when the language has no engine, which the callers check. An engine received here has to
  // go back through ReleaseScriptEngine, or the provider does not get it again.
  Ref<IZCActionScriptEngine> engine = TCoreScripting::Provider()->GetEngine(language, false);
  if (engine) {
    engine->SetAction(action);
    engine->SetDisableDebugger(!FScriptDebuggerEnable);
  }
  return engine;
}

void TTargetRunner::ReleaseScriptEngine(const Ref<IZCActionScriptEngine>& engine) {
  // The tie to the action is cut before the engine is given back for other uses.
  engine->SetAction(nullptr);
  TCoreScripting::Provider()->ReleaseEngine(engine, true);
}

// Gives two answers. The return value says whether the condition could be evaluated, and skip says
// whether it came out false. A blank condition answers true and leaves skip as it was.
bool TTargetRunner::CheckCondition(const Ref<IZCAction>& action, bool& skip) {
  Ref<IZCActionScript> condition = EventScript(action, u"Condition");
  if (!condition || Trim(condition->GetScript()).empty()) return true;
  const String language = condition->GetScriptLanguage();
  const bool quiet = action->GetSuppressStatusMessages();
  Ref<IZCActionScriptEngine> engine;
  bool answer = true;
  try {
    if (!quiet) {
      SendStartMessageGroup(action, u"Execute Condition (" + language + u")", TMessageGroupType::gtExecuteCondition,
                            TStatusTag::Information);
      SendMessage(action, u"Condition : " + condition->GetScript(), TStatusTag::Information);
    }
    engine = GetScriptEngine(action, language);
    if (!engine) throw Exception(u"No script engine was available for language : " + language);
    // Overrides the setting that GetScriptEngine has just made: a condition is evaluated without
    // the debugger.
    engine->SetDisableDebugger(true);
    skip = !engine->Evaluate(condition->GetName());
    if (!quiet) {
      if (skip)
        SendMessage(action, u"Action Skipped because Condition evaluated to False", TStatusTag::Information);
      else
        SendMessage(action, u"Condition evaluated to True", TStatusTag::Success);
    }
    SendEndMessageGroup(action, TStatusTag::Information);
  } catch (const Exception& e) {
    skip = true;
    SendMessage(action, u"Error In Execute Condition (" + language + u") " + action->GetDescription() + u" : " +
                            e.Message(),
                        TStatusTag::Error);
    action->SetActionStatus(TZCActionStatus::bsError);
    // A condition that raises ends the list, in contrast to one that evaluates to false, which
    // just passes over the action.
    FRunResult = false;
    SetNextAction(nullptr);
    answer = false;
  }
  // The engine is declared outside the try so that it is given back after a failure as well.
  if (engine) ReleaseScriptEngine(engine);
  // A failed condition leaves the action failed: the log must not show it as ready.
  if (!answer) SetNextAction(nullptr);
  return answer;
}

bool TTargetRunner::DoBeforeScript(const Ref<IZCAction>& action, bool& skip) {
  Ref<IZCActionScript> script = EventScript(action, u"BeforeAction");
  if (!script || Trim(script->GetScript()).empty()) return true;
  // The present value goes in first and is read back after the script, so a script that does not
  // touch SkipAction changes nothing.
  SetParam(script, u"SkipAction", Variant(skip));
  SetParam(script, u"Action", ActionScriptObject(action));
  Variant value;
  String errorText;
  if (RunScript(action, u"BeforeAction", value, errorText)) {
    skip = ParamAsBool(script, u"SkipAction", skip);
    SleepMs(1);
    return true;
  }
  // The action is marked as failed here, because it will not execute and set a status of its own.
  action->SetActionStatus(TZCActionStatus::bsError);
  FState->SetErrorMsgs(errorText);
  SendMessage(action, u"Error in BeforeScript : " + script->GetScriptLanguage() + u", This Action did not execute.",
                      TStatusTag::Error);
  return false;
}

bool TTargetRunner::DoAfterScript(const Ref<IZCAction>& action, bool& actionResult, bool& ok) {
  Ref<IZCActionScript> script = EventScript(action, u"AfterAction");
  if (!script || Trim(script->GetScript()).empty()) return true;
  SetParam(script, u"Action", ActionScriptObject(action));
  // Both values go in as they stand and come back as the script leaves them. If the action failed
  // and the script sets Continue to true, the list goes on and the action ends as error-ignored,
  // although its own ignore setting is off.
  SetParam(script, u"ActionResult", Variant(actionResult));
  SetParam(script, u"Continue", Variant(ok));
  Variant value;
  String errorText;
  if (RunScript(action, u"AfterAction", value, errorText)) {
    const bool newResult = ParamAsBool(script, u"ActionResult", actionResult);
    // A result turned to false must show in the status, even if the action itself succeeded.
    if (!newResult) action->SetActionStatus(TZCActionStatus::bsError);
    ok = ParamAsBool(script, u"Continue", ok);
    actionResult = newResult;
    SleepMs(5);
    return true;
  }
  SendMessage(action, cHyphenLine, TStatusTag::Information);
  SendMessage(action, u"Error in AfterScript : " + script->GetScriptLanguage(), TStatusTag::Error);
  // An error in the script turns a success into a failure. Whether the list goes on is then
  // decided by the caller from the action's ignore setting.
  if (actionResult) {
    SendMessage(action, u"This Action did execute successfully however an error occurred in the AfterAction script.",
                        TStatusTag::Information);
    actionResult = false;
  } else {
    SendMessage(action, u"This Action did execute but failed, and an error occurred in the AfterAction Script.",
                        TStatusTag::Information);
  }
  action->SetActionStatus(TZCActionStatus::bsError);
  FState->SetErrorMsgs(errorText);
  SendMessage(action, cHyphenLine, TStatusTag::Information);
  return false;
}

// For callers that need only success or failure; the error text still reaches the log and the
// state where RunScript puts it there.
bool TTargetRunner::ExecuteScript(const Ref<IZCAction>& action, const String& scriptName, Variant& value) {
  String dropped;
  return RunScript(action, scriptName, value, dropped);
}

bool TTargetRunner::RunScript(const Ref<IZCAction>& action, const String& scriptName, Variant& value,
                              String& errorText) {
  // Cleared first, so that a text left by an earlier script is not taken for this one's.
  errorText.clear();
  Ref<IZCActionScript> script = action->GetScriptByName(scriptName);
  // A wrong name is a mistake of the calling code and raises, while a failing script is reported
  // and answers false.
  if (!script) throw EAssertionFailed(u"Invalid ScriptName in TTargetRunner.ExecuteScript");
  if (Trim(script->GetScript()).empty()) return true;
  const String language = script->GetScriptLanguage();
  Ref<IZCActionScriptEngine> engine;
  try {
    engine = GetScriptEngine(action, language);
  } catch (const Exception& e) {
    errorText = u"Error loading Script Engine : " + e.Message();
    SendMessage(action, errorText, TStatusTag::Error);
    return false;
  }
  if (!engine) {
    // The text for the caller stays blank here; the reason is only in the message.
    SendMessage(action, u"No script engine was available for language : " + language, TStatusTag::Error);
    return false;
  }
  // Made after the null check, so there is an engine to give back on every path from here, a raise
  // included.
  struct TGiveBack {
    TTargetRunner& Runner;
    const Ref<IZCActionScriptEngine>& Engine;
    ~TGiveBack() { Runner.ReleaseScriptEngine(Engine); }
  } giveBack{*this, engine};
  try {
    Ref<IZCProject> project = action->GetProject();
    if (!project) throw EAssertionFailed(u"The action of TTargetRunner.ExecuteScript has no project");
    // Each language has its own global script in the project, passed along with the action's
    // script; without one the text is blank.
    Ref<IZCProjectGlobalScript> global = project->GetProjectGlobalScript(language);
    const String globalText = global ? global->GetScript() : String();
    const bool ok = engine->ExecuteScript(scriptName, value, globalText, errorText);
    if (!ok && !errorText.empty()) FState->SetErrorMsgs(errorText);
    if (ok) SleepMs(1);
    return ok;
  } catch (const EAssertionFailed&) {
    // Caught first and passed on: the general handler below would turn it into an ordinary script
    // error.
    throw;
  } catch (const ECLRException& e) {
    errorText = u"Error Executing Script : " + e.Message();
    SendMessage(action, errorText, TStatusTag::Error);
    // The managed stack trace goes out as a second message and not into the text that callers get.
    SendMessage(action, e.StackTrace(), TStatusTag::Error);
  } catch (const EInvalidPointer& e) {
    errorText = u"Error Executing Script : " + e.Message();
    SendMessage(action, errorText, TStatusTag::Error);
    const String trace = GetStackTrace(true, false, false);
    if (!trace.empty()) SendMessage(action, trace, TStatusTag::Error);
  } catch (const Exception& e) {
    errorText = u"Error Executing Script : " + e.Message();
    SendMessage(action, errorText, TStatusTag::Error);
  }
  // Reached only from the handlers above, after the error has been reported.
  return false;
}

// ---- Run selection and finally ------------------------------------------------------------------------------

void TTargetRunner::RunSelection(const TZCActionArray& actions) {
  // The selection starts a run of its own, so a run that is active or paused must not be
  // disturbed.
  if (!FState->GetIsStopped()) throw EActionListRunnerException(u"TTargetRunner.RunFrom Called when not stopped");
  // The old value comes back when the guard leaves the scope, also after a raise, so the user's
  // setting survives.
  const bool breakPoints = FEnableBreakPoints.exchange(false);
  struct TRestore {
    std::atomic<bool>& Flag;
    bool Value;
    ~TRestore() { Flag.store(Value); }
  } restore{FEnableBreakPoints, breakPoints};
  ResetBuildStatus(true);
  // An empty selection ends before any record is posted or the state changes.
  if (actions.empty()) return;
  SetRunState(TTargetState::asRunning);
  SendTargetStartMessage();
  for (const Ref<IZCAction>& action : actions) {
    // The selected order counts: the following action that StepAction picked is overwritten here
    // on the next pass.
    SetNextAction(action);
    UpdateCallStack(action);
    // Actions that would run another list are passed over; only the position and the call stack
    // move.
    if (action->GetActionType() == TZCActionType::atRunActionListAction) continue;
    // The first failure, or a state that is no longer running, ends the selection.
    if (!StepAction(action) || !FState->GetIsRunning()) break;
  }
  SetRunState(TTargetState::asStopped);
  SendTargetEndMessage();
}

Ref<IZCAction> TTargetRunner::SkipToAnyFinally() {
  // Drops open Trys that have no Finally until one has it. That frame stays on the stack, since
  // its End has still to close it.
  while (Ref<IZCExceptionFrame> frame = FExceptionBlockStack->Peek()) {
    if (Ref<IZCAction> finallyAction = frame->GetFinallyAction()) return finallyAction;
    FExceptionBlockStack->Pop();
  }
  return nullptr;
}

// ---- The context --------------------------------------------------------------------------------------------

void TTargetRunner::SendMessage(const Ref<IZCAction>& action, const String& text, TStatusTag tag) {
  // An action that suppresses its messages is silent here, errors included.
  if (!action || action->GetSuppressStatusMessages()) return;
  auto record = TCoreActionStatusMessage::Create(action->GetObjectID(), action->GetRunCount(),
                                                 ActionClassNameOf(action), FTarget ? FTarget->GetID() : String(),
                                                 FTarget ? FTarget->GetTargetID() : String(),
                                                 FTarget ? FTarget->GetRunInstance() : 0, tag,
                                                 FPasswordMask.Apply(action->GetVariableNameSpace(), text),
                                                 action->GetHideActionFromLog(), action->GetIgnoreFailure());
  record.ProgramStdErr = DeliveringStdErr();
  Post(std::move(record));
}

// The name goes on a stack so that the matching end can give it again. The record is posted after
// the lock is released.
void TTargetRunner::SendStartMessageGroup(const Ref<IZCAction>& action, const String& groupName,
                                          TMessageGroupType groupType, TStatusTag tag) {
  {
    std::lock_guard<std::mutex> hold(FGroupMsgLock);
    FGroupMsgStack.push_back(groupName);
  }
  Post(TCoreActionStartMessageGroupMessage::Create(
      action->GetObjectID(), action->GetRunCount(), FTarget ? FTarget->GetID() : String(),
      FTarget ? FTarget->GetRunInstance() : 0, groupType, groupName, tag, action->GetHideActionFromLog()));
}

// Closes the group opened last: after opening A and then B, the first end names B. With nothing
// open the name is blank and the record is posted all the same.
void TTargetRunner::SendEndMessageGroup(const Ref<IZCAction>& action, TStatusTag tag) {
  String groupName;
  {
    std::lock_guard<std::mutex> hold(FGroupMsgLock);
    if (!FGroupMsgStack.empty()) {
      groupName = FGroupMsgStack.back();
      FGroupMsgStack.pop_back();
    }
  }
  Post(TCoreActionEndMessageGroupMessage::Create(action->GetObjectID(), groupName, action->GetRunCount(),
                                                 FTarget ? FTarget->GetID() : String(),
                                                 FTarget ? FTarget->GetRunInstance() : 0, tag,
                                                 action->GetHideActionFromLog()));
}

void TTargetRunner::Synchronize(const TSynchronizeMethod& method) {
  // Without a handler the method is not run at all.
  if (FSynchronize) FSynchronize(method);
}

String TTargetRunner::GetCurrentActionListID() { return FTarget ? FTarget->GetID() : String(); }

// The same lock list that the run loop uses for asynchronous steps, so an action taking an ID here
// also waits for a branch whose step holds it. A lock needs its matching unlock.
void TTargetRunner::LockObject(const String& lockID) { LockList()->Lock(lockID); }
void TTargetRunner::UnLockObject(const String& lockID) { LockList()->Unlock(lockID); }

void TTargetRunner::SendProgress(const Ref<IZCAction>& action, const String& statusText, Integer percentage) {
  if (!action) return;
  // The percentage is held between 0 and 100, so 130 is sent as 100 and -5 as 0.
  Post(TCoreActionProgressMessage::Create(action->GetObjectID(), action->GetOriginalActionID(),
                                          FTarget ? FTarget->GetTargetID() : String(), statusText,
                                          std::clamp<Integer>(percentage, 0, 100), TStatusTag::Information));
}

void TTargetRunner::SendMetricInt(const Ref<IZCAction>& action, const String& category, const String& metric,
                                  Int64 value, bool singleton) {
  if (!action) return;
  // The record carries the number as an Integer, so the value has to lie in that range.
  Post(TCoreMetricsDataMessage::Create(action->GetObjectID(), action->GetRunCount(), category, metric,
                                       TCoreMetricType::mtInt, singleton, String(), static_cast<Integer>(value), 0));
}

void TTargetRunner::SendMetricString(const Ref<IZCAction>& action, const String& category, const String& metric,
                                     const String& value, bool singleton) {
  if (!action) return;
  Post(TCoreMetricsDataMessage::Create(action->GetObjectID(), action->GetRunCount(), category, metric,
                                       TCoreMetricType::mtString, singleton, value, 0, 0));
}

// Result and status are sent separately, because a group can complete itself and still have failed
// children.
void TTargetRunner::SendActionGroupEndMessage(const Ref<IZCAction>& action, bool result) {
  Post(TCoreActionEndGroupMessage::Create(action->GetObjectID(), action->GetRunCount(), action->GetOriginalActionID(),
                                          action->GetActionStatus(), result, action->GetParentActionID(),
                                          RunCountOf(action->GetParent()), FTarget ? FTarget->GetID() : String(),
                                          FTarget ? FTarget->GetRunInstance() : 0));
}

void TTargetRunner::SendActionPausingMessage(const Ref<IZCAction>& action) {
  // Offers to skip the pause. The step withdraws the offer once the action has executed, not when
  // the continuing message is sent.
  FState->SetCurrentActionCanSkipPause(true);
  FState->SendStateUpdate();
  Post(TCoreActionPausingMessage::Create(action->GetPauseInterval()));
}

void TTargetRunner::SendActionContinuingMessage(const Ref<IZCAction>&) {
  Post(TCoreActionContinuingMessage::Create(0));
}

void TTargetRunner::SendSetLogTitleMessage(const String& title) { Post(TCoreBuildSetLogTitleMessage::Create(title)); }

void TTargetRunner::SendSetActionLogTitleMessage(const Ref<IZCAction>& action, const String& title) {
  if (!action) return;
  Post(TCoreActionSetLogTitleMessage::Create(action->GetObjectID(), action->GetRunCount(),
                                             FTarget ? FTarget->GetID() : String(),
                                             FTarget ? FTarget->GetRunInstance() : 0, title));
}

void TTargetRunner::SendExportLogMessage() {
  // At the end of a list there is no next action, and the ID is blank.
  Ref<IZCAction> next = FNextAction.Get();
  Post(TCoreBuildExportLogMessage::Create(next ? next->GetObjectID() : String()));
}

// ---- Records ------------------------------------------------------------------------------------------------

template <class T>
void TTargetRunner::Post(T&& record) {
  // Without a channel the record is dropped, so a runner without an application runs silently. The
  // template is defined in this source file, so the class's other files post through the Send
  // methods.
  if (FMessageChannel) FMessageChannel->GetQueue().PostMessage(std::forward<T>(record));
}

String TTargetRunner::LogTitleOf(const Ref<IZCAction>& action) {
  const String title = action->GetActionLogTitle();
  if (!action->GetExpandActionLogTitle()) return title;
  // A title that cannot be expanded is logged as written: a bad expression must not break the
  // start or end record.
  try {
    return action->SafeExpandExpression(title, true);
  } catch (const Exception&) {
    return title;
  }
}

void TTargetRunner::SendTargetStartMessage() {
  // The pseudo list of a parallel branch has no entry of its own in the log.
  if (!FTarget || FTarget->GetIsPseudoActionList()) return;
  // Counted before the record is built, which carries the new number. An asynchronous run keeps
  // the present one.
  if (!FIsAsync) FTarget->IncRunInstance();
  String parentID;
  Integer parentInstance = 0;
  SplitInstanceID(FTarget->GetParentInstanceID(), parentID, parentInstance);
  Post(TCoreActionListStartMessage::Create(FTarget->GetID(), FTarget->GetTargetID(), FTarget->GetRunInstance(),
                                           FTarget->GetListName(), parentID, parentInstance, FIsAsync));
}

void TTargetRunner::SendTargetEndMessage() {
  // Comes first, and for pseudo lists too, so the end records of actions still open appear before
  // the list's own.
  UpdateCallStack(nullptr);
  if (!FTarget || FTarget->GetIsPseudoActionList()) return;
  // A stop has its own result, which goes before the loop's: a list stopped as a success is
  // reported as one even if FRunResult is false.
  const bool result = FState->GetBuildStopped() ? FState->GetBuildStoppedResult() : FRunResult;
  Post(TCoreActionListEndMessage::Create(FTarget->GetID(), FTarget->GetTargetID(), FTarget->GetRunInstance(),
                                         FTarget->GetListName(), FIsAsync, result));
}

void TTargetRunner::SendTargetMessage(const String& text, TStatusTag tag) {
  // Pseudo lists are not left out here, so an error of a branch's list, such as the depth limit,
  // is still shown.
  if (!FTarget) return;
  String parentID;
  Integer parentInstance = 0;
  SplitInstanceID(FTarget->GetParentInstanceID(), parentID, parentInstance);
  auto record = TCoreTargetStatusMessage::Create(FTarget->GetID(), FTarget->GetTargetID(), parentID, parentInstance,
                                                 FTarget->GetListName(), FIsAsync, tag, text);
  record.TargetInstance = FTarget->GetRunInstance();
  Post(std::move(record));
}

void TTargetRunner::SendActionStartMessage(const Ref<IZCAction>& action) {
  Ref<IZCAction> parent = action->GetParent();
  String parentID = action->GetParentActionID();
  // Top actions of a branch name no parent action themselves; the parent object's ID is used so
  // that the log can place them.
  if (parentID.empty() && parent && FTarget && FTarget->GetIsPseudoActionList()) parentID = parent->GetObjectID();
  Post(TCoreActionStartMessage::Create(
      action->GetObjectID(), action->GetRunCount(), action->GetImageIndex(), ActionClassNameOf(action),
      action->InternalGetActionName(), action->GetDescription(), LogTitleOf(action), action->GetOriginalActionID(),
      action->GetActionStatus(), action->GetHideActionFromLog(), parentID, RunCountOf(parent),
      FTarget ? FTarget->GetID() : String(), FTarget ? FTarget->GetTargetID() : String(),
      FTarget ? FTarget->GetRunInstance() : 0, FIsAsync, action->GetIgnoreFailure()));
}

void TTargetRunner::SendActionEndMessage(const Ref<IZCAction>& action, bool result) {
  const TZCActionStatus status = action->GetActionStatus();
  // A completed Catch is marked as having handled an error, so the log can tell it from an
  // ordinary end.
  const auto subType = action->GetActionType() == TZCActionType::atCatchAction && status == TZCActionStatus::bsCompleted
                           ? TCoreEndActionMessageSubType::msExceptionHandled
                           : TCoreEndActionMessageSubType::msNone;
  Post(TCoreActionEndMessage::Create(action->GetObjectID(), action->GetRunCount(), LogTitleOf(action),
                                     action->GetOriginalActionID(), status, result, subType,
                                     action->GetParentActionID(), RunCountOf(action->GetParent()),
                                     FTarget ? FTarget->GetID() : String(),
                                     FTarget ? FTarget->GetTargetID() : String(),
                                     FTarget ? FTarget->GetRunInstance() : 0, action->GetHideActionFromLog()));
}

// Posted when the call stack drops the action, after its own end record, so it can also report
// whether a child failed.
void TTargetRunner::SendChildrenDoneMessage(const Ref<IZCAction>& action, bool result) {
  Post(TCoreActionChildrenDoneMessage::Create(
      action->GetObjectID(), action->GetRunCount(), result, action->GetActionStatus(), action->GetOriginalActionID(),
      FTarget ? FTarget->GetID() : String(), FTarget ? FTarget->GetTargetID() : String(),
      FTarget ? FTarget->GetRunInstance() : 0, LogTitleOf(action), action->GetParentActionID(),
      RunCountOf(action->GetParent()), TCoreEndActionMessageSubType::msNone, TStatusTag::Information,
      action->GetHasChildErrors()));
}

void TTargetRunner::SendActionBreakPointMessage(const Ref<IZCAction>& action) {
  // More than a message: the action now has the break status, which a stop at the pause has to set
  // back to ready.
  action->SetActionStatus(TZCActionStatus::bsBreak);
  Post(TCoreActionBreakPointMessage::Create(action->GetOriginalActionID(), FTarget ? FTarget->GetTargetID() : String()));
}

// Leaves the status alone, so a caller that abandons the pause resets it itself.
void TTargetRunner::SendActionEndBreakPointMessage(const Ref<IZCAction>& action) {
  Post(TCoreActionEndBreakPointMessage::Create(action->GetOriginalActionID(),
                                               FTarget ? FTarget->GetTargetID() : String()));
}

void TTargetRunner::SendBuildPauseMessage() { Post(TCoreBuildPauseMessage::Create(0)); }
void TTargetRunner::SendBuildContinueMessage() { Post(TCoreBuildContinueMessage::Create(0)); }

}  // namespace Kestrix
