// The stepper: a task that takes a host's commands and applies each to the stepper target on top of its stack,
// runs targets' command loops for the run's threads, tells the host the commands the current target allows,
// and runs the host's callbacks for included projects on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Core/Kestrix.Core.Interfaces.h"
#include "RTL/Tasks.h"

namespace Kestrix {

struct ISteppingTargetState;

// The commands the current target allows, as sent to the host (message 50).
class TSummaryState : public TObject {
 public:
  bool CanTerminateAction = false;
  bool CanSkipPauseInterval = false;
  bool CanPause = false;
  bool CanRun = true;
  bool CanStepOver = false;
  bool CanStepInto = false;
  bool CanStop = false;
  bool CanProcessCommands = true;
  bool IsStopped = true;
  bool IsRunning = false;
  bool IsWaiting = false;

  TSummaryState() = default;
  TSummaryState(const TSummaryState& ASource) : TObject() { Assign(ASource); }
  TSummaryState& operator=(const TSummaryState& ASource) {
    Assign(ASource);
    return *this;
  }

  void Assign(const Ref<ISteppingTargetState>& AState);
  // Every flag but CanProcessCommands, which a state does not know.
  bool IsDifferent(const Ref<ISteppingTargetState>& AState) const;
  void Assign(const TSummaryState& ASource);
  bool IsDifferent(const TSummaryState& AOther) const;
  // Differs from AOther only in the flags that every terminable or pausing action sets at its start and clears
  // at its end.
  bool DiffersOnlyPerAction(const TSummaryState& AOther) const;
};

class KX_API TStepper : public TTaskWorker, public virtual IStepper {
 public:
  // The timer's tick, the host's commands and the summary sent back.
  static constexpr Word cMsgTimer = 1;
  static constexpr Word cMsgRun = 10;
  static constexpr Word cMsgStepInto = 11;
  static constexpr Word cMsgStepOver = 12;
  static constexpr Word cMsgPause = 14;
  static constexpr Word cMsgStop = 15;
  static constexpr Word cMsgTerminate = 16;
  static constexpr Word cMsgSkipPauseInterval = 17;
  static constexpr Word cMsgSummaryState = 50;
  // A summary that differs from the last one sent only in the flags each action flips waits until this long
  // after that one (the task's timer sends it then), so a run of short actions does not wake the host twice an
  // action. Every other change is sent at once, with the latest flags.
  static constexpr uint64_t cPerActionSummaryMs = 50;

  TStepper();
  // A stepper of an async branch: the run's token, and no summaries.
  explicit TStepper(const Ref<ICancellationTokenManage>& ACancelationTokenOverride);
  ~TStepper() override;

  // ---- IStepper ----
  void PushTarget(const Ref<IStepperTarget>& value) override;
  void UpdateStackTarget(bool ARunResult, bool AIsPaused, bool AIsBuildStopped, bool ABuildStoppedResult,
                         bool AInterupted, const String& AErrorMsg, const String& AErrorActionDesc) override;
  void ProcessCommands(const Ref<IStepperTarget>& ADebugTarget, TSteppingMode AStepMode,
                       const Ref<IZCAction>& AFirstAction) override;
  Ref<IStepperTarget> PopTarget() override;
  Ref<IStepperTarget> PeekTarget() override;
  Integer TargetCount() override;
  void Init(const Ref<IStepperTarget>& ABaseTarget) override;
  void TargetUpdated() override;
  void Reset() override;
  Ref<ICancellationTokenManage> GetCancellationToken() override;
  bool OpenProject(Ref<IZCApplicationInstance>& AProjectInstance, const String& AProjectFile,
                   const Ref<IZCApplicationInstance>& AParentInstance, bool AUseLogFile,
                   bool hookNamespace) override;
  bool ReleaseProject(const Ref<IZCApplicationInstance>& AAppInstance,
                      const Ref<IZCApplicationInstance>& AParentInstance) override;
  void ProjectReady(const Ref<IZCApplicationInstance>& AAppInstance) override;
  TSteppingMode GetStepMode() override { return FStepMode.load(); }
  TOnOpenProject GetOnOpenProject() override;
  void SetOnOpenProject(const TOnOpenProject& AValue) override;
  TOnReleaseProject GetOnReleaseProject() override;
  void SetOnReleaseProject(const TOnReleaseProject& AValue) override;
  TOnProjectReady GetOnProjectReady() override;
  void SetOnProjectReady(const TOnProjectReady& AValue) override;
  void InternalSync(const std::function<void()>& AMethod) override;
  Ref<ITaskControl> CreateOmniTask(const String& AName) override;

  // ---- The worker ----
  void Dispatch(void* message) override;

  // A copy of the last summary sent.
  TSummaryState GetSummaryState();
  // The top of the stack, else the base target; nil when neither exists.
  Ref<IStepperTarget> CurrentTarget();
  bool TryGetCurrentTarget(Ref<IStepperTarget>& ATarget);

 protected:
  virtual void OnMessageRun(TTaskMessage& message);
  virtual void OnMessageStepInto(TTaskMessage& message);
  virtual void OnMessageStepOver(TTaskMessage& message);
  virtual void OnMessageStop(TTaskMessage& message);
  virtual void OnMessageTerminate(TTaskMessage& message);
  virtual void OnMessagePause(TTaskMessage& message);
  virtual void OnMessageSkipPauseInterval(TTaskMessage& message);

 private:
  void OnBaseTarget_DebugStateChanged(const Ref<ISteppingTargetState>& AState);
  void OnStackTarget_DebugStateChanged(const Ref<ISteppingTargetState>& AState);
  void UpdateSummary(const Ref<ISteppingTargetState>& AState);
  // Under FSummaryLock.
  void SendState();
  void SendHeldSummary();

  Ref<ICancellationTokenManage> FCancelationTokenOverride;
  std::recursive_mutex FTargetStackLock;  // the run thread may re-enter through a state handler
  Ref<IStepperTarget> FBaseTarget;        // under FTargetStackLock
  std::vector<Ref<IStepperTarget>> FTargetStack;  // innermost at the back
  std::atomic<TSteppingMode> FStepMode{TSteppingMode::None};
  // The run thread and the stepper's thread both compare and replace the summary.
  std::mutex FSummaryLock;
  TSummaryState FSummaryState;
  TSummaryState FSentState;  // what the host was sent last
  bool FSummarySent = false;
  bool FSummaryHeld = false;  // FSummaryState differs from FSentState and waits for the timer
  uint64_t FSummarySentAt = 0;
  std::mutex FCallbackLock;
  TOnOpenProject FOnOpenProject;
  TOnReleaseProject FOnReleaseProject;
  TOnProjectReady FOnProjectReady;
  bool FSendState = true;
};

}  // namespace Kestrix
