/*
 * Checks that an action sorts the objects a reader hands it by kind and gives them all back.
 * Children go in mixed through AddChildObject, come out grouped through GetChildren, and must come
 * out the same from a clone.
 */
#include "ActionsTestSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.OutputMonitor.h"
#include "Core/Kestrix.Core.ActionScript.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"

namespace Kestrix::Testing {
namespace {

class ActionChildren : public ::testing::Test {
 protected:

  // What GetChildren reports, by class and, for actions, description.
  static std::vector<String> Reported(const Ref<IZCAction>& a) {
    std::vector<String> out;
    a->GetChildren([&](const Ref<ISerializable>& c) {
      // The class name alone identifies a child that is neither action nor script; the two queries
      // below add text only where the object supports that interface.
      String s = ClassNameOf(c->GetImplementation());
      if (auto action = Supports<IZCAction>(c)) s += u":" + action->GetDescription();
      if (auto script = Supports<IZCActionScript>(c)) s += u":" + script->GetName();
      out.push_back(s);
    });
    return out;
  }
};

TEST_F(ActionChildren, ReadersChildrenAreRoutedByKindAndAllComeBack) {
  auto a = MakeAction(u"parent");
  auto other = Make<TTestOtherChild>();
  other->Label = u"kept";
  auto kept = MakeAction<TTestKeptAction>(u"unknown");
  // An action kept under an unknown id still counts as an action, so it holds its place between
  // "first" and "last".
  kept->StoredName = u"action.notinstalled";
  auto monitor = Make<TZCActionOutputMonitor>();
  monitor->SetMatchString(u"error");
  Ref<IZCActionScript> script = CreateScriptObject();
  script->SetName(u"AfterAction");
  script->SetScript(u"x");

  a->AddChildObject(Ref<ISerializable>(other.get()));  // before everything: still written last
  a->AddChildObject(Ref<ISerializable>(MakeAction(u"first").get()));
  a->AddChildObject(Ref<ISerializable>(monitor.get()));
  a->AddChildObject(Ref<ISerializable>(kept.get()));
  a->AddChildObject(script);
  a->AddChildObject(Ref<ISerializable>(MakeAction(u"last").get()));

  EXPECT_EQ(ChildDescriptions(a), (std::vector<String>{u"first", u"unknown", u"last"}));
  EXPECT_EQ(a->GetOutputMonitors().size(), 1u);
  // Actions come first in the order they were added, then scripts, then monitors, then the rest.
  const std::vector<String> expected{u"TTestAction:first",          u"TTestKeptAction:unknown",
                                     u"TTestAction:last",           u"TBuildScript:AfterAction",
                                     u"TZCActionOutputMonitor",     u"TTestOtherChild"};
  EXPECT_EQ(Reported(a), expected);

  // And they survive a copy, in the same places.
  Ref<IZCAction> copy = a->CloneAction(true, nullptr, true);
  EXPECT_EQ(Reported(copy), expected);
  Ref<IZCActionOutputMonitor> m = copy->GetOutputMonitors().at(0);
  EXPECT_EQ(m->GetMatchString(), u"error");
  // The copied child must point to the copy and not to the original parent.
  EXPECT_TRUE(copy->GetChildAction(1)->GetParent() == copy);
}

}  // namespace
}  // namespace Kestrix::Testing
