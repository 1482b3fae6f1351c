// Mono's own gacutil (mono-devel) against a cache of the test's own: the tests expect the tools and fail
// without them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "DotNetTestSupport.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

namespace fs = std::filesystem;

// Runs the GAC actions with Mono's real tools inside a temporary folder that belongs to one test.
// SetUp compiles the same source twice there, once signed and once not, and Action then points
// each action at the cache in the folder's root subfolder. The tests run these actions through run
// and check both sides of the result: the messages run recorded and the folders that gacutil made
// or removed on disk.
class GACMono : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists("/usr/lib/mono/4.5/gacutil.exe")) << "mono-devel is not installed";
    std::ofstream(dir.Path() / "lib.cs") << "public class Lib { }\n";
    // The key has to exist before the first mcs call can sign with it, and && stops the chain at
    // the first step that fails. Both libraries come from the same lib.cs, so the key is their
    // only difference besides the name.
    Shell("sn -q -k key.snk && mcs -nologo -target:library -keyfile:key.snk -out:Signed.dll lib.cs && "
          "mcs -nologo -target:library -out:Unsigned.dll lib.cs");
    // A failed ASSERT inside Shell leaves only Shell, and SetUp carries on; these two checks then
    // tell which library is missing.
    ASSERT_TRUE(fs::exists(dir.Path() / "Signed.dll"));
    ASSERT_TRUE(fs::exists(dir.Path() / "Unsigned.dll"));
  }
  void Shell(const std::string& command) {
    const std::string line = "cd '" + dir.Path().string() + "' && " + command + " >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(line.c_str())) << command;
  }
  Ref<IZCAction> Action(const char16_t* name, std::vector<std::pair<const char16_t*, String>> properties) {
    Ref<IZCAction> action = NewAction(name);
    Set(action, u"ExtraCmdLineParamsAtEnd", u"-root \"" + dir.Text() + u"/root\"");
    for (const auto& [property, value] : properties) Set(action, property, value);
    return action;
  }
  fs::path Cached() const { return dir.Path() / "root" / "mono" / "gac" / "Signed"; }
  // Matches a part of the text, so the tests don't depend on the rest of what the tool prints.
  bool Has(TStatusTag tag, const String& part) const {
    for (const String& text : run.Texts(tag))
      if (text.find(part) != String::npos) return true;
    return false;
  }

  TempDir dir;
  TActionRun run;
};

TEST_F(GACMono, ASignedLibraryGoesIntoTheCacheAndOutByName) {
  const String signedDll = dir.Text() + u"/Signed.dll";
  // The default SDK of the shipped table is Mono's.
  Ref<IZCAction> install = Action(u"GAC Install", {{u"AssemblyPath", signedDll}, {u"Force", u"True"}});
  ASSERT_TRUE(run.Run(install)) << ToUTF8(run.Messages().back());
  EXPECT_TRUE(Has(TStatusTag::Information, u"Installed " + signedDll + u" into the gac"));
  EXPECT_TRUE(fs::is_directory(Cached()));

  // Has to follow the check that the folder exists: otherwise its absence afterwards would prove
  // nothing.
  ASSERT_TRUE(run.Run(Action(u"GAC Uninstall", {{u"AssemblyName", u"Signed"}}))) << ToUTF8(run.Messages().back());
  EXPECT_TRUE(Has(TStatusTag::Information, u"Assemblies uninstalled = 1"));
  EXPECT_FALSE(fs::exists(Cached()));
}

TEST_F(GACMono, WhatMonosToolRefusesFailsTheAction) {
  EXPECT_FALSE(run.Run(Action(u"GAC Install", {{u"AssemblyPath", dir.Text() + u"/Unsigned.dll"}})));
  // The tool's refusal arrives as plain Information; the failure itself shows only in what Run
  // returns.
  EXPECT_TRUE(Has(TStatusTag::Information, u"Attempt to install an assembly without a strong name"));
  EXPECT_FALSE(fs::exists(dir.Path() / "root" / "mono" / "gac" / "Unsigned"));

  // Mono keeps no download cache: the switches end with an error code.
  for (const char16_t* remove : {u"False", u"True"})
    EXPECT_FALSE(run.Run(Action(u"GAC Download Cache", {{u"DeleteDownloadCache", remove}}))) << ToUTF8(remove);

  // Traced references are ignored with exit code 0: the reference was not made.
  EXPECT_FALSE(run.Run(Action(u"GAC Install", {{u"AssemblyPath", dir.Text() + u"/Signed.dll"},
                                               {u"ReferenceCount", u"True"},
                                               {u"RefScheme", u"FILEPATH"},
                                               {u"RefID", u"/opt/app"},
                                               {u"RefDescription", u"the app"}})));
  EXPECT_TRUE(Has(TStatusTag::Error, u"gacutil ignored an option of the command line: "));
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
