// The action-list runner: runs one action list action by action on the calling thread, answers the stepper's
// commands from the stepper's thread, posts the list's and the actions' run records, and is the action context
// of every action it runs.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "Core/Stepping/Kestrix.Core.Stepping.StepperTarget.Base.h"
#include "Core/Variables/Kestrix.Core.Variables.Namespace.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

struct IMessageChannel;
struct IZCActionScriptEngine;

KX_DECLARE_EXCEPTION(EActionListRunnerException)

// Runs a parameterless method on the host's main thread.
using TZCSyncMethod = std::function<void(const TSynchronizeMethod& method)>;

// Counts the active runs of each action list; locked by itself.
class TTargetsRunning : public TInterfacedObject, public virtual ITargetsRunning {
 public:
  bool MarkAsRunning(const String& listID) override;
  void MarkAsStopped(const String& listID) override;

 private:
  std::mutex FLock;
  std::map<String, Integer> FTargetCallCount;
};

struct ITargetRunner : virtual IInterface {
  KX_INTERFACE_NOGUID(ITargetRunner)
  virtual Ref<IStepperTarget> GetDebugTarget() = 0;
  virtual Integer GetCallDepth() = 0;
  virtual void SetCallDepth(Integer value) = 0;
  virtual bool GetEnableBreakPoints() = 0;
  virtual void SetEnableBreakPoints(bool value) = 0;
  virtual String GetErrorActionDescription() = 0;
  virtual String GetErrorActionID() = 0;
  virtual Integer GetErrorActionInstance() = 0;
  virtual String GetErrors() = 0;
  virtual bool GetIsAsync() = 0;
  virtual void SetIsAsync(bool value) = 0;
  virtual Ref<IZCAction> GetNextAction() = 0;
  virtual void SetNextAction(const Ref<IZCAction>& action) = 0;
  virtual bool GetScriptDebuggerEnable() = 0;
  virtual void SetScriptDebuggerEnable(bool value) = 0;
  virtual TZCSyncMethod GetSyncMethod() = 0;
  virtual void SetSyncMethod(const TZCSyncMethod& value) = 0;
  virtual Ref<ITarget> GetTarget() = 0;
  virtual void SetTarget(const Ref<ITarget>& list) = 0;
  virtual Ref<IZCActionContext> GetActionContext() = 0;
  virtual bool CheckBreakCondition(const Ref<IZCAction>& action) = 0;
  virtual Ref<IZCApplicationInstance> SafeApplicationInstance() = 0;
  virtual Ref<ITargetsRunning> GetRunningList() = 0;
  virtual void Reset() = 0;
  virtual void SendMessage(const Ref<IZCAction>& action, const String& text, TStatusTag tag) = 0;
  virtual void SetDebugger(const Ref<IStepper>& stepper) = 0;
  virtual void SetApplication(const Ref<IZCApplicationInstance>& appInstance) = 0;
  virtual void SetProject(const Ref<IZCProject>& project) = 0;
  virtual bool TrySetNextActionToFirstAction() = 0;
  virtual void SendSetLogTitleMessage(const String& title) = 0;
};

class KX_API TTargetRunner : public TStepperTarget, public virtual ITargetRunner, public virtual IZCActionContext {
 public:
  // The deepest nesting of list calls that still runs.
  static constexpr Integer cMaxCallDepth = 100;

  explicit TTargetRunner(const Ref<IVariableNameSpace>& AVariableNamespace);
  // ADependencyChain must not be nil; a given running list replaces the runner's own.
  TTargetRunner(const Ref<IZCApplicationInstance>& AAppInstance, const Ref<IStepper>& AStepper,
                const Ref<ITargetsRunning>& ARunningList, const Ref<ITargetDependencyChain>& ADependencyChain,
                const Ref<IVariableNameSpace>& AVariableNamespace);
  ~TTargetRunner() override;

  // ---- IStepperTarget ----
  Ref<ITarget> GetTarget() override { return FTarget; }
  bool GetRunResult() override { return FRunResult; }
  void SendRunCommand() override;
  void SendStepOverCommand() override;
  void SendStepIntoCommand() override;
  void HandleInteruptWithStop(const Ref<IStepper>& AStepper) override;
  void InteruptWithPause() override;
  void InteruptWithStop() override;
  void InteruptWithTerminateAction() override;
  void InteruptWithSkipPauseInterval() override;
  TSteppingCommand WaitForCommand() override;
  bool TrySetNextActionToFirstAction() override;

  // ---- ITargetRunner ----
  Ref<IStepperTarget> GetDebugTarget() override { return Ref<IStepperTarget>(this); }
  Integer GetCallDepth() override { return FCallDepth.load(); }
  void SetCallDepth(Integer value) override { FCallDepth.store(value); }
  bool GetEnableBreakPoints() override { return FEnableBreakPoints.load(); }
  void SetEnableBreakPoints(bool value) override { FEnableBreakPoints.store(value); }
  String GetErrorActionDescription() override;
  String GetErrorActionID() override { return FErrorActionID; }
  Integer GetErrorActionInstance() override { return FErrorActionInstance; }
  String GetErrors() override;
  bool GetIsAsync() override { return FIsAsync; }
  void SetIsAsync(bool value) override { FIsAsync = value; }
  Ref<IZCAction> GetNextAction() override { return FNextAction.Get(); }
  void SetNextAction(const Ref<IZCAction>& action) override;
  bool GetScriptDebuggerEnable() override { return FScriptDebuggerEnable; }
  void SetScriptDebuggerEnable(bool value) override { FScriptDebuggerEnable = value; }
  TZCSyncMethod GetSyncMethod() override { return FSynchronize; }
  void SetSyncMethod(const TZCSyncMethod& value) override { FSynchronize = value; }
  void SetTarget(const Ref<ITarget>& list) override;
  Ref<IZCActionContext> GetActionContext() override { return Ref<IZCActionContext>(this); }
  bool CheckBreakCondition(const Ref<IZCAction>& action) override;
  Ref<IZCApplicationInstance> SafeApplicationInstance() override { return FApplicationInstance; }
  Ref<ITargetsRunning> GetRunningList() override { return FRunningList; }
  void Reset() override;
  void SetDebugger(const Ref<IStepper>& stepper) override { FStepper = stepper; }
  void SetApplication(const Ref<IZCApplicationInstance>& appInstance) override;
  void SetProject(const Ref<IZCProject>& project) override;

  // ---- IZCActionContext ----
  void SendProgress(const Ref<IZCAction>& action, const String& statusText, Integer percentage) override;
  // Nothing for an action that suppresses its status messages.
  void SendMessage(const Ref<IZCAction>& action, const String& text, TStatusTag tag) override;
  void SendMetricInt(const Ref<IZCAction>& action, const String& category, const String& metric, Int64 value,
                     bool singleton) override;
  void SendMetricString(const Ref<IZCAction>& action, const String& category, const String& metric,
                        const String& value, bool singleton) override;
  void SendActionGroupEndMessage(const Ref<IZCAction>& action, bool result) override;
  void SendActionPausingMessage(const Ref<IZCAction>& action) override;
  void SendActionContinuingMessage(const Ref<IZCAction>& action) override;
  void SendSetLogTitleMessage(const String& title) override;
  void SendSetActionLogTitleMessage(const Ref<IZCAction>& action, const String& title) override;
  void SendExportLogMessage() override;
  void SendStartMessageGroup(const Ref<IZCAction>& action, const String& groupName, TMessageGroupType groupType,
                             TStatusTag tag) override;
  // Closes the innermost open group, whichever action opened it.
  void SendEndMessageGroup(const Ref<IZCAction>& action, TStatusTag tag) override;
  Ref<IZCProject> GetProject() override { return FProject; }
  Ref<IZCApplicationInstance> GetApplicationInstance() override { return FApplicationInstance; }
  Ref<ITargetDependencyChain> GetDependencyChain() override { return FDependencyChain; }
  Ref<IStepper> GetStepper() override { return FStepper; }
  // Drops the error text; the run state keeps it.
  bool ExecuteScript(const Ref<IZCAction>& action, const String& scriptName, Variant& value) override;
  // Without a method of the host nothing runs.
  void Synchronize(const TSynchronizeMethod& method) override;
  String GetCurrentActionListID() override;
  void LockObject(const String& lockID) override;
  void UnLockObject(const String& lockID) override;
  Ref<ITarget> GetCurrentActionList() override { return FTarget; }
  bool GetBuildStoppedResult() override { return FState->GetBuildStoppedResult(); }
  bool GetBuildStopped() override { return FState->GetBuildStopped(); }
  bool GetExceptionOccurred() override { return FExceptionOccurred; }

  // A step of a Finally is under way on this thread: a stop waits for it. A parallel branch started from such a
  // step carries that to its own thread for its run.
  static bool StopWaitsOnThisThread();
  class TStopWaitingStep {
   public:
    explicit TStopWaitingStep(bool counted);
    ~TStopWaitingStep();
    TStopWaitingStep(const TStopWaitingStep&) = delete;
    TStopWaitingStep& operator=(const TStopWaitingStep&) = delete;

   private:
    bool FCounted;
  };

  // ---- Offered to hosts ----
  void StopSignalled();
  // Runs exactly these actions in order, outside the tree walk; only from stopped.
  void RunSelection(const TZCActionArray& actions);
  // The Finally of the innermost frame that has one, popping the frames above it; nil when none has one.
  Ref<IZCAction> SkipToAnyFinally();
  void ResetBuildStatus(bool resetActions);
  bool GetFatalActionError() const { return FFatalActionError; }
  // An Exit Action List action has run and the list is being left.
  bool GetExitActionList() const { return FExitActionList; }
  void SetExceptionOccurred(bool value) { FExceptionOccurred = value; }
  Ref<IZCActionExceptionBlockStack> ExceptionBlockStack() { return FExceptionBlockStack; }
  // Actions whose children the walk is inside of, outermost first.
  std::vector<Ref<IZCAction>> CallStack();

  // The command handlers, also for a stepper that calls them directly.
  void HandleCommandRunFrom(const Ref<IStepper>& AStepper, const Ref<IZCAction>& AAction) override;
  void HandleCommandRun(const Ref<IStepper>& AStepper) override;
  void HandleCommandStepOverFrom(const Ref<IStepper>& AStepper, const Ref<IZCAction>& AAction) override;
  void HandleCommandStepIntoFrom(const Ref<IStepper>& AStepper, const Ref<IZCAction>& AAction) override;
  void HandleCommandStepOver(const Ref<IStepper>& AStepper) override;
  void HandleCommandStepInto(const Ref<IStepper>& AStepper) override;

 protected:
  void ProcessInitialStepMode(const Ref<IStepper>& AStepper, TSteppingMode AMode,
                              const Ref<IZCAction>& AFirstAction) override;
  void DoOnProcessCommandsComplete(const Ref<IStepperTarget>& ADebugTarget,
                                   const Ref<ISteppingTargetState>& AState) override;

  // One action: whether it runs, its execution, its scripts, counters and status, and the next action.
  virtual bool StepAction(const Ref<IZCAction>& action);

 private:
  // Routing through the open Try blocks. Frames and flow flags belong to this runner: a parallel branch has a
  // runner of its own, so none of this is shared or locked.
  void UpdateExceptionStack(const Ref<IZCAction>& action);
  Ref<IZCAction> HandleAction_RaiseException(const Ref<IZCAction>& action);
  Ref<IZCAction> HandleAction_StopBuild(const Ref<IZCAction>& action, bool runResult);
  // Asks the frames, innermost first, where a stop goes on; pops those that have nothing left to run.
  Ref<IZCAction> UnwindFramesForStop(bool runResult);
  Ref<IZCAction> HandleAction_ExitActionList(const Ref<IZCAction>& action);
  Ref<IZCAction> HandleExitLoop(const Ref<IZCAction>& action);
  Ref<IZCAction> UnwindTryBlock(const Ref<IZCAction>& position);
  void ResetRootChildren();
  // The flow handlers answer whether they chose the next action; they may change the step result.
  bool DispatchFlowAction(const Ref<IZCAction>& action, bool stoppedBefore, bool& result);
  bool StepAction_End(const Ref<IZCAction>& action, bool& result);
  bool StepAction_StopBuild(const Ref<IZCAction>& action, bool& result);
  bool StepAction_ExitTarget(const Ref<IZCAction>& action);
  bool StepAction_RunTarget(const Ref<IZCAction>& action, bool stoppedBefore, bool& result);
  bool StepAction_ExitLoop(const Ref<IZCAction>& action, bool result);
  bool StepAction_IncludeProject(const Ref<IZCAction>& action, bool stoppedBefore, bool& result);

  // What the run and step commands share. From the given action (given), else from the first one when
  // stopped and from the next one when paused; a step runs one action and pauses again. misuse is the error
  // raised when the list is neither stopped nor paused.
  void RunOrStep(const Ref<IZCAction>& from, bool given, bool step, const char16_t* misuse);
  void DoRun();
  void DoStep();
  void Finish(bool withEndRecord);
  bool ShouldStopLoop();
  bool InFinallyBlock();
  // A Finally runs to its end before a stop is acted on, and a stop is acted on once.
  bool StopMustWait();
  void StopThroughFinallyBlocks();
  void SetRunState(TTargetState value);
  void SetCurrentAction(const Ref<IZCAction>& action);
  Ref<IZCAction> FirstExecutableChild();
  bool RootHasChildren();
  void EnterPause(const Ref<IZCAction>& at, bool withListStart);
  void ContinueFromPause(const Ref<IZCAction>& at);

  bool CheckCondition(const Ref<IZCAction>& action, bool& skip);
  bool DoBeforeScript(const Ref<IZCAction>& action, bool& skip);
  bool DoAfterScript(const Ref<IZCAction>& action, bool& actionResult, bool& ok);
  bool RunScript(const Ref<IZCAction>& action, const String& scriptName, Variant& value, String& errorText);
  Ref<IZCActionScriptEngine> GetScriptEngine(const Ref<IZCAction>& action, const String& language);
  void ReleaseScriptEngine(const Ref<IZCActionScriptEngine>& engine);
  void UpdateCallStack(const Ref<IZCAction>& action);
  void IncrementErrorCount(const Ref<IZCAction>& action);
  void IncrementIgnoredErrors(const Ref<IZCAction>& action);

  template <class T>
  void Post(T record);
  void SendTargetStartMessage();
  void SendTargetEndMessage();
  void SendTargetMessage(const String& text, TStatusTag tag);
  void SendActionStartMessage(const Ref<IZCAction>& action);
  void SendActionEndMessage(const Ref<IZCAction>& action, bool result);
  void SendChildrenDoneMessage(const Ref<IZCAction>& action, bool result);
  void SendActionBreakPointMessage(const Ref<IZCAction>& action);
  void SendActionEndBreakPointMessage(const Ref<IZCAction>& action);
  void SendBuildPauseMessage();
  void SendBuildContinueMessage();
  String LogTitleOf(const Ref<IZCAction>& action);

  Ref<IStepper> FStepper;
  TEvent FCommandEvent{false, false};
  std::atomic<TSteppingCommand> FStepperCommand{TSteppingCommand::Run};
  bool FExceptionOccurred = false;
  bool FExitActionList = false;
  bool FFatalActionError = false;
  bool FExitingLoop = false;
  // Both set on the run thread and read by the stepper's: the stop has been acted on and the open Finally
  // blocks are running; the current step belongs to a Finally, which a stop does not cut short.
  std::atomic<bool> FStopUnwinding{false};
  std::atomic<bool> FStopWaits{false};
  std::atomic<Integer> FCallDepth{0};
  std::atomic<bool> FEnableBreakPoints{true};
  bool FScriptDebuggerEnable = false;
  bool FIsAsync = false;
  std::vector<Ref<IZCAction>> FCallStack;  // the top is the back
  // Both read by the stepper's thread while the run thread replaces them.
  TLockedValue<Ref<IZCAction>> FNextAction;
  TLockedValue<Ref<IZCAction>> FCurrentAction;
  Ref<IZCAction> FLoopAction;
  Ref<IZCAction> FLoopNextAction;
  Ref<IMessageChannel> FMessageChannel;
  Ref<IMessageChannel> FVariableMessageChannel;
  TZCSyncMethod FSynchronize;
  Ref<IZCProject> FProject;
  Ref<IZCApplicationInstance> FApplicationInstance;
  Ref<IZCActionExceptionBlockStack> FExceptionBlockStack;
  // Held by the run thread except while an action executes, so a terminate never meets an action between steps.
  TCriticalSection FSafeTerminateLock;
  // Actions with threads of their own open and close groups too.
  std::mutex FGroupMsgLock;
  std::vector<String> FGroupMsgStack;
  TPasswordMask FPasswordMask;  // over the messages about an action: the runner's own as well as the action's
  String FErrorActionID;
  Integer FErrorActionInstance = 0;
  Ref<ITargetDependencyChain> FDependencyChain;
  Ref<ITargetsRunning> FRunningList;
};

}  // namespace Kestrix
