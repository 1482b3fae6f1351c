// A stepper target that owns no run: it hands every request to the target named by NestedDebugTarget, asked
// anew on every call, and answers neutral values while there is none.
#pragma once

#include "Core/Stepping/Kestrix.Core.Stepping.StepperTarget.Base.h"

namespace Kestrix {

struct ISteppingTargetStateSetter;

class TDebugTargetNested : public TStepperTargetBase {
 public:
  Ref<ITargetParamValueList> GetParamValues() override;
  void SetParamValues(const Ref<ITargetParamValueList>& value) override;
  Ref<IVariableNameSpace> GetVariableNamespace() override;
  void SetVariableNamespace(const Ref<IVariableNameSpace>& value) override;
  Ref<ITarget> GetTarget() override;
  void ProcessInitialStepMode(const Ref<IStepper>& AStepper, TSteppingMode AMode,
                              const Ref<IZCAction>& AFirstAction) override;
  void HandleInteruptWithStop(const Ref<IStepper>& AStepper) override;
  TSteppingCommand WaitForCommand() override;
  Ref<ISteppingTargetState> GetStepState() override;
  bool GetRunResult() override;
  void SendRunCommand() override;
  void SendStepOverCommand() override;
  void SendStepIntoCommand() override;
  void InteruptWithPause() override;
  void InteruptWithStop() override;
  void InteruptWithTerminateAction() override;
  void InteruptWithSkipPauseInterval() override;
  void UpdateRunState(bool ARunResult, bool isPaused, bool buildStopped, bool buildStoppedResult, bool AInterupted,
                      const String& AErrorMsg, const String& AErrorActionDesc) override;

  // Nil while there is no nested target.
  virtual Ref<IStepperTarget> NestedDebugTarget() = 0;

 protected:
  void HandleCompleted() override;

 private:
  Ref<ISteppingTargetStateSetter> FallBackState();

  Ref<ISteppingTargetStateSetter> FFallBackState;
};

}  // namespace Kestrix
