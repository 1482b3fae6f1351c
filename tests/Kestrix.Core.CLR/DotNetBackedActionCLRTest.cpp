// The .NET-backed action base through a native action of the tests' own over the fixture class Backed.
#include "CLRTestSupport.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Message.h"
#include "Core/Actions/Kestrix.Core.Actions.BaseDotNetBacked.h"
#include "Kestrix.Core/Core/Actions/ScriptActionsTestSupport.h"
#include "RTL/Reflection.h"

namespace Kestrix::Testing {

// Names the managed class and its assembly through the two overrides; the base does the rest. The
// assembly name is a public field so that a test can switch it between runs.
class TTestBackedAction : public TZCDotNetBackedAction {
 public:
  // The conditional part has two branches divided by a colon: " (overwrite)" when Overwrite is
  // true and nothing when it is false.
  TTestBackedAction() { SetDescriptionFormat(u"Copy{?Overwrite: (overwrite):?}"); }
  String GetAssemblyName() override { return FAssembly; }
  String GetClassName() override { return u"Test.DotNetActions.Backed"; }
  bool FOverwrite = false;
  // Starts empty. The "here" that the tests find in the store comes from the attribute's default,
  // not from this field.
  String FTarget;
  String FAssembly = u"Test.DotNetActions.dll";
};

KX_REGISTER_CLASS(TTestBackedAction, TZCDotNetBackedAction) {
  c.Property(u"Overwrite", &T::FOverwrite)
      .Attribute<PropertyDefinition>(TZCUserActionPropertyType::ptBoolean, u"False", u"Replace files", u"Options",
                                     u"", u"", TZCStringPropertySubtype::stDefault, false, false);
  // The last argument is what the store returns as read-only, and stFolderPath comes back from it
  // as the number 2.
  c.Property(u"Target", &T::FTarget)
      .Attribute<PropertyDefinition>(TZCUserActionPropertyType::ptString, u"here", u"Where to", u"Files", u"To",
                                     u"*.txt", TZCStringPropertySubtype::stFolderPath, false, true);
}

namespace {

// No run and no managed object take part here: the store is built from the registered attributes
// alone.
TEST(DotNetBackedActions, TheStoreComesFromThePropertyAttributes) {
  Ref<TTestBackedAction> act = Make<TTestBackedAction>();
  Ref<IPropertyStore> store = act->GetPropertyStore();
  ASSERT_EQ(store->Get_Count(), 2);
  Ref<IProperty> target = store->Get_ItemByName(u"Target");
  ASSERT_TRUE(target);
  EXPECT_EQ(target->Get_ValueAsString(), u"here");
  EXPECT_EQ(target->Get_Alias(), u"To");
  EXPECT_EQ(target->Get_FileFilter(), u"*.txt");
  EXPECT_EQ(target->Get_StringSubType(), 2);
  EXPECT_TRUE(target->Get_ReadOnly());
  EXPECT_EQ(store->Get_ItemByName(u"Overwrite")->Get_PropType(), 3);
  // The description's conditional part follows the Boolean.
  EXPECT_EQ(act->GetFormattedDescription(), u"Copy");
  // The value is given as text and still drives the Boolean branch of the description.
  store->Set_ValueAsStringByName(u"Overwrite", u"True");
  EXPECT_EQ(act->GetFormattedDescription(), u"Copy (overwrite)");
  TStringList pairs;
  // The call raises an exception instead of leaving the references silently unchanged.
  EXPECT_EQ(MessageOf([&] { act->RenameVariableReference(&pairs); }), u"Not implemented");
}

TEST(DotNetBackedActions, ItRunsTheObjectAndReportsAMissingAssemblyAtEachAttempt) {
  TScriptWorld s;
  Ref<TTestBackedAction> act = AddFlowAction<TTestBackedAction>(s.W, u"act");
  RunList(s.W);
  EXPECT_TRUE(s.W.Runner->GetRunResult());
  EXPECT_EQ(s.Texts(TStatusTag::Information), u"backed here");
  // Drops the object of the first run. The changed assembly name then takes effect, since the next
  // run has to load again.
  act->NotifyUnloadPending();
  act->FAssembly = u"NoSuchAssembly.dll";
  RunList(s.W);
  RunList(s.W);
  EXPECT_FALSE(s.W.Runner->GetRunResult());
  EXPECT_EQ(s.Texts(TStatusTag::Error),
            u"Failed to load Assembly NoSuchAssembly.dll | Failed to load Assembly NoSuchAssembly.dll");
}

// Each action has a mailbox of its own, open from the hand-over to its object until the action goes: the
// object relays what its action sends to the other open mailboxes, and answers "echo" into its own.
TEST(DotNetBackedActions, EachActionHasAMailboxOfItsOwnUntilItGoes) {
  TScriptWorld s;
  Ref<TTestBackedAction> a = AddFlowAction<TTestBackedAction>(s.W, u"a");
  Ref<TTestBackedAction> b = AddFlowAction<TTestBackedAction>(s.W, u"b");
  // Made without being added to the list, which shows that a mailbox does not depend on the action
  // being part of a flow.
  Ref<TTestBackedAction> c = Make<TTestBackedAction>();
  std::vector<String> received;
  // The callback holds its action as a plain pointer. An owning reference would make the action
  // keep itself alive through its own callback, and clearing c below would not close its mailbox.
  auto record = [&](const char16_t* who, TTestBackedAction* self) {
    return [&received, who, self](const Ref<ICustomActionMessage>& message, IZCAction* action) {
      received.push_back(String(who) + u":" + message->Get_Name() + u"(" + message->Get_Params() + u")" +
                         (action == static_cast<IZCAction*>(self) ? u"" : u" to another action"));
    };
  };
  a->SetOnReceivedActionMail(record(u"a", a.get()));
  b->SetOnReceivedActionMail(record(u"b", b.get()));
  c->SetOnReceivedActionMail(record(u"c", c.get()));
  auto send = [](const Ref<TTestBackedAction>& from, const char16_t* name) {
    from->SendToAll(Ref<ICustomActionMessage>(Make<TZCCustomActionMessageImpl>(name)));
  };
  send(a, u"hello");
  // The sender is left out, and the others are served in the order a, b, c.
  EXPECT_EQ(received, (std::vector<String>{u"b:hello()", u"c:hello()"}));
  received.clear();
  send(b, u"echo");
  // The answer goes to the sender alone and carries the Target value "here" as its parameters.
  EXPECT_EQ(received, std::vector<String>{u"b:echo back(here)"});
  received.clear();
  c = nullptr;  // closes its mailbox
  send(a, u"hello");
  EXPECT_EQ(received, std::vector<String>{u"b:hello()"});
  EXPECT_EQ(s.Texts(TStatusTag::Error), u"");
}

}  // namespace
}  // namespace Kestrix::Testing
