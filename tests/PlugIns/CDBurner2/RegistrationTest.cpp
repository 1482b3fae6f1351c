#include <gtest/gtest.h>

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "ZCCDBurnerUtils.h"
#include "ZCFileTestSupport.h"

namespace ZCCDBurner::Testing {
namespace {

using namespace ZCFile::Testing;

TEST(ZCCDBurnerRegistration, TheFiveActionsAreRegisteredInOrderUnderTheirCategory) {
  Ref<ICoreActionServiceEx> service = Supports<ICoreActionServiceEx>(ActionService());
  ASSERT_TRUE(service);
  std::vector<String> registered;
  for (const auto& category : service->GetCategories())
    for (const auto& info : category->GetActions())
      if (info->GetPackage().find(u"ZCCDBurner") != String::npos)
        registered.push_back(category->GetName() + u"|" + info->GetClassName());
  EXPECT_EQ(registered, (std::vector<String>{u"CD/DVD Burning|TZCCDBurnCDAction",
                                             u"CD/DVD Burning|TZCCDCreateISOAction",
                                             u"CD/DVD Burning|TZCCDBurnISOAction",
                                             u"CD/DVD Burning|TZCCDCheckReadyAction",
                                             u"CD/DVD Burning|TZCCDEraseCDRWAction"}));
  for (const char16_t* name :
       {u"Burn CD/DVD", u"Create ISO Image", u"Burn ISO Image", u"Check CD Ready", u"Erase CD/DVD RW disc"}) {
    Ref<IZCAction> action = NewAction(name);
    ASSERT_TRUE(action);
    EXPECT_EQ(dynamic_cast<TZCAction*>(action->GetObjectImplmentation())->GetObjectLockID(), u"VerodADUduvud");
  }
}

TEST(ZCCDBurnerRegistration, TheOptionObjectIsRegisteredWithItsIdentity) {
  Ref<IZCCDOptions> options = CDOptions();
  ASSERT_TRUE(options);
  Ref<IZCOptionsObject> object = Supports<IZCOptionsObject>(options.get());
  ASSERT_TRUE(object);
  EXPECT_EQ(object->GetOptionKey(), u"CDBurning");
  EXPECT_EQ(object->GetOptionType(), ktMachine);
  EXPECT_EQ(object->GetOptionsName(), u"CD/DVD Burning");
  EXPECT_EQ(object->GetOptionsCategory(), u"Other");
}

}  // namespace
}  // namespace ZCCDBurner::Testing
