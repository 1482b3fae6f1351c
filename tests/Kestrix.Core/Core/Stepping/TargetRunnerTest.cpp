/*
 * Runs small lists of test actions through a target runner and checks what the run leaves behind:
 * the records posted to the channel, the action statuses, the error counters and the runner's own
 * state. TRunCase builds the world and holds the helpers, and the TargetRunner fixture inherits
 * it, so a test adds actions, sets up scripts or failures, runs, and then reads the channel. Most
 * tests run the list through the stepper, while the breakpoint and stepping tests call the
 * runner's command handlers, because they need the run to pause. Fake script engines must be in
 * scope and given their answers before the run, since scripts are executed during it. The last
 * test covers the per-list run counter alone.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.Target.Runner.h"

#include <thread>

#include "Core/Classes/Kestrix.Core.Classes.LockList.h"

#include "Kestrix.Core/Core/Scripting/FakeScriptEngine.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptingService.h"
#include "RunnerTestSupport.h"

namespace Kestrix::Testing {
namespace {

using St = TZCActionStatus;

// A world whose project holds the four counters at 0, with what the tests read of its run.
struct TRunCase {
  TRunCase() {
    // The counters have to exist before the run, because the runner creates none that is missing.
    // A test that wants other start values clears the variables and defines its own.
    for (const char16_t* name : {u"ERRORCOUNT", u"IGNOREDERRORS", u"LMRUNERRORS", u"LMIGNOREDRUNERRORS"})
      Define(name, u"0");
  }
  void Define(const String& name, const String& value) {
    W.Project->Variables->AddVariable(name, u"", TVariableType::btString, u"", value, false, false, false, u"", u"");
  }
  // Stepping mode None runs the list straight through to its end. Tests that need a pause use the
  // HandleCommand methods instead.
  void RunList() { W.Stepper->ProcessCommands(W.Runner, TSteppingMode::None, nullptr); }
  std::vector<Cardinal> Ids() { return W.App->Channel->Ids(); }
  template <class T>
  std::vector<T> Records() {
    // The channel filters by record type, so an index into the result counts records of type T
    // only, not positions in the whole stream that Ids() shows.
    return W.App->Channel->RecordsOf<T>();
  }
  // Collects the texts of action status messages in the order they were posted. Target status
  // messages are another record type and do not show up here, which is why the call depth test
  // reads them separately.
  std::vector<String> Messages() {
    std::vector<String> out;
    for (const auto& r : Records<TCoreActionStatusMessage>()) out.push_back(r.MessageText);
    return out;
  }
  // The language is fixed to JavaScript, and the expected texts depend on it, as in "Execute
  // Condition (JavaScript)". The scripts are looked up by name on the action, so the name must be
  // one the action has.
  static void SetScript(const Ref<IZCAction>& action, const String& name, const String& text) {
    Ref<IZCActionScript> script = action->GetScriptByName(name);
    script->SetScriptLanguage(u"JavaScript");
    script->SetScript(text);
  }

  TRunWorld W;
};

// GoogleTest builds a new fixture for each test, so W starts with no records and with counters at
// 0. Tests that loop over cases make a TRunCase per pass instead, because the fixture's world
// would carry records and counts from one case into the next.
class TargetRunner : public ::testing::Test, public TRunCase {};

TEST_F(TargetRunner, AFlatListPostsItsRecordsInOrderAndLeavesTheCallStackEmpty) {
  auto a = W.Add(u"one"), b = W.Add(u"two"), c = W.Add(u"three");
  RunList();
  // The three records a childless action gives, in order. The children-done record comes even when
  // there are no children.
  const std::vector<Cardinal> per{TCoreActionStartMessage::ID, TCoreActionEndMessage::ID,
                                  TCoreActionChildrenDoneMessage::ID};
  std::vector<Cardinal> expected{TCoreActionListStartMessage::ID};
  // Three actions at three records each, plus the list's start and end, make 11 records in all.
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), per.begin(), per.end());
  expected.push_back(TCoreActionListEndMessage::ID);
  EXPECT_EQ(Ids(), expected);

  auto starts = Records<TCoreActionStartMessage>();
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[1].ActionID, b->GetObjectID());
  EXPECT_EQ(starts[1].ActionDescription, u"two");
  // The instance is 1 although this is the second action in the list, so the number is not the
  // action's position.
  EXPECT_EQ(starts[1].ActionInstance, 1);
  EXPECT_EQ(starts[1].TargetCurrentID, W.List->GetID());
  EXPECT_EQ(starts[1].TargetInstance, 1);
  EXPECT_EQ(starts[1].ActionClassName, u"TRunnerTestAction");
  auto done = Records<TCoreActionChildrenDoneMessage>();
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[2].ActionID, c->GetObjectID());
  EXPECT_TRUE(done[2].ActionResult);
  EXPECT_EQ(done[2].MessageText, u"three");
  auto end = Records<TCoreActionListEndMessage>();
  ASSERT_EQ(end.size(), 1u);
  EXPECT_TRUE(end[0].ActionListResult);
  EXPECT_EQ(end[0].ActionListName, u"Build");

  // The stack must be empty after the run as well as the result true: an entry left behind would
  // mean an action was entered and never left.
  EXPECT_TRUE(W.Runner->CallStack().empty());
  EXPECT_TRUE(W.Runner->GetRunResult());
  EXPECT_TRUE(W.Runner->GetStepState()->GetIsStopped());
  for (const auto& x : {a, b, c}) EXPECT_EQ(x->GetActionStatus(), St::bsCompleted);
}

TEST_F(TargetRunner, NestedActionsGetOneChildrenDoneRecordEachWhenTheWalkLeavesThem) {
  auto group = W.Add(u"group");
  auto inner = W.Add(u"inner", TRunOutcome::Succeed, group);
  auto after = W.Add(u"after");
  RunList();
  std::vector<String> done;
  for (const auto& r : Records<TCoreActionChildrenDoneMessage>()) done.push_back(r.ActionID);
  // Children come before their parent: inner is left first, then group, and only then does the
  // walk reach after.
  EXPECT_EQ(done, (std::vector<String>{inner->GetObjectID(), group->GetObjectID(), after->GetObjectID()}));
  EXPECT_TRUE(W.Runner->CallStack().empty());
}

// A group's end record (5152) comes once its children have run, before its children-done record, with the
// group's result: false when a child failed.
TEST_F(TargetRunner, AGroupEndRecordFollowsTheChildrenOfEachActionThatHasThem) {
  auto group = W.Add(u"group");
  W.Add(u"inner", TRunOutcome::Succeed, group);
  auto failing = W.Add(u"failing group");
  // The failure sits in the child, not in the group, so the test can tell the group's own status
  // from the result of its children. It also stops the list, so the last action adds no records.
  W.Add(u"fails", TRunOutcome::Fail, failing);
  W.Add(u"never runs");
  RunList();
  using M = std::vector<Cardinal>;
  const M leaf{TCoreActionStartMessage::ID, TCoreActionEndMessage::ID, TCoreActionChildrenDoneMessage::ID};
  M expected{TCoreActionListStartMessage::ID};
  // Both groups give the same seven records, two of their own, three for the child and two on
  // leaving, although the second one fails. With the list's start and end that makes 2 * 7 + 2 =
  // 16.
  for (int g = 0; g < 2; ++g) {
    expected.insert(expected.end(), {TCoreActionStartMessage::ID, TCoreActionEndMessage::ID});
    expected.insert(expected.end(), leaf.begin(), leaf.end());
    expected.insert(expected.end(), {TCoreActionEndGroupMessage::ID, TCoreActionChildrenDoneMessage::ID});
  }
  expected.push_back(TCoreActionListEndMessage::ID);
  EXPECT_EQ(Ids(), expected);
  auto ends = Records<TCoreActionEndGroupMessage>();
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].ActionID, group->GetObjectID());
  EXPECT_TRUE(ends[0].ActionResult);
  EXPECT_EQ(ends[1].ActionID, failing->GetObjectID());
  EXPECT_FALSE(ends[1].ActionResult);
  // The status stays completed because the group's own execution succeeded; only the result in its
  // end record turns false through the failed child.
  EXPECT_EQ(ends[1].ActionStatus, St::bsCompleted);
  EXPECT_FALSE(W.Runner->GetRunResult());
}

// Each row runs one action with the given outcome, followed by a second that succeeds. An ignored
// failure counts in both the error and the ignored counters, so the Fail row with IgnoreFailure
// expects 1 and 1, and the list still goes on.
TEST_F(TargetRunner, OutcomesGiveStatusesCountersAndWhetherTheListGoesOn) {
  struct Case {
    TRunOutcome Outcome;
    bool IgnoreFailure;
    St Status;
    const char16_t* Errors;
    const char16_t* Ignored;
    bool ListGoesOn;
  } cases[] = {
      {TRunOutcome::Succeed, false, St::bsCompleted, u"0", u"0", true},
      {TRunOutcome::Fail, false, St::bsError, u"1", u"0", false},
      {TRunOutcome::FailAction, false, St::bsError, u"1", u"0", false},
      {TRunOutcome::Raise, false, St::bsError, u"1", u"0", false},
      {TRunOutcome::Fail, true, St::bsErrorIgnored, u"1", u"1", true},
      {TRunOutcome::FailAction, true, St::bsErrorIgnored, u"1", u"1", true},
  };
  for (const Case& c : cases) {
    TRunCase fresh;  // a world of its own per case
    auto& w = fresh.W;
    auto first = w.Add(u"first", c.Outcome);
    first->SetIgnoreFailure(c.IgnoreFailure);
    auto second = w.Add(u"second");
    fresh.RunList();
    // Packs the case into one number for failure output: the outcome's value times ten plus the
    // ignore flag, so an outcome of value 2 with the failure ignored would show as 21. It applies
    // only to checks after this point.
    SCOPED_TRACE(static_cast<int>(c.Outcome) * 10 + c.IgnoreFailure);
    EXPECT_EQ(first->GetActionStatus(), c.Status);
    EXPECT_EQ(w.Var(u"ERRORCOUNT"), c.Errors);
    EXPECT_EQ(w.Var(u"LMRUNERRORS"), c.Errors);
    EXPECT_EQ(w.Var(u"IGNOREDERRORS"), c.Ignored);
    EXPECT_EQ(w.Var(u"LMIGNOREDRUNERRORS"), c.Ignored);
    EXPECT_EQ(second->Executions.load(), c.ListGoesOn ? 1 : 0);
    EXPECT_EQ(w.Runner->GetRunResult(), c.ListGoesOn);
    // An ignored failure leaves the error action empty, the same as a run without errors; the ID
    // is set only when the failure stopped the list.
    EXPECT_EQ(w.Runner->GetErrorActionID(), c.ListGoesOn ? String() : first->GetObjectID());
    auto ends = w.App->Channel->RecordsOf<TCoreActionEndMessage>();
    ASSERT_FALSE(ends.empty());
    // The end record reports true for an ignored failure too, so a reader of the records must look
    // at the status to tell it from a real success.
    EXPECT_EQ(ends[0].ActionResult, c.Outcome == TRunOutcome::Succeed || c.IgnoreFailure);
    EXPECT_TRUE(w.Runner->CallStack().empty());
  }
}

TEST_F(TargetRunner, OnlyTheIgnoredCountersTakeAnEmptyValueAndNoCounterIsCreated) {
  TRunCase fresh;
  auto& w = fresh.W;
  // Removes the four counters the constructor defined. Two come back with empty values and two
  // stay undefined, which lets one run cover both cases.
  w.Project->Variables->Clear();
  fresh.Define(u"ERRORCOUNT", u"");
  fresh.Define(u"IGNOREDERRORS", u"");
  auto a = w.Add(u"fails", TRunOutcome::Fail);
  a->SetIgnoreFailure(true);
  fresh.RunList();
  // An empty ERRORCOUNT is left as it is, while an empty IGNOREDERRORS is taken as 0 and counted
  // up to 1.
  EXPECT_EQ(w.Var(u"ERRORCOUNT"), u"");
  EXPECT_EQ(w.Var(u"IGNOREDERRORS"), u"1");
  EXPECT_FALSE(w.Project->Variables->IsVariableDefined(u"LMRUNERRORS"));
  EXPECT_FALSE(w.Project->Variables->IsVariableDefined(u"LMIGNOREDRUNERRORS"));
}

TEST_F(TargetRunner, ACallDepthOverTheLimitFailsBeforeAnyActionRuns) {
  // The two depths sit on either side of a limit of 100: a depth equal to the limit still runs,
  // one more does not.
  for (Integer depth : {100, 101}) {
    TRunCase fresh;
    auto a = fresh.W.Add(u"one");
    fresh.W.Runner->SetCallDepth(depth);
    fresh.RunList();
    const bool runs = depth <= TTargetRunner::cMaxCallDepth;
    EXPECT_EQ(a->Executions.load(), runs ? 1 : 0);
    EXPECT_EQ(fresh.W.Runner->GetRunResult(), runs);
    auto status = fresh.Records<TCoreTargetStatusMessage>();
    if (runs) {
      EXPECT_TRUE(status.empty());
    } else {
      ASSERT_EQ(status.size(), 1u);
      // The refusal is posted as a target status, not as an action status, because no action has
      // been started at that point.
      EXPECT_EQ(status[0].MessageText, u"Error: Call stack limit has been reached!");
      EXPECT_EQ(status[0].Status, TStatusTag::Error);
      EXPECT_TRUE(fresh.Records<TCoreActionStartMessage>().empty());
    }
  }
}

TEST_F(TargetRunner, AFalseConditionSkipsTheActionAndItsChildrenWithItsTexts) {
  TScopedFakeScriptEngines engines;
  // The answer is registered under the script's name and must be in place before the run, which
  // asks for it when it reaches the guarded action.
  engines.Engines().Answer(u"Condition", TFakeScript::Returning(false));
  auto a = W.Add(u"guarded");
  auto child = W.Add(u"child", TRunOutcome::Succeed, a);
  auto b = W.Add(u"next");
  SetScript(a, u"Condition", u"false");
  RunList();
  EXPECT_EQ(a->Executions.load(), 0);
  // The child has no condition of its own; it is left out because the walk does not go into a
  // skipped parent.
  EXPECT_EQ(child->Executions.load(), 0);
  EXPECT_EQ(b->Executions.load(), 1);
  EXPECT_EQ(a->GetActionStatus(), St::bsSkipped);
  EXPECT_EQ(Messages(),
            (std::vector<String>{u"Condition : false", u"Action Skipped because Condition evaluated to False"}));
  auto groups = Records<TCoreActionStartMessageGroupMessage>();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].MessageGroupName, u"Execute Condition (JavaScript)");
  EXPECT_EQ(groups[0].MessageGroupType, TMessageGroupType::gtExecuteCondition);
  auto ends = Records<TCoreActionEndMessageGroupMessage>();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].GroupName, u"Execute Condition (JavaScript)");
  // A skip is not a failure: the list goes on to the next action and the run still succeeds.
  EXPECT_TRUE(W.Runner->GetRunResult());
}

TEST_F(TargetRunner, AConditionThatRaisesStopsTheListAndLeavesTheActionFailed) {
  TScopedFakeScriptEngines engines;
  // Unlike a condition that returns false, one that raises is treated as an error of the action,
  // so the list stops instead of going on to the next action.
  engines.Engines().Answer(u"Condition", TFakeScript::Raising(u"bad syntax"));
  auto a = W.Add(u"guarded");
  auto b = W.Add(u"next");
  SetScript(a, u"Condition", u"(((");
  RunList();
  EXPECT_EQ(a->Executions.load(), 0);
  EXPECT_EQ(b->Executions.load(), 0);
  EXPECT_EQ(a->GetActionStatus(), St::bsError);
  EXPECT_FALSE(W.Runner->GetRunResult());
  auto messages = Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), u"Error In Execute Condition (JavaScript) guarded : bad syntax");
  auto ends = Records<TCoreActionEndMessage>();
  // An end record is posted even though the action never executed, so the records stay paired and
  // carry the error status.
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].ActionStatus, St::bsError);
  EXPECT_TRUE(W.Runner->CallStack().empty());
}

TEST_F(TargetRunner, ASkippedExitActionListDoesNotExit) {
  TScopedFakeScriptEngines engines;
  engines.Engines().Answer(u"Condition", TFakeScript::Returning(false));
  auto exit = W.Add(u"exit");
  exit->Kind = TZCActionType::atExitActionListAction;
  SetScript(exit, u"Condition", u"false");
  auto b = W.Add(u"next");
  RunList();
  // The exit flag must come from executing the action, not from its kind alone. If a skipped exit
  // set it, the next action would not run.
  EXPECT_FALSE(W.Runner->GetExitActionList());
  EXPECT_EQ(b->Executions.load(), 1);
}

TEST_F(TargetRunner, AnErrorFatalFailureStopsTheList) {
  auto fatal = W.Add(u"fatal", TRunOutcome::Fail);
  fatal->ErrorFatal = true;
  auto b = W.Add(u"next");
  RunList();
  EXPECT_EQ(b->Executions.load(), 0);
  // A plain failure that is not ignored stops the list as well, so this flag is what shows that
  // the failure was taken as fatal.
  EXPECT_TRUE(W.Runner->GetFatalActionError());
  EXPECT_FALSE(W.Runner->GetRunResult());
}

TEST_F(TargetRunner, ABreakpointOnTheFirstActionPausesBeforeTheListStarts) {
  auto a = W.Add(u"one");
  auto b = W.Add(u"two");
  a->CreateBreakPoint()->SetEnabled(true);
  W.Runner->HandleCommandRun(W.Stepper);
  // The breakpoint record is the only one: the pause comes before the list start is posted.
  // Stepping differs, since there the list start comes first.
  EXPECT_EQ(Ids(), std::vector<Cardinal>{TCoreActionBreakPointMessage::ID});
  EXPECT_TRUE(W.Runner->GetStepState()->GetIsPaused());
  EXPECT_EQ(a->GetActionStatus(), St::bsBreak);
  EXPECT_EQ(a->Executions.load(), 0);

  // Drops the records of the first part, so the indexes below count from the moment the run is
  // resumed.
  W.App->Channel->ClearRecords();
  W.Runner->HandleCommandRun(W.Stepper);
  auto ids = Ids();
  ASSERT_GE(ids.size(), 3u);
  EXPECT_EQ(ids[0], TCoreBuildContinueMessage::ID);
  EXPECT_EQ(ids[1], TCoreActionEndBreakPointMessage::ID);
  // Resuming continues the paused run, so no list start is posted; the stream opens with the
  // continue and end-of-breakpoint records.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), TCoreActionListStartMessage::ID), 0);
  EXPECT_EQ(ids.back(), TCoreActionListEndMessage::ID);
  EXPECT_EQ(b->Executions.load(), 1);
  EXPECT_TRUE(W.Runner->GetStepState()->GetIsStopped());
  try {
    W.Runner->GetStepState();
    // Forces the state to running through its setter interface, to reach the refusal without a
    // second run really being under way. Run is allowed only from stopped or paused.
    Ref<ISteppingTargetStateSetter>(Supports<ISteppingTargetStateSetter>(W.Runner->GetStepState()))
        ->SetTo(TTargetState::asRunning);
    W.Runner->HandleCommandRun(W.Stepper);
    // Reached only if no exception was raised, which would otherwise let the test pass unnoticed.
    ADD_FAILURE();
  } catch (const EActionListRunnerException& e) {
    EXPECT_EQ(e.Message(), u"TTargetRunner.Run Called when not stopped or paused!");
  }
}

TEST_F(TargetRunner, SteppingPausesAfterEachStepAndStopsAfterTheLast) {
  auto a = W.Add(u"one");
  auto b = W.Add(u"two");
  // Two actions take three steps: the first step opens the list and pauses before "one", the
  // second runs "one" and pauses before "two", the third runs "two" and ends the list.
  W.Runner->HandleCommandStepInto(W.Stepper);
  EXPECT_TRUE(W.Runner->GetStepState()->GetIsPaused());
  EXPECT_EQ(Ids(), (std::vector<Cardinal>{TCoreActionListStartMessage::ID, TCoreActionBreakPointMessage::ID}));
  W.Runner->HandleCommandStepInto(W.Stepper);
  EXPECT_EQ(a->Executions.load(), 1);
  EXPECT_EQ(b->Executions.load(), 0);
  EXPECT_TRUE(W.Runner->GetStepState()->GetIsPaused());
  EXPECT_TRUE(W.Runner->GetNextAction() == Ref<IZCAction>(b));
  W.Runner->HandleCommandStepInto(W.Stepper);
  EXPECT_EQ(b->Executions.load(), 1);
  EXPECT_TRUE(W.Runner->GetStepState()->GetIsStopped());
  EXPECT_EQ(Ids().back(), TCoreActionListEndMessage::ID);
}

TEST_F(TargetRunner, ATerminateBetweenActionsDoesNothing) {
  auto a = W.Add(u"one");
  auto b = W.Add(u"two");
  // The terminate comes from another thread, as it would in real use, and the join makes sure the
  // call has finished before the hook returns and the run moves on.
  b->OnResetLocals = [&] { std::thread([&] { W.Runner->InteruptWithTerminateAction(); }).join(); };
  RunList();
  // Neither count can be negative, so a sum of 0 means that neither action was terminated.
  EXPECT_EQ(a->Terminations.load() + b->Terminations.load(), 0);
  EXPECT_EQ(b->Executions.load(), 1);
  EXPECT_TRUE(W.Runner->GetRunResult());
  EXPECT_FALSE(W.Runner->GetStepState()->GetIsInteruptedStopped());
}

TEST_F(TargetRunner, AScriptOfBlanksSucceedsWithoutAnEngine) {
  TScopedFakeScriptEngines engines;
  auto a = W.Add(u"one");
  SetScript(a, u"BeforeAction", u"  \r\n\t\n ");
  SetScript(a, u"AfterAction", u"\r\n");
  Variant value;
  EXPECT_TRUE(W.Runner->ExecuteScript(a, u"BeforeAction", value));
  RunList();
  EXPECT_EQ(a->Executions.load(), 1);
  // Spaces, tabs and line breaks alone count as no script: the call returns true and no engine is
  // asked, neither in the direct call nor during the run.
  EXPECT_TRUE(engines.Engines().Calls().empty());
  EXPECT_TRUE(W.Runner->GetRunResult());
}

TEST_F(TargetRunner, ABeforeScriptMaySkipTheAction) {
  TScopedFakeScripting scripting;  // wraps the action for its scripts
  TScopedFakeScriptEngines engines;
  // The script returns nothing; it skips the action by writing the SkipAction variable, which the
  // runner reads once the script is done.
  engines.Engines().Answer(u"BeforeAction", TFakeScript::Returning(Variant()).Writing(u"SkipAction", true));
  auto a = W.Add(u"one");
  SetScript(a, u"BeforeAction", u"SkipAction = true;");
  RunList();
  EXPECT_EQ(a->Executions.load(), 0);
  EXPECT_EQ(a->GetActionStatus(), St::bsSkipped);
  EXPECT_TRUE(W.Runner->GetRunResult());
}

TEST_F(TargetRunner, AFailingAfterScriptFailsASuccessfulActionWithItsTexts) {
  TScopedFakeScripting scripting;  // wraps the action for its scripts
  TScopedFakeScriptEngines engines;
  // The engine's own error text is not among the expected messages below, which hold only the
  // frame lines and the two fixed texts.
  engines.Engines().Answer(u"AfterAction", TFakeScript::Failing(u"line 1: syntax error"));
  auto a = W.Add(u"one");
  SetScript(a, u"AfterAction", u"(((");
  RunList();
  // A rule of 54 dashes, posted once before and once after the error texts.
  const String line(54, u'-');
  EXPECT_EQ(Messages(), (std::vector<String>{line, u"Error in AfterScript : JavaScript",
                                             u"This Action did execute successfully however an error occurred in "
                                             u"the AfterAction script.",
                                             line}));
  // The action itself succeeded, but the failed script overrides that: the status becomes an
  // error, the error is counted and the run fails.
  EXPECT_EQ(a->GetActionStatus(), St::bsError);
  EXPECT_FALSE(W.Runner->GetRunResult());
  EXPECT_EQ(W.Var(u"ERRORCOUNT"), u"1");
}

TEST_F(TargetRunner, ScriptEngineFailuresAreAnsweredWithTheirTexts) {
  TScopedFakeScripting scripting;  // wraps the action for its scripts
  TScopedFakeScriptEngines engines;
  engines.Engines().Answer(u"BeforeAction", TFakeScript::Raising(u"out of memory"));
  auto a = W.Add(u"one");
  Ref<IZCActionScript> script = a->GetScriptByName(u"BeforeAction");
  script->SetScriptLanguage(u"Klingon");
  script->SetScript(u"x");
  Variant value;
  // The scripts are called directly, without a list run, so the test itself has to start the
  // action first and end it afterwards.
  a->StartAction(W.Runner->GetActionContext());
  // The first call fails while loading an engine for an unknown language, the second while
  // executing the script. Both return false and post one message instead of raising.
  EXPECT_FALSE(W.Runner->ExecuteScript(a, u"BeforeAction", value));
  script->SetScriptLanguage(u"JavaScript");
  EXPECT_FALSE(W.Runner->ExecuteScript(a, u"BeforeAction", value));
  a->EndAction(false);
  auto messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  // A search limited to position 0 makes this a test of the beginning only; the reason that
  // follows the colon is left open.
  EXPECT_EQ(messages[0].rfind(u"Error loading Script Engine : ", 0), 0u);
  EXPECT_EQ(messages[1], u"Error Executing Script : out of memory");
  try {
    // An unknown script name is treated as a caller's mistake and raises, while engine and script
    // failures are answered with false.
    W.Runner->ExecuteScript(a, u"NoSuchScript", value);
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), u"Invalid ScriptName in TTargetRunner.ExecuteScript");
  }
}

TEST_F(TargetRunner, ContextMessagesAndGroups) {
  auto a = W.Add(u"one");
  auto quiet = W.Add(u"quiet");
  quiet->SetSuppressStatusMessages(true);
  auto& ctx = *W.Runner;
  ctx.SendMessage(a, u"hello", TStatusTag::Warning);
  ctx.SendMessage(quiet, u"dropped", TStatusTag::Information);
  ctx.SendMessage(nullptr, u"dropped", TStatusTag::Information);
  // Suppressing status messages does not hold back message groups: this start is posted although
  // the same action's message above was dropped.
  ctx.SendStartMessageGroup(quiet, u"outer", TMessageGroupType::gtConsole, TStatusTag::Information);
  ctx.SendEndMessageGroup(a, TStatusTag::Success);
  // One end more than was opened. It is still posted, but with an empty name, because no open
  // group is left to give one.
  ctx.SendEndMessageGroup(a, TStatusTag::Success);
  auto status = Records<TCoreActionStatusMessage>();
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].MessageText, u"hello");
  EXPECT_EQ(status[0].Status, TStatusTag::Warning);
  EXPECT_EQ(status[0].ActionID, a->GetObjectID());
  auto ends = Records<TCoreActionEndMessageGroupMessage>();
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].GroupName, u"outer");  // whichever action opened it
  EXPECT_EQ(ends[1].GroupName, u"");
  EXPECT_EQ(Records<TCoreActionStartMessageGroupMessage>().size(), 1u);

  int synced = 0;
  // Without a sync method the callback is not run at all, not even directly on the calling thread.
  ctx.Synchronize([&] { ++synced; });
  EXPECT_EQ(synced, 0);
  ctx.SetSyncMethod([](const TSynchronizeMethod& m) { m(); });
  ctx.Synchronize([&] { ++synced; });
  EXPECT_EQ(synced, 1);
}

TEST_F(TargetRunner, RunSelectionRunsExactlyTheGivenActions) {
  auto a = W.Add(u"one"), b = W.Add(u"two"), c = W.Add(u"three");
  // The selection is given against the list's order, and the run follows the selection: "three"
  // starts before "one".
  W.Runner->RunSelection({c, a});
  EXPECT_EQ(a->Executions.load() + c->Executions.load(), 2);
  EXPECT_EQ(b->Executions.load(), 0);
  auto starts = Records<TCoreActionStartMessage>();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].ActionID, c->GetObjectID());
  // Breakpoints must be on after a selection run, so that a later normal run can pause on them.
  EXPECT_TRUE(W.Runner->GetEnableBreakPoints());
  EXPECT_TRUE(W.Runner->GetStepState()->GetIsStopped());
  EXPECT_EQ(Ids().back(), TCoreActionListEndMessage::ID);
}

TEST_F(TargetRunner, LogTitlesAreExpandedWithPasswordsMaskedOnlyWhenAsked) {
  W.Project->Variables->AddVariable(u"PW", u"", TVariableType::btPassword, u"", u"secret", false, false, false, u"",
                                    u"");
  auto plain = W.Add(u"plain");
  plain->SetActionLogTitle(u"Deploy %PW%");
  plain->SetExpandActionLogTitle(false);
  auto expanded = W.Add(u"expanded");
  expanded->SetActionLogTitle(u"Deploy %PW%");
  expanded->SetExpandActionLogTitle(true);
  RunList();
  auto starts = Records<TCoreActionStartMessage>();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].ActionLogTitle, u"Deploy %PW%");
  // The mask has five asterisks although the value has six letters, so its width does not follow
  // the value's length.
  EXPECT_EQ(starts[1].ActionLogTitle, u"Deploy *****");
  auto done = Records<TCoreActionChildrenDoneMessage>();
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[1].MessageText, u"Deploy *****");
}

TEST_F(TargetRunner, AnAsyncRunnerHoldsEachActionsNamedLockOnlyWhileItSteps) {
  auto a = W.Add(u"one");
  W.Runner->SetIsAsync(true);
  RunList();
  EXPECT_EQ(a->Executions.load(), 1);
  bool locked = false;  // released after the step, so another thread takes it
  // The join comes before the flag is read, so a plain bool is enough here and the result does not
  // depend on timing.
  std::thread([&] {
    LockList()->Lock(a->GetEffectiveLockID());
    locked = true;
    LockList()->Unlock(a->GetEffectiveLockID());
  }).join();
  EXPECT_TRUE(locked);
  auto starts = Records<TCoreActionListStartMessage>();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_TRUE(starts[0].IsAsync);
  EXPECT_EQ(W.List->GetRunInstance(), 0);  // a branch does not count as a run of the list
}

// Traces the count for "A": the first mark finds it at 0 and returns false, the second finds 1 and
// returns true. Two stops bring it back to 0, so the last mark returns false again.
TEST(TargetsRunning, CountsRunsPerList) {
  auto running = Make<TTargetsRunning>();
  EXPECT_FALSE(running->MarkAsRunning(u"A"));
  EXPECT_TRUE(running->MarkAsRunning(u"A"));
  running->MarkAsStopped(u"A");
  running->MarkAsStopped(u"A");
  running->MarkAsStopped(u"B");  // never running: ignored
  EXPECT_FALSE(running->MarkAsRunning(u"A"));
}

}  // namespace
}  // namespace Kestrix::Testing
