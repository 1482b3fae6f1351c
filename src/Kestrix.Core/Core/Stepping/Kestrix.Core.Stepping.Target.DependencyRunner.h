// Runs one action list after the lists it depends on, each through one owned action-list runner on the same
// stepper: binds the values handed to each list to its parameters, copies requested parameters back into the
// caller's variables, runs a list that is already active as a copy, and keeps the call chain that says which
// lists have run.
#pragma once

#include <mutex>
#include <vector>

#include "Core/Stepping/Kestrix.Core.Stepping.StepperTarget.Nested.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.Runner.h"

namespace Kestrix {

template <class T>
struct IWeakReference;

// The lists that ran in one call chain; shared by every runner of the chain and by parallel branches.
class KX_API TTargetDependencyChain : public TInterfacedObject, public virtual ITargetDependencyChain {
 public:
  bool HasRun(const String& ATargetID) override;
  void MarkAsRun(const String& ATargetID) override;
  void Reset() override;
  void Restore() override;

 private:
  // The chain locks itself, so parallel branches that share it call its methods without holding a
  // lock of their own.
  std::mutex FLock;
  std::vector<String> FDependencyChain;
  std::vector<std::vector<String>> FResetStack;
};

// How a start command runs the list.
enum class TStepMode { Run, RunFrom, StepIntoFrom, StepOverFrom, StepOver, StepInto };

// The view that hosts get of a runner with dependencies. It offers the same wiring calls as a
// plain runner, and the class below answers many of them by asking its inner runner.
struct ITargetDependencyRunner : virtual IInterface {
  KX_INTERFACE_NOGUID(ITargetDependencyRunner)
  virtual Ref<ITargetParamValueList> GetParamValues() = 0;
  virtual void SetParamValues(const Ref<ITargetParamValueList>& value) = 0;
  virtual bool CheckBreakCondition(const Ref<IZCAction>& action) = 0;
  virtual Ref<IStepperTarget> GetDebugTarget() = 0;
  virtual String GetErrorActionID() = 0;
  virtual String GetErrors() = 0;
  virtual String GetErrorActionDescription() = 0;
  virtual Integer GetErrorActionInstance() = 0;
  virtual Ref<ITarget> GetTarget() = 0;
  virtual void SetTarget(const Ref<ITarget>& list) = 0;
  virtual bool GetEnableBreakPoints() = 0;
  virtual void SetEnableBreakPoints(bool value) = 0;
  virtual bool GetIsAsync() = 0;
  virtual void SetIsAsync(bool value) = 0;
  virtual Integer GetCallDepth() = 0;
  virtual void SetCallDepth(Integer value) = 0;
  virtual TZCSyncMethod GetSyncMethod() = 0;
  virtual void SetSyncMethod(const TZCSyncMethod& value) = 0;
  virtual bool GetScriptDebuggerEnable() = 0;
  virtual void SetScriptDebuggerEnable(bool value) = 0;
  virtual Ref<IZCAction> GetNextAction() = 0;
  virtual void SetNextAction(const Ref<IZCAction>& action) = 0;
  virtual void SetProject(const Ref<IZCProject>& project) = 0;
  virtual void SetDebugger(const Ref<IStepper>& stepper) = 0;
  virtual void SetApplication(const Ref<IZCApplicationInstance>& appInstance) = 0;
  virtual void SendSetLogTitleMessage(const String& title) = 0;
  virtual void Reset() = 0;
  virtual bool TrySetNextActionToFirstAction() = 0;
};

// Two kinds of call meet in this class. The Handle commands stop here, because the dependencies
// have to run before the list itself. The Send and Interupt calls and the run settings go straight
// on to the inner runner, which holds the action being run.
class TTargetDependencyRunner : public TDebugTargetNested, public virtual ITargetDependencyRunner {
 public:
  // A nil chain starts a new one; a nil running list makes the inner runner use its own.
  TTargetDependencyRunner(const Ref<IZCApplicationInstance>& AAppInstance, const Ref<IStepper>& AStepper,
                          const Ref<ITargetsRunning>& ARunningList, const Ref<IVariableNameSpace>& AVariableNamespace,
                          const Ref<ITargetDependencyChain>& ADependencyChain, const Ref<IZCAction>& AParentAction);
  ~TTargetDependencyRunner() override;

  // ---- ITargetDependencyRunner ----
  Ref<ITargetParamValueList> GetParamValues() override { return FTargetRunner->GetDebugTarget()->GetParamValues(); }
  void SetParamValues(const Ref<ITargetParamValueList>& value) override;
  bool CheckBreakCondition(const Ref<IZCAction>& action) override;
  // The stepper is given this object and not the inner runner's target: a command handled by the
  // inner target directly would start its list without the dependencies.
  Ref<IStepperTarget> GetDebugTarget() override { return Ref<IStepperTarget>(this); }
  // The one inner runner runs the dependencies as well as the list, so these four getters also
  // report an error that happened in a dependency.
  String GetErrorActionID() override { return FTargetRunner->GetErrorActionID(); }
  String GetErrors() override { return FTargetRunner->GetErrors(); }
  String GetErrorActionDescription() override { return FTargetRunner->GetErrorActionDescription(); }
  Integer GetErrorActionInstance() override { return FTargetRunner->GetErrorActionInstance(); }
  // Kept in a field of its own, since the inner runner's list changes while it takes the
  // dependencies in turn.
  Ref<ITarget> GetTarget() override { return FTarget; }
  void SetTarget(const Ref<ITarget>& list) override;
  bool GetEnableBreakPoints() override { return FTargetRunner->GetEnableBreakPoints(); }
  // Set on the inner runner, so the choice holds for the dependencies too.
  void SetEnableBreakPoints(bool value) override { FTargetRunner->SetEnableBreakPoints(value); }
  bool GetIsAsync() override { return FTargetRunner->GetIsAsync(); }
  // In the inner runner this makes each step of the run loop take the action's named lock, and it
  // keeps a list start from counting a new run instance.
  void SetIsAsync(bool value) override { FTargetRunner->SetIsAsync(value); }
  Integer GetCallDepth() override { return FTargetRunner->GetCallDepth(); }
  // The inner runner's loop executes no action once this is above cMaxCallDepth.
  void SetCallDepth(Integer value) override { FTargetRunner->SetCallDepth(value); }
  TZCSyncMethod GetSyncMethod() override { return FTargetRunner->GetSyncMethod(); }
  void SetSyncMethod(const TZCSyncMethod& value) override { FTargetRunner->SetSyncMethod(value); }
  bool GetScriptDebuggerEnable() override { return FTargetRunner->GetScriptDebuggerEnable(); }
  void SetScriptDebuggerEnable(bool value) override { FTargetRunner->SetScriptDebuggerEnable(value); }
  Ref<IZCAction> GetNextAction() override { return FTargetRunner->GetNextAction(); }
  void SetNextAction(const Ref<IZCAction>& action) override { FTargetRunner->SetNextAction(action); }
  // The inner runner drops its list and its next action when it gets a project, so the project
  // must be set before the list. The call leaves FTarget of this object as it is.
  void SetProject(const Ref<IZCProject>& project) override { FTargetRunner->SetProject(project); }
  void SetDebugger(const Ref<IStepper>& stepper) override { FTargetRunner->SetDebugger(stepper); }
  void SetApplication(const Ref<IZCApplicationInstance>& appInstance) override;
  void SendSetLogTitleMessage(const String& title) override { FTargetRunner->SendSetLogTitleMessage(title); }
  // Clears the inner runner's position, state and exception frames. The queue of dependencies and
  // the call chain kept here are not touched.
  void Reset() override { FTargetRunner->Reset(); }
  // Looks in the list that the inner runner holds at that moment, and answers false while it has
  // none.
  bool TrySetNextActionToFirstAction() override { return FTargetRunner->TrySetNextActionToFirstAction(); }

  // ---- As a stepper target ----
  Ref<IStepperTarget> NestedDebugTarget() override { return FTargetRunner->GetDebugTarget(); }
  // The command and the event that wakes its waiter are the inner runner's, so a thread blocked in
  // that runner's WaitForCommand is the one that wakes.
  void SendRunCommand() override { NestedDebugTarget()->SendRunCommand(); }
  void SendStepOverCommand() override { NestedDebugTarget()->SendStepOverCommand(); }
  void SendStepIntoCommand() override { NestedDebugTarget()->SendStepIntoCommand(); }
  void InteruptWithPause() override { NestedDebugTarget()->InteruptWithPause(); }
  // The inner runner knows the current action, so it is the one that can cut the action short.
  void InteruptWithStop() override { NestedDebugTarget()->InteruptWithStop(); }
  void InteruptWithTerminateAction() override { NestedDebugTarget()->InteruptWithTerminateAction(); }
  void InteruptWithSkipPauseInterval() override { NestedDebugTarget()->InteruptWithSkipPauseInterval(); }
  void HandleInteruptWithStop(const Ref<IStepper>& AStepper) override;

  // The inner runner, for hosts and tests.
  Ref<TTargetRunner> TargetRunner() const { return FTargetRunner; }
  Ref<ITargetDependencyChain> DependencyChain() const { return FDependencyCallChain; }

  void HandleCommandRunFrom(const Ref<IStepper>& AStepper, const Ref<IZCAction>& AAction) override;
  void HandleCommandRun(const Ref<IStepper>& AStepper) override;
  void HandleCommandStepOverFrom(const Ref<IStepper>& AStepper, const Ref<IZCAction>& AAction) override;
  void HandleCommandStepIntoFrom(const Ref<IStepper>& AStepper, const Ref<IZCAction>& AAction) override;
  void HandleCommandStepOver(const Ref<IStepper>& AStepper) override;
  void HandleCommandStepInto(const Ref<IStepper>& AStepper) override;

 private:
  // TStepMode has one value for each of the six handlers above, which lets them share this start.
  void Start(const Ref<IStepper>& AStepper, TStepMode AMode, const Ref<IZCAction>& AAction, const char16_t* AError);
  void InitFromStopped();
  void MoveToNextDependency();
  void DoTargetRun(const Ref<IStepper>& AStepper, TStepMode AMode, const Ref<IZCAction>& AStartAction);
  bool StepTargetDependency(const Ref<IStepper>& AStepper, TStepMode AMode,
                            const Ref<ITargetDependency>& ADependency);
  bool StepTarget(const Ref<IStepper>& AStepper, TStepMode AMode, const Ref<IZCAction>& AStartAction,
                  const Ref<ITargetParamValueList>& AParamValues, const String& ATargetID);
  bool InternalFillParamsForTarget(const Ref<ITarget>& AList, const Ref<ITargetParamValueList>& AValues);
  bool InternalUpdateOutParamsFromTarget(const Ref<ITarget>& AList, const Ref<ITargetParamValueList>& AValues);
  Ref<ITargetCollection> ActionLists();
  String ListNameOf(const String& ATargetID);
  // Shown as a message of the calling action; nothing without a live one.
  void SendMessage(const String& AText, TStatusTag ATag);

  // Weak, so that this runner does not keep the calling action or its namespace alive: a use must
  // first get a strong reference and accept that there may be none.
  Ref<IWeakReference<IZCAction>> FParentAction;
  Ref<IWeakReference<IVariableNameSpace>> FParentActionNs;
  // Plain copies of the IDs, readable even after the calling action is gone.
  String FParentActionID;
  String FParentInstanceID;
  std::vector<Ref<ITargetDependency>> FDependenciesToRun;
  size_t FDependenciesToRunEnumerator = 0;  // index of the next entry to look at
  Ref<ITargetDependency> FNextDependency;
  // Shared with the other runners of the chain, so a list marked through it counts as run for them
  // as well.
  Ref<ITargetDependencyChain> FDependencyCallChain;
  Ref<ITarget> FTarget;
  // The forwarding methods use it without a null check, so it must exist for as long as they can
  // be called.
  Ref<TTargetRunner> FTargetRunner;
  Ref<IMessageChannel> FMessageChannel;
};

}  // namespace Kestrix
