#include "Core/Stepping/Kestrix.Core.Stepping.Target.Runner.Thread.h"

#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Stepper.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.Runner.h"
#include "Core/Stepping/Kestrix.Core.Stepping.TargetState.h"
#include "RTL/Tasks.h"

namespace Kestrix {

// ---- TTargetRunnerThreadPool ----------------------------------------------------------------------------------

class TTargetRunnerThreadPool::TWorker : public TThread {
 public:
  explicit TWorker(TTargetRunnerThreadPool& APool) : FPool(APool) {}

 protected:
  void Execute() override {
    while (TTargetRunnerThread* branch = FPool.Take()) branch->Execute();
  }

 private:
  TTargetRunnerThreadPool& FPool;
};

TTargetRunnerThreadPool::TTargetRunnerThreadPool(Integer AMaxThreads) : FMaxThreads(AMaxThreads < 1 ? 1 : AMaxThreads) {}

TTargetRunnerThreadPool::~TTargetRunnerThreadPool() {
  {
    std::lock_guard<std::mutex> hold(FLock);
    FClosing = true;
  }
  FWork.notify_all();
  for (TWorker* worker : FWorkers) worker->Free();
}

void TTargetRunnerThreadPool::Run(TTargetRunnerThread* ABranch) {
  {
    std::lock_guard<std::mutex> hold(FLock);
    if (FClosing) throw EThread(u"The branch threads are closing");
    FQueue.push_back(ABranch);
    if (static_cast<Integer>(FQueue.size()) > FAvailable && static_cast<Integer>(FWorkers.size()) < FMaxThreads) {
      FWorkers.reserve(FWorkers.size() + 1);
      try {
        // The new thread takes work only after its start, so making it under the lock cannot block it.
        FWorkers.push_back(New<TWorker>(*this));
        ++FAvailable;
      } catch (...) {
        // Without any thread the branch would never run; with one it runs when that thread is free.
        if (FWorkers.empty()) {
          FQueue.pop_back();
          throw;
        }
      }
    }
  }
  FWork.notify_one();
}

Integer TTargetRunnerThreadPool::ThreadCount() {
  std::lock_guard<std::mutex> hold(FLock);
  return static_cast<Integer>(FWorkers.size());
}

TTargetRunnerThread* TTargetRunnerThreadPool::Take() {
  std::unique_lock<std::mutex> hold(FLock);
  FWork.wait(hold, [this] { return FClosing || !FQueue.empty(); });
  if (FQueue.empty()) return nullptr;
  TTargetRunnerThread* branch = FQueue.front();
  FQueue.pop_front();
  --FAvailable;
  return branch;
}

void TTargetRunnerThreadPool::Returning() {
  std::lock_guard<std::mutex> hold(FLock);
  ++FAvailable;
}

// ---- TTargetRunnerThread --------------------------------------------------------------------------------------

// The stepper, runner, run state, exception frames and pseudo list made here belong to this branch alone and
// are not locked; the namespaces, the dependency chain, the running counts, the named locks and the message
// channels they reach are shared with the other branches and lock themselves. The type and serialization
// registries are filled at start-up and only read afterwards, so branches read them without a lock.
TTargetRunnerThread::TTargetRunnerThread(TTargetRunnerThreadPool& APool, const Ref<IZCProject>& AProject,
                                         const Ref<ICancellationTokenManage>& ACancellationToken,
                                         const Ref<ITargetDependencyChain>& ADependencyChain,
                                         const Ref<IVariableNameSpace>& AVariableNamespace,
                                         const Ref<IZCApplicationInstance>& AAppInstance, const Ref<ITarget>& ATarget)
    : FPool(APool),
      FStop(CreateCancellationToken()),
      FStopWaits(TTargetRunner::StopWaitsOnThisThread()),
      FDebugStepper(Make<TStepper>(ACancellationToken)),
      FApplicationInstance(AAppInstance),
      FProject(AProject),
      FVariableNamespace(AVariableNamespace),
      FTarget(ATarget),
      FDependencyChain(ADependencyChain) {}

TTargetRunnerThread::~TTargetRunnerThread() {
  std::lock_guard<std::mutex> hold(FRunnerLock);
  FTargetRunner = nullptr;
  FTerminateEvent = nullptr;
}

void TTargetRunnerThread::BeforeDestruction() {
  // One never handed to a thread has nothing to stop or wait for.
  if (FLaunched.load() && !Ended()) StopSignalled();
  WaitFor();
  TObject::BeforeDestruction();
  FDebugStepper = nullptr;
}

void TTargetRunnerThread::Start() {
  FEvent.SetEvent();
  Launch();
}

void TTargetRunnerThread::Launch() {
  std::lock_guard<std::mutex> hold(FLaunchLock);
  if (FLaunched.load()) return;
  FPool.Run(this);
  FLaunched.store(true);
}

void TTargetRunnerThread::WaitFor() {
  {
    std::lock_guard<std::mutex> hold(FLaunchLock);
    if (!FLaunched.load()) return;
  }
  WaitServingSynchronize([this] { return Ended(); }, INFINITE);
}

Ref<ITargetRunner> TTargetRunnerThread::CurrentRunner() {
  std::lock_guard<std::mutex> hold(FRunnerLock);
  return FTargetRunner;
}

void TTargetRunnerThread::StopSignalled() {
  FStop->Cancel();
  if (Ended()) return;
  Ref<ITargetRunner> runner = CurrentRunner();
  FEvent.SetEvent();  // a branch that has not started leaves at once
  try {
    Launch();
  } catch (const std::exception&) {
    // no thread to be had: the branch never runs, and WaitFor does not wait for it
  }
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
    if (!FStop->IsCancelled()) FDebugStepper->ProcessCommands(target, TSteppingMode::None, nullptr);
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
  // Nothing may leave a pool thread: a raising branch keeps the results of a failed one, and its message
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
  // A branch the handler starts takes this thread instead of a new one.
  FPool.Returning();
  DoTerminate();
  // The group may free this branch as soon as it sees the end: nothing of it is touched after.
  FEnded.store(true, std::memory_order_release);
  WakeSynchronizeWaiters();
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
