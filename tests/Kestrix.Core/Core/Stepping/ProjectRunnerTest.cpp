/*
 * Drives a TProjectRunner through a small project of two delay actions and checks what it raises,
 * what it posts and when it reports completion. Each test builds its own TRunnerWorld, calls Start
 * to give the runner its stepper and then its project, and uses RunAndWait to pump until
 * OnCompleted has counted. What ran is read back from the records of the application's channel, so
 * the order of the actions is checked through their start messages.
 */
#include <gtest/gtest.h>

#include "Core/Actions/Kestrix.Core.Actions.Delay.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"
#include "Core/Stepping/Kestrix.Core.Stepping.ProjectRunner.h"
#include "RTL/Clock.h"
#include "RunnerTestSupport.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

struct TRunnerWorld {
  TFakeClock Clock;  // the delays end at once
  // Declared after Clock because it is built from it; members are destroyed in reverse order, so
  // the scope ends while the clock still exists.
  TScopedClock ClockScope{Clock};
  Ref<TProjectApplication> App = Make<TProjectApplication>();
  Ref<IZCProject> Project = TCoreIoC::Resolve<IZCProject>();
  Ref<TStepper> Stepper = Make<TStepper>();
  TProjectRunner Runner;
  int Completed = 0;

  TRunnerWorld() {
    App->Project = Project;
    // The resolved project must already hold a list at index 0. Its root takes the delays in the
    // order of the loop, which is the order the tests expect from Started.
    Ref<IZCAction> root = Project->GetActionLists()->GetListByIndex(0)->GetRootAction();
    for (const char16_t* what : {u"first", u"second"}) {
      Ref<IZCAction> delay = Make<TZCDelayAction>();
      delay->SetDescription(what);
      delay->SetParent(root);
    }
    // The handler captures this, so a world must stay where it was built and not be copied or
    // moved.
    Runner.OnCompleted = [this](TProjectRunner&) { ++Completed; };
  }
  ~TRunnerWorld() {
    // Shutdown raises on a runner without Init, and an exception leaving a destructor would end
    // the program, so the state is asked first.
    if (Runner.State().FHasController) Runner.Shutdown();
  }

  void Start() {
    // Init has to come first, since SetProject raises without it.
    Runner.Init(Stepper);
    Runner.SetProject(App, Project);
  }
  // Pumps until the run has completed; false after ten seconds.
  bool RunAndWait() {
    // Read before Run, so that a completion arriving inside Run counts too and the loop is then
    // skipped.
    const int before = Completed;
    Runner.Run();
    for (int i = 0; i < 100 && Completed == before; ++i) Runner.Pump(100);
    return Completed > before;
  }
  // Descriptions in the order the start messages were posted. The records add up over the life of
  // the world and are not limited to the latest run.
  std::vector<String> Started() {
    std::vector<String> out;
    for (const auto& r : App->Channel->RecordsOf<TCoreActionStartMessage>()) out.push_back(r.ActionDescription);
    return out;
  }
};

TEST(ProjectRunner, MisuseRaisesItsTextAndRequestsWithoutAProjectAreIgnored) {
  TRunnerWorld world;
  const String notInit =
      u"Init needs to be called before interacting with the Project Runner. The stepper has not been initialise.";
  // The calls share one runner without Init. ADD_FAILURE does not leave the test, so a call that
  // fails to raise does not hide the result of the next ones.
  for (auto call : std::vector<std::function<void(TProjectRunner&)>>{
           [](TProjectRunner& r) { r.Run(); }, [](TProjectRunner& r) { r.Stop(); },
           [](TProjectRunner& r) { r.TerminateAction(); }, [](TProjectRunner& r) { r.SkipPauseInterval(); },
           [](TProjectRunner& r) { r.Shutdown(); }, [](TProjectRunner& r) { r.SetProject(nullptr, nullptr); }}) {
    try {
      call(world.Runner);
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
  // After Init a missing project is no longer misuse: Run returns without raising, and the pump
  // shows that no completion was queued either.
  world.Runner.Run();  // no project yet
  world.Runner.Pump(50);
  EXPECT_EQ(world.Completed, 0);
  EXPECT_FALSE(world.Runner.State().CanRun());
  EXPECT_FALSE(world.Runner.GetRunResult());
}

TEST(ProjectRunner, ARunPostsOneStartAndOneEndRecordAndTitlesAnUnsavedProject) {
  TRunnerWorld world;
  world.Start();
  ASSERT_TRUE(world.RunAndWait());
  EXPECT_TRUE(world.Runner.GetRunResult());
  EXPECT_TRUE(world.Runner.ProjectTask()->SetupDone());
  EXPECT_EQ(world.Started(), (std::vector<String>{u"first", u"second"}));
  EXPECT_EQ(world.App->Channel->RecordsOf<TCoreBuildStartMessage>().size(), 1u);
  EXPECT_EQ(world.App->Channel->RecordsOf<TCoreBuildEndMessage>().size(), 1u);
  auto titles = world.App->Channel->RecordsOf<TCoreBuildSetLogTitleMessage>();
  // Fatal, because the next line indexes the first title and would read past the end of an empty
  // vector.
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0].LogTitle, u"Unsaved Project");
  EXPECT_FALSE(world.Runner.CancellationToken()->IsSignalled());
}

// Known fault, not found yet: the second run of the same project task never completes.
TEST(ProjectRunner, DISABLED_ASecondRunRunsTheSameSelectionAgain) {
  TRunnerWorld world;
  world.Start();
  ASSERT_TRUE(world.RunAndWait());
  ASSERT_TRUE(world.RunAndWait());
  EXPECT_TRUE(world.Runner.ProjectTask()->SetupDone());
  EXPECT_EQ(world.Started().size(), 4u);
  EXPECT_EQ(world.App->Channel->RecordsOf<TCoreBuildEndMessage>().size(), 2u);
}

TEST(ProjectRunner, AStopWhileIdleDoesNotStopTheNextRun) {
  TRunnerWorld world;
  world.Start();
  // Signals the token while nothing runs. The following run must still start both actions, so it
  // must not take this earlier signal as its own.
  world.Runner.Stop();
  EXPECT_TRUE(world.Runner.CancellationToken()->IsSignalled());
  ASSERT_TRUE(world.RunAndWait());
  EXPECT_EQ(world.Started(), (std::vector<String>{u"first", u"second"}));
  EXPECT_TRUE(world.Runner.GetRunResult());
}

TEST(ProjectRunner, AnUnknownListRaisesAndKeepsTheListsChosenBefore) {
  TRunnerWorld world;
  world.Start();
  Ref<ITarget> main = world.Project->GetActionLists()->GetListByIndex(0);
  world.Runner.SetTargetsToRun(world.App, {main->GetTargetID()});
  try {
    // The valid ID stands before the unknown one. If the failing call added IDs as it went, the
    // list could be chosen twice and Started would give four entries instead of two; the single
    // build start record checks the same.
    world.Runner.SetTargetsToRun(world.App, {main->GetTargetID(), u"NoSuchList"});
    ADD_FAILURE() << "no exception";
  } catch (const EProjectRunnerException& e) {
    EXPECT_EQ(e.Message(), u"Action List [NoSuchList] not found");
  }
  ASSERT_TRUE(world.RunAndWait());
  EXPECT_EQ(world.Started(), (std::vector<String>{u"first", u"second"}));
  EXPECT_EQ(world.App->Channel->RecordsOf<TCoreBuildStartMessage>().size(), 1u);
}

}  // namespace
}  // namespace Kestrix::Testing
