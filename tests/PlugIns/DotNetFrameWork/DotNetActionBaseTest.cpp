#include <gtest/gtest.h>

#include <fstream>

#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "DotNetTestSupport.h"
#include "ZCDotNetToolResolver.h"
#include "ZCDotNetUtils.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

namespace fs = std::filesystem;

// No CLR options are registered in this program: the default framework is "v4.0", which the tree lacks,
// while the SDK default falls back to the last entry with an SDK ("v2.0").
class DotNetActionVersions : public ::testing::Test {
 protected:
  TFrameworkTree tree;
  TActionRun run;
};

TEST_F(DotNetActionVersions, ANewActionStartsOnItsMinimumWhenTheDefaultIsUnsupported) {
  Ref<IZCAction> compiler = NewAction(u"Precompile ASP.NET 2.0 Application");
  EXPECT_EQ(u"True", Get(compiler, u"OverrideSDKDefault"));
  EXPECT_EQ(u"v2.0", Get(compiler, u"SDKVersion"));
  Ref<IZCAction> regasm = NewAction(u"Register Assembly in COM [REGASM]");
  EXPECT_EQ(u"True", Get(regasm, u"OverrideSDKDefault"));
  EXPECT_EQ(u"v1.0", Get(regasm, u"SDKVersion"));
  // The cache actions always start on the default SDK.
  Ref<IZCAction> gac = NewAction(u"GAC Install");
  EXPECT_EQ(u"False", Get(gac, u"OverrideSDKDefault"));
  EXPECT_EQ(u"v2.0", Get(gac, u"SDKVersion"));
}

TEST_F(DotNetActionVersions, TheStoredVersionCountsOnlyWhileTheOverrideIsSet) {
  Ref<IZCAction> gac = NewAction(u"GAC Install");
  // Stored order: the override first, so a project saved on the default keeps following it.
  Set(gac, u"OverrideSDKDefault", u"False");
  Set(gac, u"SDKVersion", u"v1.1");
  EXPECT_EQ(u"v2.0", Get(gac, u"SDKVersion"));
  Set(gac, u"OverrideSDKDefault", u"True");
  EXPECT_EQ(u"v2.0", Get(gac, u"SDKVersion"));  // what the constructor kept
  Set(gac, u"SDKVersion", u"v1.1");
  EXPECT_EQ(u"v1.1", Get(gac, u"SDKVersion"));
}

TEST_F(DotNetActionVersions, TheVersionCheckStopsTheActionWithItsText) {
  const String tail = u") is not installed. Change the version in the action properties or the default in the Zelcor Options.";
  struct Case {
    const char16_t* action;
    const char16_t* version;
    const char16_t* architecture;
    String error;
  } cases[] = {
      {u"Precompile ASP.NET 2.0 Application", u"v2.0", u"ta64",
       u"The .NET Framework version you are trying to use (v2.0 64-bit" + tail},
      {u"Precompile ASP.NET 2.0 Application", u"v1.1", u"ta32",
       u"The current SDK version (v1.1) is less than the minimum version required (v2.0)"},
      {u"Register Assembly in COM [REGASM]", u"v3.5", u"ta32",
       u"The .NET Framework version you are trying to use (v3.5" + tail},
      {u"GAC Install", u"v1.1", u"ta32", u"The .NET SDK version you are trying to use (v1.1" + tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUTF8(String(c.action) + u" " + c.version));
    Ref<IZCAction> action = NewAction(c.action);
    Set(action, u"OverrideSDKDefault", u"True");
    Set(action, u"SDKVersion", c.version);
    Set(action, u"Architecture", c.architecture);
    Set(action, u"AssemblyPath", u"a.dll");
    EXPECT_FALSE(run.Run(action));
    EXPECT_EQ(std::vector<String>{c.error}, run.Texts(TStatusTag::Error));
  }
}

TEST_F(DotNetActionVersions, AnActionFollowingAnUnknownDefaultFailsOnTheVersionNone) {
  Ref<IZCAction> regasm = NewAction(u"Register Assembly in COM [REGASM]");
  Set(regasm, u"OverrideSDKDefault", u"False");
  EXPECT_EQ(u"None", Get(regasm, u"SDKVersion"));
  Set(regasm, u"AssemblyPath", u"a.dll");
  EXPECT_FALSE(run.Run(regasm));
  EXPECT_EQ(std::vector<String>{u"The current SDK version (None) is less than the minimum version required (v1.0)"},
            run.Texts(TStatusTag::Error));
}

TEST_F(DotNetActionVersions, AMissingToolIsReportedUnderItsPathAndATabledOneInAnotherCaseIsRun) {
  Ref<IZCAction> regasm = NewAction(u"Register Assembly in COM [REGASM]");
  Set(regasm, u"SDKVersion", u"v2.0");
  Set(regasm, u"AssemblyPath", u"a.dll");
  EXPECT_FALSE(run.Run(regasm));
  const String missing = FromUTF8((tree.Framework20() / "Regasm.exe").string());
  EXPECT_EQ(std::vector<String>{u"Exe : " + missing + u" - does not exist!"}, run.Texts(TStatusTag::Error));

  TToolStandIn tool = tree.Tool(tree.Framework20(), "regasm.exe");
  EXPECT_TRUE(run.Run(regasm)) << ToUTF8(run.Messages().back());
  EXPECT_TRUE(tool.Ran());
  // The tool's own folder is its starting folder.
  EXPECT_EQ(fs::canonical(tree.Framework20()).string(), tool.Folder());
}

TEST_F(DotNetActionVersions, StartFailuresAndNonZeroExitsFailTheAction) {
  TToolStandIn tool = tree.Tool(tree.Framework20(), "Regasm.exe");
  Ref<IZCAction> regasm = NewAction(u"Register Assembly in COM [REGASM]");
  Set(regasm, u"SDKVersion", u"v2.0");
  Set(regasm, u"AssemblyPath", u"a.dll");
  tool.ExitCode(3).Stdout("out line\n").Stderr("err line\n");
  EXPECT_FALSE(run.Run(regasm));
  const std::vector<String> errors = run.Texts(TStatusTag::Error);
  EXPECT_NE(errors.end(), std::find(errors.begin(), errors.end(), u"err line"));
  const std::vector<String> infos = run.Texts(TStatusTag::Information);
  EXPECT_NE(infos.end(), std::find(infos.begin(), infos.end(), u"out line"));
  EXPECT_NE(errors.end(), std::find_if(errors.begin(), errors.end(),
                                       [](const String& e) { return e.ends_with(u"Regasm.exe returned : 3"); }));

  tool.ExitCode(0).Stdout("").Stderr("").Executable(false);
  EXPECT_FALSE(run.Run(regasm));
  EXPECT_FALSE(tool.Ran());
  EXPECT_FALSE(run.Texts(TStatusTag::Error).empty());
}

// A project reading's cache of folder listings finds what the file system is asked for one path at a time.
TEST(DotNetToolResolver, FindsTheToolByCaseAndByMonosNameAndLeavesAMissingOneAsAsked) {
  TempDir dir;
  for (const char* name : {"regasm.exe", "mcs.exe", "Exact.exe", "Target.cs", "Twin.cs", "TWIN.cs"})
    std::ofstream(dir.Path() / name) << "x";
  fs::create_directory(dir.Path() / "Folder.cs");
  fs::create_directory(dir.Path() / "real");
  fs::create_symlink(dir.Path() / "Target.cs", dir.Path() / "Link.cs");
  fs::create_directory_symlink(dir.Path() / "real", dir.Path() / "LinkedFolder.cs");
  fs::create_symlink(dir.Path() / "gone", dir.Path() / "Dangling.cs");
  const String folder = dir.Text() + u"/";
  const struct {
    const char16_t* asked;
    const char16_t* found;
  } cases[] = {
      {u"Exact.exe", u"Exact.exe"}, {u"Regasm.exe", u"regasm.exe"}, {u"csc.exe", u"mcs.exe"},
      {u"CSC.EXE", u"mcs.exe"},     {u"xbuild.exe", u"xbuild.exe"}, {u"msbuild.exe", u"msbuild.exe"},
      // A link counts for what it leads to; a folder is never taken for the file.
      {u"Link.cs", u"Link.cs"},     {u"link.CS", u"Link.cs"},       {u"folder.cs", u"folder.cs"},
      {u"Folder.cs", u"Folder.cs"}, {u"linkedfolder.cs", u"linkedfolder.cs"},
      {u"dangling.cs", u"Dangling.cs"}, {u"Dangling.cs", u"Dangling.cs"}, {u"", u""},
  };
  TDotNetFolderCache cache;
  for (const auto& c : cases) {
    EXPECT_EQ(folder + c.found, ResolveDotNetTool(folder + c.asked)) << ToUTF8(c.asked);
    EXPECT_EQ(folder + c.found, cache.Resolve(folder + c.asked)) << ToUTF8(c.asked);
  }
  for (const char16_t* path : {u"", u"gacutil.exe", u"/no/such/folder/Regasm.exe", u"x:\\Regasm.exe"}) {
    EXPECT_EQ(path, ResolveDotNetTool(path));
    EXPECT_EQ(path, cache.Resolve(path));
  }
  // The path rules also cut a name at a '\\' or ':', so such a name is not looked for in the listing.
  for (const char16_t* name : {u"x:Regasm.exe", u"x\\Regasm.exe", u"regasm.exe:x"})
    EXPECT_EQ(ResolveDotNetTool(folder + name), cache.Resolve(folder + name)) << ToUTF8(name);

  // A fresh cache finds exact names in the order the folder was read; the first name in another case puts the
  // listing in name order, where the first of two such names is the one a fresh look finds, and exact names are
  // still found after that.
  TDotNetFolderCache twins;
  for (const auto& [asked, found] : {std::pair{u"Twin.cs", u"Twin.cs"}, std::pair{u"TWIN.cs", u"TWIN.cs"},
                                     std::pair{u"twin.cs", u"TWIN.cs"}, std::pair{u"tWiN.CS", u"TWIN.cs"},
                                     std::pair{u"Twin.cs", u"Twin.cs"}, std::pair{u"Exact.exe", u"Exact.exe"},
                                     std::pair{u"exact.exe", u"Exact.exe"}}) {
    EXPECT_EQ(folder + found, ResolveDotNetTool(folder + asked)) << ToUTF8(asked);
    EXPECT_EQ(folder + found, twins.Resolve(folder + asked)) << ToUTF8(asked);
  }

  // The folder was listed once: a file made after that is not seen by the cache, only by a fresh look.
  std::ofstream(dir.Path() / "New.cs") << "x";
  EXPECT_EQ(folder + u"New.cs", ResolveDotNetTool(folder + u"new.cs"));
  EXPECT_EQ(folder + u"new.cs", cache.Resolve(folder + u"new.cs"));
  EXPECT_EQ(folder + u"New.cs", TDotNetFolderCache().Resolve(folder + u"new.cs"));
}

class DotNetUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    env.Set("LUMACRON_APPDATA", (home.Path() / "user").string())
        .Set("LUMACRON_COMMON_APPDATA", (home.Path() / "common").string());
  }
  TempDir home;
  TScopedEnv env;
};

TEST_F(DotNetUtils, TypeLibrariesAreFoundByHexadecimalVersionFirstThenDecimal) {
  const String guid = u"{00020430-0000-0000-C000-000000000046}";
  EXPECT_EQ(u"", ZCDotNetUtils::FindTypLib(guid, 10, 0, 9));
  ASSERT_TRUE(RegSetString(HKEY_CLASSES_ROOT, u"TypeLib\\" + guid + u"\\10.0\\9\\win32\\", u"/lib/decimal.tlb"));
  EXPECT_EQ(u"/lib/decimal.tlb", ZCDotNetUtils::FindTypLib(guid, 10, 0, 9));
  ASSERT_TRUE(RegSetString(HKEY_CLASSES_ROOT, u"TypeLib\\" + guid + u"\\A.0\\9\\win32\\", u"/lib/hex.tlb"));
  EXPECT_EQ(u"/lib/hex.tlb", ZCDotNetUtils::FindTypLib(guid, 10, 0, 9));
  ASSERT_TRUE(RegSetString(HKEY_CLASSES_ROOT, u"TypeLib\\" + guid + u"\\2.0\\1F\\win32\\", u"/lib/lcid.tlb"));
  EXPECT_EQ(u"/lib/lcid.tlb", ZCDotNetUtils::FindTypLib(guid, 2, 0, 31));
}

TEST_F(DotNetUtils, TheCacheFolderIsTheRegisteredOneElseMonos) {
  EXPECT_EQ(u"/usr/lib/mono/gac/", ZCDotNetUtils::GetGACFolder());
  ASSERT_TRUE(RegSetString(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Fusion\\CacheLocation", u"/not/checked/"));
  EXPECT_EQ(u"/not/checked/", ZCDotNetUtils::GetGACFolder());
}

TEST_F(DotNetUtils, AssemblyFoldersAndPathsComeFromTheRegistryOrNothing) {
  const String folders = u"SOFTWARE\\Microsoft\\.NETFramework\\AssemblyFolders\\";
  ASSERT_TRUE(RegSetString(HKEY_LOCAL_MACHINE, folders + u"Primary Interop Assemblies\\", u"/pia/"));
  ASSERT_TRUE(RegSetString(HKEY_LOCAL_MACHINE, folders + u"Tools\\", u"/tools/"));
  EXPECT_EQ(u"/tools/", ZCDotNetUtils::FindAssemblyKeyFolder(u"C:\\x\\Tools"));
  EXPECT_EQ(u"", ZCDotNetUtils::FindAssemblyKeyFolder(u"Tools"));
  EXPECT_EQ(u"", ZCDotNetUtils::FindAssemblyKeyFolder(u"/x/Other"));
  // The comparison with the fixed name is case-sensitive: capitals read the key.
  EXPECT_EQ(u"/pia/", ZCDotNetUtils::FindAssemblyKeyFolder(u"/x/Primary Interop Assemblies"));
  EXPECT_TRUE(ZCDotNetUtils::FindAssemblyKeyFolder(u"/x/primary interop assemblies")
                  .ends_with(u"/Program Files/Microsoft.NET/Primary Interop Assemblies/"));

  const String key = u"Software\\Vendor\\Tools";
  ASSERT_TRUE(RegSetString(HKEY_LOCAL_MACHINE, key + u"\\Alpha 1.0\\", u""));
  ASSERT_TRUE(RegSetString(HKEY_LOCAL_MACHINE, key + u"\\usr|lib|Beta 2.0\\", u""));
  EXPECT_EQ(u"usr/lib/Beta 2.0", ZCDotNetUtils::FindAssemblyPath(u"beta", HKEY_LOCAL_MACHINE, key));
  EXPECT_EQ(u"", ZCDotNetUtils::FindAssemblyPath(u"gamma", HKEY_LOCAL_MACHINE, key));
  EXPECT_EQ(u"", ZCDotNetUtils::FindAssemblyPath(u"beta", HKEY_LOCAL_MACHINE, u"Software\\Missing"));
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
