/*
 * Checks action lists, their parameters and dependencies, and the collection that holds them. A
 * list owns a root action whose variable namespace is the list's parameter collection; a list tied
 * to a project has the project's variables as the parent of that namespace, and several tests
 * check this chain after copying, loading or changing the project. Storage is tested by passing
 * objects through the KXXML writer and reader, with older layouts given as literal text. The
 * collection tests follow order, look-ups and temporary replacement through a series of changes to
 * one collection, so their steps depend on each other.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.Target.h"

#include <thread>

#include "Core/Actions/Kestrix.Core.Actions.Root.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.Dependency.h"
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"
#include "Kestrix.Core/Core/Actions/ActionsTestSupport.h"

namespace Kestrix::Testing {
namespace {

// The helpers are static and keep nothing between tests; each test builds its own lists.
class Target : public ::testing::Test {
 protected:

  static Ref<TTarget> List(const String& name) {
    auto t = Make<TTarget>();
    t->SetListName(name);
    return t;
  }
  // SetParent is what puts the action into the tree. Children are appended, so the order of the
  // calls is the order of the children, and the depth-first test depends on that.
  static Ref<IZCAction> AddAction(const Ref<IZCAction>& parent, const String& description) {
    auto a = MakeAction(description);
    a->SetParent(parent);
    return a;
  }
  static String Write(const Ref<ISerializable>& object) {
    auto writer = Make<TKXXMLWriter>(false);
    // EXPECT is used since the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_TRUE(writer->WriteRootObject(object));
    return writer->SaveAsXMLString();
  }
  // The root is handed to the reader as the object that the loaded tree belongs to; tests pass a
  // project here to see the namespaces tied to it. Callers have to check the returned reference
  // themselves, as a failed load is reported but does not end the test.
  static Ref<ISerializable> Read(const String& xml, const Ref<ISerializable>& root = nullptr) {
    auto reader = Make<TKXXMLReader>();
    EXPECT_TRUE(reader->LoadFromXMLString(xml)) << StringToUTF8(reader->GetErrorString());
    Ref<ISerializable> object;
    reader->ReadRootObject(nullptr, root, object);
    return object;
  }
  static std::vector<String> Names(const Ref<ITargetCollection>& c) {
    std::vector<String> out;
    for (Integer i = 0; i < c->GetCount(); ++i) out.push_back(c->GetListByIndex(i)->GetListName());
    return out;
  }
};

TEST_F(Target, ANewListHasItsInvariants) {
  auto t = List(u"Build");
  // A new list has no separate identity yet: its target ID equals its object ID until one of them
  // is set or a copy is made.
  EXPECT_EQ(t->GetTargetID(), t->GetObjectID());
  EXPECT_EQ(t->GetStatus(), TTargetState::asStopped);
  EXPECT_FALSE(t->GetIsMain() || t->GetIsPseudoActionList() || t->GetIsFailure());
  EXPECT_EQ(t->GetRunInstance(), 0);
  ASSERT_TRUE(t->GetRootAction());
  EXPECT_TRUE(Supports<IRootAction>(t->GetRootAction()));
  EXPECT_EQ(t->GetParameters()->GetName(), u"TargetParameters");
  EXPECT_EQ(t->GetParameters()->GetNameSpaceScope(), TVariableScope::vtParameters);
  // The parameters are converted to IVariableNameSpace first, so that references to the same
  // interface are compared.
  EXPECT_TRUE(t->GetRootAction()->GetVariableNameSpace() == Ref<IVariableNameSpace>(t->GetParameters().get()));
  EXPECT_EQ(t->GetDependencies()->GetCount(), 0);
  // The root action exists from the start but does not count as an action of the list.
  EXPECT_FALSE(t->HasActions());
  // The service registry makes new ones.
  auto a = TCoreIoC::Resolve<ITarget>();
  auto b = TCoreIoC::Resolve<ITarget>();
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(TCoreIoC::Resolve<ITargetCollection>());
}

// The variable type of a parameter is derived from its parameter type and changes with each
// SetParamType, so paFloat for instance gives btDouble. The scope is fixed instead.
TEST_F(Target, ParametersFollowTheirTypeAndStayInTheirScope) {
  auto t = List(u"Build");
  Ref<ITargetParameter> p = t->GetParameters()->AddNewParameter(u"Flag");
  struct Case {
    TTargetParamType type;
    TVariableType variable;
  } cases[] = {{TTargetParamType::paBoolean, TVariableType::btBoolean},
               {TTargetParamType::paInteger, TVariableType::btInteger},
               {TTargetParamType::paFloat, TVariableType::btDouble},
               {TTargetParamType::paDateTime, TVariableType::btDateTime},
               {TTargetParamType::paString, TVariableType::btString}};
  for (const Case& c : cases) {
    p->SetParamType(c.type);
    EXPECT_EQ(p->GetVariableType(), c.variable);
  }
  // Setting another scope is ignored without an error; the parameter stays in vtParameters.
  p->SetVariableScope(TVariableScope::vtProject);
  EXPECT_EQ(p->GetVariableScope(), TVariableScope::vtParameters);
  // The name was added as Flag, so this look-up also shows that case does not matter.
  EXPECT_TRUE(t->GetParameters()->GetParamByName(u"flag") == p);
  EXPECT_EQ(t->GetParameters()->GetParamByName(u"none"), nullptr);
  t->GetParameters()->RemoveParam(p);
  EXPECT_EQ(t->GetParameters()->ToList().size(), 0u);
}

// Both ways of copying must give a collection that stands alone: it has its own name, no parent
// namespace, and new parameter objects that carry over type, return variable, display order and
// default value.
TEST_F(Target, TheParameterCloneIsWhatTheNamespacesThreadSafeCloneAnswers) {
  auto t = List(u"Build");
  Ref<ITargetParameter> p = t->GetParameters()->AddNewParameter(u"Count");
  p->SetParamType(TTargetParamType::paInteger);
  p->SetReturnValueToVariable(u"RESULT");
  p->SetDisplayOrder(3);
  p->SetDefaultValue(u"7");
  auto project = MakeProject();
  // The project is set before copying, so that the null parent checked below is the work of the
  // copy and not just the state of a list without a project.
  t->SetProject(project);
  for (Ref<IVariableNameSpace> clone :
       {Ref<IVariableNameSpace>(t->GetParameters()->Clone().get()), t->GetParameters()->ThreadSafeClone()}) {
    Ref<ITargetParametersCollection> parameters = Supports<ITargetParametersCollection>(clone);
    ASSERT_TRUE(parameters);
    EXPECT_EQ(parameters->GetName(), u"ClonedTargetParameters");
    EXPECT_EQ(parameters->GetParentNamespace(), nullptr);
    ASSERT_EQ(parameters->ToList().size(), 1u);
    Ref<ITargetParameter> c = parameters->ToList()[0];
    EXPECT_FALSE(c == p);
    EXPECT_EQ(c->GetParamType(), TTargetParamType::paInteger);
    EXPECT_EQ(c->GetReturnValueToVariable(), u"RESULT");
    EXPECT_EQ(c->GetDisplayOrder(), 3);
    EXPECT_EQ(c->GetDefaultValue(), u"7");
  }
}

TEST_F(Target, FindsActionsDepthFirstAndCountsThemBelowTheRoot) {
  auto t = List(u"Build");
  Ref<IZCAction> root = t->GetRootAction();
  Ref<IZCAction> a = AddAction(root, u"a");
  AddAction(root, u"b");
  for (const char16_t* n : {u"a1", u"a2", u"dup"}) AddAction(a, n);
  AddAction(root, u"dup");
  // The root has the children a, b and dup, and a has a1, a2 and dup, which makes 3 + 3 = 6. The
  // root itself is not counted, although FindActionByID does find it.
  EXPECT_EQ(t->GetActionCount(), 6);
  EXPECT_TRUE(t->FindActionByID(root->GetObjectID()) == root);
  // The walk visits a, a1, a2 and then the dup below a, before it reaches b and the dup directly
  // below the root.
  EXPECT_TRUE(t->FindActionByDescription(u"dup") == a->GetChildAction(2));  // depth first
  EXPECT_EQ(t->FindActionByDescription(u"DUP"), nullptr);                     // exactly
  EXPECT_TRUE(t->FindActionByOriginalID(a->GetOriginalActionID()) == a);
  EXPECT_EQ(t->FindActionByID(u"{none}"), nullptr);
  EXPECT_TRUE(t->HasActions());
  // Only the direct children of the root are disabled. The three actions below a keep their own
  // enabled flag, yet the list no longer has any actions, so a disabled parent takes its whole
  // branch with it.
  for (Integer i = 0; i < root->GetChildActionCount(); ++i) root->GetChildAction(i)->SetEnabled(false);
  EXPECT_FALSE(t->HasActions());
  t->Clear();
  EXPECT_EQ(t->GetActionCount(), 0);
}

TEST_F(Target, ResetValidateAndReloadGoThroughTheTree) {
  auto t = List(u"Build");
  Ref<IZCAction> a = AddAction(t->GetRootAction(), u"a");
  auto user = MakeAction<TTestUserAction>();
  // This action sits two levels below the root, so the reload count of 1 further down shows that
  // the reload goes down the whole tree and reaches it once.
  user->SetParent(a);
  auto bad = MakeAction<TTestValidatingAction>(u"bad");
  bad->Outcome = TTestValidatingAction::TOutcome::Invalid;
  bad->SetParent(t->GetRootAction());

  a->SetActionStatus(TZCActionStatus::bsError);
  t->SetRunInstance(3);
  t->Reset();
  EXPECT_EQ(a->GetActionStatus(), TZCActionStatus::bsReady);
  // A list that is not included starts counting again at 0. The same Reset leaves the count at 1
  // once SetIsIncluded is on, so the flag has to be set before the count is raised.
  EXPECT_EQ(t->GetRunInstance(), 0);
  t->SetIsIncluded(true);
  t->IncRunInstance();
  t->Reset();
  EXPECT_EQ(t->GetRunInstance(), 1);  // an included list keeps counting

  t->ReloadAllCustomActionsFromPackageDefs();
  EXPECT_EQ(user->Reloads, 1);

  Ref<IZCActionValidateErrorList> errors = Make<TZCActionValidateErrorList>();
  EXPECT_FALSE(t->ValidateActionList(nullptr, errors));
  ASSERT_EQ(errors->GetErrorCount(), 1);
  EXPECT_EQ(errors->GetValidationErrors(0)->GetActionDesc(), u"bad");
  // With one error the valid index is 0. The indexes just below and just above it give null
  // instead of raising.
  EXPECT_EQ(errors->GetValidationErrors(-1), nullptr);
  EXPECT_EQ(errors->GetValidationErrors(1), nullptr);
  // A disabled action is left out of validation, so the same invalid action now passes. The list
  // is cleared first so that the count shows only the second validation.
  bad->SetEnabled(false);
  errors->Clear();
  EXPECT_TRUE(t->ValidateActionList(nullptr, errors));
  EXPECT_EQ(errors->GetErrorCount(), 0);
}

// A copy made for a run keeps the target ID, so that it still counts as the same list, but gets an
// object ID of its own. The original action ID links each copied action to its source, while the
// copied object IDs differ.
TEST_F(Target, ARunCopyKeepsTheTargetIDAndLeadsBackToTheSourcesActions) {
  auto project = MakeProject();
  auto t = List(u"Build");
  t->SetProject(project);
  // Clone needs a root object: here it is taken from the source, as null is passed to it below.
  // The list without one near the end of this test raises an assertion.
  t->GetRootAction()->SetRootObject(Ref<ISerializable>(project.get()));
  Ref<IZCAction> a = AddAction(t->GetRootAction(), u"a");
  a->SetRootObject(Ref<ISerializable>(project.get()));
  t->GetParameters()->AddNewParameter(u"P")->SetDefaultValue(u"x");
  t->GetDependencies()->Add(u"{OTHER}", nullptr, false, true);
  a->SetActionStatus(TZCActionStatus::bsCompleted);

  auto runNamespace = Make<TVariableNamespace>();
  // The namespace given here becomes the parent of the copied parameters, so variables of the run
  // are found through it. The root action and the actions below it use the copied parameters in
  // turn.
  Ref<ITarget> clone = t->Clone(nullptr, Ref<IVariableNameSpace>(runNamespace.get()));
  EXPECT_EQ(clone->GetTargetID(), t->GetTargetID());
  EXPECT_NE(clone->GetObjectID(), t->GetObjectID());
  EXPECT_EQ(clone->GetListName(), u"Build");
  Ref<IZCAction> copied = clone->FindActionByOriginalID(a->GetOriginalActionID());
  ASSERT_TRUE(copied);
  EXPECT_FALSE(copied == a);
  EXPECT_NE(copied->GetObjectID(), a->GetObjectID());
  // The source was set to bsCompleted above; the copy starts as bsReady, since the status belongs
  // to a run and not to the definition.
  EXPECT_EQ(copied->GetActionStatus(), TZCActionStatus::bsReady);
  EXPECT_TRUE(copied->GetRootObject() == Ref<ISerializable>(project.get()));
  Ref<IVariableNameSpace> parameters = clone->GetParameters();
  EXPECT_TRUE(copied->GetVariableNameSpace() == parameters);
  EXPECT_TRUE(parameters->GetParentNamespace() == Ref<IVariableNameSpace>(runNamespace.get()));
  EXPECT_TRUE(parameters->IsVariableDefined(u"P"));
  ASSERT_EQ(clone->GetDependencies()->GetCount(), 1);
  // The dependency is copied as a new object with the same target ID, so changing it on the copy
  // leaves the source alone.
  EXPECT_FALSE(clone->GetDependencies()->GetItem(0) == t->GetDependencies()->GetItem(0));
  EXPECT_EQ(clone->GetDependencies()->GetItem(0)->GetTargetID(), u"{OTHER}");

  // Without a root object to give it, a copy is a programming error.
  auto loose = List(u"Loose");
  EXPECT_THROW(loose->Clone(nullptr, nullptr), EAssertionFailed);

  // Two threads copying one list one after the other get the same tree.
  std::vector<Integer> counts(2);
  // Each thread writes to its own element of a vector that already has its full size, so no lock
  // is needed for the results. They are read after both joins, and each copy has the one action a,
  // which gives 1 and 1.
  std::thread t1([&] { counts[0] = t->Clone(nullptr, nullptr)->GetActionCount(); });
  std::thread t2([&] { counts[1] = t->Clone(nullptr, nullptr)->GetActionCount(); });
  t1.join();
  t2.join();
  EXPECT_EQ(counts, (std::vector<Integer>{1, 1}));
}

TEST_F(Target, APseudoListStandsForABranch) {
  auto outer = Make<TVariableNamespace>();
  // This constructor makes a list for a branch: the given ID becomes the target ID, and the given
  // namespace becomes the parent of its parameters, so the branch sees the outer variables. Its
  // root action already has a run count of 1.
  auto pseudo = Make<TTarget>(u"{BRANCH}", Ref<IVariableNameSpace>(outer.get()));
  EXPECT_TRUE(pseudo->GetIsPseudoActionList());
  EXPECT_EQ(pseudo->GetTargetID(), u"{BRANCH}");
  EXPECT_EQ(pseudo->GetParameters()->GetName(), u"PseudoTargetParameters");
  EXPECT_TRUE(pseudo->GetParameters()->GetParentNamespace() == Ref<IVariableNameSpace>(outer.get()));
  EXPECT_EQ(pseudo->GetRootAction()->GetRunCount(), 1);
}

TEST_F(Target, IsStoredWithItsParametersBeforeTheRootAndDependenciesOnlyWhenThereAreAny) {
  auto t = List(u"Build");
  t->GetParameters()->AddNewParameter(u"P");
  String xml = Write(t);
  const size_t parameter = xml.find(u"Class=\"TTargetParameter\"");
  const size_t root = xml.find(u"Class=\"TRootAction\"");
  // Both positions are checked before they are compared. npos is the largest size_t value, so a
  // missing root would otherwise seem to lie behind the parameter.
  ASSERT_NE(parameter, String::npos);
  ASSERT_NE(root, String::npos);
  EXPECT_LT(parameter, root);
  // An empty dependency collection leaves no trace in the text; it is written after the root as
  // soon as it has an entry.
  EXPECT_EQ(xml.find(u"TTargetDependencies"), String::npos);
  t->GetDependencies()->Add(u"{OTHER}", nullptr, false, true);
  xml = Write(t);
  EXPECT_GT(xml.find(u"Class=\"TTargetDependencies\""), root);
  // A parameter stores only its own properties.
  EXPECT_EQ(xml.find(u"name=\"VariableScope\""), String::npos);
  EXPECT_EQ(xml.find(u"name=\"AsVariant\""), String::npos);
  EXPECT_NE(xml.find(u"name=\"DisplayOrder\""), String::npos);
}

// The older class names must still give a TTarget with typed parameters, and UniqueID is read as
// the target ID. The root is stored here as an ordinary action, so loading has to put a real root
// action in its place, move the children over in order and tie them to the parameter namespace.
TEST_F(Target, OlderFilesWithAPlainRootParametersCollectionOrUniqueIDLoad) {
  const String xml =
      u"<?xml version=\"1.0\"?><KXXML><Object Class=\"TZCActionList\">"
      u"<Property name=\"UniqueID\" type=\"string\" MultiValue=\"0\">{OLD}</Property>"
      u"<Property name=\"Name\" type=\"string\" MultiValue=\"0\">Old</Property>"
      u"<Object Class=\"TZCActionListParametersCollection\"><Object Class=\"TZCActionListParameter\">"
      u"<Property name=\"Name\" type=\"string\" MultiValue=\"0\">Flag</Property>"
      u"<Property name=\"ParamType\" type=\"TZCActionListParamType\">paBoolean</Property>"
      u"</Object></Object>"
      u"<Object Class=\"TTestAction\">"
      u"<Object Class=\"TTestAction\"><Property name=\"Description\" type=\"string\" MultiValue=\"0\">one</Property></Object>"
      u"<Object Class=\"TTestAction\"><Property name=\"Description\" type=\"string\" MultiValue=\"0\">two</Property></Object>"
      u"</Object></Object></KXXML>";
  auto project = MakeProject();
  Ref<ITarget> t = Supports<ITarget>(Read(xml, Ref<ISerializable>(project.get())));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->GetTargetID(), u"{OLD}");
  EXPECT_EQ(t->GetListName(), u"Old");
  EXPECT_EQ(ChildDescriptions(t->GetRootAction()), (std::vector<String>{u"one", u"two"}));
  EXPECT_TRUE(Supports<IRootAction>(t->GetRootAction()));
  Ref<ITargetParameter> flag = t->GetParameters()->GetParamByName(u"Flag");
  ASSERT_TRUE(flag);
  EXPECT_EQ(flag->GetParamType(), TTargetParamType::paBoolean);
  // The namespace link is checked after the root was replaced, since a new root has to be
  // connected to the parameters again.
  EXPECT_TRUE(t->GetRootAction()->GetVariableNameSpace() == Ref<IVariableNameSpace>(t->GetParameters().get()));
  EXPECT_TRUE(t->GetParameters()->GetParentNamespace() == project->Variables);
  EXPECT_EQ(t->GetRootAction()->GetChildAction(0)->GetVariableNameSpace(),
            Ref<IVariableNameSpace>(t->GetParameters().get()));
}

TEST_F(Target, AnOlderListWhoseRootIsStoredAsTZCActionLoads) {
  const String xml =
      u"<?xml version=\"1.0\"?><KXXML><Object Class=\"TZCActionList\">"
      u"<Property name=\"Name\" type=\"string\" MultiValue=\"0\">Default</Property>"
      u"<Object Class=\"TZCAction\"><Object Class=\"TTestAction\">"
      u"<Property name=\"Description\" type=\"string\" MultiValue=\"0\">first</Property></Object>"
      u"<Object Class=\"TTestAction\">"
      u"<Property name=\"Description\" type=\"string\" MultiValue=\"0\">second</Property></Object>"
      u"<Object Class=\"TTestAction\">"
      u"<Property name=\"Description\" type=\"string\" MultiValue=\"0\">third</Property></Object></Object>"
      u"</Object></KXXML>";
  // No project is passed, so here the first child reaches the list's parameters without any root
  // object.
  Ref<ITarget> t = Supports<ITarget>(Read(xml));
  ASSERT_TRUE(t);
  EXPECT_TRUE(Supports<IRootAction>(t->GetRootAction()));
  Ref<IZCAction> root = t->GetRootAction();
  EXPECT_EQ(ChildDescriptions(root), (std::vector<String>{u"first", u"second", u"third"}));
  for (Integer i = 0; i < 3; ++i) {
    // Right descriptions alone would not show a child that still points to the former root, so
    // index and parent are checked for each child as well.
    EXPECT_EQ(root->GetChildActionIndexOf(root->GetChildAction(i)), i);
    EXPECT_TRUE(root->GetChildAction(i)->GetParent() == root);
  }
  EXPECT_TRUE(root->GetChildAction(0)->GetVariableNameSpace() == Ref<IVariableNameSpace>(t->GetParameters().get()));
}

TEST_F(Target, AListStoredWithoutItsTargetIDTakesItsObjectID) {
  const String xml = u"<?xml version=\"1.0\"?><KXXML><Object Class=\"TTarget\" XMLID=\"{00000000-0000-0000-0000-000000000007}\">"
                     u"<Property name=\"Name\" type=\"string\" MultiValue=\"0\">Build</Property></Object></KXXML>";
  // The text is read twice to show that the ID comes from the XMLID in it: a generated ID would
  // differ between the two reads.
  for (int read = 0; read < 2; ++read) {
    Ref<ITarget> t = Supports<ITarget>(Read(xml));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetTargetID(), u"{00000000-0000-0000-0000-000000000007}");
  }
}

// A list named Default, in any case, goes to the front and is the main and start list. Build is
// added first but ends up second, and the later DEFAULT takes the place of Default instead of
// standing beside it, so two lists remain.
TEST_F(Target, CollectionKeepsDefaultFirstAndRefusesWhatIsNoList) {
  auto c = Make<TTargetCollection>();
  auto first = List(u"Default");
  c->AddChildObject(Ref<ISerializable>(List(u"Build").get()));
  c->AddChildObject(Ref<ISerializable>(first.get()));
  auto second = List(u"DEFAULT");
  c->AddChildObject(Ref<ISerializable>(second.get()));
  EXPECT_EQ(Names(c), (std::vector<String>{u"DEFAULT", u"Build"}));
  EXPECT_TRUE(c->GetListByIndex(0) == Ref<ITarget>(second.get()));
  EXPECT_TRUE(second->GetIsMain());
  EXPECT_TRUE(c->GetStartActionList() == Ref<ITarget>(second.get()));

  EXPECT_EQ(MessageOf([&] { c->AddChildObject(Ref<ISerializable>(MakeAction().get())); }),
            u"Attempting to add TTestAction to ActionListCollection");
  // Adding by name is stricter than AddChildObject above: a second default is refused, compared
  // without case, and the count stays at 2.
  EXPECT_EQ(MessageOf([&] { c->AddNewActionList(u"default"); }), u"Action List : [default] already exists");
  EXPECT_EQ(c->GetCount(), 2);
  EXPECT_TRUE(c->GetListByTargetID(LowerCase(second->GetTargetID())) == Ref<ITarget>(second.get()));
  EXPECT_EQ(c->GetListByName(u"none"), nullptr);
  EXPECT_EQ(c->GetListByTargetID(u"{none}"), nullptr);

  // An index beyond the end appends: 99 with two lists puts Last at the end. Inserting at 1 then
  // moves Build to 2, and Last follows it.
  c->Insert(List(u"Last"), 99);
  c->Insert(List(u"Second"), 1);
  EXPECT_EQ(Names(c), (std::vector<String>{u"DEFAULT", u"Second", u"Build", u"Last"}));
  c->Swap(1, 2);
  c->RemoveActionList(c->GetListByName(u"Last"));
  EXPECT_EQ(Names(c), (std::vector<String>{u"DEFAULT", u"Build", u"Second"}));

  // Reset does not leave the collection empty; it ends with one main list named Default.
  c->Reset();
  EXPECT_EQ(Names(c), (std::vector<String>{u"Default"}));
  EXPECT_TRUE(c->GetListByIndex(0)->GetIsMain());
}

// Each step changes the collection left by the step before, so the rows cannot be reordered. A
// look-up follows every change, which means that anything kept from an earlier look-up would show
// up as a wrong answer.
TEST_F(Target, LookUpsByTargetIDFollowEveryChangeOfTheCollection) {
  auto c = Make<TTargetCollection>();
  // Holds its own references, so list A stays alive after its removal and can be inserted again by
  // the last step. Expected values index this vector, not the collection.
  std::vector<Ref<ITarget>> lists;
  for (const char16_t* id : {u"A", u"B", u"C"}) {
    auto t = List(id);
    t->SetTargetID(id);
    c->Add(t);
    lists.push_back(t);
  }
  struct Step {
    const char* name;
    std::function<void()> change;
    const char16_t* id;
    Integer expected;  // index into lists, -1 for none
  };
  // The collection goes from A, B, C to A, B, C, D, then B becomes B2, A is removed to leave B2,
  // C, D, the swap gives C, B2, D, and the last insert gives A, C, B2, D.
  const Step steps[] = {
      {"found ignoring case", [] {}, u"b", 1},
      {"unknown", [] {}, u"Z", -1},
      {"added after the first look-up", [&] {
         // The new list also goes into lists as entry 3, which is the index that this row expects.
         auto d = List(u"D");
         d->SetTargetID(u"D");
         c->Add(d);
         lists.push_back(d);
       }, u"d", 3},
      {"an id changed on the list itself", [&] { lists[1]->SetTargetID(u"B2"); }, u"B2", 1},
      {"the old id is gone", [] {}, u"B", -1},
      {"removed", [&] { c->RemoveActionList(lists[0]); }, u"A", -1},
      {"moved up by the removal", [] {}, u"C", 2},
      {"swapped", [&] { c->Swap(0, 1); }, u"B2", 1},
      {"inserted first", [&] { c->Insert(lists[0], 0); }, u"A", 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.change();
    Ref<ITarget> found = c->GetListByTargetID(s.id);
    if (s.expected < 0)
      EXPECT_EQ(found, nullptr);
    else
      EXPECT_TRUE(found == lists[static_cast<size_t>(s.expected)]);
  }
}

TEST_F(Target, NewListsAreTiedToTheCollectionsProject) {
  auto project = MakeProject();
  auto c = Make<TTargetCollection>();
  c->SetProject(project);
  Ref<ITarget> t = c->AddNewActionList(u"Build");
  EXPECT_TRUE(t->GetRootObject() == Ref<ISerializable>(project.get()));
  EXPECT_TRUE(t->GetParameters()->GetParentNamespace() == project->Variables);
  // Changing the project reaches the lists already in the collection: with null, both the root
  // object and the parent namespace of the parameters are taken away.
  c->SetProject(nullptr);
  EXPECT_EQ(t->GetRootObject(), nullptr);
  EXPECT_EQ(t->GetParameters()->GetParentNamespace(), nullptr);
}

// A pushed list replaces the one with the same target ID for readers of the collection, while
// writing still gives the original. PopTarget takes the same replacement and brings the original
// back.
TEST_F(Target, APushedListStandsInUntilPoppedAndIsNeverWritten) {
  auto c = Make<TTargetCollection>();
  Ref<ITarget> original = c->AddNewActionList(u"Build");
  auto replacement = List(u"Replacement");
  // The target ID is how PushTarget finds the list to replace; without this line the replacement
  // would be refused like the stranger below.
  replacement->SetTargetID(original->GetTargetID());
  c->PushTarget(replacement);
  EXPECT_TRUE(c->GetListByIndex(0) == Ref<ITarget>(replacement.get()));
  EXPECT_NE(Write(c).find(u">Build<"), String::npos);
  EXPECT_EQ(Write(c).find(u"Replacement"), String::npos);
  c->PopTarget(replacement);
  EXPECT_TRUE(c->GetListByIndex(0) == original);

  auto stranger = List(u"Stranger");
  EXPECT_THROW(c->PushTarget(stranger), EAssertionFailed);
  // Only a list that was pushed can be popped. Neither failed call changes the collection, as the
  // next line shows.
  EXPECT_THROW(c->PopTarget(original), EAssertionFailed);
  EXPECT_TRUE(c->GetListByIndex(0) == original);

  original->GenerateNewID();
  // Target ID and object ID are equal again after this. The replacement still has the former ID,
  // so it must be given the new one before it can be pushed a second time.
  EXPECT_EQ(original->GetTargetID(), original->GetObjectID());
  c->FixUpIds();
  replacement->SetTargetID(original->GetTargetID());
  c->PushTarget(replacement);  // found under its new id
  c->PopTarget(replacement);
}

}  // namespace
}  // namespace Kestrix::Testing
