/*
 * Loads real fixture libraries through the package loader service and checks what they register,
 * what is reported and what remains after unloading. LoadPackages takes a text list, alone or
 * together with the saved list, announces each library through the feedback procedure and passes
 * failures to the error callback before going on. LoadPackage handles one library and raises
 * instead. What the libraries register lands in an action service, a variable manager and a
 * serialization registry that the fixture puts in place before it makes the loader. The last test
 * needs no library and checks the parsing and lookup of the list itself.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.Internal.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Packages/Kestrix.Core.Packages.List.h"
#include "Core/Packages/Kestrix.Core.Packages.LoaderService.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Kestrix.Core/Core/Variables/StandInNamespaceManager.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

namespace fs = std::filesystem;

namespace {
const char16_t* const kPluginVariable = u"TestPluginVariable";  // added by TestActions.so
}  // namespace

// Each test loads the fixture libraries into a registry and a system namespace of its own, with the options
// files in a temporary home.
class PackageLoader : public ::testing::Test {
 protected:
  // The two variables unset here steer and trace the fixture libraries: one names the entry that
  // shall raise, the other shows whether an Initialize has run. A value left over from outside
  // would distort the tests.
  PackageLoader() {
    env.Set("LUMACRON_APPDATA", (tmp.Path() / "user").string())
        .Set("LUMACRON_COMMON_APPDATA", (tmp.Path() / "common").string())
        .Set("XDG_RUNTIME_DIR", tmp.Str())
        .Set("TMPDIR", tmp.Str())
        .Unset("LUMACRON_TEST_PLUGIN_FAIL")
        .Unset("LUMACRON_TEST_PLUGIN_INITIALIZED");
    // Flattens each report to "reason|name|error", so a test can compare a whole sequence of
    // reports at once. With true as the answer, loading goes on to the next library.
    loader->SetErrorCallback([this](TPackageErrorReason reason, const String& name, const String& error) {
      errors.push_back(String(reason == TPackageErrorReason::erLoadingError    ? u"erLoadingError"
                              : reason == TPackageErrorReason::erAlreadyLoaded ? u"erAlreadyLoaded"
                                                                                : u"erCustomErrorMessage") +
                       u"|" + name + u"|" + error);
      return true;
    });
  }
  Ref<IVariableNameSpace> SystemVariables() { return variables->GetSystemVariableNamespace(); }
  static String Plugin(const char* file) { return FromUTF8(std::string(LUMACRON_TEST_PLUGINS_DIR "/") + file); }
  // A copy of a fixture library (one that registers no classes) under another folder or name.
  String CopyOf(const char* file, const std::string& to) {
    // Copying raises if the target already exists, so each copy in a test needs a name of its own.
    const fs::path target = tmp.Path() / to;
    fs::create_directories(target.parent_path());
    fs::copy_file(ToUTF8(Plugin(file)), target);
    return FromUTF8(target.string());
  }
  // Collects the messages in order. Tests that do not look at them pass nullptr instead.
  TPackageLoadFeedbackProc Feedback() {
    return [this](const String& msg) { feedback.push_back(msg); };
  }
  // The same service seen through its internal interface, which tells the package a class came
  // from.
  Ref<IActionServiceInternal> Internal() { return Supports<IActionServiceInternal>(service.get()); }

  TempDir tmp;
  TScopedEnv env;
  TSerializationRegistry::TScopedRegistrations serialization;
  // The services and their overrides are declared before the loader, so the loader and the
  // libraries it loads meet the test's own objects and not the process-wide ones.
  Ref<ICoreActionService> service = NewCoreActionService();
  // The lambda holds its own reference to the service, so the override does not depend on the
  // member staying set.
  TCoreIoC::TScopedOverride<ICoreActionService> installed{true, [s = service] { return s; }};
  Ref<TStandInManager> variables = Make<TStandInManager>();
  TCoreIoC::TScopedOverride<IGlobalVariableNameSpaceManager> installedVariables{
      true, [m = variables] { return Ref<IGlobalVariableNameSpaceManager>(m.get()); }};
  Ref<ICorePackageLoaderService> loader = NewCorePackageLoaderService();
  std::vector<String> errors;
  std::vector<String> feedback;
};

TEST_F(PackageLoader, AnExclusiveListLoadsItsLibrariesInOrderAndIgnoresTheSavedLists) {
  // This library has no Initialize entry and would be reported if it were loaded. The empty error
  // list below thus proves that the saved list was left out.
  Ref<IZCPackagesList> saved = GetPackagesList();
  saved->AddKnownPackage(Plugin("NoInitialize.so"), u"Saved", true);
  saved->Save();

  const String actions = Plugin("TestActions.so");
  const String needed = Plugin("NoRegister.so");
  // Items are "path=description" separated by semicolons. The doubled semicolon makes an empty
  // item, which counts among the three known packages but yields no description; an item without a
  // description is described by its path.
  EXPECT_TRUE(loader->LoadPackages(false, true, Feedback(), actions + u"=Test actions;;" + needed));
  // In exclusive mode the message names the path, in the other mode the description followed by
  // dots. The empty message at the end clears the display.
  EXPECT_EQ((std::vector<String>{u"Loading  : " + actions, u"Loading  : " + needed, u""}), feedback);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(3, loader->GetKnownPackages().Count());
  EXPECT_EQ((std::vector<String>{u"Test actions", needed}), loader->GetKnownPackageDescriptions().ToStringArray());
  // The library with a registration entry is recorded as loaded; the other one is loaded but not recorded.
  EXPECT_TRUE(loader->IsPackageLoaded(actions));
  EXPECT_FALSE(loader->IsPackageLoaded(needed));

  TZCActionClass cls = service->FindActionClass(u"Test Plugin Action");
  ASSERT_NE(nullptr, cls);
  EXPECT_EQ(u"TZCTestPluginAction", cls->ClassName());
  EXPECT_EQ(actions, Internal()->GetPackageByActionName(u"Test Plugin Action"));
  // After LoadPackages no package is current, so a class registered later is not credited to the
  // last library.
  EXPECT_EQ(u"", Internal()->GetCurrentPackage());
  auto category = Supports<ICoreActionServiceEx>(service.get())->GetCategories();
  ASSERT_EQ(1u, category.size());
  EXPECT_EQ(u"Test", category[0]->GetName());

  Ref<IVariable> variable = SystemVariables()->GetVariable(kPluginVariable);
  ASSERT_TRUE(variable);
  EXPECT_EQ(u"loaded", variable->GetAsString());
  // The library's variable arrived in the manager that the fixture installed, together with its
  // group and comment.
  EXPECT_EQ(u"System", variable->GetGroupName());
  EXPECT_EQ(u"Set by the test plug-in", variable->GetComment());
}

// Two copies in different folders share one file name, and that alone makes the second count as
// already loaded.
TEST_F(PackageLoader, ALibraryIsLoadedOncePerFileName) {
  const String first = CopyOf("NoRegister.so", "one/Shared.so");
  const String second = CopyOf("NoRegister.so", "two/Shared.so");
  // The second item ends in "=" with nothing behind it. The report shows this as "No Description",
  // while the known list keeps the text with its equals sign.
  loader->LoadPackages(false, false, Feedback(), first + u"=First;" + second + u"=");
  // The second library is not announced: it is recognised as a duplicate before any loading
  // message.
  EXPECT_EQ((std::vector<String>{u"Loading  : First...", u""}), feedback);
  EXPECT_EQ(std::vector<String>{u"erAlreadyLoaded|" + second + u" ( - No Description - )|"}, errors);
  EXPECT_EQ((std::vector<String>{u"First", second + u"="}), loader->GetKnownPackageDescriptions().ToStringArray());

  // A later call meets every library recorded as loaded; one without a registration entry is not recorded,
  // so it is loaded again, and its namesake is met again.
  const String actions = Plugin("TestActions.so");
  errors.clear();
  loader->LoadPackages(false, false, nullptr, actions + u"=Test actions");
  // Only the reports of the next call are compared. That call gets an empty list and still goes
  // through the libraries known from before.
  errors.clear();
  loader->LoadPackages(false, false, nullptr, String());
  EXPECT_EQ((std::vector<String>{u"erAlreadyLoaded|" + second + u" ( - No Description - )|",
                                 u"erAlreadyLoaded|" + actions + u" (Test actions)|"}),
            errors);
}

TEST_F(PackageLoader, OnlyLibrariesAreLoadedWhateverTheCaseOfTheirExtension) {
  const String upper = CopyOf("NoRegister.so", "Upper.SO");
  // The two other items do not exist on disk, so an attempt to load them would be reported. They
  // are dropped silently and do not appear among the known packages either.
  loader->LoadPackages(false, true, Feedback(), upper + u";" + FromUTF8(tmp.Str()) + u"/Actions.pkgx;other.txt");
  EXPECT_EQ((std::vector<String>{u"Loading  : " + upper, u""}), feedback);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(std::vector<String>{upper}, loader->GetKnownPackageDescriptions().ToStringArray());
}

TEST_F(PackageLoader, DisabledPackagesOfTheSavedListAreNotLoaded) {
  const String actions = Plugin("TestActions.so");
  const String needed = Plugin("NoRegister.so");
  Ref<IZCPackagesList> saved = GetPackagesList();
  // The last argument is the enabled flag. A disabled entry is left out of the known packages
  // altogether, which is why the count below is 1 and not 2.
  saved->AddKnownPackage(actions, u"Test actions", false);
  saved->AddKnownPackage(needed, u"Needed", true);
  saved->Save();
  // With an empty text and the exclusive flag off, the packages come from the saved list alone.
  loader->LoadPackages(false, false, Feedback(), String());
  EXPECT_EQ((std::vector<String>{u"Loading  : Needed...", u""}), feedback);
  EXPECT_EQ(1, loader->GetKnownPackages().Count());
  EXPECT_FALSE(loader->IsPackageLoaded(actions));
  EXPECT_EQ(nullptr, service->FindActionClass(u"Test Plugin Action"));
}

TEST_F(PackageLoader, FailingLibrariesAreReportedWithTheirPathAndLoadingGoesOn) {
  const String needed = Plugin("NoRegister.so");
  const String raising = Plugin("RaisingRegister.so");
  const String noInit = Plugin("NoInitialize.so");
  const String text = Plugin("NotALibrary.so");
  const String stale = Plugin("StaleStamp.so");
  const String actions = Plugin("TestActions.so");
  // The four failing libraries stand between two good ones. The last one can only be recorded if
  // each failure before it let the loop go on.
  loader->LoadPackages(false, false, nullptr,
                       needed + u";" + raising + u";" + noInit + u";" + text + u";" + stale + u";" + actions);
  ASSERT_EQ(4u, errors.size());
  EXPECT_EQ(u"erLoadingError|" + raising + u"|The second type could not be registered", errors[0]);
  EXPECT_EQ(u"erLoadingError|" + noInit + u"|Invalid package \"" + noInit + u"\": no Initialize export", errors[1]);
  // Only the beginning is compared, because the rest is the system's own text and differs between
  // systems.
  const String cantLoad = u"erLoadingError|" + text + u"|Can't load package \"" + text + u"\": ";
  EXPECT_EQ(cantLoad, errors[2].substr(0, cantLoad.size()));
  // The search starts behind the compared part, which already holds the path twice and would match
  // by itself.
  EXPECT_NE(String::npos, errors[2].find(text, cantLoad.size())) << "the system's text names the file too";
  EXPECT_EQ(u"erLoadingError|" + stale + u"|Invalid package \"" + stale +
                u"\": it was built for another version of the engine",
            errors[3]);
  EXPECT_FALSE(loader->IsPackageLoaded(stale));
  // What the raising library registered before it failed stays, under its package.
  EXPECT_NE(nullptr, service->FindActionClass(u"Raising Plugin Action"));
  EXPECT_EQ(raising, Internal()->GetPackageByActionName(u"Raising Plugin Action"));
  EXPECT_TRUE(loader->IsPackageLoaded(actions));
  // Keeping the class does not make the library count as loaded: it is recorded only when its
  // registration has run to the end.
  EXPECT_FALSE(loader->IsPackageLoaded(raising));
  EXPECT_FALSE(loader->IsPackageLoaded(needed));
}

// Every library is held to the engine's build stamp before any of its entries runs, also one that registers
// nothing, and one without a stamp at all.
TEST_F(PackageLoader, ALibraryWithoutTheEnginesStampIsRefusedBeforeItsInitializeRuns) {
  const std::vector<String> libraries{Plugin("StaleStamp.so"), Plugin("StaleLibrary.so"), Plugin("NoStamp.so")};
  // An outdated stamp and a missing one give the same message, so one text serves for all three.
  auto refusal = [](const String& library) {
    return u"Invalid package \"" + library + u"\": it was built for another version of the engine";
  };
  loader->LoadPackages(false, false, nullptr, libraries[0] + u";" + libraries[1] + u";" + libraries[2]);
  std::vector<String> expected;
  for (const String& library : libraries) expected.push_back(u"erLoadingError|" + library + u"|" + refusal(library));
  EXPECT_EQ(expected, errors);
  for (const String& library : libraries) {
    SCOPED_TRACE(ToUTF8(library));
    EXPECT_FALSE(loader->IsPackageLoaded(library));
    // The same refusal reaches a direct caller as an exception. A new loader is used each time, so
    // nothing from the call above can affect the result.
    EXPECT_EQ(u"EPackageError: " + refusal(library),
              MessageOf([&] { NewCorePackageLoaderService()->LoadPackage(library, NewPackageLoadContext(false)); },
                        TMessageForm::ClassAndMessage));
  }
  // The fixture cleared this variable, so it would now be set if one of the refused libraries had
  // run its Initialize.
  EXPECT_EQ(nullptr, std::getenv("LUMACRON_TEST_PLUGIN_INITIALIZED"));
}

TEST_F(PackageLoader, AnEntryThatRaisesOnRequestIsReportedWithItsMessage) {
  const String actions = Plugin("TestActions.so");
  // Must be set before the load, since the library raises in whichever entry the variable names at
  // that time.
  env.Set("LUMACRON_TEST_PLUGIN_FAIL", "Initialize");
  loader->LoadPackages(false, false, nullptr, actions);
  EXPECT_EQ(std::vector<String>{u"erLoadingError|" + actions + u"|Initialize failed on request"}, errors);
  EXPECT_EQ(nullptr, service->FindActionClass(u"Test Plugin Action"));

  // Finalize's failure comes after every library is released.
  env.Set("LUMACRON_TEST_PLUGIN_FAIL", "Finalize");
  // The failed attempt above does not block a new one: with the variable now naming Finalize,
  // Initialize succeeds and the library loads.
  ASSERT_NE(0u, loader->LoadPackage(actions, NewPackageLoadContext(false)));
  EXPECT_EQ(u"EPackageError: Finalize failed on request",
            MessageOf([&] { loader->UnloadAll(); }, TMessageForm::ClassAndMessage));
  // The library counts as unloaded although its Finalize raised.
  EXPECT_FALSE(loader->IsPackageLoaded(actions));
}

TEST_F(PackageLoader, LoadPackageLoadsOnceAndPassesFailuresOn) {
  const String actions = Plugin("TestActions.so");
  const Ref<IPackageLoadContext> context = NewPackageLoadContext(true);
  // The result has three meanings: a real module handle, 1 for a library that is already loaded,
  // and 0 for one that has no registration entry. A caller must not treat 1 as a handle.
  const HMODULE module = loader->LoadPackage(actions, context);
  EXPECT_GT(module, 1u);
  EXPECT_EQ(1u, loader->LoadPackage(actions, context));
  // Loaded without a description, the library is recorded with its file name in that place.
  EXPECT_EQ(std::vector<String>{actions + u"=TestActions.so"}, loader->GetKnownPackages().ToStringArray());
  // The current package stays the library's.
  EXPECT_EQ(actions, Internal()->GetCurrentPackage());
  EXPECT_EQ(0u, loader->LoadPackage(Plugin("NoRegister.so"), context));
  const String text = Plugin("NotALibrary.so");
  const String expected = u"EPackageError: Can't load package \"" + text + u"\": ";
  // The failure comes out as an exception. As above, only the part before the system's text can be
  // compared.
  const String raised = MessageOf([&] { loader->LoadPackage(text, context); }, TMessageForm::ClassAndMessage);
  EXPECT_EQ(expected, raised.substr(0, expected.size()));
}

TEST_F(PackageLoader, TypesStayRegisteredAfterTheirLibraryIsUnloaded) {
  const String actions = Plugin("TestActions.so");
  loader->LoadPackages(false, false, nullptr, actions);
  ASSERT_TRUE(loader->IsPackageLoaded(actions));
  loader->UnloadAll();
  EXPECT_FALSE(loader->IsPackageLoaded(actions));
  // The entry stays in the known list after unloading; just its handle goes back to 0.
  EXPECT_EQ(0u, loader->GetKnownPackages().GetHModule(0));
  TZCActionClass cls = service->FindActionClass(u"Test Plugin Action");
  ASSERT_NE(nullptr, cls);
  // Creating an action runs code that came with the library, so that code has to stay usable after
  // UnloadAll.
  Ref<IZCAction> action = cls->Create();
  EXPECT_EQ(u"Test Plugin Action", action->InternalGetActionName());
  EXPECT_EQ(cls->Info(), TSerializationRegistry::FindClass(u"action.testplugin"));
}

TEST(PackageList, EntriesAreFoundByTheirPathIgnoringCase) {
  struct Case {
    const char16_t* list;
    std::vector<String> entries;
  };
  // Empty items are kept, except that a semicolon at the very end starts no further item: "a.so;"
  // gives one entry, ";" gives one empty entry and an empty text gives none.
  const Case cases[] = {
      {u"a.so;;b.so", {u"a.so", u"", u"b.so"}},
      {u"a.so;", {u"a.so"}},
      {u";", {u""}},
      {u"", {}},
      {u"a.so=First;b.so", {u"a.so=First", u"b.so"}},
  };
  for (const Case& c : cases) {
    TPackageList list;
    list.LoadFromCommaDelimitedList(c.list);
    EXPECT_EQ(c.entries, list.ToStringArray()) << ToUTF8(c.list);
  }
  TPackageList list;
  list.LoadFromCommaDelimitedList(u"/p/A.so=First;/p/b.so");
  EXPECT_EQ(0, list.PackageIndex(u"/P/a.SO"));
  // The search compares the path alone. A description in the searched text is ignored, just as the
  // one stored with the first entry was.
  EXPECT_EQ(1, list.PackageIndex(u"/p/b.so=Other description"));
  EXPECT_EQ(-1, list.PackageIndex(u"/p/c.so"));
  EXPECT_TRUE(list.PackageInList(u"/p/b.so", false));
  // With true as the second argument an entry must also be loaded, which means that its handle is
  // not 0. Setting 42 below turns the answer around.
  EXPECT_FALSE(list.PackageInList(u"/p/b.so", true));
  list.SetHModule(1, 42);
  EXPECT_TRUE(list.PackageInList(u"/p/b.so", true));
  list.RemovePackage(u"/P/A.SO");
  EXPECT_EQ(std::vector<String>{u"/p/b.so"}, list.ToStringArray());
  // Removing the first entry moves the second from index 1 to 0, and its handle has to move with
  // it.
  EXPECT_EQ(42u, list.GetHModule(0));
}

}  // namespace Kestrix::Testing
