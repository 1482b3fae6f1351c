#include "Core/Stepping/Kestrix.Core.Stepping.Target.Runner.Thread.h"

#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Stepper.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.Runner.h"
#include "Core/Stepping/Kestrix.Core.Stepping.TargetState.h"

namespace Kestrix {

// The stepper, runner, run state, exception frames and pseudo list made here belong to this branch alone and
// are not locked; the namespaces, the dependency chain, the running counts, the named locks and the message
// channels they reach are shared with the other branches and lock themselves. The type and serialization
// registries are filled at start-up and only read afterwards, so branches read them without a lock.
TTargetRunnerThread::TTargetRunnerThread(const Ref<IZCProject>& AProject,
                                         const Ref<ICancellationToken>& ACancellationToken,
                                         const Ref<ITargetDependencyChain>& ADependencyChain,
                                         const Ref<IVariableNameSpace>& AVariableNamespace,
                                         const Ref<IZCApplicationInstance>& AAppInstance, const Ref<ITarget>& ATarget)
    : TThread(false),
      FStopWaits(TTargetRunner::StopWaitsOnThisThread()),
      FDebugStepper(Make<TStepper>(ACancellationToken)),
      FApplicationInstance(AAppInstance),
      FProject(AProject),
      FVariableNamespace(AVariableNamespace),
      FTarget(ATarget),
      FDependencyChain(ADependencyChain) {
  SetFreeOnTerminate(false);
}

TTargetRunnerThread::~TTargetRunnerThread() {
  std::lock_guard<std::mutex> hold(FRunnerLock);
  FTargetRunner = nullptr;
  FTerminateEvent = nullptr;
}

void TTargetRunnerThread::BeforeDestruction() {
  if (!Finished()) StopSignalled();
  TThread::BeforeDestruction();
  FDebugStepper = nullptr;
}

void TTargetRunnerThread::Start() { FEvent.SetEvent(); }

Ref<ITargetRunner> TTargetRunnerThread::CurrentRunner() {
  std::lock_guard<std::mutex> hold(FRunnerLock);
  return FTargetRunner;
}

void TTargetRunnerThread::StopSignalled() {
  FStopSignalled.store(true);
  if (Finished()) return;
  Ref<ITargetRunner> runner = CurrentRunner();
  FEvent.SetEvent();  // a branch that has not started leaves at once
  if (!runner) return;
  Ref<IStepperTarget> target = runner->GetDebugTarget();
  Ref<ISteppingTargetState> state = target->GetStepState();
  if (state && state->GetRunState() == TTargetState::asRunning) target->InteruptWithStop();
}

void TTargetRunnerThread::TerminateAction() {
  if (FFinished.load()) return;
  Ref<ITargetRunner> runner = CurrentRunner();
  if (!runner) return;
  Ref<IStepperTarget> target = runner->GetDebugTarget();
  Ref<ISteppingTargetState> state = target->GetStepState();
  if (state && state->CanTerminateAction()) target->InteruptWithTerminateAction();
}

TTargetRunnerThreadTerminateEvent TTargetRunnerThread::GetOnRunnerTerminate() {
  std::lock_guard<std::mutex> hold(FRunnerLock);
  return FTerminateEvent;
}

void TTargetRunnerThread::SetOnRunnerTerminate(const TTargetRunnerThreadTerminateEvent& value) {
  std::lock_guard<std::mutex> hold(FRunnerLock);
  FTerminateEvent = value;
}

void TTargetRunnerThread::RunBranch() {
  auto made = Make<TTargetRunner>(FApplicationInstance, FDebugStepper, nullptr, FDependencyChain, FVariableNamespace);
  Ref<ITargetRunner> runner(made.get());
  runner->SetProject(FProject);
  runner->SetIsAsync(true);
  runner->SetTarget(FTarget);
  runner->SetEnableBreakPoints(false);  // branches never pause
  Ref<IZCAction> root = FTarget ? FTarget->GetRootAction() : nullptr;
  runner->SetNextAction(root ? root->GetFirstExcutableChildAction() : nullptr);
  {
    std::lock_guard<std::mutex> hold(FRunnerLock);
    FTargetRunner = runner;
  }
  struct TDropRunner {
    TTargetRunnerThread& Thread;
    Ref<ITargetRunner>& Runner;
    ~TDropRunner() {
      Runner->SetProject(nullptr);  // clears the target too
      std::lock_guard<std::mutex> hold(Thread.FRunnerLock);
      Thread.FTargetRunner = nullptr;
    }
  } drop{*this, runner};

  FEvent.WaitFor(INFINITE);
  Ref<IStepperTarget> target = runner->GetDebugTarget();
  {
    const TTargetRunner::TStopWaitingStep waits(FStopWaits);
    if (!FStopSignalled.load()) FDebugStepper->ProcessCommands(target, TSteppingMode::None, nullptr);
  }
  Ref<ISteppingTargetState> state = target->GetStepState();
  FErrors = runner->GetErrors();
  FErrorActionDescription = runner->GetErrorActionDescription();
  FBuildStopped = state->GetBuildStopped();
  FBuildStoppedResult = state->GetBuildStoppedResult();
  FRunResult = target->GetRunResult();
  FFinished.store(true);
}

void TTargetRunnerThread::Execute() {
  // Nothing may leave a thread function: a raising branch keeps the results of a failed one, and its message
  // becomes the branch's errors so that the group's errors name it.
  try {
    RunBranch();
  } catch (const std::exception& e) {
    FErrors = ActionExceptionText(e);
  } catch (...) {
    FErrors = u"Unknown error in an async branch";
  }
  FProject = nullptr;
  FApplicationInstance = nullptr;
  FVariableNamespace = nullptr;
  FTarget = nullptr;
  FDependencyChain = nullptr;
  DoTerminate();
}

void TTargetRunnerThread::DoTerminate() {
  TTargetRunnerThreadTerminateEvent handler = GetOnRunnerTerminate();
  if (!handler) return;
  try {
    handler();
  } catch (...) {
    // the group's handler only counts and starts threads; nothing of it may end the process
  }
}

}  // namespace Kestrix
