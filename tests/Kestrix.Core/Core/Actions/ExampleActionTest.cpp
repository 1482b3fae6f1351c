/*
 * Checks the example action from three sides: what its registration block declares, whether its
 * settings and event script survive a clone, and how Execute treats an empty text. The first test
 * goes through the class record, as a caller knowing only the registered class would, while the
 * others make the action directly.
 */
#include "ExampleAction.h"

#include "ActionsTestSupport.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "RTL/Reflection.h"

namespace Kestrix::Testing {
namespace {

class ExampleAction : public ::testing::Test {};

TEST_F(ExampleAction, ItsBlockDeclaresTheClassTheWayTheEngineReadsIt) {
  TZCActionClass record = ActionClassOf<TZCExampleAction>();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->ClassName(), u"TZCExampleAction");
  EXPECT_EQ(record->GetActionName(), u"Example Action");
  EXPECT_EQ(record->GetActionKeywords(), u"example sample");
  EXPECT_FALSE(record->IsComment());
  EXPECT_TRUE(record->InheritsFrom(ActionClassOf<TZCAction>()));
  EXPECT_EQ(TSerializationRegistry::FindClass(u"action.example"), ClassInfo<TZCExampleAction>());

  std::vector<String> own;
  for (const auto& p : ClassInfo<TZCExampleAction>()->DeclaredProperties())
    own.push_back(p->Name() + u":" + p->PropType()->Name);
  // The vectors compare in order, so moving a property within the block fails this as surely as
  // renaming it.
  EXPECT_EQ(own, (std::vector<String>{u"Mode:TExampleActionMode", u"Text:string", u"TrimText:Boolean",
                                      u"ResultVariable:TVariableName"}));

  Ref<IZCAction> a = record->Create();
  EXPECT_EQ(a->GetDescription(), u"Example Action");
  Ref<IZCActionScript> event = a->GetScriptByName(u"OnTextReady");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->GetParams()->GetCount(), 2);
  EXPECT_EQ(event->GetParams()->GetItem(1)->GetParamType(), TScriptParamType::ptVar);
}

TEST_F(ExampleAction, RoundTripsThroughACopyWithItsOwnEventScript) {
  auto a = Make<TZCExampleAction>();
  // Each value differs from the field's initial one, amReplace against amAppend for instance, so a
  // property lost in the copy shows up as its default.
  SetPropAsString(a.get(), u"Mode", u"amReplace");
  SetPropAsString(a.get(), u"Text", u"Hello");
  SetPropAsString(a.get(), u"TrimText", u"True");
  SetPropAsString(a.get(), u"ResultVariable", u"GREETING");
  a->GetScriptByName(u"OnTextReady")->SetScript(u"Text = Text + '!';");
  Ref<IZCAction> copy = a->CloneAction(true, nullptr, true);
  TObject* impl = copy->GetObjectImplmentation();
  EXPECT_EQ(GetPropAsString(impl, u"Mode"), u"amReplace");
  EXPECT_EQ(GetPropAsString(impl, u"Text"), u"Hello");
  EXPECT_EQ(GetPropAsString(impl, u"TrimText"), u"True");
  EXPECT_EQ(GetPropAsString(impl, u"ResultVariable"), u"GREETING");
  Ref<IZCActionScript> event = copy->GetScriptByName(u"OnTextReady");
  EXPECT_EQ(event->GetScript(), u"Text = Text + '!';");
  EXPECT_EQ(event->GetParams()->GetCount(), 2);  // declared again when read
  // The standard events and the one OnTextReady. Were the event added a second time on reading,
  // the count would be 7.
  EXPECT_EQ(copy->GetScriptCount(), 6);
}

TEST_F(ExampleAction, AnEmptyTextFailsTheAction) {
  auto a = Make<TZCExampleAction>();
  // FText is still empty, so the expansion fails and Execute returns before it touches the result
  // variable.
  EXPECT_FALSE(a->Execute());
}

}  // namespace
}  // namespace Kestrix::Testing
