/*
 * Checks how package files of user actions are loaded, reloaded and refused, and how an action
 * built from such a definition behaves. The fixtures build on one another: the base one gives a
 * test its own services in a temporary folder and swaps in a test action class, the next also
 * loads a package with two actions, and the last loads a stored package to check project files
 * byte for byte. Tests write package XML, load it through the service, then look at the action
 * registry, the recorded callbacks or an action that finds its definition by id. The package has
 * to be loaded before an action gets its type id, because setting the id is what builds the
 * property store and the events.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Service.h"
#include "Core/Actions/Kestrix.Core.Actions.ActionInfo.h"
#include "Core/Actions/Kestrix.Core.Actions.BaseUserAction.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Packages/Kestrix.Core.Packages.List.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"
#include "Kestrix.Core/Core/Actions/RecordingActionContext.h"
#include "Kestrix.Core/Core/PropertySets/PropertySetsTestSupport.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/Encoding.h"
#include "RTL/Reflection.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

// A kind of user action for tests: it logs its property values and decides by its property "Decide".
class TTestUserKindAction : public TZCBaseUserAction {
  KX_REFLECT(TTestUserKindAction)

 public:
  static inline Integer Cleanups = 0;

 protected:
  // Logs first, then takes the decision, then fails on request, so a run with both "Decide" and
  // "Fail" set to "True" has stored its decision by the time it throws. The exception is left to
  // the base class, which reports it as "Error executing action : broken" and makes Execute return
  // false.
  bool DoCustomExecute(const Ref<ICustomActionExecuteContext>& context) override {
    Ref<IPropertyStore> store = context->Properties();
    for (Integer i = 0; i < store->Get_Count(); ++i)
      context->SendLogMessage(store->Get_Item(i)->Get_Name() + u"=" + store->Get_Item(i)->Get_ValueAsString(), 0);
    // Boolean properties are read as text. An unset "Decide" does not match "True", so the
    // decision is false by default.
    FDecision = SameText(store->Get_ValueAsStringByName(u"Decide"), u"True");
    if (SameText(store->Get_ValueAsStringByName(u"Fail"), u"True")) throw Exception(u"broken");
    return true;
  }
  // Fails with one fixed error whatever the values are, so the validation test can compare the
  // whole error list with "Src=is wrong".
  bool DoCustomValidate(const Ref<ICustomActionValidateContext>& context) override {
    context->AddError(u"Src", u"is wrong");
    return false;
  }
  void DoCustomLoaded(const Ref<ICustomActionDesignTimeContext>&) override {}
  void DoCustomPropertiesChanged(const Ref<ICustomActionDesignTimeContext>&) override {}
  void DoCustomCleanUp(const Ref<ICustomActionDesignTimeContext>&) override { ++Cleanups; }
};

KX_REGISTER_CLASS(TTestUserKindAction, TZCBaseUserAction) {}
// Makes the class usable with ActionClassOf, which the fixture calls to put it into the table of
// kinds.
KX_ACTION_CLASS(TTestUserKindAction, {});

namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kID1 = u"{C6516A51-70C0-4193-A8D8-6A3BFF720BE5}";  // the current id of an old one
// No package in these tests declares this id. The service has to know by itself that it stands for
// kID1, so the two constants must stay a pair that it maps.
constexpr const char16_t* kOldID1 = u"{297A4EA8-D222-452B-8757-BBC55790FE20}";
constexpr const char16_t* kID2 = u"{00000000-0000-4000-8000-000000000002}";
// No package of the action tests defines this one, which makes it the id to use for an unknown
// definition there.
constexpr const char16_t* kID3 = u"{00000000-0000-4000-8000-000000000003}";

// One action of a package file: its id, serialize-as id, kind and base, and its property and event elements.
std::string PackageAction(const char16_t* id, const std::string& serializeAs, const std::string& more = {},
                          const std::string& type = "DotNet", const std::string& base = "Standard Action") {
  // The action name is "A" plus the serialize-as id: "t.p" gives "At.p", and an empty id gives
  // just "A", names which later checks expect in descriptions and error texts. Nothing is escaped,
  // so the arguments must already be valid inside XML.
  return "<action name=\"A" + serializeAs + "\" category=\"Test\" id=\"" + ToUTF8(id) + "\" serialize-as=\"" +
         serializeAs + "\" type=\"" + type + "\" base=\"" + base + "\" descriptionformat=\"" +
         "{?Flag:On:Off?} {Action Name} {Src}{Secret}\">" + more + "</action>";
}

// The order matters: Src is 0, Flag 1, Count 2, Secret 3, Decide 4 and Fail 5, and tests use these
// positions as dispatch ids and as indexes of written lines. The reload test also searches for the
// exact text of the Flag element, so a change of its spelling here must be made there too.
const std::string kProperties =
    "<properties><property name=\"Src\" type=\"string\"><defaultvalue><![CDATA[in.txt]]></defaultvalue></property>"
    "<property name=\"Flag\" type=\"boolean\"/><property name=\"Count\" type=\"integer\"/>"
    "<property name=\"Secret\" type=\"string\" encrypted=\"true\"/><property name=\"Decide\" type=\"boolean\"/>"
    "<property name=\"Fail\" type=\"boolean\"/></properties>"
    "<events><event name=\"OnStep\"><parameter name=\"Value\" type=\"inout\"/></event></events>";

// The extra text follows the actions inside the root element. Tests use it for a property set, to
// see whether a refused package leaves one behind.
std::string PackageXML(const std::string& name, const std::string& actions, const std::string& extra = {}) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zcactionpackage name=\"" + name + "\" zcversion=\"80\">" +
         actions + extra + "</zcactionpackage>";
}

// The services of one test: its own package service, action registry, property-set types and options home;
// user actions of the DotNet kind are test kind actions.
class UserActionPackages : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the registry and service overrides are already
  // in place when the kinds and callbacks are set.
  UserActionPackages() {
    // Points the options folders into the temporary directory, so that the package list a test
    // changes is not the one of the user who runs it.
    env.Set("LUMACRON_APPDATA", (tmp.Path() / "user").string())
        .Set("LUMACRON_COMMON_APPDATA", (tmp.Path() / "common").string())
        .Set("XDG_RUNTIME_DIR", tmp.Str());
    fs::create_directories(tmp.Path() / "defs");
    // The table of kinds is global to the process. Its four entries are kept here and put back by
    // the destructor, so that a test which changes one does not affect the next test.
    FSavedKinds = {CustomActionClasses[0], CustomActionClasses[1], CustomActionClasses[2], CustomActionClasses[3]};
    CustomActionClasses[static_cast<Byte>(TZCUserActionImplType::atDotNet)] = ActionClassOf<TTestUserKindAction>();
    // Records the three arguments as they come, so tests can compare the reason, the package and
    // the text separately.
    Services->SetPackageErrorCallback([this](TPackageErrorReason reason, const String& package, const String& text) {
      Errors.emplace_back(reason, package, text);
      return true;
    });
    Services->SetPackageFeedbackCallback([this](const String& text) { Feedback.push_back(text); });
  }
  // Puts the kinds back before the members are destroyed. The loop bound must match the number of
  // entries saved in the constructor.
  ~UserActionPackages() override {
    for (size_t i = 0; i < 4; ++i) CustomActionClasses[i] = FSavedKinds[i];
  }

  // Returns the full path in the form the service is given and reports back. Writing the same name
  // again is how the reload tests change a package on disk.
  String Write(const std::string& file, const std::string& xml) {
    const fs::path path = tmp.Path() / "defs" / file;
    WriteFileBytes(path, xml);
    return FromUTF8(path.string());
  }
  String Folder() const { return FromUTF8((tmp.Path() / "defs").string()); }

  // The type ids in the action registry, in palette order.
  std::vector<String> Registered() {
    // Infos with an empty type id are left out, so a test can compare the result with an exact
    // list of package action ids.
    std::vector<String> ids;
    for (const Ref<IBuildActionCategory>& category : Supports<ICoreActionServiceEx>(Actions)->GetCategories())
      for (const Ref<IBuildActionInfo>& info : category->GetActions())
        if (!info->GetActionTypeID().empty()) ids.push_back(info->GetActionTypeID());
    return ids;
  }

  // Setting the id looks up the definition, so the package must be loaded by now. With an unknown
  // id the action stays invalid and its type id is empty.
  Ref<TTestUserKindAction> NewAction(const String& id) {
    Ref<TTestUserKindAction> action = Make<TTestUserKindAction>();
    action->SetActionTypeID(id);
    return action;
  }

  // Members are built in this order and destroyed in reverse. The directory comes first, so it
  // outlives the services that use files in it. The action registry is installed before the
  // package service is created, so the service finds the test's registry whether it resolves it at
  // creation or later.
  TempDir tmp;
  TScopedEnv env;
  Ref<ICoreActionService> Actions = NewCoreActionService();
  // The lambda holds its own copy of the reference, so what is resolved during the test is the
  // same object that the tests reach through Actions.
  TCoreIoC::TScopedOverride<ICoreActionService> ActionsInstalled{true, [a = Actions] { return a; }};
  TSerializationRegistry::TScopedRegistrations Serialization;
  TScopedPropertySetTypes PropertySets;
  Ref<IZCCustomActionServices> Services = NewCustomActionServices();
  TCoreIoC::TScopedOverride<IZCCustomActionServices> ServicesInstalled{true, [s = Services] { return s; }};
  std::vector<std::tuple<TPackageErrorReason, String, String>> Errors;
  std::vector<String> Feedback;

 private:
  std::vector<TZCUserActionClass> FSavedKinds;
};

// ---- The package service -------------------------------------------------------------------------------------

TEST_F(UserActionPackages, DefinitionsAreFoundByCurrentIdOldIdAndAnyCase) {
  const String file = Write("one.pkg", PackageXML("One", PackageAction(kID1, "t.one", kProperties)));
  ASSERT_TRUE(Services->LoadPackages(Folder(), false, file, true));
  // With true as the last argument of LoadPackages the text ends at the file name. The tests that
  // pass false get three dots after it.
  EXPECT_EQ(Feedback, std::vector<String>{u"Loading : " + file});
  EXPECT_TRUE(Errors.empty());
  EXPECT_TRUE(Services->GetLoaded());
  // The three spellings must lead to one definition, whose id comes back in the stored spelling
  // rather than in the one that was asked for.
  for (const String& id : {String(kID1), String(kOldID1), LowerCase(kID1)}) {
    Ref<IZCUserActionDef> def = Services->GetActionDef(id);
    ASSERT_NE(def, nullptr) << ToUTF8(id);
    EXPECT_EQ(def->GetActionID(), kID1);
    EXPECT_EQ(Services->GetActionPackage(id)->GetFileName(), file);
  }
  EXPECT_EQ(Services->GetActionDef(kID2), nullptr);
  // One call handles both the old id and the case: the lower-case old id comes back as the current
  // id in capitals.
  EXPECT_EQ(Services->MapActionTypeID(LowerCase(kOldID1)), kID1);
  EXPECT_EQ(Registered(), std::vector<String>{kID1});
  // Loading also makes the serialize-as id known as a class name, which lets a stored action of
  // this kind be read back.
  EXPECT_NE(TSerializationRegistry::FindClass(u"t.one"), nullptr);
}

TEST_F(UserActionPackages, AnExclusiveListLoadsOnlyItsPackageFilesAndLeavesTheListAndFolderAlone) {
  // The four cases differ on purpose: a.pkg is listed and exists, b.pkg exists but is not listed,
  // c.txt is listed with another extension, and gone.pkg is listed but was not written.
  const String listed = Write("a.pkg", PackageXML("A", PackageAction(kID1, "t.a")));
  Write("b.pkg", PackageXML("B", PackageAction(kID2, "t.b")));
  const String text = Write("c.txt", PackageXML("C", PackageAction(kID3, "t.c")));
  // The list is separated by semicolons. The empty piece after the last one gives no error, and
  // c.txt is passed over without error or feedback, which leaves the single warning about
  // gone.pkg.
  Services->LoadPackages(Folder(), false, listed + u";" + text + u";" + Folder() + u"/gone.pkg;", false);
  EXPECT_EQ(Registered(), std::vector<String>{kID1});
  EXPECT_EQ(Feedback, std::vector<String>{u"Loading : " + listed + u"..."});
  ASSERT_EQ(Errors.size(), 1u);
  // A missing listed file counts as a warning with a custom message, not as a loading error.
  EXPECT_EQ(std::get<0>(Errors[0]), TPackageErrorReason::erCustomErrorMessage);
  EXPECT_EQ(std::get<2>(Errors[0]), u"WARNING : Package file " + Folder() + u"/gone.pkg not found. This package has "
                                    u"been removed from the Package Manager.");
  // The list keeps the plug-ins it starts with, and gains none of the package files.
  Ref<IZCPackagesList> list = GetPackagesList();
  list->Load();
  // An index of -1 means the list does not know the file.
  for (const String& file : {listed, text, Folder() + u"/b.pkg", Folder() + u"/gone.pkg"})
    EXPECT_EQ(list->KnownPackageIndex(file), -1) << ToUTF8(file);
}

TEST_F(UserActionPackages, ANewFileIsLoadedOnceAndListedAndASecondLoadLoadsNothingAgain) {
  const String file = Write("new.pkg", PackageXML("New Package", PackageAction(kID1, "t.new")));
  // An empty list makes the service look through the folder, where the file is found as new. The
  // feedback says so with a different wording from that of a listed file.
  EXPECT_TRUE(Services->LoadPackages(Folder(), false, String(), false));
  EXPECT_EQ(Feedback, std::vector<String>{u"Loading new package from " + file + u"..."});
  Ref<IZCPackagesList> list = GetPackagesList();
  list->Load();
  const Integer index = list->KnownPackageIndex(file);
  ASSERT_GE(index, 0);
  // The list maps a file to the name from its package element, not to the file name.
  EXPECT_EQ(list->GetValue(index), u"New Package");
  // Known now, and held: neither the list nor the folder loads it twice, so nothing warns of duplicates.
  Feedback.clear();
  EXPECT_TRUE(Services->LoadPackages(Folder(), false, String(), false));
  EXPECT_TRUE(Feedback.empty());
  EXPECT_TRUE(Errors.empty());
  // The id appears once, so the second load did not add another registration.
  EXPECT_EQ(Registered(), std::vector<String>{kID1});
}

TEST_F(UserActionPackages, ATwinIsRefusedWholeAndItsUnloadSparesTheFirst) {
  const String first = Write("first.pkg", PackageXML("First", PackageAction(kID1, "t.first")));
  // Its first action is new, its second is the first package's: nothing of it may stay.
  const String twin = Write("twin.pkg", PackageXML("Twin", PackageAction(kID2, "t.new") + PackageAction(kID1, "t.first2"),
                                                   "<propertyset name=\"TwinSet\" id=\"{00000000-0000-4000-8000-0000000000AA}\"/>"));
  Services->LoadPackages(Folder(), false, first, false);
  // A second load with a list of its own adds to what is held. The first package stays loaded, and
  // that is why its action now counts as a duplicate.
  Services->LoadPackages(Folder(), false, twin, false);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(std::get<0>(Errors[0]), TPackageErrorReason::erCustomErrorMessage);
  // The package argument is empty for this warning. The file is named inside the text instead, and
  // twice.
  EXPECT_EQ(std::get<1>(Errors[0]), u"");
  EXPECT_EQ(std::get<2>(Errors[0]),
            u"WARNING : " + twin + u" (" + twin +
                u") contains actions which are already loaded. The duplicate actions will not be loaded. To "
                u"rectify, go to Tools -> Package Manager and check for duplicate files.");
  EXPECT_EQ(Registered(), std::vector<String>{kID1});
  EXPECT_EQ(Services->GetActionDef(kID2), nullptr);
  EXPECT_EQ(TPropertySetServices::TypeRegistry()->GetPropertySetDef(u"TwinSet"), nullptr);
  // The warning counts as a load error too.
  EXPECT_EQ(Services->GetLoadErrorCount(), 1);
  // The refused package was not kept, so there is nothing to unload. The call must return false
  // and leave kID1 with the first package, although the twin names the same id.
  EXPECT_FALSE(Services->UnloadPackage(twin));
  EXPECT_EQ(Services->GetActionPackage(kID1)->GetFileName(), first);
  EXPECT_TRUE(Services->UnloadPackage(first));
  EXPECT_TRUE(Registered().empty());
  EXPECT_EQ(Services->GetActionCount(), 0);
}

TEST_F(UserActionPackages, AFailureHalfWayThroughRegistrationLeavesTheRegistryAsItWas) {
  // The second action has no serialize-as id: the registry would refuse it after the first was registered.
  const String file = Write("half.pkg", PackageXML("Half", PackageAction(kID1, "t.half") + PackageAction(kID2, ""),
                                                   "<propertyset name=\"HalfSet\" id=\"{00000000-0000-4000-8000-0000000000AB}\"/>"));
  EXPECT_FALSE(Services->LoadPackages(Folder(), false, file, false));
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0], std::make_tuple(TPackageErrorReason::erLoadingError, file,
                                       String(u"Action [A] had no serialize as value")));
  EXPECT_TRUE(Registered().empty());
  EXPECT_EQ(Services->GetActionCount(), 0);
  // The property set must be gone as well: a failed load undoes more than the actions.
  EXPECT_EQ(TPropertySetServices::TypeRegistry()->GetPropertySetDef(u"HalfSet"), nullptr);
  EXPECT_FALSE(Services->UnloadPackage(file));
}

TEST_F(UserActionPackages, ABadPackageNamesItsFileAndTheElement) {
  // "Cobol" is not a known action type. The expected text gives the path to the attribute by the
  // action's name, "At.bad" from "A" plus "t.bad".
  const String bad = Write("bad.pkg", PackageXML("Bad", PackageAction(kID1, "t.bad", {}, "Cobol")));
  const String broken = Write("broken.pkg", "<zcactionpackage><action");
  // Both files are tried in one call. The failure of the first does not stop the second, so two
  // errors arrive in list order.
  Services->LoadPackages(Folder(), false, bad + u";" + broken, false);
  ASSERT_EQ(Errors.size(), 2u);
  EXPECT_EQ(Errors[0], std::make_tuple(TPackageErrorReason::erLoadingError, bad,
                                       String(u"Unknown ZCUserActionType : Cobol\r\nElement: action[@name='At.bad']/@type")));
  EXPECT_EQ(std::get<1>(Errors[1]), broken);
  EXPECT_NE(std::get<2>(Errors[1]).find(u"(line 1, position"), String::npos) << ToUTF8(std::get<2>(Errors[1]));
  EXPECT_EQ(Services->GetLoadErrorCount(), 2);
}

TEST_F(UserActionPackages, AKindWithoutAClassIsIndexedButNotRegistered) {
  // Overrides what the fixture has just set. The destructor still restores the saved entry, so the
  // empty one does not outlast this test.
  CustomActionClasses[static_cast<Byte>(TZCUserActionImplType::atDotNet)] = nullptr;
  const String file = Write("net.pkg", PackageXML("Net", PackageAction(kID1, "t.net")));
  Services->LoadPackages(Folder(), false, file, false);
  // The definition can be found and is counted, while the action registry gets nothing, since
  // there is no class to create the action from.
  EXPECT_NE(Services->GetActionDef(kID1), nullptr);
  EXPECT_EQ(Services->GetActionCount(), 1);
  EXPECT_TRUE(Registered().empty());
}

TEST_F(UserActionPackages, ReloadsOfUnchangedAndVanishedFiles) {
  const String one = Write("one.pkg", PackageXML("One", PackageAction(kID1, "t.one")));
  const String two = Write("two.pkg", PackageXML("Two", PackageAction(kID2, "t.two")));
  Services->LoadPackages(Folder(), false, one + u";" + two, false);
  // Holding this reference keeps the old package object alive, so a new object cannot take its
  // address and pass for the same one in the comparison.
  Ref<IZCUserActionPackageDef> before = Services->GetActionPackage(kID1);
  EXPECT_TRUE(Services->ReloadPackage(one));
  EXPECT_EQ(Services->GetActionPackage(kID1), before);  // unchanged: not read again
  // Reloading a path that was not loaded throws, unlike unloading one, which returns false.
  EXPECT_EQ(MessageOf([&] { Services->ReloadPackage(Folder() + u"/other.pkg"); }),
            u"Package file not loaded : " + Folder() + u"/other.pkg");
  fs::remove(ToUTF8(one));
  fs::remove(ToUTF8(two));
  // One failure does not end the round: the failures are collected and thrown as one text at the
  // end. The packages come in reverse order of loading, so two.pkg is named before one.pkg.
  EXPECT_EQ(MessageOf([&] { Services->ReloadAll(); }),
            u"The following packages failed to reload:\r\n" + two + u": Package file not found : " + two + u"\r\n" +
                one + u": Package file not found : " + one);
  // A package whose file has vanished does not stay loaded in its old form: its actions are gone
  // from the registry.
  EXPECT_TRUE(Registered().empty());
}

// Whether a file changed is told by its own time, not by the clock: one far behind or far ahead of the file
// times neither reads an unchanged file again nor misses a change (here to an older time, as a file restored
// from a backup has).
TEST_F(UserActionPackages, AReloadReadsAChangedFileAgainWhateverTheClockSays) {
  const String one = Folder() + u"/one.pkg";
  // The start values count days, one lying well before and one well after the times the file
  // system gives the test files.
  for (const TDateTime start : {36526.0 /* 2000-01-01 */, 73051.0 /* 2100-01-01 */}) {
    SCOPED_TRACE(start);
    TFakeClock clock(start);
    TScopedClock scoped(clock);
    // Writes the one-action form again, because the pass before left the two-action form on disk.
    Write("one.pkg", PackageXML("One", PackageAction(kID1, "t.one")));
    Services->LoadPackages(Folder(), false, one, false);
    // The reference keeps the first definition alive through the second reload, so that a
    // different pointer really means a different object.
    Ref<IZCUserActionPackageDef> before = Services->GetActionPackage(kID1);
    ASSERT_NE(before, nullptr);
    EXPECT_TRUE(Services->ReloadPackage(one));
    EXPECT_EQ(Services->GetActionPackage(kID1), before);
    Write("one.pkg", PackageXML("One", PackageAction(kID1, "t.one") + PackageAction(kID2, "t.two")));
    // Moves the file an hour back from the time it has just been given. It is then older than the
    // version already loaded, so a test for "newer" would miss the change while a test for
    // "different" finds it.
    fs::last_write_time(ToUTF8(one), fs::last_write_time(ToUTF8(one)) - std::chrono::hours(1));
    EXPECT_TRUE(Services->ReloadPackage(one));
    EXPECT_NE(Services->GetActionPackage(kID1), before);
    EXPECT_NE(Services->GetActionDef(kID2), nullptr);
    // Empties the service for the next pass. Without it the package would still be held when the
    // loop loads the same path again.
    EXPECT_TRUE(Services->UnloadPackage(one));
  }
  EXPECT_TRUE(Errors.empty());
}

TEST_F(UserActionPackages, StreamsLoadWithoutCallbacksAndUnreadableXmlGivesNil) {
  // The element is cut off, so it cannot be parsed. The caller learns this from the null result
  // alone, and the error callback stays silent.
  TStringStream bad(u"<zcactionpackage", TEncoding::UTF8());
  EXPECT_EQ(Services->LoadFromStream(&bad, u"s.pkg", false), nullptr);
  EXPECT_TRUE(Errors.empty());
  TStringStream good(FromUTF8(PackageXML("S", PackageAction(kID1, "t.s"))), TEncoding::UTF8());
  Ref<IZCUserActionPackageDef> package = Services->LoadFromStream(&good, u"s.pkg", false);
  ASSERT_NE(package, nullptr);
  // The name handed in is taken as the file name as it stands, although no such file exists.
  EXPECT_EQ(package->GetFileName(), u"s.pkg");
  EXPECT_EQ(Registered(), std::vector<String>{kID1});
  Services->ReloadAll();  // a stream's package has no path: left alone
  EXPECT_EQ(Services->GetActionPackage(kID1), package);
}

// ---- The user action base ------------------------------------------------------------------------------------

class UserActions : public UserActionPackages {
 protected:
  // Runs after the base constructor, so the test class is already in the table when the package is
  // registered. The two actions have the same properties and events and differ in their base: kID1
  // is a standard action and kID2 a decision.
  UserActions() {
    File = Write("p.pkg", PackageXML("P", PackageAction(kID1, "t.p", kProperties) +
                                              PackageAction(kID2, "t.d", kProperties, "DotNet", "Decision Action")));
    Services->LoadPackages(Folder(), false, File, false);
  }
  String Value(TZCBaseUserAction* action, const String& name) {
    return action->GetPropertyStore()->Get_ValueAsStringByName(name);
  }
  // Takes plain text for a property of whichever type, also for an encrypted one. Stored,
  // encrypted text goes through UpdateProperty instead.
  void Set(TZCBaseUserAction* action, const String& name, const String& value) {
    action->GetPropertyStore()->Set_ValueAsStringByName(name, value);
  }
  String File;
};

// The custom values a writer receives.
class TValueWriter : public TInterfacedObject, public virtual ICustomPropertyWriter {
 public:
  // Drops the type and keeps "name=value" in the order of the calls, so a test can pick out a
  // property by its position.
  void WriteProperty(const String& name, TCustomPropType, const String& value) override {
    Lines.push_back(name + u"=" + value);
  }
  std::vector<String> Lines;
};

TEST_F(UserActions, AnOldIdIsStoredAsCurrentAndTheDefinitionBuildsStoreAndEvents) {
  Ref<TTestUserKindAction> action = NewAction(kOldID1);
  EXPECT_EQ(action->GetActionTypeID(), kID1);
  EXPECT_TRUE(action->GetIsValid());
  EXPECT_EQ(action->GetSerializeAs(), u"t.p");
  // Six, one for each property element in kProperties.
  EXPECT_EQ(action->GetPropertyStore()->Get_Count(), 6);
  EXPECT_EQ(Value(action.get(), u"Src"), u"in.txt");
  EXPECT_TRUE(action->GetPropertyStore()->Get_ItemByName(u"Secret")->Get_Encrypted());
  const Integer scripts = action->GetScriptCount();
  // The package's own event is added to those that the base class brings.
  EXPECT_EQ(scripts, action->GetBaseEventCount() + 1);
  Ref<IZCActionScriptParams> params = action->GetScriptByName(u"OnStep")->GetParams();
  // Two parameters come before the one the package declares, so "Value" is at index 2. Its type
  // "inout" becomes ptVar.
  ASSERT_EQ(params->GetCount(), 3);
  EXPECT_EQ(params->GetItem(2)->GetName(), u"Value");
  EXPECT_EQ(params->GetItem(2)->GetParamType(), TScriptParamType::ptVar);
  // The same id again rebuilds nothing: a changed value stays.
  Set(action.get(), u"Src", u"kept");
  // The current id is now set on an action that was given the old one. It must count as the same
  // id, or the store would be rebuilt and "kept" replaced by the default "in.txt".
  action->SetActionTypeID(kID1);
  EXPECT_EQ(Value(action.get(), u"Src"), u"kept");
  EXPECT_EQ(action->GetScriptCount(), scripts);
  // An id no package defines leaves an invalid action without an id.
  action->SetActionTypeID(kID3);
  EXPECT_EQ(action->GetActionTypeID(), u"");
  EXPECT_FALSE(action->GetIsValid());
}

TEST_F(UserActions, TheDescriptionFormat) {
  Ref<TTestUserKindAction> action = NewAction(kID1);
  Set(action.get(), u"Secret", u"hidden");
  // Traced through the format: Flag is unset and gives "Off", {Action Name} gives "At.p", {Src}
  // gives the default "in.txt", and {Secret} gives nothing although it holds "hidden".
  EXPECT_EQ(action->GetFormattedDescription(), u"Off At.p in.txt");
  Set(action.get(), u"Flag", u"True");
  // The line break of two characters turns into a single space, which keeps the description on one
  // line.
  Set(action.get(), u"Src", u"a\r\nb");
  EXPECT_EQ(action->GetFormattedDescription(), u"On At.p a b");
}

TEST_F(UserActions, AFalseDecisionSkipsTheChildrenAndAnErrorBecomesAMessage) {
  Ref<TTestUserKindAction> action = NewAction(kID2);
  EXPECT_EQ(action->GetActionType(), TZCActionType::atIfThenAction);
  Ref<TRecordingActionContext> context = Make<TRecordingActionContext>();
  // Gives the action its context. The Execute calls below rely on it until EndAction.
  action->StartAction(context);
  EXPECT_TRUE(action->Execute());
  // Decide is unset, so the decision is false. Execute still returns true: a skip is a normal
  // result and shows in the status alone.
  EXPECT_EQ(action->GetActionStatus(), TZCActionStatus::bsCompletedSkipped);
  // Set beforehand to the answer that would be wrong here, so the check passes only if the call
  // really changes it.
  TZCNextAction next = TZCNextAction::naFirstChild;
  action->GetNextActionSource(TZCNextActionSourceState::nsBeforeChildren, next);
  EXPECT_EQ(next, TZCNextAction::naDelegateToParent);
  Set(action.get(), u"Decide", u"True");
  EXPECT_TRUE(action->Execute());
  next = TZCNextAction::naFirstChild;
  action->GetNextActionSource(TZCNextActionSourceState::nsBeforeChildren, next);
  EXPECT_EQ(next, TZCNextAction::naFirstChild);
  // Decide is still "True", so the failure comes from the exception alone. Execute turns it into
  // false plus a message and lets nothing escape to the caller.
  Set(action.get(), u"Fail", u"True");
  EXPECT_FALSE(action->Execute());
  action->EndAction(false);
  EXPECT_EQ(context->Errors(), std::vector<String>{u"Error executing action : broken"});
}

TEST_F(UserActions, EncryptedValuesRoundTripAndOneThatDoesNotDecryptSurvivesASave) {
  Ref<TTestUserKindAction> action = NewAction(kID1);
  Set(action.get(), u"Secret", u"pa ss");
  auto writer = Make<TValueWriter>();
  action->WriteProperties(writer);
  ASSERT_EQ(writer->Lines.size(), 6u);
  // The fourth line is "Secret=" plus the stored text, and 7 is the length of that prefix.
  const String stored = writer->Lines[3].substr(7);
  EXPECT_NE(stored, u"pa ss");
  Ref<TTestUserKindAction> back = NewAction(kID1);
  // UpdateProperty takes the stored form and decrypts it, so the store holds "pa ss" again.
  back->UpdateProperty(u"Secret", stored);
  // A name the definition does not have is ignored without an error and is not added to the store.
  // This happens when a project is older than its package.
  back->UpdateProperty(u"Gone", u"ignored");
  EXPECT_EQ(Value(back.get(), u"Secret"), u"pa ss");
  EXPECT_FALSE(back->HasProperty(u"Gone"));
  Ref<TTestUserKindAction> other = NewAction(kID1);
  // Text that cannot be decrypted reads as empty, but the action keeps the original. Saving writes
  // it back unchanged, so opening and saving a project does not destroy a secret that could not be
  // read.
  other->UpdateProperty(u"Secret", u"%%% not base64 %%%");
  EXPECT_EQ(Value(other.get(), u"Secret"), u"");
  auto again = Make<TValueWriter>();
  other->WriteProperties(again);
  EXPECT_EQ(again->Lines[3], u"Secret=%%% not base64 %%%");
}

TEST_F(UserActions, AReloadKeepsValuesAndScriptsAndAMissingDefinitionMarksTheActionInvalid) {
  // A clock that stands (behind the first load, even) must not make the reload look old.
  TFakeClock clock;
  TScopedClock scoped(clock);
  Ref<TTestUserKindAction> action = NewAction(kID1);
  Set(action.get(), u"Count", u"7");
  // Holds the old definition, so the later pointer comparison cannot be misled by a reused
  // address.
  const Ref<IZCUserActionDef> before = action->GetActionDef();  // the action keeps what it looked up
  Ref<IZCActionScript> script = action->GetScriptByName(u"OnStep");
  script->SetScript(u"x = 1\r\ny = 2");
  script->SetScriptLanguage(u"VBScript");
  script->AddBreakPoint(2);
  // The package changes: "Flag" goes, "Extra" comes.
  std::string changed = kProperties;
  // The number 38 is the exact length of the Flag element being replaced. A wrong count would
  // leave broken XML or eat into the Count element behind it.
  changed.replace(changed.find("<property name=\"Flag\" type=\"boolean\"/>"), 38, "<property name=\"Extra\" type=\"string\"/>");
  Write("p.pkg", PackageXML("P", PackageAction(kID1, "t.p", changed)));
  // Sets a time that is sure to differ from that of the first version, since two quick writes
  // could otherwise get the same one. It uses the file system's clock, which the fake clock does
  // not touch.
  fs::last_write_time(ToUTF8(File), fs::file_time_type::clock::now() + std::chrono::hours(1));
  ASSERT_TRUE(Services->ReloadPackage(File));
  // The action had already looked up and kept a definition. It must notice the reload and fetch
  // the new one, not go on with its copy.
  EXPECT_NE(before.get(), action->GetActionDef().get());
  EXPECT_EQ(Services->GetActionDef(kID1).get(), action->GetActionDef().get());
  // Rebuilds the properties and events from the new definition and carries over by name what still
  // exists: Count keeps "7", Extra appears and Flag is dropped.
  action->ReloadFromActionDef();
  EXPECT_TRUE(action->GetIsValid());
  EXPECT_EQ(Value(action.get(), u"Count"), u"7");
  EXPECT_TRUE(action->HasProperty(u"Extra"));
  EXPECT_FALSE(action->HasProperty(u"Flag"));
  // Fetched again, so the checks look at the script the action has now and not at an object held
  // from before.
  script = action->GetScriptByName(u"OnStep");
  EXPECT_EQ(script->GetScript(), u"x = 1\r\ny = 2");
  EXPECT_EQ(script->GetScriptLanguage(), u"VBScript");
  ASSERT_EQ(script->GetBreakPointCount(), 1);
  EXPECT_EQ(script->GetBreakPoint(0), 2);

  ASSERT_TRUE(Services->UnloadPackage(File));
  // With the package gone, asking for the definition throws. ReloadFromActionDef must cope with
  // that: it clears the id and marks the action invalid without throwing.
  EXPECT_THROW(action->GetActionDef(), Exception);
  action->ReloadFromActionDef();
  EXPECT_FALSE(action->GetIsValid());
  EXPECT_EQ(action->GetActionTypeID(), u"");
  EXPECT_EQ(action->InternalGetActionName(), u"Invalid Action (Action Definition Not Found)");
  Ref<TRecordingActionContext> context = Make<TRecordingActionContext>();
  action->StartAction(context);
  // An invalid action can still be started, but Execute refuses to run it and leaves exactly one
  // message in the context.
  EXPECT_FALSE(action->Execute());
  action->EndAction(false);  // the started action holds its context, which records the action
  EXPECT_EQ(context->Errors(), std::vector<String>{u"Action Definition Missing for this Action!"});
}

// The kind the runner reads at each step follows a package read again with another base, and an unloaded one.
TEST_F(UserActions, TheKindFollowsAReloadedDefinition) {
  TFakeClock clock;
  TScopedClock scoped(clock);
  Ref<TTestUserKindAction> action = NewAction(kID1);
  EXPECT_EQ(action->GetActionType(), TZCActionType::atStandardAction);
  EXPECT_EQ(action->GetActionType(), TZCActionType::atStandardAction);  // the kept definition answers again
  // The same id with a decision as its base, so the definition changes while the action keeps its
  // id.
  Write("p.pkg", PackageXML("P", PackageAction(kID1, "t.p", kProperties, "DotNet", "Decision Action")));
  fs::last_write_time(ToUTF8(File), fs::file_time_type::clock::now() + std::chrono::hours(1));
  ASSERT_TRUE(Services->ReloadPackage(File));
  // No ReloadFromActionDef is needed here: the kind is taken from the current definition when it
  // is asked for.
  EXPECT_EQ(action->GetActionType(), TZCActionType::atIfThenAction);
  ASSERT_TRUE(Services->UnloadPackage(File));
  // Without a definition the kind falls back to a standard action. It does not throw, although
  // GetActionDef does in the same state.
  EXPECT_EQ(action->GetActionType(), TZCActionType::atStandardAction);
}

TEST_F(UserActions, ValidationGoesThroughTheContextAndKindsAndListsFollowTheDefinition) {
  Ref<TTestUserKindAction> action = NewAction(kID1);
  Ref<IZCActionValidationError> error = Make<TZCActionValidationError>(u"", u"", u"", u"", -1);
  EXPECT_FALSE(action->Validate(error));
  // The error added by DoCustomValidate arrives in the caller's list as one "name=text" line.
  EXPECT_EQ(error->GetErrors()->Text(), u"Src=is wrong\r\n");
  EXPECT_EQ(action->GetActionType(), TZCActionType::atStandardAction);
  EXPECT_FALSE(action->IsLoopAction());
  EXPECT_FALSE(action->GetCanTimeout());
  // The definition does not allow a timeout, so switching it on has no effect and the property
  // still reads false.
  action->SetEnableTimeout(true);
  EXPECT_FALSE(action->GetEnableTimeout());
  TStringList hidden;
  action->GetHiddenProperties(&hidden);
  for (const char16_t* name : {u"ActionTypeID", u"PropertyStore", u"EnableTimeout", u"Timeoutlength"})
    EXPECT_GE(hidden.IndexOf(name), 0) << ToUTF8(name);
  EXPECT_EQ(action->InternalGetActionName(), u"At.p");
}

// ---- The information objects ----------------------------------------------------------------------------------

HRESULT InfoIDOf(IDispatch* info, const String& name, DISPID& id) {
  // Asks for one name, so a single id is enough room for the answer.
  return info->GetIDsOfNames(TGUID{}, &name, 1, 0, &id);
}

TEST_F(UserActions, TheUserActionInfoAnswersItsNamesAndFailsOnceTheActionIsGone) {
  Ref<TTestUserKindAction> action = NewAction(kID1);
  action->SetDescription(u"mine");
  // The info object does not keep the action alive. That is what the last part of this test relies
  // on.
  Ref<IDispatch> info(New<TZCUserActionInfo>(action.get(), action->GetPropertyStore()));
  struct Case {
    const char16_t* Name;
    // Fixed members have ids counting down from 999, while a property's id is its position in the
    // store: Src is 0 and Secret 3. The mixed spellings show that case is ignored.
    DISPID ID;
  } cases[] = {{u"Enabled", 999}, {u"IGNOREFAILURE", 998}, {u"description", 997}, {u"Src", 0}, {u"secret", 3}};
  for (const Case& c : cases) {
    // Starts at a value that no answer uses, so an id that was not written cannot pass.
    DISPID id = -2;
    EXPECT_EQ(InfoIDOf(info.get(), c.Name, id), S_OK);
    EXPECT_EQ(id, c.ID) << ToUTF8(c.Name);
  }
  DISPID unknown = 0;
  EXPECT_EQ(InfoIDOf(info.get(), u"Nope", unknown), DISP_E_UNKNOWNNAME);
  Variant result;
  // Asks for a property get and a method call at once, and the object must accept the pair as a
  // read. A method call alone is refused further down.
  EXPECT_EQ(DispatchInvoke(info.get(), 997, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, &result), S_OK);
  EXPECT_EQ(VarToStr(result), u"mine");
  EXPECT_EQ(DispatchInvoke(info.get(), 0, DISPATCH_PROPERTYPUT, {Variant(u"out.txt")}, nullptr), S_OK);
  EXPECT_EQ(Value(action.get(), u"Src"), u"out.txt");
  EXPECT_EQ(DispatchInvoke(info.get(), 0, DISPATCH_METHOD, {}, &result), E_NOTIMPL);
  EXPECT_EQ(DispatchInvoke(info.get(), -1, DISPATCH_PROPERTYGET, {}, &result), DISP_E_MEMBERNOTFOUND);
  // The store has six properties, so 40 lies past its end but below the fixed ids. This fails
  // differently from a negative id.
  EXPECT_EQ(DispatchInvoke(info.get(), 40, DISPATCH_PROPERTYGET, {}, &result), E_FAIL);
  Integer count = 1;
  EXPECT_EQ(info->GetTypeInfoCount(count), E_NOTIMPL);

  // Taken while the action still exists, to check a direct call on the same object later.
  Ref<IActionInfoPrivate> kept = Supports<IActionInfoPrivate>(info);
  // Drops the last reference, which destroys the action while the info object lives on. Through
  // dispatch the loss shows as E_UNEXPECTED, and a direct call throws an exception with a text.
  action = nullptr;
  EXPECT_EQ(DispatchInvoke(info.get(), 997, DISPATCH_PROPERTYGET, {}, &result), E_UNEXPECTED);
  EXPECT_EQ(MessageOf([&] { kept->EncryptString(u"x"); }), u"The action is no longer available");
}

TEST_F(UserActions, TheActionInfoNumbersItsFiftyOperationsByExactName) {
  Ref<TTestUserKindAction> action = NewAction(kID1);
  action->SetDescription(u"desc");
  Ref<TZCActionInfo> info = Make<TZCActionInfo>(action.get(), action->GetPropertyStore());
  Ref<IDispatch> dispatch(info.get());
  struct Case {
    const char16_t* Name;
    DISPID ID;
  } cases[] = {{u"Get_Enabled", 200},        {u"Get_EnvironmentBlock", 228}, {u"PrivateSendLogMessage", 229},
               {u"DecryptString", 240},      {u"PrivateSetLogTitle", 249},   {u"get_enabled", -1},
               {u"decryptstring", -1},       {u"Enabled", -1}};
  for (const Case& c : cases) {
    // Starts at -2, so the expected -1 proves that a failed lookup writes the id as well.
    DISPID id = -2;
    const HRESULT hr = InfoIDOf(dispatch.get(), c.Name, id);
    EXPECT_EQ(id, c.ID) << ToUTF8(c.Name);
    EXPECT_EQ(hr, c.ID < 0 ? DISP_E_UNKNOWNNAME : S_OK) << ToUTF8(c.Name);
  }
  Variant result;
  EXPECT_EQ(DispatchInvoke(dispatch.get(), 204, DISPATCH_METHOD, {}, &result), S_OK);
  EXPECT_EQ(VarToStr(result), u"desc");
  EXPECT_EQ(DispatchInvoke(dispatch.get(), 205, DISPATCH_METHOD, {Variant(u"new")}, &result), S_OK);
  EXPECT_EQ(action->GetDescription(), u"new");
  Variant secret;
  // Encrypts with 241 and decrypts with 240. The text in between is not compared, just the round
  // trip.
  EXPECT_EQ(DispatchInvoke(dispatch.get(), 241, DISPATCH_METHOD, {Variant(u"s3cret")}, &secret), S_OK);
  EXPECT_EQ(DispatchInvoke(dispatch.get(), 240, DISPATCH_METHOD, {secret}, &result), S_OK);
  EXPECT_EQ(VarToStr(result), u"s3cret");
  String text;
  // A text without an expression in it must come back unchanged and still count as a success.
  EXPECT_TRUE(info->PrivateTryExpandExpression(u"Src", u"plain", false, text));
  EXPECT_EQ(text, u"plain");
  action = nullptr;
  EXPECT_EQ(DispatchInvoke(dispatch.get(), 204, DISPATCH_METHOD, {}, &result), E_UNEXPECTED);
  EXPECT_EQ(MessageOf([&] { info->Action(); }), u"The action is no longer available");
}

// The package events as a script sees them: the list object and one event's name and parameters, read by name
// ignoring case, with the answers for a wrong call.
TEST_F(UserActions, TheScriptEventsObjectsAnswerTheirNamesAndRefuseWhatTheyDoNotTake) {
  Ref<TTestUserKindAction> action = NewAction(kID1);
  Ref<IInterface> eventsObject = ActionInfoOps::ScriptEvents(*action);
  Ref<IDispatch> events = Supports<IDispatch>(eventsObject);
  ASSERT_TRUE(events);
  // Looks up the name first and returns a failed lookup as it is, so DISP_E_UNKNOWNNAME comes from
  // the lookup and other codes from the call itself. A caller that cares about the code alone
  // passes no result, and the value goes into a local variant.
  auto get = [](IDispatch* d, const String& name, std::vector<Variant> args, Variant* result = nullptr) {
    DISPID id = -1;
    const HRESULT found = InfoIDOf(d, name, id);
    if (found != S_OK) return found;
    Variant ignored;
    return DispatchInvoke(d, id, DISPATCH_PROPERTYGET, std::move(args), result ? result : &ignored);
  };
  Variant count, event, none, text;
  EXPECT_EQ(get(events.get(), u"COUNT", {}, &count), S_OK);
  // Counts the events the package declares, not those of the base class.
  EXPECT_EQ(count.AsInteger(), 1);
  EXPECT_EQ(get(events.get(), u"ActionEvents", {Variant(0)}, &event), S_OK);
  // An index just past the end is not an error: the call succeeds with a null value, which a
  // script can test for.
  EXPECT_EQ(get(events.get(), u"ActionEvents", {Variant(1)}, &none), S_OK);
  EXPECT_TRUE(none.IsNull());
  EXPECT_EQ(get(events.get(), u"ActionEvents", {Variant::Null()}), E_INVALIDARG);
  EXPECT_EQ(get(events.get(), u"ActionEventsByName", {}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(get(events.get(), u"Missing", {}), DISP_E_UNKNOWNNAME);
  Variant result;
  EXPECT_EQ(DispatchInvoke(events.get(), 999, DISPATCH_PROPERTYGET, {}, &result), DISP_E_MEMBERNOTFOUND);
  // The id of a member that can be read must still refuse a write.
  EXPECT_EQ(DispatchInvoke(events.get(), 102, DISPATCH_PROPERTYPUT, {Variant(2)}, &result), E_NOTIMPL);

  Ref<IDispatch> onStep = Supports<IDispatch>(VariantInterface(event));
  ASSERT_TRUE(onStep);
  EXPECT_EQ(get(onStep.get(), u"EventName", {}, &text), S_OK);
  EXPECT_EQ(VarToStr(text), u"OnStep");
  EXPECT_EQ(get(onStep.get(), u"ParameterCount", {}, &count), S_OK);
  // The same three parameters that the action's own script has, so "Value" is again at index 2.
  EXPECT_EQ(count.AsInteger(), 3);
  EXPECT_EQ(get(onStep.get(), u"ParameterNames", {Variant(2)}, &text), S_OK);
  EXPECT_EQ(VarToStr(text), u"Value");
  DISPID values = -1;
  ASSERT_EQ(InfoIDOf(onStep.get(), u"parametervalues", values), S_OK);
  // The name is the index and comes first, and the new value follows.
  EXPECT_EQ(DispatchInvoke(onStep.get(), values, DISPATCH_PROPERTYPUT, {Variant(u"Value"), Variant(u"v")}, &result),
            S_OK);
  EXPECT_EQ(get(onStep.get(), u"ParameterValues", {Variant(u"Value")}, &text), S_OK);
  EXPECT_EQ(VarToStr(text), u"v");
}

// ---- A project that holds a user action ---------------------------------------------------------------------

// The project fixture holds one user action of the fixture package with a value of each property type; the
// package and the project are read as stored and written again byte for byte, in the text format and in KXXML.
class UserActionProjectFile : public UserActionPackages {
 protected:
  static fs::path Fixture(const char* name) { return fs::path(LUMACRON_FIXTURES) / "Project" / name; }

  void SetUp() override {
    // A kind's own class is known by its class name, as its plug-in registers it: KXXML stores that name.
    TSerializationRegistry::RegisterClass<TTestUserKindAction>();
    // The package comes from the stored fixtures and is named in full, so it does not matter that
    // the folder passed along is the empty temporary one.
    Services->LoadPackages(Folder(), false, FromUTF8(Fixture("useractions.pkg").string()), false);
    // A fatal failure in SetUp makes googletest skip the test body, so a package that does not
    // load is reported here and not as a puzzling difference in bytes.
    ASSERT_TRUE(Errors.empty()) << StringToUTF8(std::get<2>(Errors.front()));
  }

  // The project the fixtures hold, as a test builds it.
  static Ref<IZCProject> Sample() {
    Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
    Ref<TTestUserKindAction> action = Make<TTestUserKindAction>();
    // The type id has to come first, because it creates the store that the values below go into.
    action->SetActionTypeID(u"{4E1D7A8C-25B3-4F60-9C1E-7A2B5D8E3F01}");
    action->SetDescription(u"Every property type");
    // Fixed, so that building the project again gives the same bytes.
    action->SetObjectID(u"{4E1D7A8C-25B3-4F60-9C1E-7A2B5D8E3F02}");
    Ref<IPropertyStore> store = action->GetPropertyStore();
    store->Set_ValueAsStringByName(u"Text", u"a \"quoted\" text");
    store->Set_ValueAsStringByName(u"Lines", u"first\r\nsecond");
    store->Set_ValueAsStringByName(u"Count", u"42");
    store->Set_ValueAsStringByName(u"Flag", u"True");
    store->Set_ValueAsStringByName(u"When", u"31/01/2024 13:45:00");
    store->Set_ValueAsStringByName(u"Ratio", u"2.5");
    store->Set_ValueAsStringByName(u"Secret", u"pa ss");
    // The action goes under the root of the first action list, where the test looks for it.
    project->GetActionLists()->GetListByIndex(0)->GetRootAction()->AddChildAction(Ref<IZCAction>(action.get()));
    return project;
  }

  static std::string Bytes(TMemoryStream& stream) {
    // Takes the length from the stream, because the UTF-16 text contains zero bytes that would cut
    // a plain C string short.
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  }
  // The project in the text format, or as the KXXML writer stores the project object.
  static std::string Written(const Ref<IZCProject>& project, bool kxxml) {
    TMemoryStream stream;
    if (kxxml) {
      auto writer = Make<TKXXMLWriter>(false);
      EXPECT_TRUE(writer->WriteRootObject(Supports<ISerializable>(project)));
      // Set after the object is written into the writer but before saving, and it has to match how
      // the fixture was stored, or the bytes will differ.
      writer->SetPrettyFormat(true);
      EXPECT_TRUE(writer->SaveToStream(&stream));
    } else {
      EXPECT_TRUE(Make<TDSLProjectWriter>()->WriteToStream(project, &stream, nullptr, true));
    }
    return Bytes(stream);
  }
  static Ref<IZCProject> Read(const fs::path& file, bool kxxml) {
    const String name = FromUTF8(file.string());
    // The text format gets its reader from the factory by file name, while KXXML is read as a
    // plain object and then asked for its project interface.
    if (!kxxml) return TProjectReaderFactory::CreateReader(name)->LoadFromFile(name);
    auto reader = Make<TKXXMLReader>();
    // A failure here does not stop the function. The result may then be null, which the caller has
    // to check before using it.
    EXPECT_TRUE(reader->LoadFile(name)) << StringToUTF8(reader->GetErrorString());
    Ref<ISerializable> read;
    reader->ReadRootObject(nullptr, nullptr, read);
    return Supports<IZCProject>(read);
  }
};

TEST_F(UserActionProjectFile, ReadsWithItsPackageAndWritesTheSameBytes) {
  for (const char* name : {"useractions.lmp5", "useractions.kxxml"}) {
    SCOPED_TRACE(name);
    const fs::path fixture = Fixture(name);
    const bool kxxml = fixture.extension() == ".kxxml";
    // When the variable is set, the fixture is first written anew from Sample. The temporary
    // stream is closed at the end of this statement, so the read below sees the complete file.
    if (std::getenv("LUMACRON_UPDATE_GOLDEN")) std::ofstream(fixture, std::ios::binary) << Written(Sample(), kxxml);
    const std::string stored = ReadFileBytes(fixture);
    ASSERT_FALSE(stored.empty()) << "missing " << fixture;
    // The secret is stored encrypted, never in the clear (the files are UTF-16).
    EXPECT_EQ(stored.find(std::string("p\0a\0 \0s\0s\0", 10)), std::string::npos);
    // Finds "ecret" of the property name in the same encoding, which shows that the search above
    // could have found the plain password. The length of 10 is needed because the literals contain
    // zero bytes.
    EXPECT_NE(stored.find(std::string("e\0c\0r\0e\0t\0", 10)), std::string::npos);

    Ref<IZCProject> project = Read(fixture, kxxml);
    ASSERT_TRUE(project);
    Ref<IZCAction> root = project->GetActionLists()->GetListByIndex(0)->GetRootAction();
    ASSERT_EQ(root->GetChildActionCount(), 1);
    // Reaches the object behind the interface. The cast succeeds only if reading created the test
    // class for the stored type.
    auto* action = dynamic_cast<TTestUserKindAction*>(root->GetChildAction(0)->GetObjectImplmentation());
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->GetIsValid());
    // The same values as in Sample, so a change there must be repeated here.
    const std::vector<std::pair<String, String>> values = {
        {u"Text", u"a \"quoted\" text"}, {u"Lines", u"first\r\nsecond"}, {u"Count", u"42"}, {u"Flag", u"True"},
        {u"When", u"31/01/2024 13:45:00"}, {u"Ratio", u"2.5"},          {u"Secret", u"pa ss"}};
    for (const auto& [property, value] : values)
      EXPECT_EQ(action->GetPropertyStore()->Get_ValueAsStringByName(property), value) << StringToUTF8(property);

    // Writes the project that was read, not a fresh sample, so anything lost or changed while
    // reading shows up as a difference.
    EXPECT_EQ(Written(project, kxxml), stored);
  }
}

}  // namespace
}  // namespace Kestrix::Testing
