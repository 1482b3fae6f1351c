// The managed compilers against stand-ins in the test's framework tree: the response file they write, how
// they judge the compiler's output, their checks, and what happens to the response file after the run.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"
#include "DotNetTestSupport.h"
#include "RTL/Classes.h"
#include "RTL/TypInfo.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

namespace fs = std::filesystem;

// Binary mode hands over the bytes as they are, so the byte-order mark and CR LF can be compared.
// A file that cannot be opened gives an empty string.
std::string CompilerReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of a response file after its byte-order mark; every line must end with CR LF.
std::vector<std::string> ResponseLines(const fs::path& file) {
  // With position 0, rfind can match only at the very start, so this asks whether the text begins
  // with the mark.
  const std::string text = CompilerReadFile(file);
  EXPECT_EQ(0u, text.rfind("\xEF\xBB\xBF", 0)) << "no byte-order mark";
  std::vector<std::string> lines;
  // The mark is three bytes long, and the first line begins after it.
  size_t start = 3;
  // Cuts at each CR LF and steps over it. For the mark followed by "a", CR LF and "b", the first
  // line is "a" and start moves to 6; no further CR LF is found, so the loop ends there while the
  // size is 7, and the check below fails.
  for (size_t end; start < text.size() && (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(text.size(), start) << "a line without CR LF";
  return lines;
}

class ManagedCompiler : public ::testing::Test {
 protected:
  ManagedCompiler()
      : csc(tree.Tool(tree.Framework20(), "csc.exe")),
        vbc(tree.Tool(tree.Framework20(), "vbc.exe")),
        vjc(tree.Tool(tree.Framework20(), "vjc.exe")) {}

  Ref<IZCAction> Action(const char16_t* name, std::vector<std::pair<const char16_t*, String>> properties) {
    Ref<IZCAction> action = NewAction(name);
    Set(action, u"OverrideSDKDefault", u"True");
    Set(action, u"SDKVersion", u"v2.0");
    Set(action, u"ProjectDir", dir.Text());
    for (const auto& [property, value] : properties) Set(action, property, value);
    return action;
  }
  fs::path Response() const { return dir.Path() / "zcresp.rsp"; }
  // Gives -1 when the metric was never sent, so an expected 0 also proves that the action reported
  // it.
  Integer Metric(const String& name) const {
    for (const auto& call : run.Context->Calls())
      if (call.Operation == u"SendMetricInt" && call.Text == name) return call.Number;
    return -1;
  }

  TFrameworkTree tree;
  TempDir dir;
  TActionRun run;
  TToolStandIn csc, vbc, vjc;
};

TEST_F(ManagedCompiler, TheResponseFileIsExactAndTheCompilerGetsOnlyItsName) {
  Ref<IZCAction> action = Action(u"Microsoft C# Compiler", {{u"Files", u"a.cs"}, {u"Target", u"Exe"}});
  ASSERT_TRUE(run.Run(action)) << ToUTF8(run.Messages().back());
  // Compares the whole file byte for byte, which also fixes what is written for properties left
  // alone: /checked-, /warn:4 and /debug:full. The source comes after the switches.
  EXPECT_EQ("\xEF\xBB\xBF/checked-\r\n/warn:4\r\n/target:exe\r\n/debug:full\r\na.cs\r\n", CompilerReadFile(Response()));
  const std::string file = dir.Path().string() + "/zcresp.rsp";
  EXPECT_EQ(std::vector<std::string>{"@" + file}, csc.Argv());
  EXPECT_EQ(u"@\"" + FromUTF8(file) + u"\"",
            dynamic_cast<TZCExecuteAbstractAction*>(action->GetObjectImplmentation())->LastCommandLine());
  // canonical resolves links in the temporary path, so the comparison is made with the folder's
  // real location.
  EXPECT_EQ(fs::canonical(dir.Path()).string(), csc.Folder());
  const std::vector<String> info = run.Texts(TStatusTag::Information);
  EXPECT_NE(info.end(), std::find(info.begin(), info.end(), u"Using compiler response file : " + FromUTF8(file)));
  EXPECT_EQ(std::vector<String>{u"Project Compiled OK."}, run.Texts(TStatusTag::Success));
}

TEST_F(ManagedCompiler, EachCompilerWritesItsSwitchesInOrder) {
  // The blank in the folder name is deliberate. For C# the quotes go round the whole /lib switch,
  // whereas the Visual Basic case below has them round the value alone, as in /libpath:"/b c".
  const String lib = dir.Text() + u"/my libs";
  // Each case lists the properties and the exact lines expected, in order. Several cases differ in
  // one property to show when a switch is left out: BaseAddress 0x400000 is dropped for Exe and
  // WindowsExe but written for Module, and DocFile gives /doc:a.xml in the long case but nothing
  // when Incremental is on.
  const struct Case {
    const char16_t* action;
    // Lists are split before they are quoted: References "a.dll;b.dll,c d.dll" is cut at both the
    // semicolon and the comma and gives three /reference lines, the last one quoted for its blank.
    // Defines "DEBUG;TRACE" stays whole in one /define line. Most cases set DebugOff, because the
    // default would add /debug:full.
    std::vector<std::pair<const char16_t*, String>> properties;
    // Some values are rewritten on the way. LinkResources "big file.bin=id" becomes "big
    // file.bin,id" in quotes. A Visual Basic resource gets a logical name from RootNameSpace:
    // x.resources with App becomes x.resources,App.x.resources, while y.txt, or x.resources
    // without a root namespace, is written as it is.
    std::vector<std::string> lines;
  } cases[] = {
      {u"Microsoft C# Compiler",
       {{u"OutputFile", u"/tmp/my out/a.exe"}, {u"Files", u"a.cs"}, {u"Debug", u"DebugOff"}},
       {"/checked-", "/warn:4", "/target:library", "/out:\"/tmp/my out/a.exe\"", "a.cs"}},
      // A line a file: empty parts are passed over, back slashes turned, a name with a blank quoted.
      {u"Microsoft C# Compiler", {{u"Files", u";src\\a.cs;;my dir\\b.cs;"}, {u"Debug", u"DebugOff"}},
       {"/checked-", "/warn:4", "/target:library", "src/a.cs", "\"my dir/b.cs\""}},
      // A value holding a quote is the user's own quoting.
      {u"Microsoft C# Compiler", {{u"OutputFile", u"\"x y\".exe"}, {u"Files", u"a.cs"}, {u"Debug", u"DebugOff"}},
       {"/checked-", "/warn:4", "/target:library", "/out:\"x y\".exe", "a.cs"}},
      {u"Microsoft C# Compiler",
       {{u"References", u"a.dll;b.dll,c d.dll"}, {u"Files", u"a.cs"}, {u"Debug", u"DebugPDBOnly"}},
       {"/checked-", "/warn:4", "/target:library", "/reference:a.dll", "/reference:b.dll", "/reference:\"c d.dll\"",
        "/debug:pdbonly", "a.cs"}},
      {u"Microsoft C# Compiler",
       {{u"Target", u"Exe"}, {u"BaseAddress", u"0x400000"}, {u"Files", u"a.cs"}, {u"Debug", u"DebugOff"}},
       {"/checked-", "/warn:4", "/target:exe", "a.cs"}},
      {u"Microsoft C# Compiler",
       {{u"Target", u"WindowsExe"}, {u"BaseAddress", u"0x400000"}, {u"Files", u"a.cs"}, {u"Debug", u"DebugOff"}},
       {"/checked-", "/warn:4", "/target:winexe", "a.cs"}},
      {u"Microsoft C# Compiler",
       {{u"Target", u"Module"}, {u"BaseAddress", u"0x400000"}, {u"Files", u"a.cs"}, {u"Debug", u"DebugOff"}},
       {"/checked-", "/warn:4", "/target:module", "/baseaddress:0x400000", "a.cs"}},
      // Only a mask: no file lines and no complaint.
      {u"Microsoft C# Compiler", {{u"RecurseDir", u"src"}, {u"RecurseFiles", u"*.cs"}, {u"Debug", u"DebugOff"}},
       {"/checked-", "/warn:4", "/target:library", "/recurse:src/*.cs"}},
      {u"Microsoft C# Compiler", {{u"RecurseDir", u"src\\"}, {u"RecurseFiles", u"*.cs"}, {u"Debug", u"DebugOff"}},
       {"/checked-", "/warn:4", "/target:library", "/recurse:src/*.cs"}},
      {u"Microsoft C# Compiler", {{u"RecurseDir", u"my src"}, {u"RecurseFiles", u"*.cs"}, {u"Debug", u"DebugOff"}},
       {"/checked-", "/warn:4", "/target:library", "/recurse:\"my src\"/*.cs"}},
      {u"Microsoft C# Compiler", {{u"RecurseFiles", u"*.cs"}, {u"Debug", u"DebugOff"}},
       {"/checked-", "/warn:4", "/target:library", "/recurse:*.cs"}},
      {u"Microsoft C# Compiler",
       {{u"Incremental", u"True"}, {u"DocFile", u"a.xml"}, {u"Checked", u"True"}, {u"Files", u"a.cs"},
        {u"Debug", u"DebugOff"}},
       {"/checked+", "/incremental+", "/warn:4", "/target:library", "a.cs"}},
      {u"Microsoft C# Compiler",
       {{u"FileAlign", u"fa4096"}, {u"DocFile", u"a.xml"}, {u"FullPaths", u"True"}, {u"CompileUnsafe", u"True"},
        {u"NoSTDLib", u"True"}, {u"WarningLevel", u"WarnLevel2"}, {u"LibLocations", lib}, {u"Icon", u"a.ico"},
        {u"Win32Resources", u"a.res"}, {u"Optimize", u"True"}, {u"Modules", u"m.netmodule"}, {u"NoLogo", u"True"},
        {u"SupressWarnings", u"168"}, {u"WarnAsError", u"True"}, {u"Defines", u"DEBUG;TRACE"},
        {u"LinkResources", u"l.txt,big file.bin=id"}, {u"CodePage", u"65001"}, {u"MainClass", u"App.Main"},
        {u"OutputInUTF8", u"True"}, {u"Files", u"a.cs;b c.cs"}},
       {"/filealign:4096", "/doc:a.xml", "/checked-", "/fullpaths", "/unsafe", "/nostdlib", "/warn:2",
        "\"/lib:" + ToUTF8(lib) + "\"", "/win32icon:a.ico", "/win32res:a.res", "/target:library", "/optimize",
        "/addmodule:m.netmodule", "/nologo", "/debug:full", "/nowarn:168", "/warnaserror+", "/define:DEBUG;TRACE",
        "/linkresource:l.txt", "/linkresource:\"big file.bin,id\"", "/codepage:65001", "/main:App.Main",
        "/utf8output", "a.cs", "\"b c.cs\""}},
      {u"Microsoft VB.NET Compiler",
       {{u"Resources", u"x.resources, y.txt"}, {u"RootNameSpace", u"App"}, {u"Files", u"a.vb"}, {u"Debug", u"DebugOff"}},
       {"/rootnamespace:App", "/target:library", "/resource:x.resources,App.x.resources", "/resource:y.txt", "a.vb"}},
      {u"Microsoft VB.NET Compiler", {{u"Resources", u"x.resources"}, {u"Files", u"a.vb"}, {u"Debug", u"DebugOff"}},
       {"/target:library", "/resource:x.resources", "a.vb"}},
      {u"Microsoft VB.NET Compiler",
       {{u"TargetCF", u"True"}, {u"Verbose", u"True"}, {u"DelaySign", u"True"}, {u"Imports", u"System,System.IO"},
        {u"KeyContainer", u"box"}, {u"KeyFile", u"k.snk"}, {u"Quiet", u"True"}, {u"RemoveIntChecks", u"True"},
        {u"OptionExplicit", u"True"}, {u"OptionStrict", u"True"}, {u"OptionCompare", u"OptCompareText"},
        {u"SDKPath", u"/sdk"}, {u"LibLocations", u"/a;/b c"}, {u"Icon", u"i.ico"}, {u"Win32Resources", u"w.res"},
        {u"Files", u"a.vb"}, {u"Debug", u"DebugOff"}},
       {"/netcf", "/verbose", "/delaysign", "/imports:System,System.IO", "/keycontainer:box", "/keyfile:k.snk",
        "/quiet", "/removeintchecks", "/optionexplicit", "/optionstrict", "/optioncompare:text", "/sdkpath:/sdk",
        "/libpath:/a", "/libpath:\"/b c\"", "/win32icon:i.ico", "/win32resource:w.res", "/target:library", "a.vb"}},
      {u"Microsoft J# Compiler",
       {{u"SecureScoping", u"True"}, {u"DisableLangExt", u"True"}, {u"LibLocations", u"/a;/b"},
        {u"Win32Resources", u"w.res"}, {u"Files", u"a.jsl"}, {u"Debug", u"DebugOff"}},
       {"/warn:4", "/securescoping", "/x", "/lib:/a;/b", "/win32res:w.res", "/target:library", "a.jsl"}},
  };
  // The cases share one folder and the response file stays after each run, so comparing all lines
  // also shows that a run replaces the file: lines left from a longer case would fail the next
  // one.
  for (const Case& c : cases) {
    // The last line, a source or a mask, together with the action tells most cases apart in a
    // failure report.
    SCOPED_TRACE(c.lines.back() + " " + ToUTF8(c.action));
    ASSERT_TRUE(run.Run(Action(c.action, c.properties))) << ToUTF8(run.Messages().back());
    EXPECT_EQ(c.lines, ResponseLines(Response()));
  }
  // No mapping lines, no mapping file.
  EXPECT_FALSE(fs::exists(dir.Path() / "jcpa.rsp"));
}

TEST_F(ManagedCompiler, JSharpWritesItsMappingFileBesideTheResponseFile) {
  Ref<IZCAction> action = Action(u"Microsoft J# Compiler", {{u"Files", u"a.jsl"}, {u"Debug", u"DebugOff"}});
  TObject* object = action->GetObjectImplmentation();
  // JCPA is a list object and not a plain text, so it is fetched through the property information
  // and filled in place. The cast gives null if the property holds something else, which the
  // assertion catches before the list is used.
  auto* jcpa = dynamic_cast<TStrings*>(GetObjectProp(object, ClassOf(object)->FindProperty(u"JCPA")));
  ASSERT_NE(nullptr, jcpa);
  jcpa->Add(u"com.x=X.Y");
  jcpa->Add(u"com.z=Z");
  ASSERT_TRUE(run.Run(action)) << ToUTF8(run.Messages().back());
  const std::string mapping = dir.Path().string() + "/jcpa.rsp";
  // The response file mentions the mapping only by path, in quotes although the switch itself
  // stands outside them. The lines themselves go to the second file.
  EXPECT_EQ((std::vector<std::string>{"/warn:4", "/jcpa:@\"" + mapping + "\"", "/target:library", "a.jsl"}),
            ResponseLines(Response()));
  // The mapping file is read by the same helper, so it too must start with the byte-order mark and
  // end its lines with CR LF.
  EXPECT_EQ((std::vector<std::string>{"com.x=X.Y", "com.z=Z"}), ResponseLines(mapping));
}

TEST_F(ManagedCompiler, ErrorAndWarningLinesAreCountedByEachCompilersRule) {
  // The two forms differ in the blank before the colon: Visual Basic writes "a.vb(3) : error", the
  // others "a.cs(3,5): error". The table feeds each form to the wrong compiler as well and expects
  // 0 there.
  const std::string vbError = "a.vb(3) : error BC30451: x\n";
  const std::string csError = "a.cs(3,5): error CS1002: x\n";
  // A single line carrying both markers is counted once as an error and once as a warning.
  const std::string both = "a(1): error x): warning y\n";
  const struct Case {
    const char16_t* action;
    TToolStandIn* tool;
    std::string out;
    // The exit code settles the result: csError with code 0 is a success that still reports one
    // error.
    int code;
    bool result;
    Integer errors, warnings;
  } cases[] = {
      {u"Microsoft C# Compiler", &csc, csError + "a.cs(4,1): warning CS0168: y\n", 1, false, 1, 1},
      {u"Microsoft C# Compiler", &csc, vbError, 0, true, 0, 0},
      {u"Microsoft J# Compiler", &vjc, csError + csError, 1, false, 2, 0},
      {u"Microsoft J# Compiler", &vjc, vbError, 0, true, 0, 0},
      {u"Microsoft VB.NET Compiler", &vbc, vbError + "a.vb(4) : warning BC42024: y\n", 1, false, 1, 1},
      {u"Microsoft VB.NET Compiler", &vbc, csError, 0, true, 0, 0},
      // Counts never decide.
      {u"Microsoft C# Compiler", &csc, csError, 0, true, 1, 0},
      {u"Microsoft C# Compiler", &csc, both, 0, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUTF8(c.action) + " " + c.out);
    c.tool->Stdout(c.out).ExitCode(c.code);
    EXPECT_EQ(c.result, run.Run(Action(c.action, {{u"Files", u"a"}})));
    EXPECT_EQ(c.errors, Metric(u"Compiler.Errors"));
    EXPECT_EQ(c.warnings, Metric(u"Compiler.Warnings"));
  }
  // The counters start again with every run.
  csc.Stdout("").ExitCode(0);
  // The last case left one error and one warning on this compiler, so a count carried over would
  // show here as 1.
  EXPECT_TRUE(run.Run(Action(u"Microsoft C# Compiler", {{u"Files", u"a"}})));
  EXPECT_EQ(0, Metric(u"Compiler.Errors"));
}

TEST_F(ManagedCompiler, TheResponseFileStaysUnlessTheActionSaysOtherwise) {
  for (const int code : {0, 3})
    for (const bool keep : {true, false}) {
      SCOPED_TRACE(std::to_string(code) + (keep ? " keep" : " delete"));
      csc.ExitCode(code);
      // Exit code 3 makes the run fail, and the rule for the file must be the same as after a
      // success.
      EXPECT_EQ(code == 0, run.Run(Action(u"Microsoft C# Compiler",
                                          {{u"Files", u"a.cs"}, {u"KeepResponseFile", keep ? u"True" : u"False"}})));
      EXPECT_TRUE(csc.Ran());
      EXPECT_EQ(keep, fs::exists(Response()));
    }
}

// Covers an action that has nothing to compile or no folder to write to, then a response file that
// cannot be created. The checks after each run show that the failure came before the tool was
// started.
TEST_F(ManagedCompiler, WhatCannotBeWrittenOrExpandedStopsTheRunBeforeTheCompiler) {
  const struct Case {
    const char16_t* action;
    // The second case relies on Action setting these after its defaults, so the empty ProjectDir
    // replaces the temporary folder. The third sets Files to an empty text and expects the same
    // message as leaving it unset.
    std::vector<std::pair<const char16_t*, String>> properties;
    const char16_t* error;
  } cases[] = {
      {u"Microsoft C# Compiler", {}, u"No Files to Compile!"},
      {u"Microsoft C# Compiler", {{u"ProjectDir", u""}, {u"Files", u"a.cs"}}, u"Project Directory is empty"},
      {u"Microsoft VB.NET Compiler", {{u"Files", u""}}, u"No Files to Compile!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUTF8(c.error));
    EXPECT_FALSE(run.Run(Action(c.action, c.properties)));
    EXPECT_EQ(std::vector<String>{c.error}, run.Texts(TStatusTag::Error));
    EXPECT_FALSE(csc.Ran() || vbc.Ran());
    // Fails if a refused run leaves a half-made response file behind, and also guarantees a clean
    // folder for the next case.
    EXPECT_FALSE(fs::exists(Response()));
  }
  // A folder in the way of the response file.
  fs::create_directories(Response() / "x");
  // A folder that is not empty now has the response file's name, so the path can be neither opened
  // for writing nor cleared by a simple remove. The run must end with the error naming that path.
  EXPECT_FALSE(run.Run(Action(u"Microsoft C# Compiler", {{u"Files", u"a.cs"}})));
  EXPECT_EQ(std::vector<String>{u"Could not create the response file: " + FromUTF8(Response().string())},
            run.Texts(TStatusTag::Error));
  EXPECT_FALSE(csc.Ran());
}

// Calls Validate without running the action and compares the collected texts in order, each made
// of a field caption, an equals sign and the message.
TEST_F(ManagedCompiler, ValidationNamesTheMissingFolderAndFiles) {
  const struct Case {
    const char16_t* action;
    std::vector<std::pair<const char16_t*, String>> properties;
    // An empty list means that the action is valid. RecurseFiles alone satisfies the C# compiler,
    // but Visual Basic and J# still ask for Files.
    std::vector<String> errors;
  } cases[] = {
      {u"Microsoft C# Compiler", {{u"ProjectDir", u""}},
       {u"Project Directory=Project directory has not been set", u"Files=Files to compile has not been set"}},
      {u"Microsoft C# Compiler", {{u"RecurseFiles", u"*.cs"}}, {}},
      {u"Microsoft VB.NET Compiler", {{u"RecurseFiles", u"*.vb"}}, {u"Files=Files to compile has not been set"}},
      {u"Microsoft J# Compiler", {{u"RecurseFiles", u"*.jsl"}}, {u"Files=Files to compile has not been set"}},
      {u"Microsoft J# Compiler", {{u"Files", u"a.jsl"}}, {}},
      {u"Microsoft C# Project Compiler", {{u"ProjectDir", u""}},
       {u"Project File=Project file has not been set", u"Configuration=The configuration to use has not been set"}},
      // Folder and files come from the project at run time.
      {u"Microsoft J# Project Compiler", {{u"ProjectDir", u""}, {u"ProjectFile", u"a.vjsproj"}, {u"ConfigName", u"Debug"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUTF8(c.action));
    Ref<IZCAction> action = Action(c.action, c.properties);
    // A new sink for each case, so texts from an earlier case cannot be counted again.
    Ref<IZCActionValidationError> sink = Make<TZCActionValidationError>(u"a", u"d", u"l", u"Default", 0);
    // The return value and the list must agree: true exactly when nothing was added to the sink.
    EXPECT_EQ(c.errors.empty(), dynamic_cast<TZCAction*>(action->GetObjectImplmentation())->Validate(sink));
    std::vector<String> errors;
    for (Integer i = 0; i < sink->GetErrors()->Count(); ++i) errors.push_back(sink->GetErrors()->Strings(i));
    EXPECT_EQ(c.errors, errors);
  }
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
