// The ASync Action Group: its properties and texts, and its runs through the real runner with test actions as
// branches (suite ParallelGroupConcurrency, also run under ThreadSanitizer).
#include "Core/Actions/Kestrix.Core.Actions.ParallelActionGroupAction.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "Core/Actions/Kestrix.Core.Actions.Comment.h"
#include "Core/Actions/Kestrix.Core.Actions.ExitActionListAction.h"
#include "Core/Actions/Kestrix.Core.Actions.ExitLoopAction.h"
#include "Core/Actions/Kestrix.Core.Actions.ForLoopAction.h"
#include "Core/Actions/Kestrix.Core.Actions.TryExceptFinallyActions.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "RTL/Clock.h"
#include "RTL/Threads.h"
#include "RTL/TypInfo.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptEngine.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptingService.h"
#include "Kestrix.Core/Core/Stepping/RunnerTestSupport.h"

namespace Kestrix::Testing {
namespace {

// A branch child whose work, texts and async ban each test chooses.
class TProbeAction : public TRunnerTestAction, public virtual IOwnsVariableNamespace {
 public:
  std::function<bool()> Work;
  String ErrorsText;
  String DescriptionText;
  bool RunsUnderAsync = true;
  bool RaiseWhenMovedToABranch = false;
  std::atomic<TThreadID> RanOn{0};
  // Each runs once, on the group's thread: while the group checks its children, or prepares this one's branch.
  std::function<void()> WhenChecked;
  std::function<void()> WhenMovedToABranch;

  String GetErrors() override { return ErrorsText; }
  String GetErrorActionDescription() override { return DescriptionText; }
  bool CanRunUnderAsync() override {
    if (WhenChecked) std::exchange(WhenChecked, nullptr)();
    return RunsUnderAsync;
  }
  void UpdateNamespaceParent() override {
    Ref<IZCAction> parent = GetParent();
    if (!parent || !parent->GetIsRootAction()) return;
    if (RaiseWhenMovedToABranch) throw EInvalidOperation(u"no branch for this one");
    if (WhenMovedToABranch) std::exchange(WhenMovedToABranch, nullptr)();
  }

 protected:
  bool Execute() override {
    RanOn.store(TThread::CurrentThreadID());
    if (!Work) return TRunnerTestAction::Execute();  // by its Outcome
    ++Executions;
    return Work();
  }
};

// A stepper whose step mode the test sets, as a host stepping into a run would.
class TModeStepper : public TStepper {
 public:
  using TStepper::TStepper;
  std::atomic<TSteppingMode> Mode{TSteppingMode::None};
  TSteppingMode GetStepMode() override { return Mode.load(); }
};

// Waits, within a generous limit, until done() holds.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 20000 && !done(); ++i) SystemClock().Sleep(1);
  return done();
}

struct TGroupWorld {
  TGroupWorld() {
    for (const char16_t* name : {u"ERRORCOUNT", u"IGNOREDERRORS", u"LMRUNERRORS", u"LMIGNOREDRUNERRORS"})
      W.Project->Variables->AddVariable(name, u"", TVariableType::btString, u"", u"0", false, false, false, u"",
                                        u"");
    Group = Place(Make<TZCParallelGroupAction>(), W.List->GetRootAction());
  }
  template <class T>
  Ref<T> Place(const Ref<T>& action, const Ref<IZCAction>& parent) {
    action->SetParent(parent);
    action->SetRootObject(Ref<ISerializable>(W.Project.get()));
    return action;
  }
  Ref<TProbeAction> Probe(const String& description, const Ref<IZCAction>& parent = nullptr) {
    auto probe = MakeAction<TProbeAction>(description);
    return Place(probe, parent ? parent : Ref<IZCAction>(Group));
  }
  void Run() { W.Stepper->ProcessCommands(W.Runner, TSteppingMode::None, nullptr); }
  // The group's own messages.
  std::vector<String> GroupTexts() {
    std::vector<String> texts;
    for (const auto& r : W.App->Channel->RecordsOf<TCoreActionStatusMessage>())
      if (r.ActionID == Group->GetObjectID()) texts.push_back(r.MessageText);
    return texts;
  }
  // A host's terminate as the stepper passes it on, from a thread of its own; it has been dealt with on return.
  void TerminateFromAnotherThread() {
    std::thread([this] { W.Runner->InteruptWithTerminateAction(); }).join();
  }
  bool AllBackUnderTheGroup() {
    for (Integer i = 0; i < Group->GetChildActionCount(); ++i)
      if (Group->GetChildAction(i)->GetParent() != Ref<IZCAction>(Group)) return false;
    return true;
  }

  TRunWorld W;
  Ref<TZCParallelGroupAction> Group;
};

// Counts the branches inside their work at once and keeps the highest count.
struct TOverlap {
  std::atomic<Integer> Now{0};
  std::atomic<Integer> Most{0};
  std::function<bool()> Work(Cardinal ms) {
    return [this, ms] {
      const Integer n = ++Now;
      Integer most = Most.load();
      while (n > most && !Most.compare_exchange_weak(most, n)) {
      }
      SystemClock().Sleep(ms);
      --Now;
      return true;
    };
  }
};

// ---- Properties and texts -----------------------------------------------------------------------------------

TEST(ParallelGroupAction, PropertiesKeepTheirRules) {
  auto group = Make<TZCParallelGroupAction>();
  EXPECT_EQ(group->GetMaxThreads(), 0);  // a group never written keeps 0
  for (const auto& [written, stored] : {std::pair{0, 2}, {1, 2}, {2, 2}, {5, 5}, {-3, 2}}) {
    group->SetMaxThreads(written);
    EXPECT_EQ(group->GetMaxThreads(), stored) << written;
  }
  group->SetThreadStartDelay(3);
  EXPECT_EQ(group->GetThreadStartDelayMs(), 3000u);
  group->SetThreadStartDelayMs(2500);
  EXPECT_EQ(group->GetThreadStartDelay(), 2);
  // Read from a file, the setter runs too.
  SetPropAsString(group.get(), u"MaxThreads", u"1");
  EXPECT_EQ(group->GetMaxThreads(), 2);
  TClass cls = ClassInfo<TZCParallelGroupAction>();
  EXPECT_FALSE(cls->FindProperty(u"ThreadStartDelay")->IsStored(group.get()));
  for (const char16_t* always : {u"DisableAsync", u"ThreadStartDelayMs", u"LimitThreads", u"MaxThreads"})
    EXPECT_TRUE(cls->FindProperty(always)->IsStored(Make<TZCParallelGroupAction>().get())) << StringToUTF8(always);

  EXPECT_EQ(group->GetActionName(), u"ASync Action Group");
  EXPECT_EQ(group->GetActionKeywords(), u"Parallel Thread Multiple");
  EXPECT_EQ(group->GetActionType(), TZCActionType::atAsyncAction);
  EXPECT_EQ(group->GetHelpTopicID(), 5280);
  EXPECT_EQ(group->GetQuickHelpFilename(), u"Async.html");
  EXPECT_EQ(group->GetVariableNameSpace()->GetName(), u"Async Group");
  EXPECT_TRUE(group->GetCanTerminate());
}

TEST(ParallelGroupAction, TheDescriptionShowsTheSettings) {
  const struct {
    bool Disable;
    bool Limit;
    Integer Max;
    Cardinal Delay;
    const char16_t* Expected;
  } rows[] = {
      {false, true, 4, 500, u"ASync Action Group [Thread Limit: 4, Delay Start: 500ms]"},
      {true, true, 4, 500, u"ASync Action Group [Async Disabled]"},
      {false, false, 4, 0, u"ASync Action Group "},
      {false, true, 3, 0, u"ASync Action Group [Thread Limit: 3]"},
      {false, false, 0, 250, u"ASync Action Group [Delay Start: 250ms]"},
  };
  for (const auto& row : rows) {
    auto group = Make<TZCParallelGroupAction>();
    group->SetDisableAsync(row.Disable);
    group->SetLimitThreads(row.Limit);
    group->SetMaxThreads(row.Max);
    group->SetThreadStartDelayMs(row.Delay);
    EXPECT_EQ(group->GetFormattedDescription(), row.Expected);
  }
}

// ---- Runs ---------------------------------------------------------------------------------------------------

TEST(ParallelGroupConcurrency, ThreeBranchesRunAtOnceAndTheGroupSucceeds) {
  TGroupWorld g;
  std::atomic<Integer> arrived{0};
  std::vector<Ref<TProbeAction>> probes;
  for (const char16_t* name : {u"a", u"b", u"c"}) {
    auto probe = g.Probe(name);
    // Each waits for the other two, so all three must run at the same time.
    probe->Work = [&arrived] {
      ++arrived;
      return WaitUntil([&] { return arrived.load() == 3; });
    };
    probes.push_back(probe);
  }
  auto after = g.W.Add(u"after");
  g.Run();
  EXPECT_TRUE(g.W.Runner->GetRunResult());
  EXPECT_EQ(g.Group->GetActionStatus(), TZCActionStatus::bsCompleted);
  std::set<TThreadID> threads;
  for (const auto& probe : probes) {
    EXPECT_EQ(probe->Executions.load(), 1);
    threads.insert(probe->RanOn.load());
  }
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_EQ(threads.count(TThread::CurrentThreadID()), 0u);
  EXPECT_EQ(after->Executions.load(), 1);  // the walk goes on after the group, not into its children again
  EXPECT_EQ(g.GroupTexts(), std::vector<String>{u"Running child actions asynchronously"});
  EXPECT_TRUE(g.AllBackUnderTheGroup());
  EXPECT_EQ(g.Group->GetChildActionCount(), 3);
}

TEST(ParallelGroupConcurrency, ALimitRunsAtMostThatManyBranchesAtOnce) {
  const struct {
    Integer Max;  // 0: a group never written
    Integer Branches;
    Integer MostAtOnce;
    const char16_t* LimitText;
  } rows[] = {{2, 5, 2, u"Thread Limit: 2"}, {0, 3, 1, u"Thread Limit: 0"}, {4, 2, 2, u"Thread Limit: 4"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Max);
    TGroupWorld g;
    g.Group->SetLimitThreads(true);
    if (row.Max > 0) g.Group->SetMaxThreads(row.Max);
    TOverlap overlap;
    std::vector<Ref<TProbeAction>> probes;
    for (Integer i = 0; i < row.Branches; ++i) {
      probes.push_back(g.Probe(u"p" + IntToStr(i)));
      probes.back()->Work = overlap.Work(20);
    }
    g.Run();
    EXPECT_TRUE(g.W.Runner->GetRunResult());
    for (const auto& probe : probes) EXPECT_EQ(probe->Executions.load(), 1);
    EXPECT_LE(overlap.Most.load(), row.MostAtOnce);
    // An ending branch hands its thread to the next: pending branches hold no threads of their own.
    std::set<TThreadID> threads;
    for (const auto& probe : probes) threads.insert(probe->RanOn.load());
    EXPECT_LE(static_cast<Integer>(threads.size()), row.MostAtOnce);
    EXPECT_EQ(g.GroupTexts(), (std::vector<String>{u"Running child actions asynchronously", row.LimitText}));
    EXPECT_TRUE(g.AllBackUnderTheGroup());
  }
}

TEST(ParallelGroupConcurrency, TheDelayIsAnnouncedAndKeptBetweenTheFirstStarts) {
  TGroupWorld g;
  g.Group->SetThreadStartDelayMs(30);
  auto a = g.Probe(u"a");
  auto b = g.Probe(u"b");
  g.Run();
  EXPECT_TRUE(g.W.Runner->GetRunResult());
  EXPECT_EQ(a->Executions.load() + b->Executions.load(), 2);
  EXPECT_EQ(g.GroupTexts(), (std::vector<String>{u"Running child actions asynchronously", u"Delay Start: 30ms"}));
}

// The group's errors are the failed branches' texts, from the first failure on, in branch order.
TEST(ParallelGroupConcurrency, FailedBranchesJoinTheirTextsInBranchOrder) {
  const struct {
    const char* Outcomes;  // one letter per branch: s succeeds, f fails
    const char16_t* Errors;
    const char16_t* Descriptions;
  } rows[] = {
      {"ff", u"E0\r\n\r\nE1", u"D0\r\n\n\nD1"},
      {"sfs", u"E1\r\n\r\n", u"D1\r\n\n\n"},
      {"sfsf", u"E1\r\n\r\n\r\n\r\nE3", u"D1\r\n\n\n\r\n\n\nD3"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Outcomes);
    TGroupWorld g;
    const std::string outcomes = row.Outcomes;
    for (size_t i = 0; i < outcomes.size(); ++i) {
      auto probe = g.Probe(u"p" + IntToStr(static_cast<Integer>(i)));
      if (outcomes[i] == 'f') {
        probe->Work = [] { return false; };
        probe->ErrorsText = u"E" + IntToStr(static_cast<Integer>(i));
        probe->DescriptionText = u"D" + IntToStr(static_cast<Integer>(i));
      }
    }
    g.Run();
    EXPECT_FALSE(g.W.Runner->GetRunResult());
    EXPECT_EQ(g.Group->GetActionStatus(), TZCActionStatus::bsError);
    EXPECT_EQ(g.Group->GetErrors(), row.Errors);
    EXPECT_EQ(g.Group->GetErrorActionDescription(), row.Descriptions);
    EXPECT_EQ(g.W.Runner->GetErrors(), row.Errors);  // the runner takes the group's texts
    // Each failed branch counts in its own runner, and the group once in the list's.
    const auto failures = static_cast<Integer>(std::count(outcomes.begin(), outcomes.end(), 'f'));
    EXPECT_EQ(g.W.Var(u"ERRORCOUNT"), IntToStr(failures + 1));
    EXPECT_TRUE(g.AllBackUnderTheGroup());
  }
}

TEST(ParallelGroupConcurrency, MisplacedOrBannedChildrenFailTheGroupBeforeAnyBranchRuns) {
  for (const bool misplaced : {true, false}) {
    SCOPED_TRACE(misplaced ? "a disabled Try directly under the group" : "a banned action two levels down");
    TGroupWorld g;
    auto ok = g.Probe(u"ok");
    std::vector<String> expected;
    if (misplaced) {
      auto tryAction = g.Place(MakeAction<TZCTryAction>(u"the try"), g.Group);
      tryAction->SetEnabled(false);
      expected = {u"Action : the try - cannot be an immediate child of an async group!"};
    } else {
      auto inner = g.Place(MakeAction<TGroupAction>(u"inner"), g.Group);
      auto banned = g.Probe(u"save", inner);
      banned->RunsUnderAsync = false;
      expected = {u"Action : save - cannot run under async groups!",
                  u"Unsupported actions found under ASync action group."};
    }
    g.Run();
    EXPECT_FALSE(g.W.Runner->GetRunResult());
    EXPECT_EQ(ok->Executions.load(), 0);
    EXPECT_EQ(g.GroupTexts(), expected);
  }
}

TEST(ParallelGroupConcurrency, DisabledAndCommentChildrenAreNoBranches) {
  TGroupWorld g;
  auto off = g.Probe(u"off");
  off->SetEnabled(false);
  g.Place(MakeAction<TCommentAction>(u"note"), g.Group);
  g.Run();
  EXPECT_TRUE(g.W.Runner->GetRunResult());
  EXPECT_EQ(off->Executions.load(), 0);
  EXPECT_EQ(g.GroupTexts(), std::vector<String>{u"Running child actions asynchronously"});
}

TEST(ParallelGroupConcurrency, DisableAsyncOrSteppingIntoWalksTheChildrenOneAfterAnother) {
  for (const bool stepping : {false, true}) {
    SCOPED_TRACE(stepping ? "stepping into" : "DisableAsync");
    TGroupWorld g;
    auto stepper = Make<TModeStepper>(CreateCancellationToken());
    g.W.Stepper = stepper;
    g.W.Runner = g.W.NewRunner();
    if (stepping) stepper->Mode = TSteppingMode::SteppingInto;
    g.Group->SetDisableAsync(!stepping);
    std::vector<String> order;
    std::vector<Ref<TProbeAction>> probes;
    for (const char16_t* name : {u"a", u"b"}) {
      auto probe = g.Probe(name);
      probe->Work = [&order, name] {
        order.push_back(name);
        return true;
      };
      probes.push_back(probe);
    }
    g.Run();
    EXPECT_TRUE(g.W.Runner->GetRunResult());
    EXPECT_EQ(order, (std::vector<String>{u"a", u"b"}));
    for (const auto& probe : probes) EXPECT_EQ(probe->RanOn.load(), TThread::CurrentThreadID());
    EXPECT_EQ(g.GroupTexts(), std::vector<String>{u"Async disabled - running child actions sequentially"});
  }
}

// Once the group ran its children as branches, stepping into it again in the same run does not walk them.
TEST(ParallelGroupConcurrency, AGroupThatRanAsyncIsNotWalkedWhenSteppedIntoLater) {
  TGroupWorld g;
  auto stepper = Make<TModeStepper>(CreateCancellationToken());
  g.W.Stepper = stepper;
  g.W.Runner = g.W.NewRunner();
  auto probe = g.Probe(u"a");
  g.Run();
  EXPECT_EQ(probe->Executions.load(), 1);
  stepper->Mode = TSteppingMode::SteppingInto;
  g.Run();  // a run from the first action keeps the actions' run status
  EXPECT_EQ(probe->Executions.load(), 1);
  EXPECT_EQ(g.GroupTexts(), (std::vector<String>{u"Running child actions asynchronously",
                                                 u"Async disabled - running child actions sequentially"}));
  g.Group->ResetBuildStatus();
  g.Run();
  EXPECT_EQ(probe->Executions.load(), 2);  // walked one by one now
}

TEST(ParallelGroupConcurrency, AStopWhileBranchesArePendingStartsNoneOfThem) {
  TGroupWorld g;
  g.Group->SetLimitThreads(true);
  g.Group->SetMaxThreads(2);
  std::vector<Ref<TProbeAction>> probes;
  for (Integer i = 0; i < 5; ++i) probes.push_back(g.Probe(u"p" + IntToStr(i)));
  for (Integer i = 0; i < 2; ++i) probes[static_cast<size_t>(i)]->Outcome = TRunOutcome::WaitUntilTerminated;
  auto after = g.W.Add(u"after");
  std::thread stopper([&] {
    EXPECT_EQ(probes[0]->Running.WaitFor(20000), TWaitResult::wrSignaled);
    EXPECT_EQ(probes[1]->Running.WaitFor(20000), TWaitResult::wrSignaled);
    g.W.Runner->InteruptWithStop();  // as the stepper passes a host's stop on
  });
  g.Run();
  stopper.join();
  EXPECT_FALSE(g.W.Runner->GetRunResult());
  for (Integer i = 2; i < 5; ++i) EXPECT_EQ(probes[static_cast<size_t>(i)]->Executions.load(), 0) << i;
  EXPECT_EQ(probes[0]->Stops.load() + probes[1]->Stops.load(), 2);
  EXPECT_EQ(after->Executions.load(), 0);
  EXPECT_TRUE(g.AllBackUnderTheGroup());
  EXPECT_EQ(g.Group->GetActionStatus(), TZCActionStatus::bsError);
}

// A stop during the delay between the first starts ends the delay at once, and the next branch never starts.
TEST(ParallelGroupConcurrency, AStopDuringTheStartDelayEndsTheDelay) {
  constexpr Cardinal delay = 600000;
  TFakeClock clock;
  TScopedClock scoped(clock);
  TGroupWorld g;
  g.Group->SetThreadStartDelayMs(delay);
  g.Probe(u"p0");
  auto second = g.Probe(u"p1");
  auto after = g.W.Add(u"after");
  std::atomic<bool> stopped{false};
  clock.OnWait = [&](Cardinal ms) {
    if (ms == delay && !stopped.exchange(true)) g.W.Runner->InteruptWithStop();
  };
  g.Run();
  EXPECT_TRUE(stopped.load());
  EXPECT_LT(clock.Ticks(), static_cast<uint64_t>(delay));  // the wait ended on the stop, not after the delay
  EXPECT_EQ(second->Executions.load(), 0);
  EXPECT_EQ(after->Executions.load(), 0);
  EXPECT_FALSE(g.W.Runner->GetRunResult());
  EXPECT_TRUE(g.AllBackUnderTheGroup());
}

// Try{a} Finally{group: p0, p1, one branch at a time} End, after. A stop while p0 runs lets the Finally
// finish: p0 is not stopped and p1's branch still runs; the stop ends the list after the End.
TEST(ParallelGroupConcurrency, AStopWhileAGroupOfAFinallyRunsLetsItsBranchesFinish) {
  TGroupWorld g;
  const Ref<IZCAction> root = g.W.List->GetRootAction();
  g.W.Add(u"a", TRunOutcome::Succeed, g.Place(Make<TZCTryAction>(), root));
  Ref<IZCAction> finallyAction = g.Place(Make<TZCFinallyAction>(), root);
  g.Group->SetParent(finallyAction);
  g.Place(Make<TZCEndBlockAction>(), root);
  auto after = g.W.Add(u"after");
  g.Group->SetLimitThreads(true);
  g.Group->SetMaxThreads(1);
  auto held = g.Probe(u"p0");
  held->Outcome = TRunOutcome::WaitUntilReleased;
  auto second = g.Probe(u"p1");
  std::thread stopper([&] {
    EXPECT_EQ(held->Running.WaitFor(20000), TWaitResult::wrSignaled);
    g.W.Stepper->GetCancellationToken()->Cancel();
    g.W.Runner->InteruptWithStop();
    held->Released.SetEvent();
  });
  g.Run();
  stopper.join();
  EXPECT_EQ(held->Stops.load(), 0);
  EXPECT_EQ(second->Executions.load(), 1);
  EXPECT_EQ(g.Group->GetActionStatus(), TZCActionStatus::bsCompleted);
  EXPECT_EQ(after->Executions.load(), 0);
  EXPECT_FALSE(g.W.Runner->GetRunResult());
  EXPECT_EQ(root->GetChildAction(1)->GetChildAction(0), Ref<IZCAction>(g.Group));
  EXPECT_TRUE(g.AllBackUnderTheGroup());
}

TEST(ParallelGroupConcurrency, ATerminateEndsTheRunningBranchesAndFailsTheGroup) {
  TGroupWorld g;
  std::vector<Ref<TProbeAction>> probes;
  for (Integer i = 0; i < 3; ++i) {
    probes.push_back(g.Probe(u"p" + IntToStr(i)));
    probes.back()->Outcome = TRunOutcome::WaitUntilTerminated;
  }
  std::thread terminator([&] {
    for (const auto& probe : probes) EXPECT_EQ(probe->Running.WaitFor(20000), TWaitResult::wrSignaled);
    // Offered again until each branch's runner had its action under way.
    WaitUntil([&] {
      g.W.Runner->InteruptWithTerminateAction();
      Integer ended = 0;
      for (const auto& probe : probes) ended += probe->Terminations.load() > 0 ? 1 : 0;
      return ended == 3;
    });
  });
  g.Run();
  terminator.join();
  EXPECT_FALSE(g.W.Runner->GetRunResult());
  for (const auto& probe : probes) EXPECT_GE(probe->Terminations.load(), 1);
  EXPECT_TRUE(g.Group->GetTerminated());
  EXPECT_TRUE(g.AllBackUnderTheGroup());
}

// A terminate that lands after the group started but before its branches run ends it as one that lands while
// they run: no branch starts, the group fails as terminated with the terminate's message, the list stops.
TEST(ParallelGroupConcurrency, ATerminateBeforeTheBranchesRunStartsNoneOfThem) {
  enum class TWhere { BeforeScript, CheckingChildren, PreparingBranches };
  const char* const whereNames[] = {"in the Before script", "while checking the children",
                                    "while preparing the branches"};
  const String running = u"Running child actions asynchronously";
  const String limit = u"Thread Limit: 2";
  const String terminating = u"Terminating...";
  const struct {
    TWhere Where;
    bool Limit;  // two of the three branches at a time, so one is pending
    std::vector<String> Texts;
  } rows[] = {
      {TWhere::BeforeScript, false, {terminating, running}},
      {TWhere::BeforeScript, true, {terminating, running, limit}},
      {TWhere::CheckingChildren, false, {terminating, running}},
      {TWhere::CheckingChildren, true, {terminating, running, limit}},
      {TWhere::PreparingBranches, false, {running, terminating}},
      {TWhere::PreparingBranches, true, {running, limit, terminating}},
  };
  TScopedFakeScripting scripting;  // wraps the group for its Before script
  TScopedFakeScriptEngines engines;
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << whereNames[static_cast<int>(row.Where)] << (row.Limit ? ", a limit" : ""));
    TGroupWorld g;
    if (row.Limit) {
      g.Group->SetLimitThreads(true);
      g.Group->SetMaxThreads(2);
    }
    std::vector<Ref<TProbeAction>> probes;
    for (Integer i = 0; i < 3; ++i) probes.push_back(g.Probe(u"p" + IntToStr(i)));
    auto after = g.W.Add(u"after");
    auto terminate = [&g] { g.TerminateFromAnotherThread(); };
    switch (row.Where) {
      case TWhere::BeforeScript: {
        Ref<IZCActionScript> script = g.Group->GetScriptByName(u"BeforeAction");
        script->SetScriptLanguage(u"JavaScript");
        script->SetScript(u"Log();");
        engines.Engines().Answer(u"BeforeAction", TFakeScript::Running(terminate));
        break;
      }
      case TWhere::CheckingChildren:
        probes[0]->WhenChecked = terminate;
        break;
      case TWhere::PreparingBranches:
        probes[2]->WhenMovedToABranch = terminate;  // the first two are prepared already
        break;
    }
    g.Run();
    for (const auto& probe : probes) EXPECT_EQ(probe->Executions.load(), 0);
    EXPECT_EQ(after->Executions.load(), 0);
    EXPECT_FALSE(g.W.Runner->GetRunResult());
    EXPECT_TRUE(g.Group->GetTerminated());
    EXPECT_EQ(g.Group->GetActionStatus(), TZCActionStatus::bsError);
    EXPECT_EQ(g.GroupTexts(), row.Texts);
    EXPECT_TRUE(g.AllBackUnderTheGroup());
  }
}

// A terminate belongs to the run it reached: neither the one that ended the group's earlier run nor a late one
// that comes between runs keeps the next run's branches from running.
TEST(ParallelGroupConcurrency, ATerminateOfAnEarlierRunDoesNotReachTheNext) {
  TGroupWorld g;
  std::vector<Ref<TProbeAction>> probes;
  for (Integer i = 0; i < 2; ++i) probes.push_back(g.Probe(u"p" + IntToStr(i)));
  probes[1]->WhenMovedToABranch = [&g] { g.TerminateFromAnotherThread(); };
  g.Run();
  ASSERT_TRUE(g.Group->GetTerminated());
  for (const auto& probe : probes) ASSERT_EQ(probe->Executions.load(), 0);
  g.Group->TerminateAction();  // late: no run of the group is under way
  g.W.Runner = g.W.NewRunner();
  g.Run();
  EXPECT_TRUE(g.W.Runner->GetRunResult());
  EXPECT_FALSE(g.Group->GetTerminated());
  EXPECT_EQ(g.Group->GetActionStatus(), TZCActionStatus::bsCompleted);
  for (const auto& probe : probes) EXPECT_EQ(probe->Executions.load(), 1);
  EXPECT_TRUE(g.AllBackUnderTheGroup());
}

TEST(ParallelGroupConcurrency, ABranchThatStopsTheRunStopsTheCallingList) {
  TGroupWorld g;
  auto probe = g.Probe(u"a");
  g.Place(MakeAction<TZCStopBuildAction>(u"stop"), g.Group);
  auto after = g.W.Add(u"after");
  g.Run();
  EXPECT_TRUE(g.W.Runner->GetBuildStopped());  // the group passed the stop on
  EXPECT_EQ(probe->Executions.load(), 1);
  EXPECT_EQ(after->Executions.load(), 0);
}

TEST(ParallelGroupConcurrency, AnExitLoopWhoseLoopLiesOutsideTheGroupFindsNoLoop) {
  TGroupWorld g;
  auto loop = Make<TZCForLoop>();
  SetPropAsString(loop.get(), u"FromValue", u"1");
  SetPropAsString(loop.get(), u"ToValue", u"1");
  g.Place(loop, g.W.List->GetRootAction());
  g.Group->SetParent(Ref<IZCAction>(loop.get()));
  auto exitLoop = g.Place(MakeAction<TExitLoopAction>(u"exit"), g.Group);
  g.Run();
  EXPECT_FALSE(g.W.Runner->GetRunResult());
  bool found = false;
  for (const auto& r : g.W.App->Channel->RecordsOf<TCoreActionStatusMessage>())
    found = found || (r.ActionID == exitLoop->GetObjectID() &&
                      r.MessageText == u"No loop found.. the Exit Loop action must be inside a loop or iterator.");
  EXPECT_TRUE(found);
}

// A branch that cannot be prepared: the threads made so far are stopped and freed, every child is given back,
// and the group fails with the error.
TEST(ParallelGroupConcurrency, AnErrorWhilePreparingGivesEveryChildBack) {
  TGroupWorld g;
  auto a = g.Probe(u"a");
  auto b = g.Probe(u"b");
  auto c = g.Probe(u"c");
  c->RaiseWhenMovedToABranch = true;
  g.Run();
  EXPECT_FALSE(g.W.Runner->GetRunResult());
  EXPECT_EQ(a->Executions.load() + b->Executions.load() + c->Executions.load(), 0);
  EXPECT_TRUE(g.AllBackUnderTheGroup());
  EXPECT_EQ(g.Group->GetChildActionCount(), 3);
  bool named = false;
  for (const String& text : g.GroupTexts()) named = named || text.find(u"no branch for this one") != String::npos;
  EXPECT_TRUE(named);
}

}  // namespace
}  // namespace Kestrix::Testing
