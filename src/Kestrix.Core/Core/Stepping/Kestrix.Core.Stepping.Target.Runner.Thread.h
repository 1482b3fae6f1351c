// One branch of a parallel action group on a thread of its own: the branch owns a stepper and an action-list
// runner, waits for its start signal, runs the branch's pseudo list once, keeps the results for the group and
// tells the group that it has ended. Its thread comes from a pool that the group owns, when the branch starts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "Core/Kestrix.Core.Interfaces.h"
#include "RTL/Threads.h"

namespace Kestrix {

struct ICancellationTokenManage;
struct ITargetRunner;
class TTargetRunnerThread;

// Called on the branch thread when the branch has ended.
using TTargetRunnerThreadTerminateEvent = std::function<void()>;

// The threads that run a group's branches, one branch after another, so that a group of many branches never
// holds more threads than run at once. A thread is made when a branch starts and none is free, up to the
// limit; past it the branch waits for the next free one. Freeing the pool ends and joins its threads, so every
// branch handed to it must have ended first.
class TTargetRunnerThreadPool : public TObject {
 public:
  explicit TTargetRunnerThreadPool(Integer AMaxThreads);
  ~TTargetRunnerThreadPool() override;

  // Hands the branch to a free thread, making one when none is free and the limit allows. Raises when no
  // thread could be made and none exists; the branch is then not taken.
  void Run(TTargetRunnerThread* ABranch);
  Integer ThreadCount();

 private:
  friend class TTargetRunnerThread;
  class TWorker;
  // On a pool thread: the next branch, or null when the pool closes.
  TTargetRunnerThread* Take();
  // On a pool thread whose branch has ended: it takes the next one as soon as its end handler returns.
  void Returning();

  const Integer FMaxThreads;
  std::mutex FLock;
  std::condition_variable FWork;
  std::deque<TTargetRunnerThread*> FQueue;
  std::vector<TWorker*> FWorkers;
  // Threads waiting for work or finishing a branch's end handler: each takes a queued branch without a new
  // thread being made for it.
  Integer FAvailable = 0;
  bool FClosing = false;
};

// Made with New<> and freed with Free() by the group, which reads the results only after the branch has ended.
// Start, StopSignalled and TerminateAction come from the group's thread and from threads that deliver stops;
// everything else belongs to the pool thread that runs the branch.
class TTargetRunnerThread : public TObject {
 public:
  TTargetRunnerThread(TTargetRunnerThreadPool& APool, const Ref<IZCProject>& AProject,
                      const Ref<ICancellationTokenManage>& ACancellationToken,
                      const Ref<ITargetDependencyChain>& ADependencyChain,
                      const Ref<IVariableNameSpace>& AVariableNamespace,
                      const Ref<IZCApplicationInstance>& AAppInstance, const Ref<ITarget>& ATarget);
  ~TTargetRunnerThread() override;
  // A branch handed to a thread but never started would wait for its signal for ever: a stop releases it, and
  // the free waits for its end.
  void BeforeDestruction() override;

  // Lets the branch run on a thread of the pool.
  void Start();
  // A branch not yet on a thread is handed to one only to end without running; its handler then runs.
  void StopSignalled();
  void TerminateAction();

  // Waits until the branch has ended and its handler has returned (at once for one never handed to a
  // thread). On the main thread the synchronize queue is served meanwhile.
  void WaitFor();
  // The branch has ended and its handler has returned.
  bool Ended() const { return FEnded.load(std::memory_order_acquire); }

  TTargetRunnerThreadTerminateEvent GetOnRunnerTerminate();
  void SetOnRunnerTerminate(const TTargetRunnerThreadTerminateEvent& value);
  // The branch has run (or was skipped) and its results are set.
  bool GetFinished() const { return FFinished.load(); }
  // The results, read once the branch has ended.
  String GetErrors() const { return FErrors; }
  String GetErrorActionDescription() const { return FErrorActionDescription; }
  bool GetRunResult() const { return FRunResult; }
  bool GetBuildStopped() const { return FBuildStopped; }
  bool GetBuildStoppedResult() const { return FBuildStoppedResult; }

 private:
  friend class TTargetRunnerThreadPool;
  // The branch's whole life on its pool thread; nothing leaves it. Ends with Ended() true.
  void Execute();
  // Runs the branch and sets the results; raises what the run raised.
  void RunBranch();
  Ref<ITargetRunner> CurrentRunner();
  // Hands the branch to the pool once; raises when no thread could be had.
  void Launch();
  void DoTerminate();

  TTargetRunnerThreadPool& FPool;
  TEvent FEvent{true, false};
  std::mutex FLaunchLock;
  std::atomic<bool> FLaunched{false};
  std::atomic<bool> FEnded{false};
  // The runner is made and dropped on the branch thread while stops and terminates read it.
  std::mutex FRunnerLock;
  Ref<ITargetRunner> FTargetRunner;  // under FRunnerLock
  TTargetRunnerThreadTerminateEvent FTerminateEvent;  // under FRunnerLock
  // Cancelled by the first stop: a branch not yet running then never runs.
  const Ref<ICancellationTokenManage> FStop;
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
