/*
 * Exercises a group with variables of its own, a comment and a delay. The group tests build small
 * trees and follow the variables through lookup, moving, copying, reset, search and replace. The
 * delay tests put a fake clock in place for the life of the fixture, read the requested waits from
 * it and use its OnWait hook to signal a stop in the middle of a wait. A recording context
 * supplies the messages and progress that are compared.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Core/Actions/Kestrix.Core.Actions.Comment.h"
#include "Core/Actions/Kestrix.Core.Actions.Delay.h"
#include "Core/Actions/Kestrix.Core.Actions.Group.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Kestrix.Core/Core/Actions/ActionsTestSupport.h"
#include "Kestrix.Core/Core/Actions/RecordingActionContext.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"

namespace Kestrix::Testing {
namespace {

// The value goes in as the variable's default, which is what ResetLocalVariables returns to and
// what search and replace look at.
Ref<IVariable> AddLocal(const Ref<IZCAction>& group, const String& name, const String& value) {
  return group->GetVariableNameSpace()->AddVariable(name, u"", TVariableType::btString, u"", value, false, false,
                                                    false, u"", u"");
}

// ---- Group --------------------------------------------------------------------------------------------------

TEST(GroupAction, ALocalVariableIsSeenInsideTheGroupOnly) {
  auto project = MakeProject();
  auto root = MakeAction<TTestAction>(u"root");
  root->SetRootObject(Ref<ISerializable>(project.get()));
  auto group = Make<TGroupAction>();
  group->SetParent(Ref<IZCAction>(root.get()));
  AddLocal(group, u"LOCALONE", u"inside");
  auto inside = MakeAction<TTestAction>(u"inside");
  inside->SetParent(Ref<IZCAction>(group.get()));
  auto outside = MakeAction<TTestAction>(u"outside");
  outside->SetParent(Ref<IZCAction>(root.get()));
  // Both actions get the same project, so what sets them apart is their parent: the group for one,
  // the root for the other.
  for (const Ref<TTestAction>& a : {inside, outside}) a->SetRootObject(Ref<ISerializable>(project.get()));

  EXPECT_TRUE(inside->IsVariableDefined(u"LOCALONE"));
  EXPECT_EQ(inside->ExpandExpression(u"%LOCALONE%", true), u"inside");
  EXPECT_FALSE(outside->IsVariableDefined(u"LOCALONE"));
  EXPECT_EQ(group->GetVariableNameSpace()->GetName(), u"Local");
  EXPECT_EQ(group->GetVariableNameSpace()->GetNameSpaceScope(), TVariableScope::vtLocal);
  EXPECT_TRUE(group->ActionHasVariables());
  EXPECT_EQ(group->GetDefinedVariables()->Text(), u"LOCALONE\r\n");
}

TEST(GroupAction, ItsNamespaceFollowsTheGroupsParent) {
  // A namespace starts without a parent and is linked again at each SetParent, so it must be
  // compared after every move. A link left behind would still point at the group it was moved out
  // of.
  auto group = Make<TGroupAction>();
  EXPECT_EQ(group->GetVariableNameSpace()->GetParentNamespace(), nullptr);
  auto outer = Make<TGroupAction>();
  group->SetParent(Ref<IZCAction>(outer.get()));
  EXPECT_EQ(group->GetVariableNameSpace()->GetParentNamespace(), outer->GetVariableNameSpace());
  auto other = Make<TGroupAction>();
  group->SetParent(Ref<IZCAction>(other.get()));
  EXPECT_EQ(group->GetVariableNameSpace()->GetParentNamespace(), other->GetVariableNameSpace());
  // Moving the outer group re-parents the namespaces below it too.
  auto top = Make<TGroupAction>();
  other->SetParent(Ref<IZCAction>(top.get()));
  EXPECT_EQ(other->GetVariableNameSpace()->GetParentNamespace(), top->GetVariableNameSpace());
  group->SetParent(nullptr);
  EXPECT_EQ(group->GetVariableNameSpace()->GetParentNamespace(), nullptr);
}

TEST(GroupAction, VariablesAreItsFirstChildrenAndAReaderHandsThemBack) {
  auto group = Make<TGroupAction>();
  AddLocal(group, u"A", u"1");
  MakeAction<TTestAction>(u"child")->SetParent(Ref<IZCAction>(group.get()));
  // B is added after the child action but is expected before it: children are reported by kind,
  // variables first, not by the time they were added.
  AddLocal(group, u"B", u"2");
  std::vector<String> kinds;
  group->GetChildren([&](const Ref<ISerializable>& child) {
    if (Ref<IVariable> v = Supports<IVariable>(child)) kinds.push_back(u"var " + v->GetName());
    else if (Ref<IZCAction> a = Supports<IZCAction>(child)) kinds.push_back(u"action " + a->GetDescription());
  });
  EXPECT_EQ(kinds, (std::vector<String>{u"var A", u"var B", u"action child"}));

  auto copy = Make<TGroupAction>();
  // One call takes both kinds. The variables end up in the copy's namespace and the action among
  // its child actions, hence a count of 1 and not 3.
  group->GetChildren([&](const Ref<ISerializable>& child) { copy->AddChildObject(child); });
  EXPECT_EQ(copy->GetDefinedVariables()->Text(), u"A\r\nB\r\n");
  EXPECT_EQ(copy->GetChildActionCount(), 1);
}

TEST(GroupAction, AResetReevaluatesOnlyItsOwnVariablesFromTheirDefaults) {
  auto project = MakeProject();
  project->Variables->AddVariable(u"OUTER", u"", TVariableType::btString, u"", u"o", false, false, false, u"", u"");
  auto root = MakeAction<TTestAction>(u"root");
  root->SetRootObject(Ref<ISerializable>(project.get()));
  auto group = Make<TGroupAction>();
  group->SetRootObject(Ref<ISerializable>(project.get()));
  group->SetParent(Ref<IZCAction>(root.get()));
  AddLocal(group, u"LOCALVAL", u"start");
  // Both variables are moved off their defaults before the reset. LOCALVAL must return to "start",
  // while OUTER must stay "changed" and not fall back to "o".
  group->SetVariable(u"LOCALVAL", Variant(String(u"changed")));
  project->Variables->SetVariableValue(u"OUTER", Variant(String(u"changed")));
  group->ResetLocalVariables();
  EXPECT_EQ(group->GetVariableAsString(u"LOCALVAL"), u"start");
  EXPECT_EQ(VarToStr(project->Variables->GetVariableValue(u"OUTER")), u"changed");
}

TEST(GroupAction, SearchAndReplaceLookIntoItsVariables) {
  auto group = Make<TGroupAction>();
  AddLocal(group, u"TOOLDIR", u"/opt/tool");
  AddLocal(group, u"OTHER", u"/OPT/TOOL");
  std::vector<String> found;
  // The test for "TOOL" is case-sensitive, so it hits the name TOOLDIR and the default of OTHER,
  // but not the default "/opt/tool". A hit in a name has a general path; a hit in a default names
  // its variable.
  group->DoInternalSearch([](const String& text) { return text.find(u"TOOL") != String::npos; },
                          [&](const String& path, const String& value) { found.push_back(path + u"=" + value); });
  // Sorting makes the comparison independent of the order in which the hits are reported.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<String>{u"Variable.Name=TOOLDIR", u"Variable: OTHER.DefaultValue=/OPT/TOOL"}));

  // Replace wants the prefix "LocalVariable", not the "Variable" that search reports, so the third
  // row changes nothing. With exact case the first row alters just the lower-case default;
  // ignoring case, the second alters both and accepts the path in lower case. The fourth aims at
  // names, which leaves the defaults as they were.
  const struct {
    const char16_t* Path;
    bool IgnoreCase;
    const char16_t* After;  // the two defaults after the replace
  } rows[] = {
      {u"LocalVariable.DefaultValue", false, u"/usr/tool /OPT/TOOL"},
      {u"localvariable.defaultvalue", true, u"/usr/tool /usr/tool"},
      {u"Variable.DefaultValue", true, u"/opt/tool /OPT/TOOL"},
      {u"LocalVariable.Name", true, u"/opt/tool /OPT/TOOL"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(StringToUTF8(row.Path));
    group->DoInternalReplace(row.Path, u"/opt/tool", u"/usr/tool", row.IgnoreCase);
    const Ref<IVariableNameSpace> ns = group->GetVariableNameSpace();
    const String after = ns->GetVariable(u"TOOLDIR")->GetDefaultValue() + u" " + ns->GetVariable(u"OTHER")->GetDefaultValue();
    EXPECT_EQ(after, row.After);
    // Both defaults are put back, so each row starts from the same texts.
    group->GetVariableNameSpace()->GetVariable(u"TOOLDIR")->SetDefaultValue(u"/opt/tool");
    group->GetVariableNameSpace()->GetVariable(u"OTHER")->SetDefaultValue(u"/OPT/TOOL");
  }
}

// ---- Comment ------------------------------------------------------------------------------------------------

TEST(CommentAction, IsATealNoteThatDoesNothing) {
  auto comment = Make<TCommentAction>();
  // The colour value has blue in its high byte, then green, then red, so 0x808000 is teal. Read
  // with red first it would be olive.
  EXPECT_EQ(comment->GetActionTextColor(), 0x808000u);
  EXPECT_TRUE(comment->IsComment());
  EXPECT_EQ(comment->GetActionType(), TZCActionType::atCommentAction);
  EXPECT_FALSE(comment->GetCanIgnoreFailure());
  EXPECT_FALSE(comment->GetCanHaveScripts());
  TStringList hidden;
  comment->GetHiddenProperties(&hidden);
  for (const char16_t* name : {u"IgnoreFailure", u"PauseInterval", u"Enabled"}) {
    EXPECT_GE(hidden.IndexOf(name), 0) << StringToUTF8(name);
  }
  TRecordingActionContext context;
  comment->StartAction(Ref<IZCActionContext>(&context));
  EXPECT_TRUE(comment->DoExecute());
  comment->EndAction(true);
}

// ---- Delay --------------------------------------------------------------------------------------------------

class DelayAction : public ::testing::Test {
 protected:
  // Clock must be declared before FClockScope. Members are destroyed in reverse order, so the
  // scope ends while the clock it refers to still exists.
  DelayAction() : FClockScope(Clock) {}
  bool Run() {
    Delay->StartAction(Ref<IZCActionContext>(&Context));
    const bool result = Delay->DoExecute();
    Delay->EndAction(result);
    return result;
  }
  // Cardinal is unsigned; going through Int64 keeps large values from turning into negative text.
  void SetDelay(Cardinal ms) { SetPropAsString(Delay.get(), u"Delay", IntToStr(static_cast<Int64>(ms))); }
  // Messages as "E: text", progress as "P n".
  std::vector<String> Calls() {
    // Messages and progress go into one list in the order they were sent, so the tests can see
    // between which progress steps a message falls. Other operations are left out.
    std::vector<String> out;
    for (const auto& c : Context.Calls()) {
      if (c.Operation == u"SendMessage") out.push_back(String(1, u"ISWED"[static_cast<int>(c.Tag)]) + u": " + c.Text);
      if (c.Operation == u"SendProgress") out.push_back(u"P " + IntToStr(c.Number));
    }
    return out;
  }

  TFakeClock Clock;
  TRecordingActionContext Context;
  Ref<TZCDelayAction> Delay = Make<TZCDelayAction>();

 private:
  TScopedClock FClockScope;
};

// A unit is used when the length is a whole multiple of it: 60000 is one minute, but 90000 is a
// minute and a half and so reads 90 seconds, and 1500 stays in milliseconds. Zero is shown in
// milliseconds although every unit divides it.
TEST_F(DelayAction, DescribesItsLengthInTheLargestWholeUnit) {
  const struct {
    Cardinal Ms;
    const char16_t* Text;
  } rows[] = {
      {0, u"Delay 0ms"},           {1000, u"Delay 1 second"},   {5000, u"Delay 5 seconds"},
      {1500, u"Delay 1500ms"},     {60000, u"Delay 1 minute"},  {120000, u"Delay 2 minutes"},
      {3600000, u"Delay 1 hour"},  {7200000, u"Delay 2 hours"}, {90000, u"Delay 90 seconds"},
      {1, u"Delay 1ms"},
  };
  for (const auto& row : rows) {
    SetDelay(row.Ms);
    EXPECT_EQ(Delay->GetDescription(), row.Text) << row.Ms;
  }
}

// Progress follows each wait: 100 of 250 is 40 and 200 is 80. The last wait lasts 50 but is
// counted as 100, giving 300 of 250, or 120 percent.
TEST_F(DelayAction, WaitsInStepsAndCountsTheLastStepInFull) {
  SetDelay(250);
  EXPECT_TRUE(Run());
  EXPECT_EQ(Clock.Waits(), (std::vector<Cardinal>{100, 100, 50}));
  // 120 goes out clamped to 100.
  EXPECT_EQ(Calls(), (std::vector<String>{u"I: Delay 250ms", u"P 0", u"P 40", u"P 80", u"P 100",
                                          u"S: Delay expired, continuing run"}));
}

TEST_F(DelayAction, ALongDelayWaitsInHundredths) {
  SetDelay(60000);
  EXPECT_TRUE(Run());
  // This is a vector of 100 elements of 600 each, as 60000 / 100 = 600. The shorter delay of 250
  // above used steps of 100, not a hundredth of its length.
  EXPECT_EQ(Clock.Waits(), std::vector<Cardinal>(100, 600));
}

TEST_F(DelayAction, NothingToWaitForEndsAtOnce) {
  SetDelay(0);
  EXPECT_TRUE(Run());
  EXPECT_TRUE(Clock.Waits().empty());
  // Without a wait there is no progress after the opening 0, so no "P 100" is expected.
  EXPECT_EQ(Calls(), (std::vector<String>{u"I: Delay 0ms", u"P 0", u"S: Delay expired, continuing run"}));
}

TEST_F(DelayAction, AStopBecomesATerminateAndEndsTheWaitAtOnce) {
  SetDelay(1000);
  EXPECT_TRUE(Delay->GetCanTerminate());
  Clock.OnWait = [&](Cardinal) {
    // The clock has already recorded the current wait when it calls the hook, so a size of 2 means
    // the second wait. Its progress, "P 20", still goes out after the termination messages, but
    // the closing "Delay expired" does not.
    if (Clock.Waits().size() == 2) Delay->StopSignalled();
  };
  EXPECT_FALSE(Run());
  EXPECT_EQ(Clock.Waits().size(), 2u);
  EXPECT_EQ(Calls(), (std::vector<String>{u"I: Delay 1 second", u"P 0", u"P 10", u"E: Terminating...",
                                          u"E: Stop signalled.", u"E: Action Terminated by user", u"P 20"}));
  EXPECT_EQ(Delay->GetActionStatus(), TZCActionStatus::bsError);
}

TEST_F(DelayAction, TheEventAloneMeansAStop) {
  SetDelay(1000);
  // Setting the event directly bypasses StopSignalled, so none of its messages appear and the
  // delay reports the stop in its own words. The first wait is also the last, with "P 10" still
  // sent.
  Clock.OnWait = [&](Cardinal) { Delay->GetRunEvent()->SetEvent(); };
  EXPECT_FALSE(Run());
  EXPECT_EQ(Calls(), (std::vector<String>{u"I: Delay 1 second", u"P 0", u"E: Action stopped by user", u"P 10"}));
}

}  // namespace
}  // namespace Kestrix::Testing
