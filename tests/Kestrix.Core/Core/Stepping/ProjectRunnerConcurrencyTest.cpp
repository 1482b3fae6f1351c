/*
 * Runs the project runner, its stepper and its project task together on real threads and checks
 * what the host sees. The world fixture builds a small project, hands it to the runner and then
 * pumps the runner's messages on the test's thread; state changes, completions and exceptions
 * reach the host through that pump. The tests therefore wait by pumping until a condition holds,
 * and then read the records that the run posted to the application's channel. A fake clock makes
 * delays end at once, while actions that wait for a stop or a terminate hold a run at a known
 * point.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "Core/Actions/Kestrix.Core.Actions.Delay.h"
#include "Core/Actions/Kestrix.Core.Actions.RunActionListAction.h"
#include "Core/Actions/Kestrix.Core.Actions.TryExceptFinallyActions.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"
#include "Core/Stepping/Kestrix.Core.Stepping.ProjectRunner.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Core/Utils/Kestrix.Core.Utils.Windows.h"
#include "Core/Stepping/Kestrix.Core.Stepping.TargetState.h"
#include "RTL/Clock.h"
#include "RunnerTestSupport.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

// A project task whose run raises on the run's thread.
class TRaisingProjectTask : public TProjectTask {
 public:
  using TProjectTask::TProjectTask;

 protected:
  void HandleCommandRun(const Ref<IStepper>&) override { throw Exception(u"the run broke"); }
};

// The project task with its command handlers in reach.
class TOpenProjectTask : public TProjectTask {
 public:
  using TProjectTask::HandleCommandRun;
  using TProjectTask::HandleCommandStepInto;
  using TProjectTask::HandleCommandStepOver;
  using TProjectTask::TProjectTask;
};

// A stepper whose task fails on a pause command.
class TFailingStepper : public TStepper {
 protected:
  void OnMessagePause(TTaskMessage&) override { throw Exception(u"the stepper broke"); }
};

// A stepper that cannot make its task.
class TTasklessStepper : public TStepper {
 public:
  // Without a task there is nothing to control, which makes Init raise its controller text.
  Ref<ITaskControl> CreateOmniTask(const String&) override { return nullptr; }
};

// A debugging host's runner: it sends the step commands itself, and may make a project task of its own.
class TDebugRunner : public TProjectRunner {
 public:
  using TProjectRunner::Post;
  // Read when the runner asks for a project task, so set it before Start.
  bool RaisingTask = false;

 protected:
  Ref<TProjectTask> CreateProjectRunnerTask(const Ref<IStepper>& AStepper, const Ref<ITaskEndpoint>& AChannel,
                                            const Ref<ICancellationTokenManage>& AToken) override {
    // The order of the arguments changes here: this hook gets the channel before the token, while
    // the task's constructor takes the token first.
    if (RaisingTask) return Make<TRaisingProjectTask>(AStepper, AToken, AChannel);
    return TProjectRunner::CreateProjectRunnerTask(AStepper, AChannel, AToken);
  }
};

// Records the start and completion notices of every run in the process while it lives.
class TNoticeRecorder : public TInterfacedObject, public virtual IProjectRunnerMessageSubscriber {
 public:
  // Mode has a meaning only for a start notice and Result only for a completion; in the other kind
  // they hold the fillers smRun and false. The counted Project keeps the project alive as long as
  // the record.
  struct TNotice {
    Cardinal Id;
    Ref<IZCProject> Project;
    TProjectStartMode Mode;
    bool Result;
  };
  void ProjectRunnerMessage(void* message) override {
    const Cardinal id = *static_cast<const Cardinal*>(message);
    std::lock_guard<std::mutex> g(FGuard);
    if (id == cProjectStartedMessage) {
      auto* m = static_cast<TProjectStartedMessage*>(message);
      FNotices.push_back({id, m->Project, m->StartMode, false});
    } else if (id == cProjectCompletedMessage) {
      auto* m = static_cast<TProjectCompletedMessage*>(message);
      FNotices.push_back({id, m->Project, TProjectStartMode::smRun, m->Result});
    }
  }
  std::vector<TNotice> Notices() {
    std::lock_guard<std::mutex> g(FGuard);
    return FNotices;
  }

 private:
  std::mutex FGuard;
  std::vector<TNotice> FNotices;
};

// Subscribes to the process-wide service with filter 0, so it gets both kinds of notice from
// whatever project runs meanwhile. The destructor must unsubscribe because the service outlives
// the scope. Declare it before the world, so that it is destroyed after it.
struct TScopedNotices {
  Ref<TNoticeRecorder> Recorder = Make<TNoticeRecorder>();
  TScopedNotices() { ProjectRunnerMessageService()->SubScribe(Subscriber(), 0); }
  ~TScopedNotices() { ProjectRunnerMessageService()->UnSubScribe(Subscriber()); }
  Ref<IProjectRunnerMessageSubscriber> Subscriber() { return Ref<IProjectRunnerMessageSubscriber>(Recorder.get()); }
};

// The new action becomes the parent's last child, so the order of the calls is the order in which
// the actions run.
Ref<IZCAction> Delay(const Ref<IZCAction>& parent, const String& what) {
  Ref<IZCAction> delay = Make<TZCDelayAction>();
  delay->SetDescription(what);
  delay->SetParent(parent);
  return delay;
}

// The Try, Catch, Finally and End of one block are siblings under the same parent. A block is
// built by calling this for each of them in that order.
template <class T>
Ref<IZCAction> Under(const Ref<IZCAction>& parent) {
  Ref<IZCAction> action = Make<T>();
  action->SetParent(parent);
  return action;
}

// A project whose main list holds the delays "first" and "second".
struct TRunnerWorld {
  // The clock and its scope come first because members are destroyed in reverse order: the runner
  // and the stepper are gone before the fake clock is taken away.
  TFakeClock Clock;  // the delays end at once
  TScopedClock ClockScope{Clock};
  Ref<TProjectApplication> App = Make<TProjectApplication>();
  Ref<IZCProject> Project = TCoreIoC::Resolve<IZCProject>();
  Ref<ITarget> Main = Project->GetActionLists()->GetListByIndex(0);
  Ref<IZCAction> Root = Main->GetRootAction();
  Ref<IZCAction> First = Delay(Root, u"first");
  Ref<IZCAction> Second = Delay(Root, u"second");
  Ref<TStepper> Stepper = Make<TStepper>();
  TDebugRunner Runner;
  // Counts the completions of this runner over its whole life; waits compare it with an earlier
  // value and do not reset it.
  int Completed = 0;
  std::thread::id CompletedOn;
  std::vector<String> Raised;  // what surfaced out of Pump on this thread

  TRunnerWorld() {
    App->Project = Project;
    // The callback keeps a pointer to this world, so the world must stay where it was made. The
    // thread id is stored so that a test can prove that the completion came through the host's
    // pump.
    Runner.OnCompleted = [this](TProjectRunner&) {
      ++Completed;
      CompletedOn = std::this_thread::get_id();
    };
  }
  ~TRunnerWorld() {
    // Shutdown raises when Init was not called, and an exception leaving a destructor would end
    // the process. One test makes a world that it does not start, so the check is needed.
    if (Runner.State().FHasController) Runner.Shutdown();
  }

  // Init has to come first, as SetProject raises on a runner that has no stepper yet.
  void Start() {
    Runner.Init(Stepper);
    Runner.SetProject(App, Project);
  }
  // Pumps until done holds; false after a minute. The bound is on the clock, not on a count of pumps: a pump
  // returns early for every message, so a count runs out fast on a busy run. The engine's time moves on while
  // the host waits, so that the stepper's timer sends a summary it holds back (one that differs only in the
  // flags each action flips).
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      Clock.Advance(TStepper::cPerActionSummaryMs);
      try {
        Runner.Pump(50);
      } catch (const Exception& e) {
        // Keeping the text and pumping on lets a run that raised still reach its completion.
        Raised.push_back(e.Message());
      }
    }
    // Asks once more, so a condition that the last pump fulfilled counts even when the deadline
    // has passed.
    return done();
  }
  bool WaitCompleted(int before) {
    return PumpUntil([&] { return Completed > before; });
  }
  bool RunAndWait() {
    // Taken before Run, so a completion of an earlier run cannot end the wait: for a second run
    // the value is 1 and the wait lasts until the count is 2.
    const int before = Completed;
    Runner.Run();
    return WaitCompleted(before);
  }
  bool Paused() {
    return PumpUntil([&] { return Runner.State().IsWaiting(); });
  }
  // Pumps until done holds and the step that brought it about has ended paused. Right after a step command
  // the host's copy of the state still says paused from before the step while the step's records already
  // arrive, and a command the stepper gets while the step runs is dropped; the stepper's own summary follows
  // the run's thread at once.
  bool PausedAfterStep(const std::function<bool()>& done) {
    return PumpUntil([&] { return done() && Stepper->GetSummaryState().IsWaiting && Runner.State().IsWaiting(); });
  }
  // The descriptions come in the order of the start records and add up over the runs of one world,
  // so two runs of "first" and "second" give four entries.
  std::vector<String> Started() {
    std::vector<String> out;
    for (const auto& r : App->Channel->RecordsOf<TCoreActionStartMessage>()) out.push_back(r.ActionDescription);
    return out;
  }
  size_t StartRecords() { return App->Channel->RecordsOf<TCoreBuildStartMessage>().size(); }
  size_t EndRecords() { return App->Channel->RecordsOf<TCoreBuildEndMessage>().size(); }
  Ref<TProjectTask> Task() { return Runner.ProjectTask(); }
};

TEST(ProjectRunnerConcurrency, MisuseRaisesItsTextAndRequestsWithoutAProjectAreIgnored) {
  TRunnerWorld world;
  // The texts are compared whole, so a change of wording in the engine has to be made here too.
  const String notInit =
      u"Init needs to be called before interacting with the Project Runner. The stepper has not been initialise.";
  for (auto call : std::vector<std::function<void(TProjectRunner&)>>{
           [](TProjectRunner& r) { r.Run(); }, [](TProjectRunner& r) { r.Stop(); },
           [](TProjectRunner& r) { r.TerminateAction(); }, [](TProjectRunner& r) { r.SkipPauseInterval(); },
           [](TProjectRunner& r) { r.Shutdown(); }, [](TProjectRunner& r) { r.SetProject(nullptr, nullptr); }}) {
    try {
      call(world.Runner);
      // Reached only if the call did not raise. It records the failure and lets the loop go on to
      // the next call.
      ADD_FAILURE() << "no exception";
    } catch (const EProjectRunnerException& e) {
      EXPECT_EQ(e.Message(), notInit);
    }
  }
  world.Runner.Init(world.Stepper);
  try {
    world.Runner.Init(world.Stepper);
    ADD_FAILURE() << "no exception";
  } catch (const EProjectRunnerException& e) {
    EXPECT_EQ(e.Message(), u"Init can only be called once for the project runner.");
  }
  // After Init a run without a project is no longer misuse: it is dropped without an exception,
  // and the pump below shows that no completion follows.
  world.Runner.Run();  // no project yet
  world.Runner.Pump(50);
  EXPECT_EQ(world.Completed, 0);
  EXPECT_FALSE(world.Runner.State().CanRun());
  EXPECT_FALSE(world.Runner.GetRunResult());
}

// Init can fail at two points: a null stepper is not a worker at all, and a real worker may return
// no task for the controller. Each case gets a runner of its own, and after the failure that
// runner must hold no controller.
TEST(ProjectRunnerConcurrency, InitRaisesForAStepperThatIsNoWorkerOrMakesNoTask) {
  struct TCase {
    Ref<IStepper> Stepper;
    const char16_t* Text;
  };
  for (const TCase& c :
       {TCase{nullptr, u"The debug stepper passed to TProjectRunner is not an omni thread worker."},
        TCase{Make<TTasklessStepper>(), u"The ProjectRunner could not create a controller for the stepper."}}) {
    TProjectRunner runner;
    try {
      runner.Init(c.Stepper);
      ADD_FAILURE() << "no exception";
    } catch (const EProjectRunnerException& e) {
      EXPECT_EQ(e.Message(), c.Text);
    }
    EXPECT_FALSE(runner.State().FHasController);
  }
}

TEST(ProjectRunnerConcurrency, ARunPostsOneStartAndOneEndRecordAndAnnouncesItself) {
  TScopedNotices notices;
  TRunnerWorld world;
  world.Start();
  ASSERT_TRUE(world.RunAndWait());
  // The list runs on a thread of its own, so equal ids show that the callback was made from Pump
  // and not from the run.
  EXPECT_EQ(world.CompletedOn, std::this_thread::get_id());
  EXPECT_TRUE(world.Runner.GetRunResult());
  EXPECT_TRUE(world.Task()->SetupDone());
  EXPECT_EQ(world.Started(), (std::vector<String>{u"first", u"second"}));
  auto starts = world.App->Channel->RecordsOf<TCoreBuildStartMessage>();
  ASSERT_EQ(starts.size(), 1u);
  // Checked apart from the comparison below, which two empty strings would also pass.
  EXPECT_FALSE(starts[0].StartedBy.empty());
  EXPECT_EQ(starts[0].StartedBy, TWindowsUtils::WindowsUserID());
  EXPECT_FALSE(starts[0].IsRestart);
  EXPECT_FALSE(starts[0].IsAutoStart);
  auto ends = world.App->Channel->RecordsOf<TCoreBuildEndMessage>();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(ends[0].BuildResult);
  EXPECT_FALSE(world.Runner.CancellationToken()->IsCancelled());
  EXPECT_TRUE(world.Runner.State().IsStopped());
  EXPECT_TRUE(world.Runner.State().CanRun());

  auto seen = notices.Recorder->Notices();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Id, cProjectStartedMessage);
  EXPECT_EQ(seen[0].Project, world.Project);
  EXPECT_EQ(seen[0].Mode, TProjectStartMode::smRun);
  EXPECT_EQ(seen[1].Id, cProjectCompletedMessage);
  EXPECT_EQ(seen[1].Project, world.Project);
  EXPECT_TRUE(seen[1].Result);
}

TEST(ProjectRunnerConcurrency, AFailedRunEndsWithItsErrorActionAndAFailedCompletion) {
  TScopedNotices notices;
  TRunnerWorld world;
  Ref<TRunnerTestAction> failing = MakeAction<TRunnerTestAction>(u"failing");
  failing->Outcome = TRunOutcome::Fail;
  failing->SetParent(world.Root);
  // Detaching and attaching again moves it behind the failing action, so the list reads first,
  // failing, second.
  world.Second->SetParent(nullptr);
  world.Second->SetParent(world.Root);  // after the failure: never runs
  world.Start();
  ASSERT_TRUE(world.RunAndWait());
  EXPECT_FALSE(world.Runner.GetRunResult());
  EXPECT_EQ(world.Started(), (std::vector<String>{u"first", u"failing"}));
  auto ends = world.App->Channel->RecordsOf<TCoreBuildEndMessage>();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_FALSE(ends[0].BuildResult);
  // The end record names the action that ended the run, so a reader of the log can find it.
  EXPECT_EQ(ends[0].ErrorActionID, failing->GetObjectID());
  auto seen = notices.Recorder->Notices();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].Id, cProjectCompletedMessage);
  EXPECT_FALSE(seen[1].Result);
}

TEST(ProjectRunnerConcurrency, ACommandWhileTheListRunsRaisesTheInvalidStateText) {
  TRunnerWorld world;
  Ref<IStepper> stepper = NewStepper();
  // The handlers are called directly on this thread, so the task needs neither a channel nor a
  // token, and no runner takes part.
  auto task = Make<TOpenProjectTask>(stepper, nullptr, nullptr);
  task->SetProject(world.App, world.Project);
  task->SetupForRun();
  // No list is really running, so the state is forced to running; that is the state in which a new
  // run or step command has to be refused.
  Supports<ISteppingTargetStateSetter>(task->GetStepState())->SetTo(TTargetState::asRunning);
  for (auto handler : std::vector<void (TOpenProjectTask::*)(const Ref<IStepper>&)>{
           &TOpenProjectTask::HandleCommandRun, &TOpenProjectTask::HandleCommandStepInto,
           &TOpenProjectTask::HandleCommandStepOver}) {
    try {
      ((*task).*handler)(stepper);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      // The blank at the end belongs to the text.
      EXPECT_EQ(e.Message(), u"Invalid ActionListRunner state when TDebuggerWorker.DoRun Called. ");
    }
  }
  EXPECT_TRUE(world.Started().empty());
  EXPECT_EQ(world.StartRecords(), 0u);
}

TEST(ProjectRunnerConcurrency, TheLogTitleIsTheFileNameOrUnsavedProject) {
  struct TCase {
    const char16_t* File;
    const char16_t* Title;
  };
  // The title drops the folders, so "/builds/tools/Release.lmp5" gives "Release.lmp5", while the
  // start record keeps the full name. An empty name gives the fixed title and an empty file name
  // in the record.
  for (const TCase& c : {TCase{u"", u"Unsaved Project"}, TCase{u"/builds/tools/Release.lmp5", u"Release.lmp5"}}) {
    TRunnerWorld world;
    world.Project->SetFileName(c.File);
    world.Start();
    ASSERT_TRUE(world.RunAndWait());
    auto titles = world.App->Channel->RecordsOf<TCoreBuildSetLogTitleMessage>();
    ASSERT_EQ(titles.size(), 1u) << ToUTF8(c.File);
    EXPECT_EQ(titles[0].LogTitle, c.Title);
    auto starts = world.App->Channel->RecordsOf<TCoreBuildStartMessage>();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].ProjectFile, c.File);
  }
}

// The list runner is kept between runs, and each run has a thread of its own.
TEST(ProjectRunnerConcurrency, ASecondRunRunsTheSameSelectionAgain) {
  TRunnerWorld world;
  world.Start();
  ASSERT_TRUE(world.RunAndWait());
  ASSERT_TRUE(world.RunAndWait());
  EXPECT_TRUE(world.Task()->SetupDone());
  EXPECT_EQ(world.Started().size(), 4u);
  EXPECT_EQ(world.StartRecords(), 2u);
  EXPECT_EQ(world.EndRecords(), 2u);
}

// The idle stop leaves the token cancelled. A run must not begin with it in that state, or it
// would end before its actions were done.
TEST(ProjectRunnerConcurrency, AStopWhileIdleDoesNotStopTheNextRun) {
  TRunnerWorld world;
  world.Start();
  world.Runner.Stop();
  EXPECT_TRUE(world.Runner.CancellationToken()->IsCancelled());
  ASSERT_TRUE(world.RunAndWait());
  EXPECT_EQ(world.Started(), (std::vector<String>{u"first", u"second"}));
  EXPECT_TRUE(world.Runner.GetRunResult());
}

TEST(ProjectRunnerConcurrency, AnUnknownListRaisesAndKeepsTheListsChosenBefore) {
  TRunnerWorld world;
  world.Start();
  world.Runner.SetTargetsToRun(world.App, {world.Main->GetTargetID()});
  try {
    // The known id stands before the unknown one. Had the call added it to the selection before
    // raising, the main list would be chosen twice and four actions would start instead of two.
    world.Runner.SetTargetsToRun(world.App, {world.Main->GetTargetID(), u"NoSuchList"});
    ADD_FAILURE() << "no exception";
  } catch (const EProjectRunnerException& e) {
    EXPECT_EQ(e.Message(), u"Action List [NoSuchList] not found");
  }
  ASSERT_TRUE(world.RunAndWait());
  EXPECT_EQ(world.Started(), (std::vector<String>{u"first", u"second"}));
  EXPECT_EQ(world.StartRecords(), 1u);
  EXPECT_TRUE(world.Raised.empty());
}

TEST(ProjectRunnerConcurrency, TwoListsRunInTheirOrderUnderOneStartAndOneEndRecord) {
  TRunnerWorld world;
  Ref<ITarget> other = world.Project->GetActionLists()->AddNewActionList(u"Other");
  Delay(other->GetRootAction(), u"third");
  world.Start();
  // The order of this call counts, not the order in the project: Other was added after the main
  // list but runs before it. The start and end records frame the whole selection, not the single
  // lists.
  world.Runner.SetTargetsToRun(world.App, {other->GetTargetID(), world.Main->GetTargetID()});
  ASSERT_TRUE(world.RunAndWait());
  EXPECT_EQ(world.Started(), (std::vector<String>{u"third", u"first", u"second"}));
  EXPECT_EQ(world.StartRecords(), 1u);
  EXPECT_EQ(world.EndRecords(), 1u);
  EXPECT_TRUE(world.Runner.GetRunResult());
}

TEST(ProjectRunnerConcurrency, ABreakpointOnTheFirstActionStartsTheRunPaused) {
  TRunnerWorld world;
  world.First->CreateBreakPoint()->SetEnabled(true);
  world.Start();
  // Enabling the breakpoint on the action is not enough; the task has to honour breakpoints too.
  // The task is reached through the runner, hence after Start.
  world.Task()->SetEnableBreakPoints(true);
  world.Runner.Run();
  ASSERT_TRUE(world.Paused());
  // The pause falls before the action, so no start record exists yet. A pause is not a completion
  // either, and Run stays allowed because it is the way to continue.
  EXPECT_TRUE(world.Started().empty());
  EXPECT_EQ(world.Completed, 0);
  EXPECT_TRUE(world.Runner.State().CanRun());
  ASSERT_TRUE(world.RunAndWait());  // Run continues the paused run
  EXPECT_EQ(world.Started(), (std::vector<String>{u"first", u"second"}));
  EXPECT_EQ(world.StartRecords(), 1u);
  EXPECT_EQ(world.EndRecords(), 1u);
}

// The first step command only starts the run and stops before "first", the second runs "first" and
// stops before "second", and Run then finishes the list. It stays one run throughout, so one start
// and one end record are expected.
TEST(ProjectRunnerConcurrency, AStepOverFromStoppedStartsPausedAndEachStepRunsOneAction) {
  TRunnerWorld world;
  world.Start();
  world.Task()->SetupForStepOver();
  world.Runner.Post(TStepper::cMsgStepOver);
  ASSERT_TRUE(world.Paused());
  EXPECT_TRUE(world.Started().empty());
  EXPECT_EQ(world.StartRecords(), 1u);
  world.Runner.Post(TStepper::cMsgStepOver);
  // Paused would be true at once here, from the pause before the step, so the wait also asks for
  // the step's record.
  ASSERT_TRUE(world.PausedAfterStep([&] { return world.Started().size() == 1; }));
  EXPECT_EQ(world.Started(), (std::vector<String>{u"first"}));
  ASSERT_TRUE(world.RunAndWait());
  EXPECT_EQ(world.Started(), (std::vector<String>{u"first", u"second"}));
  EXPECT_EQ(world.StartRecords(), 1u);
  EXPECT_EQ(world.EndRecords(), 1u);
  EXPECT_TRUE(world.Raised.empty());
}

// Main: call (runs Sub: inner), after. Paused at the call, a step into stops at the first action of Sub; a
// step over runs the whole call and stops at the action after it.
TEST(ProjectRunnerConcurrency, AStepIntoACallPausesInTheCalledListAndAStepOverRunsItWhole) {
  for (bool into : {true, false}) {
    TRunnerWorld world;
    // The fixture's own delays are taken out, so the list holds just the call and the action after
    // it.
    world.First->SetParent(nullptr);
    world.Second->SetParent(nullptr);
    Ref<ITarget> sub = world.Project->GetActionLists()->AddNewActionList(u"Sub");
    Delay(sub->GetRootAction(), u"inner");
    auto call = Make<TRunActionListAction>();
    call->SetDescription(u"call");
    call->SetParent(world.Root);
    // The call names its list by id, so it also gets the project that holds the list.
    call->SetRootObject(Supports<ISerializable>(world.Project));
    call->SetActionListID(sub->GetTargetID());
    Delay(world.Root, u"after");
    world.Start();
    world.Task()->SetupForStepInto();
    // The host's copy of the state changes only through the pump, so wait until it allows the step
    // before posting one.
    ASSERT_TRUE(world.PumpUntil([&] { return world.Runner.State().CanStepInto(); })) << into;
    world.Runner.Post(TStepper::cMsgStepInto);  // from stopped: paused at the call
    ASSERT_TRUE(world.Paused()) << into;
    EXPECT_TRUE(world.Started().empty()) << into;
    world.Runner.Post(into ? TStepper::cMsgStepInto : TStepper::cMsgStepOver);
    // A step into stops before "inner", when only "call" has started. A step over also runs
    // "inner" and stops before "after".
    const std::vector<String> expected =
        into ? std::vector<String>{u"call"} : std::vector<String>{u"call", u"inner"};
    // The whole list is compared because a step over passes through the shorter list, with only
    // "call" in it, on its way.
    ASSERT_TRUE(world.PausedAfterStep([&] { return world.Started() == expected; }))
        << into << " " << world.Started().size();
    ASSERT_TRUE(world.RunAndWait()) << into;
    // Both ways end in the same three records: continuing after the step neither repeats nor skips
    // an action.
    EXPECT_EQ(world.Started(), (std::vector<String>{u"call", u"inner", u"after"})) << into;
    EXPECT_EQ(world.StartRecords(), 1u);
    EXPECT_EQ(world.EndRecords(), 1u);
    EXPECT_TRUE(world.Runner.GetRunResult());
    EXPECT_TRUE(world.Raised.empty());
  }
}

TEST(ProjectRunnerConcurrency, TheHostStateFollowsTheRunAndStopAndTerminateReachTheRunningAction) {
  for (bool stop : {false, true}) {
    TRunnerWorld world;
    Ref<TRunnerTestAction> waiting = MakeAction<TRunnerTestAction>(u"waiting");
    waiting->Outcome = TRunOutcome::WaitUntilTerminated;
    waiting->SetParent(world.Root);
    world.First->SetParent(nullptr);
    world.Second->SetParent(nullptr);
    world.Start();
    world.Runner.Run();
    // Wait until the host knows of a running action; a request sent earlier might not reach one.
    ASSERT_TRUE(world.PumpUntil([&] { return world.Runner.State().CanTerminateAction(); }));
    EXPECT_TRUE(world.Runner.State().IsRunning());
    EXPECT_TRUE(world.Runner.State().CanStop());
    EXPECT_FALSE(world.Runner.State().CanRun());
    if (stop)
      world.Runner.Stop();
    else
      world.Runner.TerminateAction();
    ASSERT_TRUE(world.WaitCompleted(0)) << stop;
    // A stop and a terminate reach the action by different calls, which it counts apart. The
    // request must arrive exactly once and by its own way.
    EXPECT_EQ(stop ? waiting->Stops.load() : waiting->Terminations.load(), 1) << stop;
    EXPECT_FALSE(world.Runner.GetRunResult());
    EXPECT_EQ(world.EndRecords(), 1u);
    // The state message may come after the completion, so it is waited for and not read at once.
    EXPECT_TRUE(world.PumpUntil([&] { return world.Runner.State().IsStopped(); }));
    // Unlike a stop while idle, a stop that ended a run leaves no cancelled token behind.
    EXPECT_FALSE(world.Runner.CancellationToken()->IsCancelled());
  }
}

// The action holds the run until a stop or a terminate reaches it, which gives the test a fixed
// point to send one.
Ref<TRunnerTestAction> Waiting(const Ref<IZCAction>& parent, const String& what) {
  Ref<TRunnerTestAction> waiting = MakeAction<TRunnerTestAction>(what);
  waiting->Outcome = TRunOutcome::WaitUntilTerminated;
  waiting->SetParent(parent);
  return waiting;
}

Ref<IZCAction> Call(TRunnerWorld& world, const Ref<IZCAction>& parent, const Ref<ITarget>& list, const String& what) {
  auto call = Make<TRunActionListAction>();
  call->SetDescription(what);
  call->SetParent(parent);
  call->SetRootObject(Supports<ISerializable>(world.Project));
  call->SetActionListID(list->GetTargetID());
  return call;
}

// Try{body} Finally{cleanup} End under the parent, then an action after the End; the block's Try.
Ref<IZCAction> TryFinally(const Ref<IZCAction>& parent, const String& name) {
  // In an empty parent the Try becomes child 0, the Finally child 1, the End child 2 and the
  // action after it child 3. Callers use GetChildAction(1) to add more to the Finally, behind the
  // delay it already has.
  Ref<IZCAction> tryAction = Under<TZCTryAction>(parent);
  Delay(Under<TZCFinallyAction>(parent), name + u" finally");
  Under<TZCEndBlockAction>(parent);
  Delay(parent, name + u" after");
  return tryAction;
}

// Main: Try{call Sub} Finally{main finally, call Cleanup} End, main after. Sub: Try{a minute's delay}
// Finally{sub finally} End, sub after. Cleanup: cleanup 1, cleanup 2. A stop during the delay runs Sub's
// Finally, then Main's, with the whole Cleanup list it calls, and nothing after either End; the run ends
// stopped.
TEST(ProjectRunnerConcurrency, AStopDuringADelayRunsTheFinallyBlocksOfTheCalledAndTheCallingLists) {
  TRunnerWorld world;
  // It has to stay signalled once set, since the clock hook and the pump both poll it without a
  // wait.
  TEvent delaying{true, false};
  // The hook captures this by reference before it has a value; it must be assigned before the run
  // starts.
  Ref<IZCAction> waiting;
  // The delay's first wait holds until the stop has reached the delay, which then ends stopped.
  world.Clock.OnWait = [&](Cardinal ms) {
    // Only the first wait of this length is held. The event doubles as the mark that this has
    // happened, so later waits pass at once.
    if (ms != 600 || delaying.WaitFor(0) == wrSignaled) return;
    delaying.SetEvent();
    // The bound of 10000 turns of at least a millisecond keeps a stop that never arrives from
    // hanging the run for good.
    for (int i = 0; i < 10000 && !waiting->GetStopSignalled(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  // The root must be empty, or child 1 below would not be the Finally.
  world.First->SetParent(nullptr);
  world.Second->SetParent(nullptr);
  Ref<ITarget> sub = world.Project->GetActionLists()->AddNewActionList(u"Sub");
  Ref<ITarget> cleanup = world.Project->GetActionLists()->AddNewActionList(u"Cleanup");
  Delay(cleanup->GetRootAction(), u"cleanup 1");
  Delay(cleanup->GetRootAction(), u"cleanup 2");
  Call(world, TryFinally(world.Root, u"main"), sub, u"call sub");
  // Lands in the Finally of the main block, after "main finally", so the called list runs as the
  // second part of the clean-up.
  Call(world, world.Root->GetChildAction(1), cleanup, u"call cleanup");
  waiting = Delay(TryFinally(sub->GetRootAction(), u"sub"), u"waiting");
  SetPropAsString(waiting->GetObjectImplmentation(), u"Delay", u"60000");
  world.Start();
  world.Runner.Run();
  // The stop must hit the delay itself: sent earlier, it could end the run before either Try was
  // entered, and no Finally would be due.
  ASSERT_TRUE(world.PumpUntil([&] { return delaying.WaitFor(0) == wrSignaled; }));
  world.Runner.Stop();
  ASSERT_TRUE(world.WaitCompleted(0));
  std::vector<String> started = world.Started();
  // The stop leaves "waiting", runs Sub's Finally up to its End and skips "sub after". It then
  // returns to the caller, where the same happens with "main after". The blocks show their default
  // descriptions because Under sets none.
  EXPECT_EQ(started, (std::vector<String>{u"Try", u"call sub", u"Try", u"waiting", u"Finally", u"sub finally", u"End",
                                          u"Finally", u"main finally", u"call cleanup", u"cleanup 1", u"cleanup 2",
                                          u"End"}));
  EXPECT_EQ(waiting->GetActionStatus(), TZCActionStatus::bsError);
  EXPECT_FALSE(world.Runner.GetRunResult());
  // The Finally's delay is logged as run to its end.
  auto ends = world.App->Channel->RecordsOf<TCoreActionEndMessage>();
  // Child 1 of the root is the Finally and its child 0 is the "main finally" delay. The id is used
  // because end records are matched by action id.
  const String finallyDelay = world.Root->GetChildAction(1)->GetChildAction(0)->GetObjectID();
  auto ended = std::find_if(ends.begin(), ends.end(), [&](const auto& end) { return end.ActionID == finallyDelay; });
  ASSERT_NE(ended, ends.end());
  // The stop ended the delay in the Try but must not cling to the actions of the Finally, or they
  // would be logged as failed too.
  EXPECT_EQ(ended->ActionStatus, TZCActionStatus::bsCompleted);
  EXPECT_TRUE(ended->ActionResult);
  EXPECT_EQ(world.EndRecords(), 1u);
  EXPECT_TRUE(world.Raised.empty());
  EXPECT_FALSE(world.Runner.CancellationToken()->IsCancelled());
}

// The second request of a host: a terminate while the Finally of a stop runs a list that waits ends that
// action and the run at once; the rest of that Finally and the Finally of the caller do not run.
TEST(ProjectRunnerConcurrency, ATerminateWhileTheFinallyOfAStopRunsEndsTheRun) {
  TRunnerWorld world;
  world.First->SetParent(nullptr);
  world.Second->SetParent(nullptr);
  Ref<ITarget> cleanup = world.Project->GetActionLists()->AddNewActionList(u"Cleanup");
  Ref<TRunnerTestAction> holding = Waiting(cleanup->GetRootAction(), u"holding");
  Delay(cleanup->GetRootAction(), u"cleanup after");
  Ref<IZCAction> outer = TryFinally(world.Root, u"outer");
  // The inner block sits inside the outer Try, so the children of the outer Try are the inner Try,
  // Finally, End and the action after it.
  Ref<IZCAction> inner = TryFinally(outer, u"inner");
  Ref<TRunnerTestAction> waiting = Waiting(inner, u"waiting");
  // Child 1 of the outer Try is the inner Finally. Its list holds the run while the clean-up of
  // the stop is still going on.
  Call(world, outer->GetChildAction(1), cleanup, u"call cleanup");
  world.Start();
  world.Runner.Run();
  ASSERT_TRUE(world.PumpUntil([&] { return waiting->Running.WaitFor(0) == wrSignaled; }));
  world.Runner.Stop();
  ASSERT_TRUE(world.PumpUntil([&] { return holding->Running.WaitFor(0) == wrSignaled; }));
  // That the action runs is not enough: the host's state comes by a separate message and must
  // allow the terminate first.
  ASSERT_TRUE(world.PumpUntil([&] { return world.Runner.State().CanTerminateAction(); }));
  world.Runner.TerminateAction();
  ASSERT_TRUE(world.WaitCompleted(0));
  // Missing from the list are "cleanup after", the rest of the called list, and "outer finally",
  // which a stop alone would still have run.
  EXPECT_EQ(world.Started(), (std::vector<String>{u"Try", u"Try", u"waiting", u"Finally", u"inner finally",
                                                 u"call cleanup", u"holding"}));
  // The stop was spent on "waiting"; an action started by the Finally afterwards gets only the
  // terminate.
  EXPECT_EQ(holding->Stops.load(), 0);
  EXPECT_EQ(holding->Terminations.load(), 1);
  EXPECT_FALSE(world.Runner.GetRunResult());
  EXPECT_EQ(world.EndRecords(), 1u);
}

TEST(ProjectRunnerConcurrency, AnExceptionOfTheRunSurfacesOnTheHostThreadBeforeTheCompletion) {
  TRunnerWorld world;
  world.Runner.RaisingTask = true;
  world.Start();
  world.Runner.Run();
  // The wait ends with the pump that completes the run, so the text already in Raised shows that
  // the exception came no later than the completion.
  ASSERT_TRUE(world.WaitCompleted(0));
  EXPECT_EQ(world.Raised, (std::vector<String>{u"the run broke"}));
  EXPECT_EQ(world.CompletedOn, std::this_thread::get_id());
  EXPECT_TRUE(world.Started().empty());
  // The task is free for the next run.
  ASSERT_TRUE(world.RunAndWait());
  // The second run raises as well and adds its own text, which shows that it really started.
  EXPECT_EQ(world.Raised.size(), 2u);
}

TEST(ProjectRunnerConcurrency, AFatalExceptionOfTheStepperTaskSurfacesOnTheHostThread) {
  TRunnerWorld world;
  // Must be replaced before Start, which passes the stepper to Init.
  world.Stepper = Make<TFailingStepper>();
  world.Start();
  world.Runner.Post(TStepper::cMsgPause);
  ASSERT_TRUE(world.PumpUntil([&] { return !world.Raised.empty(); }));
  // Here the stepper's own task fails, not the run's thread, and no run was started; its exception
  // still comes out of Pump.
  EXPECT_EQ(world.Raised, (std::vector<String>{u"the stepper broke"}));
  world.Runner.Shutdown();  // of a task that is gone already
  EXPECT_FALSE(world.Runner.State().CanRun());
}

TEST(ProjectRunnerConcurrency, WithoutAProjectEveryQueryIsFalseAndRunDoesNothing) {
  TRunnerWorld world;
  world.Start();
  ASSERT_TRUE(world.Runner.State().CanRun());
  // Taking the project away must turn the queries false at once, although the summary from the
  // stepper is still stored and says that a run is possible.
  world.Runner.SetProject(nullptr, nullptr);
  const TProjectRunnerState& state = world.Runner.State();
  for (bool query : {state.CanPause(), state.CanProcessCommands(), state.CanRun(), state.CanSkipPauseInterval(),
                     state.CanStepInto(), state.CanStepOver(), state.CanStop(), state.CanTerminateAction(),
                     state.IsRunning(), state.IsStopped(), state.IsWaiting()})
    EXPECT_FALSE(query);
  EXPECT_TRUE(state.FProjectState.CanRun);  // the last summary is kept
  world.Runner.Run();
  world.Runner.Pump(100);
  EXPECT_EQ(world.Completed, 0);
  EXPECT_FALSE(world.Runner.ProjectTask());
  EXPECT_FALSE(world.Runner.GetRunResult());
}

TEST(ProjectRunnerConcurrency, ARunOfSelectedActionsRunsCopiesAndPutsTheRealProjectBack) {
  TScopedNotices notices;
  TRunnerWorld world;
  world.Start();
  world.Task()->SetupForRunSelected(world.Main, {world.Second}, false);
  Ref<IZCProject> proxy = world.Task()->GetProject();
  ASSERT_NE(proxy, world.Project);
  EXPECT_TRUE(proxy->GetActionLists()->GetListByName(u"Select Actions"));
  EXPECT_EQ(world.Task()->GetStartMode(), TProjectStartMode::smRunSelectedAction);
  ASSERT_TRUE(world.RunAndWait());
  EXPECT_EQ(world.Started(), (std::vector<String>{u"second"}));
  EXPECT_EQ(world.Task()->GetProject(), world.Project);
  EXPECT_EQ(world.App->GetProject(), world.Project);
  EXPECT_FALSE(proxy->GetActionLists()->GetListByName(u"Select Actions"));
  EXPECT_EQ(world.StartRecords(), 1u);
  EXPECT_EQ(world.EndRecords(), 1u);
  auto seen = notices.Recorder->Notices();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Mode, TProjectStartMode::smRunSelectedAction);
  EXPECT_TRUE(world.Raised.empty());
}

TEST(ProjectRunnerConcurrency, ASelectedTryRunsWithItsCatchFinallyAndEnd) {
  TRunnerWorld world;
  Ref<IZCAction> tryAction = Under<TZCTryAction>(world.Root);
  Ref<IZCAction> raise = Under<TZCRaiseExceptionAction>(tryAction);
  raise->SetDescription(u"raise");
  Delay(Under<TZCExceptAction>(world.Root), u"caught");
  Delay(Under<TZCFinallyAction>(world.Root), u"finally");
  Under<TZCEndBlockAction>(world.Root);
  Delay(world.Root, u"after");
  world.Start();
  // Only the Try is selected, but a Try cannot run without the rest of its block, so the Catch,
  // Finally and End come with it. The flag also takes in the children and gives the matching start
  // mode.
  world.Task()->SetupForRunSelected(world.Main, {tryAction}, true);
  EXPECT_EQ(world.Task()->GetStartMode(), TProjectStartMode::smRunSelectedActionAndChildren);
  ASSERT_TRUE(world.RunAndWait());
  std::vector<String> started = world.Started();
  for (const char16_t* ran : {u"raise", u"caught", u"finally"})
    EXPECT_NE(std::find(started.begin(), started.end(), String(ran)), started.end()) << ToUTF8(ran);
  for (const char16_t* skipped : {u"first", u"second", u"after"})
    EXPECT_EQ(std::find(started.begin(), started.end(), String(skipped)), started.end()) << ToUTF8(skipped);
  // The raise was caught, so the run counts as successful.
  EXPECT_TRUE(world.Runner.GetRunResult());
  EXPECT_EQ(world.Task()->GetProject(), world.Project);
}

TEST(ProjectRunnerConcurrency, ASelectionWithNothingToRunLeavesTheRealProjectAndRunsNothing) {
  TRunnerWorld world;
  world.Second->SetEnabled(false);
  world.Start();
  world.Task()->SetupForRunSelected(world.Main, {world.Second}, false);
  EXPECT_EQ(world.Task()->GetProject(), world.Project);
  EXPECT_TRUE(world.Task()->SetupDone());
  // The run still completes, so a host that waits for it is not left hanging, but it posts no
  // start or end record.
  ASSERT_TRUE(world.RunAndWait());
  EXPECT_TRUE(world.Started().empty());
  EXPECT_EQ(world.StartRecords(), 0u);
  EXPECT_EQ(world.EndRecords(), 0u);
  EXPECT_TRUE(world.Raised.empty());

  try {
    // A null list is a caller's error and raises, unlike an empty selection; the project must stay
    // as it was.
    world.Task()->SetupForRunSelected(nullptr, {world.First}, false);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Action List is nil in TDebuggerWorker.RunSelection");
  }
  EXPECT_EQ(world.Task()->GetProject(), world.Project);
}

TEST(ProjectRunnerConcurrency, ResetClearsTheSetUpAndTheRunCounters) {
  TRunnerWorld world;
  world.Start();
  Ref<IVariableNameSpace> ns = world.App->GetVariableNameSpace();
  ASSERT_TRUE(ns);
  // The variables are added with the value "3", so the "0" read after the Reset must have been
  // written by the engine.
  const std::vector<String> counters{u"IGNOREDERRORS", u"ERRORCOUNT", u"LMIGNOREDRUNERRORS", u"LMRUNERRORS"};
  for (const String& name : counters)
    ns->AddVariable(name, u"", TVariableType::btString, u"", u"3", false, false, false, u"", u"");
  ASSERT_TRUE(world.RunAndWait());
  ASSERT_TRUE(world.Task()->SetupDone());
  world.Task()->Reset();
  EXPECT_FALSE(world.Task()->SetupDone());
  for (const String& name : counters) EXPECT_EQ(VarToStr(ns->GetVariableValue(name)), u"0") << ToUTF8(name);
  // A Reset does not make the task useless: the next run sets itself up again and runs both
  // actions, which brings the start records to four.
  ASSERT_TRUE(world.RunAndWait());
  EXPECT_EQ(world.Started().size(), 4u);
}

}  // namespace
}  // namespace Kestrix::Testing
