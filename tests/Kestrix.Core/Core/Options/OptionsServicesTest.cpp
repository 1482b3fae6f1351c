/*
 * Tests the options service as the rest of the engine reaches it: through registry accessors,
 * start-up steps, a script function, variable expansion and groups defined by packages. Fixtures
 * put their own services into the registry with scoped overrides, so free functions such as
 * OptionsDef() and OptionsList() end up at the test's objects. In the package tests a definition
 * is registered by id, its values go through a property store, and a save followed by a list reset
 * forces them to be read back from the INI file. Registration has to come before value access.
 */
#include <algorithm>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.OptionsDefs.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Service.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Options/Kestrix.Core.Options.Crypto.h"
#include "Core/Options/Kestrix.Core.Options.Custom.Service.h"
#include "Core/Options/Kestrix.Core.Options.Custom.h"
#include "Core/Options/Kestrix.Core.Options.General.h"
#include "Core/Options/Kestrix.Core.Options.Logging.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "Core/Utils/Kestrix.Core.Utils.Bitmap.h"
#include "Core/Variables/Kestrix.Core.Variables.GlobalNamespaceManager.h"
#include "Kestrix.Core/Core/Variables/StandInNamespaceManager.h"
#include "Core/Variables/Kestrix.Core.Variables.Namespace.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "OptionsTestSupport.h"
#include "RTL/Classes.h"
#include "RTL/DateUtils.h"
#include "RTL/Reflection.h"
#include "../FileSets/FileSetTestSupport.h"

namespace Kestrix {
namespace {

using Testing::OptionsTest;
using Testing::TStandInManager;

// The test's options service in the registry, so that the registration routines and accessors reach it.
class OptionsServices : public OptionsTest {
 protected:
  // The start-up's steps of these option groups once more, into the test's service.
  static void RunSteps(std::initializer_list<TStartupStep> steps) {
    // InitCore runs steps that are still pending, so the listed ones are marked pending first;
    // otherwise those already done at program start would be skipped.
    Testing::TScopedPendingSteps pending(steps);
    InitCore();
  }
  // As a member of the derived class the override is built after the base fixture's service and
  // removed before that fixture is torn down.
  TCoreIoC::TScopedOverride<IOptionsService> FService{true, [s = service] { return Ref<IOptionsService>(s.get()); }};
};

TEST_F(OptionsServices, TheStepsRegisterTheGroupsAndTheAccessorsFindThem) {
  EXPECT_EQ(nullptr, LogOptions());
  EXPECT_EQ(nullptr, VariableOptions());
  RunSteps({TStartupStep::GeneralOptions, TStartupStep::LogOptions, TStartupStep::CryptoOptions});
  // The general step brings the first three groups, the log and encryption steps one each.
  // Registration order is the order of the records.
  const char16_t* order[] = {u"Lumacron\\Variables", u"Lumacron\\Validation", u"Lumacron\\Script Options",
                             u"Lumacron\\Logging", u"Lumacron\\Encryption"};
  const char16_t* bitmaps[] = {u"VARIABLESOPT", u"VALIDATEOPTS", u"SCRIPTDEBUGOPT", u"LOGOPT", u"LOGOPT"};
  ASSERT_EQ(5, OptionsDef()->GetOptionInfoCount());
  for (Integer i = 0; i < 5; ++i) {
    EXPECT_EQ(order[i], OptionsDef()->GetOptionInfo(i)->Name);
    EXPECT_EQ(bitmaps[i], OptionsDef()->GetOptionInfo(i)->BitmapName);
  }
  EXPECT_NE(nullptr, VariableOptions());
  EXPECT_NE(nullptr, ValidateOptions());
  EXPECT_NE(nullptr, ScriptOptions());
  EXPECT_EQ(25, LogOptions()->GetLogHistoryCount());
  EXPECT_NE(nullptr, CryptoOptions());
  EXPECT_EQ(service->OptionsList().get(), OptionsList().get());
  EXPECT_EQ(u"Lumacron\\Logging", OptionsService()->FindOptionsObject(u"logging")->GetOptionKey());
}

// The test program starts the engine as a host does: the options service in place has the engine's groups.
TEST(OptionGroups, StartUpRegistersTheEngineGroupsInTheirOrder) {
  const char16_t* order[] = {u"Lumacron\\Variables", u"Lumacron\\Validation", u"Lumacron\\Script Options",
                             u"Lumacron\\Logging", u"Lumacron\\Encryption"};
  // Further groups may follow the engine's own, so the count is a lower bound and just the first
  // five places are pinned.
  ASSERT_GE(OptionsDef()->GetOptionInfoCount(), 5);
  for (Integer i = 0; i < 5; ++i) EXPECT_EQ(order[i], OptionsDef()->GetOptionInfo(i)->Name);
  EXPECT_NE(nullptr, VariableOptions());
  EXPECT_NE(nullptr, ScriptOptions());
  EXPECT_NE(nullptr, CryptoOptions());
  ASSERT_NE(nullptr, LogOptions());
  EXPECT_TRUE(LogOptions()->GetIncludeActionStartTime());  // the load default, not the constructor's
}

// ---- The script function ---------------------------------------------------------------------------------------

// Calls a global function as a script engine does: on an instance the wrapper class's constructor made.
Variant CallGlobal(const TClassInfo* wrapper, const String& function, std::vector<Variant> args) {
  const TMethodInfo* method = wrapper->FindMethod(function);
  if (!method) throw Exception(u"no " + function);
  std::unique_ptr<TObject> instance(wrapper->Create());
  Variant result;
  method->Invoke(instance.get(), args, result);
  return result;
}

// The options step runs as soon as a scripting service is there, once for each.
TEST_F(OptionsServices, GetOptionsObjectReachesScriptsThroughTheScriptingService) {
  RunSteps({TStartupStep::LogOptions});
  // Each round brings a fresh scripting service. The second one shows that the step is not used up
  // by the first, and the count of one shows that the wrapper is not registered twice with the
  // same service.
  for (int round = 0; round < 2; ++round) {
    Testing::TScopedFakeScripting scripting;
    InitCore();
    const auto& wrappers = scripting.Service().GlobalWrappers;
    const auto options = std::find_if(wrappers.begin(), wrappers.end(),
                                      [](const TClassInfo* c) { return c->ClassName() == u"TOptionsAPIGlobalWrapper"; });
    ASSERT_NE(wrappers.end(), options);
    EXPECT_EQ(1, std::count(wrappers.begin(), wrappers.end(), *options));
    const TClassInfo* wrapper = *options;
    EXPECT_TRUE(wrapper->InheritsFrom(ClassInfo<TGlobalWrapper>()));
    const Variant found = CallGlobal(wrapper, u"GetOptionsObject", {Variant(u"logging")});
    // The script receives the implementing object, not the interface. Both sides are compared as
    // TObject pointers because an interface pointer to the same object may have another address.
    EXPECT_EQ(static_cast<TObject*>(service->LookupOptionsObject(u"Lumacron", u"Logging")->GetImplementation()),
              scripting.Service().ObjectFromVar(found));
    EXPECT_TRUE(VarIsNull(CallGlobal(wrapper, u"GetOptionsObject", {Variant(u"nothing")})));
  }
}

// ---- Expansion ---------------------------------------------------------------------------------------------------

class OptionExpansion : public ::testing::Test {
 protected:
  OptionExpansion() {
    // Variables of the environment scope are the process environment's.
    FEnvironment.Set("HOME", "/home/x").Set("SHARED", "env");
    Ref<IVariableNameSpace> app = manager->GetSystemVariableNamespace();
    Ref<IVariableNameSpace> env = manager->GetEnvironmentVariableNamespace();
    env->AddVariable(u"HOME", u"", TVariableType::btString, u"", u"/home/x", false, false, false, u"", u"");
    // SHARED exists in both namespaces with different values, so that a result shows which one was
    // used. HOME exists in the environment alone and COUNT in the application alone.
    env->AddVariable(u"SHARED", u"", TVariableType::btString, u"", u"env", false, false, false, u"", u"");
    app->AddVariable(u"SHARED", u"", TVariableType::btString, u"", u"app", false, false, false, u"", u"");
    app->AddVariable(u"COUNT", u"", TVariableType::btInteger, u"", u"3", false, false, false, u"", u"");
    // NOW is the macro of the set: its flag differs from the other variables' and its value is
    // empty.
    app->AddVariable(u"NOW", u"", TVariableType::btString, u"", u"", false, true, false, u"", u"");
  }
  Testing::TScopedEnv FEnvironment;
  Ref<TStandInManager> manager = Make<TStandInManager>();
  TCoreIoC::TScopedOverride<IGlobalVariableNameSpaceManager> FOverride{
      true, [m = manager] { return Ref<IGlobalVariableNameSpaceManager>(m.get()); }};
  // Creating the expander does not fix its manager: the manager is resolved on expansion, which
  // AnEmptyTextTouchesNoNamespace relies on.
  Ref<IStringExpand> expand = NewOptionStringExpand();
};

TEST_F(OptionExpansion, NamesResolveInApplicationThenEnvironmentWithoutAProject) {
  // The application is asked first, so SHARED gives app although the environment has env; HOME
  // falls through to the environment.
  EXPECT_EQ(u"app /home/x 3", expand->ExpandString(u"%SHARED% %HOME% %COUNT%", true));
  EXPECT_EQ(u"app", expand->ExpandStringWithDefaultValues(u"%SHARED%", true));
  // Expansion works on clones: a run that changes them leaves the manager's namespaces as they were.
  EXPECT_EQ(u"app", manager->GetSystemVariableNamespace()->GetVariableValue(u"SHARED").AsString());
}

TEST_F(OptionExpansion, AnEmptyTextTouchesNoNamespace) {
  // An override without a factory leaves the manager unresolvable and hides the fixture's own.
  // Empty text must return before the manager is asked for, while x throws even though it names no
  // variable.
  TCoreIoC::TScopedOverride<IGlobalVariableNameSpaceManager> none;
  EXPECT_EQ(u"", expand->ExpandString(u"", true));
  EXPECT_THROW(expand->ExpandString(u"x", true), EIoCResolutionException);
}

TEST_F(OptionExpansion, VariablesAreListedWithTheirTypesAndDefaults) {
  // The namespaces keep no order of their own, so the lists are compared sorted.
  const struct {
    bool writableOnly;
    TSet<TVariableType> types;
    bool includeType;
    TVariableScopes scopes;
    const char16_t* expected;
  } cases[] = {
      {false, {}, false, {}, u"COUNT\r\nHOME\r\nkept\r\nNOW\r\nSHARED\r\n"},
      {false, {}, true, {}, u"COUNT=Integer\r\nHOME=String\r\nkept\r\nNOW=String\r\nSHARED=String\r\n"},
      {false, {TVariableType::btInteger}, false, {}, u"COUNT\r\nkept\r\n"},
      // writable: not the Application's (vtSystem) and not a macro
      {true, {}, false, {}, u"HOME\r\nkept\r\n"},
      {true, {}, false, {TVariableScope::vtSystem}, u"COUNT\r\nkept\r\nSHARED\r\n"},
  };
  // Empty type and scope sets mean no filter by type and the default scopes. SHARED is listed once
  // though two namespaces hold it, and the application's entry wins: that is why the fourth row
  // lacks it even though the environment's copy would be writable. Naming vtSystem in the last row
  // lets COUNT and SHARED in, while the macro NOW stays out.
  for (const auto& c : cases) {
    TStringList list;
    list.Add(u"kept");
    expand->GetVariablesList(&list, c.writableOnly, c.types, c.includeType, c.scopes);
    EXPECT_EQ(u"kept", list[0]);  // appended after what the list held
    list.Sort();
    EXPECT_EQ(c.expected, list.Text());
  }
  TStringList pairs;
  // Unlike GetVariablesList, this call replaces what the list held, and the pairs come out in name
  // order without a Sort.
  pairs.Add(u"dropped");
  expand->GetVariablesNameDefaultValuePairs(&pairs);
  EXPECT_EQ(u"COUNT=3\r\nHOME=/home/x\r\nNOW=\r\nSHARED=app\r\n", pairs.Text());
}

// ---- Package-defined options -----------------------------------------------------------------------------------

// The package's own definitions, filled the way a package file would.
Ref<IZCUserActionPropertyDef> PackageOptionsPropertyDef(const String& name, TZCUserActionPropertyType type, const String& def,
                                             bool encrypted) {
  auto property = Make<TZCUserActionPropertyDef>();
  property->SetName(name);
  property->SetPropertyType(type);
  property->SetDefaultValue(def);
  property->SetEncrypted(encrypted);
  return property;
}

// Category and title together form the record name, here Packages\Deploy for the title Deploy,
// while the location decides between user and machine options.
Ref<TZCUserOptionsDef> PackageOptionsDef(const String& title, TZCOptionsSaveLocation location) {
  auto options = Make<TZCUserOptionsDef>();
  options->SetOptionTitle(title);
  options->SetCategory(u"Packages");
  options->SetOptionsLocation(location);
  return options;
}

// Package services reduced to the one lookup the options code needs. GetOptionsDef compares ids
// without regard to case, so {deploy} reaches the entry {DEPLOY}, and it gives null for an id that
// no entry has.
class TPackages : public TInterfacedObject, public virtual IZCCustomActionServices {
 public:
  std::vector<std::pair<String, Ref<IZCUserOptionsDef>>> Defs;
  Ref<IZCUserOptionsDef> GetOptionsDef(const String& id) override {
    for (auto& d : Defs)
      if (AnsiSameText(d.first, id)) return d.second;
    return nullptr;
  }
  // The options framework asks for nothing else.
  bool GetLoaded() override { return true; }
  Integer GetLoadErrorCount() override { return 0; }
  Integer GetActionCount() override { return 0; }
  bool LoadPackages(const String&, bool, const String&, bool) override { return true; }
  bool ReloadPackage(const String&) override { return false; }
  bool UnloadPackage(const String&) override { return false; }
  void ReloadAll() override {}
  Ref<IZCUserActionPackageDef> LoadFromStream(TStream*, const String&, bool) override { return nullptr; }
  Ref<IZCUserActionPackageDef> LoadFromEncryptedStream(TStream*, const String&, bool) override { return nullptr; }
  Ref<IZCUserActionDef> GetActionDef(const String&) override { return nullptr; }
  Ref<IZCUserActionPackageDef> GetActionPackage(const String&) override { return nullptr; }
  Ref<IZCUserActionPackageDef> GetOptionsPackage(const String&) override { return nullptr; }
  String MapActionTypeID(const String& id) override { return id; }
  void Clear() override {}
  void SetPackageErrorCallback(const TPackageLoadErrorCallback&) override {}
  void SetPackageFeedbackCallback(const TPackageLoadFeedbackProc&) override {}
};

class PackageOptions : public OptionsServices {
 protected:
  // The members below are already built when this body runs, so the definitions are in place
  // before a test registers an id. Deploy covers four value types and has one encrypted property;
  // Site has no properties and serves the machine location.
  PackageOptions() {
    auto deploy = PackageOptionsDef(u"Deploy", TZCOptionsSaveLocation::olUser);
    using enum TZCUserActionPropertyType;
    for (auto& p : {PackageOptionsPropertyDef(u"Text", ptString, u"one", false), PackageOptionsPropertyDef(u"Secret", ptString, u"", true),
                    PackageOptionsPropertyDef(u"Count", ptInteger, u"4", false),
                    PackageOptionsPropertyDef(u"Flag", ptBoolean, u"False", false),
                    PackageOptionsPropertyDef(u"Ratio", ptDouble, u"0.5", false)})
      deploy->AddProperty(p);
    packages->Defs.emplace_back(u"{DEPLOY}", deploy);
    packages->Defs.emplace_back(u"{SITE}", PackageOptionsDef(u"Site", TZCOptionsSaveLocation::olMachine));
  }
  // Looks the object up afresh on each call, so after a list reset the values come from the newly
  // loaded object and not from a stale store. {DEPLOY} has to be registered first.
  Ref<IPropertyStore> Store() {
    return Supports<IZCCustomOptionsObject>(service->LookupOptionsObject(u"Packages", u"Deploy").get())
        ->GetPropertyStore();
  }
  String Value(const String& name) { return Store()->Get_ItemByName(name)->Get_ValueAsString(); }
  void SetValue(const String& name, const String& value) { Store()->Get_ItemByName(name)->Set_ValueAsString(value); }
  std::string UserText() { return Testing::ReadFileBytes(UserFile()); }

  Ref<TPackages> packages = Make<TPackages>();
  TCoreIoC::TScopedOverride<IZCCustomActionServices> FPackages{
      true, [p = packages] { return Ref<IZCCustomActionServices>(p.get()); }};
};

TEST_F(PackageOptions, AGroupIsRegisteredFromItsDefinition) {
  TBitmap icon;
  // The id differs in case from the definition's, and the record keeps it as passed. The later
  // call with {DEPLOY} means the same group: it adds no record and its keywords are ignored.
  CustomOptionsService()->RegisterCustomOptions(u"{deploy}", u"deploy ship", &icon);
  CustomOptionsService()->RegisterCustomOptions(u"{SITE}", u"", nullptr);
  CustomOptionsService()->RegisterCustomOptions(u"{UNKNOWN}", u"", nullptr);  // no package declares it
  CustomOptionsService()->RegisterCustomOptions(u"{DEPLOY}", u"again", nullptr);
  ASSERT_EQ(2, OptionsDef()->GetOptionInfoCount());
  const TOptionInfo* deploy = OptionsDef()->GetOptionInfo(0);
  EXPECT_EQ(u"Packages\\Deploy", deploy->Name);
  EXPECT_EQ(u"{deploy}", deploy->OptionTypeID);
  EXPECT_EQ(ktUser, deploy->OptionType);
  EXPECT_EQ(u"deploy ship", deploy->SearchKeyWords);
  EXPECT_EQ(nullptr, deploy->Bitmap);  // not 16 x 16
  EXPECT_EQ(ktMachine, OptionsDef()->GetOptionInfo(1)->OptionType);

  Ref<IZCOptionsObject> object = service->LookupOptionsObject(u"Packages", u"Deploy");
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(u"Deploy", object->GetOptionsName());
  // The object's key leaves out the category that the record name carries, and the key is the
  // section name in the file.
  EXPECT_EQ(u"Deploy", object->GetOptionKey());
  EXPECT_EQ(u"Packages", object->GetOptionsCategory());
  EXPECT_EQ(ktUser, object->GetOptionType());
  EXPECT_EQ(u"{deploy}", Supports<IZCCustomOptionsObject>(object.get())->GetOptionTypeID());
  EXPECT_EQ(u"one", Value(u"Text"));
  EXPECT_EQ(u"4", Value(u"Count"));
  EXPECT_EQ(ktMachine, service->LookupOptionsObject(u"Packages", u"Site")->GetOptionType());
}

TEST_F(PackageOptions, ValuesRoundTripWithTheirLineBreakMarkAndEncryption) {
  CustomOptionsService()->RegisterCustomOptions(u"{DEPLOY}", u"", nullptr);
  SetValue(u"Text", u"first\r\nsecond");
  SetValue(u"Secret", u"pass\r\nword");
  SetValue(u"Count", u"12");
  SetValue(u"Flag", u"True");
  SetValue(u"Ratio", u"2.25");
  EXPECT_TRUE(OptionsList()->IsModified());
  OptionsList()->SaveOptions(false, false);
  const std::string file = UserText();
  // Package texts use their own line break mark, not the {[CRLF]} that TProbeOptions writes. The
  // encrypted text after Secret= is left out of this comparison and checked by the search below.
  EXPECT_NE(std::string::npos, file.find("[Deploy]\r\nText=first##_1310_##second\r\nSecret=")) << file;
  EXPECT_EQ(std::string::npos, file.find("pass")) << "a secret stored in the clear";
  // True is stored as 1 and reads back as True after the reset.
  EXPECT_NE(std::string::npos, file.find("\r\nCount=12\r\nFlag=1\r\nRatio=2.25\r\n")) << file;
  EXPECT_FALSE(OptionsList()->IsModified());

  // Drops the loaded objects, so the reads below come from the file and not from the values set
  // above.
  ResetRegisteredOptionsList();
  EXPECT_EQ(u"first\r\nsecond", Value(u"Text"));
  EXPECT_EQ(u"pass\r\nword", Value(u"Secret"));
  EXPECT_EQ(u"12", Value(u"Count"));
  EXPECT_EQ(u"True", Value(u"Flag"));
  EXPECT_EQ(u"2.25", Value(u"Ratio"));
  EXPECT_FALSE(OptionsList()->IsModified());
  SetValue(u"Secret", u"other");
  EXPECT_TRUE(OptionsList()->IsModified());
}

// The encryption group is loaded first, whatever its place in the list, so a secret saved under AES-256
// loads back under AES-256.
TEST_F(PackageOptions, SecretsLoadBackAfterTheAlgorithmWasSwitched) {
  // Deploy goes ahead of the encryption group, so loading in plain list order would read the
  // secret before the algorithm is known.
  CustomOptionsService()->RegisterCustomOptions(u"{DEPLOY}", u"", nullptr);
  RunSteps({TStartupStep::CryptoOptions});
  CryptoOptions()->SetDefaultCryptoAlgorithm(TCryptoAlgorithm::AES256);
  SetValue(u"Secret", u"s3cret");
  OptionsList()->SaveOptions(false, false);
  // The algorithm is process-wide and outlives the reset. Left at AES256, it would let the secret
  // load whatever the order, and the test would prove nothing.
  TZCOptionsObject::AssignDefaultCryptoAlgorithm(TCryptoAlgorithm::Blowfish);  // as a new process starts
  ResetRegisteredOptionsList();
  EXPECT_EQ(u"s3cret", Value(u"Secret"));
  EXPECT_EQ(TCryptoAlgorithm::AES256, CryptoOptions()->GetDefaultCryptoAlgorithm());
}

// A package loaded after the options were first used still has its group in the list, and still saved.
TEST_F(PackageOptions, AGroupRegisteredLaterJoinsTheList) {
  RunSteps({TStartupStep::LogOptions});
  // Builds the list now, before the package's group exists; without this call both groups would
  // simply be in the first build.
  OptionsList();
  CustomOptionsService()->RegisterCustomOptions(u"{DEPLOY}", u"", nullptr);
  EXPECT_EQ(2, OptionsList()->GetCount());
  SetValue(u"Text", u"late");
  OptionsList()->SaveOptions(false, false);
  EXPECT_NE(std::string::npos, UserText().find("[Deploy]\r\nText=late\r\n"));
}

}  // namespace
}  // namespace Kestrix
