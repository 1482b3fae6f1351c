// The host's commands reach a dependency runner's list through the stepper's task while the run goes on on
// another thread, and runners on two threads share one call chain.
#include <thread>

#include "DependencyRunnerTestSupport.h"

namespace Kestrix::Testing {
namespace {

// Polls about once a millisecond, up to 5000 times, and then gives up with false, so a state that
// never comes fails the test and does not hang it.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(TargetDependencyRunnerConcurrency, CommandsThroughTheStepperTaskDuringARun) {
  enum class TRequest { Pause, Stop, Terminate, SkipThenTerminate };
  for (TRequest request : {TRequest::Pause, TRequest::Stop, TRequest::Terminate, TRequest::SkipThenTerminate}) {
    SCOPED_TRACE(static_cast<int>(request));
    TDependencyWorld w;
    w.Stepper = Make<TStepper>();
    // The commands below go through this task's queue, so it has to be running before the first is
    // sent.
    Ref<ITaskControl> task = w.Stepper->CreateOmniTask(u"ProjectRunner");
    task->Start();
    ASSERT_TRUE(task->WaitForInit());
    w.List(u"D");
    Ref<ITarget> a = w.List(u"A");
    a->GetDependencies()->Add(u"D", nullptr, false, true);
    Ref<TRunnerTestAction> waits = w.ActionOf(a);
    // The first action of A blocks in its run until it is told to end, which keeps the run in
    // progress while commands arrive.
    waits->Outcome = TRunOutcome::WaitUntilTerminated;
    waits->SetIgnoreFailure(true);
    // Follows the blocking action in A. It must not execute for any of the four requests, which
    // shows that the run ended at the first action.
    auto second = MakeAction<TRunnerTestAction>(u"second");
    second->SetParent(a->GetRootAction());
    second->SetRootObject(Supports<ISerializable>(w.Project));
    auto runner = w.Runner(true);

    std::thread run([&] {
      // An exception that left the thread's function would end the whole process, so it is
      // recorded as a failure here.
      try {
        w.Run(runner, a);
      } catch (const Exception& e) {
        ADD_FAILURE() << StringToUTF8(e.Message());
      }
    });
    // Waits until the action is really executing. A command sent earlier could meet a state that
    // does not allow it and be dropped.
    ASSERT_EQ(waits->Running.WaitFor(10000), wrSignaled);
    Ref<ISteppingTargetState> state = runner->GetStepState();
    Ref<ITaskEndpoint> commands = task->Comm();
    switch (request) {
      case TRequest::Pause:
        commands->Send(TStepper::cMsgPause);
        // Pausing takes two steps: the request is noted while the action still runs, and the run
        // is paused once that action has ended. The event ends it, so it must not be set before
        // the first step has been seen.
        EXPECT_TRUE(WaitUntil([&] { return state->GetIsPausing(); }));
        waits->Terminated.SetEvent();
        EXPECT_TRUE(WaitUntil([&] { return state->GetIsPaused(); }));
        task->CancellationToken()->Cancel();
        commands->Send(TStepper::cMsgStop);
        break;
      case TRequest::Stop:
        task->CancellationToken()->Cancel();
        commands->Send(TStepper::cMsgStop);
        break;
      case TRequest::Terminate:
        // The stepper drops a terminate command while the state does not allow it, and nothing
        // would then end the action.
        EXPECT_TRUE(WaitUntil([&] { return state->CanTerminateAction(); }));
        commands->Send(TStepper::cMsgTerminate);
        break;
      case TRequest::SkipThenTerminate:
        // No action here offers to skip a pause, so the command is dropped and the run goes on.
        commands->Send(TStepper::cMsgSkipPauseInterval);
        EXPECT_TRUE(WaitUntil([&] { return state->CanTerminateAction(); }));
        commands->Send(TStepper::cMsgTerminate);
        break;
    }
    run.join();
    EXPECT_EQ(w.Started(), (std::vector<String>{u"D", u"A"}));
    EXPECT_EQ(second->Executions.load(), 0);
    EXPECT_EQ(waits->Terminations.load(), request == TRequest::Terminate || request == TRequest::SkipThenTerminate ? 1 : 0);
    // After a pause the action has already ended when the stop arrives, so the stop reaches an
    // action in the Stop case alone.
    EXPECT_EQ(waits->Stops.load(), request == TRequest::Stop ? 1 : 0);
    EXPECT_EQ(waits->PauseSkips.load(), 0);
    EXPECT_EQ(w.Stepper->TargetCount(), 0);
    EXPECT_TRUE(task->Terminate(5000));
  }
}

TEST(TargetDependencyRunnerConcurrency, TwoRunnersShareOneChain) {
  // Whether the two runs overlap at D depends on timing, so the test is repeated.
  for (int round = 0; round < 10; ++round) {
    TDependencyWorld w;
    w.List(u"D");
    w.List(u"A")->GetDependencies()->Add(u"D", nullptr, false, true);
    w.List(u"X")->GetDependencies()->Add(u"d", nullptr, false, true);
    Ref<ITargetsRunning> running = Make<TTargetsRunning>();
    auto runOn = [&](const String& id) {
      // Each thread has its own stepper and runner. What they share is the list of running
      // targets, the variables and the call chain.
      Ref<IStepper> stepper = NewStepper();
      auto runner = Make<TTargetDependencyRunner>(w.App, stepper, running, w.Project->GetVariables(), w.Chain,
                                                  nullptr);
      runner->SetProject(w.Project);
      runner->SetTarget(w.ListOf(id));
      stepper->ProcessCommands(runner, TSteppingMode::None, nullptr);
      EXPECT_TRUE(runner->GetRunResult());
    };
    std::thread first([&] { runOn(u"A"); });
    std::thread second([&] { runOn(u"X"); });
    first.join();
    second.join();
    std::vector<String> started = w.Started();
    const auto count = [&](const String& name) { return std::count(started.begin(), started.end(), name); };
    EXPECT_EQ(count(u"A"), 1);
    EXPECT_EQ(count(u"X"), 1);
    // Both may find D not yet run; a second run at the same time is a copy.
    EXPECT_GE(count(u"D"), 1);
    EXPECT_LE(count(u"D"), 2);
    EXPECT_TRUE(w.Chain->HasRun(u"D"));
    // The counter belongs to the original action. A copy of D counts its own run, so even two
    // starts of D leave at most one here.
    EXPECT_LE(w.ActionOf(w.ListOf(u"D"))->Executions.load(), 1);
  }
}

}  // namespace
}  // namespace Kestrix::Testing
