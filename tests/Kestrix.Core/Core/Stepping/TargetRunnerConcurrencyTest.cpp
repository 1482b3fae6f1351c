// Commands from a second thread while the runner's loop runs an action: the stepper's side and the run's side
// share the state, the current and next actions and the channel.
#include <thread>

#include "FlowTestActions.h"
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
        w.Stepper->GetCancellationToken()->Cancel();
        runner->InteruptWithStop();
        break;
      case TRequest::Stop:
        w.Stepper->GetCancellationToken()->Cancel();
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

// "Wait" ends on a stop, "Hold" only when the test releases it; the rest are the engine's block actions.
Ref<IZCAction> StopTestAction(const TFlowToken& t, TRunWorld& w) {
  if (t.Head == u"Wait" || t.Head == u"Hold") {
    auto a = Make<TRunnerTestAction>();
    a->Outcome = t.Head == u"Wait" ? TRunOutcome::WaitUntilTerminated : TRunOutcome::WaitUntilReleased;
    return a;
  }
  return MakeCoreFlowAction(t, w);
}

String StartedOf(TRunWorld& w) {
  String out;
  for (const auto& r : w.App->Channel->RecordsOf<TCoreActionStartMessage>())
    out += (out.empty() ? String() : String(u" ")) + r.ActionDescription;
  return out;
}

// A stop of the run while the Wait or Hold action runs. A stop ends the action of a Try where it is, skips the
// rest and runs the Finally and End of every open Try, innermost first, no Catch; a Finally that is running
// is not cut short, and the stop goes on after its End. The list then ends stopped.
TEST(TargetRunnerConcurrency, AStopRunsTheFinallyOfEveryOpenTryAndSkipsTheRest) {
  struct TCase {
    const char16_t* Tree;
    const char16_t* Order;
  } cases[] = {
      {u"Try{Wait a} Finally{f} End after", u"Try Wait Finally f End"},
      {u"Try{Wait a} Catch{c} Finally{f} End after", u"Try Wait Finally f End"},
      {u"Try{Wait a} Catch{c} End after", u"Try Wait End"},
      {u"Try2{Wait a} Finally{f} End after", u"Try2 Wait Finally f End"},  // no retry after a stop
      {u"Wait after", u"Wait"},
      {u"Try.out{b Try.in{Wait a} Finally.in{f.in} End.in c} Catch.out{x} Finally.out{f.out} End.out after",
       u"Try.out b Try.in Wait Finally.in f.in End.in Finally.out f.out End.out"},
      // A Try inside the Finally of the stop runs whole.
      {u"Try.out{Wait} Finally.out{Try.in{g} Finally.in{f.in} End.in h} End.out after",
       u"Try.out Wait Finally.out Try.in g Finally.in f.in End.in h End.out"},
      // The stop comes while a Finally runs.
      {u"Try{a} Finally{Hold f} End after", u"Try a Finally Hold f End"},
      {u"Try.out{Try.in{a} Finally.in{Hold f} End.in b} Finally.out{f.out} End.out after",
       u"Try.out Try.in a Finally.in Hold f End.in Finally.out f.out End.out"},
      {u"Try.out{a} Finally.out{Try.in{Hold g} Finally.in{f.in} End.in h} End.out after",
       u"Try.out a Finally.out Try.in Hold g Finally.in f.in End.in h End.out"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Tree));
    TRunWorld w;
    AddRunVariables(w);
    auto actions = BuildFlowTree(w, c.Tree, StopTestAction);
    const bool inFinally = actions.count(u"Hold") > 0;
    Ref<TRunnerTestAction> stopped(dynamic_cast<TRunnerTestAction*>(actions[inFinally ? u"Hold" : u"Wait"].get()));
    ASSERT_TRUE(stopped);
    std::thread run([&] { w.Stepper->ProcessCommands(w.Runner, TSteppingMode::None, nullptr); });
    ASSERT_EQ(stopped->Running.WaitFor(10000), wrSignaled);
    w.Stepper->GetCancellationToken()->Cancel();
    w.Runner->InteruptWithStop();
    EXPECT_EQ(stopped->Stops.load(), inFinally ? 0 : 1);
    stopped->Released.SetEvent();
    run.join();
    EXPECT_EQ(StartedOf(w), c.Order);
    EXPECT_EQ(w.Var(cCaughtErrorsVariable), u"-");  // no Catch ran
    EXPECT_FALSE(w.Runner->GetRunResult());
    EXPECT_TRUE(w.Runner->GetStepState()->GetBuildStopped());
    auto ends = w.App->Channel->RecordsOf<TCoreActionListEndMessage>();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_FALSE(ends[0].ActionListResult);
    EXPECT_EQ(w.Runner->ExceptionBlockStack()->Depth(), 0);
    EXPECT_TRUE(w.Runner->CallStack().empty());
  }
}

// A terminate while a stop runs the Finally blocks ends the list at once: the second request is the way out
// of a Finally that does not end.
TEST(TargetRunnerConcurrency, ATerminateDuringTheFinallyOfAStopEndsTheListAtOnce) {
  TRunWorld w;
  AddRunVariables(w);
  auto actions = BuildFlowTree(w, u"Try.out{Try.in{Wait} Finally.in{Wait2 f} End.in} Finally.out{g} End.out after",
                               [](const TFlowToken& t, TRunWorld& world) -> Ref<IZCAction> {
                                 if (t.Head == u"Wait") {
                                   auto a = Make<TRunnerTestAction>();
                                   a->Outcome = TRunOutcome::WaitUntilTerminated;
                                   return a;
                                 }
                                 return MakeCoreFlowAction(t, world);
                               });
  auto first = dynamic_cast<TRunnerTestAction*>(actions[u"Wait"].get());
  auto second = dynamic_cast<TRunnerTestAction*>(actions[u"Wait2"].get());
  std::thread run([&] { w.Stepper->ProcessCommands(w.Runner, TSteppingMode::None, nullptr); });
  ASSERT_EQ(first->Running.WaitFor(10000), wrSignaled);
  w.Stepper->GetCancellationToken()->Cancel();
  w.Runner->InteruptWithStop();
  ASSERT_EQ(second->Running.WaitFor(10000), wrSignaled);
  w.Runner->InteruptWithStop();  // a second stop changes nothing
  EXPECT_EQ(second->Stops.load(), 0);
  ASSERT_TRUE(WaitUntil([&] { return w.Runner->GetStepState()->CanTerminateAction(); }));
  w.Runner->InteruptWithTerminateAction();
  run.join();
  EXPECT_EQ(StartedOf(w), u"Try.out Try.in Wait Finally.in Wait2");
  EXPECT_EQ(second->Terminations.load(), 1);
  EXPECT_FALSE(w.Runner->GetRunResult());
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
