/*
 * Runs small action trees and compares which actions start, what they report and how the run ends,
 * to fix how a Switch picks among its Cases. Scenarios sit in tables: the first goes through
 * RunBranchRows, while the loop and pattern tables build a fresh TRunWorld for each row, run its
 * list and then read the recorded messages. A Case depends on its parent Switch both for the value
 * to compare and for knowing whether an earlier Case has matched. The last test runs nothing and
 * checks the texts, flags and cloning of the two action types directly.
 */
#include "Core/Actions/Kestrix.Core.Actions.SwitchCaseActions.h"

#include "Core/Actions/Kestrix.Core.Actions.IfThenAction.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "FlowActionsTestSupport.h"
#include "Libraries/RegularExpression/Kestrix.RegularExpression.h"

namespace Kestrix::Testing {
namespace {

// In a tree text, braces hold an action's children and the part after the dot is its value. Take
// Switch.Release{Case.Debug{d} Case.RELEASE{r} Else{e}}: Debug is started and rejected, so it ends
// as bsCompletedSkipped and d does not run; RELEASE matches because case is ignored, so r runs;
// the walk then goes on to "after", and Else, not reached, stays bsReady.
TEST(SwitchCaseActions, TheFirstMatchingCaseRunsThenTheWalkLeavesTheSwitch) {
  // In the rows with RunResult = false, Order stops at the failing action and "after" is missing.
  // Compare the two Try rows near the end: a failing Switch hands over to Catch and the run goes
  // on, but a Case outside a Switch ends the run even inside a Try.
  const TBranchRow rows[] = {
      {.Tree = u"Switch.Release{Case.Debug{d} Case.RELEASE{r} Else{e}} after",
       .Order = u"Switch.Release Case.Debug Case.RELEASE r after",
       .Messages = u"Switch value: Release | Case [Debug] doesn't match | Case [RELEASE] matches",
       .Statuses = u"Case.Debug=bsCompletedSkipped Case.RELEASE=bsCompleted Else=bsReady"},
      {.Tree = u"Switch.Other{Case.Debug{d} Case.Release{r} Else{e}} after",
       .Order = u"Switch.Other Case.Debug Case.Release Else e after",
       .Messages = u"Switch value: Other | Case [Debug] doesn't match | Case [Release] doesn't match"},
      {.Tree = u"Switch.Other{Case.Debug{d}} after",
       .Order = u"Switch.Other Case.Debug after",
       .Messages = u"Switch value: Other | Case [Debug] doesn't match"},
      // Two Cases of one value: only the first runs its children
      {.Tree = u"Switch.Release{Case.RELEASE.one{r1} Case.RELEASE.two{r2} Else{e}} after",
       .Order = u"Switch.Release Case.RELEASE.one r1 after",
       .Messages = u"Switch value: Release | Case [RELEASE] matches",
       .Statuses = u"Case.RELEASE.two=bsReady"},
      // A matched Case without children passes the walk on: the later ones do not match, the Else sees the match
      {.Tree = u"Switch.Release{Case.Release Case.RELEASE{r} Else{e}} after",
       .Order = u"Switch.Release Case.Release Case.RELEASE Else after",
       .Messages = u"Switch value: Release | Case [Release] matches | Case [RELEASE] doesn't match",
       .Statuses = u"Case.Release=bsCompleted Case.RELEASE=bsCompletedSkipped Else=bsCompletedSkipped"},
      // Both values are expanded
      {.Tree = u"Switch.%MODE%{Case.release{r}} after",
       .Order = u"Switch.%MODE% Case.release r after",
       .Messages = u"Switch value: Release | Case [release] matches"},
      {.Tree = u"Switch.release{Case.%MODE%{r}} after",
       .Order = u"Switch.release Case.%MODE% r after",
       .Messages = u"Switch value: release | Case [Release] matches"},
      // Regular expressions are searched for, ignoring case
      {.Tree = u"Switch.Release-12{Rx.EASE-\\d{r} Else{e}} after",
       .Order = u"Switch.Release-12 Rx.EASE-\\d r after",
       .Messages = u"Switch value: Release-12 | Case [EASE-\\d] matches"},
      {.Tree = u"Switch.Release{Rx.^ease{a} Rx.^rel{r}} after",
       .Order = u"Switch.Release Rx.^ease Rx.^rel r after",
       .Messages = u"Switch value: Release | Case [^ease] doesn't match | Case [^rel] matches"},
      // Comments may stand among the Cases; a blank value only where allowed
      {.Tree = u"Switch.a{Note Case.A{x}} after",
       .Order = u"Switch.a Case.A x after",
       .Messages = u"Switch value: a | Case [A] matches"},
      {.Tree = u"Blank{Case.x{x} Case{y}} after",
       .Order = u"Blank Case.x Case y after",
       .Messages = u"Switch value:  | Case [x] doesn't match | Case [] matches"},
      // A Switch inside a Case
      {.Tree = u"Switch.a{Case.a{Switch.b{Case.x{y} Else.in{z}} w} Else{e}} after",
       .Order = u"Switch.a Case.a Switch.b Case.x Else.in z w after",
       .Messages = u"Switch value: a | Case [a] matches | Switch value: b | Case [x] doesn't match"},
      // A failure inside a matched Case goes to the enclosing Catch
      {.Tree = u"Try{Switch.a{Case.a{x! y} Else{e}} z} Catch{c} End after",
       .Order = u"Try Switch.a Case.a x! Catch c End after",
       .Messages = u"Switch value: a | Case [a] matches | the action failed"},
      // Bad input: the Switch fails as a plain action (a Try takes it), a Case or an Else ends the list
      {.Tree = u"Switch{Case{x}} after",
       .Order = u"Switch",
       .Messages = u"SwitchValue is empty",
       .Statuses = u"Switch=bsError",
       .RunResult = false},
      {.Tree = u"Switch.a{b Case.a{x}} after",
       .Order = u"Switch.a",
       .Messages = u"Switch value: a | Only Case or Else Actions may be child actions of the Switch Action",
       .Statuses = u"Switch.a=bsError",
       .RunResult = false},
      {.Tree = u"Try{Switch.a{b}} Catch{c} End after",
       .Order = u"Try Switch.a Catch c End after",
       .Messages = u"Switch value: a | Only Case or Else Actions may be child actions of the Switch Action"},
      {.Tree = u"Case.a{x} after",
       .Order = u"Case.a",
       .Messages = u"Error : Parent Action not Switch Action!",
       .Statuses = u"Case.a=bsError",
       .RunResult = false},
      {.Tree = u"IfT{Case.a{x}} after",
       .Order = u"IfT Case.a",
       .Messages = u"Error : Parent Action not Switch Action!",
       .RunResult = false},
      {.Tree = u"Try{Case.a} Catch{c} End after",
       .Order = u"Try Case.a",
       .Messages = u"Error : Parent Action not Switch Action!",
       .RunResult = false},
      {.Tree = u"Switch.a{Else Case.a{x}} after",
       .Order = u"Switch.a Else",
       .Messages = u"Switch value: a | Error : Else must be the last child of Switch!",
       .RunResult = false},
  };
  RunBranchRows(rows);
}

// Each pass of a loop runs the Switch afresh: the Case found on one pass does not carry over to the next. An
// Exit Loop inside a Case ends the loop around the Switch.
TEST(SwitchCaseActions, ALoopRunsTheSwitchAfreshOnEachPass) {
  const struct {
    const char16_t* Tree;
    const char16_t* Children;  // the actions started other than the loop and the Switch
    std::vector<String> Successes;
  } rows[] = {
      {u"Loop3{Switch.%I%{Case.1{one} Case.2{two} Else{other}}} after",
       u"Case.1 one Case.1 Case.2 two Case.1 Case.2 Else other after",
       {u"Looping with I set to 1", u"Case [1] matches", u"Looping with I set to 2", u"Case [2] matches",
        u"Looping with I set to 3", u"No more items found - iteration ended"}},
      {u"Loop3{Switch.%I%{Case.2{ExitLoop} Else{other}}} after",
       u"Case.2 Else other Case.2 ExitLoop after",
       {u"Looping with I set to 1", u"Looping with I set to 2", u"Case [2] matches"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(StringToUTF8(row.Tree));
    TRunWorld w;
    // The variable starts empty, which matches neither Case.1 nor Case.2, so a match can come only
    // from the value the loop sets on that pass.
    AddProjectVariable(w, u"I", u"");
    BuildFlowTree(w, row.Tree, MakeBranchAction);
    RunList(w);
    std::vector<String> children;
    // Start messages carry the description as written in the tree, with %I% not expanded, so one
    // comparison drops the Switch on each pass.
    for (const auto& r : w.App->Channel->RecordsOf<TCoreActionStartMessage>())
      if (r.ActionDescription != u"Loop3" && r.ActionDescription != u"Switch.%I%")
        children.push_back(r.ActionDescription);
    EXPECT_EQ(JoinTexts(children), row.Children);
    EXPECT_EQ(StatusTexts(w, TStatusTag::Success), row.Successes);
    EXPECT_TRUE(w.Runner->GetRunResult());
  }
}

// The switch value has two lines, which shows that ^ and $ also match at line breaks: ^first$ fits
// the first line alone and ^release-\d$ the second, ignoring case. The pattern "^first release"
// finds nothing, since the two words are parted by a line break and not by a blank.
TEST(SwitchCaseActions, PatternsMatchAnyLineAndABadOneFailsTheCase) {
  String compileError;
  try {
    // The expected error text is taken from the regular expression library itself, so the test
    // does not depend on its wording.
    RegEx::IsMatch(u"x", u"(");
  } catch (const Exception& e) {
    compileError = e.Message();
  }
  // Had the pattern compiled, the text would be empty and the last row would compare against a
  // bare "Error : ", so the test stops here.
  ASSERT_FALSE(compileError.empty());
  // A null Message marks the row whose text comes from compileError. A pattern that finds nothing
  // still leaves the run successful; one that cannot be compiled makes it fail.
  const struct {
    const char16_t* Pattern;
    const char16_t* Message;
    bool RunResult;
  } rows[] = {
      {u"^release-\\d$", u"Case [^release-\\d$] matches", true},
      {u"^first$", u"Case [^first$] matches", true},
      {u"^first release", u"Case [^first release] doesn't match", true},
      {u"(", nullptr, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(StringToUTF8(row.Pattern));
    TRunWorld w;
    auto s = AddFlowAction<TZCSwitchAction>(w, u"switch");
    SetPropAsString(s.get(), u"SwitchValue", u"first\r\nRelease-2");
    // The Case is placed under the Switch because without that parent it fails before comparing
    // anything.
    auto c = AddFlowAction<TZCCaseAction>(w, u"case", s);
    SetPropAsString(c.get(), u"CaseValue", row.Pattern);
    SetPropAsString(c.get(), u"UseRegex", u"True");
    RunList(w);
    auto texts = StatusTexts(w);
    // One text comes from the Switch and one from the Case. This is an ASSERT because both are
    // indexed below.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], u"Switch value: first\r\nRelease-2");
    EXPECT_EQ(texts[1], row.Message ? String(row.Message) : u"Error : " + compileError);
    EXPECT_EQ(w.Runner->GetRunResult(), row.RunResult);
  }
}

TEST(SwitchCaseActions, DescriptionsInspectorLinesAndStoredForm) {
  auto s = Make<TZCSwitchAction>();
  auto c = Make<TZCCaseAction>();
  EXPECT_EQ(s->GetDescription(), u"Switch []");
  EXPECT_FALSE(c->GetExpandActionLogTitle());
  EXPECT_TRUE(s->GetExpandActionLogTitle());
  // The two flags differ on purpose of behaviour: a surrounding Try can take a Switch's error,
  // while a Case's error ends the run. The Try{Switch.a{b}} and Try{Case.a} rows of the first test
  // show both outcomes.
  EXPECT_FALSE(s->GetIsErrorFatal());
  EXPECT_TRUE(c->GetIsErrorFatal());
  EXPECT_FALSE(s->GetCanHaveScripts());
  EXPECT_FALSE(s->CaseFound());
  SetPropAsString(s.get(), u"SwitchValue", u"%MODE%");
  SetPropAsString(c.get(), u"CaseValue", u"Release");
  // The description shows the value unexpanded, %MODE% and not its content.
  EXPECT_EQ(s->GetDescription(), u"Switch [%MODE%]");
  EXPECT_EQ(c->GetDescription(), u"Case [Release]");
  EXPECT_EQ(s->GetActionType(), TZCActionType::atSwitchAction);
  EXPECT_EQ(c->GetActionType(), TZCActionType::atCaseAction);
  EXPECT_EQ(s->GetHelpTopicID(), 3020);
  EXPECT_EQ(c->GetHelpTopicID(), 3030);
  EXPECT_EQ(c->GetQuickHelpFilename(), u"SwitchCase.html");

  const struct {
    TZCAction* Action;
    const char16_t* Alias;
    const char16_t* Help;
  } lines[] = {
      {s.get(), u"SwitchValue=Switch Value", u"SwitchValue=The value that will be tested against each case"},
      {c.get(), u"CaseValue=Case Value", u"CaseValue=The value that will be compared with the switch value"},
  };
  // Each action's own line is expected last in the alias and help lists, so appending another
  // property after it changes what these checks see.
  for (const auto& l : lines) {
    TStringList alias, help, hidden;
    l.Action->GetPropertyAlias(&alias);
    l.Action->GetPropertyHelp(&help);
    EXPECT_EQ(alias[alias.Count() - 1], l.Alias);
    EXPECT_EQ(help[help.Count() - 1], l.Help);
    l.Action->GetHiddenProperties(&hidden);
    EXPECT_GE(hidden.IndexOf(u"RetryCount"), 0);
  }

  // Both flags are switched on before cloning, so that a copy which fell back to its initial
  // values would be noticed.
  SetPropAsString(s.get(), u"AllowBlankValue", u"True");
  SetPropAsString(c.get(), u"UseRegex", u"True");
  c->SetParent(s);
  Ref<IZCAction> copy = s->CloneAction(true, nullptr, true);
  // Cloning the Switch has to bring its Case along. The count is asserted because child 0 is read
  // next.
  ASSERT_EQ(copy->GetChildActionCount(), 1);
  auto* copied = copy->GetObjectImplmentation();
  auto* copiedCase = copy->GetChildAction(0)->GetObjectImplmentation();
  EXPECT_EQ(GetPropAsString(copied, u"SwitchValue"), u"%MODE%");
  EXPECT_EQ(GetPropAsString(copied, u"AllowBlankValue"), u"True");
  EXPECT_EQ(GetPropAsString(copiedCase, u"CaseValue"), u"Release");
  EXPECT_EQ(GetPropAsString(copiedCase, u"UseRegex"), u"True");
}

}  // namespace
}  // namespace Kestrix::Testing
