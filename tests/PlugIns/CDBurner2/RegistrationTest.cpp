#include <gtest/gtest.h>

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.DSL.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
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

std::string WriteDSL(const Ref<IZCProject>& project) {
  TMemoryStream stream;
  TDSLWriterFactory::CreateWriter()->WriteToStream(project, stream, TEncoding::UTF8());
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

TEST(ZCCDBurnerRegistration, AProjectOfAllFiveActionsRoundTripsThroughTheTextFormat) {
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  struct TCase {
    const char16_t* Name;
    const char* StoredId;
    const char16_t* Property;
    const char16_t* Value;
  };
  const TCase cases[] = {
      {u"Burn CD/DVD", "action.burner.burn", u"BurnVerificationLevel", u"Full"},
      {u"Create ISO Image", "action.iso.create", u"VolumeLabel", u"LABEL"},
      {u"Burn ISO Image", "action.burner.burniso", u"ISOFile", u"/tmp/x.iso"},
      {u"Check CD Ready", "action.burner.checkready", u"Action2", u"cdatWait60sec"},
      {u"Erase CD/DVD RW disc", "action.cd-dvd.erase", u"QuickErase", u"False"},
  };
  for (const TCase& c : cases) {
    Ref<IZCAction> action = NewAction(c.Name);
    Set(action, c.Property, c.Value);
    action->SetParent(project->GetActionLists()->GetListByIndex(0)->GetRootAction());
  }
  const std::string text = WriteDSL(project);
  for (const TCase& c : cases) EXPECT_NE(text.find(c.StoredId), std::string::npos) << c.StoredId << text;
  TMemoryStream stream;
  stream.WriteBuffer(text.data(), static_cast<Int64>(text.size()));
  stream.SetPosition(0);
  Ref<IZCProject> loaded;
  TDSLReaderFactory::CreateReader()->LoadFromStream(stream, loaded);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(WriteDSL(loaded), text);
}

}  // namespace
}  // namespace ZCCDBurner::Testing
