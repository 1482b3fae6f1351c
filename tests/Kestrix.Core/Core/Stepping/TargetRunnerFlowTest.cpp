/*
 * Runs small action trees through the stepper and the runner and compares what they leave behind:
 * the records on the channel, the run variables and the runner's own state. Most scenarios sit in
 * one table, which is run with two sets of block actions and, for its loop rows, with the real
 * loop actions as well. Each scenario gets a fresh world, whose variables and tree must be in
 * place before the commands are processed. The last group of tests calls the runner's message
 * methods directly, without a run, and checks which records they post and with what fields.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.Target.Runner.h"

#include "Core/Actions/Kestrix.Core.Actions.ExitLoopAction.h"
#include "Core/Actions/Kestrix.Core.Actions.ForLoopAction.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "FlowTestActions.h"
#include "RTL/TypInfo.h"

namespace Kestrix::Testing {
namespace {

// One scenario: a tree in the compact text form, then what its run must show.
struct TFlowRow {
  // Braces hold the children of an action and blanks part siblings; a suffix such as ".in" tells
  // two blocks of one kind apart. An action marked "!" ends in error, "~" has that error ignored
  // and "#" makes it fatal. A number before the "!" picks the run that fails: "a2!" passes on its
  // first run and fails on its second.
  const char16_t* Tree;
  const char16_t* Order;             // descriptions of the actions started, in order
  // An action stands here once for each start, so a retry or a further loop pass repeats it.
  const char16_t* Statuses = u"";    // "token=status" of the actions that matter
  // Can differ from the next field: "Include! after" leaves the runner true while the record says
  // false.
  bool RunResult = true;             // the runner's result
  bool EndRecord = true;             // the result on the list-end record
  // Stays false when a Catch took the error, and also when a stop ended the run with a false
  // result.
  bool Exception = false;            // the exception flag after the run
  // Compared as a whole, so a row that leaves this empty expects that no status text was sent.
  const char16_t* Messages = u"";    // status texts in order, " | " between
  // Text, because it is compared with a run variable. Ignored and caught errors count too:
  // "Include!~" gives 1.
  const char16_t* ErrorCount = u"0";
  const char16_t* Caught = u"-";     // errors stored by a Catch, "-" when none took one
  // An error inside the Catch does not replace the stored one: with "Try{a!} Catch{c!}" this is
  // still "a!".
  const char16_t* CaughtAction = u"-";
  // Shows what the End saw: "R" after a caught error, "E" when the error is still on its way out,
  // "RS" after a stop with a good result.
  const char16_t* EndFlags = u"";    // "token:flags" of an End: R run result, E exception, S stop
  const char16_t* Retries = u"";     // "token=RetryCount"
  // Frames left on the exception block stack. A fatal error inside a Try ends the list before the
  // End can close the block, which leaves 1.
  Integer OpenFrames = 0;
  bool Fatal = false;
  // A malformed block: the engine's block actions refuse it themselves (see MalformedBlocks below).
  bool Malformed = false;
};

// Fields that a row leaves out keep their defaults, which describe a clean run; those it names
// must follow the order of the declaration. As an example, "Try2{a!} Catch End after" allows two
// retries, so "a!" starts three times, the error count is 3, two "Retrying" texts stand between
// the three errors, and the Catch starts only after the last try.
const TFlowRow cFlowRows[] = {
    // Failures routed to a Catch
    {.Tree = u"Try{a!} Catch{c} End after",
     .Order = u"Try a! Catch c End after",
     .Statuses = u"a!=bsError Catch=bsCompleted End=bsCompleted",
     .Messages = u"the action failed",
     .ErrorCount = u"1",
     .Caught = u"the action failed",
     .CaughtAction = u"a!",
     .EndFlags = u"End:R"},
    {.Tree = u"Try{Raise} Catch{c} End after",
     .Order = u"Try Raise Catch c End after",
     .Messages = u"Exception raised",
     .ErrorCount = u"1",
     .Caught = u"Exception raised",
     .CaughtAction = u"Raise"},
    {.Tree = u"Try{a} Catch{c} End after",
     .Order = u"Try a Catch End after",
     .Statuses = u"Catch=bsCompletedSkipped",
     .EndFlags = u"End:R"},
    {.Tree = u"Try2{a!} Catch End after",
     .Order = u"Try2 a! Try2 a! Try2 a! Catch End after",
     .Messages = u"the action failed | Retrying Try block (try 2 of 3)... | the action failed | "
                 u"Retrying Try block (try 3 of 3)... | the action failed",
     .ErrorCount = u"3",
     .Caught = u"the action failed",
     .CaughtAction = u"a!",
     .Retries = u"Try2=2"},
    // Failures that pass through a Finally
    {.Tree = u"Try{a!} Finally{f} End after",
     .Order = u"Try a! Finally f End",
     .RunResult = false,
     .EndRecord = false,
     .Exception = true,
     .Messages = u"the action failed",
     .ErrorCount = u"1",
     .EndFlags = u"End:E"},
    {.Tree = u"Try.out{Try.in{a!} Finally.in End.in} Catch.out{c} Finally.out End.out after",
     .Order = u"Try.out Try.in a! Finally.in End.in Catch.out c Finally.out End.out after",
     .Messages = u"the action failed",
     .ErrorCount = u"1",
     .Caught = u"the action failed",
     .CaughtAction = u"a!",
     .EndFlags = u"End.in:E"},
    // Errors in the handlers
    {.Tree = u"Try{a!} Catch{c!} Finally{f} End after",
     .Order = u"Try a! Catch c! Finally f End",
     .RunResult = false,
     .EndRecord = false,
     .Exception = true,
     .Messages = u"the action failed | the action failed",
     .ErrorCount = u"2",
     .Caught = u"the action failed",
     .CaughtAction = u"a!",
     .EndFlags = u"End:E"},
    {.Tree = u"Try{a} Finally{f!} End after",
     .Order = u"Try a Finally f! End",
     .RunResult = false,
     .EndRecord = false,
     .Exception = true,
     .Messages = u"the action failed",
     .ErrorCount = u"1",
     .EndFlags = u"End:E"},
    {.Tree = u"Try1{a} Finally{f!} End after",
     .Order = u"Try1 a Finally f! Try1 a Finally f! End",
     .RunResult = false,
     .EndRecord = false,
     .Exception = true,
     .Messages = u"the action failed | Retrying Try block (try 2 of 2)... | the action failed",
     .ErrorCount = u"2",
     .Retries = u"Try1=0"},  // the error left the list, so the list's actions were reset
    // A retry after an error in the Finally starts the block from its Try part, so its Catch takes the next error
    {.Tree = u"Try1{a2!} Catch{c} Finally{f1!} End after",
     .Order = u"Try1 a2! Catch Finally f1! Try1 a2! Catch c Finally f1! End after",
     .Messages = u"the action failed | Retrying Try block (try 2 of 2)... | the action failed",
     .ErrorCount = u"2",
     .Caught = u"the action failed",
     .CaughtAction = u"a2!"},
    // Stops
    {.Tree = u"Try{Stop a} Finally{f} End after",
     .Order = u"Try Stop Finally f End",
     .Statuses = u"Stop=bsCompleted",
     .Messages = u"Run Stopped",
     .EndFlags = u"End:RS"},
    {.Tree = u"Try{Stop! a} Finally{f} End after",
     .Order = u"Try Stop! Finally f End",
     .Statuses = u"Stop!=bsError",
     .RunResult = false,
     .EndRecord = false,
     .Messages = u"Run Stopped",
     .ErrorCount = u"1",
     .EndFlags = u"End:S"},
    {.Tree = u"Stop! after",
     .Order = u"Stop!",
     .RunResult = false,
     .EndRecord = false,
     .Messages = u"Run Stopped",
     .ErrorCount = u"1"},
    {.Tree = u"Try{RunList! a} Finally{f} End after",
     .Order = u"Try RunList! Finally f End",
     .RunResult = false,
     .EndRecord = false,
     .ErrorCount = u"1",
     .EndFlags = u"End:S"},
    {.Tree = u"Include!~ after",
     .Order = u"Include!~ after",
     .Statuses = u"Include!~=bsErrorIgnored",
     .ErrorCount = u"1"},
    // The run stays true: the handler answers true, the record carries the stop's result
    {.Tree = u"Include! after", .Order = u"Include!", .EndRecord = false, .ErrorCount = u"1"},
    // Leaving the list
    {.Tree = u"Try.out{Try.in{ExitList a} Finally.in{f.in} End.in b} Finally.out{f.out} End.out after",
     .Order = u"Try.out Try.in ExitList Finally.in f.in End.in Finally.out f.out End.out",
     .Messages = u"Current Action List exited"},
    {.Tree = u"ExitList after", .Order = u"ExitList", .Messages = u"Current Action List exited"},
    // Leaving a loop: the Try inside it is dropped without its handlers, and the loop starts afresh next time
    {.Tree = u"Loop2.out{Loop1{Try{ExitLoop x} Finally{f} End y} z} after",
     .Order = u"Loop2.out Loop1 Try ExitLoop z Loop2.out Loop1 Try ExitLoop z Loop2.out after"},
    // The next End met outside the loop ends the leaving, and runs once more
    {.Tree = u"Loop1{Try.in{ExitLoop} Finally.in End.in} Try.out{a} Finally.out{f} End.out after",
     .Order = u"Loop1 Try.in ExitLoop Try.out a Finally.out f End.out End.out after"},
    // Fatal and broken blocks
    {.Tree = u"Try{a!# b} Catch{c} End after",
     .Order = u"Try a!#",
     .RunResult = false,
     .EndRecord = false,
     .Messages = u"the action failed",
     .ErrorCount = u"1",
     .OpenFrames = 1,
     .Fatal = true},
    {.Tree = u"Catch{c} after", .Order = u"Catch after", .Fatal = true, .Malformed = true},
    {.Tree = u"Finally{f} after", .Order = u"Finally f after", .Fatal = true, .Malformed = true},
    {.Tree = u"End after", .Order = u"End after", .Fatal = true, .Malformed = true},
};

// Splits at blanks and drops empty pieces, so an empty text gives no words and the loops over a
// row's statuses do nothing.
std::vector<String> Words(const String& text) {
  std::vector<String> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find(u' ', i);
    // The last word has no blank after it and runs to the end of the text; the step to j + 1 then
    // passes the size and ends the loop.
    if (j == String::npos) j = text.size();
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

String Joined(const std::vector<String>& parts, const String& separator) {
  String out;
  // The separator depends on the text built so far, not on the position, so empty parts at the
  // front leave no separator behind.
  for (const String& p : parts) out += (out.empty() ? String() : separator) + p;
  return out;
}

// The descriptions of the actions started, in order, " " between.
String StartedActions(TRunWorld& w) {
  std::vector<String> started;
  // Reads the start records, so an action that was skipped or never reached is missing from the
  // result, which is how the rows show what did not run.
  for (const auto& r : w.App->Channel->RecordsOf<TCoreActionStartMessage>()) started.push_back(r.ActionDescription);
  return Joined(started, u" ");
}

// The status texts sent, in order, " | " between.
String StatusTexts(TRunWorld& w) {
  std::vector<String> texts;
  for (const auto& r : w.App->Channel->RecordsOf<TCoreActionStatusMessage>()) texts.push_back(r.MessageText);
  return Joined(texts, u" | ");
}

// Splits "key<sep>value".
std::pair<String, String> KeyValue(const String& word, char16_t sep) {
  // Cuts at the first separator: "End.in:E" gives "End.in" and "E". Without one, the whole word is
  // the key and the value is empty.
  const size_t at = word.find(sep);
  return {word.substr(0, at), at == String::npos ? String() : word.substr(at + 1)};
}

// The letters come in the fixed order R, E, S, so the table must write "RS" and not "SR".
String EndFlagsOf(const Ref<IZCAction>& action) {
  Ref<IZCEndAction> end = Supports<IZCEndAction>(action);
  // Returns a text that matches no flags, so a wrong token in the table fails the comparison
  // instead of calling through an empty reference.
  if (!end) return u"not an End";
  String flags;
  if (end->GetRunResult()) flags += u"R";
  if (end->GetException()) flags += u"E";
  if (end->GetStopBuild()) flags += u"S";
  return flags;
}

// Runs the table with the block actions the factory makes. Both callers share one set of
// expectations, so a changed row has to hold for each factory.
void RunFlowRows(const TFlowActionFactory& factory, bool withMalformed) {
  for (const TFlowRow& row : cFlowRows) {
    if (row.Malformed && !withMalformed) continue;
    SCOPED_TRACE(StringToUTF8(row.Tree));
    TRunWorld w;
    AddRunVariables(w);
    auto actions = BuildFlowTree(w, row.Tree, factory);
    // Looks the token up without adding it. A mistyped token in the table then raises an error
    // that names it, where the index operator would insert an empty entry.
    auto find = [&](const String& token) {
      auto it = actions.find(token);
      if (it == actions.end()) throw Exception(u"no action \"" + token + u"\" in the tree");
      return it->second;
    };
    // Runs the tree on this thread, so the records and variables can be read as soon as the call
    // returns.
    w.Stepper->ProcessCommands(w.Runner, TSteppingMode::None, nullptr);

    EXPECT_EQ(StartedActions(w), row.Order);
    EXPECT_EQ(StatusTexts(w), row.Messages);
    for (const String& word : Words(row.Statuses)) {
      auto [token, status] = KeyValue(word, u'=');
      // Compares the names of the enum values, so the table stays readable and a failure prints
      // the status by name.
      EXPECT_EQ(GetEnumName(TypeInfo<TZCActionStatus>(), static_cast<Int64>(find(token)->GetActionStatus())), status)
          << "status of " << StringToUTF8(token);
    }
    EXPECT_EQ(w.Runner->GetRunResult(), row.RunResult);
    auto ends = w.App->Channel->RecordsOf<TCoreActionListEndMessage>();
    // One end record is expected however the list ended, also after a fatal error. The check does
    // not leave the function, so the guard below keeps back() off an empty vector.
    EXPECT_EQ(ends.size(), 1u);
    if (!ends.empty()) {
      EXPECT_EQ(ends.back().ActionListResult, row.EndRecord);
    }
    EXPECT_EQ(w.Runner->GetExceptionOccurred(), row.Exception);
    EXPECT_EQ(w.Var(u"ERRORCOUNT"), row.ErrorCount);
    EXPECT_EQ(w.Var(cCaughtErrorsVariable), row.Caught);
    EXPECT_EQ(w.Var(cCaughtActionVariable), row.CaughtAction);
    // An empty text means that the row does not check this. Unlike the statuses, the field holds a
    // single "token:flags" pair.
    if (*row.EndFlags) {
      auto [token, flags] = KeyValue(row.EndFlags, u':');
      EXPECT_EQ(EndFlagsOf(find(token)), flags);
    }
    if (*row.Retries) {
      auto [token, count] = KeyValue(row.Retries, u'=');
      // Try2 ends with 2 after both retries were used. Try1 in the row with the failing Finally
      // shows 0, as the error left the list and reset its actions.
      EXPECT_EQ(IntToStr(static_cast<Integer>(find(token)->GetRetryCount())), count);
    }
    // Zero shows that every opened block was closed or dropped, also when a stop, an exit or an
    // error cut it short.
    EXPECT_EQ(w.Runner->ExceptionBlockStack()->Depth(), row.OpenFrames);
    EXPECT_EQ(w.Runner->GetFatalActionError(), row.Fatal);
  }
}

// Takes the malformed rows too: with these actions a Catch, Finally or End without its Try still
// starts, and the list goes on to "after".
TEST(TargetRunnerFlow, ScenariosWithTheStandInBlockActions) { RunFlowRows(MakeFakeFlowAction, true); }

// Leaves out the malformed rows, whose expected order does not hold here; the next test has its
// own expectations for them.
TEST(TargetRunnerFlow, ScenariosWithTheEnginesBlockActions) { RunFlowRows(MakeCoreFlowAction, false); }

// A part of a block without its Try fails with the structure error, and being error-fatal ends the list.
TEST(TargetRunnerFlow, MalformedBlocksEndTheListWithTheEnginesBlockActions) {
  // Neither the children nor "after" start here: "Catch{c} after" stops at the Catch. In the last
  // row the Try itself finds that its next sibling is wrong, so it fails before "a" starts.
  const struct {
    const char16_t* Tree;
    const char16_t* Started;
    const char16_t* Message;
  } rows[] = {
      {u"Catch{c} after", u"Catch", u"Previous Sibling not Try Action"},
      {u"Finally{f} after", u"Finally", u"Previous Sibling not Try or Except Action"},
      {u"End after", u"End", u"Previous Sibling not Catch or Finally Action"},
      {u"Try{a} End after", u"Try", u"Next Sibling Action not Catch or Finally"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(StringToUTF8(row.Tree));
    TRunWorld w;
    AddRunVariables(w);
    BuildFlowTree(w, row.Tree, MakeCoreFlowAction);
    w.Stepper->ProcessCommands(w.Runner, TSteppingMode::None, nullptr);
    EXPECT_EQ(StartedActions(w), row.Started);
    // The structure error must be the only status text, which also shows that nothing further down
    // the list reported anything.
    EXPECT_EQ(StatusTexts(w), row.Message);
    EXPECT_FALSE(w.Runner->GetRunResult());
  }
}

// The loop rows again with the real For Loop (From 1 To the count, no loop variable) and Exit Loop; the loops'
// own messages differ from the stand-ins', so the order, the statuses and the results are compared.
TEST(TargetRunnerFlow, LoopScenariosWithTheRealLoops) {
  // Swaps in the real loop and its exit and leaves the other tokens to the factory of the first
  // scenario test, so a difference in the result points to these two actions.
  auto factory = [](const TFlowToken& t, TRunWorld& w) -> Ref<IZCAction> {
    if (t.Head == u"Loop") {
      auto loop = Make<TZCForLoop>();
      SetPropAsString(loop.get(), u"FromValue", u"1");
      // The number in the token is the count of passes: "Loop2" runs its children twice and is
      // started a third time, when it finds the range used up and goes on to "after". That is why
      // "Loop2.out" stands three times in the order.
      SetPropAsString(loop.get(), u"ToValue", IntToStr(t.Count));
      return loop;
    }
    if (t.Head == u"ExitLoop") return Make<TExitLoopAction>();
    return MakeFakeFlowAction(t, w);
  };
  Integer ran = 0;
  for (const TFlowRow& row : cFlowRows) {
    // Picks rows by their text, so a new row with a loop in its tree is run here without further
    // work.
    if (String(row.Tree).find(u"Loop") == String::npos) continue;
    SCOPED_TRACE(StringToUTF8(row.Tree));
    ++ran;
    TRunWorld w;
    AddRunVariables(w);
    auto actions = BuildFlowTree(w, row.Tree, factory);
    w.Stepper->ProcessCommands(w.Runner, TSteppingMode::None, nullptr);
    std::vector<String> started;
    for (const auto& r : w.App->Channel->RecordsOf<TCoreActionStartMessage>()) started.push_back(r.ActionDescription);
    EXPECT_EQ(Joined(started, u" "), row.Order);
    EXPECT_EQ(w.Runner->GetRunResult(), row.RunResult);
    EXPECT_EQ(w.Runner->GetExceptionOccurred(), row.Exception);
    // The End inside the left loop never starts, so a depth of zero shows that leaving the loop
    // itself removed the frame of the Try.
    EXPECT_EQ(w.Runner->ExceptionBlockStack()->Depth(), row.OpenFrames);
    for (const String& word : Words(row.Statuses)) {
      auto [token, status] = KeyValue(word, u'=');
      EXPECT_EQ(GetEnumName(TypeInfo<TZCActionStatus>(), static_cast<Int64>(actions[token]->GetActionStatus())), status)
          << "status of " << StringToUTF8(token);
    }
  }
  // Without this the test would pass silently if the filter no longer matched a row.
  EXPECT_GT(ran, 0);
}

TEST(TargetRunnerFlow, AnExitLoopThatIsNotOneRaises) {
  TRunWorld w;
  // Claims the Exit Loop kind without being one.
  auto impostor = w.Add(u"impostor");
  // The runner picks its handler by this kind, and the handler then finds that the object is not a
  // real Exit Loop.
  impostor->Kind = TZCActionType::atExitLoop;
  EXPECT_THROW(
      {
        try {
          // The error is not turned into a failed action: it leaves ProcessCommands and reaches
          // the caller.
          w.Stepper->ProcessCommands(w.Runner, TSteppingMode::None, nullptr);
        } catch (const Exception& e) {
          // EXPECT_THROW looks only at the type, so the text is compared here. The rethrow is
          // needed, or the outer check would see no exception.
          EXPECT_EQ(e.Message(), u"HandleExitLoopFromTryBlock called on non Exit Loop Action");
          throw;
        }
      },
      Exception);
}

// ---- The runner as action context -----------------------------------------------------------------------------

class TargetRunnerContext : public ::testing::Test {
 protected:
  TRunWorld W;
  // Must stay below W, because members are initialized in the order of their declaration and this
  // one uses W.
  Ref<TRunnerTestAction> A = W.Add(u"acting");
  template <class T>
  std::vector<T> Records() {
    return W.App->Channel->RecordsOf<T>();
  }
};

// Values outside 0 to 100 are moved to the nearer bound: -5 is posted as 0 and 250 as 100.
TEST_F(TargetRunnerContext, ProgressIsClampedAndNeedsAnAction) {
  const struct {
    Integer Sent;
    Integer Posted;
  } cases[] = {{-5, 0}, {0, 0}, {42, 42}, {100, 100}, {250, 100}};
  for (const auto& c : cases) W.Runner->SendProgress(A, u"working", c.Sent);
  // Without an action nothing is posted, so the six calls leave five records.
  W.Runner->SendProgress(nullptr, u"nobody", 50);
  auto posted = Records<TCoreActionProgressMessage>();
  // Ends the test on a wrong count, since the checks below index both lists by position.
  ASSERT_EQ(posted.size(), std::size(cases));
  for (size_t i = 0; i < posted.size(); ++i) EXPECT_EQ(posted[i].Progress, cases[i].Posted) << cases[i].Sent;
  EXPECT_EQ(posted[0].ActionID, A->GetObjectID());
  EXPECT_EQ(posted[0].TargetID, W.List->GetTargetID());
  EXPECT_EQ(posted[0].MessageText, u"working");
  EXPECT_EQ(posted[0].Status, TStatusTag::Information);
}

// The value fields that do not belong to the type stay zero or empty, so a reader has to look at
// MetricType first. The call without an action posts nothing, which leaves two records from three
// calls.
TEST_F(TargetRunnerContext, MetricsCarryTheirTypeAndLeaveTheOtherFieldsEmpty) {
  W.Runner->SendMetricInt(A, u"Build", u"Files", 12, true);
  W.Runner->SendMetricString(A, u"Build", u"Tool", u"cc", false);
  W.Runner->SendMetricInt(nullptr, u"Build", u"Files", 1, true);
  auto posted = Records<TCoreMetricsDataMessage>();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].MetricType, TCoreMetricType::mtInt);
  EXPECT_EQ(posted[0].IntValue, 12);
  EXPECT_EQ(posted[0].StringValue, u"");
  EXPECT_EQ(posted[0].FloatValue, 0);
  EXPECT_TRUE(posted[0].Singleton);
  EXPECT_EQ(posted[0].Category, u"Build");
  EXPECT_EQ(posted[0].Name, u"Files");
  EXPECT_EQ(posted[0].ActionID, A->GetObjectID());
  EXPECT_EQ(posted[1].MetricType, TCoreMetricType::mtString);
  EXPECT_EQ(posted[1].StringValue, u"cc");
  EXPECT_EQ(posted[1].IntValue, 0);
  EXPECT_FALSE(posted[1].Singleton);
}

// An end call carries no name; the runner takes it from the group opened last.
TEST_F(TargetRunnerContext, GroupsCloseInnermostFirstAndAnExtraEndHasNoName) {
  W.Runner->SendStartMessageGroup(A, u"outer", TMessageGroupType::gtMessages, TStatusTag::Information);
  W.Runner->SendStartMessageGroup(A, u"inner", TMessageGroupType::gtConsole, TStatusTag::Information);
  // One more end than there are starts: the third still posts a record, with an empty name, and
  // does not fail.
  for (int i = 0; i < 3; ++i) W.Runner->SendEndMessageGroup(A, TStatusTag::Information);
  std::vector<String> names;
  for (const auto& r : Records<TCoreActionEndMessageGroupMessage>()) names.push_back(r.GroupName);
  EXPECT_EQ(names, (std::vector<String>{u"inner", u"outer", u""}));
}

// The flag holds back only SendMessage. Group starts and ends still go out, so a reader of the
// channel sees them in pairs.
TEST_F(TargetRunnerContext, ASuppressingActionSendsNoStatusTextButEverythingElse) {
  A->SetSuppressStatusMessages(true);
  W.Runner->SendMessage(A, u"hidden", TStatusTag::Information);
  W.Runner->SendProgress(A, u"", 10);
  W.Runner->SendMetricInt(A, u"c", u"m", 1, false);
  W.Runner->SendStartMessageGroup(A, u"g", TMessageGroupType::gtMessages, TStatusTag::Information);
  W.Runner->SendEndMessageGroup(A, TStatusTag::Information);
  // The full list of ids in order; a status message getting through would add an entry and fail
  // the comparison.
  EXPECT_EQ(W.App->Channel->Ids(),
            (std::vector<Cardinal>{TCoreActionProgressMessage::ID, TCoreMetricsDataMessage::ID,
                                   TCoreActionStartMessageGroupMessage::ID, TCoreActionEndMessageGroupMessage::ID}));
}

TEST_F(TargetRunnerContext, GroupEndPausingContinuingTitlesAndExport) {
  auto child = W.Add(u"child", TRunOutcome::Succeed, A);
  // The run counts differ so that the checks below can tell the instance of the action, 1, from
  // that of its parent, 3.
  A->SetRunCount(3);
  child->SetRunCount(1);
  child->SetActionStatus(TZCActionStatus::bsCompleted);
  child->SetPauseInterval(750);
  // The result is passed as false although the status is completed, which shows that the record
  // takes the two from different places.
  W.Runner->SendActionGroupEndMessage(child, false);
  W.Runner->SendActionPausingMessage(child);
  // Sending the pausing message also changes the state: from here on the current action's pause
  // can be skipped.
  EXPECT_TRUE(Supports<ITargetRunnerStateSetter>(W.Runner->GetStepState())->GetCurrentActionCanSkipPause());
  W.Runner->SendActionContinuingMessage(child);
  W.Runner->SendSetLogTitleMessage(u"Nightly");
  W.Runner->SendSetActionLogTitleMessage(child, u"Compile");
  // A title for no action is dropped, so the seven send calls of this test leave six records.
  W.Runner->SendSetActionLogTitleMessage(nullptr, u"nobody");
  // The export call takes no action; its record names the next action, so this has to be set
  // first.
  W.Runner->SetNextAction(child);
  W.Runner->SendExportLogMessage();

  EXPECT_EQ(W.App->Channel->Ids(),
            (std::vector<Cardinal>{TCoreActionEndGroupMessage::ID, TCoreActionPausingMessage::ID,
                                   TCoreActionContinuingMessage::ID, TCoreBuildSetLogTitleMessage::ID,
                                   TCoreActionSetLogTitleMessage::ID, TCoreBuildExportLogMessage::ID}));
  auto groupEnd = Records<TCoreActionEndGroupMessage>().at(0);
  EXPECT_EQ(groupEnd.ActionID, child->GetObjectID());
  EXPECT_EQ(groupEnd.ActionInstance, 1);
  EXPECT_FALSE(groupEnd.ActionResult);
  EXPECT_EQ(groupEnd.ActionStatus, TZCActionStatus::bsCompleted);
  EXPECT_EQ(groupEnd.ParentActionID, A->GetObjectID());
  EXPECT_EQ(groupEnd.ParentActionInstance, 3);
  // This field holds the list's GetID, while the TargetID of a progress record holds its
  // GetTargetID.
  EXPECT_EQ(groupEnd.TargetCurrentID, W.List->GetID());
  EXPECT_EQ(Records<TCoreActionPausingMessage>().at(0).Milliseconds, 750u);
  EXPECT_EQ(Records<TCoreBuildSetLogTitleMessage>().at(0).LogTitle, u"Nightly");
  auto title = Records<TCoreActionSetLogTitleMessage>().at(0);
  EXPECT_EQ(title.ActionID, child->GetObjectID());
  EXPECT_EQ(title.LogTitle, u"Compile");
  EXPECT_EQ(Records<TCoreBuildExportLogMessage>().at(0).CallingActionID, child->GetObjectID());
}

// Without a host method the runner drops the call and does not run it on its own thread instead.
TEST_F(TargetRunnerContext, SynchronizeRunsTheMethodOnlyThroughTheHost) {
  int runs = 0;
  W.Runner->Synchronize([&] { ++runs; });
  EXPECT_EQ(runs, 0);
  int handedOver = 0;
  // The host decides when the method runs; this one calls it at once, so the counters can be read
  // right after.
  W.Runner->SetSyncMethod([&](const TSynchronizeMethod& method) {
    ++handedOver;
    method();
  });
  W.Runner->Synchronize([&] { ++runs; });
  // One hand-over and one run: the runner does not call the method a second time itself.
  EXPECT_EQ(handedOver, 1);
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace Kestrix::Testing
