/*
 * Drives a TStepper with numbered messages and direct calls and checks what reaches a fake target.
 * The fake shares one state object with the stepper: a test sets that state, dispatches a message
 * on its own thread, then reads the recorded calls and the stepping mode. Nested loops are tested
 * by running a lambda as the inner target's command loop and reading what the outer target was
 * told. Tests of the summaries start a real task and collect its messages, one of them under a
 * fake clock. The last test runs host callbacks from a worker thread while the main thread
 * processes synchronized calls.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.Stepper.h"

#include <gtest/gtest.h>

#include <thread>

#include "Core/Stepping/Kestrix.Core.Stepping.Target.h"
#include "Core/Stepping/Kestrix.Core.Stepping.TargetState.h"
#include "Kestrix.Core/Core/Stepping/RunnerTestSupport.h"
#include "RTL/Clock.h"
#include "RTL/Threads.h"

namespace Kestrix::Testing {
namespace {

// Records what the stepper asks of it; its command loop is whatever the test puts in Loop.
class TFakeTarget : public TInterfacedObject, public virtual IStepperTarget {
 public:
  // GetStepState hands out this same object, so what a test sets here is what the stepper sees
  // when it decides whether a command may pass.
  Ref<TTargetRunnerState> State = Make<TTargetRunnerState>();
  std::vector<String> Calls;
  std::function<void(const Ref<IStepper>&)> Loop;
  struct TResults {
    bool RunResult, Paused, BuildStopped, BuildStoppedResult, Interrupted;
    String ErrorMsg, ErrorActionDesc;
  };
  // One entry for each UpdateRunState call, in order, so a test can check that the results were
  // handed over exactly once as well as what they were.
  std::vector<TResults> Updates;

  Ref<ITargetParamValueList> GetParamValues() override { return nullptr; }
  void SetParamValues(const Ref<ITargetParamValueList>&) override {}
  Ref<ISteppingTargetState> GetStepState() override { return State; }
  bool GetRunResult() override { return State->GetRunResult(); }
  Ref<ITarget> GetTarget() override { return nullptr; }
  Ref<IVariableNameSpace> GetVariableNamespace() override { return nullptr; }
  void SetVariableNamespace(const Ref<IVariableNameSpace>&) override {}
  void SendRunCommand() override { Calls.push_back(u"run"); }
  void SendStepOverCommand() override { Calls.push_back(u"step over"); }
  void SendStepIntoCommand() override { Calls.push_back(u"step into"); }
  void HandleInteruptWithStop(const Ref<IStepper>&) override { Calls.push_back(u"handle stop"); }
  void InteruptWithPause() override { Calls.push_back(u"pause"); }
  void InteruptWithStop() override { Calls.push_back(u"stop"); }
  void InteruptWithTerminateAction() override { Calls.push_back(u"terminate"); }
  void InteruptWithSkipPauseInterval() override { Calls.push_back(u"skip pause"); }
  // Answers at once and never blocks; the tests send commands by message or run their own Loop
  // instead of waiting here.
  TSteppingCommand WaitForCommand() override { return TSteppingCommand::Run; }
  bool TrySetNextActionToFirstAction() override { return false; }
  // Without a Loop this returns at once, which looks like a target whose run ended immediately.
  // The mode and the action are ignored.
  void ProcessCommands(const Ref<IStepper>& AStepper, TSteppingMode, const Ref<IZCAction>&) override {
    if (Loop) Loop(AStepper);
  }
  void UpdateRunState(bool ARunResult, bool isPaused, bool buildStopped, bool buildStoppedResult, bool AInterupted,
                      const String& AErrorMsg, const String& AErrorActionDesc) override {
    Updates.push_back({ARunResult, isPaused, buildStopped, buildStoppedResult, AInterupted, AErrorMsg,
                       AErrorActionDesc});
  }
};

// The tests tell these actions apart by kind alone, so they all carry the same name.
Ref<IZCAction> ActionOfType(TZCActionType kind) {
  auto a = MakeAction<TRunnerTestAction>(u"a");
  a->Kind = kind;
  return a;
}

// Dispatch runs the handler on the calling thread, so the target's calls and the stepping mode can
// be checked as soon as this returns. No task has to be started for it.
void Send(TStepper& stepper, Word id) {
  TTaskMessage m(id);
  stepper.Dispatch(&m);
}

TEST(Stepper, EachCommandReachesTheCurrentTargetOnlyWhenItsStateAllowsIt) {
  enum class TSetup { Stopped, StoppedBeforeRunList, Running, RunningAsyncGroup, RunningTerminable, RunningSkippable };
  struct Case {
    Word id;
    TSetup setup;
    const char16_t* call;  // nullptr: dropped
    TSteppingMode mode;
  };
  // Most message ids appear once with a setup that lets them through and once with one that does
  // not. Message 11 before a run-list action gives the call "step into" and the mode SteppingInto;
  // before a standard action it gives no call. Message 14 pauses a standard action but not an
  // async one.
  const Case cases[] = {
      {10, TSetup::Stopped, u"run", TSteppingMode::None},
      {10, TSetup::Running, nullptr, TSteppingMode::None},
      {11, TSetup::StoppedBeforeRunList, u"step into", TSteppingMode::SteppingInto},
      {11, TSetup::Stopped, nullptr, TSteppingMode::None},  // a standard next action cannot be stepped into
      {12, TSetup::StoppedBeforeRunList, u"step over", TSteppingMode::SteppingOver},
      {13, TSetup::StoppedBeforeRunList, nullptr, TSteppingMode::None},
      {14, TSetup::Running, u"pause", TSteppingMode::None},
      {14, TSetup::RunningAsyncGroup, nullptr, TSteppingMode::None},
      {15, TSetup::Running, u"stop", TSteppingMode::None},
      {15, TSetup::Stopped, nullptr, TSteppingMode::None},
      {16, TSetup::RunningTerminable, u"terminate", TSteppingMode::None},
      {16, TSetup::Running, nullptr, TSteppingMode::None},
      {17, TSetup::RunningSkippable, u"skip pause", TSteppingMode::None},
      {17, TSetup::Running, nullptr, TSteppingMode::None},
      {1, TSetup::Stopped, nullptr, TSteppingMode::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "message " << c.id << ", setup " << static_cast<int>(c.setup));
    auto stepper = Make<TStepper>();
    // A mode other than None before each command, so a dropped one shows it left the mode alone.
    auto before = Make<TFakeTarget>();
    // Stepping into is allowed before a run-list action, so this target lets message 11 through
    // and leaves the stepper in SteppingInto.
    before->State->SetNextAction(ActionOfType(TZCActionType::atRunActionListAction));
    stepper->Init(before);
    Send(*stepper, 11);
    ASSERT_EQ(stepper->GetStepMode(), TSteppingMode::SteppingInto);
    auto target = Make<TFakeTarget>();
    Ref<TTargetRunnerState> s = target->State;
    switch (c.setup) {
      case TSetup::Stopped:
        s->SetNextAction(ActionOfType(TZCActionType::atStandardAction));
        break;
      case TSetup::StoppedBeforeRunList:
        s->SetNextAction(ActionOfType(TZCActionType::atRunActionListAction));
        break;
      case TSetup::Running:
        s->SetTo(TTargetState::asRunning);
        // Nothing more is allowed here than pausing and stopping: messages 10, 16 and 17 are
        // dropped in this setup. The setups below each change what one further command depends on.
        s->SetCurrentAction(ActionOfType(TZCActionType::atStandardAction));
        break;
      case TSetup::RunningAsyncGroup:
        s->SetTo(TTargetState::asRunning);
        s->SetCurrentAction(ActionOfType(TZCActionType::atAsyncAction));
        break;
      case TSetup::RunningTerminable: {
        s->SetTo(TTargetState::asRunning);
        auto a = ActionOfType(TZCActionType::atStandardAction);
        a->SetCanTerminate(true);
        s->SetCurrentAction(a);
        // The flag is set on the action and on the state. Plain Running sets neither, and there
        // message 16 is dropped.
        s->SetCanTerminate(true);
        break;
      }
      case TSetup::RunningSkippable:
        s->SetTo(TTargetState::asRunning);
        s->SetNextAction(ActionOfType(TZCActionType::atStandardAction));
        // This flag on the state is what sets the case apart for message 17, which plain Running
        // drops.
        s->SetCurrentActionCanSkipPause(true);
        break;
    }
    // The stack is empty: the base target is the current one.
    stepper->Init(target);
    // The second Init changed the target but kept the mode, so the stepper still stands at
    // SteppingInto here. Message 10 to a stopped target has to turn that into None, while the same
    // message to a running target has to leave it.
    Send(*stepper, c.id);
    if (c.call) {
      EXPECT_EQ(target->Calls, std::vector<String>{c.call});
      EXPECT_EQ(stepper->GetStepMode(), c.mode);
    } else {
      EXPECT_TRUE(target->Calls.empty());
      EXPECT_EQ(stepper->GetStepMode(), TSteppingMode::SteppingInto);
    }
  }
}

TEST(Stepper, CommandsGoToTheTopOfTheStackAndBackToTheBaseWhenItEmpties) {
  auto stepper = Make<TStepper>();
  auto base = Make<TFakeTarget>();
  auto top = Make<TFakeTarget>();
  stepper->Init(base);
  stepper->PushTarget(top);
  // The base target set by Init is not counted: one Init and one push give 1.
  EXPECT_EQ(stepper->TargetCount(), 1);
  EXPECT_TRUE(stepper->PeekTarget() == Ref<IStepperTarget>(top));
  Send(*stepper, 10);
  EXPECT_EQ(top->Calls, std::vector<String>{u"run"});
  EXPECT_TRUE(base->Calls.empty());
  EXPECT_TRUE(stepper->PopTarget() == Ref<IStepperTarget>(top));
  // Popping an empty stack returns null and does not raise. The base target is not handed out this
  // way and stays current, as the next command shows.
  EXPECT_FALSE(stepper->PopTarget());
  Send(*stepper, 10);
  EXPECT_EQ(base->Calls, std::vector<String>{u"run"});

  stepper->PushTarget(top);
  // Reset drops the base target as well as the pushed one, so afterwards there is no current
  // target at all, unlike after popping the stack empty.
  stepper->Reset();
  Ref<IStepperTarget> none;
  EXPECT_FALSE(stepper->TryGetCurrentTarget(none));
  EXPECT_EQ(stepper->TargetCount(), 0);
}

// ProcessCommands puts the inner target on the stack for the length of its loop, takes it off
// again and reports to the target below through UpdateRunState. Both must also happen when the
// loop raises, or the outer target would stay covered by a dead one.
TEST(Stepper, ANestedLoopHandsItsResultsToTheTargetBelow) {
  enum class TEnd { Completes, Raises, RaisesParameterError };
  struct Case {
    TEnd end;
    bool buildStopped, buildStoppedResult, runResult;
    String errorMsg;
  };
  // An ordinary exception reaches the target below as a stopped build with a false result. A
  // parameter error arrives as not stopped with a true result, so the caller may go on. The run
  // result is false in both, and the exception still leaves ProcessCommands.
  const Case cases[] = {
      {TEnd::Completes, false, true, true, u"bad"},
      {TEnd::Raises, true, false, false, u""},
      {TEnd::RaisesParameterError, false, true, false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.end));
    auto stepper = Make<TStepper>();
    auto outer = Make<TFakeTarget>();
    auto inner = Make<TFakeTarget>();
    bool previousHandlerRan = false;
    // The stepper needs the state's change handler for itself while the loop runs. This one stands
    // for a handler that was there before and has to be put back.
    inner->State->SetOnStateChanged([&](const Ref<ISteppingTargetState>&) { previousHandlerRan = true; });
    inner->State->SetErrorMsgs(u"old");  // cleared when the loop starts
    inner->Loop = [&](const Ref<IStepper>& s) {
      // Two targets: outer, pushed by the test, and inner, pushed by ProcessCommands itself.
      EXPECT_EQ(s->TargetCount(), 2);
      EXPECT_EQ(inner->State->GetErrorMsgs(), u"");
      if (c.end == TEnd::Raises) throw EConvertError(u"'abc' is not a valid integer value");
      if (c.end == TEnd::RaisesParameterError) throw ETargetParameterException(u"binding failed");
      // These values are reached in the completing case alone. The error text travels with them
      // even though the run result is true, so a message does not by itself mean a failed run.
      inner->State->SetRunResult(true);
      inner->State->SetBuildStopped(false);
      inner->State->SetBuildStoppedResult(true);
      inner->State->SetErrorMsgs(u"bad");
    };
    stepper->PushTarget(outer);
    if (c.end == TEnd::Completes)
      stepper->ProcessCommands(inner, TSteppingMode::None, nullptr);
    else if (c.end == TEnd::Raises)
      EXPECT_THROW(stepper->ProcessCommands(inner, TSteppingMode::None, nullptr), EConvertError);
    else
      EXPECT_THROW(stepper->ProcessCommands(inner, TSteppingMode::None, nullptr), ETargetParameterException);
    EXPECT_EQ(stepper->TargetCount(), 1);
    // Exactly one update, whether the loop returned or raised. With none, the next line would
    // index an empty vector, so this check has to stop the test.
    ASSERT_EQ(outer->Updates.size(), 1u);
    const auto& u = outer->Updates[0];
    EXPECT_EQ(u.BuildStopped, c.buildStopped);
    EXPECT_EQ(u.BuildStoppedResult, c.buildStoppedResult);
    EXPECT_EQ(u.RunResult, c.runResult);
    EXPECT_EQ(u.ErrorMsg, c.errorMsg);
    EXPECT_FALSE(u.Paused);
    EXPECT_FALSE(u.Interrupted);
    // The target's own handler is back.
    previousHandlerRan = false;
    inner->State->SendStateUpdate();
    EXPECT_TRUE(previousHandlerRan);
  }
}

TEST(Stepper, NilArgumentsAreRefused) {
  auto stepper = Make<TStepper>();
  struct Case {
    std::function<void()> call;
    String text;
  };
  const Case cases[] = {
      {[&] { stepper->Init(nullptr); }, u"ABaseTarget in TStepper.Init was passed as nil"},
      {[&] { stepper->PushTarget(nullptr); }, u"Nil target is being pushed on the stack!"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.text);
    }
  }
  // The loop above catches the base class and compares texts, so it would accept any exception
  // class. This pins the class that Init raises.
  EXPECT_THROW(stepper->Init(nullptr), EArgumentNilException);
}

// The summaries reach the task's creator as message 50, each an owned copy.
struct TSummaries {
  Ref<ITaskControl> Task;
  std::vector<TSummaryState> Received;

  // Returns once the task has initialised, so a test can call Init on the stepper right afterwards
  // and count the summary it causes.
  explicit TSummaries(const Ref<TStepper>& stepper) : Task(stepper->CreateOmniTask(u"ProjectRunner")) {
    Task->Start();
    EXPECT_TRUE(Task->WaitForInit());
  }
  // Each test declares this object after its stepper, so the task is ended here before the test
  // lets go of its own reference to the stepper.
  ~TSummaries() { Task->Terminate(5000); }
  // Takes every message that arrives within the wait.
  size_t Drain(Cardinal wait = 200) {
    TTaskMessage m;
    size_t n = 0;
    while (Task->Comm()->Receive(m, wait)) {
      EXPECT_EQ(m.MsgID, TStepper::cMsgSummaryState);
      // The message gives up its object here, and this pointer frees it at the end of the pass.
      // What is kept in Received is a copy.
      std::unique_ptr<TObject, TObjectFree> owned(m.TakeObject());
      auto* summary = dynamic_cast<TSummaryState*>(owned.get());
      if (summary) Received.push_back(*summary);
      ++n;
    }
    return n;
  }
};

TEST(Stepper, OnlyAChangedStateSendsOneSummary) {
  auto stepper = Make<TStepper>();
  TSummaries host(stepper);
  auto base = Make<TFakeTarget>();
  base->State->SetTo(TTargetState::asRunning);  // differs from a new summary
  stepper->Init(base);
  EXPECT_EQ(host.Drain(), 1u);
  ASSERT_EQ(host.Received.size(), 1u);
  EXPECT_TRUE(host.Received[0].IsRunning);
  EXPECT_FALSE(host.Received[0].IsStopped);
  EXPECT_TRUE(host.Received[0].CanStop);

  // The state is the same as in the summary already sent, so asking again sends nothing.
  stepper->TargetUpdated();
  EXPECT_EQ(host.Drain(), 0u);

  base->State->SetTo(TTargetState::asPaused);
  // Init connected the stepper to the base target's state, so an update sent by the state reaches
  // it without a call to TargetUpdated.
  base->State->SendStateUpdate();
  EXPECT_EQ(host.Drain(), 1u);
  EXPECT_TRUE(host.Received.back().IsWaiting);
  // What the host received last and what the stepper holds must agree, or the host would show an
  // outdated state.
  EXPECT_FALSE(stepper->GetSummaryState().IsDifferent(host.Received.back()));
}

// A run of short actions flips the terminate flag at every action's start and end: such a change waits for the
// stepper's timer, any other goes at once and carries the latest flags, and the end of the run sends what waits.
TEST(Stepper, AChangeOfOnlyThePerActionFlagsWaitsForTheTimer) {
  TFakeClock clock;
  // The fake clock is in place before the stepper and its task exist, so the interval is measured
  // in fake time from the start.
  TScopedClock scoped(clock);
  auto stepper = Make<TStepper>();
  TSummaries host(stepper);
  auto base = Make<TFakeTarget>();
  auto terminable = ActionOfType(TZCActionType::atStandardAction);
  terminable->SetCanTerminate(true);
  base->State->SetTo(TTargetState::asRunning);
  base->State->SetCurrentAction(terminable);
  stepper->Init(base);
  ASSERT_EQ(host.Drain(), 1u);
  // The action allows termination, but the state's own flag is not set yet, and the summary needs
  // it.
  EXPECT_FALSE(host.Received.back().CanTerminateAction);
  const auto flip = [&](bool canTerminate) {
    base->State->SetCanTerminate(canTerminate);
    base->State->SendStateUpdate();
  };

  // The fake clock stands still, so the timer is never due: what waits stays back.
  flip(true);
  EXPECT_EQ(host.Drain(), 0u);
  // The stepper's own summary follows at once; it is the message to the host that is held back.
  EXPECT_TRUE(stepper->GetSummaryState().CanTerminateAction);
  // Flipped back before it went out: nothing is owed.
  flip(false);
  // This call would send anything still waiting. Nothing goes out because the comparison is with
  // the last summary sent: that said false, and after true and false again the flag is back at
  // false.
  stepper->TargetUpdated();
  EXPECT_EQ(host.Drain(), 0u);

  // Another change goes at once, with the flag as it is now.
  flip(true);
  // The flag alone would wait, but the change to paused may not. One message carries both, so the
  // host does not get a second one for the flag.
  base->State->SetTo(TTargetState::asPaused);
  base->State->SendStateUpdate();
  ASSERT_EQ(host.Drain(), 1u);
  EXPECT_TRUE(host.Received.back().IsWaiting);
  EXPECT_TRUE(host.Received.back().CanTerminateAction);

  // Held back, then sent by the timer once its time has come.
  flip(false);
  EXPECT_EQ(host.Drain(), 0u);
  // Passes the interval with some room. The tick itself comes in real time on the task's side, so
  // the test still has to wait for the message.
  clock.Advance(TStepper::cPerActionSummaryMs + 100);
  TTaskMessage m;
  ASSERT_TRUE(host.Task->Comm()->Receive(m, 10000));  // a guard: the timer's tick comes within 100 ms
  std::unique_ptr<TObject, TObjectFree> owned(m.TakeObject());
  auto* summary = dynamic_cast<TSummaryState*>(owned.get());
  ASSERT_TRUE(summary);
  EXPECT_FALSE(summary->CanTerminateAction);
  EXPECT_TRUE(summary->IsWaiting);

  // The end of a run sends what waits at once.
  flip(true);
  EXPECT_EQ(host.Drain(), 0u);
  // The last summary sent said false and the flag is now true, so there is something to send. The
  // clock has not moved since the flip, so it is this call and not the timer that sends it.
  stepper->TargetUpdated();
  ASSERT_EQ(host.Drain(), 1u);
  EXPECT_TRUE(host.Received.back().CanTerminateAction);
}

TEST(Stepper, AStepperWithATokenOverrideSendsNoSummaryAndAnswersThatToken) {
  Ref<ICancellationTokenManage> token = CreateCancellationToken();
  auto stepper = Make<TStepper>(token);
  TSummaries host(stepper);
  auto base = Make<TFakeTarget>();
  base->State->SetTo(TTargetState::asRunning);
  stepper->Init(base);
  base->State->SetTo(TTargetState::asPaused);
  base->State->SendStateUpdate();
  EXPECT_EQ(host.Drain(), 0u);
  // The token passed to the constructor wins even though the stepper has a task here.
  EXPECT_TRUE(stepper->GetCancellationToken() == token);
  EXPECT_TRUE(stepper->GetSummaryState().IsWaiting);  // kept, only not sent

  EXPECT_FALSE(Make<TStepper>()->GetCancellationToken());  // no task, no token
}

TEST(Stepper, HostCallbacksRunOnTheMainThreadWhileTheCallerWaits) {
  ASSERT_TRUE(IsMainThread());
  auto stepper = Make<TStepper>();
  Ref<IZCApplicationInstance> opened;
  EXPECT_FALSE(stepper->OpenProject(opened, u"p.lmp", nullptr, false, false));  // no callback
  EXPECT_FALSE(stepper->ReleaseProject(nullptr, nullptr));

  Ref<IZCApplicationInstance> app = Make<TStandInApplication>();
  app->SetProjectFileName(u"/x/child.lmp5");
  Ref<IZCApplicationInstance> parent = Make<TStandInApplication>();
  parent->SetProjectFileName(u"/x/parent.lmp5");
  std::vector<String> seen;
  // The host's handlers run on the main thread alone, so they can add to seen without a lock
  // although the calls come from a worker.
  stepper->SetOnOpenProject([&](const String& file, const Ref<IZCApplicationInstance>&, bool useLog, bool) {
    EXPECT_TRUE(IsMainThread());
    seen.push_back(u"open " + file + (useLog ? u" log" : u""));
    // An empty file name stands for a host that could not open the project; OpenProject then
    // answers false.
    return file.empty() ? nullptr : app;
  });
  stepper->SetOnReleaseProject([&](const String& file, const String& parentFile) {
    EXPECT_TRUE(IsMainThread());
    seen.push_back(u"release " + file + u" from " + parentFile);
    return true;
  });
  stepper->SetOnProjectReady([&](const Ref<IZCApplicationInstance>& a) {
    EXPECT_TRUE(IsMainThread());
    EXPECT_TRUE(a == app);
    seen.push_back(u"ready");
  });
  std::atomic<bool> done{false};
  bool openedOne = false, openedNone = true, released = false;
  // The calls come from a second thread because each waits for its callback, and the main thread
  // has to stay free to run it. The three flags start at the opposite of what is expected, so a
  // call that never happened shows up as a failure.
  std::thread run([&] {
    Ref<IZCApplicationInstance> instance;
    openedOne = stepper->OpenProject(instance, u"p.lmp", nullptr, true, false) && instance == app;
    openedNone = stepper->OpenProject(instance, u"", nullptr, false, false);
    released = stepper->ReleaseProject(app, parent);
    stepper->ProjectReady(app);
    // Set last, because the main thread keeps processing callbacks until it sees this. Joining
    // earlier would block both threads: the worker waiting for its callback, the main thread
    // waiting for the worker.
    done = true;
  });
  while (!done) CheckSynchronize(10);
  run.join();
  EXPECT_TRUE(openedOne);
  EXPECT_FALSE(openedNone);
  EXPECT_TRUE(released);
  EXPECT_EQ(seen, (std::vector<String>{u"open p.lmp log", u"open ",
                                         u"release /x/child.lmp5 from /x/parent.lmp5", u"ready"}));
}

}  // namespace
}  // namespace Kestrix::Testing
