/*
 * Runs If Then, Else and If Prev Action Failed actions and checks what a decision leaves behind:
 * logged lines, the order in which actions started, the final status and the run result. Most
 * tests are tables; a row becomes a small action tree in a new TRunWorld, RunList walks it, and
 * StartedOrder, StatusTexts and LogTitles read back the record. An If keeps its outcome for
 * TestResult, while the other two judge by the siblings before them, so position in the tree is
 * part of those cases. A few tests call the actions directly, without a runner.
 */
#include "Core/Actions/Kestrix.Core.Actions.IfThenAction.h"

#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "FlowActionsTestSupport.h"
#include "RTL/TypInfo.h"

namespace Kestrix::Testing {
namespace {

using namespace IfThen;

// One term run through the runner: the log line of the term, and whether the child ran.
struct TTermRow {
  const char16_t* Left;
  TZCIfOperator Op;
  const char16_t* Right;
  bool Outcome;
  const char16_t* Line;
};

// Forty characters, more than the expanded-values line shows: that line keeps the first 30 and
// adds three dots, while the Expression line prints the text whole. It must stay above cTermRows,
// which stores its c_str() pointer, because globals in one file are initialised in order of
// definition.
const String c40 = u"abcdefghijabcdefghijabcdefghijabcdefghij";

// The operands choose the kind of comparison. 10 < 9 is false as integers, but 10a < 9a is true as
// strings because 1 sorts before 9. 5 against 5.0 is compared as floating point, where they are
// equal, so <> is false. The string, CSV, regular expression, starts-with and ends-with terms
// ignore letter case; the substring terms heed it, so ELL is not in Hello. CSV items are not
// trimmed: b is missing from "a, b, c", whose second item has a leading space.
const TTermRow cTermRows[] = {
    {u"10", TZCIfOperator::coLessThan, u"9", false, u"     10 < 9  [integer comparison evaluates false]"},
    {u"10a", TZCIfOperator::coLessThan, u"9a", true, u"     10a < 9a  [string comparison evaluates true]"},
    {u"abc", TZCIfOperator::coEqual, u"ABC", true, u"     abc = ABC  [string comparison evaluates true]"},
    {u"1.5", TZCIfOperator::coLessThan, u"1.25", false, u"     1.5 < 1.25  [floating point comparison evaluates false]"},
    {u"true", TZCIfOperator::coEqual, u"TRUE", true, u"     true = TRUE  [boolean comparison evaluates true]"},
    {u"false", TZCIfOperator::coLessThan, u"true", true, u"     false < true  [boolean comparison evaluates true]"},
    {u"9223372036854775807", TZCIfOperator::coGreaterThan, u"1", true,
     u"     9223372036854775807 > 1  [integer comparison evaluates true]"},
    {u"5", TZCIfOperator::coGreaterThanOrEqual, u"5", true, u"     5 >= 5  [integer comparison evaluates true]"},
    {u"5", TZCIfOperator::coNotEqual, u"5.0", false, u"     5 <> 5.0  [floating point comparison evaluates false]"},
    {u"b", TZCIfOperator::coIsCSVMember, u"a,b,c", true, u"     \"b\" is in CSV \"a,b,c\""},
    {u"b", TZCIfOperator::coIsCSVMember, u"a, b, c", false, u"     \"b\" is in CSV \"a, b, c\""},
    {u"B", TZCIfOperator::coNotCSVMember, u"a,b,c", false, u"     \"B\" is not in CSV \"a,b,c\""},
    {u"ell", TZCIfOperator::coIsSubstring, u"Hello", true, u"     \"ell\" is in \"Hello\""},
    {u"ELL", TZCIfOperator::coIsSubstring, u"Hello", false, u"     \"ELL\" is in \"Hello\""},
    {u"ELL", TZCIfOperator::coNotSubstring, u"Hello", true, u"     \"ELL\" is not in \"Hello\""},
    {u"Release-1", TZCIfOperator::coRegExpMatch, u"^release-\\d$", true,
     u"     \"Release-1\" matches Regular Expression \"^release-\\d$\""},
    {u"Release-1", TZCIfOperator::coNotRegExpMatch, u"^x", true,
     u"     \"Release-1\" does not match Regular Expression \"^x\""},
    {u"Straße.txt", TZCIfOperator::coStartsWith, u"STRASSE", true, u"     \"Straße.txt\" starts with \"STRASSE\""},
    {u"Build.LOG", TZCIfOperator::coEndsWith, u".log", true, u"     \"Build.LOG\" ends with \".log\""},
    {u"Build.LOG", TZCIfOperator::coNotEndsWith, u".log", false, u"     \"Build.LOG\" does not end with \".log\""},
    {u"Build", TZCIfOperator::coNotStartsWith, u"x", true, u"     \"Build\" does not start with \"x\""},
    {c40.c_str(), TZCIfOperator::coEqual, u"x", false,
     u"     abcdefghijabcdefghijabcdefghij... = x  [string comparison evaluates false]"},
};

TEST(IfThenAction, EachTermIsComparedByKindAndLogged) {
  for (const TTermRow& row : cTermRows) {
    SCOPED_TRACE(StringToUTF8(row.Left) + " " + StringToUTF8(OperatorText(row.Op)) + " " + StringToUTF8(row.Right));
    TRunWorld w;
    auto a = AddFlowAction<TZCIfThenAction>(w, u"if");
    a->SetValue1(row.Left);
    a->SetIfOperator(row.Op);
    a->SetValue2(row.Right);
    w.Add(u"child", TRunOutcome::Succeed, a);
    // A sibling behind the If shows that a false outcome skips the children only: the list goes on
    // to it either way.
    w.Add(u"after");
    RunList(w);
    EXPECT_EQ(StartedOrder(w), row.Outcome ? u"if child after" : u"if after");
    auto texts = StatusTexts(w);
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], u"Expression:");
    EXPECT_EQ(texts[1], u"     If ( " + String(row.Left) + u" " + OperatorText(row.Op) + u" " + row.Right + u" ) ");
    EXPECT_EQ(texts[2], u"Expanded Values:");
    EXPECT_EQ(texts[3], row.Line);
    EXPECT_EQ(texts[4], row.Outcome ? u"Expression evaluated True - child actions will be run"
                                    : u"Expression evaluated False - child actions will be skipped");
    EXPECT_EQ(LogTitles(w), std::vector<String>{String(u"if  [ ") + (row.Outcome ? u"True" : u"False") + u" ]"});
    // A false outcome is no failure: the action ends as skipped and the run still succeeds.
    EXPECT_EQ(a->GetActionStatus(), row.Outcome ? TZCActionStatus::bsCompleted : TZCActionStatus::bsCompletedSkipped);
    EXPECT_EQ(a->TestResult(), row.Outcome);
    EXPECT_TRUE(w.Runner->GetRunResult());
  }
}

TEST(IfThenAction, ShortCircuitLeavesTheDecidedTermsOut) {
  struct Row {
    TZCIfTermJoiner Joiner;
    bool ShortCircuit;
    const char16_t* First;  // the first term's left value, compared with "1"
    size_t TermLines;       // term lines logged
    bool Outcome;
  };
  // With and, a first term of 0 = 1 settles the result as false, so one term line is logged;
  // without short circuit both are, and the result is the same. With or, 1 = 1 settles it as true.
  // Where the first term settles nothing, the second is evaluated even with short circuit on.
  const Row rows[] = {
      {TZCIfTermJoiner::jwAnd, true, u"0", 1, false},
      {TZCIfTermJoiner::jwAnd, false, u"0", 2, false},
      {TZCIfTermJoiner::jwOr, true, u"1", 1, true},
      {TZCIfTermJoiner::jwOr, true, u"0", 2, true},
      {TZCIfTermJoiner::jwAnd, true, u"1", 2, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << int(row.Joiner) << row.ShortCircuit << StringToUTF8(row.First));
    TRunWorld w;
    // Makes the second term 1 = 1, true in every row, so the first term and the joiner alone set
    // the outcome.
    AddProjectVariable(w, u"SECOND", u"1");
    auto a = AddFlowAction<TZCIfThenAction>(w, u"if");
    a->SetOperatorsStorageString(u"=\r\n=");
    a->SetLHSStorageString(String(row.First) + u"\r\n%SECOND%");
    a->SetRHSStorageString(u"1\r\n1");
    a->SetTermJoiner(row.Joiner);
    SetPropAsString(a.get(), u"ShortCircuitEvaluation", row.ShortCircuit ? u"True" : u"False");
    RunList(w);
    auto texts = StatusTexts(w);
    // Four lines do not depend on the terms evaluated: two headings, the expression and the
    // result. The first row therefore expects 4 + 1 = 5 and the second 4 + 2 = 6.
    EXPECT_EQ(texts.size(), 4 + row.TermLines);
    EXPECT_EQ(texts[1], row.Joiner == TZCIfTermJoiner::jwAnd ? u"     If ( " + String(row.First) + u" = 1 ) and ( %SECOND% = 1 ) "
                                                             : u"     If ( " + String(row.First) + u" = 1 ) or ( %SECOND% = 1 ) ");
    EXPECT_EQ(a->TestResult(), row.Outcome);
  }
}

TEST(IfThenAction, FailuresEndTheActionWithoutAnOutcome) {
  struct Row {
    const char16_t* Left;
    TZCIfOperator Op;
    const char16_t* Right;
    const char16_t* ErrorStart;
  };
  const Row rows[] = {
      {u"x", TZCIfOperator::coRegExpMatch, u"(", u"Error : Could not evaluate expression \"(\" : "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(StringToUTF8(row.Right));
    TRunWorld w;
    auto a = AddFlowAction<TZCIfThenAction>(w, u"if");
    a->SetValue1(row.Left);
    a->SetIfOperator(row.Op);
    a->SetValue2(row.Right);
    RunList(w);
    auto errors = StatusTexts(w, TStatusTag::Error);
    ASSERT_FALSE(errors.empty());
    // Just the start is compared, because the text after the last colon gives the reason and is
    // not fixed by this test.
    EXPECT_EQ(errors[0].substr(0, String(row.ErrorStart).size()), row.ErrorStart);
    EXPECT_EQ(a->GetActionStatus(), TZCActionStatus::bsError);
    // The title carries True or False, so without an outcome none is logged.
    EXPECT_TRUE(LogTitles(w).empty());
  }
  // A new action already holds one empty equality term, so all three lists must be cleared to
  // reach a term count of zero. Execute then returns false, here without a runner around it.
  TZCIfThenAction none;
  none.GetLHSValues()->Clear();
  none.GetRHSValues()->Clear();
  none.SetOperatorsStorageString(u"");
  EXPECT_EQ(none.GetTermCount(), 0);
  EXPECT_FALSE(none.Execute());
}

TEST(IfThenAction, TwoDateTimeVariablesCompareAsDateTimes) {
  TRunWorld w;
  // 45000.5 is below 45001.25 as a plain number too, so the true outcome alone would prove little;
  // the kind named in the logged line shows that the variables' type was used.
  AddProjectVariable(w, u"EARLY", u"45000.5", TVariableType::btDateTime);
  AddProjectVariable(w, u"LATE", u"45001.25", TVariableType::btDateTime);
  auto a = AddFlowAction<TZCIfThenAction>(w, u"if");
  a->SetValue1(u"%EARLY%");
  a->SetIfOperator(TZCIfOperator::coLessThan);
  a->SetValue2(u"$(LATE)");
  RunList(w);
  auto texts = StatusTexts(w);
  ASSERT_GE(texts.size(), 4u);
  EXPECT_NE(texts[3].find(u"[datetime comparison evaluates true]"), String::npos) << StringToUTF8(texts[3]);
  EXPECT_TRUE(a->TestResult());
  // Gives a name only when the whole text is one reference. A dot in the name or a further percent
  // sign yields an empty result, while $(NAME) gives NAME.
  EXPECT_EQ(SingleVariableReference(u"%A.B%"), u"");
  EXPECT_EQ(SingleVariableReference(u"%A%B%"), u"");
  EXPECT_EQ(SingleVariableReference(u"$(NAME)"), u"NAME");
}

TEST(IfThenAction, TermListsPadAndOperatorLinesDecode) {
  struct Row {
    const char16_t* Text;
    TZCIfOperator Op;
  };
  // Surrounding spaces are dropped, but letter case is kept. Text that matches no operator falls
  // back to coEqual, so a misspelt line turns into an equality test instead of an error.
  const Row rows[] = {
      {u"  <=  ", TZCIfOperator::coLessThanOrEqual},
      {u"does not match RegExp", TZCIfOperator::coNotRegExpMatch},
      {u"matches RegExp", TZCIfOperator::coRegExpMatch},
      {u"is in CSV", TZCIfOperator::coIsCSVMember},
      {u"IS IN", TZCIfOperator::coEqual},  // letter case counts
      {u"nonsense", TZCIfOperator::coEqual},
  };
  for (const Row& row : rows) EXPECT_EQ(OperatorFromText(row.Text), row.Op) << StringToUTF8(row.Text);

  TZCIfThenAction a;
  EXPECT_EQ(a.GetOperatorsStorageString(), u"=\r\n");
  EXPECT_EQ(a.GetLHSStorageString(), u"\r\n");
  EXPECT_FALSE(a.GetExpandActionLogTitle());
  // Setting index 2 in a one-term list fills the gap: index 1 becomes an equals term, the count
  // goes from 1 to 3, and the value list grows with it to three empty lines.
  a.SetOperators(2, TZCIfOperator::coEndsWith);
  EXPECT_EQ(a.GetOperatorsStorageString(), u"=\r\n=\r\nends with\r\n");
  EXPECT_EQ(a.GetTermCount(), 3);
  EXPECT_EQ(a.GetLHSStorageString(), u"\r\n\r\n\r\n");
  a.SetLHSStorageString(u"A\r\nB\r\nC");
  a.SetRHSStorageString(u"1\r\n2\r\n3");
  a.SetTermJoiner(TZCIfTermJoiner::jwAnd);
  EXPECT_EQ(a.GetFormattedDescription(), u"If [A] = [1]  and  [B] = [2]  and  [C] ends with [3]");
  // Indexes start at zero, so this removes B = 2 from the operators and both value lists together.
  // If one list were missed, C would be paired with the wrong value or operator.
  a.DeleteTerm(1);
  // Two terms remain, so index 5 is out of range and changes nothing.
  a.DeleteTerm(5);
  EXPECT_EQ(a.GetFormattedDescription(), u"If [A] = [1]  and  [C] ends with [3]");
  a.DeleteTerm(1);
  EXPECT_EQ(a.GetFormattedDescription(), u"If [A] = [1]");
  TStringList hidden;
  a.GetHiddenProperties(&hidden);
  EXPECT_GE(hidden.IndexOf(u"OperatorsStorageString"), 0);
}

TEST(IfThenAction, StoresItsTermsAndReadsThemBack) {
  auto a = Make<TZCIfThenAction>();
  a->SetLHSStorageString(u"%A%\r\nx");
  a->SetRHSStorageString(u"1\r\ny");
  a->SetOperatorsStorageString(u"<>\r\ndoes not match RegExp");
  a->SetTermJoiner(TZCIfTermJoiner::jwAnd);
  Ref<IZCAction> copy = a->CloneAction(true, nullptr, true);
  auto* c = dynamic_cast<TZCIfThenAction*>(copy->GetObjectImplmentation());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetTermCount(), 2);
  EXPECT_EQ(c->GetOperators(1), TZCIfOperator::coNotRegExpMatch);
  EXPECT_EQ(c->GetValue1(), u"%A%");
  EXPECT_EQ(c->GetTermJoiner(), TZCIfTermJoiner::jwAnd);
  // Never set on the source, so this checks that the clone ends up with the default, True.
  EXPECT_EQ(GetPropAsString(c, u"ShortCircuitEvaluation"), u"True");
}

}  // namespace
}  // namespace Kestrix::Testing

namespace Kestrix::Testing {
namespace {

const char16_t* const cElseWithoutIf =
    u"Error : Previous Sibling Action must be an \"If Then\" Action, or the Parent Action must be a Switch Action!";

TEST(ElseAndIfPrevFailedActions, RunTheirChildrenWhenTheDecisionBeforeThemDidNot) {
  // In the tree text braces hold children, IfT and IfF are Ifs that come out true and false, .off
  // marks a disabled action and !~ one whose failure is ignored. Order lists what started, so an
  // Else appears there even when its children are skipped. In IfF IfT.off Else{e} the Else reaches
  // back to IfF, which was false, and e runs. If Prev Action Failed takes the nearest enabled
  // action of another kind than a Note, so in a!~ b PrevFailed{p} the success of b counts and p is
  // skipped.
  const TBranchRow rows[] = {
      // Else after an If
      {.Tree = u"IfT{x} Else{e} after", .Order = u"IfT x Else after", .Statuses = u"Else=bsCompletedSkipped"},
      {.Tree = u"IfF{x} Else{e} after",
       .Order = u"IfF Else e after",
       .Statuses = u"IfF=bsCompletedSkipped Else=bsCompleted"},
      {.Tree = u"IfT{IfF{x} Else.in{y}} Else.out{z} after", .Order = u"IfT IfF Else.in y Else.out after"},
      {.Tree = u"IfF{IfT{x} Else.in{y}} Else.out{z} after", .Order = u"IfF Else.out z after"},
      // The nearest enabled If-type sibling decides; other actions between are passed over
      {.Tree = u"IfF a Else{e} after", .Order = u"IfF a Else e after"},
      {.Tree = u"IfF IfT.off Else{e} after", .Order = u"IfF Else e after"},
      {.Tree = u"IfT IfF.off Else{e} after", .Order = u"IfT Else after"},
      // If Prev Action Failed, and an Else after it
      {.Tree = u"a!~ PrevFailed{p} Else{e} after",
       .Order = u"a!~ PrevFailed p Else after",
       .Messages = u"the action failed | Previous action failed, child actions will be run",
       .Statuses = u"a!~=bsErrorIgnored PrevFailed=bsCompleted Else=bsCompletedSkipped"},
      {.Tree = u"a PrevFailed{p} Else{e} after",
       .Order = u"a PrevFailed Else e after",
       .Messages = u"Previous action succeeded, child actions will not be run",
       .Statuses = u"PrevFailed=bsCompletedSkipped"},
      {.Tree = u"a!~ Note b.off PrevFailed{p} after",
       .Order = u"a!~ PrevFailed p after",
       .Messages = u"the action failed | Previous action failed, child actions will be run"},
      {.Tree = u"a!~ b PrevFailed{p} after",
       .Order = u"a!~ b PrevFailed after",
       .Messages = u"the action failed | Previous action succeeded, child actions will not be run"},
      {.Tree = u"IfT{a!~ PrevFailed{p}} after",
       .Order = u"IfT a!~ PrevFailed p after",
       .Messages = u"the action failed | Previous action failed, child actions will be run"},
      {.Tree = u"IfT{a PrevFailed{p}} after",
       .Order = u"IfT a PrevFailed after",
       .Messages = u"Previous action succeeded, child actions will not be run"},
      // Bad trees fail the action, and being flow actions they end the list even inside a Try
      {.Tree = u"a Else{e} after",
       .Order = u"a Else",
       .Messages = cElseWithoutIf,
       .Statuses = u"Else=bsError",
       .RunResult = false},
      {.Tree = u"Note Else{e} after", .Order = u"Else", .Messages = cElseWithoutIf, .RunResult = false},
      {.Tree = u"PrevFailed{p} after",
       .Order = u"PrevFailed",
       .Messages = u"Error : Action has no Previous Sibling!",
       .Statuses = u"PrevFailed=bsError",
       .RunResult = false},
      {.Tree = u"Note a.off PrevFailed{p} after",
       .Order = u"PrevFailed",
       .Messages = u"Error : Action has no Previous Sibling!",
       .RunResult = false},
      {.Tree = u"Try{Else} Catch{c} End after", .Order = u"Try Else", .Messages = cElseWithoutIf, .RunResult = false},
  };
  RunBranchRows(rows);
}

// A failure that was not ignored ends the list or goes to a Catch, so the walk never reaches an If Prev Action
// Failed after it; its own rule still counts both kinds of failure.
TEST(ElseAndIfPrevFailedActions, BothKindsOfFailureCountAsFailed) {
  const struct {
    TZCActionStatus Status;
    bool Failed;
  } rows[] = {
      {TZCActionStatus::bsError, true},       {TZCActionStatus::bsErrorIgnored, true},
      {TZCActionStatus::bsCompleted, false},  {TZCActionStatus::bsCompletedSkipped, false},
      {TZCActionStatus::bsSkipped, false},    {TZCActionStatus::bsReady, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(StringToUTF8(GetEnumName(TypeInfo<TZCActionStatus>(), static_cast<Int64>(row.Status))));
    auto parent = Make<TZCIfThenAction>();
    auto prev = Make<TZCIfThenAction>();
    auto decision = Make<TZCIfPrevFailedAction>();
    // Both need the same parent, and prev must be attached first, because the previous sibling is
    // found by position under the parent.
    prev->SetParent(parent);
    decision->SetParent(parent);
    prev->SetActionStatus(row.Status);
    EXPECT_TRUE(decision->Execute());
    EXPECT_EQ(decision->TestResult(), row.Failed);
    // Execute itself marks only the negative case. For a positive decision the status stays
    // bsReady here, while in a full run the same case ends as bsCompleted, as the table above
    // shows.
    EXPECT_EQ(decision->GetActionStatus(),
              row.Failed ? TZCActionStatus::bsReady : TZCActionStatus::bsCompletedSkipped);
  }
}

TEST(ElseAndIfPrevFailedActions, NamesKindsAndStoredForm) {
  auto elseAction = Make<TZCElseAction>();
  auto prevFailed = Make<TZCIfPrevFailedAction>();
  EXPECT_EQ(elseAction->GetDescription(), u"Else");
  EXPECT_EQ(prevFailed->GetDescription(), u"If Prev Action Failed");
  EXPECT_EQ(elseAction->GetActionType(), TZCActionType::atElseAction);
  // It reports the If type and supports IDecisionAction, in line with the rows where an Else
  // follows it. Else has a type of its own and offers no decision.
  EXPECT_EQ(prevFailed->GetActionType(), TZCActionType::atIfThenAction);
  EXPECT_TRUE(Supports<IDecisionAction>(prevFailed));
  EXPECT_FALSE(Supports<IDecisionAction>(elseAction));
  EXPECT_FALSE(prevFailed->TestResult());
  EXPECT_TRUE(elseAction->GetIsErrorFatal());
  EXPECT_FALSE(prevFailed->GetCanIgnoreFailure());
  EXPECT_EQ(elseAction->GetHelpTopicID(), 3010);
  EXPECT_EQ(prevFailed->GetQuickHelpFilename(), u"PrevActionFailed.html");
}

}  // namespace
}  // namespace Kestrix::Testing
