// The branch thread of a parallel group on its own: a pseudo list with test actions, run on a thread of the
// branch pool, with the group's part (start, stop, terminate, the end handler) played by the test.
#include "Core/Stepping/Kestrix.Core.Stepping.Target.Runner.Thread.h"

#include <atomic>

#include "Core/Actions/Kestrix.Core.Actions.BreakPoint.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.DependencyRunner.h"
#include "RTL/Clock.h"
#include "RunnerTestSupport.h"

namespace Kestrix::Testing {
namespace {

// Raises out of the runner's step itself, as an engine fault would, not out of its execution.
class TRaisingStartAction : public TRunnerTestAction {
 public:
  void StartAction(const Ref<IZCActionContext>&) override { throw EInvalidOperation(u"the step broke down"); }
};

struct TBranchWorld {
  TBranchWorld() : Pseudo(Make<TTarget>(W.List->GetTargetID(), W.Project->Variables)) {}
  ~TBranchWorld() { Pool->Free(); }

  Ref<TRunnerTestAction> Add(const String& description, TRunOutcome outcome = TRunOutcome::Succeed) {
    return W.Add(description, outcome, Pseudo->GetRootAction());
  }
  TTargetRunnerThread* NewThread() {
    TTargetRunnerThread* thread =
        New<TTargetRunnerThread>(*Pool, W.Project, Token, Make<TTargetDependencyChain>(), W.Project->Variables, W.App,
                                 Pseudo);
    thread->SetOnRunnerTerminate([this] {
      EndedOn.store(TThread::CurrentThreadID());
      ++Ended;
    });
    return thread;
  }

  TRunWorld W;
  // One thread: a branch that ran before must have given it back.
  TTargetRunnerThreadPool* Pool = New<TTargetRunnerThreadPool>(1);
  Ref<TTarget> Pseudo;
  Ref<ICancellationTokenManage> Token = CreateCancellationToken();
  std::atomic<Integer> Ended{0};
  std::atomic<TThreadID> EndedOn{0};
};

TEST(TargetRunnerThreadConcurrency, AStartedBranchRunsOnItsThreadAndCallsTheHandlerThere) {
  TBranchWorld b;
  auto one = b.Add(u"one");
  auto two = b.Add(u"two");
  TTargetRunnerThread* thread = b.NewThread();
  thread->Start();
  thread->WaitFor();
  EXPECT_TRUE(thread->GetFinished());
  EXPECT_TRUE(thread->GetRunResult());
  EXPECT_FALSE(thread->GetBuildStopped());
  EXPECT_EQ(one->Executions.load() + two->Executions.load(), 2);
  EXPECT_EQ(b.Ended.load(), 1);
  EXPECT_NE(b.EndedOn.load(), TThread::CurrentThreadID());
  // The branch's records are async ones, and a pseudo list posts no list records.
  auto starts = b.W.App->Channel->RecordsOf<TCoreActionStartMessage>();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_TRUE(starts[0].IsAsync);
  EXPECT_TRUE(b.W.App->Channel->RecordsOf<TCoreActionListStartMessage>().empty());
  thread->Free();
}

TEST(TargetRunnerThreadConcurrency, AThreadFreedWithoutStartEndsWithoutRunningAnything) {
  TBranchWorld b;
  auto one = b.Add(u"one");
  // Stopped first, as the group does: finished with the results of a runner that never ran.
  TTargetRunnerThread* stopped = b.NewThread();
  stopped->StopSignalled();
  stopped->WaitFor();
  EXPECT_TRUE(stopped->GetFinished());
  EXPECT_TRUE(stopped->GetRunResult());
  EXPECT_FALSE(stopped->GetBuildStopped());
  stopped->Free();
  EXPECT_EQ(b.Ended.load(), 1);
  // Freed without a stop or a start: it never had a thread, so there is nothing to release or wait for.
  TTargetRunnerThread* never = b.NewThread();
  never->Free();
  EXPECT_EQ(one->Executions.load(), 0);
  EXPECT_EQ(b.Ended.load(), 1);
  // Started, then freed before anything waited for it: the free stops it and waits for its end.
  TTargetRunnerThread* started = b.NewThread();
  started->Start();
  started->Free();
  EXPECT_EQ(b.Ended.load(), 2);
  EXPECT_EQ(b.Pool->ThreadCount(), 1);
}

TEST(TargetRunnerThreadConcurrency, ABranchWithoutExecutableChildrenSucceedsAtOnce) {
  TBranchWorld b;
  auto off = b.Add(u"off");
  off->SetEnabled(false);
  TTargetRunnerThread* thread = b.NewThread();
  thread->Start();
  thread->WaitFor();
  EXPECT_TRUE(thread->GetFinished());
  EXPECT_TRUE(thread->GetRunResult());
  EXPECT_EQ(off->Executions.load(), 0);
  // Terminating a finished branch does nothing.
  thread->TerminateAction();
  thread->StopSignalled();
  EXPECT_TRUE(thread->GetRunResult());
  thread->Free();
}

TEST(TargetRunnerThreadConcurrency, ABreakpointInABranchNeverPausesIt) {
  TBranchWorld b;
  auto one = b.Add(u"one");
  auto two = b.Add(u"two");
  one->CreateBreakPoint()->SetEnabled(true);
  two->CreateBreakPoint()->SetEnabled(true);
  TTargetRunnerThread* thread = b.NewThread();
  thread->Start();
  thread->WaitFor();
  EXPECT_TRUE(thread->GetRunResult());
  EXPECT_EQ(two->Executions.load(), 1);
  EXPECT_TRUE(b.W.App->Channel->RecordsOf<TCoreActionBreakPointMessage>().empty());
  thread->Free();
}

TEST(TargetRunnerThreadConcurrency, ARaisingBranchFailsWithItsMessageAndStillCallsTheHandler) {
  TBranchWorld b;
  auto raising = MakeAction<TRaisingStartAction>(u"raising");
  raising->SetParent(b.Pseudo->GetRootAction());
  raising->SetRootObject(Ref<ISerializable>(b.W.Project.get()));
  TTargetRunnerThread* thread = b.NewThread();
  thread->Start();
  thread->WaitFor();
  EXPECT_FALSE(thread->GetFinished());
  EXPECT_FALSE(thread->GetRunResult());
  EXPECT_FALSE(thread->GetBuildStopped());
  EXPECT_EQ(thread->GetErrors(), u"the step broke down");
  EXPECT_EQ(b.Ended.load(), 1);
  thread->Free();
  // Nothing left the pool's only thread: the next branch runs on it.
  raising->SetEnabled(false);
  auto next = b.Add(u"next");
  TTargetRunnerThread* after = b.NewThread();
  after->Start();
  after->WaitFor();
  EXPECT_TRUE(after->GetRunResult());
  EXPECT_EQ(next->Executions.load(), 1);
  EXPECT_EQ(b.Pool->ThreadCount(), 1);
  after->Free();
}

TEST(TargetRunnerThreadConcurrency, AStopOrATerminateReachesTheRunningAction) {
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stop" : "terminate");
    TBranchWorld b;
    auto waiting = b.Add(u"waiting", TRunOutcome::WaitUntilTerminated);
    auto after = b.Add(u"after");
    TTargetRunnerThread* thread = b.NewThread();
    thread->Start();
    ASSERT_EQ(waiting->Running.WaitFor(10000), TWaitResult::wrSignaled);
    if (stop) {
      thread->StopSignalled();
    } else {
      // The runner offers the terminate once the action is under way.
      for (int i = 0; i < 1000 && waiting->Terminations.load() == 0; ++i) {
        thread->TerminateAction();
        SystemClock().Sleep(5);
      }
    }
    thread->WaitFor();
    EXPECT_FALSE(thread->GetRunResult());
    EXPECT_EQ(after->Executions.load(), 0);
    EXPECT_EQ(stop ? waiting->Stops.load() : waiting->Terminations.load(), 1);
    thread->Free();
  }
}

}  // namespace
}  // namespace Kestrix::Testing
