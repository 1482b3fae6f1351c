#include <thread>

#include "ActionsTestSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.Root.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"
#include "RTL/Classes.h"

namespace Kestrix::Testing {
namespace {

class ActionTree : public ::testing::Test {
 protected:

  // A parent with children named by the letters given.
  static Ref<TTestAction> Parent(std::initializer_list<const char16_t*> names) {
    auto parent = MakeAction(u"P");
    for (const char16_t* n : names) MakeAction(n)->SetParent(parent);
    return parent;
  }
  static Ref<IZCAction> Child(const Ref<TTestAction>& parent, Integer i) { return parent->GetChildAction(i); }

  // A chain of depth actions, each the only child of the one before; the last one is returned through leaf.
  static Ref<TTestAction> Chain(Integer depth, Ref<IZCAction>* leaf = nullptr) {
    auto top = MakeAction(u"0");
    Ref<IZCAction> last(top.get());
    for (Integer i = 1; i < depth; ++i) {
      auto next = MakeAction();
      next->SetParent(last);
      last = Ref<IZCAction>(next.get());
    }
    if (leaf) *leaf = last;
    return top;
  }
};

TEST_F(ActionTree, SetParentMovesAnActionFromItsOldParentAndTellsTheSubtree) {
  auto a = Parent({u"X"});
  auto b = Parent({});
  Ref<IZCAction> x = Child(a, 0);
  auto grandChild = MakeAction<TTestGroupAction>(u"G");
  grandChild->SetParent(x);
  TTestGroupAction::Relinked().clear();

  x->SetParent(b);
  EXPECT_EQ(a->GetChildActionCount(), 0);
  EXPECT_EQ(ChildDescriptions(b), (std::vector<String>{u"X"}));
  EXPECT_TRUE(x->GetParent() == Ref<IZCAction>(b.get()));
  EXPECT_TRUE(grandChild->IsUnder(b));
  EXPECT_TRUE(b->IsChild(x));
  EXPECT_FALSE(b->IsChild(grandChild));

  x->SetParent(nullptr);
  EXPECT_EQ(b->GetChildActionCount(), 0);
  EXPECT_TRUE(x->GetIsRootAction());
  // A parent that is gone reads as none.
  auto orphan = MakeAction();
  {
    auto gone = MakeAction();
    orphan->SetParent(gone);
  }
  EXPECT_TRUE(orphan->GetIsRootAction());
  TTestGroupAction::Relinked().clear();
}

TEST_F(ActionTree, AddChildActionOfAChildAddsNothing) {
  auto p = Parent({u"A", u"B"});
  EXPECT_EQ(p->AddChildAction(Child(p, 1)), 2);
  EXPECT_EQ(ChildDescriptions(p), (std::vector<String>{u"A", u"B"}));
  EXPECT_EQ(p->AddChildAction(MakeAction(u"C")), 2);
  EXPECT_EQ(p->GetChildActionIndexOf(MakeAction(u"D")), -1);
  EXPECT_EQ(p->GetChildAction(3), nullptr);
  EXPECT_EQ(p->GetChildAction(-1), nullptr);
}

TEST_F(ActionTree, MovesUseTheIndexesFromBeforeTheRemoval) {
  struct Case {
    std::initializer_list<const char16_t*> start;
    bool before;
    Integer child, action;
    std::vector<String> result;
  } cases[] = {
      {{u"C", u"X", u"A"}, true, 0, 2, {u"X", u"A", u"C"}},
      {{u"A", u"X", u"C"}, true, 2, 0, {u"C", u"A", u"X"}},
      {{u"A", u"X", u"C"}, false, 0, 2, {u"X", u"C", u"A"}},
      {{u"A", u"X", u"C"}, false, 2, 0, {u"A", u"C", u"X"}},
      {{u"A", u"X", u"C"}, false, 1, 1, {u"A", u"C", u"X"}},
  };
  for (const Case& c : cases) {
    auto p = Parent(c.start);
    Ref<IZCAction> child = Child(p, c.child);
    Ref<IZCAction> action = Child(p, c.action);
    if (c.before)
      p->MoveChildBefore(child, action);
    else
      p->MoveChildAfter(child, action);
    EXPECT_EQ(ChildDescriptions(p), c.result);
  }
  auto p = Parent({u"A", u"B"});
  p->MoveChildBefore(MakeAction(u"Z"), Child(p, 0));  // not a child: nothing moves
  EXPECT_EQ(ChildDescriptions(p), (std::vector<String>{u"A", u"B"}));
}

// A look-up remembers where it found a child; removals and moves after it must not make it answer wrongly.
TEST_F(ActionTree, IndexOfAnswersRightAfterTheChildrenChangeBehindALookUp) {
  auto p = Parent({u"A", u"B", u"C", u"D", u"E"});
  auto expectPositions = [&] {
    for (Integer i = 0; i < p->GetChildActionCount(); ++i) EXPECT_EQ(p->GetChildActionIndexOf(Child(p, i)), i);
  };
  Ref<IZCAction> c = Child(p, 2);
  Ref<IZCAction> d = Child(p, 3);
  Ref<IZCAction> e = Child(p, 4);
  EXPECT_EQ(p->GetChildActionIndexOf(d), 3);
  c->SetParent(nullptr);
  EXPECT_EQ(p->GetChildActionIndexOf(c), -1);
  EXPECT_EQ(p->GetChildActionIndexOf(d), 2);
  EXPECT_EQ(p->GetChildActionIndexOf(e), 3);
  p->MoveChildBefore(e, Child(p, 0));
  EXPECT_EQ(ChildDescriptions(p), (std::vector<String>{u"E", u"A", u"B", u"D"}));
  expectPositions();
  p->RemoveChildren();
  EXPECT_EQ(p->GetChildActionIndexOf(d), -1);
  d->SetParent(p);
  EXPECT_EQ(p->GetChildActionIndexOf(d), 0);
}

// Every child knows its place in its parent's list; each change of the list must keep all of them right.
TEST_F(ActionTree, IndexOfStaysRightThroughRemovalsMovesSharedListsAndFreedParents) {
  auto p = Parent({u"A", u"B", u"C", u"D", u"E", u"F"});
  auto expectPositions = [](const Ref<TTestAction>& parent) {
    for (Integer i = 0; i < parent->GetChildActionCount(); ++i)
      EXPECT_EQ(parent->GetChildActionIndexOf(parent->GetChildAction(i)), i);
  };
  Child(p, 2)->SetParent(nullptr);
  p->MoveChildAfter(Child(p, 0), Child(p, 4));
  p->MoveChildBefore(Child(p, 3), Child(p, 0));
  EXPECT_EQ(ChildDescriptions(p), (std::vector<String>{u"F", u"B", u"D", u"E", u"A"}));
  expectPositions(p);
  EXPECT_TRUE(Child(p, 2)->GetNextSibling() == Child(p, 3));
  EXPECT_TRUE(Child(p, 2)->GetPrevSibling() == Child(p, 1));

  // An action the API places in a second list is found in both, and stays in the first when the second lets go.
  auto q = Parent({u"Q"});
  Ref<IZCAction> b = Child(p, 1);
  EXPECT_EQ(q->AddChildAction(b), 1);
  EXPECT_EQ(p->GetChildActionIndexOf(b), 1);
  EXPECT_EQ(q->GetChildActionIndexOf(b), 1);
  q->RemoveChildAction(b);
  EXPECT_EQ(q->GetChildActionIndexOf(b), -1);
  EXPECT_EQ(p->GetChildActionIndexOf(b), 1);

  // A child that outlives its parent is in no list, whatever action comes to live where the parent was.
  Ref<IZCAction> survivor;
  {
    auto gone = Parent({u"S"});
    survivor = Child(gone, 0);
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Parent({})->GetChildActionIndexOf(survivor), -1);
  survivor->SetParent(p);
  EXPECT_EQ(p->GetChildActionIndexOf(survivor), 5);

  p->Clear();
  EXPECT_EQ(p->GetChildActionIndexOf(survivor), -1);
  survivor->SetParent(q);
  EXPECT_EQ(ChildDescriptions(q), (std::vector<String>{u"Q", u"S"}));
  expectPositions(q);
}

TEST_F(ActionTree, SiblingsRunnableChildrenAndAsyncRules) {
  auto p = Parent({u"A", u"B", u"C"});
  Ref<IZCAction> a = Child(p, 0), b = Child(p, 1), c = Child(p, 2);
  EXPECT_TRUE(a->GetNextSibling() == b);
  EXPECT_TRUE(c->GetPrevSibling() == b);
  EXPECT_EQ(c->GetNextSibling(), nullptr);
  EXPECT_EQ(a->GetPrevSibling(), nullptr);
  EXPECT_EQ(p->GetNextSibling(), nullptr);
  a->SetEnabled(false);
  MakeAction<TTestCommentAction>(u"note")->SetParent(p);
  p->MoveChildBefore(p->GetChildAction(3), b);
  EXPECT_TRUE(p->GetFirstExcutableChildAction() == b);
  EXPECT_TRUE(p->GetNextExcutableChildAction(b) == c);
  EXPECT_EQ(p->GetNextExcutableChildAction(c), nullptr);

  auto group = MakeAction<TTestAsyncAction>(u"group");
  auto inGroup = MakeAction(u"in");
  inGroup->SetParent(group);
  auto syncOnly = MakeAction<TTestSyncOnlyAction>(u"sync");
  auto holder = MakeAction(u"holder");
  syncOnly->SetParent(holder);
  EXPECT_TRUE(inGroup->IsUnderAsync());
  EXPECT_FALSE(holder->IsUnderAsync());
  EXPECT_TRUE(holder->IsActionOrKidsBannedUnderAsync());
  EXPECT_FALSE(holder->CanMoveTo(inGroup));
  EXPECT_TRUE(holder->CanMoveTo(p));
  EXPECT_TRUE(b->CanMoveTo(inGroup));
}

TEST_F(ActionTree, FindsByOriginalIDChildrenFirstIgnoringCase) {
  auto p = Parent({u"A", u"B"});
  auto grandChild = MakeAction(u"G");
  grandChild->SetParent(Child(p, 0));
  Ref<IZCAction> found = p->GetActionByOriginalID(LowerCase(grandChild->GetOriginalActionID()));
  EXPECT_TRUE(found == Ref<IZCAction>(grandChild.get()));
  EXPECT_TRUE(p->GetActionByOriginalID(Child(p, 1)->GetOriginalActionID()) == Child(p, 1));
  EXPECT_EQ(p->GetActionByOriginalID(u"{none}"), nullptr);
}

TEST_F(ActionTree, RefusesToPlaceAnActionBelowItself) {
  auto p = Parent({u"A"});
  Ref<IZCAction> a = Child(p, 0);
  const String expected = u"An action cannot be placed below itself";
  EXPECT_EQ(MessageOf([&] { p->SetParent(a); }), expected);
  EXPECT_EQ(MessageOf([&] { a->AddChildAction(Ref<IZCAction>(p.get())); }), expected);
  EXPECT_EQ(MessageOf([&] { a->SetParent(a); }), expected);
  // Nothing changed.
  EXPECT_EQ(ChildDescriptions(p), (std::vector<String>{u"A"}));
  EXPECT_TRUE(p->GetIsRootAction());
}

TEST_F(ActionTree, DeepTreesAreRefusedPastTheNestingLimitAndLegalOnesCopyResetAndFree) {
  const String tooDeep = u"Actions cannot be nested more than 200 levels deep";
  // One attached at a time, the first past the limit is refused.
  Ref<IZCAction> leaf;
  auto top = Chain(cMaxActionNesting + 1, &leaf);
  EXPECT_EQ(MessageOf([&] { MakeAction()->SetParent(leaf); }), tooDeep);
  // A whole subtree attached at once counts its own depth.
  auto deepSubtree = Chain(cMaxActionNesting + 1);
  auto root = MakeAction<TRootAction>();
  EXPECT_EQ(MessageOf([&] { deepSubtree->SetParent(root); }), tooDeep);
  EXPECT_TRUE(deepSubtree->GetIsRootAction());
  auto fits = Chain(cMaxActionNesting);
  fits->SetParent(root);

  // The deepest legal tree copies, resets and is freed.
  auto copy = root->CloneAction(true, nullptr, true);
  Integer depth = 0;
  for (Ref<IZCAction> a = copy; a->GetChildActionCount() > 0; a = a->GetChildAction(0)) ++depth;
  EXPECT_EQ(depth, cMaxActionNesting);
  leaf->SetActionStatus(TZCActionStatus::bsError);
  top->ResetBuildStatus();
  EXPECT_EQ(leaf->GetActionStatus(), TZCActionStatus::bsReady);

  // A document 100,000 actions deep is refused by the reader, not by the stack.
  std::u16string xml = u"<?xml version=\"1.0\"?><KXXML>";
  const Integer n = 100000;
  for (Integer i = 0; i < n; ++i) xml += u"<Object Class=\"TTestAction\">";
  for (Integer i = 0; i < n; ++i) xml += u"</Object>";
  xml += u"</KXXML>";
  auto reader = Make<TKXXMLReader>();
  EXPECT_FALSE(reader->LoadFromXMLString(xml));
  EXPECT_FALSE(reader->GetErrorString().empty());
}

TEST_F(ActionTree, IdsFollowTheirRules) {
  auto p = Parent({u"A"});
  Ref<IZCAction> a = Child(p, 0);
  const String pId = p->GetObjectID();
  const String aId = a->GetObjectID();

  p->ResetID();  // the old id becomes the original id, children too
  EXPECT_NE(p->GetObjectID(), pId);
  EXPECT_EQ(p->GetOriginalActionID(), pId);
  EXPECT_EQ(a->GetOriginalActionID(), aId);
  p->RestoreID();
  EXPECT_EQ(p->GetObjectID(), pId);
  EXPECT_EQ(a->GetObjectID(), aId);

  p->ResetAllIDs();  // new ids that are their own originals
  EXPECT_NE(p->GetObjectID(), pId);
  EXPECT_EQ(p->GetOriginalActionID(), p->GetObjectID());
  EXPECT_EQ(a->GetOriginalActionID(), a->GetObjectID());

  p->SetObjectID(u"{A}");
  p->Loaded();
  EXPECT_EQ(p->GetOriginalActionID(), u"{A}");
  EXPECT_EQ(p->GetEffectiveLockID(), u"{A}");
}

TEST_F(ActionTree, CloneActionCopiesTheTreeWithBreakpointsAndNewIds) {
  auto project = MakeProject();
  auto p = Parent({u"A", u"B"});
  p->SetRootObject(Ref<ISerializable>(project.get()));
  auto bpP = p->CreateBreakPoint();
  bpP->SetPassCount(3);
  auto bpB = Child(p, 1)->CreateBreakPoint();
  bpB->SetCondition(u"x > 1");
  Child(p, 0)->SetActionStatus(TZCActionStatus::bsError);

  Ref<IZCAction> copy = p->CloneAction(true, nullptr, true);
  EXPECT_EQ(ClassNameOf(copy->GetObjectImplmentation()), u"TTestAction");
  EXPECT_EQ(ChildDescriptions(copy), (std::vector<String>{u"A", u"B"}));
  EXPECT_NE(copy->GetObjectID(), p->GetObjectID());
  EXPECT_EQ(copy->GetOriginalActionID(), p->GetObjectID());
  EXPECT_EQ(copy->GetChildAction(1)->GetOriginalActionID(), Child(p, 1)->GetObjectID());
  EXPECT_TRUE(copy->GetRootObject() == Ref<ISerializable>(project.get()));  // the source's root
  EXPECT_EQ(copy->GetChildAction(0)->GetActionStatus(), TZCActionStatus::bsReady);  // run state is not copied
  ASSERT_TRUE(copy->GetBreakPoint());
  EXPECT_FALSE(copy->GetBreakPoint() == bpP);
  EXPECT_EQ(copy->GetBreakPoint()->GetPassCount(), 3u);
  EXPECT_EQ(copy->GetChildAction(0)->GetBreakPoint(), nullptr);
  ASSERT_TRUE(copy->GetChildAction(1)->GetBreakPoint());
  EXPECT_EQ(copy->GetChildAction(1)->GetBreakPoint()->GetCondition(), u"x > 1");

  // Without children: no children, but the action's own breakpoint; without new ids, the same ids.
  Ref<IZCAction> single = p->CloneAction(false, Ref<ISerializable>(project.get()), false);
  EXPECT_EQ(single->GetChildActionCount(), 0);
  EXPECT_EQ(single->GetObjectID(), p->GetObjectID());
  ASSERT_TRUE(single->GetBreakPoint());
  EXPECT_EQ(single->GetBreakPoint()->GetPassCount(), 3u);
  EXPECT_EQ(p->GetChildActionCount(), 2);  // the source keeps its own
}

TEST_F(ActionTree, ResetBuildStatusClearsTheRunStateOfTheWholeTree) {
  auto p = Parent({});
  auto resetting = MakeAction<TTestResettingAction>(u"R");
  resetting->SetParent(p);
  for (Ref<IZCAction> a : {Ref<IZCAction>(p.get()), Ref<IZCAction>(resetting.get())}) {
    a->SetActionStatus(TZCActionStatus::bsError);
    a->SetRunCount(3);
    a->SetRetryCount(2);
    a->SetFiltered(true);
  }
  EXPECT_TRUE(p->GetHasChildErrors());
  p->ResetBuildStatus();
  for (Ref<IZCAction> a : {Ref<IZCAction>(p.get()), Ref<IZCAction>(resetting.get())}) {
    EXPECT_EQ(a->GetActionStatus(), TZCActionStatus::bsReady);
    EXPECT_EQ(a->GetRunCount(), 0);
    EXPECT_EQ(a->GetRetryCount(), 0u);
    EXPECT_FALSE(a->GetFiltered());
  }
  EXPECT_EQ(resetting->Resets, 1);
  EXPECT_FALSE(p->GetHasChildErrors());
  resetting->ResetChildrenAtRuntime(false);
  EXPECT_EQ(resetting->Resets, 1);
  p->ResetChildrenAtRuntime(false);
  EXPECT_EQ(resetting->Resets, 2);
}

TEST_F(ActionTree, ClearDropsPersistedValuesOfTheWholeTree) {
  auto project = MakeProject();
  auto p = Parent({u"A"});
  Ref<IZCAction> a = Child(p, 0);
  p->SetRootObject(Ref<ISerializable>(project.get()));
  a->SetRootObject(Ref<ISerializable>(project.get()));
  p->Clear();
  EXPECT_EQ(project->ClearedActions, (std::vector<String>{p->GetOriginalActionID(), a->GetOriginalActionID()}));
  EXPECT_EQ(p->GetChildActionCount(), 0);
}

TEST_F(ActionTree, ValidationKeepsEntriesOfFailingEnabledActionsOnly) {
  auto list = Make<TZCActionValidateErrorList>();
  list->SetActionList(u"{L}", u"Main");
  auto p = MakeAction<TTestValidatingAction>(u"P");
  auto good = MakeAction<TTestValidatingAction>(u"good");
  auto bad = MakeAction<TTestValidatingAction>(u"bad");
  auto raises = MakeAction<TTestValidatingAction>(u"raises");
  auto disabled = MakeAction<TTestValidatingAction>(u"disabled");
  auto belowDisabled = MakeAction<TTestValidatingAction>(u"below");
  bad->Outcome = raises->Outcome = disabled->Outcome = belowDisabled->Outcome =
      TTestValidatingAction::TOutcome::Invalid;
  raises->Outcome = TTestValidatingAction::TOutcome::Raises;
  for (auto a : {good, bad, raises, disabled}) a->SetParent(p);
  belowDisabled->SetParent(disabled);
  disabled->SetEnabled(false);

  EXPECT_TRUE(good->InternalValidate(nullptr, list, true));
  EXPECT_EQ(list->GetErrorCount(), 0);
  EXPECT_TRUE(disabled->GetParent()->InternalValidate(nullptr, Make<TZCActionValidateErrorList>(), false));

  EXPECT_FALSE(p->InternalValidate(nullptr, list, true));
  ASSERT_EQ(list->GetErrorCount(), 2);
  Ref<IZCActionValidationError> e0 = list->GetValidationErrors(0);
  EXPECT_EQ(e0->GetActionID(), bad->GetObjectID());
  EXPECT_EQ(e0->GetActionDesc(), u"bad");
  EXPECT_EQ(e0->GetActionListID(), u"{L}");
  EXPECT_EQ(e0->GetActionListName(), u"Main");
  EXPECT_EQ(e0->GetErrors()->Text(), u"Note=must not be empty\r\n");
  EXPECT_EQ(e0->GetErrorOptions(0), u"");
  Ref<IZCActionValidationError> e1 = list->GetValidationErrors(1);
  EXPECT_EQ(e1->GetActionDesc(), u"raises");
  EXPECT_EQ(e1->GetErrors()->Text(), u"='x' is not a valid integer value\r\n");
  EXPECT_FALSE(p->IsValidating());
  EXPECT_EQ(p->GetAppInstance(), nullptr);
}

TEST_F(ActionTree, TwoThreadsCopyingOneTreeGetTheSameTree) {
  auto p = Parent({u"A", u"B", u"C"});
  std::vector<String> first, second;
  std::thread t1([&] { first = ChildDescriptions(p->CloneAction(true, nullptr, true)); });
  std::thread t2([&] { second = ChildDescriptions(p->CloneAction(true, nullptr, true)); });
  t1.join();
  t2.join();
  EXPECT_EQ(first, (std::vector<String>{u"A", u"B", u"C"}));
  EXPECT_EQ(second, first);
}

}  // namespace
}  // namespace Kestrix::Testing
