// What the runner tests share: actions whose execution each test chooses, a stepper without a task that runs
// a target's command loop on the calling thread, and an application object whose channels record what is
// posted.
#pragma once

#include <atomic>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Kestrix.Core.Application.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Stepper.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.Runner.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.h"
#include "Kestrix.Core/Core/Actions/ActionsTestSupport.h"
#include "Kestrix.Core/Core/Messaging/RecordingChannel.h"
#include "RTL/Tasks.h"

namespace Kestrix::Testing {

// How a test action's Execute ends.
// WaitUntilReleased waits for the test to set Released and succeeds; a stop or terminate does not end it.
enum class TRunOutcome { Succeed, Fail, FailAction, Raise, WaitUntilTerminated, WaitUntilReleased };

// Runs its execution protocol here, so the runner is tested on its own: StartAction counts the run and keeps
// the context, DoExecute runs Execute and sets the status from it, EndAction lets the context go.
class TRunnerTestAction : public TZCAction {
  KX_REFLECT(TRunnerTestAction)

 public:
  TRunOutcome Outcome = TRunOutcome::Succeed;
  TZCActionType Kind = TZCActionType::atStandardAction;
  bool ErrorFatal = false;
  std::atomic<Integer> Executions{0};
  std::atomic<Integer> Terminations{0};
  std::atomic<Integer> Stops{0};
  std::atomic<Integer> PauseSkips{0};
  TEvent Running{true, false};     // set while Execute waits to be terminated
  TEvent Terminated{true, false};  // set by TerminateAction and StopSignalled
  TEvent Released{true, false};
  std::function<void()> OnResetLocals;  // runs at the start of the step

  TZCActionType GetActionType() override { return Kind; }
  bool GetIsErrorFatal() override { return ErrorFatal; }
  Ref<IZCActionContext> GetActionContext() override { return FRunContext.Get(); }
  void StartAction(const Ref<IZCActionContext>& context) override;
  bool DoExecute() override;
  void EndAction(bool result) override;
  void SendMessage(const String& text, TStatusTag tag) override;
  bool SaveDynamicProperties() override { return true; }
  void TerminateAction() override;
  void StopSignalled() override;
  void SkipPause() override {
    ++PauseSkips;
    Terminated.SetEvent();
  }
  void ResetLocalVariables() override {
    if (OnResetLocals) OnResetLocals();
  }

 protected:
  bool Execute() override;

 private:
  TLockedValue<Ref<IZCActionContext>> FRunContext;
};

// A stepper with a token of its own and no task.
Ref<TStepper> NewStepper();

// The application object without a project, its channels recording what is posted.
class TStandInApplication : public TZCApplication {
 public:
  TStandInApplication() : TZCApplication(false) {}
  Ref<TRecordingChannel> Channel = Make<TRecordingChannel>();
  Ref<TRecordingChannel> VariableChannel = Make<TRecordingChannel>();

  Ref<IMessageChannel> GetActionMessageChannel() override { return Channel; }
  Ref<IMessageChannel> GetVariableMessageChannel() override { return VariableChannel; }
};

// The application object answering with the project under test.
class TProjectApplication : public TStandInApplication {
 public:
  Ref<IZCProject> Project;
  Ref<IZCProject> GetProject() override { return Project; }
  Ref<IVariableNameSpace> GetVariableNameSpace() override { return Project->GetVariables(); }
};

// A list under a project whose namespace holds the run's counters, and a runner for it.
struct TRunWorld {
  TRunWorld();

  Ref<TRunnerTestAction> Add(const String& description, TRunOutcome outcome = TRunOutcome::Succeed,
                             const Ref<IZCAction>& parent = nullptr);
  Ref<TTargetRunner> NewRunner();
  // The value of a project variable as text.
  String Var(const String& name);

  Ref<TStandInProject> Project = MakeProject();
  Ref<TTarget> List = Make<TTarget>();
  Ref<TStandInApplication> App = Make<TStandInApplication>();
  // Without a task, as a branch's stepper: it runs loops on the calling thread and sends no summaries.
  Ref<TStepper> Stepper = NewStepper();
  Ref<TTargetRunner> Runner;
};

}  // namespace Kestrix::Testing
