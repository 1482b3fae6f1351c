#include "Core/Actions/Kestrix.Core.Actions.BreakPoint.h"

#include "ActionsTestSupport.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptEngine.h"
#include "RTL/Reflection.h"

namespace Kestrix::Testing {
namespace {

class BreakPoint : public ::testing::Test {};

TEST_F(BreakPoint, NewBreakpointsAndTheirClones) {
  auto bp = Make<TActionBreakPoint>();
  EXPECT_TRUE(bp->GetEnabled());
  EXPECT_EQ(bp->GetPassCount(), 0u);
  EXPECT_EQ(bp->GetConditionLang(), u"JavaScript");
  EXPECT_EQ(bp->GetActionID(), u"");
  bp->SetActionID(u"{A}");
  bp->SetEnabled(false);
  bp->SetCondition(u"i == 3");
  bp->SetConditionLang(u"VBScript");
  bp->SetPassCount(4);
  Ref<IActionBreakPoint> clone = bp->Clone();
  EXPECT_EQ(clone->GetActionID(), u"");  // until it is given one
  EXPECT_FALSE(clone->GetEnabled());
  EXPECT_EQ(clone->GetCondition(), u"i == 3");
  EXPECT_EQ(clone->GetConditionLang(), u"VBScript");
  EXPECT_EQ(clone->GetPassCount(), 4u);

  // The side file reads and writes these properties by name.
  std::vector<String> names;
  for (const auto& p : ClassInfo<TActionBreakPoint>()->DeclaredProperties()) names.push_back(p->Name());
  EXPECT_EQ(names, (std::vector<String>{u"Enabled", u"Condition", u"Language", u"PassCount", u"ActionID"}));
}

TEST_F(BreakPoint, ListFindsBreakpointsByTheActionsObjectID) {
  auto list = Make<TActionBreakPointList>();
  auto a = MakeAction();
  auto b = MakeAction();
  Ref<IActionBreakPoint> forA = list->AddNewBreakPoint();
  forA->SetActionID(a->GetObjectID());
  EXPECT_TRUE(list->GetByAction(a) == forA);
  EXPECT_EQ(list->GetByAction(b), nullptr);
  EXPECT_EQ(list->GetByIndex(1), nullptr);

  auto other = Make<TActionBreakPointList>();
  Ref<IActionBreakPoint> forB = b->CreateBreakPoint();
  EXPECT_EQ(forB->GetActionID(), b->GetObjectID());
  other->Add(forB);
  list->AddList(other);  // the same objects
  EXPECT_EQ(list->GetCount(), 2);
  EXPECT_TRUE(list->GetByAction(b) == forB);
  list->Insert(forB, 0);
  EXPECT_EQ(list->IndexOf(forB), 0);
  list->Remove(forB);
  EXPECT_EQ(list->IndexOf(forB), 1);
  list->Clear();
  EXPECT_EQ(list->GetCount(), 0);

  // An action shares an assigned breakpoint and copies a cloned one.
  a->AssignBreakPoint(forB);
  EXPECT_TRUE(a->GetBreakPoint() == forB);
  a->CloneBreakPoint(forB);
  EXPECT_FALSE(a->GetBreakPoint() == forB);
  a->ClearBreakPoint();
  EXPECT_EQ(a->GetBreakPoint(), nullptr);
}

TEST_F(BreakPoint, EvaluateCountsHitsAndAsksTheCondition) {
  TScopedFakeScriptEngines scripting;
  scripting.Engines().Answer(u"breakpoint", TFakeScript::Returning(false));
  auto action = MakeAction();
  struct Case {
    const char* name;
    String condition;
    Cardinal passCount;
    std::vector<bool> answers;  // of the first evaluations in order
  } cases[] = {
      {"pass count, no condition", u"", 3, {false, false, true, true}},
      {"pass count, condition always false", u"x == 1", 2, {false, true, true}},
      {"condition only", u"x == 1", 0, {false, false}},
      {"neither", u"", 0, {true, true}},
  };
  for (const auto& c : cases) {
    auto bp = Make<TActionBreakPoint>();
    bp->SetCondition(c.condition);
    bp->SetPassCount(c.passCount);
    std::vector<bool> answers;
    for (size_t i = 0; i < c.answers.size(); ++i) answers.push_back(bp->Evaluate(action));
    EXPECT_EQ(c.answers, answers) << c.name;
    // Reset makes the next evaluation the first again.
    bp->Reset();
    EXPECT_EQ(c.answers[0], bp->Evaluate(action)) << c.name;
  }

  // The condition runs as "breakpoint" with the debugger off, bound to the action; the engine goes back.
  const auto calls = scripting.Engines().Calls();
  ASSERT_EQ(7u, calls.size());  // the evaluations with a condition
  EXPECT_EQ(u"EvaluateScript", calls[0].Operation);
  EXPECT_EQ(u"breakpoint", calls[0].ScriptName);
  EXPECT_EQ(u"x == 1", calls[0].Text);
  EXPECT_EQ(u"JavaScript", calls[0].Language);
  EXPECT_TRUE(calls[0].DisableDebugger);
  EXPECT_TRUE(calls[0].Action == Ref<IZCAction>(action));
  EXPECT_EQ(0u, scripting.Pool().BusyCount());
  EXPECT_EQ(nullptr, scripting.Pool().FindEngineForAction(action));
}

TEST_F(BreakPoint, ConditionErrorsReachTheCaller) {
  TScopedFakeScriptEngines scripting;
  scripting.Engines().Answer(u"breakpoint", TFakeScript::Raising(u"Syntax error"));
  auto action = MakeAction();
  auto bp = Make<TActionBreakPoint>();
  bp->SetCondition(u"x ==");
  EXPECT_EQ(u"Syntax error", MessageOf([&] { bp->Evaluate(action); }));
  EXPECT_EQ(0u, scripting.Pool().BusyCount());  // given back all the same
  bp->SetConditionLang(u"Cobol");
  EXPECT_EQ(u"No script engine registered for language : Cobol", MessageOf([&] { bp->Evaluate(action); }));
}

}  // namespace
}  // namespace Kestrix::Testing
