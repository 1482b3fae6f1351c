// The project compiler actions against stand-ins of csc, resgen and lc: what they read from Visual Studio
// .NET projects into the response file, and the readings that fail before any compiler starts.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "DotNetTestSupport.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptEngine.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

namespace fs = std::filesystem;

// Pieces of project XML that ProjectText splices in as raw text, so a test can pass several
// attributes, several elements or even malformed markup in one string. Each With method returns
// the same object, so the calls chain on a temporary that lives until the end of the full
// expression. Whatever is not set stays empty, except Language, which names the element under the
// root.
struct TProjectParts {
  std::string Settings, Config, Language = "CSHARP", Extra, References, Files;
  TProjectParts& WithSettings(std::string v) { Settings = std::move(v); return *this; }
  TProjectParts& WithConfig(std::string v) { Config = std::move(v); return *this; }
  TProjectParts& WithLanguage(std::string v) { Language = std::move(v); return *this; }
  TProjectParts& WithExtra(std::string v) { Extra = std::move(v); return *this; }
  TProjectParts& WithReferences(std::string v) { References = std::move(v); return *this; }
  TProjectParts& WithFiles(std::string v) { Files = std::move(v); return *this; }
};

// Builds a whole project around the parts. Fixed here, and relied on by the expected values below,
// are the assembly MyApp, the root namespace App, the configuration Debug with output in
// bin\Debug\, and Main.cs as the first source. Settings and Config land inside the attribute lists
// of their elements, Extra lands between References and the end of Build, and Files follows
// Main.cs.
std::string ProjectText(const TProjectParts& p) {
  return "<VisualStudioProject>\n <" + p.Language + " ProjectType=\"Local\" SchemaVersion=\"7.10.3077\">\n"
         "  <Build>\n   <Settings AssemblyName=\"MyApp\" OutputType=\"Exe\" RootNamespace=\"App\" " + p.Settings +
         ">\n    <Config Name=\"Debug\" OutputPath=\"bin\\Debug\\\" DebugSymbols=\"true\" " + p.Config +
         "/>\n   </Settings>\n   <References>" + p.References + "</References>\n" + p.Extra +
         "  </Build>\n  <Files><Include><File RelPath=\"Main.cs\" BuildAction=\"Compile\"/>" + p.Files +
         "</Include></Files>\n </" + p.Language + ">\n</VisualStudioProject>\n";
}

// Reads a response file as text lines without their line ends. A file that cannot be opened gives
// an empty list, so a test that expects lines fails on the comparison and not here.
std::vector<std::string> ProjectResponseLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::vector<std::string> lines;
  std::string text = s.str(), line;
  // A UTF-8 byte order mark is dropped first, otherwise it would stick to the first switch and
  // break exact comparisons.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text = text.substr(3);
  // The file is read in binary, so getline leaves the carriage return of each CRLF on the line,
  // and the last character is cut off for that reason. The cut is blind: a line ended by a bare
  // line feed would lose a real character.
  std::istringstream split(text);
  while (std::getline(split, line)) lines.push_back(line.substr(0, line.size() - 1));
  return lines;
}

class ProjectCompiler : public ::testing::Test {
 protected:
  // The compilers go into the 2.0 framework folder and resgen and lc into the 2.0 SDK folder, in
  // line with the SDKVersion v2.0 that Action sets.
  ProjectCompiler()
      : csc(tree.Tool(tree.Framework20(), "csc.exe")),
        vbc(tree.Tool(tree.Framework20(), "vbc.exe")),
        vjc(tree.Tool(tree.Framework20(), "vjc.exe")),
        resgen(tree.Tool(tree.SDK20(), "resgen.exe")),
        lc(tree.Tool(tree.SDK20(), "lc.exe")) {
    // ProjectText lists Main.cs in each project it builds, so the source has to exist before a
    // run.
    std::ofstream(dir.Path() / "Main.cs") << "class M { static void Main() {} }\n";
  }

  // Writes the project text to dir under the given name and returns an action pointed at it, not
  // yet run. A second call with the same name replaces the project on disk, so run one action
  // before making the next.
  Ref<IZCAction> Action(const char16_t* name, const std::string& project, const char* file,
                        std::vector<std::pair<const char16_t*, String>> properties = {}) {
    std::ofstream(dir.Path() / file, std::ios::binary) << project;
    Ref<IZCAction> action = NewAction(name);
    Set(action, u"OverrideSDKDefault", u"True");
    Set(action, u"SDKVersion", u"v2.0");
    Set(action, u"ProjectFile", dir.Text() + u"/" + FromUTF8(file));
    Set(action, u"ConfigName", u"Debug");
    // The caller's properties are set last and so override the defaults above: passing ConfigName
    // as Release replaces Debug.
    for (const auto& [property, value] : properties) Set(action, property, value);
    return action;
  }
  // Shorthand for the common case, a C# project saved as App.csproj. Projects with another
  // extension or another action go through Action directly.
  Ref<IZCAction> CSharp(const TProjectParts& parts, std::vector<std::pair<const char16_t*, String>> properties = {}) {
    return Action(u"Microsoft C# Project Compiler", ProjectText(parts), "App.csproj", std::move(properties));
  }
  // Reads the file again on each call, so the result belongs to the latest run that wrote it.
  std::vector<std::string> Lines() const { return ProjectResponseLines(dir.Path() / "zcresp.rsp"); }
  // Compares whole lines, not prefixes: /nostdlib does not match /nostdlib+.
  bool HasLine(const std::string& line) const {
    const std::vector<std::string> lines = Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::string Dir() const { return dir.Path().string(); }
  // Gives the arguments of the action's last run, so it is meaningful only after run.Run. The
  // interface does not offer them, hence the cast to the implementing class.
  static String CommandLine(const Ref<IZCAction>& action) {
    return dynamic_cast<TZCExecuteAbstractAction*>(action->GetObjectImplmentation())->LastCommandLine();
  }

  TFrameworkTree tree;
  TempDir dir;
  TActionRun run;
  TToolStandIn csc, vbc, vjc, resgen, lc;
};

TEST_F(ProjectCompiler, AReadProjectBecomesTheResponseFile) {
  // DefineConstants, WarningLevel and Optimize come from the Config element, while the name and
  // the kind of output come from Settings. Optimize false adds no switch to the list expected
  // below.
  ASSERT_TRUE(run.Run(CSharp(TProjectParts().WithConfig("DefineConstants=\"DEBUG;TRACE\" WarningLevel=\"2\" Optimize=\"false\""))))
      << ToUTF8(run.Messages().back());
  EXPECT_EQ((std::vector<std::string>{"/checked-", "/warn:2", "/target:exe", "/debug:full", "/define:DEBUG;TRACE",
                                      "/out:" + Dir() + "/bin/Debug/MyApp.exe", Dir() + "/Main.cs"}),
            Lines());
  // Neither folder exists before the run, so the action has to create both the output folder and
  // the intermediate one.
  EXPECT_TRUE(fs::is_directory(dir.Path() / "bin" / "Debug"));
  EXPECT_TRUE(fs::is_directory(dir.Path() / "obj" / "Debug"));
  // The compiler is started in the project folder. The path is made canonical because a temporary
  // folder may be reached through a symbolic link, which would make the plain texts differ.
  EXPECT_EQ(fs::canonical(dir.Path()).string(), csc.Folder());
}

TEST_F(ProjectCompiler, ReferencesAreFoundWhereTheProjectSaysOrPassedByName) {
  // Local.dll lies in the output folder and Found.dll only in libs, so the path in the response
  // file tells which of the two places was used.
  fs::create_directories(dir.Path() / "bin" / "Debug");
  fs::create_directories(dir.Path() / "libs");
  for (const char* file : {"bin/Debug/Local.dll", "libs/Found.dll", "libs/Near.dll"})
    std::ofstream(dir.Path() / file) << "x";
  const std::string out = Dir() + "/bin/Debug/";
  const struct Case {
    std::string reference;
    std::vector<std::pair<const char16_t*, String>> properties;
    // The single /reference: line expected, or empty when the reference must add none.
    std::string line;
  } cases[] = {
      // Copied locally and already there: the hint is not asked.
      {"<Reference Name=\"Local\" AssemblyName=\"Local\" Private=\"True\" HintPath=\"libs\\Found.dll\"/>", {},
       "/reference:" + out + "Local.dll"},
      {"<Reference Name=\"Local\" AssemblyName=\"Local\" Private=\"False\" HintPath=\"libs\\Found.dll\"/>", {},
       "/reference:" + Dir() + "/libs/Found.dll"},
      {"<Reference Name=\"Found\" AssemblyName=\"Found\" HintPath=\"libs\\FOUND.dll\"/>", {},
       "/reference:" + Dir() + "/libs/Found.dll"},
      {"<Reference Name=\"Gone\" AssemblyName=\"Gone\" HintPath=\"..\\nowhere\\Gone.dll\"/>", {}, "/reference:Gone.dll"},
      {"<Reference Name=\"System\" AssemblyName=\"System\"/>", {}, "/reference:System.dll"},
      {"<Reference Name=\"Local\" Project=\"{1}\" Package=\"{2}\"/>", {}, "/reference:" + out + "Local.dll"},
      {"<Reference Name=\"Lib\" Project=\"{1}\" Package=\"{2}\"/>", {{u"LibLocations", u"/opt/libs"}},
       "/reference:Lib.dll"},
      // A reference of another platform is not this build's.
      {"<Reference Name=\"X\" AssemblyName=\"X\" Platform=\"Pocket PC\"/>", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    std::string project = ProjectText(TProjectParts().WithReferences(c.reference));
    // Puts a Platform element inside Settings by replacing the three spaces before its closing
    // tag. The project then belongs to .NET, which gives the Pocket PC reference in the last case
    // something to differ from.
    project.replace(project.find("   </Settings>"), 3, "<Platform Name=\".NET\"/>");
    ASSERT_TRUE(run.Run(Action(u"Microsoft C# Project Compiler", project, "App.csproj", c.properties)))
        << ToUTF8(run.Messages().back());
    std::vector<std::string> references;
    // Only the reference lines are collected, and the whole list is compared, so a reference
    // passed twice or an unexpected extra one fails as well.
    for (const std::string& line : Lines())
      if (line.rfind("/reference:", 0) == 0) references.push_back(line);
    EXPECT_EQ(c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line}, references);
  }
}

TEST_F(ProjectCompiler, AProjectReferenceIsResolvedByTheActionsScript) {
  // Declared before the action, so it is destroyed after it and the fake engine is in place for
  // the whole run.
  TScopedFakeScriptEngines scripting;
  fs::create_directories(dir.Path() / "libs");
  std::ofstream(dir.Path() / "libs" / "Lib.dll") << "x";
  const String resolved = FromUTF8(Dir()) + u"/libs/Lib.dll";
  // The fake script answers by writing the ResolvedAssemblyFilePath parameter, and the action must
  // take the path back from there. Without an answer this reference, which has neither a Package
  // nor a hint, would end in the error tested in ReadingsThatFailStartNoCompiler.
  scripting.Engines().Answer(u"OnResolveProjectReference",
                             TFakeScript().Writing(u"ResolvedAssemblyFilePath", Variant(resolved)));
  Ref<IZCAction> action = CSharp(TProjectParts().WithReferences("<Reference Name=\"Lib\" Project=\"{1}\"/>"));
  // The script needs some text to be run; what it says does not matter, as the answer is tied to
  // the event's name.
  action->GetScriptByName(u"OnResolveProjectReference")->SetScript(u"resolve");
  ASSERT_TRUE(run.Run(action)) << ToUTF8(run.Messages().back());
  EXPECT_TRUE(HasLine("/reference:" + ToUTF8(resolved)));
  const std::vector<TFakeScriptCall> calls = scripting.Engines().Calls();
  ASSERT_EQ(1u, calls.size());
  // The parameters are keyed by name so that the checks do not depend on their order. The script
  // is given the file name Lib.dll, made from the reference name Lib.
  std::map<String, Variant> params(calls[0].Params.begin(), calls[0].Params.end());
  EXPECT_EQ(u"Lib.dll", VarToStr(params[u"AssemblyName"]));
  EXPECT_EQ(3u, params.size());
}

TEST_F(ProjectCompiler, ReadingsThatFailStartNoCompiler) {
  const std::string file = Dir() + "/App.csproj";
  // The cases run roughly in the order of reading: kind of project, root, Settings, Config, the
  // chosen configuration, then references and files. Each project is right up to the point it
  // tests, so the error comes from that step and not from an earlier one.
  const struct Case {
    const char16_t* action;
    std::string project;
    const char* name;
    std::vector<std::pair<const char16_t*, String>> properties;
    // The full list of errors in order, not just the first. It must not be empty, because the
    // trace below takes its front.
    std::vector<String> errors;
  } cases[] = {
      {u"Microsoft C# Project Compiler",
       "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\"><PropertyGroup/></Project>",
       "App.csproj", {},
       {FromUTF8(file) + u" is a Visual Studio 2005 project file (MSBuild.) It needs to be compiled with the "
                         u"MSBuild action."}},
      {u"Microsoft C# Project Compiler", "<Other><CSHARP SchemaVersion=\"7.10\"/></Other>", "App.csproj", {},
       {u"Invalid Visual Studio Project Version"}},
      {u"Microsoft C# Project Compiler", "<VisualStudioProject><CSHARP SchemaVersion=\"7.10\"/></VisualStudioProject>",
       "App.csproj", {}, {u"Unable to find Settings node in project document"}},
      {u"Microsoft C# Project Compiler",
       "<VisualStudioProject><CSHARP SchemaVersion=\"7.10\"><Build><Settings/></Build></CSHARP></VisualStudioProject>",
       "App.csproj", {}, {u"Unable to load Config Nodes in project document"}},
      {u"Microsoft C# Project Compiler", ProjectText(TProjectParts()), "App.csproj", {{u"ConfigName", u"Release"}},
       {u"Configuration : Release - not found in project file"}},
      {u"Microsoft C# Project Compiler", ProjectText(TProjectParts().WithReferences("<Reference Name=\"Lib\" Project=\"{1}\"/>")),
       "App.csproj", {}, {u"Unable to resolve project reference: Lib"}},
      {u"Microsoft C# Project Compiler",
       ProjectText(TProjectParts().WithFiles("<File RelPath=\"Res\\Missing.resx\" BuildAction=\"EmbeddedResource\"/>")), "App.csproj",
       {}, {u"Error - File : " + FromUTF8(Dir()) + u"/Res/Missing.resx - does not exist!"}},
      {u"Microsoft C# Project Compiler",
       ProjectText(TProjectParts().WithFiles("<File RelPath=\"Form1.resx\" DependentUpon=\"Gone.cs\" BuildAction=\"EmbeddedResource\"/>")),
       "App.csproj", {},
       {u"File : " + FromUTF8(Dir()) + u"/Gone.cs - does not exist", u"Unable to determine namespace for resource file"}},
      {u"Microsoft C# Project Compiler",
       ProjectText(TProjectParts().WithLanguage("ECSHARP").WithFiles("<File RelPath=\"Form1.resx\" BuildAction=\"EmbeddedResource\"/>")),
       "App.csdproj", {}, {u"Compact Framework resource compiler not specified!"}},
      {u"Microsoft VB.Net Project Compiler", ProjectText(TProjectParts().WithLanguage("VisualBasic")), "App.vbproj", {},
       {u"Error loading compiler setttings!"}},
      {u"Microsoft C# Project Compiler",
       ProjectText(TProjectParts().WithReferences("<Reference Name=\"Word\" Guid=\"{00020905-0000-0000-C000-000000000046}\" "
                                  "VersionMajor=\"8\" VersionMinor=\"1\" Lcid=\"0\" WrapperTool=\"tlbimp\"/>")),
       "App.csproj", {}, {u"Unable to locate Type Library for : Word"}},
  };
  // Form1.resx has to exist, or the cases that use it would stop at the missing file error before
  // they reach the namespace or the Compact Framework compiler.
  std::ofstream(dir.Path() / "Form1.resx") << "<root/>";
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUTF8(c.errors.front()));
    EXPECT_FALSE(run.Run(Action(c.action, c.project, c.name, c.properties)));
    EXPECT_EQ(c.errors, run.Texts(TStatusTag::Error));
    EXPECT_FALSE(csc.Ran() || vbc.Ran());
    // The folder is shared by all the cases, so this also shows that no earlier case left a
    // response file behind.
    EXPECT_FALSE(fs::exists(dir.Path() / "zcresp.rsp"));
  }
  // The parser's own reason and line.
  EXPECT_FALSE(run.Run(Action(u"Microsoft C# Project Compiler", "<VisualStudioProject>\n<CSHARP>\n", "App.csproj")));
  ASSERT_EQ(1u, run.Texts(TStatusTag::Error).size());
  const String error = run.Texts(TStatusTag::Error).front();
  // The text after Reason comes from the XML parser, so only the fixed start and the line number
  // are compared.
  EXPECT_EQ(0u, error.rfind(u"Error Loading Project File : " + FromUTF8(file) + u"\r\nReason : ")) << ToUTF8(error);
  EXPECT_NE(String::npos, error.find(u"\r\nLine   : 3")) << ToUTF8(error);
}

TEST_F(ProjectCompiler, HandWrittenProjectsStillRead) {
  // A bare ampersand and a configuration named in another case.
  ASSERT_TRUE(run.Run(CSharp(TProjectParts().WithSettings("Description=\"Tom & Jerry &amp; more\""), {{u"ConfigName", u"DEBUG"}})))
      << ToUTF8(run.Messages().back());
  // The bare ampersand is not well-formed XML and has to be tolerated without spoiling the proper
  // entity beside it. The folder keeps the spelling of OutputPath, bin/Debug, although the
  // configuration was asked for as DEBUG.
  EXPECT_TRUE(HasLine("/out:" + Dir() + "/bin/Debug/MyApp.exe"));
  EXPECT_TRUE(csc.Ran());
}

// Each source is made absolute against the project folder and, where that name is missing, found in its own
// folder in another case; a source that is nowhere is passed as the project names it.
TEST_F(ProjectCompiler, SourcesAreFoundInTheirFoldersIgnoringCase) {
  // The names on disk differ in case from those in the project, and the expected lines carry the
  // spelling on disk. For example, src\Util.cs becomes src/util.cs.
  fs::create_directories(dir.Path() / "src");
  fs::create_directories(dir.Path() / "lib");
  for (const char* name : {"src/util.cs", "src/deep.CS", "lib/Shared.cs", "lib/Other.cs"})
    std::ofstream(dir.Path() / name) << "class C {}\n";
  // The Link of Shared.cs wins over its RelPath. The folder src/sub does not exist, so the two
  // dots must be folded away in the text before the disk is searched. Other.cs is listed twice,
  // but its entry with the action None is not a source, so it appears once.
  ASSERT_TRUE(run.Run(CSharp(TProjectParts().WithFiles(
      "<File RelPath=\"src\\Util.cs\" BuildAction=\"Compile\"/>"
      "<File RelPath=\"src\\Missing.cs\" BuildAction=\"Compile\"/>"
      "<File RelPath=\"Shared.cs\" Link=\"lib\\SHARED.cs\" BuildAction=\"Compile\"/>"
      "<File RelPath=\"src\\sub\\..\\Deep.cs\" BuildAction=\"Compile\"/>"
      "<File RelPath=\"lib\\Other.cs\" BuildAction=\"None\"/>"
      "<File RelPath=\"" + Dir() + "/lib/other.CS\" BuildAction=\"Compile\"/>"))))
      << ToUTF8(run.Messages().back());
  const std::vector<std::string> lines = Lines();
  // Guards the iterator arithmetic below: with fewer than six lines, end minus six would point
  // before the start.
  ASSERT_GE(lines.size(), 6u);
  // Main.cs and the five Compile entries keep the order of the project, and they come last in the
  // response file, after the switches.
  EXPECT_EQ((std::vector<std::string>{Dir() + "/Main.cs", Dir() + "/src/util.cs", Dir() + "/src/Missing.cs",
                                      Dir() + "/lib/Shared.cs", Dir() + "/src/deep.CS", Dir() + "/lib/Other.cs"}),
            std::vector<std::string>(lines.end() - 6, lines.end()));
}

TEST_F(ProjectCompiler, ConfigFilesAreCopiedAndAFailedCopyIsSaid) {
  // The project does not list either file; lying in the project folder is enough. app.config is
  // renamed after the output, MyApp.exe.config, and log.config keeps its name.
  std::ofstream(dir.Path() / "app.config") << "<configuration/>";
  std::ofstream(dir.Path() / "log.config") << "<log/>";
  ASSERT_TRUE(run.Run(CSharp(TProjectParts(), {{u"CopyConfigFiles", u"True"}}))) << ToUTF8(run.Messages().back());
  EXPECT_TRUE(fs::exists(dir.Path() / "bin" / "Debug" / "MyApp.exe.config"));
  EXPECT_TRUE(fs::exists(dir.Path() / "bin" / "Debug" / "log.config"));
  EXPECT_TRUE(run.Texts(TStatusTag::Warning).empty());

  // A folder in the way of the copy: the build goes on and says so.
  fs::remove(dir.Path() / "bin" / "Debug" / "log.config");
  // A folder that is not empty takes the target's name, so the copy can neither overwrite it nor
  // simply remove it.
  fs::create_directories(dir.Path() / "bin" / "Debug" / "log.config" / "x");
  EXPECT_TRUE(run.Run(CSharp(TProjectParts(), {{u"CopyConfigFiles", u"True"}})));
  ASSERT_EQ(1u, run.Texts(TStatusTag::Warning).size());
  // Only the start of the warning is compared, so the test does not depend on what follows the
  // file name.
  EXPECT_EQ(0u, run.Texts(TStatusTag::Warning).front().rfind(u"Unable to copy : " + FromUTF8(Dir()) + u"/log.config"));
}

TEST_F(ProjectCompiler, ResourcesAreCompiledByResgenUnderTheirNames) {
  // One file for each way of embedding: a form with its source, a plain resx in a subfolder, a
  // picture and an already compiled resource.
  fs::create_directories(dir.Path() / "Res");
  std::ofstream(dir.Path() / "Res" / "Strings.resx") << "<root/>";
  std::ofstream(dir.Path() / "Form1.resx") << "<root/>";
  std::ofstream(dir.Path() / "Form1.cs") << "// a form\nnamespace App\n{\n  public class Form1 : Form { }\n}\n";
  std::ofstream(dir.Path() / "Logo.png") << "png";
  std::ofstream(dir.Path() / "Old.resources") << "res";
  // Readme.txt is listed but not on disk. With the action None it is not looked for, whereas a
  // missing EmbeddedResource would fail the run.
  ASSERT_TRUE(run.Run(CSharp(
      TProjectParts().WithFiles("<File RelPath=\"Form1.resx\" DependentUpon=\"Form1.cs\" BuildAction=\"EmbeddedResource\"/>"
                "<File RelPath=\"Res\\Strings.resx\" BuildAction=\"EmbeddedResource\"/>"
                "<File RelPath=\"Logo.png\" BuildAction=\"EmbeddedResource\"/>"
                "<File RelPath=\"Old.resources\" BuildAction=\"EmbeddedResource\"/>"
                "<File RelPath=\"Readme.txt\" BuildAction=\"None\"/>"))))
      << ToUTF8(run.Messages().back());
  const std::string obj = Dir() + "/obj/Debug/";
  EXPECT_EQ((std::vector<std::string>{Dir() + "/Res/Strings.resx", obj + "App.Res.Strings.resources"}), resgen.Argv());
  // Compiled resources are embedded from the obj folder. Logo.png is passed straight from the
  // project folder without a name, and Old.resources is given the name App.Old.resources after the
  // comma.
  for (const std::string& line :
       {"/resource:" + obj + "App.Form1.resources", "/resource:" + obj + "App.Res.Strings.resources",
        "/resource:" + Dir() + "/Logo.png", "/resource:" + Dir() + "/Old.resources,App.Old.resources"})
    EXPECT_TRUE(HasLine(line)) << line;
  // resgen's output is the action's.
  resgen.Stdout("Read in 2 resources\n").ExitCode(4);
  // A non-zero exit of resgen fails the whole run, and two errors are expected: one with the exit
  // code and one with the file.
  EXPECT_FALSE(run.Run(CSharp(TProjectParts().WithFiles("<File RelPath=\"Form1.resx\" BuildAction=\"EmbeddedResource\"/>"))));
  EXPECT_EQ((std::vector<String>{u"ResGen returned : 4", u"Error compiling resource : " + FromUTF8(Dir()) + u"/Form1.resx"}),
            run.Texts(TStatusTag::Error));
  // resgen's text may be part of a longer message, so it is searched for in each message instead
  // of being compared.
  const std::vector<String> info = run.Texts(TStatusTag::Information);
  EXPECT_NE(info.end(), std::find_if(info.begin(), info.end(), [](const String& text) {
              return text.find(u"Read in 2 resources") != String::npos;
            }));
}

TEST_F(ProjectCompiler, AFormWhoseClassIsNotFoundIsNamedAfterItsFile) {
  std::ofstream(dir.Path() / "Form1.resx") << "<root/>";
  std::ofstream(dir.Path() / "Form1.cs") << "// nothing here\n";
  // A source that exists but declares no class only warns, and the name falls back to App plus
  // Form1. A source that does not exist is an error, as ReadingsThatFailStartNoCompiler shows.
  ASSERT_TRUE(run.Run(CSharp(
      TProjectParts().WithFiles("<File RelPath=\"Form1.resx\" DependentUpon=\"Form1.cs\" BuildAction=\"EmbeddedResource\"/>"))));
  EXPECT_EQ((std::vector<String>{u"Warning - unable to determine resource Namespace from file : Form1.cs",
                                 u"          using RootNamespace + FileName"}),
            run.Texts(TStatusTag::Warning));
  EXPECT_TRUE(HasLine("/resource:" + Dir() + "/obj/Debug/App.Form1.resources"));
}

TEST_F(ProjectCompiler, LicencesAreCompiledByACopyOfLcThatIsGoneAfterwards) {
  // Both lines name the assembly Acme.Controls, yet only one /i: switch is expected below. A key
  // is written for Acme.Chart alone, so just Acme.Grid is warned about.
  std::ofstream(dir.Path() / "licenses.licx") << "Acme.Grid, Acme.Controls, Version=1.0\nAcme.Chart, Acme.Controls\n";
  fs::create_directories(dir.Path() / "bin" / "Debug");
  std::ofstream(dir.Path() / "bin" / "Debug" / "Acme.Chart.lic") << "key";
  // Each run gets a fresh action and rewrites the same project file.
  const auto project = [&]() {
    return CSharp(TProjectParts().WithFiles("<File RelPath=\"licenses.licx\" BuildAction=\"EmbeddedResource\"/>"));
  };
  ASSERT_TRUE(run.Run(project())) << ToUTF8(run.Messages().back());
  const std::string licx = Dir() + "/licenses.licx";
  EXPECT_EQ((std::vector<std::string>{"/target:MyApp.exe", "/complist:" + licx, "/i:Acme.Controls.dll",
                                      "/outdir:" + Dir() + "/obj/Debug"}),
            lc.Argv());
  // lc is started from a copy in the output folder, where the .lic files are, and the copy must be
  // gone once it has run.
  EXPECT_EQ(fs::canonical(dir.Path() / "bin" / "Debug").string(), lc.Folder());
  EXPECT_FALSE(fs::exists(dir.Path() / "bin" / "Debug" / "lc.exe"));
  EXPECT_EQ((std::vector<String>{u"Warning : Unable to locate Lic file : " + FromUTF8(Dir()) + u"/bin/Debug/Acme.Grid.lic",
                                 u"Lic files need to be copied to the Bin\\<ConfigName> folder otherwise the license "
                                 u"compiler will not find them!",
                                 u"If the control does not use .lic files then ignore this warning."}),
            run.Texts(TStatusTag::Warning));
  // The name follows from the target given to lc: MyApp.exe becomes MyApp.exe.licenses in the obj
  // folder.
  EXPECT_TRUE(HasLine("/resource:" + Dir() + "/obj/Debug/MyApp.exe.licenses"));

  lc.ExitCode(2);
  EXPECT_FALSE(run.Run(project()));
  EXPECT_EQ(std::vector<String>{u"Error compiling licenses file : " + FromUTF8(licx)}, run.Texts(TStatusTag::Error));
  // The copy has to be removed on the failing path too, or lc.exe would stay among the build
  // output.
  EXPECT_FALSE(fs::exists(dir.Path() / "bin" / "Debug" / "lc.exe"));

  // With the original gone there is nothing to copy, and the error names the place where it was
  // looked for.
  fs::remove(lc.Path());
  EXPECT_FALSE(run.Run(project()));
  EXPECT_EQ(std::vector<String>{u"Error compiling licenses file : License Compiler not found at : " +
                                FromUTF8(lc.Path().string())},
            run.Texts(TStatusTag::Error));
}

// The language element, ECSHARP or EVisualBasic, marks these projects.
TEST_F(ProjectCompiler, CompactFrameworkProjectsGetTheirSwitchesBeforeTheResponseFile) {
  Ref<IZCAction> cs = Action(u"Microsoft C# Project Compiler", ProjectText(TProjectParts().WithLanguage("ECSHARP")), "App.csdproj");
  ASSERT_TRUE(run.Run(cs)) << ToUTF8(run.Messages().back());
  // csc ignores /noconfig inside a response file, so that switch works only on the command line
  // itself, ahead of the @ argument.
  EXPECT_EQ(u"/noconfig /nostdlib @\"" + FromUTF8(Dir()) + u"/zcresp.rsp\"", CommandLine(cs));
  EXPECT_TRUE(HasLine("/nostdlib"));

  // The Imports element is needed here: a Visual Basic project without one fails to load its
  // settings.
  Ref<IZCAction> vb = Action(u"Microsoft VB.Net Project Compiler",
                             ProjectText(TProjectParts().WithLanguage("EVisualBasic").WithExtra("<Imports><Import Namespace=\"System\"/></Imports>")),
                             "App.vbdproj");
  ASSERT_TRUE(run.Run(vb)) << ToUTF8(run.Messages().back());
  EXPECT_EQ(u"/netcf @\"" + FromUTF8(Dir()) + u"/zcresp.rsp\"", CommandLine(vb));
  EXPECT_TRUE(HasLine("/netcf"));
}

TEST_F(ProjectCompiler, VBProjectsForceDebugAndTraceAndReadTheirImports) {
  // First case: DEBUG=False is turned into DEBUG=True where it stands, with X=1 kept after it.
  // Second: constants that are missing are appended, DEBUG before TRACE. Third: without
  // DefineDebug the project's own DEBUG=False is left alone.
  const struct Case {
    std::string config, defines;
  } cases[] = {
      {"DefineConstants=\"DEBUG=False,X=1\" DefineDebug=\"true\"", "/define:DEBUG=True,X=1"},
      {"DefineConstants=\"X=1\" DefineDebug=\"true\" DefineTrace=\"true\"", "/define:X=1,DEBUG=True,TRACE=True"},
      {"DefineConstants=\"DEBUG=False\"", "/define:DEBUG=False"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    ASSERT_TRUE(run.Run(Action(u"Microsoft VB.Net Project Compiler",
                               ProjectText(TProjectParts().WithConfig(c.config).WithLanguage("VisualBasic").WithExtra("<Imports><Import Namespace=\"System\"/>"
                                                     "<Import Namespace=\"System.IO\"/></Imports>")),
                               "App.vbproj")))
        << ToUTF8(run.Messages().back());
    EXPECT_TRUE(HasLine(c.defines));
    // Several Import elements are joined with commas into one switch, in the order of the project.
    EXPECT_TRUE(HasLine("/imports:System,System.IO"));
    // No OptionCompare attribute: text comparison.
    EXPECT_TRUE(HasLine("/optioncompare:text"));
    EXPECT_TRUE(HasLine("/rootnamespace:App"));
  }
}

// A form's resources are named after the class its source declares, found by the rule of the project's language.
TEST_F(ProjectCompiler, FormClassesAreFoundByEachLanguagesRule) {
  // The source has a neutral extension, so the rule must come from the project and its action, not
  // from the file name.
  const std::string form = "<File RelPath=\"Form.resx\" DependentUpon=\"Form.src\" BuildAction=\"EmbeddedResource\"/>";
  const std::string imports = "<Imports><Import Namespace=\"System\"/></Imports>";
  // A C# Builder project has another layout: options are named elements, sources are told apart by
  // ContainerId, and the form's source is given by Parent instead of DependentUpon.
  const std::string borland =
      "<BorlandProject><CSharp.Personality><Options><OptionsSet Name=\"Debug\">"
      "<Options><Options Name=\"DefaultNamespace\">Root</Options><Options Name=\"TargetType\">Console</Options>"
      "</Options></OptionsSet></Options><FileList><File FileName=\"Main.cs\" ContainerId=\"CSharpCompiler\"/>"
      "<File FileName=\"Form.resx\" ContainerId=\"ResXCompiler\" Parent=\"Form.src\"/></FileList>"
      "</CSharp.Personality></BorlandProject>";
  const struct Case {
    const char16_t* action;
    std::string project;
    const char* file;
    const char* source;
    // The expected resource name. In C# the declared namespace stands alone, as in
    // Acme.Tools.MainForm. In Visual Basic the root namespace goes in front, giving
    // App.Acme.MainForm, because that compiler nests declared namespaces in it. The J# source
    // names no package, so App is used.
    std::string name;
    // Two when the class is not found, since that warning is written as two messages, and none
    // otherwise.
    size_t warnings;
  } cases[] = {
      {u"Microsoft C# Project Compiler", ProjectText(TProjectParts().WithFiles(form)), "App.csproj",
       "using System;\n// namespace Not.This\nnamespace Acme.Tools\n{\n\tpublic class MainForm : Form\n",
       "Acme.Tools.MainForm", 0},
      // A class before its namespace is not seen: named after the file.
      {u"Microsoft C# Project Compiler", ProjectText(TProjectParts().WithFiles(form)), "App.csproj",
       "public class Early : Form\nnamespace\tLate\n", "App.Form", 2},
      {u"Build C# Builder Project", borland, "App.bdsproj", "namespace A.B {\n  internal class C\n", "A.B.C", 0},
      {u"Microsoft VB.Net Project Compiler",
       ProjectText(TProjectParts().WithLanguage("VisualBasic").WithExtra(imports).WithFiles(form)), "App.vbproj",
       "' Namespace Old\nNamespace Acme\nPublic Class MainForm\n", "App.Acme.MainForm", 0},
      {u"Microsoft J# Project Compiler", ProjectText(TProjectParts().WithLanguage("VISUALJSHARP").WithFiles(form)),
       "App.vjsproj", "// public class Not\npublic class MainForm extends Form\n", "App.MainForm", 0},
  };
  std::ofstream(dir.Path() / "Form.resx") << "<root/>";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // Replaces the source of the previous case. The temporary stream closes at the end of the
    // statement, so the text is on disk before the run.
    std::ofstream(dir.Path() / "Form.src") << c.source;
    ASSERT_TRUE(run.Run(Action(c.action, c.project, c.file))) << ToUTF8(run.Messages().back());
    EXPECT_EQ((std::vector<std::string>{Dir() + "/Form.resx", Dir() + "/obj/Debug/" + c.name + ".resources"}),
              resgen.Argv());
    EXPECT_EQ(c.warnings, run.Texts(TStatusTag::Warning).size());
  }
}

TEST_F(ProjectCompiler, ConfigurationFoldersFollowTheirPlatform) {
  const struct Case {
    std::string language;
    const char* file;
    const char16_t* config;
    std::string folder;
  } cases[] = {
      {"CSHARP", "App.csproj", u"Debug|.NET", "Debug"},
      {"CSHARP", "App.csproj", u"Debug|Pocket PC", "Pocket PC/Debug"},
      {"ECSHARP", "App.csdproj", u"Debug|Pocket PC", "Debug"},
      {"ECSHARP", "App.csdproj", u"Debug|.NET", ".NET/Debug"},
  };
  std::ofstream(dir.Path() / "Strings.resx") << "<root/>";
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUTF8(c.config));
    std::string project = ProjectText(TProjectParts().WithLanguage(c.language).WithFiles(
        "<File RelPath=\"Strings.resx\" BuildAction=\"EmbeddedResource\"/>"));
    // Swaps the 12 characters of the Name attribute in the Config element for the full name with
    // its platform. ConfigName below must carry the same text to select it.
    project.replace(project.find("Name=\"Debug\""), 12, "Name=\"" + ToUTF8(c.config) + "\"");
    ASSERT_TRUE(run.Run(Action(u"Microsoft C# Project Compiler", project, c.file,
                               {{u"ConfigName", c.config}, {u"CFResGen", FromUTF8(resgen.Path().string())}})))
        << ToUTF8(run.Messages().back());
    // The second argument is the output file, whose path shows the folder that was chosen.
    EXPECT_EQ(Dir() + "/obj/" + c.folder + "/App.Strings.resources", resgen.Argv().at(1));
  }
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
