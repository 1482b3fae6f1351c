#include <gtest/gtest.h>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Register.h"
#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.ImageManager.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.Internal.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/Utils/Kestrix.Core.Utils.Bitmap.h"
#include "RTL/Reflection.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

// Action classes the registry's tests register; two of them share a display name.
#define KX_REGISTRY_TEST_ACTION(Name, Id, Display)                                        \
  class Name : public TZCAction {                                                          \
    KX_REFLECT(Name)                                                                       \
  };                                                                                       \
  KX_REGISTER_CLASS(Name, TZCAction) { c.Attribute<SerializeAsAttribute>(u"" Id); }        \
  KX_ACTION_CLASS(Name, {.ActionName = u"" Display, .Keywords = u"" Display " keywords"});

KX_REGISTRY_TEST_ACTION(TZCRegistryTestAAction, "action.registrytest.a", "Registry A")
KX_REGISTRY_TEST_ACTION(TZCRegistryTestBAction, "action.registrytest.b", "Registry B")
KX_REGISTRY_TEST_ACTION(TZCRegistryTestCAction, "action.registrytest.c", "Registry C")
KX_REGISTRY_TEST_ACTION(TZCRegistryTestTwinAction, "action.registrytest.twin", "Registry B")
// The class the user-defined types of the tests share.
KX_REGISTRY_TEST_ACTION(TZCRegistryTestCustomAction, "action.registrytest.custom", "Registry Custom")
#undef KX_REGISTRY_TEST_ACTION

// Readable like every engine action class; the registry tests register them into registries of their own.
namespace {
void RegisterRegistryTestActions() {
  RegisterActionClass<TZCRegistryTestAAction>();
  RegisterActionClass<TZCRegistryTestBAction>();
  RegisterActionClass<TZCRegistryTestCAction>();
  RegisterActionClass<TZCRegistryTestTwinAction>();
  RegisterActionClass<TZCRegistryTestCustomAction>();
}
}  // namespace
KX_STARTUP_STEP(TStartupStep::CoreActions, RegisterRegistryTestActions);

namespace {

TZCActionClass A() { return ActionClassOf<TZCRegistryTestAAction>(); }
TZCActionClass B() { return ActionClassOf<TZCRegistryTestBAction>(); }
TZCActionClass C() { return ActionClassOf<TZCRegistryTestCAction>(); }
TZCActionClass Twin() { return ActionClassOf<TZCRegistryTestTwinAction>(); }
TZCActionClass Custom() { return ActionClassOf<TZCRegistryTestCustomAction>(); }

// A bitmap file of that size: the file and core headers are all the size needs.
TBytes Picture(Byte width, Byte height) {
  return {'B', 'M', 26, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, width, 0, height, 0, 1, 0, 24, 0};
}

// The design host's provider: "ICON16" is an icon, "ICON24" too large, everything else missing.
bool TestImages(const String&, const String& name, TBitmap& image) {
  if (name == u"ICON16")
    image.LoadFromBytes(Picture(16, 16));
  else if (name == u"ICON24")
    image.LoadFromBytes(Picture(24, 24));
  else
    return false;
  return true;
}

// Records the calls it gets as text; ActionRegistered raises for the name in Fail.
class TRecordingNotifier : public TInterfacedObject, public virtual IActionRegistrationNotifier {
 public:
  explicit TRecordingNotifier(String tag) : FTag(std::move(tag)) {}
  void BeginUpdate() override { Calls.push_back(FTag + u"BeginUpdate"); }
  void BeginChange() override { Calls.push_back(FTag + u"BeginChange"); }
  void ActionRegistered(const TZCActionTypeData& t) override {
    Calls.push_back(FTag + u"Registered " + t.Name);
    if (t.Name == Fail) throw Exception(u"notifier failed");
  }
  void ActionUnregistered(const String& id) override { Calls.push_back(FTag + u"Unregistered " + id); }
  void EndChange() override { Calls.push_back(FTag + u"EndChange"); }
  void EndUpdate() override { Calls.push_back(FTag + u"EndUpdate"); }
  std::vector<String> Calls;
  String Fail;

 private:
  String FTag;
};

// The process-wide design-mode flag and image provider, put back as they were.
class TScopedDesignHost {
 public:
  TScopedDesignHost(bool designMode, TActionImageProvider provider)
      : FMode(IsDesignMode()), FProvider(GetActionImageProvider()) {
    SetDesignMode(designMode);
    SetActionImageProvider(provider);
  }
  ~TScopedDesignHost() {
    SetDesignMode(FMode);
    SetActionImageProvider(FProvider);
  }

 private:
  bool FMode;
  TActionImageProvider FProvider;
};

}  // namespace

class ActionTypeRegistry : public ::testing::Test {
 protected:
  Ref<IActionServiceInternal> Internal() { return Supports<IActionServiceInternal>(service.get()); }
  Ref<ICoreActionImageManager> Images() { return Supports<ICoreActionImageManager>(service.get()); }
  Ref<ICoreCustomActionRegister> Customs() { return Supports<ICoreCustomActionRegister>(service.get()); }
  std::vector<String> CategoryNames() {
    std::vector<String> names;
    for (const auto& c : Supports<ICoreActionServiceEx>(service.get())->GetCategories()) names.push_back(c->GetName());
    return names;
  }
  // "category: class names" for each category.
  std::vector<String> Palette() {
    std::vector<String> lines;
    for (const auto& c : Supports<ICoreActionServiceEx>(service.get())->GetCategories()) {
      String line = c->GetName() + u":";
      for (const auto& a : c->GetActions()) line += u" " + a->GetClassName();
      lines.push_back(line);
    }
    return lines;
  }
  TCustomActionRegoRec CustomType(const String& id, const String& name, const TBitmap* bitmap = nullptr) {
    return {name, u"Custom", u"pkg.pkgx", Custom(), bitmap, id, u"custom." + id, u"kw"};
  }

  TSerializationRegistry::TScopedRegistrations serialization;
  Ref<ICoreActionService> service = NewCoreActionService();
};

TEST_F(ActionTypeRegistry, AClassIsRegisteredOnceUnderItsFirstCategoryAndIcon) {
  TScopedDesignHost host(true, &TestImages);
  service->RegisterAction(u"Variables", A(), u"ICON16");
  service->RegisterAction(u"Flow Control", A(), u"ICON24");
  EXPECT_EQ(Palette(), std::vector<String>{u"Variables: TZCRegistryTestAAction"});
  EXPECT_EQ(15, Images()->GetImageIndexByClass(A()));
  EXPECT_EQ(16, Images()->GetImageList().Count());
  auto info = Supports<ICoreActionServiceEx>(service.get())->GetCategories()[0]->GetActions()[0];
  EXPECT_EQ(u"Registry A", info->GetName());
  EXPECT_EQ(u"Variables", info->GetCategory());
  EXPECT_EQ(u"", info->GetActionTypeID());
  EXPECT_EQ(u"Core", info->GetPackage());
  EXPECT_EQ(u"Registry A keywords", info->GetKeywords());
}

TEST_F(ActionTypeRegistry, CategoriesAreSortedByTheirFirstSpellingAndShareOneEntryIgnoringCase) {
  service->RegisterAction(u"Variables", A(), u"");
  service->RegisterAction(u"File Sets", B(), u"");
  service->RegisterAction(u"Flow Control", C(), u"");
  service->RegisterAction(u"flow control", Twin(), u"");
  EXPECT_EQ(Palette(), (std::vector<String>{u"File Sets: TZCRegistryTestBAction",
                                            u"Flow Control: TZCRegistryTestCAction TZCRegistryTestTwinAction",
                                            u"Variables: TZCRegistryTestAAction"}));
  // The type keeps the category as it was passed.
  EXPECT_EQ(u"flow control", Supports<ICoreActionServiceEx>(service.get())->GetCategories()[1]->GetActions()[1]->GetCategory());
}

TEST_F(ActionTypeRegistry, ADisplayNameUsedTwiceAnswersForTheLastRegistration) {
  Internal()->SetCurrentPackage(u"/opt/first.so");
  service->RegisterAction(u"Test", B(), u"");
  Internal()->SetCurrentPackage(u"/opt/second.so");
  service->RegisterAction(u"Test", Twin(), u"");
  EXPECT_EQ(Twin(), service->FindActionClass(u"registry b"));
  EXPECT_EQ(u"/opt/second.so", Internal()->GetPackageByActionName(u"Registry B"));
  EXPECT_EQ(u"/opt/first.so", Internal()->GetPackageByActionTypeID(u"TZCRegistryTestBAction"));
  EXPECT_EQ(u"Registry B", Internal()->GetActionNameByTypeID(u"tzcregistrytestbaction"));
  EXPECT_EQ(Palette(), std::vector<String>{u"Test: TZCRegistryTestBAction TZCRegistryTestTwinAction"});
  EXPECT_EQ(nullptr, service->FindActionClass(u"Nothing"));
  EXPECT_EQ(u"", Internal()->GetPackageByActionName(u"Nothing"));
}

TEST_F(ActionTypeRegistry, IconsLoadOnlyInDesignModeThroughTheHostsProvider) {
  struct Case {
    const char* what;
    bool designMode;
    TActionImageProvider provider;
    const char16_t* icon;
    Integer index;
  };
  const Case cases[] = {
      {"outside design mode", false, &TestImages, u"ICON16", -1},
      {"no provider", true, nullptr, u"ICON16", -1},
      {"no icon name", true, &TestImages, u"", -1},
      {"missing icon", true, &TestImages, u"NOSUCHICON", -1},
      {"24 x 24 icon", true, &TestImages, u"ICON24", -1},
      {"16 x 16 icon", true, &TestImages, u"ICON16", 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TScopedDesignHost host(c.designMode, c.provider);
    Ref<ICoreActionService> fresh = NewCoreActionService();
    fresh->RegisterAction(u"Test", A(), c.icon);
    auto images = Supports<ICoreActionImageManager>(fresh.get());
    EXPECT_EQ(c.index, images->GetImageIndexByClass(A()));
    EXPECT_EQ(c.index < 0 ? 15 : 16, images->GetImageList().Count());
  }
}

TEST_F(ActionTypeRegistry, TheImageListStartsWithTheStandardImages) {
  auto images = Images();
  EXPECT_EQ(11, images->GetStandardImageIndex(TZCImageType::aiWarning));
  EXPECT_EQ(14, images->GetStandardImageIndex(TZCImageType::aiExecuteCondition));
  ASSERT_EQ(15, images->GetImageList().Count());
  EXPECT_EQ(u"BUILD", images->GetImageList().Slot(0).ResourceName);
  EXPECT_EQ(u"WARNING", images->GetImageList().Slot(11).ResourceName);
  EXPECT_EQ(u"ProgramOutput", images->GetImageList().Slot(12).ResourceName);
  EXPECT_EQ(-1, images->GetImageIndexByClass(A()));
  EXPECT_EQ(-1, images->GetImageIndex(u"TZCRegistryTestAAction"));
}

TEST_F(ActionTypeRegistry, NotifiersHearEachRegistrationInOrderAndEndTheChangeAfterAFailure) {
  auto first = Make<TRecordingNotifier>(u"1:");
  auto second = Make<TRecordingNotifier>(u"2:");
  Internal()->AddNotifier(first, false);
  Internal()->AddNotifier(second, false);
  service->RegisterAction(u"Test", A(), u"");
  const std::vector<String> expected{u"1:BeginChange", u"1:Registered Registry A", u"1:EndChange"};
  EXPECT_EQ(expected, first->Calls);
  EXPECT_EQ(u"2:Registered Registry A", second->Calls[1]);

  first->Calls.clear();
  second->Calls.clear();
  first->Fail = u"Registry B";
  EXPECT_EQ(u"notifier failed", MessageOf([&] { service->RegisterAction(u"Test", B(), u""); }));
  EXPECT_EQ((std::vector<String>{u"1:BeginChange", u"1:Registered Registry B", u"1:EndChange"}), first->Calls);
  EXPECT_TRUE(second->Calls.empty());
  EXPECT_EQ(B(), service->FindActionClass(u"Registry B"));  // the type is registered all the same

  // A late notifier can be sent what is there already, in palette order.
  auto late = Make<TRecordingNotifier>(u"");
  Internal()->RemoveNotifier(first);
  Internal()->AddNotifier(late, true);
  EXPECT_EQ((std::vector<String>{u"BeginChange", u"Registered Registry A", u"Registered Registry B", u"EndChange"}),
            late->Calls);
  second->Calls.clear();
  Customs()->BeginUpdate();
  Customs()->EndUpdate();
  EXPECT_EQ((std::vector<String>{u"2:BeginUpdate", u"2:EndUpdate"}), second->Calls);
}

TEST_F(ActionTypeRegistry, CustomTypesShareAClassAndAreFoundByTheirId) {
  auto notifier = Make<TRecordingNotifier>(u"");
  Internal()->AddNotifier(notifier, false);
  Customs()->RegisterCustomAction(CustomType(u"{ID-1}", u"First Custom"));
  Customs()->RegisterCustomAction(CustomType(u"{ID-2}", u"Second Custom"));
  EXPECT_EQ(Palette(), std::vector<String>{u"Custom: TZCRegistryTestCustomAction TZCRegistryTestCustomAction"});
  EXPECT_EQ(u"pkg.pkgx", Internal()->GetPackageByActionTypeID(u"{id-2}"));
  EXPECT_EQ(u"Second Custom", Internal()->GetActionNameByTypeID(u"{ID-2}"));
  EXPECT_EQ(-1, Images()->GetImageIndex(u"{ID-1}"));
  EXPECT_EQ(Custom()->Info(), TSerializationRegistry::FindClass(u"custom.{id-1}"));

  // A repeated id changes nothing and sends nothing.
  notifier->Calls.clear();
  Customs()->RegisterCustomAction(CustomType(u"{id-1}", u"Renamed"));
  EXPECT_TRUE(notifier->Calls.empty());
  EXPECT_EQ(u"First Custom", Internal()->GetActionNameByTypeID(u"{ID-1}"));

  TCustomActionRegoRec unnamed = CustomType(u"{ID-3}", u"No Id");
  unnamed.SerializeAs.clear();
  EXPECT_EQ(u"Action [No Id] had no serialize as value",
            MessageOf([&] { Customs()->RegisterCustomAction(unnamed); }));
  EXPECT_EQ(u"", Internal()->GetActionNameByTypeID(u"{ID-3}"));
  EXPECT_TRUE(notifier->Calls.empty());
}

TEST_F(ActionTypeRegistry, AnUnregisteredCustomTypesImageSlotIsReused) {
  TBitmap icon;
  icon.LoadFromBytes(Picture(16, 16));
  for (Integer i = 15; i <= 20; ++i)
    Customs()->RegisterCustomAction(CustomType(u"{IMG-" + IntToStr(i) + u"}", u"Img " + IntToStr(i), &icon));
  ASSERT_EQ(20, Images()->GetImageIndex(u"{IMG-20}"));
  ASSERT_EQ(21, Images()->GetImageList().Count());

  auto notifier = Make<TRecordingNotifier>(u"");
  Internal()->AddNotifier(notifier, false);
  Customs()->UnregisterCustomAction(u"Img 20", u"Custom", u"{IMG-20}");
  EXPECT_EQ((std::vector<String>{u"BeginChange", u"Unregistered {IMG-20}", u"EndChange"}), notifier->Calls);
  EXPECT_EQ(-1, Images()->GetImageIndex(u"{IMG-20}"));
  // A type without a picture leaves the reservation alone; the next one with a picture takes the slot.
  Customs()->RegisterCustomAction(CustomType(u"{PLAIN}", u"Plain"));
  Customs()->RegisterCustomAction(CustomType(u"{NEW}", u"New", &icon));
  EXPECT_EQ(20, Images()->GetImageIndex(u"{NEW}"));
  EXPECT_EQ(21, Images()->GetImageList().Count());
  Customs()->RegisterCustomAction(CustomType(u"{NEXT}", u"Next", &icon));
  EXPECT_EQ(21, Images()->GetImageIndex(u"{NEXT}"));
}

TEST_F(ActionTypeRegistry, UnregisteringByNameFindsTheTypeInTheNameIndex) {
  Customs()->RegisterCustomAction(CustomType(u"", u"Nameless Id"));
  Customs()->RegisterCustomAction(CustomType(u"{KEEP}", u"Kept"));
  ASSERT_EQ(Custom(), service->FindActionClass(u"Nameless Id"));
  Customs()->UnregisterCustomAction(u"nameless id", u"Custom", u"");
  EXPECT_EQ(nullptr, service->FindActionClass(u"Nameless Id"));
  EXPECT_EQ(Palette(), std::vector<String>{u"Custom: TZCRegistryTestCustomAction"});
  Customs()->UnregisterCustomAction(u"Kept", u"Custom", u"{KEEP}");
  // The category stays, empty.
  EXPECT_EQ(Palette(), std::vector<String>{u"Custom:"});
}

TEST_F(ActionTypeRegistry, PropertyPagesAreCopiedAndEditorsGoToTheHostsHook) {
  static int pageA, pageB;
  const auto pa = reinterpret_cast<TPropertyPageClass>(&pageA);
  const auto pb = reinterpret_cast<TPropertyPageClass>(&pageB);
  std::vector<TPropertyPageClass> pages{pa};
  EXPECT_FALSE(Internal()->GetPropertyPages(A(), pages));
  EXPECT_TRUE(pages.empty());
  service->RegisterPropertyPages(A(), {pa, pb});
  service->RegisterPropertyPages(A(), {pa});
  ASSERT_TRUE(Internal()->GetPropertyPages(A(), pages));
  EXPECT_EQ((std::vector<TPropertyPageClass>{pa, pb, pa}), pages);

  static std::vector<String> forwarded;
  forwarded.clear();
  service->RegisterPropertyEditor(nullptr, nullptr, u"Ignored", nullptr);  // no hook: nothing happens
  const TRegisterPropertyEditorProc saved = GetRegisterPropertyEditorHook();
  SetRegisterPropertyEditorHook([](const TTypeInfo*, TClass cls, const String& name, TPropertyEditorClass) {
    forwarded.push_back(name + (cls ? u" with class" : u""));
  });
  service->RegisterPropertyEditor(nullptr, A()->Info(), u"Text", nullptr);
  SetRegisterPropertyEditorHook(saved);
  EXPECT_EQ(std::vector<String>{u"Text with class"}, forwarded);
}

TEST_F(ActionTypeRegistry, AnActionAsksTheRegistryForItsImageAndPackage) {
  TScopedDesignHost host(true, &TestImages);
  TCoreIoC::TScopedOverride<ICoreActionService> installed(true, [s = service] { return s; });
  Internal()->SetCurrentPackage(u"/opt/plugins/tests.so");
  service->RegisterAction(u"Test", A(), u"ICON16");
  Ref<TZCRegistryTestAAction> action = Make<TZCRegistryTestAAction>();
  EXPECT_EQ(15, action->GetImageIndex());
  EXPECT_EQ(u"/opt/plugins/tests.so", action->GetActionPackage());
  Ref<TZCRegistryTestBAction> unknown = Make<TZCRegistryTestBAction>();
  EXPECT_EQ(-1, unknown->GetImageIndex());
  EXPECT_EQ(u"", unknown->GetActionPackage());
}

}  // namespace Kestrix::Testing
