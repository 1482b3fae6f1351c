/*
 * Lets a target that wraps another one be driven like any other, by passing queries, commands and
 * interrupts to the nested target. The nested target is looked up on each call and may be absent,
 * so every forwarder has an answer for that case: a default value, a state of its own, or doing
 * nothing. Interrupts are passed on after the nested state has been asked whether it allows them.
 * The command loop itself is inherited from the base and sees the nested target's state and run
 * result through these methods.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.StepperTarget.Nested.h"

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Stepping/Kestrix.Core.Stepping.TargetState.h"

namespace Kestrix {

Ref<ISteppingTargetStateSetter> TDebugTargetNested::FallBackState() {
  // Created on first need and then kept, so a state set while no target is nested is still there
  // at the next query.
  if (!FFallBackState) FFallBackState = Make<TTargetRunnerState>();
  return FFallBackState;
}

Ref<ISteppingTargetState> TDebugTargetNested::GetStepState() {
  if (Ref<IStepperTarget> nested = NestedDebugTarget()) return nested->GetStepState();
  return FallBackState();
}

Ref<ITargetParamValueList> TDebugTargetNested::GetParamValues() {
  Ref<IStepperTarget> nested = NestedDebugTarget();
  return nested ? nested->GetParamValues() : nullptr;
}

void TDebugTargetNested::SetParamValues(const Ref<ITargetParamValueList>& value) {
  // With no nested target the values are dropped, not kept for a later one.
  if (Ref<IStepperTarget> nested = NestedDebugTarget()) nested->SetParamValues(value);
}

bool TDebugTargetNested::GetRunResult() {
  Ref<IStepperTarget> nested = NestedDebugTarget();
  // True keeps the base loop going while nothing is nested; false would end it before its first
  // command.
  return nested ? nested->GetRunResult() : true;
}

Ref<ITarget> TDebugTargetNested::GetTarget() {
  Ref<IStepperTarget> nested = NestedDebugTarget();
  return nested ? nested->GetTarget() : nullptr;
}

Ref<IVariableNameSpace> TDebugTargetNested::GetVariableNamespace() {
  Ref<IStepperTarget> nested = NestedDebugTarget();
  return nested ? nested->GetVariableNamespace() : nullptr;
}

void TDebugTargetNested::SetVariableNamespace(const Ref<IVariableNameSpace>& value) {
  if (Ref<IStepperTarget> nested = NestedDebugTarget()) nested->SetVariableNamespace(value);
}

void TDebugTargetNested::SendRunCommand() {
  if (Ref<IStepperTarget> nested = NestedDebugTarget()) nested->SendRunCommand();
}
void TDebugTargetNested::SendStepOverCommand() {
  if (Ref<IStepperTarget> nested = NestedDebugTarget()) nested->SendStepOverCommand();
}
void TDebugTargetNested::SendStepIntoCommand() {
  if (Ref<IStepperTarget> nested = NestedDebugTarget()) nested->SendStepIntoCommand();
}

// When the nested state does not allow a pause nothing is forwarded, yet the base loop still ends,
// because InterruptionOccurred returns true once the token is cancelled.
void TDebugTargetNested::HandleInteruptWithStop(const Ref<IStepper>& AStepper) {
  if (Ref<IStepperTarget> nested = NestedDebugTarget())
    if (nested->GetStepState()->CanPause()) nested->HandleInteruptWithStop(AStepper);
}

void TDebugTargetNested::InteruptWithPause() {
  if (Ref<IStepperTarget> nested = NestedDebugTarget())
    if (nested->GetStepState()->CanPause()) nested->InteruptWithPause();
}

void TDebugTargetNested::InteruptWithStop() {
  if (Ref<IStepperTarget> nested = NestedDebugTarget())
    if (nested->GetStepState()->CanStop()) nested->InteruptWithStop();
}

void TDebugTargetNested::InteruptWithSkipPauseInterval() {
  if (Ref<IStepperTarget> nested = NestedDebugTarget())
    if (nested->GetStepState()->CanSkipPauseInterval()) nested->InteruptWithSkipPauseInterval();
}

void TDebugTargetNested::InteruptWithTerminateAction() {
  Ref<IStepperTarget> nested = NestedDebugTarget();
  if (!nested) return;
  // The state is taken before the terminate call, and the same object serves both the check and
  // the callback below.
  Ref<ISteppingTargetState> state = nested->GetStepState();
  if (!state->CanTerminateAction()) return;
  nested->InteruptWithTerminateAction();
  // Tells this target's own listener, but names the nested target as the one concerned.
  // ProcessCommands also calls it when the loop ends, so a listener must cope with more than one
  // call in a run.
  DoOnProcessCommandsComplete(nested, state);
}

TSteppingCommand TDebugTargetNested::WaitForCommand() {
  Ref<IStepperTarget> nested = NestedDebugTarget();
  // With no nested target to supply a command, Run is returned at once, so the base loop calls
  // HandleCommandRun on its next step.
  return nested ? nested->WaitForCommand() : TSteppingCommand::Run;
}

void TDebugTargetNested::UpdateRunState(bool ARunResult, bool isPaused, bool buildStopped, bool buildStoppedResult,
                                        bool AInterupted, const String& AErrorMsg, const String& AErrorActionDesc) {
  if (Ref<IStepperTarget> nested = NestedDebugTarget())
    nested->UpdateRunState(ARunResult, isPaused, buildStopped, buildStoppedResult, AInterupted, AErrorMsg,
                           AErrorActionDesc);
}

void TDebugTargetNested::HandleCompleted() {
  // GetStepState gives the nested state or the fallback, so completion marks whichever is current
  // as stopped. A state without the setter interface is left as it is.
  if (Ref<ISteppingTargetStateSetter> state = Supports<ISteppingTargetStateSetter>(GetStepState()))
    state->SetTo(TTargetState::asStopped);
}

// A list whose actions are all comments or disabled has no first action, which the base treats as a fault.
// Nested targets (the project's run, a list with its dependencies) run it: the dependencies run, and the list
// ends successfully, as an empty one does.
void TDebugTargetNested::ProcessInitialStepMode(const Ref<IStepper>& AStepper, TSteppingMode AMode,
                                                const Ref<IZCAction>& AFirstAction) {
  // A given first action leaves list and root null, which sends the call to the base below.
  Ref<ITarget> list = AFirstAction ? nullptr : GetTarget();
  Ref<IZCAction> root = list ? list->GetRootAction() : nullptr;
  // The base handles a missing root, an empty list and a list with an executable action. What
  // remains is a list such as two disabled actions: it has children, but its first executable one
  // is null, and the base would throw.
  if (!root || !root->GetHasChildActions() || root->GetFirstExcutableChildAction()) {
    TStepperTargetBase::ProcessInitialStepMode(AStepper, AMode, AFirstAction);
    return;
  }
  // The handlers without a starting action are used here, since there is no action to start from;
  // the step mode still selects run, step into or step over.
  switch (AMode) {
    case TSteppingMode::None:
      HandleCommandRun(AStepper);
      break;
    case TSteppingMode::SteppingInto:
      HandleCommandStepInto(AStepper);
      break;
    case TSteppingMode::SteppingOver:
      HandleCommandStepOver(AStepper);
      break;
  }
}

}  // namespace Kestrix
