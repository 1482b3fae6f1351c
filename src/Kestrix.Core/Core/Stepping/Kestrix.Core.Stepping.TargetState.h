// The run state of a stepper target: where it is in its run, how the run went so far, and for an action-list
// runner what its current and next actions are, from which the commands a host may give follow.
//
// The runner's thread writes the state while the stepper's thread reads it to check a command: flags and
// bytes are atomics, texts and the change handler are kept under a lock.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "Core/Kestrix.Core.Interfaces.h"

namespace Kestrix {

struct ISteppingTargetState;
using TOnSteppingStateChanged = std::function<void(const Ref<ISteppingTargetState>& state)>;

struct ISteppingTargetState : virtual IInterface {
  KX_INTERFACE(ISteppingTargetState, "{DEDD429D-C8A9-44E0-8171-C43DFE2A0094}")
  virtual bool GetIsPaused() = 0;
  virtual bool GetIsPausing() = 0;
  virtual bool GetIsRunning() = 0;
  virtual bool GetIsStepping() = 0;
  virtual bool GetIsStopped() = 0;
  virtual bool GetIsStopping() = 0;
  virtual bool GetIsInteruptedStopping() = 0;
  virtual bool GetIsInteruptedStopped() = 0;
  virtual bool GetIsFinished() = 0;
  virtual TOnSteppingStateChanged GetOnStateChanged() = 0;
  virtual void SetOnStateChanged(const TOnSteppingStateChanged& AStateChanged) = 0;
  virtual bool GetIsDebugging() = 0;
  virtual bool GetBuildStopped() = 0;
  virtual bool GetBuildStoppedResult() = 0;
  virtual bool GetRunResult() = 0;
  virtual String GetErrorActionDesc() = 0;
  virtual String GetErrorMsgs() = 0;
  virtual bool CanRun() = 0;
  virtual bool CanStepOver() = 0;
  virtual bool CanStepInto() = 0;
  virtual bool CanPause() = 0;
  virtual bool CanStop() = 0;
  virtual bool CanTerminateAction() = 0;
  virtual bool CanSkipPauseInterval() = 0;
  virtual Ref<ISteppingTargetState> Clone() = 0;
  virtual void SendStateUpdate() = 0;
  virtual void ResetErrors() = 0;
  virtual TTargetState GetRunState() = 0;
};

struct ISteppingTargetStateSetter : virtual ISteppingTargetState {
  KX_INTERFACE(ISteppingTargetStateSetter, "{0071FCBE-068E-44DE-A680-4C597F3A38F8}")
  virtual void Reset() = 0;
  virtual void ResetBuildStatus() = 0;
  virtual void SetTo(TTargetState ANewState) = 0;
  virtual void SetRunResult(bool ABuildRunResult) = 0;
  virtual void SetBuildStopped(bool ABuildStopped) = 0;
  virtual void SetBuildStoppedResult(bool ABuildStoppedResult) = 0;
  virtual void SetCanTerminate(bool ACanTerminate) = 0;
  virtual void SetErrorActionDesc(const String& AErrorActionDesc) = 0;
  virtual void SetErrorMsgs(const String& AErrorMsg) = 0;
  virtual bool GetCanTerminate() = 0;
};

struct ITargetRunnerStateSetter : virtual ISteppingTargetStateSetter {
  KX_INTERFACE(ITargetRunnerStateSetter, "{9158251A-B37E-4B2B-B171-8F4784743AF1}")
  virtual bool GetHasCurrentAction() = 0;
  virtual TZCActionType GetCurrentActionType() = 0;
  virtual bool GetCurrentActionCanTerminate() = 0;
  virtual bool GetCurrentActionEngineIsRunning() = 0;
  virtual bool GetCurrentActionCanSkipPause() = 0;
  virtual bool GetHasNextAction() = 0;
  virtual TZCActionType GetNextActionType() = 0;
  virtual void SetCurrentAction(const Ref<IZCAction>& Value) = 0;
  virtual void SetNextAction(const Ref<IZCAction>& Value) = 0;
  virtual void SetCurrentActionCanSkipPause(bool AValue) = 0;
};

// The common part; the command rules belong to the concrete class.
class TSteppingTargetState : public TInterfacedObject, public virtual ISteppingTargetStateSetter {
 public:
  bool GetIsPaused() override { return FRunState.load() == TTargetState::asPaused; }
  bool GetIsPausing() override { return FRunState.load() == TTargetState::asPausing; }
  bool GetIsRunning() override { return FRunState.load() == TTargetState::asRunning; }
  bool GetIsStepping() override { return FRunState.load() == TTargetState::asStepping; }
  bool GetIsStopped() override { return FRunState.load() == TTargetState::asStopped; }
  bool GetIsStopping() override { return FRunState.load() == TTargetState::asStopping; }
  bool GetIsInteruptedStopping() override { return FRunState.load() == TTargetState::asInteruptStopping; }
  bool GetIsInteruptedStopped() override { return FRunState.load() == TTargetState::asInteruptStopped; }
  bool GetIsFinished() override;
  TOnSteppingStateChanged GetOnStateChanged() override;
  void SetOnStateChanged(const TOnSteppingStateChanged& AStateChanged) override;
  bool GetIsDebugging() override;
  bool GetBuildStopped() override { return FBuildStopped.load(); }
  bool GetBuildStoppedResult() override { return FBuildStoppedResult.load(); }
  bool GetRunResult() override { return FRunResult.load() && FBuildStoppedResult.load(); }
  String GetErrorActionDesc() override;
  String GetErrorMsgs() override;
  void SendStateUpdate() override;
  void ResetErrors() override;
  TTargetState GetRunState() override { return FRunState.load(); }

  void Reset() override;
  void ResetBuildStatus() override;
  void SetTo(TTargetState ANewState) override;
  void SetRunResult(bool value) override { FRunResult.store(value); }
  void SetBuildStopped(bool value) override { FBuildStopped.store(value); }
  void SetBuildStoppedResult(bool value) override { FBuildStoppedResult.store(value); }
  void SetCanTerminate(bool value) override { FCanTerminate.store(value); }
  void SetErrorActionDesc(const String& value) override;
  void SetErrorMsgs(const String& value) override;
  bool GetCanTerminate() override { return FCanTerminate.load(); }

  // Copies the run state, the two build-stopped values and can-terminate.
  virtual void Assign(TSteppingTargetState& source);

  // How often the run state was actually changed; the lock is taken only for a change.
  Integer StateChanges() const { return FStateChanges.load(); }

 private:
  std::atomic<TTargetState> FRunState{TTargetState::asStopped};
  std::mutex FStateLock;  // serialises the changes of the run state
  std::atomic<Integer> FStateChanges{0};
  std::atomic<bool> FBuildStopped{false};
  std::atomic<bool> FBuildStoppedResult{true};
  std::atomic<bool> FRunResult{false};
  std::atomic<bool> FCanTerminate{false};
  std::mutex FTextLock;  // guards the texts and the handler
  String FErrorMsgs;
  String FErrorActionDesc;
  TOnSteppingStateChanged FOnStateChanged;
};

class TTargetRunnerState : public TSteppingTargetState, public virtual ITargetRunnerStateSetter {
 public:
  bool GetIsFinished() override;
  bool CanRun() override;
  bool CanStepOver() override;
  bool CanStepInto() override;
  bool CanPause() override;
  bool CanStop() override;
  bool CanTerminateAction() override;
  bool CanSkipPauseInterval() override;
  Ref<ISteppingTargetState> Clone() override;

  bool GetHasCurrentAction() override { return FHasCurrentAction.load(); }
  TZCActionType GetCurrentActionType() override { return FCurrentActionType.load(); }
  bool GetCurrentActionCanTerminate() override { return FCurrentActionCanTerminate.load(); }
  bool GetCurrentActionEngineIsRunning() override { return FCurrentActionEngineIsRunning.load(); }
  bool GetCurrentActionCanSkipPause() override { return FCurrentActionCanSkipPause.load(); }
  bool GetHasNextAction() override { return FHasNextAction.load(); }
  TZCActionType GetNextActionType() override { return FNextActionType.load(); }
  void SetCurrentAction(const Ref<IZCAction>& Value) override;
  void SetNextAction(const Ref<IZCAction>& Value) override;
  void SetCurrentActionCanSkipPause(bool AValue) override { FCurrentActionCanSkipPause.store(AValue); }

  // Also the action fields, but not the next action's can-terminate and engine-running.
  void Assign(TSteppingTargetState& source) override;

 private:
  std::atomic<bool> FHasNextAction{false};
  std::atomic<TZCActionType> FNextActionType{TZCActionType::atStandardAction};
  std::atomic<bool> FNextActionCanTerminate{false};
  std::atomic<bool> FNextActionEngineIsRunning{false};
  std::atomic<bool> FHasCurrentAction{false};
  std::atomic<TZCActionType> FCurrentActionType{TZCActionType::atStandardAction};
  std::atomic<bool> FCurrentActionCanTerminate{false};
  std::atomic<bool> FCurrentActionEngineIsRunning{false};
  std::atomic<bool> FCurrentActionCanSkipPause{false};
  // The current action itself, to ask whether a script engine runs for it now: a script that starts after the
  // action became current (Run Script's) may be terminated too.
  std::mutex FCurrentActionLock;
  Ref<IZCAction> FCurrentAction;
};

}  // namespace Kestrix
