/*
 * Runs the action that copies a COM type library's GUID and highest registered version into a
 * project's reference, and checks the saved file and the logged texts. The fixture registers the
 * path the action follows, from ProgID to class to type library. A test then adds version keys,
 * writes a project file and runs the action on it. Failure cases take away one link of that path
 * or damage the project, and check that the file keeps its old bytes. The environment has to be
 * redirected before the first registry write.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "DotNetTestSupport.h"
#include "ZCDotNetComRefAction.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

namespace fs = std::filesystem;

// Serves both as the registry key and as the GUID expected in the saved file. The projects start
// with "old" or "x" in its place, so an update cannot be mistaken for the original text.
constexpr const char16_t* kComRefGuid = u"{11111111-2222-3333-4444-555555555555}";

// A registry of the test's own holding the ProgID "Lib.Thing", its class and its type library's versions.
class ComReferenceFix : public ::testing::Test {
 protected:
  // Both data folders are redirected into the temporary directory before the registry is touched.
  // With the order reversed, the first writes would run under the surrounding environment.
  void SetUp() override {
    env.Set("LUMACRON_APPDATA", (home.Path() / "user").string())
        .Set("LUMACRON_COMMON_APPDATA", (home.Path() / "common").string());
    // The trailing backslash leaves the value name empty, so the text becomes the default value of
    // the key, which is where COM keeps a ProgID's class.
    ASSERT_TRUE(RegSetString(HKEY_CLASSES_ROOT, u"Lib.Thing\\Clsid\\", u"{CLASS}"));
    ASSERT_TRUE(RegSetString(HKEY_CLASSES_ROOT, u"CLSID\\{CLASS}\\TypeLib\\", kComRefGuid));
  }
  // Adds one key per version below the type library and leaves existing ones in place. It returns
  // void because the fatal ASSERT macros need that, and a failure leaves this helper but not the
  // test that called it.
  void Versions(std::initializer_list<const char16_t*> versions) {
    for (const char16_t* v : versions)
      ASSERT_TRUE(RegSetString(HKEY_CLASSES_ROOT, String(u"TypeLib\\") + kComRefGuid + u"\\" + v + u"\\", u"Lib"));
  }
  fs::path Project(const std::string& name, const std::string& xml) {
    const fs::path file = home.Path() / name;
    WriteFileBytes(file, xml);
    return file;
  }
  Ref<IZCAction> Action(const fs::path& project, const String& reference = u"Thing") {
    Ref<IZCAction> action = NewAction(u"Fix TlbImp Project Reference");
    Set(action, u"ProgID", u"Lib.Thing");
    Set(action, u"ReferenceName", reference);
    Set(action, u"ProjectFile", FromUTF8(project.string()));
    return action;
  }
  // The "Other" reference stands first and uses the same wrapper tool, so picking a reference by
  // position or by tool would change the wrong one. The name is pasted in as it is, so the caller
  // must escape it for XML.
  static std::string OldFormat(const std::string& name) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<VisualStudioProject><CSHARP><Build><References>"
           "<Reference Name=\"Other\" WrapperTool=\"tlbimp\" Guid=\"x\"/>"
           "<Reference Name=\"" + name + "\" WrapperTool=\"tlbimp\" Guid=\"old\" VersionMajor=\"0\" VersionMinor=\"0\"/>"
           "</References></Build></CSHARP></VisualStudioProject>";
  }
  bool Has(TStatusTag tag, const String& text) const {
    const std::vector<String> texts = run.Texts(tag);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  // Members are destroyed in reverse order: the run first, then the environment, and the directory
  // they refer to last.
  TempDir home;
  TScopedEnv env;
  TActionRun run;
};

// Version keys are hexadecimal while the project file takes decimal numbers. 1.a is written as 1
// and 10. For 1.10 against 1.9 the minors are 16 and 9, so 1.10 wins and 16 is written, although
// 1.9 sorts higher as text.
TEST_F(ComReferenceFix, TheHighestVersionIsWrittenNumbersComparedAsNumbers) {
  const struct {
    std::initializer_list<const char16_t*> versions;
    const char* major;
    const char* minor;
  } cases[] = {
      {{u"1.0", u"2.1"}, "2", "1"},
      {{u"1.9", u"1.a"}, "1", "10"},
      {{u"1.10", u"1.9"}, "1", "16"},
      {{u"nodot", u"0.0", u"3.x"}, "", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.major);
    // Versions adds to what is there. Without this, 2.1 from the first case would still win in the
    // second, which expects 1 and 10.
    TRegistryStore::DeleteTree(HKEY_CLASSES_ROOT, String(u"TypeLib\\") + kComRefGuid);
    Versions(c.versions);
    const fs::path project = Project("p" + std::to_string(++n) + ".csproj", OldFormat("Thing"));
    // An empty major marks the case in which no usable version can be written.
    if (!*c.major) {
      // "3.x" ranks as 3.0 and wins, but its minor is no number.
      bool result = true;
      // The failure may arrive as a false result or as an exception. Both count as failed, and
      // what matters is that the project is not touched.
      try {
        result = run.Run(Action(project));
      } catch (const std::exception&) {
        result = false;
      }
      EXPECT_FALSE(result);
      EXPECT_EQ(OldFormat("Thing"), ReadFileBytes(project));
      continue;
    }
    EXPECT_TRUE(run.Run(Action(project))) << ToUTF8(run.Messages().back());
    const std::string saved = ReadFileBytes(project);
    // Searches for the whole element, so the attributes must keep their order and the ones beside
    // GUID and version their values.
    EXPECT_NE(std::string::npos, saved.find("<Reference Name=\"Thing\" WrapperTool=\"tlbimp\" Guid=\"" + ToUTF8(kComRefGuid) +
                                            "\" VersionMajor=\"" + c.major + "\" VersionMinor=\"" + c.minor + "\"/>"))
        << saved;
    // Position 0 means that the declaration is kept and that no byte order mark or blank comes
    // before it.
    EXPECT_EQ(0u, saved.find("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << saved;
    EXPECT_TRUE(Has(TStatusTag::Success, u"Project Reference for Thing Updated OK."));
  }
}

// Walks the lookup from its last link back to its first. The type library key is missing, then has
// no versions, then no usable ones. After that the class loses its TypeLib entry, and finally the
// ProgID its class. The expected lists hold just the errors of the latest run.
TEST_F(ComReferenceFix, TheRegistryLookupsFailWithTheirTexts) {
  const fs::path project = Project("p.csproj", OldFormat("Thing"));
  const std::string original = ReadFileBytes(project);
  const String key = String(u"TypeLib\\") + kComRefGuid;
  EXPECT_FALSE(run.Run(Action(project)));
  EXPECT_EQ((std::vector<String>{u"Unable to open registry key : " + key, u"Unable to update reference!"}),
            run.Texts(TStatusTag::Error));
  // Creates the key with a default value but no subkeys, so it opens and the action fails one step
  // later than before.
  ASSERT_TRUE(RegSetString(HKEY_CLASSES_ROOT, key + u"\\", u""));
  EXPECT_FALSE(run.Run(Action(project)));
  EXPECT_EQ((std::vector<String>{u"No version keys found under : " + key, u"Unable to update reference!"}),
            run.Texts(TStatusTag::Error));
  // Neither key can become the current version: one is 0.0 and the other has no dot. The message
  // checked below shows that nodot was still visited.
  Versions({u"0.0", u"nodot"});
  EXPECT_FALSE(run.Run(Action(project)));
  EXPECT_EQ((std::vector<String>{u"Unable to determine current version of TypeLib...", u"Unable to update reference!"}),
            run.Texts(TStatusTag::Error));
  EXPECT_TRUE(Has(TStatusTag::Information, u"Processing Key : nodot"));
  EXPECT_TRUE(Has(TStatusTag::Information, u"Checking for current version of TypeLib in registry  key : " + key));

  ASSERT_TRUE(RegDelKey(HKEY_CLASSES_ROOT, u"CLSID\\{CLASS}\\TypeLib"));
  EXPECT_FALSE(run.Run(Action(project)));
  EXPECT_EQ(std::vector<String>{u"Unable to find TypeLib Entry for : Lib.Thing in Registry."}, run.Texts(TStatusTag::Error));
  ASSERT_TRUE(RegDelKey(HKEY_CLASSES_ROOT, u"Lib.Thing\\Clsid"));
  EXPECT_FALSE(run.Run(Action(project)));
  EXPECT_EQ(std::vector<String>{u"Unable to find ProgID : Lib.Thing in Registry."}, run.Texts(TStatusTag::Error));
  // Five failed runs have used this one project, and none may have altered it.
  EXPECT_EQ(original, ReadFileBytes(project));
}

TEST_F(ComReferenceFix, FilesItCannotUpdateAreRefusedBeforeTheRegistryIsRead) {
  // The registry is complete here, so the refusals can only come from the project files.
  Versions({u"1.0"});
  const fs::path readOnly = Project("ro.vbproj", OldFormat("Thing"));
  ::chmod(readOnly.c_str(), 0444);
  const struct {
    fs::path project;
    String error;
  } cases[] = {
      {Project("a.sln", ""), u"Project type is not supported by this action!"},
      {readOnly, u"Cannot update project file, file is read only"},
      {home.Path() / "none.vjsproj", u"Project file not found : " + FromUTF8((home.Path() / "none.vjsproj").string())},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(run.Run(Action(c.project)));
    EXPECT_EQ(std::vector<String>{c.error}, run.Texts(TStatusTag::Error));
    // This message marks the start of the registry work. Its absence shows that the file checks
    // come first.
    EXPECT_FALSE(Has(TStatusTag::Information, u"Checking registry for CLSID..."));
  }
  EXPECT_EQ(OldFormat("Thing"), ReadFileBytes(readOnly));
}

// Here the GUID and version are child elements, and they are not equally important. Without Guid
// the action logs an error but still writes 2 and 1 and succeeds. Without one of the version
// elements it fails and saves nothing.
TEST_F(ComReferenceFix, BuildEngineReferencesAndTheirMissingChildren) {
  Versions({u"2.1"});
  const auto project = [](const std::string& children, const std::string& name = "Thing") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Project><ItemGroup><COMReference Include=\"" + name + "\">" +
           children + "</COMReference></ItemGroup></Project>";
  };
  const struct {
    std::string children;
    bool result;
    // Not the opposite of the result: the case without Guid expects true together with one error.
    std::vector<String> errors;
    std::string expected;  // empty: unchanged
  } cases[] = {
      {"<Guid>x</Guid><VersionMajor>0</VersionMajor><VersionMinor>0</VersionMinor>", true, {},
       "<Guid>" + ToUTF8(kComRefGuid) + "</Guid><VersionMajor>2</VersionMajor><VersionMinor>1</VersionMinor>"},
      {"<VersionMajor>0</VersionMajor><VersionMinor>0</VersionMinor>", true,
       {u"Unable to locate guid key in reference!"}, "<VersionMajor>2</VersionMajor><VersionMinor>1</VersionMinor>"},
      {"<Guid>x</Guid><VersionMinor>0</VersionMinor>", false, {u"Unable to locate VersionMajor key in reference!"}, ""},
      {"<Guid>x</Guid><VersionMajor>0</VersionMajor>", false, {u"Unable to locate VersionMinor key in reference!"}, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.children);
    const fs::path file = Project("b" + std::to_string(++n) + ".csproj", project(c.children));
    EXPECT_EQ(c.result, run.Run(Action(file)));
    EXPECT_EQ(c.errors, run.Texts(TStatusTag::Error));
    const std::string saved = ReadFileBytes(file);
    if (c.expected.empty()) {
      // The Guid element is present in these cases, so an unchanged file also shows that no
      // half-finished update is saved.
      EXPECT_EQ(project(c.children), saved);
      continue;
    }
    EXPECT_EQ(0u, saved.find("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << saved;
    EXPECT_NE(std::string::npos, saved.find("<COMReference Include=\"Thing\">" + c.expected + "</COMReference>"))
        << saved;
  }
  const fs::path other = Project("other.csproj", project("<Guid/>", "Else"));
  EXPECT_FALSE(run.Run(Action(other)));
  EXPECT_EQ(std::vector<String>{u"Unable to locate reference in project file!"}, run.Texts(TStatusTag::Error));
  const fs::path broken = Project("broken.csproj", "<Project>");
  EXPECT_FALSE(run.Run(Action(broken)));
  // Just the number of errors and the first text are checked. The wording of the second is left
  // open.
  ASSERT_EQ(2u, run.Texts(TStatusTag::Error).size());
  EXPECT_EQ(u"Error Loading project file", run.Texts(TStatusTag::Error)[0]);
}

// The names hold quotes that could end a string inside a lookup expression. The last one would
// turn into a condition that is true for each reference, and so hit "Other" first, if it were not
// taken literally.
TEST_F(ComReferenceFix, ReferenceNamesAreLiteralsWhateverQuotesTheyHold) {
  Versions({u"1.0"});
  const struct {
    String name;
    // OldFormat puts this between double quotes, so a double quote in the name must be written as
    // &quot; here. The action gets the plain name.
    std::string attribute;  // as written in the file
  } cases[] = {
      {u"It's", "It's"},
      {u"Say \"hi\"", "Say &quot;hi&quot;"},
      {u"Both ' and \"", "Both ' and &quot;"},
      {u"' or '1'='1", "' or '1'='1"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUTF8(c.name));
    const fs::path file = Project("q" + std::to_string(++n) + ".csproj", OldFormat(c.attribute));
    EXPECT_TRUE(run.Run(Action(file, c.name))) << ToUTF8(run.Messages().back());
    const std::string saved = ReadFileBytes(file);
    EXPECT_NE(std::string::npos, saved.find("Guid=\"" + ToUTF8(kComRefGuid) + "\"")) << saved;
    // The reference in front must keep its old GUID, which shows that the name picked the right
    // element and not the first one.
    EXPECT_NE(std::string::npos, saved.find("<Reference Name=\"Other\" WrapperTool=\"tlbimp\" Guid=\"x\"/>")) << saved;
  }
  // A name that matches nothing in either form.
  const fs::path file = Project("none.csproj", OldFormat("Thing"));
  // Taken as a condition, this name would match "Thing" or "Other". Taken as text it matches
  // neither, so the action must report that there is no such reference.
  EXPECT_FALSE(run.Run(Action(file, u"' or '1'='1")));
  EXPECT_EQ(std::vector<String>{u"Unable to locate reference in project file!"}, run.Texts(TStatusTag::Error));
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
