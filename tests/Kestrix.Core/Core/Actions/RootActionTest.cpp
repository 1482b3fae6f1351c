/*
 * Tests how a root action supplies variables to the actions below it, how a change of its
 * namespace reaches the group actions in its tree, and how it is written to and read from XML. The
 * namespaces built here hold one variable whose value is "list", while the project's variable
 * holds "project", so the value alone tells which of the two answered. Group actions note their
 * relinking in one static list, which the fixture empties before and after each test so that no
 * test sees another's entries.
 */
#include "Core/Actions/Kestrix.Core.Actions.Root.h"

#include "ActionsTestSupport.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"

namespace Kestrix::Testing {
namespace {

class RootAction : public ::testing::Test {
 protected:
  void SetUp() override { TTestGroupAction::Relinked().clear(); }
  void TearDown() override { TTestGroupAction::Relinked().clear(); }

  static Ref<TVariableNamespace> Namespace(const String& variable) {
    auto ns = Make<TVariableNamespace>();
    ns->SetNameSpaceScope(TVariableScope::vtParameters);
    ns->AddVariable(variable, u"", TVariableType::btString, u"", u"list", false, false, false, u"", u"");
    return ns;
  }
};

TEST_F(RootAction, ActionsResolveTheListsNamespaceThenTheProjectsVariables) {
  auto project = MakeProject();
  project->Variables->AddVariable(u"Q", u"", TVariableType::btString, u"", u"project", false, false, false, u"",
                                  u"");
  auto root = MakeAction<TRootAction>();
  // The project is set directly on the root alone, so c has to find its variables by way of b, a
  // and the root.
  root->SetRootObject(Ref<ISerializable>(project.get()));
  auto a = MakeAction(), b = MakeAction(), c = MakeAction();
  a->SetParent(root);
  b->SetParent(a);
  c->SetParent(b);
  {
    auto parameters = Namespace(u"P");
    root->SetVariableNameSpace(parameters);
    EXPECT_TRUE(c->GetVariableNameSpace() == Ref<IVariableNameSpace>(parameters.get()));
    EXPECT_TRUE(c->IsVariableDefined(u"P"));
    EXPECT_EQ(VarToStr(c->GetVariableValue(u"P")), u"list");
  }
  // The namespace is held weakly: once it is gone the project's variables answer.
  EXPECT_TRUE(c->GetVariableNameSpace() == project->Variables);
  // P existed only in the namespace that ended with the block, so it is undefined again, while Q
  // still resolves through the project.
  EXPECT_FALSE(c->IsVariableDefined(u"P"));
  EXPECT_EQ(VarToStr(c->GetVariableValue(u"Q")), u"project");

  auto parameters = Namespace(u"P");
  root->SetVariableNameSpace(parameters);
  // Here the namespace object is still alive, so the fallback to the project comes from setting
  // null and not from an expired weak reference.
  root->SetVariableNameSpace(nullptr);
  EXPECT_TRUE(root->GetVariableNameSpace() == project->Variables);
  // With neither a namespace nor a project there is nothing to fall back on, and the answer is
  // null.
  EXPECT_EQ(MakeAction<TRootAction>()->GetVariableNameSpace(), nullptr);
  // An action without parent in a project asks the project.
  auto loose = MakeAction();
  loose->SetRootObject(Ref<ISerializable>(project.get()));
  EXPECT_TRUE(loose->GetVariableNameSpace() == project->Variables);
}

TEST_F(RootAction, SettingTheNamespaceRelinksEveryGroupDepthFirst) {
  auto root = MakeAction<TRootAction>();
  auto g1 = MakeAction<TTestGroupAction>(u"g1");
  auto g1a = MakeAction<TTestGroupAction>(u"g1a");
  auto plain = MakeAction(u"plain");
  auto g2 = MakeAction<TTestGroupAction>(u"g2");
  auto g2deep = MakeAction<TTestGroupAction>(u"g2deep");
  g1->SetParent(root);
  g1a->SetParent(g1);
  plain->SetParent(root);
  // This group hangs below an action that is not a group, so the walk has to descend through plain
  // although plain itself records nothing.
  g2deep->SetParent(plain);
  g2->SetParent(root);
  // Drops whatever building the tree may have recorded, so that the list compared below holds only
  // what SetVariableNameSpace causes.
  TTestGroupAction::Relinked().clear();
  auto ns = Namespace(u"P");
  root->SetVariableNameSpace(ns);
  // A parent comes before its children, and siblings come in the order they were attached: g1, its
  // child g1a, g2deep by way of plain, then g2.
  EXPECT_EQ(TTestGroupAction::Relinked(), (std::vector<String>{u"g1", u"g1a", u"g2deep", u"g2"}));
}

TEST_F(RootAction, IsStoredWithoutIdUnderItsNameAndReadFromTheOldClassName) {
  auto root = MakeAction<TRootAction>();
  auto writer = Make<TKXXMLWriter>(false);
  ASSERT_TRUE(writer->WriteRootObject(Ref<ISerializable>(root.get())));
  const String xml = writer->SaveAsXMLString();
  EXPECT_EQ(xml.find(u"name=\"ID\""), String::npos);
  EXPECT_NE(xml.find(u"Class=\"TRootAction\""), String::npos);
  EXPECT_EQ(TSerializationRegistry::FindSerializeName(ClassInfo<TRootAction>()), u"rootaction");
  EXPECT_EQ(TSerializationRegistry::FindClass(u"rootaction"), ClassInfo<TRootAction>());

  auto reader = Make<TKXXMLReader>();
  // The outer object names the class TZCAction, yet it has to come back as a root action with its
  // child intact.
  ASSERT_TRUE(reader->LoadFromXMLString(
      u"<?xml version=\"1.0\"?><KXXML><Object Class=\"TZCAction\"><Object Class=\"TTestAction\">"
      u"<Property name=\"Description\" type=\"string\" MultiValue=\"0\">child</Property></Object></Object></KXXML>"));
  Ref<ISerializable> read;
  reader->ReadRootObject(nullptr, nullptr, read);
  Ref<IRootAction> asRoot = Supports<IRootAction>(read);
  ASSERT_TRUE(asRoot);
  EXPECT_EQ(ChildDescriptions(asRoot), (std::vector<String>{u"child"}));
}

}  // namespace
}  // namespace Kestrix::Testing
