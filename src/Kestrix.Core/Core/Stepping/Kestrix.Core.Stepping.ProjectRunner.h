// What a host holds to run a loaded project: the project runner on the host's thread, which owns the stepper's
// task and turns the host's requests into its commands, and the project task at the bottom of every run, which
// starts the run's own thread, posts the run's start and end records and announces the run.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Core/Stepping/Kestrix.Core.Stepping.ProjectMessageService.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Stepper.h"
#include "Core/Stepping/Kestrix.Core.Stepping.StepperTarget.Nested.h"

namespace Kestrix {

struct ITargetDependencyRunner;

KX_DECLARE_EXCEPTION(EProjectRunnerException)

// The host's copy of the run state: every query is false until there is both a project and a controller.
class TProjectRunnerState : public TObject {
 public:
  bool FHasProject = false;
  bool FHasController = false;
  TSummaryState FProjectState;

  bool HasProjectAndController() const { return FHasProject && FHasController; }
  bool CanPause() const { return HasProjectAndController() && FProjectState.CanPause; }
  bool CanProcessCommands() const { return HasProjectAndController() && FProjectState.CanProcessCommands; }
  bool CanRun() const { return HasProjectAndController() && FProjectState.CanRun; }
  bool CanSkipPauseInterval() const { return HasProjectAndController() && FProjectState.CanSkipPauseInterval; }
  bool CanStepInto() const { return HasProjectAndController() && FProjectState.CanStepInto; }
  bool CanStepOver() const { return HasProjectAndController() && FProjectState.CanStepOver; }
  bool CanStop() const { return HasProjectAndController() && FProjectState.CanStop; }
  bool CanTerminateAction() const { return HasProjectAndController() && FProjectState.CanTerminateAction; }
  bool IsRunning() const { return HasProjectAndController() && FProjectState.IsRunning; }
  bool IsStopped() const { return HasProjectAndController() && FProjectState.IsStopped; }
  bool IsWaiting() const { return HasProjectAndController() && FProjectState.IsWaiting; }
  void SetProjectState(const TSummaryState& ASummary) { FProjectState.Assign(ASummary); }
};

class TProjectTask : public TDebugTargetNested {
 public:
  static constexpr Word cMsgCompleted = 20;
  static constexpr Word cMsgException = 99;

  TProjectTask(const Ref<IStepper>& AStepper, const Ref<ICancellationTokenManage>& ACancellationToken,
               const Ref<ITaskEndpoint>& AThreadReplyChannel);
  ~TProjectTask() override;

  void SetProject(const Ref<IZCApplicationInstance>& AAppInstance, const Ref<IZCProject>& AProject);

  void SetupForRun();
  void SetupForRunTargets(const std::vector<Ref<ITarget>>& ATargets);
  void SetupForStepInto();
  void SetupForStepOver();
  void SetupForRunActionList(const Ref<ITarget>& AActionList);
  void SetupForRunFrom(const Ref<ITarget>& AActionList, const Ref<IZCAction>& AAction);
  void SetupForRunRestart(const Ref<ITarget>& AActionList, const Ref<IZCAction>& AAction);
  void SetupForRunSelected(const Ref<ITarget>& AActionList, const std::vector<Ref<IZCAction>>& ASelectedActions,
                           bool IncludeChildren);
  bool SetupDone() const { return FSetupDone.load(); }
  void Reset();
  // True from the start of the run's thread until its end has been handled.
  bool IsProcessing() const { return FProcessing.load(); }

  bool GetIsAutoBuild() const { return FIsAutoBuild; }
  void SetIsAutoBuild(bool AValue) { FIsAutoBuild = AValue; }
  bool GetEnableBreakPoints() const { return FEnableBreakPoints; }
  void SetEnableBreakPoints(bool AValue);
  void SetEnableScriptDebugger(bool AValue);
  TProjectStartMode GetStartMode() const { return FStartMode; }
  Ref<IZCProject> GetProject() const { return FProject; }
  Ref<ITarget> GetRunFromActionList() const { return FRunFromActionList; }
  Ref<IZCAction> GetRunFromAction() const { return FRunFromAction; }
  Ref<ITargetDependencyRunner> GetDependencyRunner() const;

  // ---- As a stepper target ----
  Ref<ITargetParamValueList> GetParamValues() override;
  void SetParamValues(const Ref<ITargetParamValueList>& value) override;
  bool TrySetNextActionToFirstAction() override;
  void SendRunCommand() override;
  void SendStepOverCommand() override;
  void SendStepIntoCommand() override;
  Ref<IStepperTarget> NestedDebugTarget() override;

  void InternalSync(const TSynchronizeMethod& AMethod);

 protected:
  void DoOnProcessCommandsComplete(const Ref<IStepperTarget>& ADebugTarget,
                                   const Ref<ISteppingTargetState>& AState) override;
  void HandleCommandRunFrom(const Ref<IStepper>& AStepper, const Ref<IZCAction>& AAction) override;
  void HandleCommandRun(const Ref<IStepper>& AStepper) override;
  void HandleCommandStepOverFrom(const Ref<IStepper>& AStepper, const Ref<IZCAction>& AAction) override;
  void HandleCommandStepIntoFrom(const Ref<IStepper>& AStepper, const Ref<IZCAction>& AAction) override;
  void HandleCommandStepOver(const Ref<IStepper>& AStepper) override;
  void HandleCommandStepInto(const Ref<IStepper>& AStepper) override;

 private:
  void SetupCompleted() { FSetupDone = true; }
  bool RunnerIs(bool AAllowPaused);
  void SetupStart(const Ref<ITarget>& AList, const Ref<IZCAction>& AAction, TProjectStartMode AMode);
  void EnsureCommandProcessorUp(TSteppingMode AMode, const Ref<IZCAction>& AFirstAction);
  void CommandProcessingCompleted(const Ref<ITaskControl>& ATask);
  void RunTarget(const Ref<IStepper>& AStepper, const Ref<ITarget>& AList, const Ref<IZCAction>& AAction,
                 bool AFirstList);
  void PrepareStoppedRunner(const Ref<ITarget>& AList, bool AFirstList);
  void HandleStep(const Ref<IStepper>& AStepper, TSteppingMode APausedMode);
  void SendStartMessage(bool AIsRestart, const String& AStartedBy, bool AIsAutoStart);
  void SendEndMessage(bool ABuildResult, bool ABuildStopped, const String& AErrorActionID,
                      Integer AErrorActionInstance, const Ref<ISteppingTargetState>& AState);
  template <class T>
  void PostRecord(const T& ARecord);
  void RestoreOriginalProject();
  // The run's own thread: its stepper, target, mode and first action come from the task's parameters.
  void CommandProcessing(const Ref<ITask>& ATask);

  std::atomic<bool> FSetupDone{false};
  // The end of the command loop and the end of the run's thread may both try to send the end record.
  std::atomic<bool> FBuildEndMessageSent{true};  // nothing to end before the first start
  bool FEnableBreakPoints = false;
  bool FEnableScriptDebugger = false;
  std::mutex FTaskLock;  // the run's control is set and cleared on the stepper's thread, read on the host's
  Ref<ITaskControl> FTaskController;
  std::atomic<bool> FProcessing{false};
  Ref<ITaskEndpoint> FThreadReplyChannel;
  Ref<ICancellationTokenManage> FCancellationToken;
  Ref<IZCApplicationInstance> FApplication;
  Ref<ITargetDependencyRunner> FTargetRunner;
  Ref<IZCAction> FRunFromAction;
  Ref<ITarget> FRunFromActionList;
  std::vector<Ref<IZCAction>> FSelectedActions;
  bool FIncludeChildren = false;
  std::vector<Ref<ITarget>> FTargetsToRun;
  Ref<IZCProject> FProject;
  TProjectStartMode FStartMode = TProjectStartMode::smRun;
  bool FIsAutoBuild = false;
  TDateTime FBuildStartTime = 0;
  Ref<IStepper> FStepper;
  Ref<IZCProject> FOriginalProject;
};

class KX_API TProjectRunner {
 public:
  TProjectRunner();
  virtual ~TProjectRunner();
  TProjectRunner(const TProjectRunner&) = delete;
  TProjectRunner& operator=(const TProjectRunner&) = delete;

  void Init(const Ref<IStepper>& ADebugStepper);
  void SetProject(const Ref<IZCApplicationInstance>& AAppInstance, const Ref<IZCProject>& AProject);
  // Raises for an id that names no action list of the project, and then keeps the lists it had.
  void SetTargetsToRun(const Ref<IZCApplicationInstance>& AAppInstance, const std::vector<String>& ATargetsToRun);
  void Run();
  void Stop();
  void TerminateAction();
  void SkipPauseInterval();
  // Handles the tasks' messages queued for the calling thread, waiting up to ATimeout ms for the first.
  bool Pump(Cardinal ATimeout = 0);
  void Shutdown();
  void ProjectTargetUpdated();

  bool GetRunResult();
  const TProjectRunnerState& GetState() const { return FState; }
  const TProjectRunnerState& State() const { return FState; }
  bool RunResult() { return GetRunResult(); }
  std::function<void(TProjectRunner& Sender)> OnCompleted;

  Ref<TProjectTask> ProjectTask() const { return FProjectRunnerTask; }
  Ref<ICancellationTokenManage> CancellationToken() const;

 protected:
  virtual void HandleCommandProcessingCompleted(const Ref<ITaskControl>& ATask, TTaskMessage& AMessage);
  virtual Ref<IZCApplicationInstance> DebuggerOnOpenProject(const String& AProjectFile,
                                                            const Ref<IZCApplicationInstance>& AParentInstance,
                                                            bool AUseLogFile, bool hookNamespace);
  virtual bool DebuggerOnReleaseProject(const String& AProjectFile, const String& AParentProjectFile);
  virtual void DebuggerOnProjectReady(const Ref<IZCApplicationInstance>& AAppInstance);
  virtual Ref<TProjectTask> CreateProjectRunnerTask(const Ref<IStepper>& AStepper,
                                                    const Ref<ITaskEndpoint>& AThreadReplyChannel,
                                                    const Ref<ICancellationTokenManage>& ACancellationToken);
  // A debugging host also sends the commands this runner does not: step into, step over and pause.
  void Post(Word AMessageID);

 private:
  void CheckStepper();
  void OnTaskMessage(const Ref<ITaskControl>& ATask, TTaskMessage& AMessage);
  void OnTaskTerminated(const Ref<ITaskControl>& ATask);

  std::shared_ptr<TProjectRunner*> FSelf = std::make_shared<TProjectRunner*>(this);
  Ref<IStepper> FStepper;
  TProjectRunnerState FState;
  Ref<ITaskControl> FDebugController;
  Ref<TProjectTask> FProjectRunnerTask;
  std::vector<Ref<ITarget>> FTargetsToRun;
};

}  // namespace Kestrix
