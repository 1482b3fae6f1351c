// The ASync Action Group: runs each enabled child as a branch of its own on a branch thread, all at once or
// a limited number at a time, and succeeds when every branch succeeds. While the run is stepped into, or with
// DisableAsync, it is an Action Group whose children the runner walks one after another.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Group.h"
#include "RTL/CancellationToken.h"

namespace Kestrix {

class TTargetRunnerThread;
class TTargetRunnerThreadPool;

class TZCParallelGroupAction : public TGroupAction,
                               public virtual IZCActionNeedsRuntimeReset,
                               public virtual IZCAsyncGroupAction {
  KX_REFLECT(TZCParallelGroupAction)

 public:
  TZCParallelGroupAction();
  ~TZCParallelGroupAction() override;

  TZCActionType GetActionType() override { return TZCActionType::atAsyncAction; }
  Integer GetHelpTopicID() override { return 5280; }
  String GetQuickHelpFilename() override { return u"Async.html"; }
  String GetFormattedDescription() override;
  void GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) override;
  void StopSignalled() override;
  void TerminateAction() override;
  String GetErrors() override;
  String GetErrorActionDescription() override;
  void ResetBuildStatus() override;

  // IZCActionNeedsRuntimeReset
  void Reset() override { FBuildStopped.store(false); }
  // IZCAsyncGroupAction
  bool GetBuildStopped() override { return FBuildStopped.load(); }

  // Given to every branch thread; runs on the ending branch's thread.
  void OnThreadTerminate();

  bool GetDisableAsync() const { return FDisableAsync; }
  void SetDisableAsync(bool value) { FDisableAsync = value; }
  Integer GetThreadStartDelay() const { return static_cast<Integer>(FThreadStartDelayMs / 1000); }
  void SetThreadStartDelay(Integer value) { FThreadStartDelayMs = static_cast<Cardinal>(value) * 1000; }
  Cardinal GetThreadStartDelayMs() const { return FThreadStartDelayMs; }
  void SetThreadStartDelayMs(Cardinal value) { FThreadStartDelayMs = value; }
  bool GetLimitThreads() const { return FLimitThreads; }
  void SetLimitThreads(bool value) { FLimitThreads = value; }
  Integer GetMaxThreads() const { return FMaxThreads; }
  // A value below 2 stores 2; a group never written keeps 0.
  void SetMaxThreads(Integer value) { FMaxThreads = value < 2 ? 2 : value; }

 protected:
  bool Execute() override;

 private:
  struct TThreadItem {
    Ref<ITarget> Target;
    TTargetRunnerThread* RunnerThread = nullptr;
  };

  // Steps 2 and 3 of a run: the children that may not stand or run under the group; false after reporting them.
  bool CheckChildren();
  // Hangs branch i under a new pseudo list and makes its thread, waiting for its start.
  void PrepareBranch(size_t i, const Ref<IZCActionContext>& context);
  // Gives branch i's child back to the group, frees its thread and drops its pseudo list.
  void ReleaseBranch(size_t i);
  // After a failed preparation or start: every prepared branch is stopped, waited for and freed, every child
  // given back, and the pool's threads end.
  void AbandonBranches();
  void FreePool();
  void WaitForBranches();

  bool FDisableAsync = false;
  Cardinal FThreadStartDelayMs = 0;
  bool FLimitThreads = false;
  Integer FMaxThreads = 0;

  // Lock 1 orders the branches' termination handlers among themselves; lock 2 keeps the starts, stops and the
  // collection apart from them. Always lock 1 before lock 2, and no wait for a branch while holding either.
  // Both live as long as the action, so a late TerminateAction never meets a freed lock.
  TCriticalSection FLock1;
  TCriticalSection FLock2;
  TEvent FFinishedEvent{false, true};
  // Read by the waits without a lock.
  std::atomic<Integer> FRunning{0};
  std::atomic<Integer> FPending{0};
  // Under FLock2 once the branches are prepared.
  std::vector<Ref<IZCAction>> FBranches;
  std::vector<TThreadItem> FThreads;
  // The threads the branches of one execution run on, made as branches start, at most as many as run at once.
  TTargetRunnerThreadPool* FPool = nullptr;
  // The branches of this execution are to end, or not to start: a stop, a terminate, or an error. The start
  // delay waits on it, so that it ends at once.
  const Ref<TCancellationToken> FBranchStop = Make<TCancellationToken>();
  // Keeps a terminate's look at async-active apart from the execution's reset of the branch stop and its switch
  // to active, so that a terminate before the branches run is never lost between them.
  std::mutex FActivationLock;
  std::atomic<bool> FStepping{false};
  std::atomic<bool> FRanAsync{false};
  std::atomic<bool> FAsyncActive{false};
  std::atomic<bool> FBuildStopped{false};
  std::mutex FTextLock;  // the gathered texts, read by other threads
  String FErrorsText;
  String FErrorDescriptionText;
  // The copies one execution works with.
  std::atomic<bool> FRunDisableAsync{false};
  Integer FRunMaxThreads = 0;
  bool FRunLimitThreads = false;
  Cardinal FRunThreadStartDelayMs = 0;
};

namespace ParallelActionGroupAction {
void RegisterAction();
}  // namespace ParallelActionGroupAction

}  // namespace Kestrix
