/*
 * Checks where the product keeps its settings, projects and bug reports, and the process-wide
 * hooks and constants beside them. The fixture points the environment variables that steer these
 * paths into a temporary folder, so each lookup can be compared with a known path and no real user
 * folder is touched. Some state outlives a single test: the remembered answer about a writable ini
 * file, the IDE flag and the two host hooks. Tests therefore use fresh paths or put such state
 * back.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Core/Kestrix.Core.Constants.h"
#include "Core/Utils/Kestrix.Core.Utils.System.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "RTL/Encoding.h"
#include "Core/Kestrix.Core.Utils.h"
#include "RTL/SysUtils.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;

class ProductLocations : public ::testing::Test {
 protected:
  void SetUp() override {
    // XDG_CONFIG_HOME has to go, as a value from the caller's environment could replace the
    // .config folder below HOME that a test expects.
    env.Unset("XDG_CONFIG_HOME")
        .Set("HOME", tmp.Str() + "/home")
        .Set("TMPDIR", tmp.Str() + "/tmp")
        .Set("LUMACRON_APPDATA", tmp.Str() + "/appdata")
        .Set("LUMACRON_COMMON_APPDATA", tmp.Str() + "/common")
        .Set("LUMACRON_DOCUMENTS", tmp.Str() + "/docs");
  }
  Testing::TempDir tmp;
  // Declared after tmp and so destroyed before it, while the folder its values point to still
  // exists.
  Testing::TScopedEnv env;
};

TEST_F(ProductLocations, FilesAndFoldersFollowTheOverrides) {
  const String t = tmp.Text();
  // The common file has a Kestrix level in its path that the user's files below do not have.
  EXPECT_EQ(t + u"/common/Kestrix/Lumacron5/Lumacron5.ini", GetProductIniFileName());
  EXPECT_EQ(t + u"/appdata/Lumacron5/Lumacron5.ini", GetProductUserIniFileName());
  EXPECT_EQ(t + u"/appdata/Lumacron5/UserVariables.ini", GetZCUserVariablesIniFileName());
  EXPECT_EQ(t + u"/appdata/Lumacron5/PersistentVars.xml", GetUserPersistentVarFile());
  EXPECT_EQ(t + u"/docs/Lumacron Projects/", GetDefaultProjectDir());
  // Asking for the default project folder also creates it.
  EXPECT_TRUE(fs::is_directory(tmp.Path() / "docs" / "Lumacron Projects"));
  // A position of 0 means the name starts with this text. What follows "lumacron-" in the folder
  // name is left open.
  EXPECT_EQ(0u, GetBugReportFileName().find(t + u"/tmp/lumacron-"));
  EXPECT_TRUE(EndsStr(u"/lumacron BugReport.txt", GetBugReportFileName()));

  // Without the overrides the user's folders come from the home folder.
  env.Unset("LUMACRON_APPDATA").Unset("LUMACRON_DOCUMENTS");
  EXPECT_EQ(t + u"/home/.config/Lumacron5/Lumacron5.ini", GetProductUserIniFileName());
  EXPECT_EQ(t + u"/home/Documents/Lumacron Projects/", GetDefaultProjectDir());

  // A project folder that cannot be made gives an empty text; so does a missing home.
  std::ofstream(tmp.Path() / "plain") << "x";
  // This is a plain file, so no project folder can be created below it.
  env.Set("LUMACRON_DOCUMENTS", tmp.Str() + "/plain");
  EXPECT_EQ(u"", GetDefaultProjectDir());
  env.Unset("LUMACRON_DOCUMENTS").Unset("HOME");
  EXPECT_EQ(u"", GetDefaultProjectDir());
}

TEST_F(ProductLocations, IniWritableIsAskedOnce) {
  const fs::path ini = fs::path(ToUTF8(GetProductIniFileName()));
  fs::create_directories(ini.parent_path());
  std::ofstream(ini) << "[x]\n";
  EXPECT_TRUE(IsZelcorINIWritable());
  // Neither the lost write permission nor the removal may change the answer, because the first
  // call has settled it for this path.
  chmod(ini.c_str(), 0400);
  fs::remove(ini);
  EXPECT_TRUE(IsZelcorINIWritable());  // remembered for the life of the process
}

// Each case has a product location of its own, since the answer is remembered per file.
TEST_F(ProductLocations, IniWritableFollowsPermissionBitsAndTheFolder) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& common)> prepare;
    // The answer expected from IsZelcorINIWritable once prepare has set up the folder.
    bool writable;
  };
  auto iniOf = [](const fs::path& common) { return common / "Kestrix" / "Lumacron5" / "Lumacron5.ini"; };
  // Makes a prepare step that writes the ini file and then sets its permissions. perms is copied
  // because the parameter is gone when the step runs; iniOf can be held by reference as it
  // outlives the cases.
  auto file = [&](fs::perms perms) {
    return [&iniOf, perms](const fs::path& common) {
      fs::create_directories(iniOf(common).parent_path());
      std::ofstream(iniOf(common)) << "[x]\n";
      fs::permissions(iniOf(common), perms);
    };
  };
  const Case cases[] = {
      {"writable file", file(fs::perms::owner_read | fs::perms::owner_write), true},
      // No write bit means read-only, whoever asks (also root, for whom open would succeed).
      {"file without write bits", file(fs::perms::owner_read | fs::perms::group_read), false},
      {"missing file in a writable folder",
       [&](const fs::path& common) { fs::create_directories(iniOf(common).parent_path()); }, true},
      {"missing folders below a writable one", [](const fs::path& common) { fs::create_directories(common); }, true},
      {"a plain file where a folder should be",
       [](const fs::path& common) { std::ofstream(common) << "x"; }, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // common0, common1 and so on: with one shared path, every case after the first would get the
    // first one's remembered answer.
    const fs::path common = tmp.Path() / ("common" + std::to_string(n++));
    c.prepare(common);
    env.Set("LUMACRON_COMMON_APPDATA", common.string());
    EXPECT_EQ(c.writable, IsZelcorINIWritable()) << c.name;
  }
}

TEST_F(ProductLocations, BugReportPutsTheNewestFirstAndTrims) {
  const String name = GetBugReportFileName();
  WriteBugReportFile(u"first");
  WriteBugReportFile(u"second");
  TEncoding* encoding = nullptr;
  bool bom = false;
  // Each report ends with a line break and is put in front of the older text. Loading also fills
  // in the encoding and the flag for the byte order mark, checked next.
  EXPECT_EQ(u"second\r\nfirst\r\n", TFileReader::LoadFromFile(name, encoding, bom));
  EXPECT_EQ(TEncoding::Unicode(), encoding);
  EXPECT_TRUE(bom);

  // 600000 characters exceed the 524288 that are kept of the older text. The new entry and the
  // closing note come on top of that limit, so the finished file is slightly longer than it.
  const String big(600000, u'x');
  TFileWriter::SaveToFile(name, big, TEncoding::Unicode(), true);
  WriteBugReportFile(u"newest");
  EXPECT_EQ(u"newest\r\n" + String(524288, u'x') + u"\r\n(Excess information trimmed.)\r\n",
            TFileReader::LoadFromFile(name));

  // A file that cannot be written is no error of the caller's.
  fs::remove(fs::path(ToUTF8(name)));
  // A folder under the report's name makes the write fail even for root. The call has to return
  // normally and leave the folder alone.
  fs::create_directory(fs::path(ToUTF8(name)));
  WriteBugReportFile(u"lost");
  EXPECT_TRUE(fs::is_directory(fs::path(ToUTF8(name))));
}

TEST(ProductConstants, GuidTexts) {
  for (const String& g : {NewGUIDString(), TSystemUtils::NewGUIDString()}) {
    // 32 digits, 4 hyphens and 2 braces make 38 characters. After the opening brace come 8 digits,
    // so the first hyphen is at 9, and groups of four put the others at 14, 19 and 24.
    ASSERT_EQ(38u, g.size());
    EXPECT_EQ(u'{', g[0]);
    EXPECT_EQ(u'}', g[37]);
    for (size_t i : {9u, 14u, 19u, 24u}) EXPECT_EQ(u'-', g[i]);
    EXPECT_EQ(UpperCase(g), g);
  }
  EXPECT_NE(NewGUIDString(), NewGUIDString());
}

TEST(ProductConstants, ExtensionTablesAndIdeFlag) {
  EXPECT_EQ(3u, std::size(cCurrentProjectFileExtensionSet));
  EXPECT_EQ(u".lmx5", cCurrentProjectFileExtensionSet[1]);
  EXPECT_EQ(8u, std::size(cOldProjectFileExtensionsSet));
  EXPECT_EQ(u".lmp", cOldProjectFileExtensionsSet[7]);
  EXPECT_EQ(8u, std::size(cOtherProjectFileExtensionsSet));
  EXPECT_EQ(u".lmpInf", cOtherProjectFileExtensionsSet[0]);
  EXPECT_EQ(u".log5", cOtherProjectFileExtensionsSet[2]);
  EXPECT_TRUE(cOtherProjectFileExtensionsSet[3].empty() && cOtherProjectFileExtensionsSet[7].empty());
  EXPECT_FALSE(_ISIDE());
  SetIsIDE(true);
  EXPECT_TRUE(_ISIDE());
  // The flag belongs to the whole process, so it goes back to the value the test found.
  SetIsIDE(false);
}

// A target for bound procedures. Its two methods differ in the text they store, so Last tells
// which one was called.
struct TReporter {
  String Last;
  void Report(const String& s) { Last = s; }
  void Other(const String& s) { Last = u"other:" + s; }
};

// Returns one character per flag, in parameter order, so a swapped or dropped argument shows:
// true, false, true gives "h-l".
String FakeTrace(bool hide, bool addrs, bool lines) {
  return String(hide ? u"h" : u"-") + (addrs ? u"a" : u"-") + (lines ? u"l" : u"-");
}

TEST(HostHooks, ErrorReportAndStackTrace) {
  try {
    // With no procedure assigned, the report itself turns into an exception that carries the text.
    ReportGlobalError(u"disk full");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(u"Unable to report global error : disk full", e.Message());
  }
  TReporter a, b;
  AssignGlobalErrorReportingProcedure(TZCErrorHandlingProc::Bind<TReporter, &TReporter::Report>(&a));
  ReportGlobalError(u"one");
  EXPECT_EQ(u"one", a.Last);
  // Another procedure leaves the stored one; the same code bound to another object removes it.
  RemoveGlobalErrorReportingProcedure(TZCErrorHandlingProc::Bind<TReporter, &TReporter::Other>(&a));
  ReportGlobalError(u"two");
  EXPECT_EQ(u"two", a.Last);
  RemoveGlobalErrorReportingProcedure(TZCErrorHandlingProc::Bind<TReporter, &TReporter::Report>(&b));
  // The exception proves that the procedure is gone, so no pointer to the local reporter stays
  // behind either.
  EXPECT_THROW(ReportGlobalError(u"three"), Exception);

  // Without a trace procedure the result is an empty text, not an error.
  EXPECT_EQ(u"", GetStackTrace(true, false, true));
  AssignStackTraceProc(&FakeTrace);
  EXPECT_EQ(u"h-l", GetStackTrace(true, false, true));
  // The hook is process-wide; left in place, it would serve the fake trace to later tests.
  AssignStackTraceProc(nullptr);
}

}  // namespace
}  // namespace Kestrix
