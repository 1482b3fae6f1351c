// Commands from a second thread while the runner's loop runs an action: the stepper's side and the run's side
// share the state, the current and next actions and the channel.
#include <thread>

#include "RunnerTestSupport.h"

namespace Kestrix::Testing {
namespace {

enum class TRequest { Pause, Stop, Terminate, SkipPause };

bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(TargetRunnerConcurrency, RequestsFromAnotherThreadDuringARun) {
  struct Case {
    TRequest Request;
    bool SecondRuns;
    bool RunResult;
  } cases[] = {
      {TRequest::Pause, false, false},
      {TRequest::Stop, false, false},
      {TRequest::Terminate, false, false},
      {TRequest::SkipPause, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Request));
    TRunWorld w;
    auto first = w.Add(u"waits", TRunOutcome::WaitUntilTerminated);
    first->SetIgnoreFailure(true);
    auto second = w.Add(u"second");
    Ref<TTargetRunner> runner = w.Runner;
    std::thread run([&] { w.Stepper->ProcessCommands(runner, TSteppingMode::None, nullptr); });
    ASSERT_EQ(first->Running.WaitFor(10000), wrSignaled);
    Ref<ISteppingTargetState> state = runner->GetStepState();
    switch (c.Request) {
      case TRequest::Pause:
        runner->InteruptWithPause();
        first->Terminated.SetEvent();  // the action ends by itself
        EXPECT_TRUE(WaitUntil([&] { return state->GetIsPaused(); }));
        w.Stepper->GetCancellationToken()->Signal();
        runner->InteruptWithStop();
        break;
      case TRequest::Stop:
        w.Stepper->GetCancellationToken()->Signal();
        runner->InteruptWithStop();
        break;
      case TRequest::Terminate:
        EXPECT_TRUE(WaitUntil([&] { return state->CanTerminateAction(); }));
        runner->InteruptWithTerminateAction();
        break;
      case TRequest::SkipPause:
        runner->InteruptWithSkipPauseInterval();
        break;
    }
    run.join();
    EXPECT_EQ(second->Executions.load(), c.SecondRuns ? 1 : 0);
    EXPECT_EQ(runner->GetRunResult(), c.RunResult);
    EXPECT_EQ(first->Terminations.load(), c.Request == TRequest::Terminate ? 1 : 0);
    EXPECT_EQ(first->Stops.load(), c.Request == TRequest::Stop ? 1 : 0);
    EXPECT_EQ(first->PauseSkips.load(), c.Request == TRequest::SkipPause ? 1 : 0);
    EXPECT_TRUE(runner->CallStack().empty() || !c.RunResult);
  }
}

// An action's reader thread opens and closes message groups while the action itself does too.
TEST(TargetRunnerConcurrency, GroupsFromTwoThreadsKeepTheGroupNameStackWhole) {
  TRunWorld w;
  auto a = w.Add(u"acting");
  constexpr int cRounds = 200;
  auto groups = [&](const String& name) {
    for (int i = 0; i < cRounds; ++i) {
      w.Runner->SendStartMessageGroup(a, name, TMessageGroupType::gtConsole, TStatusTag::Information);
      w.Runner->SendEndMessageGroup(a, TStatusTag::Information);
    }
  };
  std::thread reader(groups, String(u"reader"));
  groups(u"action");
  reader.join();
  auto ends = w.App->Channel->RecordsOf<TCoreActionEndMessageGroupMessage>();
  ASSERT_EQ(ends.size(), 2u * cRounds);
  for (const auto& r : ends) EXPECT_FALSE(r.GroupName.empty());
}

}  // namespace
}  // namespace Kestrix::Testing
