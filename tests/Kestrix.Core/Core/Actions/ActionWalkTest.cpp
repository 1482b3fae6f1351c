/*
 * Checks which action follows which, by building small trees and stepping through them with
 * GetNextAction. A table gives a builder, a start, optional statuses and the expected names; TTree
 * builds the tree, then walks it, setting a status on the current action before asking it for the
 * next. The walk executes no action, so its results rest on the tree, the flags and the statuses.
 * Two further tests call GetNextAction directly, for the context it is handed and for arguments it
 * has no answer to.
 */
#include <functional>
#include <map>

#include "ActionsTestSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.Root.h"
#include "Kestrix.Core/Core/Actions/RecordingActionContext.h"

namespace Kestrix::Testing {
namespace {

// A tree under a root whose actions are found by their descriptions.
class TTree {
 public:
  TTree() : FRoot(MakeAction<TRootAction>(u"root")) {}
  template <class T = TTestAction>
  Ref<T> Add(const String& name, const String& parent = u"root") {
    // The name doubles as the description, which WalkFrom records and looks statuses up by. Names
    // within a tree must differ, since a second use would replace the earlier entry in FActions.
    Ref<T> a = MakeAction<T>(name);
    a->SetParent(Find(parent));
    FActions[name] = Ref<IZCAction>(a.get());
    return a;
  }
  // The root is not in FActions, so its name is answered apart. For an unknown name at() throws
  // std::out_of_range, so a parent has to be added before its children.
  Ref<IZCAction> Find(const String& name) { return name == u"root" ? Ref<IZCAction>(FRoot.get()) : FActions.at(name); }
  // As the runner walks: each action reached has run (completed, unless the test gave it another status)
  // and is asked what follows it. The names of the actions reached after start, in order.
  std::vector<String> WalkFrom(const String& start, const std::map<String, TZCActionStatus>& statuses = {}) {
    std::vector<String> reached;
    Ref<IZCAction> current = Find(start);
    // The bound turns a walk that loops without end into a list that fails the comparison, instead
    // of a test that hangs.
    for (int steps = 0; current && steps < 50; ++steps) {
      auto it = statuses.find(current->GetDescription());
      current->SetActionStatus(it == statuses.end() ? TZCActionStatus::bsCompleted : it->second);
      current = current->GetNextAction(current);
      if (current) reached.push_back(current->GetDescription());
    }
    return reached;
  }

 private:
  Ref<TRootAction> FRoot;
  std::map<String, Ref<IZCAction>> FActions;
};

using enum TZCNextAction;

TEST(ActionWalk, NextActions) {
  struct Case {
    const char* name;
    std::function<void(TTree&)> build;
    String start;
    std::vector<String> expected;
    std::map<String, TZCActionStatus> statuses;
  } cases[] = {
      {"children, then the next sibling",
       [](TTree& t) {
         // The comma operator runs these from left to right, so A is in the map by the time A1 and
         // A2 look it up as their parent.
         t.Add(u"A"), t.Add(u"A1", u"A"), t.Add(u"A2", u"A"), t.Add(u"B");
       },
       u"A", {u"A1", u"A2", u"B"}, {}},
      {"a disabled action's children are never reached",
       [](TTree& t) {
         t.Add(u"A")->SetEnabled(false);
         t.Add(u"A1", u"A"), t.Add(u"B");
       },
       u"A", {u"B"}, {}},
      {"a failed test skips the children",
       [](TTree& t) { t.Add(u"If"), t.Add(u"I1", u"If"), t.Add(u"B"); }, u"If", {u"B"},
       {{u"If", TZCActionStatus::bsCompletedSkipped}}},
      {"a failed action never runs its children",
       [](TTree& t) { t.Add(u"A"), t.Add(u"A1", u"A"), t.Add(u"B"); }, u"A", {u"B"},
       {{u"A", TZCActionStatus::bsError}}},
      {"comments, disabled and filtered children are passed over",
       [](TTree& t) {
         t.Add(u"A");
         t.Add<TTestCommentAction>(u"C", u"A");
         t.Add(u"D", u"A")->SetEnabled(false);
         t.Add(u"F", u"A")->SetFiltered(true);
         t.Add(u"A1", u"A");
       },
       u"A", {u"A1"}, {}},
      {"a loop runs again after its last child",
       [](TTree& t) {
         auto loop = t.Add<TTestFlowAction>(u"L");
         // L1 hands over to L twice, which gives L1, L, L1, L, L1; after the third pass the two
         // repeats are used up and B follows.
         loop->After = naSelf;
         loop->SelfTimes = 2;
         t.Add(u"L1", u"L"), t.Add(u"B");
       },
       u"L", {u"L1", u"L", u"L1", u"L", u"L1", u"B"}, {}},
      {"delegating before the children goes to the parent",
       [](TTree& t) {
         t.Add<TTestFlowAction>(u"If")->Before = naDelegateToParent;
         t.Add(u"I1", u"If"), t.Add(u"B");
       },
       u"If", {u"B"}, {}},
      {"nothing ends the walk",
       [](TTree& t) {
         t.Add<TTestFlowAction>(u"N")->Before = naNone;
         t.Add(u"N1", u"N"), t.Add(u"B");
       },
       u"N", {}, {}},
      {"a matched case goes to its parent's next runnable sibling",
       [](TTree& t) {
         t.Add(u"Switch");
         // After c1 the walk leaves Switch altogether: Case2 is passed over, then the comment X
         // and the disabled Y, which leaves Z.
         t.Add<TTestFlowAction>(u"Case", u"Switch")->After = naParentNextSibling;
         t.Add(u"c1", u"Case"), t.Add(u"Case2", u"Switch");
         t.Add<TTestCommentAction>(u"X");
         t.Add(u"Y")->SetEnabled(false);
         t.Add(u"Z");
       },
       u"Case", {u"c1", u"Z"}, {}},
      {"without one, the grandparent tells what follows the parent",
       [](TTree& t) {
         // Switch is the last child of O, so the search moves up one level and finds Q, the
         // sibling of O.
         t.Add(u"O"), t.Add(u"Switch", u"O");
         t.Add<TTestFlowAction>(u"Case", u"Switch")->After = naParentNextSibling;
         t.Add(u"c1", u"Case"), t.Add(u"Q");
       },
       u"Case", {u"c1", u"Q"}, {}},
      {"a parent's next sibling is none below the root",
       [](TTree& t) {
         // Here the parent of Case is the root, which has no siblings, so the walk ends after c1
         // although B stands next to Case.
         t.Add<TTestFlowAction>(u"Case")->After = naParentNextSibling;
         t.Add(u"c1", u"Case"), t.Add(u"B");
       },
       u"Case", {u"c1"}, {}},
  };
  for (const auto& c : cases) {
    TTree tree;
    c.build(tree);
    EXPECT_EQ(c.expected, tree.WalkFrom(c.start, c.statuses)) << c.name;
  }
}

TEST(ActionWalk, TheGivenContextHoldsForTheCallOnly) {
  TTree tree;
  auto flow = tree.Add<TTestFlowAction>(u"F");
  tree.Add(u"B");
  auto given = Make<TRecordingActionContext>();
  Ref<IZCAction> self(flow.get());
  // Set by hand because this test does not go through WalkFrom.
  flow->SetActionStatus(TZCActionStatus::bsCompleted);
  EXPECT_EQ(u"B", flow->GetNextAction(Ref<IZCActionContext>(given.get()), self)->GetDescription());
  ASSERT_EQ(1u, flow->SeenContexts.size());
  EXPECT_TRUE(flow->SeenContexts[0] == Ref<IZCActionContext>(given.get()));
  EXPECT_EQ(nullptr, flow->GetActionContext());  // outside a run it has none again

  // The exception leaves GetNextAction halfway. SeenContexts[1] shows that the given context was
  // in place at that moment, and the check after it that the context was taken back.
  flow->RaiseWhenAsked = true;
  EXPECT_EQ(u"walk failed", MessageOf([&] { flow->GetNextAction(Ref<IZCActionContext>(given.get()), self); }));
  EXPECT_TRUE(flow->SeenContexts[1] == Ref<IZCActionContext>(given.get()));
  EXPECT_EQ(nullptr, flow->GetActionContext());  // restored on the way out too
}

TEST(ActionWalk, WrongArguments) {
  TTree tree;
  auto a = tree.Add(u"A");
  auto stranger = MakeAction(u"S");
  a->SetActionStatus(TZCActionStatus::bsCompleted);
  EXPECT_EQ(nullptr, a->GetNextAction(stranger));  // neither the action nor one of its children
  EXPECT_EQ(u"EAssertionFailed: An action must be given",
            MessageOf([&] { a->GetNextAction(nullptr); }, TMessageForm::ClassAndMessage));
}

}  // namespace
}  // namespace Kestrix::Testing
