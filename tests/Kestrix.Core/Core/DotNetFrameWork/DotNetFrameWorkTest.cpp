/*
 * Runs the .NET framework lookup and the CLR options against throwaway folders. The fixture
 * redirects the application data folders, the program folder and the Mono root; a test then names
 * a framework root, creates folders under it, writes DotNetConfig.xml and refreshes a service that
 * reads them. The root has to be in place before the refresh, because without one the table is not
 * read. The later tests cover turning version texts into numbers, the option defaults and their
 * modified mark, and registering the options with the options service.
 */
#include <filesystem>
#include <fstream>

#include "Core/DotNetFrameWork/Kestrix.Core.DotNetFrameWork.Service.h"
#include "Core/Kestrix.Core.CLROptions.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Kestrix.Core/Core/Options/OptionsTestSupport.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;

// A program folder with a table of the test's own, a registry of its own and a framework root that the
// registry or the Mono stand-in names.
class DotNetFrameWorks : public ::testing::Test {
 protected:
  void SetUp() override { FEnv.Set("LUMACRON_APPDATA", FUser.Str()).Set("LUMACRON_COMMON_APPDATA", FCommon.Str()); }

  // Ends in a slash because expected paths are made by appending to it.
  String Root() const { return FRoot.Text() + u"/"; }
  void Folder(const std::string& relative) const { fs::create_directories(FRoot.Path() / relative); }
  // The content is a dummy; the tests depend only on the file being there.
  void File(const fs::path& path) const {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }
  // Replaces an earlier table, so one test can try several. The stream is a temporary that closes
  // at the end of the statement, so the text is on disk before a refresh reads it.
  void Table(const std::string& frameworks) const {
    std::ofstream(FProgram.Path() / "DotNetConfig.xml") << "<?xml version=\"1.0\"?><DotNetConfig>" << frameworks
                                                        << "</DotNetConfig>";
  }
  // A failed ASSERT here leaves only this helper; the calling test goes on with the failure
  // recorded.
  void RegistryRoot() const {
    ASSERT_TRUE(RegSetString(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\.NETFramework\\InstallRoot", Root()));
  }
  Ref<TDotNetFrameWorkInfoService> Refreshed() const {
    Ref<TDotNetFrameWorkInfoService> service = Make<TDotNetFrameWorkInfoService>();
    service->Refresh();
    return service;
  }

  // The folders come before the hooks for two reasons: the hooks' initial values use FProgram and
  // FEmpty, and members are destroyed in reverse order, so the hooks are undone before the folders
  // go.
  Testing::TempDir FUser, FCommon, FProgram, FRoot, FEmpty;
  Testing::TScopedEnv FEnv;
  Testing::TScopedHook<String> FAppPath{AppPathOverride, FProgram.Text() + u"/"};
  // No Mono root unless a test makes one.
  Testing::TScopedHook<String> FMonoRoot{MonoFrameworkRoot, FEmpty.Text() + u"/"};
};

TEST_F(DotNetFrameWorks, WithoutARootTheListIsEmptyAndTheTableIsNotRead) {
  // Once a root is known, a missing table raises an error. A quiet count of 0 therefore shows that
  // the refresh stopped before looking for it.
  ASSERT_FALSE(fs::exists(FProgram.Path() / "DotNetConfig.xml"));
  EXPECT_EQ(0, Refreshed()->GetInstalledFrameWorkCount());
}

TEST_F(DotNetFrameWorks, MonosFolderStandsInForTheRegistryWithTheShippedTable) {
  // The table that the build puts beside the engine library.
  {
    // The override is swapped for this block only: the copy is taken from the real program folder,
    // and the later refresh reads from the test's own.
    Testing::TScopedHook<String> real(AppPathOverride, String());
    fs::copy_file(fs::path(ToUTF8(TPathUtils::GetAppPath())) / "DotNetConfig.xml",
                  FProgram.Path() / "DotNetConfig.xml");
  }
  File(FEmpty.Path() / "4.5" / "mscorlib.dll");
  Ref<TDotNetFrameWorkInfoService> service = Refreshed();
  ASSERT_EQ(1, service->GetInstalledFrameWorkCount());
  Ref<IZCDotNetFrameWork> fw = service->GetFrameWork(0);
  const String root = FEmpty.Text() + u"/";
  // The version and the CLR version come from the table entry, as the folder itself is called 4.5.
  EXPECT_EQ(u"v4.0", fw->GetFrameWorkVersion());
  EXPECT_EQ(40, fw->GetFrameWorkVersionBigInt());
  EXPECT_EQ(root + u"4.5", fw->GetFrameWorkLocation());
  EXPECT_EQ(u"", fw->GetFrameWork64Location());
  EXPECT_EQ(u"v4.0.30319", fw->GetCLRVersion());
  EXPECT_EQ(u"4.0", fw->GetCustomActionDirectory());
  EXPECT_EQ(root + u"4.5", fw->GetSDKLocation());
  // No sn.exe was created: once an SDK folder is known, the path is given without the file having
  // to exist.
  EXPECT_EQ(root + u"4.5/sn.exe", fw->GetToolPath(u"sn.exe", ttSDK, ta32));
  EXPECT_EQ(root + u"4.5/mscorlib.dll", fw->GetToolPath(u"mscorlib.dll", ttFramework, ta32));
}

TEST_F(DotNetFrameWorks, EntriesWhoseFolderIsMissingAreSkippedAndTheRestKeepTableOrder) {
  RegistryRoot();
  Folder("v2.0.50727");
  Folder("v4.0.30319");
  // Entries are found both directly under the root element and inside a Group. The v3.5 folder was
  // not created, so that entry drops out and v2.0 moves up to index 1.
  Table(R"(<Framework version="v4.0" integer="40"><Directory>v4.0.30319</Directory></Framework>
           <Group><Framework version="v3.5" integer="35"><Directory>v3.5</Directory></Framework></Group>
           <Group><Framework version="v2.0" integer="20"><Directory>v2.0.50727</Directory>
             <CustomActionDirectory>2.0</CustomActionDirectory></Framework></Group>)");
  Ref<TDotNetFrameWorkInfoService> service = Refreshed();
  ASSERT_EQ(2, service->GetInstalledFrameWorkCount());
  EXPECT_EQ(u"v4.0", service->GetFrameWork(0)->GetFrameWorkVersion());
  EXPECT_EQ(u"v4.0.30319", service->GetFrameWork(0)->GetCLRVersion());  // the folder's name
  EXPECT_EQ(u"", service->GetFrameWork(0)->GetCustomActionDirectory());
  EXPECT_EQ(u"2.0", service->GetFrameWork(1)->GetCustomActionDirectory());
  // The lookup ignores case, and a version whose entry was skipped gives null, as the next line
  // shows.
  EXPECT_EQ(u"v4.0", service->GetFrameWorkByVersion(u"V4.0")->GetFrameWorkVersion());
  EXPECT_EQ(nullptr, service->GetFrameWorkByVersion(u"v3.5"));
  EXPECT_EQ(u"v4.0", service->GetHighestFramework()->GetFrameWorkVersion());
}

TEST_F(DotNetFrameWorks, HighestFrameworkTakesTheFirstOfEqualsAndNoneWithoutAPositiveValue) {
  RegistryRoot();
  Folder("a");
  Folder("b");
  // Both numbers are 40 and both folders exist, so a later entry must be strictly higher to
  // replace the one already chosen.
  Table(R"(<Framework version="first" integer="40"><Directory>a</Directory></Framework>
           <Framework version="second" integer="40"><Directory>b</Directory></Framework>)");
  EXPECT_EQ(u"first", Refreshed()->GetHighestFramework()->GetFrameWorkVersion());
  // The framework is installed, but its number has to exceed zero to be chosen, so the answer is
  // null.
  Table(R"(<Framework version="zero" integer="0"><Directory>a</Directory></Framework>)");
  EXPECT_EQ(nullptr, Refreshed()->GetHighestFramework());
}

TEST_F(DotNetFrameWorks, TableFaultsEndTheRefreshWithTheirTexts) {
  RegistryRoot();
  const String path = FProgram.Text() + u"/DotNetConfig.xml";
  // One service goes through all three failures, so a refresh that threw must leave it fit for
  // another.
  Ref<TDotNetFrameWorkInfoService> service = Make<TDotNetFrameWorkInfoService>();
  EXPECT_EQ(u".NET Configuration File " + path + u" not found. You may need to reinstall Lumacron",
            Testing::MessageOf([&] { service->Refresh(); }));
  Table("<Framework");
  const String broken = Testing::MessageOf([&] { service->Refresh(); });
  // The middle of the message is the parser's own wording, so only the fixed start and end are
  // compared.
  EXPECT_EQ(0u, broken.find(u"Error loading .NET configuration file " + path + u": ")) << ToUTF8(broken);
  EXPECT_TRUE(broken.ends_with(u"\r\nYou may need to reinstall Lumacron")) << ToUTF8(broken);
  // An entry read before a bad "integer" stays.
  Folder("a");
  Table(R"(<Framework version="good" integer="40"><Directory>a</Directory></Framework>
           <Framework version="bad" integer="forty"><Directory>a</Directory></Framework>)");
  // This conversion error arrives as it is, without the file path or the reinstall advice that a
  // broken table gets.
  EXPECT_EQ(u"'forty' is not a valid integer value", Testing::MessageOf([&] { service->Refresh(); }));
  ASSERT_EQ(1, service->GetInstalledFrameWorkCount());
  EXPECT_EQ(u"good", service->GetFrameWork(0)->GetFrameWorkVersion());
}

TEST_F(DotNetFrameWorks, ToolPaths) {
  RegistryRoot();
  Folder("v4.0.30319");
  Folder("v2.0.50727");
  File(FRoot.Path() / "v4.0.30319" / "present.exe");
  // The first entry names the second as its backup. That helps a missing ta32 framework tool,
  // while the same tool asked for as ta64 gives an empty text.
  Table(R"(<Framework version="v4.0" integer="40"><Directory>v4.0.30319</Directory>
             <BackupFramework>v2.0.50727</BackupFramework></Framework>
           <Framework version="v2.0.50727" integer="20"><Directory>v2.0.50727</Directory></Framework>)");
  Ref<TDotNetFrameWorkInfoService> service = Refreshed();
  Ref<IZCDotNetFrameWork> fw = service->GetFrameWork(0);
  const String root = Root();
  struct Case {
    const char16_t* Tool;
    // ttNone and ttBoth do not select a single folder, so they give no path even for present.exe,
    // which exists.
    TZCDotNetToolType Type;
    TZCDotNetArchitectureVer Arch;
    String Expected;
  } cases[] = {
      {u"present.exe", ttFramework, ta32, root + u"v4.0.30319/present.exe"},
      // Missing here: the backup's path, whether or not the file is there.
      {u"missing.exe", ttFramework, ta32, root + u"v2.0.50727/missing.exe"},
      {u"missing.exe", ttFramework, ta64, String()},
      // No SDK folder: no path, never "/" + the tool.
      {u"sn.exe", ttSDK, ta32, String()},
      {u"sn.exe", ttSDK, ta64, String()},
      {u"present.exe", ttNone, ta32, String()},
      {u"present.exe", ttBoth, ta32, String()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.Expected, fw->GetToolPath(c.Tool, c.Type, c.Arch)) << ToUTF8(c.Tool) << " " << int(c.Type);
}

TEST_F(DotNetFrameWorks, BackupsNamingEachOtherEndAtTheFirstOneMetAgain) {
  RegistryRoot();
  Folder("a");
  Folder("b");
  Table(R"(<Framework version="a" integer="1"><Directory>a</Directory><BackupFramework>b</BackupFramework></Framework>
           <Framework version="b" integer="2"><Directory>b</Directory><BackupFramework>a</BackupFramework></Framework>)");
  Ref<TDotNetFrameWorkInfoService> service = Refreshed();
  // The tool is in neither folder. The search goes from a to b, finds that b's backup is a again,
  // and stops with b's path.
  EXPECT_EQ(Root() + u"b/tool.exe", service->GetFrameWork(0)->GetToolPath(u"tool.exe", ttFramework, ta32));
}

TEST_F(DotNetFrameWorks, SDKFolderIsTheFirstCandidateThatExistsElseTheLastValue) {
  RegistryRoot();
  // The entry's own folder must exist, or the entry would be skipped and there would be no
  // framework at index 0.
  Folder("fw");
  Folder("sdk2/Bin");
  Folder("own");
  const String sdk2 = Root() + u"sdk2";
  // Of the three registered paths only the one under SDK2 exists; the other two make their
  // candidates fail.
  ASSERT_TRUE(RegSetString(HKEY_LOCAL_MACHINE, u"Software\\SDK1\\Path", Root() + u"nowhere"));
  ASSERT_TRUE(RegSetString(HKEY_LOCAL_MACHINE, u"Software\\SDK2\\Path", sdk2));
  ASSERT_TRUE(RegSetString(HKEY_LOCAL_MACHINE, u"Software\\SDK3\\Path", Root() + u"gone"));
  const std::string candidate1 = "<SDKInstallPath><Key>Software\\SDK1</Key><Value>Path</Value></SDKInstallPath>";
  const std::string candidate2 = "<SDKInstallPath><Key>Software\\SDK2</Key><Value>Path</Value></SDKInstallPath>";
  const std::string candidate3 = "<SDKInstallPath><Key>Software\\SDK3</Key><Value>Path</Value></SDKInstallPath>";
  // Without a key nothing is read, and that empty result replaces the value left by the candidate
  // before it. After candidate1 the value is the "nowhere" path; after this one it is empty, which
  // is what the third case expects.
  const std::string noKey = "<SDKInstallPath><Value>Path</Value></SDKInstallPath>";
  struct Case {
    std::string Candidates;
    // An existing candidate is answered with its Bin folder and a closing slash. When none exists,
    // the last value read is returned unchanged, so candidate1 then candidate3 gives the "gone"
    // path.
    String Expected;
  } cases[] = {
      {candidate1 + candidate2 + candidate3, sdk2 + u"/Bin/"},
      {candidate1 + candidate3, Root() + u"gone"},
      {candidate1 + noKey, String()},
      // Our own stand-in serves when no candidate names a folder.
      {candidate3 + "<SDKDirectory>own</SDKDirectory>", Root() + u"own"},
      {candidate2 + "<SDKDirectory>own</SDKDirectory>", sdk2 + u"/Bin/"},
  };
  for (const Case& c : cases) {
    // Each round rewrites the table, and Refreshed() builds a new service, so no result carries
    // over between cases.
    Table("<Framework version=\"v\" integer=\"1\"><Directory>fw</Directory>" + c.Candidates + "</Framework>");
    EXPECT_EQ(c.Expected, Refreshed()->GetFrameWork(0)->GetSDKLocation()) << c.Candidates;
  }
}

TEST(DotNetVersionToBigInt, TakesTheDigitsAroundTheFirstDot) {
  struct Case {
    const char16_t* Text;
    Integer Expected;
  } cases[] = {{u"v2.0.50727", 20}, {u"v4.5.2", 45}, {u"4.0", 40}, {u"v1.1", 11}, {u"None", 0},
               {u"", 0},            {u"v.5", 0},     {u"v4.", 0},  {u"v4.x", 0}, {u"12.34", 23}};
  // One digit is taken from each side of the first dot: "v4.5.2" gives 4 and 5, so 45, and "12.34"
  // gives 2 and 3, so 23. If either digit or the dot is missing, the result is 0.
  for (const Case& c : cases) EXPECT_EQ(c.Expected, VersionToBigInt(c.Text)) << ToUTF8(c.Text);
}

TEST(DotNetCLROptions, DefaultsDifferBetweenANewObjectAndOneReadAndSettersMarkOnlyChanges) {
  Ref<TZCCLROptions> options = Make<TZCCLROptions>();
  EXPECT_EQ(u"4.0", options->GetHostedFrameworkVersion());
  EXPECT_TRUE(options->GetUseCustomAppDomain());
  EXPECT_FALSE(options->GetUnloadOnBuildEnd());
  EXPECT_EQ(u"CLRHOST", options->GetOptionKey());
  // These three calls set the values already held, so the object must not count as modified; only
  // the real change further down marks it.
  options->SetHostedFrameworkVersion(u"4.0");
  options->SetUseCustomAppDomain(true);
  options->SetUnloadOnBuildEnd(false);
  EXPECT_FALSE(options->IsModified());
  options->SetUnloadOnBuildEnd(true);
  EXPECT_TRUE(options->IsModified());

  Testing::TempDir home;
  Testing::TScopedEnv env("LUMACRON_COMMON_APPDATA", home.Str());
  Ref<IZCOptionsReader> reader = NewOptionsReader(ktMachine);
  reader->SetKey(u"CLRHOST", false);
  Ref<TZCCLROptions> read = Make<TZCCLROptions>();
  // The store is empty, so the read defaults apply. They differ from those of a new object in the
  // version text, "v4.0" against "4.0".
  read->LoadOptions(reader);
  EXPECT_EQ(u"v4.0", read->GetHostedFrameworkVersion());
  EXPECT_TRUE(read->GetUseCustomAppDomain());
  EXPECT_FALSE(read->GetUnloadOnBuildEnd());
}

TEST(DotNetCLROptions, UseCustomAppDomainIsReadFromTheMachineFile) {
  Testing::TempDir home;
  Testing::TScopedEnv env("LUMACRON_COMMON_APPDATA", home.Str());
  EXPECT_TRUE(GetUseCustomAppDomain());
  Ref<IZCOptionsWriter> writer = NewOptionsWriter(ktMachine);
  writer->SetKey(u"CLRHOST", false);
  writer->WriteBool(u"UseCustomAppDomain", false);
  // Must come before the check below, because GetUseCustomAppDomain takes no reader and finds the
  // stored value by itself. It already answered true above, so this also shows that the first
  // answer is not kept.
  writer->Commit();
  EXPECT_FALSE(GetUseCustomAppDomain());
  // The key exists now but holds no version, and this function's default has no leading "v",
  // unlike that of an options object read from the store.
  EXPECT_EQ(u"4.0", GetHostedVersion());
}

class DotNetCLROptionsRegistration : public Testing::OptionsTest {
 protected:
  // Requests for IOptionsService get the base fixture's service, so registration and accessor work
  // on the same one. The lambda keeps its own copy of the reference.
  TCoreIoC::TScopedOverride<IOptionsService> FService{true, [s = service] { return Ref<IOptionsService>(s.get()); }};
};

TEST_F(DotNetCLROptionsRegistration, RegisterAddsTheGroupWithItsBitmapAndTheAccessorFindsIt) {
  EXPECT_EQ(nullptr, CLROptions());
  RegisterCLROptions();
  ASSERT_EQ(1, OptionsDef()->GetOptionInfoCount());
  EXPECT_EQ(u"Lumacron\\.NET Framework Version", OptionsDef()->GetOptionInfo(0)->Name);
  EXPECT_EQ(u"DOTNETOPT", OptionsDef()->GetOptionInfo(0)->BitmapName);
  // An ASSERT, because the next check calls through the pointer.
  ASSERT_NE(nullptr, CLROptions());
  // Read from the (empty) store: the read default.
  EXPECT_EQ(u"v4.0", CLROptions()->GetHostedFrameworkVersion());
}

}  // namespace
}  // namespace Kestrix
