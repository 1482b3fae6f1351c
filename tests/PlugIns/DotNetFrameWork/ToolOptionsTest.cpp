/*
 * Checks the option objects that hold the paths of external .NET tools: under which key a path is
 * stored, where an empty path is searched for, and when a setter counts as a change. The fixture
 * gives the options store folders below a temporary directory before a test body runs. Some tests
 * work on the object the options service hands out, others on a fresh instance of the same class,
 * so that its modified flag tells about that test's calls alone. Values reach an object through a
 * writer, a commit and then a new reader, in that order.
 */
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
  // SetUp runs before the test body, so both variables are in place before a test makes a reader
  // or writer. The folders are only named here, not created.
  void SetUp() override {
    env.Set("LUMACRON_APPDATA", (home.Path() / "user").string())
        .Set("LUMACRON_COMMON_APPDATA", (home.Path() / "common").string());
  }
  // Callers other than the first test dereference the result straight away, so category and name
  // must be those of a registered object.
  static Ref<IZCOptionsObject> Options(const String& category, const String& name) {
    return OptionsService()->LookupOptionsObject(category, name);
  }
  // The file is left empty because the searches under test are given nothing but its presence to
  // go by. The returned full path is the text a found property is compared with.
  String Touch(const std::string& relative) {
    const fs::path file = home.Path() / relative;
    fs::create_directories(file.parent_path());
    WriteFileBytes(file, "");
    return FromUTF8(file.string());
  }

  // Members are destroyed in reverse order, so env goes before the folder its variables point
  // into.
  TempDir home;
  TScopedEnv env;
};

// Saving and loading are checked apart, each against the raw key in the store. A plain save and
// load through the object would still pass if both used the same wrong key.
TEST_F(ToolOptions, EachPathIsSavedAndLoadedUnderItsKey) {
  const struct {
    // property is the name on the object and key the name in the store. They differ for
    // SandCastle, whose keys carry a prefix, and for XenoCode, where XenoCode2004Exe is kept under
    // XenoCodeLocation without a year.
    const char16_t *category, *name, *section, *property, *key;
  } cases[] = {
      {u"Unit Testing", u"NUnit", u"NUnit", u"NUnitLocation", u"NUnitLocation"},
      {u"Unit Testing", u"NUnit", u"NUnit", u"NUnit30Location", u"NUnit30Location"},
      {u"Build Tools", u"NAnt", u"NAnt", u"NAntLocation", u"NAntLocation"},
      {u".Net Tools", u"FxCop", u"FxCop", u"FxCopExe", u"FxCopExe"},
      {u"Help Compilers", u"NDoc", u"NDoc", u"NDocLocation", u"NDocLocation"},
      {u"Help Compilers", u"NDoc", u"NDoc", u"NDoc13Location", u"NDoc13Location"},
      {u".Net Tools", u"SandCastle", u"SandCastle", u"MRefBuilderPath", u"SandCastleMRefBuilderPath"},
      {u".Net Tools", u"SandCastle", u"SandCastle", u"BuildAssemblerPath", u"SandCastleBuildAssemblerPath"},
      {u".Net Tools", u"SandCastle", u"SandCastle", u"XslTransformPath", u"SandCastleXslTransformPath"},
      {u".Net Tools", u"Dotfuscator", u"Dotfuscator", u"DotfuscatorExe", u"DotfuscatorExe"},
      {u".Net Tools", u"Demeanor", u"Demeanor", u"DemeanorExe", u"DemeanorExe"},
      {u".Net Tools", u"XenoCode", u"XenoCode", u"XenoCode2004Exe", u"XenoCodeLocation"},
      {u".Net Tools", u"XenoCode", u"XenoCode", u"XenoCode2005Exe", u"XenoCode2005Location"},
      {u".Net Tools", u"XenoCode", u"XenoCode", u"XenoCode2006Exe", u"XenoCode2006Location"},
      {u".Net Tools", u"XenoCode", u"XenoCode", u"XenoCode2007Exe", u"XenoCode2007Location"},
      {u".Net Tools", u"XenoCode", u"XenoCode", u"XenoCode2008Exe", u"XenoCode2008Location"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUTF8(c.key));
    const Ref<IZCOptionsObject> options = Options(c.category, c.name);
    ASSERT_TRUE(options);
    // The literal section is used to open the store below, so it has to be the key the object
    // itself reports.
    EXPECT_EQ(c.section, options->GetImplementation()->GetOptionKey());
    TScopedToolOption saved(c.category, c.name, c.property, u"/opt/saved.exe");
    // Writer and reader take the object's own option type, so both open the store that this object
    // belongs to.
    Ref<IZCOptionsWriter> writer = NewOptionsWriter(options->GetOptionType());
    writer->SetKey(c.section, false);
    options->SaveOptions(writer);
    writer->Commit();
    // The reader is made after the commit, so that it finds the written value.
    Ref<IZCOptionsReader> reader = NewOptionsReader(options->GetOptionType());
    reader->SetKey(c.section, false);
    // The fallback is empty, so a value saved under another key shows up as a mismatch.
    EXPECT_EQ(u"/opt/saved.exe", reader->ReadString(c.key, u""));

    // The way back uses a different path; the one left in the object by the first half could
    // otherwise pass for a loaded one.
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
  // The command is a quoted program path followed by a quoted %1. The lookup has to take the first
  // quoted part, keep its folder and find nunit-console.exe there, not return nunit.exe itself.
  ASSERT_TRUE(RegSetString(HKEY_CLASSES_ROOT, u"NUnitTestProject\\shell\\Open\\command\\", u"\"" + gui + u"\" \"%1\""));
  {
    // The search is started by reading the property while it is empty, so the value is emptied
    // before the read.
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
  // The registry holds just the folder; the expected path has FxCopCmd.exe added to it.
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

// A fresh object of the registered option class, loaded from the machine store as the test left it, or not.
Ref<TZCOptionsObject> ToolOptionsFresh(const String& category, const String& name) {
  // Creating through the class type gives an object of the registered class without touching the
  // one the service holds.
  return OptionsService()->LookupOptionsObject(category, name)->GetImplementation()->ClassType()->Create();
}
// The reader is always a ktMachine one, so a test that prepares stored values must write them with
// a ktMachine writer and commit before calling this.
Ref<TZCOptionsObject> ToolOptionsLoaded(const String& category, const String& name) {
  Ref<TZCOptionsObject> options = ToolOptionsFresh(category, name);
  Ref<IZCOptionsReader> reader = NewOptionsReader(ktMachine);
  reader->SetKey(options->GetOptionKey(), false);
  options->LoadOptions(reader);
  return options;
}

TEST_F(ToolOptions, SettersMarkAChangeOnlyWhenTheValueDiffers) {
  Ref<TZCOptionsObject> ndoc = ToolOptionsLoaded(u"Help Compilers", u"NDoc");
  EXPECT_FALSE(ndoc->IsModified());
  // With nothing stored, NDoc12 and an empty location are already the current values, so neither
  // call may mark the object.
  SetPropAsString(ndoc.get(), u"DefaultNDocVer", u"NDoc12");
  SetPropAsString(ndoc.get(), u"NDocLocation", u"");
  EXPECT_FALSE(ndoc->IsModified());
  SetPropAsString(ndoc.get(), u"DefaultNDocVer", u"NDoc13");
  EXPECT_TRUE(ndoc->IsModified());
  // The default version is stored as its ordinal.
  Ref<IZCOptionsWriter> writer = NewOptionsWriter(ktMachine);
  writer->SetKey(u"NDoc", false);
  ndoc->SaveOptions(writer);
  writer->Commit();
  Ref<IZCOptionsReader> reader = NewOptionsReader(ktMachine);
  reader->SetKey(u"NDoc", false);
  // NDoc13 has ordinal 1. The fallback of 0 differs from it, so a missing value fails here too.
  EXPECT_EQ(1, reader->ReadInteger(u"DefaultVersion", 0));
  EXPECT_EQ(u"NDoc13", GetPropAsString(ToolOptionsLoaded(u"Help Compilers", u"NDoc").get(), u"DefaultNDocVer"));

  for (const char16_t* name : {u"Demeanor", u"Dotfuscator"}) {
    Ref<TZCOptionsObject> options = ToolOptionsLoaded(u".Net Tools", name);
    const String property = String(name) + u"Exe";
    // Writing back what the getter returns must not count as a change, whatever that value is.
    SetPropAsString(options.get(), property, GetPropAsString(options.get(), property));
    EXPECT_FALSE(options->IsModified());
    SetPropAsString(options.get(), property, u"/opt/tool.exe");
    EXPECT_TRUE(options->IsModified());
  }
}

TEST_F(ToolOptions, SandcastlePathsDefaultToTheProgramFilesInstall) {
  // Without the variable there is no folder to build a default from, so the path stays empty even
  // though nothing was stored.
  env.Unset("PROGRAMFILES");
  EXPECT_EQ(u"", GetPropAsString(ToolOptionsLoaded(u".Net Tools", u"SandCastle").get(), u"MRefBuilderPath"));
  const String mref = Touch("programs/Sandcastle/ProductionTools/MRefBuilder.exe");
  env.Set("PROGRAMFILES", (home.Path() / "programs").string());
  Ref<TZCOptionsObject> options = ToolOptionsLoaded(u".Net Tools", u"SandCastle");
  EXPECT_EQ(mref, GetPropAsString(options.get(), u"MRefBuilderPath"));
  // Only MRefBuilder.exe was created under the install folder. A default is given for a file that
  // exists, so the second tool's path stays empty under the same root.
  EXPECT_EQ(u"", GetPropAsString(options.get(), u"BuildAssemblerPath"));
}

TEST_F(ToolOptions, ObfuscatorPathsAreFoundInTheRegistryWithoutAChange) {
  // Dotfuscator: a Visual Studio tool entry naming no file gives way to the community edition's.
  const String community = Touch("dotfuscator/Dotfuscator.exe");
  ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, u"\\Software\\Microsoft\\VisualStudio\\7.1\\External Tools\\ToolCmd2",
                           u"/gone/Dotfuscator.exe"));
  ASSERT_TRUE(RegSetString(HKEY_LOCAL_MACHINE,
                           u"\\SOFTWARE\\Microsoft\\VisualStudio\\7.1\\External Tools\\Dot&fuscator Community "
                           u"Edition\\ToolCmd",
                           community));
  Ref<TZCOptionsObject> dotfuscator = ToolOptionsLoaded(u".Net Tools", u"Dotfuscator");
  EXPECT_EQ(community, GetPropAsString(dotfuscator.get(), u"DotfuscatorExe"));
  // Reading the property has just found a path, but a found path must not look like a change made
  // by the user.
  EXPECT_FALSE(dotfuscator->IsModified());

  // The folder is not created by the test, yet the path is expected: for Demeanor the registered
  // InstallDir plus Demeanor.exe is taken as it is, whereas Dotfuscator's entry must name an
  // existing file.
  ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER,
                           u"\\Software\\Wise Owl, Inc.\\Demeanor for .NET, Personal Edition\\InstallDir", u"/opt/demeanor"));
  Ref<TZCOptionsObject> demeanor = ToolOptionsLoaded(u".Net Tools", u"Demeanor");
  EXPECT_EQ(u"/opt/demeanor/Demeanor.exe", GetPropAsString(demeanor.get(), u"DemeanorExe"));
  EXPECT_FALSE(demeanor->IsModified());
}

TEST_F(ToolOptions, XenoCodeProbesTheNewestInstalledGeneration) {
  // Mono's xbuild on the search path is never XenoCode's.
  Ref<TZCOptionsObject> none = ToolOptionsFresh(u".Net Tools", u"XenoCode");
  EXPECT_EQ(u"", GetPropAsString(none.get(), u"XenoCode2007Exe"));
  // With no path found for any generation the version falls to the newest, XenoCode2008.
  EXPECT_EQ(u"XenoCode2008", GetPropAsString(none.get(), u"XenoCodeVersion"));

  Ref<TZCOptionsObject> only2005 = ToolOptionsFresh(u".Net Tools", u"XenoCode");
  // One filled path decides the version; the test creates no file there, so a non-empty text is
  // enough.
  SetPropAsString(only2005.get(), u"XenoCode2005Exe", u"/opt/xc/xcc.exe");
  EXPECT_EQ(u"XenoCode2005", GetPropAsString(only2005.get(), u"XenoCodeVersion"));

  // An installer's registration names the 2006 to 2008 tool; the found path is kept.
  ASSERT_TRUE(RegSetString(HKEY_CLASSES_ROOT, u"\\Installer\\Assemblies\\C:|XenoCode|xbuild.exe\\", u""));
  Ref<TZCOptionsObject> found = ToolOptionsFresh(u".Net Tools", u"XenoCode");
  EXPECT_EQ(u"XenoCode2007", GetPropAsString(found.get(), u"XenoCodeVersion"));
  EXPECT_EQ(u"C:/XenoCode/xbuild.exe", GetPropAsString(found.get(), u"XenoCode2006Exe"));
  // Unlike the Dotfuscator and Demeanor searches above, this one stores what it finds and marks
  // the object as modified.
  EXPECT_TRUE(found->IsModified());

  // A stored version wins; an unknown text is 2007; an empty one is probed.
  const struct {
    const char16_t* stored;
    const char16_t* version;
  } cases[] = {{u"XenoCode2004", u"XenoCode2004"}, {u"junk", u"XenoCode2007"}, {u"", u"XenoCode2007"}};
  // The installer key set above is still there, so the empty text is probed and ends at 2007. The
  // unknown text gives the same answer by its own rule.
  for (const auto& c : cases) {
    Ref<IZCOptionsWriter> writer = NewOptionsWriter(ktMachine);
    writer->SetKey(u"XenoCode", true);
    writer->WriteString(u"XenoCodeVersion", c.stored);
    writer->Commit();
    EXPECT_EQ(c.version, GetPropAsString(ToolOptionsLoaded(u".Net Tools", u"XenoCode").get(), u"XenoCodeVersion"))
        << ToUTF8(c.stored);
  }
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
