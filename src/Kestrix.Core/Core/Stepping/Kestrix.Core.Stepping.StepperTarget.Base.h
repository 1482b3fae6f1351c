// The command loop every stepper target shares, and the base of the action-list runner, which owns a run
// state, parameter values, a variable namespace and the list it runs.
#pragma once

#include <functional>

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Stepping/Kestrix.Core.Stepping.TargetState.h"
#include "Core/Variables/Kestrix.Core.Variables.TargetParamValues.h"

namespace Kestrix {

// Told when a target's command loop has ended, whatever the way.
using TOnProcessCommandsComplete =
    std::function<void(const Ref<IStepperTarget>& ADebugTarget, const Ref<ISteppingTargetState>& AState)>;

class KX_API TStepperTargetBase : public TInterfacedObject, public virtual IStepperTarget {
 public:
  // Runs the initial step, the loop until stopped and the completion, then always the completion callback.
  void ProcessCommands(const Ref<IStepper>& AStepper, TSteppingMode AInitialStepMode,
                       const Ref<IZCAction>& AFirstAction) final;

  TOnProcessCommandsComplete OnProcessCommandsComplete;

 protected:
  virtual void ProcessInitialStepMode(const Ref<IStepper>& AStepper, TSteppingMode AMode,
                                      const Ref<IZCAction>& AFirstAction);
  virtual void ProcessSingleCommand(const Ref<IStepper>& AStepper, TSteppingCommand ACommand);
  virtual void ProcessCommandsUntilStopped(const Ref<IStepper>& AStepper);
  virtual void DoOnProcessCommandsComplete(const Ref<IStepperTarget>& ADebugTarget,
                                           const Ref<ISteppingTargetState>& AState);
  virtual void HandleCommandRunFrom(const Ref<IStepper>& AStepper, const Ref<IZCAction>& AAction) = 0;
  virtual void HandleCommandRun(const Ref<IStepper>& AStepper) = 0;
  virtual void HandleCommandStepOverFrom(const Ref<IStepper>& AStepper, const Ref<IZCAction>& AAction) = 0;
  virtual void HandleCommandStepIntoFrom(const Ref<IStepper>& AStepper, const Ref<IZCAction>& AAction) = 0;
  virtual void HandleCommandStepOver(const Ref<IStepper>& AStepper) = 0;
  virtual void HandleCommandStepInto(const Ref<IStepper>& AStepper) = 0;
  virtual void HandleCompleted() = 0;

  // The first command as the initial step mode asks for it, from first.
  void HandleInitialCommand(const Ref<IStepper>& AStepper, TSteppingMode AMode, const Ref<IZCAction>& first);
  // A signalled cancellation of the stepper becomes an interrupted stop; true then.
  bool InterruptionOccurred(const Ref<IStepper>& AStepper);
};

class TStepperTarget : public TStepperTargetBase {
 public:
  explicit TStepperTarget(const Ref<IVariableNameSpace>& AVariableNamespace);
  ~TStepperTarget() override;

  Ref<ITargetParamValueList> GetParamValues() override { return FParamValues; }
  // Keeps its own list and copies the values in.
  void SetParamValues(const Ref<ITargetParamValueList>& value) override;
  Ref<IVariableNameSpace> GetVariableNamespace() override { return FVariableNamespace; }
  void SetVariableNamespace(const Ref<IVariableNameSpace>& value) override { FVariableNamespace = value; }
  Ref<ITarget> GetTarget() override { return FTarget; }
  Ref<ISteppingTargetState> GetStepState() override;
  bool GetRunResult() override { return FRunResult; }
  // Only the texts the target does not have yet are taken over.
  void UpdateRunState(bool ARunResult, bool isPaused, bool buildStopped, bool buildStoppedResult, bool AInterupted,
                      const String& AErrorMsg, const String& AErrorActionDesc) override;

 protected:
  void HandleCompleted() override;

  Ref<ITargetParamValueList> FParamValues;
  Ref<IVariableNameSpace> FVariableNamespace;
  bool FRunResult = true;
  Ref<ITargetRunnerStateSetter> FState;
  Ref<ITarget> FTarget;
};

}  // namespace Kestrix
