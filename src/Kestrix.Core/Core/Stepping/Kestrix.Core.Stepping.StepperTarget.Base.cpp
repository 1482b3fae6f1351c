/*
 * Drives a stepper target through one run: an initial command chosen by the step mode, then a loop
 * that fetches commands and hands them to the virtual handlers, then completion and a callback.
 * The base class holds the control flow, and derived classes supply the handlers, the command
 * source and the state. TStepperTarget adds the stored state, parameter values and namespace that
 * a concrete runner works on. The loop learns that a run is over from the run result and the step
 * state, so handlers end it by changing those.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.StepperTarget.Base.h"

#include "Core/Stepping/Kestrix.Core.Stepping.TargetState.h"
#include "Core/Variables/Kestrix.Core.Variables.TargetParamValues.h"
#include "RTL/Tasks.h"

namespace Kestrix {

// ---- TStepperTargetBase -------------------------------------------------------------------------------------

void TStepperTargetBase::ProcessCommands(const Ref<IStepper>& AStepper, TSteppingMode AInitialStepMode,
                                         const Ref<IZCAction>& AFirstAction) {
  Ref<IStepperTarget> self(this);  // the loop must not lose its target half-way
  try {
    ProcessInitialStepMode(AStepper, AInitialStepMode, AFirstAction);
    ProcessCommandsUntilStopped(AStepper);
    HandleCompleted();
  } catch (...) {
    // An exception skips HandleCompleted, so the callback gets the state as the failure left it.
    // The normal call below stands outside the try, so a callback that throws there is not called
    // a second time.
    DoOnProcessCommandsComplete(self, GetStepState());
    throw;
  }
  DoOnProcessCommandsComplete(self, GetStepState());
}

void TStepperTargetBase::ProcessInitialStepMode(const Ref<IStepper>& AStepper, TSteppingMode AMode,
                                                const Ref<IZCAction>& AFirstAction) {
  Ref<IZCAction> first = AFirstAction;
  if (!first) {
    Ref<ITarget> list = GetTarget();
    Ref<IZCAction> root = list ? list->GetRootAction() : nullptr;
    // A missing or empty list is no fault: no initial command is given, and control goes on to the
    // loop.
    if (!root || !root->GetHasChildActions()) return;
    first = root->GetFirstExcutableChildAction();
  }
  // Reached when the list has children but none can be executed, for example two disabled actions.
  if (!first) throw Exception(u"ProcessInitialStepMode - first action is nil");
  HandleInitialCommand(AStepper, AMode, first);
}

void TStepperTargetBase::HandleInitialCommand(const Ref<IStepper>& AStepper, TSteppingMode AMode,
                                              const Ref<IZCAction>& first) {
  switch (AMode) {
    case TSteppingMode::None:
      HandleCommandRunFrom(AStepper, first);
      break;
    case TSteppingMode::SteppingInto:
      HandleCommandStepIntoFrom(AStepper, first);
      break;
    case TSteppingMode::SteppingOver:
      HandleCommandStepOverFrom(AStepper, first);
      break;
  }
}

bool TStepperTargetBase::InterruptionOccurred(const Ref<IStepper>& AStepper) {
  Ref<ICancellationTokenManage> token = AStepper ? AStepper->GetCancellationToken() : nullptr;
  // Without a stepper or a token there is nothing to cancel, and the loop goes on.
  if (!token || !token->IsCancelled()) return false;
  HandleInteruptWithStop(AStepper);
  return true;
}

void TStepperTargetBase::ProcessCommandsUntilStopped(const Ref<IStepper>& AStepper) {
  while (GetRunResult()) {
    // Fetched anew each round, because a derived target may answer with a different state object
    // after a command.
    Ref<ISteppingTargetState> state = GetStepState();
    if (state->GetIsStopped()) break;
    // Cancellation is tested last, so a target that has already stopped or finished is not given
    // an interrupted stop as well.
    if (state->GetIsFinished() || InterruptionOccurred(AStepper)) break;
    // Sent before the next command is fetched, so listeners learn the current state first.
    state->SendStateUpdate();
    ProcessSingleCommand(AStepper, WaitForCommand());
  }
}

void TStepperTargetBase::ProcessSingleCommand(const Ref<IStepper>& AStepper, TSteppingCommand ACommand) {
  switch (ACommand) {
    case TSteppingCommand::Run:
      HandleCommandRun(AStepper);
      break;
    case TSteppingCommand::StepOver:
      HandleCommandStepOver(AStepper);
      break;
    case TSteppingCommand::StepInto:
      HandleCommandStepInto(AStepper);
      // Queues a run to follow the step into, unless the stepper is stepping over. A null stepper
      // counts as not stepping over.
      if (!AStepper || AStepper->GetStepMode() != TSteppingMode::SteppingOver) SendRunCommand();
      break;
    default:
      break;  // the interrupt that queued it has done its work; the loop re-checks the state
  }
}

void TStepperTargetBase::DoOnProcessCommandsComplete(const Ref<IStepperTarget>& ADebugTarget,
                                                     const Ref<ISteppingTargetState>& AState) {
  if (OnProcessCommandsComplete) OnProcessCommandsComplete(ADebugTarget, AState);
}

// ---- TStepperTarget -----------------------------------------------------------------------------------------

TStepperTarget::TStepperTarget(const Ref<IVariableNameSpace>& AVariableNamespace)
    : FParamValues(Make<TTargetParamValueList>()),
      FVariableNamespace(AVariableNamespace),
      FState(Make<TTargetRunnerState>()) {}

TStepperTarget::~TStepperTarget() = default;

// The values replace the old ones and do not merge with them; null leaves an empty list.
void TStepperTarget::SetParamValues(const Ref<ITargetParamValueList>& value) {
  FParamValues->Clear();
  if (value) FParamValues->Apply(value);
}

Ref<ISteppingTargetState> TStepperTarget::GetStepState() { return FState; }

void TStepperTarget::HandleCompleted() { FState->SetTo(TTargetState::asStopped); }

void TStepperTarget::UpdateRunState(bool ARunResult, bool isPaused, bool buildStopped, bool buildStoppedResult,
                                    bool AInterupted, const String& AErrorMsg, const String& AErrorActionDesc) {
  if (isPaused) FState->SetTo(TTargetState::asPaused);
  // Comes after the pause, so when both flags are set the interrupted stop is the state that
  // remains.
  if (AInterupted) FState->SetTo(TTargetState::asInteruptStopped);
  FState->SetRunResult(ARunResult);
  String errors = FState->GetErrorMsgs();
  String errorAction = FState->GetErrorActionDesc();
  // The message and the action description are tested separately. With "A" held and "B" passed in,
  // "A" stays, while an empty description still takes the new one.
  if (errors.empty()) errors = AErrorMsg;
  if (errorAction.empty()) errorAction = AErrorActionDesc;
  FState->SetBuildStopped(buildStopped);
  FState->SetBuildStoppedResult(buildStoppedResult);
  FState->SetErrorActionDesc(errorAction);
  FState->SetErrorMsgs(errors);
}

}  // namespace Kestrix
