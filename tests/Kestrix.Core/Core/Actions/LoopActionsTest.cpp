/*
 * Runs small trees of loop actions and compares what they leave behind: project variables, status
 * texts, log titles and the order in which actions started. A test builds a world, adds actions
 * under their parents, sets properties by name as text, calls RunList and only then reads the
 * results. In the For Loop tests the child doubles as a probe, because its OnResetLocals hook
 * writes the loop variable into S on each pass, so S is the trace of visited values. The iterator
 * base is also driven through a small list-backed subclass, and its status text function is called
 * directly without a run.
 */
#include "Core/Actions/Kestrix.Core.Actions.ExitLoopAction.h"
#include "Core/Actions/Kestrix.Core.Actions.ForLoopAction.h"
#include "Core/Actions/Kestrix.Core.Actions.IfThenAction.h"
#include "Core/Actions/Kestrix.Core.Actions.WhileAction.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "FlowActionsTestSupport.h"

namespace Kestrix::Testing {
namespace {

// A For Loop of I with a child that appends I to S on every pass.
struct TForWorld {
  TRunWorld W;
  Ref<TZCForLoop> Loop;
  Ref<TRunnerTestAction> Child;

  // Gives the loop one child and puts "after" at top level behind it, so a test can tell whether
  // the run went on once the loop had ended.
  explicit TForWorld(const String& loopVariable = u"I") {
    AddProjectVariable(W, u"I", u"");
    AddProjectVariable(W, u"S", u"");
    Loop = AddFlowAction<TZCForLoop>(W, u"");
    SetPropAsString(Loop.get(), u"ZCVariable", loopVariable);
    Child = W.Add(u"child", TRunOutcome::Succeed, Loop);
    // The hook captures this, so a TForWorld must stay where it was constructed; a copy or move
    // would leave the hook pointing at the old object.
    Child->OnResetLocals = [this] { W.Project->Variables->SetVariableValue(u"S", W.Var(u"S") + W.Var(u"I") + u","); };
    W.Add(u"after");
  }
  void Set(const char16_t* name, const String& value) { SetPropAsString(Loop.get(), name, value); }
};

TEST(ForLoopAction, CountsFromStartToEndInSteps) {
  struct Row {
    Integer From, To, Step;
    const char16_t* Visited;
    const char16_t* After;
    // Expected count is (To - From) / Step + 1 with integer division, and it is not clamped at
    // zero: 1 to 10 step 4 gives 9 / 4 + 1 = 3, while 5 to 1 step 1 gives -4 + 1 = -3 and no pass.
    Integer Count;
  };
  // The lowest 32-bit value is written as -2147483647 - 1 because 2147483648 does not fit an int,
  // and negating the wider literal would be a narrowing conversion inside these braces.
  const Row rows[] = {
      {1, 10, 3, u"1,4,7,10,", u"13", 4},
      {10, 1, -1, u"10,9,8,7,6,5,4,3,2,1,", u"0", 10},
      {1, 0, 1, u"", u"1", 0},
      {5, 1, 1, u"", u"5", -3},
      {1, 10, 4, u"1,5,9,", u"13", 3},
      // The top of the 32-bit range ends: the loop value is 64-bit.
      {2147483645, 2147483647, 1, u"2147483645,2147483646,2147483647,", u"2147483648", 3},
      {-2147483647 - 1, -2147483647, 1, u"-2147483648,-2147483647,", u"-2147483646", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.From << " to " << row.To << " step " << row.Step);
    TForWorld f;
    f.Set(u"FromValue", IntToStr(row.From));
    f.Set(u"ToValue", IntToStr(row.To));
    f.Set(u"StepValue", IntToStr(row.Step));
    RunList(f.W);
    EXPECT_EQ(f.W.Var(u"S"), row.Visited);
    EXPECT_EQ(f.W.Var(u"I"), row.After);
    EXPECT_EQ(f.Loop->GetIterationCount(), row.Count);
    EXPECT_TRUE(f.W.Runner->GetRunResult());
    // The last action started must be "after", which also holds for the rows with no pass: an
    // empty range is skipped and does not stop the run.
    EXPECT_EQ(f.W.App->Channel->RecordsOf<TCoreActionStartMessage>().back().ActionDescription, u"after");
  }
}

TEST(ForLoopAction, ReportsEachValueAndDescribesItself) {
  TForWorld f;
  f.Set(u"FromValue", u"1");
  f.Set(u"ToValue", u"10");
  EXPECT_EQ(f.Loop->GetDescription(), u"For [ I ] = [ 1 ] To [ 10 ]");
  f.Set(u"StepValue", u"3");
  EXPECT_EQ(f.Loop->GetDescription(), u"For [ I ] = [ 1 ] To [ 10 ] Step [ 3 ]");
  // With the flag on, the description shows the variable's name, S, in place of the literal step
  // 3.
  f.Set(u"UseStepVariable", u"True");
  f.Set(u"StepVariable", u"S");
  EXPECT_EQ(f.Loop->GetDescription(), u"For [ I ] = [ 1 ] To [ 10 ] Step [ S ]");
  // Back to the literal step before running, since S holds the collected text and is no step
  // value.
  f.Set(u"UseStepVariable", u"False");
  RunList(f.W);
  auto texts = StatusTexts(f.W);
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], u"Looping with I set to 1");
  EXPECT_EQ(texts[1], u"Variable I set to 1");
  EXPECT_EQ(texts.back(), u"No more items found - iteration ended");
  auto titles = LogTitles(f.W);
  // One title for each pass, at I = 1, 4, 7 and 10; the end of the loop adds none.
  ASSERT_EQ(titles.size(), 4u);
  EXPECT_EQ(titles[0], u"For [ I ] = [ 1 ] To [ 10 ] Step [ 3 ]  [ I = 1 ]");
  EXPECT_EQ(f.Loop->GetStatusText(), u"Completed x 4");
}

TEST(ForLoopAction, TakesItsBoundsFromVariablesAndFollowsTheLoopVariable) {
  struct Row {
    const char16_t* Name;
    // Runs after the common ToValue of 2 is set, so a row can override it. A row that replaces the
    // child's hook has to append to S itself, as the constructor's hook is then gone.
    std::function<void(TForWorld&)> Setup;
    const char16_t* Visited;
    bool Result;
    const char16_t* Errors;
  };
  const Row rows[] = {
      {u"to variable less one",
       [](TForWorld& f) {
         AddProjectVariable(f.W, u"TOP", u"3");
         f.Set(u"UseToVariable", u"True");
         f.Set(u"ToVariable", u"TOP");
         f.Set(u"SubtractOneFromVar", u"True");
       },
       u"0,1,2,", true, u""},
      {u"a child sets I to 100",
       [](TForWorld& f) {
         f.Set(u"FromValue", u"1");
         f.Set(u"ToValue", u"10");
         f.Child->OnResetLocals = [&f] {
           f.W.Project->Variables->SetVariableValue(u"S", f.W.Var(u"S") + f.W.Var(u"I") + u",");
           f.W.Project->Variables->SetVariableValue(u"I", Variant(u"100"));
         };
       },
       u"1,", true, u""},
      {u"a child sets I to a text",
       [](TForWorld& f) {
         f.Set(u"FromValue", u"1");
         f.Set(u"ToValue", u"3");
         f.Child->OnResetLocals = [&f] {
           f.W.Project->Variables->SetVariableValue(u"S", f.W.Var(u"S") + f.W.Var(u"I") + u",");
           f.W.Project->Variables->SetVariableValue(u"I", Variant(u"abc"));
         };
       },
       u"1,2,3,", true, u""},
      {u"undefined from variable",
       [](TForWorld& f) {
         f.Set(u"UseFromVariable", u"True");
         f.Set(u"FromVariable", u"NOSUCH");
       },
       u"", false, u"The iterator could not be initialised. | Variable not defined : NOSUCH"},
      {u"a bound that is no number",
       [](TForWorld& f) {
         AddProjectVariable(f.W, u"TOP", u"ten");
         f.Set(u"UseToVariable", u"True");
         f.Set(u"ToVariable", u"TOP");
       },
       u"", false, u"The iterator could not be initialised. | "},
      {u"no iterations and fail",
       [](TForWorld& f) {
         f.Set(u"FromValue", u"3");
         f.Set(u"FailIfNoIterations", u"True");
       },
       u"", false, u"Failing because there are no iterations to perform."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(StringToUTF8(row.Name));
    TForWorld f;
    f.Set(u"ToValue", u"2");
    row.Setup(f);
    RunList(f.W);
    EXPECT_EQ(f.W.Var(u"S"), row.Visited);
    EXPECT_EQ(f.W.Runner->GetRunResult(), row.Result);
    String errors = JoinTexts(StatusTexts(f.W, TStatusTag::Error), u" | ");
    // Compares only as many characters as the row gives, so the row with a non-numeric bound can
    // stop at the separator and leave the wording of the conversion error open.
    EXPECT_EQ(errors.substr(0, String(row.Errors).size()), row.Errors);
  }
}

TEST(ForLoopAction, ANestedLoopStartsAfreshOnEveryOuterPass) {
  TForWorld f;
  AddProjectVariable(f.W, u"J", u"");
  f.Set(u"FromValue", u"1");
  f.Set(u"ToValue", u"3");
  auto outer = AddFlowAction<TZCForLoop>(f.W, u"outer");
  SetPropAsString(outer.get(), u"ZCVariable", u"J");
  SetPropAsString(outer.get(), u"FromValue", u"1");
  SetPropAsString(outer.get(), u"ToValue", u"2");
  // Moves the loop, with its child, under the outer one. The inner loop has finished once when the
  // second outer pass reaches it, so it must reset to 1 for S to repeat 1,2,3.
  f.Loop->SetParent(outer);
  RunList(f.W);
  EXPECT_EQ(f.W.Var(u"S"), u"1,2,3,1,2,3,");
  EXPECT_EQ(f.W.Var(u"J"), u"3");
}

// If [%I%] = [stop] { Exit Loop }
Ref<TExitLoopAction> AddExitWhen(TRunWorld& w, const Ref<IZCAction>& parent, const String& left, const String& right) {
  auto test = AddFlowAction<TZCIfThenAction>(w, u"if", parent);
  test->SetValue1(left);
  test->SetValue2(right);
  return AddFlowAction<TExitLoopAction>(w, u"exit", test);
}

TEST(LoopActions, ExitLoopEndsOnlyTheInnermostLoop) {
  TRunWorld w;
  AddProjectVariable(w, u"I", u"");
  AddProjectVariable(w, u"N", u"0");
  auto outer = AddFlowAction<TWhileAction>(w, u"while");
  auto counter = w.Add(u"count", TRunOutcome::Succeed, outer);
  // N counts the passes of the outer loop, and being the first child it is raised before either If
  // reads it.
  counter->OnResetLocals = [&w] { w.Project->Variables->SetVariableValue(u"N", Variant(StrToInt(w.Var(u"N")) + 1)); };
  // Step 0: only an Exit Loop ends it.
  auto inner = AddFlowAction<TZCForLoop>(w, u"for", outer);
  SetPropAsString(inner.get(), u"ZCVariable", u"I");
  SetPropAsString(inner.get(), u"FromValue", u"1");
  SetPropAsString(inner.get(), u"ToValue", u"1");
  SetPropAsString(inner.get(), u"StepValue", u"0");
  w.Add(u"body", TRunOutcome::Succeed, inner);
  // Both sides are the same, so the test holds on the first inner pass and "unreached" never
  // starts.
  AddExitWhen(w, inner, u"%N%", u"%N%");
  w.Add(u"unreached", TRunOutcome::Succeed, inner);
  w.Add(u"afterfor", TRunOutcome::Succeed, outer);
  // False on the first outer pass, where N is 1, and true on the second, which ends the While and
  // lets "afterwhile" start.
  AddExitWhen(w, outer, u"%N%", u"2");
  w.Add(u"afterwhile");
  RunList(w);
  EXPECT_EQ(StartedOrder(w),
            u"while count for body if exit afterfor if while count for body if exit afterfor if exit afterwhile");
  EXPECT_TRUE(w.Runner->GetRunResult()) << StringToUTF8(JoinTexts(StatusTexts(w), u" | "));
  EXPECT_EQ(outer->GetStatusText(), u"2 Iterations");
  // Leaving through Exit Loop counts as completion, not as failure.
  EXPECT_EQ(inner->GetActionStatus(), TZCActionStatus::bsCompleted);
}

TEST(LoopActions, AnExitLoopOutsideALoopFails) {
  TRunWorld w;
  auto exit = AddFlowAction<TExitLoopAction>(w, u"exit");
  w.Add(u"after");
  RunList(w);
  EXPECT_EQ(StatusTexts(w, TStatusTag::Error),
            std::vector<String>{u"No loop found.. the Exit Loop action must be inside a loop or iterator."});
  EXPECT_FALSE(w.Runner->GetRunResult());
  // With no enclosing loop the lookup gives null, and the action reports an error that fails the
  // run.
  EXPECT_EQ(exit->GetLoopAction(), nullptr);
}

TEST(LoopActions, AWhileLoopWithoutChildrenRunsOnce) {
  TRunWorld w;
  auto loop = AddFlowAction<TWhileAction>(w, u"while");
  w.Add(u"after");
  RunList(w);
  EXPECT_EQ(StartedOrder(w), u"while after");
  EXPECT_EQ(loop->GetFormattedDescription(), u"While Loop []");
  // Only the first line of the script goes into the description, with its two leading spaces kept;
  // with no script the brackets are empty.
  loop->GetCondition()->SetScript(u"  Result = X < 3;\r\nmore");
  EXPECT_EQ(loop->GetFormattedDescription(), u"While Loop [   Result = X < 3; ]");
}

TEST(IteratorBase, StatusTexts) {
  struct Row {
    bool Done;
    Integer Current;
    bool Known;
    Integer Count;
    const char16_t* Text;
  };
  // Long numbers switch to a short form without the word "Iteration". A finished iterator may
  // stand one past its end, so 11 of 10 reads "Completed x 10", while one that ended early at 2
  // reports 2.
  const Row rows[] = {
      {false, 3, true, 10, u"Iteration 3 of 10"},     {false, 123456, true, 999999, u"123456/999999"},
      {false, 7, false, 0, u"Iteration 7"},           {false, 12345678, false, 0, u"12345678"},
      {true, 11, true, 10, u"Completed x 10"},        {true, 2, true, 10, u"Completed x 2"},
  };
  for (const Row& r : rows) EXPECT_EQ(GetIteratorStatusText(r.Done, r.Current, r.Known, r.Count), r.Text);
}

// An iterator over a fixed list of items, as the plug-ins' iterators are.
class TTestListIterator : public TZCBaseIterator {
 public:
  std::vector<String> Items;
  Integer AfterLast = 0;
  // Sets the count before the first pass and returns true even for an empty list, which leaves the
  // decision on failing to the base class.
  bool BeforeFirstIteration() override {
    SetIterationCount(static_cast<Integer>(Items.size()));
    return true;
  }
  // Iterations are numbered from 1 and the vector from 0, so iteration 1 reads Items[0].
  void GetCurrentValue(Variant& value) override { value = Variant(Items[GetCurrentIteration() - 1]); }
  void AfterLastIteration() override { ++AfterLast; }
  void SetFailIfNoIterations(bool value) { FFailIfNoIterations = value; }
};

TEST(IteratorBase, InitialisationFailuresStandAlone) {
  struct Row {
    const char16_t* Variable;
    bool Compulsory;
    std::vector<String> Items;
    bool Fail;
    const char16_t* Errors;
    // Names in start order. A lone "it" means the failure stopped the run before the child and
    // "after"; "it after" means an empty list was passed over without error.
    const char16_t* Order;
  };
  const Row rows[] = {
      {u"", true, {u"a"}, false, u"No variable has been set for the iterator.", u"it"},
      {u"NOSUCH", true, {u"a"}, false, u"Iterator variable NOSUCH has not been defined.", u"it"},
      {u"V", true, {}, true, u"Failing because there are no iterations to perform.", u"it"},
      {u"V", true, {}, false, u"", u"it after"},
      {u"V", true, {u"a", u"b"}, false, u"", u"it child it child it after"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(StringToUTF8(row.Variable) + " " + std::to_string(row.Items.size()));
    TRunWorld w;
    AddProjectVariable(w, u"V", u"");
    auto it = AddFlowAction<TTestListIterator>(w, u"it");
    it->Items = row.Items;
    it->SetZCVariable(row.Variable);
    it->SetFailIfNoIterations(row.Fail);
    w.Add(u"child", TRunOutcome::Succeed, it);
    w.Add(u"after");
    RunList(w);
    EXPECT_EQ(JoinTexts(StatusTexts(w, TStatusTag::Error), u" | "), row.Errors);
    EXPECT_EQ(StartedOrder(w), row.Order);
    if (!*row.Errors) {
      // The closing call comes exactly once in the successful rows, including the one with no
      // items.
      EXPECT_EQ(it->AfterLast, 1);
      EXPECT_EQ(it->GetActionStatus(), TZCActionStatus::bsCompleted);
    }
  }
}

TEST(IteratorBase, TheIterationScriptsAndHiddenLists) {
  TTestListIterator it;
  std::vector<String> params;
  for (const char16_t* name : {u"OnFirstRun", u"OnAfterInitialisation", u"OnAfterEachIteration", u"OnBeforeEachIteration"}) {
    Ref<IZCActionScript> script = it.GetScriptByName(name);
    // Ends the test on an unknown name, before the script is dereferenced below.
    ASSERT_TRUE(script) << StringToUTF8(name);
    String names;
    // Each name is followed by a space, hence the trailing blank in the expected strings.
    for (Integer i = 0; i < script->GetParams()->GetCount(); ++i) names += script->GetParams()->GetItem(i)->GetName() + u" ";
    params.push_back(names);
  }
  EXPECT_EQ(params, (std::vector<String>{u"Action ", u"Action IterationCount ", u"Action Iteration ", u"Action Iteration "}));
  TStringList hidden;
  it.GetHiddenProperties(&hidden);
  // IndexOf gives -1 for a missing entry, so this checks that the name is in the list, wherever it
  // stands.
  EXPECT_GE(hidden.IndexOf(u"VariableNotCompulsory"), 0);
  EXPECT_EQ(it.GetActionType(), TZCActionType::atIteratorAction);
}

}  // namespace
}  // namespace Kestrix::Testing
