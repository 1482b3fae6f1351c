/*
 * Checks a breakpoint on its own, the list that holds breakpoints, and the action that carries
 * one. A breakpoint is tied to its action only by the action's object ID, which is what the list
 * searches for. The list and the action hold references, so the checks compare object identity
 * rather than equal contents.
 */
#include "Core/Actions/Kestrix.Core.Actions.BreakPoint.h"

#include "ActionsTestSupport.h"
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
  // Enabled, language and pass count were moved off the defaults checked above, so a clone that
  // merely started fresh would fail here.
  Ref<IActionBreakPoint> clone = bp->Clone();
  EXPECT_EQ(clone->GetActionID(), u"");  // until it is given one
  EXPECT_FALSE(clone->GetEnabled());
  EXPECT_EQ(clone->GetCondition(), u"i == 3");
  EXPECT_EQ(clone->GetConditionLang(), u"VBScript");
  EXPECT_EQ(clone->GetPassCount(), 4u);
  EXPECT_EQ(MessageOf([&] { bp->Evaluate(nullptr); }), u"IActionBreakPoint.Evaluate is not built yet");

  // The side file reads and writes these properties by name.
  std::vector<String> names;
  // The comparison covers order as well as spelling, so reordering the declarations fails it too.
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
  // The list holds one entry, so index 1 is just past its end and gives null instead of raising.
  EXPECT_EQ(list->GetByIndex(1), nullptr);

  auto other = Make<TActionBreakPointList>();
  Ref<IActionBreakPoint> forB = b->CreateBreakPoint();
  EXPECT_EQ(forB->GetActionID(), b->GetObjectID());
  other->Add(forB);
  list->AddList(other);  // the same objects
  EXPECT_EQ(list->GetCount(), 2);
  EXPECT_TRUE(list->GetByAction(b) == forB);
  // Insert accepts an object the list already holds: [forA, forB] becomes [forB, forA, forB].
  // Remove then takes out only the first match, which leaves forB at index 1.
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

}  // namespace
}  // namespace Kestrix::Testing
