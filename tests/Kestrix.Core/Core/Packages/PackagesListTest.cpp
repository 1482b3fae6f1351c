/*
 * Checks a list of packages both in memory and through the option files that it saves to. The
 * fixture points the storage variables into a temporary folder. Each test then changes the list
 * and looks at it through its own queries, and where saving matters it also reads the stored
 * sections with a separate reader or loads a second list. Known packages go to the machine
 * options, while disabled ones are stored in the user options under their bare file name. The last
 * test needs no fixture, since it covers only the path helpers.
 */
#include <gtest/gtest.h>

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Packages/Kestrix.Core.Packages.List.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Classes.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

// The options files live in a temporary home of each test's own.
class PackagesList : public ::testing::Test {
 protected:
  // Members are built before this body runs, so the list object already exists when the variables
  // change. The tests call Save and Load only afterwards.
  PackagesList() {
    env.Set("LUMACRON_APPDATA", (tmp.Path() / "user").string())
        .Set("LUMACRON_COMMON_APPDATA", (tmp.Path() / "common").string())
        .Set("XDG_RUNTIME_DIR", tmp.Str())
        .Set("TMPDIR", tmp.Str());
  }
  // Reads a stored section through a fresh reader, so a test sees what was written and not what
  // the list still holds in memory. Each entry becomes "name=value", and an entry without a value
  // keeps its "=", as in "Relative.so=".
  static std::vector<String> Section(TZCOptionType type, const char16_t* section) {
    Ref<IZCOptionsReader> reader = NewOptionsReader(type);
    reader->SetKey(section, false);
    TStringList names;
    reader->ReadCurrentSectionNames(&names);
    std::vector<String> lines;
    for (Integer i = 0; i < names.Count(); ++i) lines.push_back(names[i] + u"=" + reader->ReadString(names[i], u""));
    return lines;
  }
  static std::vector<String> Names(const Ref<IZCPackagesList>& list) {
    std::vector<String> names;
    for (Integer i = 0; i < list->GetCount(); ++i) names.push_back(list->GetName(i) + u"=" + list->GetValue(i));
    return names;
  }

  // Declared before env because members are destroyed in reverse order: env goes first, while the
  // folder still exists.
  TempDir tmp;
  TScopedEnv env;
  const String app = TPathUtils::GetAppPath();  // with its trailing separator
  Ref<IZCPackagesList> list = GetPackagesList();
};

TEST_F(PackagesList, SaveWritesNamesBelowTheProgramFolderRelativeToItAndLoadMakesThemAbsolute) {
  list->EnablePackage(app + u"plugins/Below.so");  // unknown: added with itself as description
  list->AddKnownPackage(u"/elsewhere/Outside.so", u"Outside", true);
  list->AddKnownPackage(u"plugins/Relative.so", u"Relative", false);
  EXPECT_EQ((std::vector<String>{app + u"plugins/Below.so=" + app + u"plugins/Below.so",
                                 u"/elsewhere/Outside.so=Outside", app + u"plugins/Relative.so=Relative"}),
            Names(list));
  list->Save();
  EXPECT_EQ((std::vector<String>{u"plugins/Below.so=" + app + u"plugins/Below.so", u"/elsewhere/Outside.so=Outside",
                                 u"plugins/Relative.so=Relative"}),
            Section(ktMachine, u"KnownPackages"));
  EXPECT_EQ(std::vector<String>{u"Relative.so="}, Section(ktUser, u"DisabledPackages"));

  Ref<IZCPackagesList> back = GetPackagesList();
  back->Load();
  EXPECT_EQ(Names(list), Names(back));
  // The order survives the round trip, so index 0 is still Below.so and index 2 the disabled
  // Relative.so.
  EXPECT_TRUE(back->IsEnabledByIndex(0));
  EXPECT_FALSE(back->IsEnabledByIndex(2));
  EXPECT_FALSE(back->IsEnabled(u"Relative.so"));
}

TEST_F(PackagesList, EnablingAndDisablingWorkOnFileNames) {
  EXPECT_FALSE(list->IsEnabled(u"/p/Unknown.so"));
  list->AddKnownPackage(u"/p/One.so", u"One", true);
  list->DisablePackage(u"/other/One.so");  // another folder: not known, nothing happens
  EXPECT_TRUE(list->IsEnabled(u"/p/One.so"));
  // The match also ignores case: "one.SO" finds "/p/One.so".
  list->DisablePackage(u"one.SO");  // a bare file name finds its entry
  EXPECT_FALSE(list->IsEnabled(u"/p/One.so"));
  list->DisablePackage(u"/p/One.so");  // once only
  list->Save();
  EXPECT_EQ(std::vector<String>{u"One.so="}, Section(ktUser, u"DisabledPackages"));
  list->EnablePackage(u"/p/One.so");
  EXPECT_TRUE(list->IsEnabled(u"/p/One.so"));
  EXPECT_EQ(1, list->GetCount());
}

TEST_F(PackagesList, RemovedUserPackagesAreRememberedUntilAddedAgain) {
  list->AddKnownPackage(u"/p/Actions.pkgx", u"Actions", false);
  list->AddKnownPackage(u"/p/Library.so", u"Library", true);
  // A ".pkg" name also finds its ".pkgx" twin; a bare file name finds its entry.
  EXPECT_EQ(0, list->KnownPackageIndex(u"/p/Actions.pkg"));
  EXPECT_EQ(1, list->KnownPackageIndex(u"library.so"));
  EXPECT_EQ(-1, list->KnownPackageIndex(u"/p/Other.so"));

  list->RemoveKnownPackage(0);
  EXPECT_TRUE(list->IsRemovedActionDefPackage(u"/anywhere/Actions.pkgx"));
  EXPECT_FALSE(list->IsKnown(u"/p/Actions.pkgx"));
  // Removing Actions.pkgx moved Library.so down from index 1 to 0.
  list->RemoveKnownPackage(0);  // a library is not remembered
  EXPECT_FALSE(list->IsRemovedActionDefPackage(u"/p/Library.so"));
  list->AddKnownPackage(u"/p/Actions.pkgx", u"Actions", true);
  EXPECT_FALSE(list->IsRemovedActionDefPackage(u"/p/Actions.pkgx"));
  EXPECT_TRUE(list->IsEnabled(u"/p/Actions.pkgx"));  // removing it took it off the disabled list too

  // Marking a package as removed also takes it off the known list, which leaves the count at 0.
  // The comparison ignores both folder and case.
  list->AddRemovedActionDefPackage(u"/P/ACTIONS.pkgx");
  EXPECT_EQ(0, list->GetCount());
  EXPECT_TRUE(list->IsRemovedActionDefPackage(u"Actions.pkgx"));
  list->AddKnownPackage(u"/p/a.so", u"", true);
  list->AddKnownPackage(u"/p/b.so", u"", true);
  list->Clear();
  EXPECT_EQ(0, list->GetCount());
}

TEST(PackagePaths, NamesWithoutALeadingSlashLieBelowTheProgramFolder) {
  const String app = TPathUtils::GetAppPath();
  EXPECT_EQ(u"/abs/x.so", PackagePathToAbsolute(u"/abs/x.so"));
  EXPECT_EQ(app + u"sub/x.so", PackagePathToAbsolute(u"sub/x.so"));
  // Slash and backslash both end a folder name, and the case of the file name is kept.
  EXPECT_EQ(u"x.SO", PackageFileName(u"/a\\b/x.SO"));
  // Only a dot in the file name counts. The one in the folder "a.b" must not yield an extension,
  // as the next check shows for a name without one.
  EXPECT_EQ(u".SO", PackageFileExt(u"/a.b/x.SO"));
  EXPECT_EQ(u"", PackageFileExt(u"/a.b/x"));
}

}  // namespace Kestrix::Testing
