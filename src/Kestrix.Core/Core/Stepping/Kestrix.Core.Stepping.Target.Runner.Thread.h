// One branch of a parallel action group on a thread of its own: the thread owns a stepper and an action-list
// runner, waits for its start signal, runs the branch's pseudo list once, keeps the results for the group and
// tells the group that it has ended.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "Core/Kestrix.Core.Interfaces.h"
#include "RTL/Threads.h"

namespace Kestrix {

struct ICancellationToken;
struct ITargetRunner;

// Called on the branch thread when the branch has ended.
using TTargetRunnerThreadTerminateEvent = std::function<void()>;

// Made with New<> (the thread starts at once and waits for Start) and freed with Free() by the group, which
// reads the results only after the thread has ended. Start, StopSignalled and TerminateAction come from the
// group's thread and from threads that deliver stops; everything else is the branch thread's own.
class TTargetRunnerThread : public TThread {
 public:
  TTargetRunnerThread(const Ref<IZCProject>& AProject, const Ref<ICancellationToken>& ACancellationToken,
                      const Ref<ITargetDependencyChain>& ADependencyChain,
                      const Ref<IVariableNameSpace>& AVariableNamespace,
                      const Ref<IZCApplicationInstance>& AAppInstance, const Ref<ITarget>& ATarget);
  ~TTargetRunnerThread() override;
  // A thread that was never started would wait for its signal for ever: a stop releases it before the join.
  void BeforeDestruction() override;

  // Lets the branch run (the thread itself already runs and waits for this).
  void Start();
  void StopSignalled();
  void TerminateAction();

  TTargetRunnerThreadTerminateEvent GetOnRunnerTerminate();
  void SetOnRunnerTerminate(const TTargetRunnerThreadTerminateEvent& value);
  // The branch has run (or was skipped) and its results are set.
  bool GetFinished() const { return FFinished.load(); }
  // The results, read once the thread has ended.
  String GetErrors() const { return FErrors; }
  String GetErrorActionDescription() const { return FErrorActionDescription; }
  bool GetRunResult() const { return FRunResult; }
  bool GetBuildStopped() const { return FBuildStopped; }
  bool GetBuildStoppedResult() const { return FBuildStoppedResult; }

 protected:
  void Execute() override;

 private:
  // Runs the branch and sets the results; raises what the run raised.
  void RunBranch();
  Ref<ITargetRunner> CurrentRunner();
  void DoTerminate();

  TEvent FEvent{true, false};
  // The runner is made and dropped on the branch thread while stops and terminates read it.
  std::mutex FRunnerLock;
  Ref<ITargetRunner> FTargetRunner;  // under FRunnerLock
  TTargetRunnerThreadTerminateEvent FTerminateEvent;  // under FRunnerLock
  std::atomic<bool> FStopSignalled{false};
  std::atomic<bool> FFinished{false};
  // Made inside a step of a Finally: the branch runs whole, whatever stop comes meanwhile.
  const bool FStopWaits;
  String FErrors;
  String FErrorActionDescription;
  Ref<IStepper> FDebugStepper;
  Ref<IZCApplicationInstance> FApplicationInstance;
  Ref<IZCProject> FProject;
  Ref<IVariableNameSpace> FVariableNamespace;
  Ref<ITarget> FTarget;
  Ref<ITargetDependencyChain> FDependencyChain;
  bool FBuildStopped = false;
  bool FBuildStoppedResult = false;
  bool FRunResult = false;
};

}  // namespace Kestrix
