/*
 * Keeps a stack of the targets being run above one base target, passes the host's commands to
 * whichever is current, and reports a summary of what the host may do next. Init must supply the
 * base target before a command can reach anything; ProcessCommands then pushes a target, runs it,
 * pops it and hands its outcome to the target below. State changes from the base and the running
 * targets meet in UpdateSummary, which sends them through the task or holds them for the timer.
 * The stack, the summary and the host callbacks each have their own lock, because commands, runs
 * and the host use them from different threads.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.Stepper.h"

#include "Core/Stepping/Kestrix.Core.Stepping.Target.h"
#include "Core/Stepping/Kestrix.Core.Stepping.TargetState.h"
#include "RTL/Clock.h"
#include "RTL/Threads.h"

namespace Kestrix {

// ---- TSummaryState ------------------------------------------------------------------------------------------

void TSummaryState::Assign(const Ref<ISteppingTargetState>& AState) {
  CanTerminateAction = AState->CanTerminateAction();
  CanSkipPauseInterval = AState->CanSkipPauseInterval();
  CanPause = AState->CanPause();
  CanRun = AState->CanRun();
  CanStepOver = AState->CanStepOver();
  CanStepInto = AState->CanStepInto();
  CanStop = AState->CanStop();
  // A target state has no query for this flag, so having a state to read at all is what sets it.
  CanProcessCommands = true;
  IsStopped = AState->GetIsStopped();
  IsRunning = AState->GetIsRunning();
  IsWaiting = AState->GetIsPaused();
}

// CanProcessCommands is left out because a target state has nothing to compare it with; the
// overload that takes another summary does include it.
bool TSummaryState::IsDifferent(const Ref<ISteppingTargetState>& AState) const {
  return CanTerminateAction != AState->CanTerminateAction() ||
         CanSkipPauseInterval != AState->CanSkipPauseInterval() || CanPause != AState->CanPause() ||
         CanRun != AState->CanRun() || CanStepOver != AState->CanStepOver() ||
         CanStepInto != AState->CanStepInto() || CanStop != AState->CanStop() ||
         IsStopped != AState->GetIsStopped() || IsRunning != AState->GetIsRunning() ||
         IsWaiting != AState->GetIsPaused();
}

void TSummaryState::Assign(const TSummaryState& ASource) {
  CanTerminateAction = ASource.CanTerminateAction;
  CanSkipPauseInterval = ASource.CanSkipPauseInterval;
  CanPause = ASource.CanPause;
  CanRun = ASource.CanRun;
  CanStepOver = ASource.CanStepOver;
  CanStepInto = ASource.CanStepInto;
  CanStop = ASource.CanStop;
  CanProcessCommands = ASource.CanProcessCommands;
  IsStopped = ASource.IsStopped;
  IsRunning = ASource.IsRunning;
  IsWaiting = ASource.IsWaiting;
}

bool TSummaryState::IsDifferent(const TSummaryState& AOther) const {
  return CanTerminateAction != AOther.CanTerminateAction || CanSkipPauseInterval != AOther.CanSkipPauseInterval ||
         CanPause != AOther.CanPause || CanRun != AOther.CanRun || CanStepOver != AOther.CanStepOver ||
         CanStepInto != AOther.CanStepInto || CanStop != AOther.CanStop ||
         CanProcessCommands != AOther.CanProcessCommands || IsStopped != AOther.IsStopped ||
         IsRunning != AOther.IsRunning || IsWaiting != AOther.IsWaiting;
}

// Copies the other summary, overwrites the two per-action flags with this one's and compares
// again: if the difference has vanished, those flags were all of it. With only
// CanSkipPauseInterval differing, the first comparison is true and the second false, so the result
// is true. If CanRun differs as well, the second is also true and the result is false. Equal
// summaries give false.
bool TSummaryState::DiffersOnlyPerAction(const TSummaryState& AOther) const {
  TSummaryState same(AOther);
  same.CanTerminateAction = CanTerminateAction;
  same.CanSkipPauseInterval = CanSkipPauseInterval;
  return IsDifferent(AOther) && !IsDifferent(same);
}

// ---- TStepper: construction and the stack -------------------------------------------------------------------

TStepper::TStepper() = default;

// With a token supplied from outside, sending is switched off: the summary is still kept up to
// date for GetSummaryState, but UpdateSummary returns before anything is posted.
TStepper::TStepper(const Ref<ICancellationTokenManage>& ACancelationTokenOverride)
    : FCancelationTokenOverride(ACancelationTokenOverride), FSendState(false) {}

TStepper::~TStepper() {
  // The base target's state must not call back into a stepper that is gone.
  if (FBaseTarget)
    if (Ref<ISteppingTargetState> state = FBaseTarget->GetStepState()) state->SetOnStateChanged(nullptr);
  std::lock_guard<std::recursive_mutex> hold(FTargetStackLock);
  FTargetStack.clear();
  FBaseTarget = nullptr;
}

// Null is refused here so that the code reading the top of the stack can use it without a check.
void TStepper::PushTarget(const Ref<IStepperTarget>& value) {
  if (!value) throw Exception(u"Nil target is being pushed on the stack!");
  std::lock_guard<std::recursive_mutex> hold(FTargetStackLock);
  FTargetStack.push_back(value);
}

Ref<IStepperTarget> TStepper::PopTarget() {
  std::lock_guard<std::recursive_mutex> hold(FTargetStackLock);
  if (FTargetStack.empty()) return nullptr;
  Ref<IStepperTarget> top = FTargetStack.back();
  FTargetStack.pop_back();
  return top;
}

Ref<IStepperTarget> TStepper::PeekTarget() {
  std::lock_guard<std::recursive_mutex> hold(FTargetStackLock);
  return FTargetStack.empty() ? nullptr : FTargetStack.back();
}

Integer TStepper::TargetCount() {
  std::lock_guard<std::recursive_mutex> hold(FTargetStackLock);
  return static_cast<Integer>(FTargetStack.size());
}

// Meant to be called after the finished target has been popped, so the top is the target that
// started it. When the outermost target ends the stack is empty and the outcome goes to nobody;
// the base target is not told through this path.
void TStepper::UpdateStackTarget(bool ARunResult, bool AIsPaused, bool AIsBuildStopped, bool ABuildStoppedResult,
                                 bool AInterupted, const String& AErrorMsg, const String& AErrorActionDesc) {
  std::lock_guard<std::recursive_mutex> hold(FTargetStackLock);
  if (FTargetStack.empty()) return;
  FTargetStack.back()->UpdateRunState(ARunResult, AIsPaused, AIsBuildStopped, ABuildStoppedResult, AInterupted,
                                      AErrorMsg, AErrorActionDesc);
}

// Falls back to the base target when nothing is on the stack, which is how a command that arrives
// before a run finds a receiver. The result is null only if there is no base target either.
Ref<IStepperTarget> TStepper::CurrentTarget() {
  std::lock_guard<std::recursive_mutex> hold(FTargetStackLock);
  return FTargetStack.empty() ? FBaseTarget : FTargetStack.back();
}

bool TStepper::TryGetCurrentTarget(Ref<IStepperTarget>& ATarget) {
  ATarget = CurrentTarget();
  return static_cast<bool>(ATarget);
}

void TStepper::Init(const Ref<IStepperTarget>& ABaseTarget) {
  if (!ABaseTarget) throw EArgumentNilException(u"ABaseTarget in TStepper.Init was passed as nil");
  {
    std::lock_guard<std::recursive_mutex> hold(FTargetStackLock);
    FBaseTarget = ABaseTarget;
  }
  Ref<ISteppingTargetState> state = ABaseTarget->GetStepState();
  // The callback captures a bare pointer to this stepper, so it must be cleared before the stepper
  // goes; the destructor does that through FBaseTarget.
  state->SetOnStateChanged([this](const Ref<ISteppingTargetState>& s) { OnBaseTarget_DebugStateChanged(s); });
  // The callback reports only later changes, so the state the target already has is fed in once by
  // hand.
  OnBaseTarget_DebugStateChanged(state);
}

void TStepper::TargetUpdated() {
  Ref<IStepperTarget> base;
  {
    std::lock_guard<std::recursive_mutex> hold(FTargetStackLock);
    // Only the reference is copied under the lock; reading the state and sending the summary
    // happen with the stack free for other threads.
    base = FBaseTarget;
  }
  if (base) OnBaseTarget_DebugStateChanged(base->GetStepState());
  // The host is to see the latest state before what it hears next (a run's completion).
  SendHeldSummary();
}

void TStepper::Reset() {
  std::vector<Ref<IStepperTarget>> popped;  // released outside the lock
  Ref<IStepperTarget> base;
  // Declared after the two locals on purpose: destruction runs in reverse, so the lock is released
  // first and the targets' destructors then run without it.
  std::lock_guard<std::recursive_mutex> hold(FTargetStackLock);
  popped.swap(FTargetStack);
  base = std::move(FBaseTarget);
}

// A token given at construction wins over the task's own. Without either a token or a task the
// result is null, so callers must allow for that.
Ref<ICancellationTokenManage> TStepper::GetCancellationToken() {
  if (FCancelationTokenOverride) return FCancelationTokenOverride;
  Ref<ITask> task = Task();
  return task ? task->CancellationToken() : nullptr;
}

// ---- Running a target ---------------------------------------------------------------------------------------

void TStepper::ProcessCommands(const Ref<IStepperTarget>& ADebugTarget, TSteppingMode AStepMode,
                               const Ref<IZCAction>& AFirstAction) {
  // These starting values are the outcome passed down the stack if the target's run throws:
  // stopped, with a false result and no error text. They are replaced only once the run has
  // returned.
  bool buildStopped = true;
  bool buildStoppedResult = false;
  bool paused = false;
  bool interrupted = false;
  bool runResult = false;
  String errorMsg;
  String errorActionDesc;
  PushTarget(ADebugTarget);
  Ref<ISteppingTargetState> state = ADebugTarget->GetStepState();
  // The state may already have a listener, such as the one Init installs on the base target. It is
  // put back on the way out so that its reports carry on after this run.
  const TOnSteppingStateChanged saved = state->GetOnStateChanged();
  // The order matters: the pop has to come first, or the outcome would be written to the target
  // that has just finished. With A below B on the stack, B's end leaves A on top and A receives
  // B's result.
  auto finish = [&] {
    PopTarget();
    UpdateStackTarget(runResult, paused, buildStopped, buildStoppedResult, interrupted, errorMsg, errorActionDesc);
    state->SetOnStateChanged(saved);
  };
  try {
    state->ResetErrors();
    state->SetOnStateChanged([this](const Ref<ISteppingTargetState>& s) { OnStackTarget_DebugStateChanged(s); });
    ADebugTarget->ProcessCommands(Ref<IStepper>(this), AStepMode, AFirstAction);
    // A stepping mode still in force when the target returns is passed on as a pause, so the
    // target below pauses too. The run, pause and stop commands store None, which gives false
    // here.
    paused = GetStepMode() != TSteppingMode::None;
    buildStopped = state->GetBuildStopped();
    buildStoppedResult = state->GetBuildStoppedResult();
    runResult = state->GetRunResult();
    errorMsg = state->GetErrorMsgs();
    errorActionDesc = state->GetErrorActionDesc();
    interrupted = state->GetIsInteruptedStopped() || state->GetIsInteruptedStopping();
  } catch (const ETargetParameterException&) {
    // A parameter error is passed on as not stopped, unlike other exceptions, which keep the
    // starting value of stopped. The run result stays false in both cases.
    buildStopped = false;
    buildStoppedResult = true;
    finish();
    throw;
  } catch (...) {
    finish();
    throw;
  }
  // Stands outside the try block so that an exception from finish itself cannot reach the handlers
  // above and pop a second target.
  finish();
}

// ---- Summaries ----------------------------------------------------------------------------------------------

void TStepper::OnBaseTarget_DebugStateChanged(const Ref<ISteppingTargetState>& AState) { UpdateSummary(AState); }
void TStepper::OnStackTarget_DebugStateChanged(const Ref<ISteppingTargetState>& AState) { UpdateSummary(AState); }

void TStepper::UpdateSummary(const Ref<ISteppingTargetState>& AState) {
  if (!AState) return;
  // Compare, replace and send as one step, so two threads reporting at once send in the order they changed it.
  std::lock_guard<std::mutex> hold(FSummaryLock);
  // Compared with the latest known state, not the last one sent, so a repeated report ends here
  // even while a summary is being held.
  if (!FSummaryState.IsDifferent(AState)) return;
  FSummaryState.Assign(AState);
  if (!FSendState) return;
  if (FSummarySent && !FSummaryState.IsDifferent(FSentState)) {
    FSummaryHeld = false;  // flipped back before it went out
    return;
  }
  // Limits the traffic from flags that can flip with every action. If CanSkipPauseInterval turns
  // on shortly after a send, the change is held; if it turns off again before the timer fires, it
  // matches the sent state and nothing goes out. A change in any other flag, such as IsStopped, is
  // sent at once and takes held changes with it.
  if (FSummarySent && FSummaryState.DiffersOnlyPerAction(FSentState) &&
      Clock().Ticks() - FSummarySentAt < cPerActionSummaryMs) {
    FSummaryHeld = true;
    return;
  }
  SendState();
}

// The caller must hold FSummaryLock. The state is recorded as sent before the attempt, so a send
// that throws is not repeated by the timer. The message gets its own new object, which leaves
// FSummaryState free to change afterwards.
void TStepper::SendState() {
  FSentState.Assign(FSummaryState);
  FSummarySent = true;
  FSummaryHeld = false;
  FSummarySentAt = Clock().Ticks();
  try {
    if (Ref<ITask> task = Task()) task->Comm()->SendObject(cMsgSummaryState, New<TSummaryState>(FSummaryState));
  } catch (...) {
    // the host's view is only a display; the run goes on
  }
}

// Called from the task's timer and from TargetUpdated. It does not check the elapsed time, so a
// held summary goes out at the first of these calls.
void TStepper::SendHeldSummary() {
  std::lock_guard<std::mutex> hold(FSummaryLock);
  if (FSummaryHeld) SendState();
}

TSummaryState TStepper::GetSummaryState() {
  std::lock_guard<std::mutex> hold(FSummaryLock);
  return FSummaryState;
}

// ---- Host callbacks -----------------------------------------------------------------------------------------

TOnOpenProject TStepper::GetOnOpenProject() {
  // Returns a copy, so the caller invokes the callback after the lock is released and the host may
  // replace it meanwhile. The other callback accessors follow the same pattern.
  std::lock_guard<std::mutex> hold(FCallbackLock);
  return FOnOpenProject;
}
void TStepper::SetOnOpenProject(const TOnOpenProject& AValue) {
  std::lock_guard<std::mutex> hold(FCallbackLock);
  FOnOpenProject = AValue;
}
TOnReleaseProject TStepper::GetOnReleaseProject() {
  std::lock_guard<std::mutex> hold(FCallbackLock);
  return FOnReleaseProject;
}
void TStepper::SetOnReleaseProject(const TOnReleaseProject& AValue) {
  std::lock_guard<std::mutex> hold(FCallbackLock);
  FOnReleaseProject = AValue;
}
TOnProjectReady TStepper::GetOnProjectReady() {
  std::lock_guard<std::mutex> hold(FCallbackLock);
  return FOnProjectReady;
}
void TStepper::SetOnProjectReady(const TOnProjectReady& AValue) {
  std::lock_guard<std::mutex> hold(FCallbackLock);
  FOnProjectReady = AValue;
}

bool TStepper::OpenProject(Ref<IZCApplicationInstance>& AProjectInstance, const String& AProjectFile,
                           const Ref<IZCApplicationInstance>& AParentInstance, bool AUseLogFile,
                           bool hookNamespace) {
  const TOnOpenProject callback = GetOnOpenProject();
  // Without a callback the caller's instance is left as it was; with one it is overwritten, even
  // by null when the host opened nothing.
  if (!callback) return false;
  Ref<IZCApplicationInstance> opened;
  InternalSync([&] { opened = callback(AProjectFile, AParentInstance, AUseLogFile, hookNamespace); });
  AProjectInstance = opened;
  return static_cast<bool>(opened);
}

namespace {
// A missing instance becomes an empty file name, so ReleaseProject can pass on a project that has
// no parent.
String ProjectFileOf(const Ref<IZCApplicationInstance>& app) { return app ? app->GetProjectFileName() : String(); }
}  // namespace

bool TStepper::ReleaseProject(const Ref<IZCApplicationInstance>& AAppInstance,
                              const Ref<IZCApplicationInstance>& AParentInstance) {
  const TOnReleaseProject callback = GetOnReleaseProject();
  if (!callback) return false;
  bool result = false;
  InternalSync([&] { result = callback(ProjectFileOf(AAppInstance), ProjectFileOf(AParentInstance)); });
  return result;
}

void TStepper::ProjectReady(const Ref<IZCApplicationInstance>& AAppInstance) {
  const TOnProjectReady callback = GetOnProjectReady();
  if (callback) InternalSync([&] { callback(AAppInstance); });
}

// Callers capture locals by reference and read the results straight afterwards, so this must not
// return before the method has run.
void TStepper::InternalSync(const std::function<void()>& AMethod) { TThread::Synchronize(nullptr, AMethod); }

// ---- The task -----------------------------------------------------------------------------------------------

Ref<ITaskControl> TStepper::CreateOmniTask(const String& AName) {
  Ref<ITaskControl> control = CreateTask(Ref<ITaskWorker>(this), AName);
  // Every 100 ms the task receives cMsgTimer, which Dispatch turns into SendHeldSummary. Without
  // it a held change would wait for another state change or for TargetUpdated.
  control->SetTimer(0, 100, cMsgTimer);
  return control;
}

void TStepper::Dispatch(void* message) {
  auto& m = *static_cast<TTaskMessage*>(message);
  switch (m.MsgID) {
    case cMsgTimer:
      return SendHeldSummary();
    case cMsgRun:
      return OnMessageRun(m);
    case cMsgStepInto:
      return OnMessageStepInto(m);
    case cMsgStepOver:
      return OnMessageStepOver(m);
    case cMsgPause:
      return OnMessagePause(m);
    case cMsgStop:
      return OnMessageStop(m);
    case cMsgTerminate:
      return OnMessageTerminate(m);
    case cMsgSkipPauseInterval:
      return OnMessageSkipPauseInterval(m);
    default:
      // Messages that are not stepper commands go to the base worker.
      TTaskWorker::Dispatch(message);
  }
}

namespace {
// The current target is taken counted under the monitor and called outside it, so a target popped meanwhile
// stays alive for the call.
template <class Check, class Call>
void ApplyCommand(TStepper& stepper, std::atomic<TSteppingMode>& mode, TSteppingMode newMode, Check check,
                  Call call) {
  Ref<IStepperTarget> target;
  if (!stepper.TryGetCurrentTarget(target)) return;
  Ref<ISteppingTargetState> state = target->GetStepState();
  // A command the target cannot accept now is dropped before the mode is touched, so a stop that
  // arrives too late does not cancel a step in progress.
  if (!state || !check(*state)) return;
  // Stored before the call, because the command may set the target going on another thread, which
  // has to find the new mode already in place.
  mode.store(newMode);
  call(*target);
}
}  // namespace

void TStepper::OnMessageRun(TTaskMessage&) {
  ApplyCommand(*this, FStepMode, TSteppingMode::None, [](ISteppingTargetState& s) { return s.CanRun(); },
               [](IStepperTarget& t) { t.SendRunCommand(); });
}
void TStepper::OnMessageStepInto(TTaskMessage&) {
  ApplyCommand(*this, FStepMode, TSteppingMode::SteppingInto,
               [](ISteppingTargetState& s) { return s.CanStepInto(); },
               [](IStepperTarget& t) { t.SendStepIntoCommand(); });
}
void TStepper::OnMessageStepOver(TTaskMessage&) {
  ApplyCommand(*this, FStepMode, TSteppingMode::SteppingOver,
               [](ISteppingTargetState& s) { return s.CanStepOver(); },
               [](IStepperTarget& t) { t.SendStepOverCommand(); });
}
void TStepper::OnMessagePause(TTaskMessage&) {
  ApplyCommand(*this, FStepMode, TSteppingMode::None, [](ISteppingTargetState& s) { return s.CanPause(); },
               [](IStepperTarget& t) { t.InteruptWithPause(); });
}
void TStepper::OnMessageStop(TTaskMessage&) {
  ApplyCommand(*this, FStepMode, TSteppingMode::None, [](ISteppingTargetState& s) { return s.CanStop(); },
               [](IStepperTarget& t) { t.InteruptWithStop(); });
}
// Like run and pause, this stores None, so an accepted terminate during SteppingOver also ends the
// stepping. Skipping a pause interval has the same effect.
void TStepper::OnMessageTerminate(TTaskMessage&) {
  ApplyCommand(*this, FStepMode, TSteppingMode::None,
               [](ISteppingTargetState& s) { return s.CanTerminateAction(); },
               [](IStepperTarget& t) { t.InteruptWithTerminateAction(); });
}
void TStepper::OnMessageSkipPauseInterval(TTaskMessage&) {
  ApplyCommand(*this, FStepMode, TSteppingMode::None,
               [](ISteppingTargetState& s) { return s.CanSkipPauseInterval(); },
               [](IStepperTarget& t) { t.InteruptWithSkipPauseInterval(); });
}

}  // namespace Kestrix
