#include <gtest/gtest.h>

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "DotNetTestSupport.h"
#include "ToolOptionsSupport.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

namespace fs = std::filesystem;

// A registry and options files of the test's own.
class ToolOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    env.Set("LUMACRON_APPDATA", (home.Path() / "user").string())
        .Set("LUMACRON_COMMON_APPDATA", (home.Path() / "common").string());
  }
  static Ref<IZCOptionsObject> Options(const String& category, const String& name) {
    return OptionsService()->LookupOptionsObject(category, name);
  }
  String Touch(const std::string& relative) {
    const fs::path file = home.Path() / relative;
    fs::create_directories(file.parent_path());
    WriteFileBytes(file, "");
    return FromUTF8(file.string());
  }

  TempDir home;
  TScopedEnv env;
};

TEST_F(ToolOptions, EachPathIsSavedAndLoadedUnderItsKey) {
  const struct {
    const char16_t *category, *name, *section, *property, *key;
  } cases[] = {
      {u"Unit Testing", u"NUnit", u"NUnit", u"NUnitLocation", u"NUnitLocation"},
      {u"Unit Testing", u"NUnit", u"NUnit", u"NUnit30Location", u"NUnit30Location"},
      {u"Build Tools", u"NAnt", u"NAnt", u"NAntLocation", u"NAntLocation"},
      {u".Net Tools", u"FxCop", u"FxCop", u"FxCopExe", u"FxCopExe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUTF8(c.key));
    const Ref<IZCOptionsObject> options = Options(c.category, c.name);
    ASSERT_TRUE(options);
    EXPECT_EQ(c.section, options->GetImplementation()->GetOptionKey());
    TScopedToolOption saved(c.category, c.name, c.property, u"/opt/saved.exe");
    Ref<IZCOptionsWriter> writer = NewOptionsWriter(options->GetOptionType());
    writer->SetKey(c.section, false);
    options->SaveOptions(writer);
    writer->Commit();
    Ref<IZCOptionsReader> reader = NewOptionsReader(options->GetOptionType());
    reader->SetKey(c.section, false);
    EXPECT_EQ(u"/opt/saved.exe", reader->ReadString(c.key, u""));

    writer = NewOptionsWriter(options->GetOptionType());
    writer->SetKey(c.section, false);
    writer->WriteString(c.key, u"/opt/loaded.exe");
    writer->Commit();
    reader = NewOptionsReader(options->GetOptionType());
    reader->SetKey(c.section, false);
    options->LoadOptions(reader);
    EXPECT_EQ(u"/opt/loaded.exe", GetPropAsString(options->GetImplementation(), c.property));
  }
}

TEST_F(ToolOptions, EmptyPathsAreFoundThroughTheToolsRegistrations) {
  // NUnit 2.6: the console runner beside the GUI runner its file type opens.
  const String gui = Touch("nunit/bin/nunit.exe");
  const String console = Touch("nunit/bin/nunit-console.exe");
  ASSERT_TRUE(RegSetString(HKEY_CLASSES_ROOT, u"NUnitTestProject\\shell\\Open\\command\\", u"\"" + gui + u"\" \"%1\""));
  {
    TScopedToolOption empty(u"Unit Testing", u"NUnit", u"NUnitLocation", u"");
    EXPECT_EQ(console, GetPropAsString(Options(u"Unit Testing", u"NUnit")->GetImplementation(), u"NUnitLocation"));
  }
  // The 3 runner is never searched for.
  {
    TScopedToolOption empty(u"Unit Testing", u"NUnit", u"NUnit30Location", u"");
    EXPECT_EQ(u"", GetPropAsString(Options(u"Unit Testing", u"NUnit")->GetImplementation(), u"NUnit30Location"));
  }

  // FxCop: the stand-alone install root first, then Visual Studio's folder.
  const String vs = Touch("vs/FxCopCmd.exe");
  ASSERT_TRUE(RegSetString(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\VisualStudio\\8.0\\Setup\\EDev\\FxCopDir",
                           FromUTF8((home.Path() / "vs").string())));
  {
    TScopedToolOption empty(u".Net Tools", u"FxCop", u"FxCopExe", u"");
    EXPECT_EQ(vs, GetPropAsString(Options(u".Net Tools", u"FxCop")->GetImplementation(), u"FxCopExe"));
  }
  const String standAlone = Touch("fxcop/FxCopCmd.exe");
  ASSERT_TRUE(RegSetString(HKEY_LOCAL_MACHINE, u"\\Software\\Microsoft\\FxCop\\InstallRoot",
                           FromUTF8((home.Path() / "fxcop").string())));
  {
    TScopedToolOption empty(u".Net Tools", u"FxCop", u"FxCopExe", u"");
    EXPECT_EQ(standAlone, GetPropAsString(Options(u".Net Tools", u"FxCop")->GetImplementation(), u"FxCopExe"));
  }
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
