// The MSBuild locator, the MSBuild action's command lines and its reading of the logger's lines (with a
// stand-in msbuild), and real builds with Mono's xbuild and the product's logger.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>

#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "Core/DotNetFrameWork/Kestrix.Core.DotNetFrameWork.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "DotNetTestSupport.h"
#include "Kestrix.MSBuild.Locator.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<String>;
using Props = std::vector<std::pair<const char16_t*, String>>;
using ZCFile::Testing::TagName;

// What the action told the run, in order: messages as "Tag: text", groups as "start|end Tag: title", metrics
// as "metric name=value".
Lines Transcript(TRecordingActionContext& context) {
  // Calls of other operations are left out, and the rest keep their order, so nesting can be read
  // from the start and end lines. An end line carries only the status, as in "end Success", and a
  // metric becomes for example "metric Compiler.Errors=1".
  Lines out;
  for (const auto& c : context.Calls()) {
    if (c.Operation == u"SendMessage") out.push_back(TagName(c.Tag) + u": " + c.Text);
    if (c.Operation == u"SendStartMessageGroup") out.push_back(u"start " + TagName(c.Tag) + u": " + c.Text);
    if (c.Operation == u"SendEndMessageGroup") out.push_back(u"end " + TagName(c.Tag));
    if (c.Operation == u"SendMetricInt") out.push_back(u"metric " + c.Text + u"=" + IntToStr(c.Number));
  }
  return out;
}

// The lines of the transcript that begin with prefix.
Lines Only(const Lines& transcript, const String& prefix) {
  // rfind from position 0 can match only at the very start, so the prefix "Error: " does not pick
  // up "end Error" or a message that mentions an error later on.
  Lines out;
  for (const String& line : transcript)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// Looks anywhere in a line, so a caller that cares about the tag has to put it into part, as in
// "Information: Using : ".
bool Contains(const Lines& lines, const String& part) {
  for (const String& line : lines)
    if (line.find(part) != String::npos) return true;
  return false;
}

TEST(MSBuildLocator, VersionTextsAreExactAndAnyOtherTextIsV4) {
  EXPECT_EQ(u"v3.5", TMSBuildLocator::GetMSBuildVersionName(TMSBuildVersion::v35));
  EXPECT_EQ(u"v18.0", TMSBuildLocator::GetMSBuildVersionName(TMSBuildVersion::v18));
  EXPECT_EQ(u"", TMSBuildLocator::GetMSBuildVersionName(TMSBuildVersion::vUnknown));
  // The last three rows are near misses: v4.5 is no known name, V3.5 differs only in case, and the
  // empty text, although it is the name of vUnknown, does not lead back to vUnknown. All three
  // give v4.
  const std::pair<const char16_t*, TMSBuildVersion> cases[] = {
      {u"v2.0", TMSBuildVersion::v2}, {u"v3.5", TMSBuildVersion::v35}, {u"v14.0", TMSBuildVersion::v14},
      {u"v18.0", TMSBuildVersion::v18}, {u"v4.5", TMSBuildVersion::v4}, {u"V3.5", TMSBuildVersion::v4},
      {u"", TMSBuildVersion::v4},
  };
  for (const auto& [text, version] : cases)
    EXPECT_EQ(version, TMSBuildLocator::GetMSBuildVersionFromName(text)) << ToUTF8(text);
}

TEST(MSBuildLocator, VisualStudioVariablesAreReadAtEachCall) {
  TScopedEnv env;
  // Clears what the machine running the tests may have set, so the first lookup starts with no
  // variable.
  env.Unset("MSBuild16Path").Unset("MSBuild16Path64").Unset("MSBuild17Path");
  // No variable, and the fixed Program Files folders never exist here.
  EXPECT_EQ(u"", TMSBuildLocator::Locate(ta32, TMSBuildVersion::v16));
  // A folder gets MSBuild.exe appended with exactly one slash, whether or not the value ends in
  // one. A value that already names msbuild.exe, in whatever case, is returned unchanged.
  const struct {
    const char* variable;
    std::string value;
    TZCDotNetArchitectureVer architecture;
    TMSBuildVersion version;
    const char16_t* path;
  } cases[] = {
      {"MSBuild16Path", "/opt/vs/bin", ta32, TMSBuildVersion::v16, u"/opt/vs/bin/MSBuild.exe"},
      {"MSBuild16Path", "/opt/vs/bin/", ta32, TMSBuildVersion::v16, u"/opt/vs/bin/MSBuild.exe"},
      {"MSBuild16Path", "/opt/vs/bin/msbuild.EXE", ta32, TMSBuildVersion::v16, u"/opt/vs/bin/msbuild.EXE"},
      {"MSBuild16Path64", "/opt/vs64", ta64, TMSBuildVersion::v16, u"/opt/vs64/MSBuild.exe"},
      {"MSBuild17Path", "/opt/vs17", ta32, TMSBuildVersion::v17, u"/opt/vs17/MSBuild.exe"},
  };
  // The variables stay set from row to row. The third row therefore sees a path kept from the
  // second, and the fourth, for ta64, has to read MSBuild16Path64 although MSBuild16Path still
  // holds the value of the third.
  for (const auto& c : cases) {
    env.Set(c.variable, c.value);
    EXPECT_EQ(c.path, TMSBuildLocator::Locate(c.architecture, c.version)) << c.value;
  }
  EXPECT_EQ(u"", TMSBuildLocator::Locate(ta32, TMSBuildVersion::vUnknown));
}

TEST(MSBuildLocator, FrameworkAndRegistryPathsAreKeptOnceFound) {
  // The locator's cache is static and outlives a test, so paths found by earlier tests have to go
  // before the lookups below mean anything.
  TMSBuildLocator::ResetCache();
  {
    TFrameworkTree tree;
    EXPECT_EQ(u"", TMSBuildLocator::Locate(ta32, TMSBuildVersion::v12));
    RegSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\MSBuild\\14.0\\MSBuildOverrideTasksPath", u"/opt/msb");
    EXPECT_EQ(u"/opt/msb/msbuild.exe", TMSBuildLocator::Locate(ta64, TMSBuildVersion::v14));
    const String framework = FromUTF8((tree.Framework20() / "msbuild.exe").string());
    EXPECT_EQ(framework, TMSBuildLocator::Locate(ta32, TMSBuildVersion::v2));
    EXPECT_EQ(u"", TMSBuildLocator::Locate(ta32, TMSBuildVersion::v3));  // not in the table
    // Another framework root later: the path found first stays.
    TempDir other;
    RegSetString(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\.NETFramework\\InstallRoot", other.Text() + u"/");
    // Makes the service take up the new root; without this, an unchanged answer could come from
    // the service's old data and not from the path the locator keeps.
    DotNetFrameWorkInfoService()->Refresh();
    EXPECT_EQ(framework, TMSBuildLocator::Locate(ta32, TMSBuildVersion::v2));
    EXPECT_EQ(u"/opt/msb/msbuild.exe", TMSBuildLocator::Locate(ta64, TMSBuildVersion::v14));
  }
  // The kept paths belong to the tree and registry values of the block above, and later tests must
  // not be given them.
  TMSBuildLocator::ResetCache();
}

// The MSBuild action on a stand-in msbuild that the variable of MSBuild 16 points to.
class MSBuildAction : public ::testing::Test {
 protected:
  MSBuildAction() : msbuild(tree.Tool(tree.Work() / "vs", "MSBuild.exe")) {
    env.Set("MSBuild16Path", (tree.Work() / "vs").string());
    std::ofstream(tree.Work() / "p.proj") << "<Project/>";
  }
  // The given properties are set last, so a case can replace a default, such as BuildFile with a
  // path that does not exist. v16 is what leads the locator to the variable set in the
  // constructor.
  Ref<IZCAction> Action(const Props& properties) {
    Ref<IZCAction> action = NewAction(u"MSBuild Project");
    Set(action, u"OverrideSDKDefault", u"True");
    Set(action, u"SDKVersion", u"v2.0");
    Set(action, u"MSBuildVersion", u"v16");
    Set(action, u"BuildFile", Project());
    for (const auto& [property, value] : properties) Set(action, property, value);
    return action;
  }
  String Project() const { return FromUTF8((tree.Work() / "p.proj").string()); }
  // The command line is a property of the implementation behind the interface, not of IZCAction.
  // It is that of the last run, so call this after run.Run.
  static String CommandLine(const Ref<IZCAction>& action) {
    return dynamic_cast<TZCExecuteAbstractAction*>(action->GetObjectImplmentation())->LastCommandLine();
  }

  // Has to stay declared before msbuild: members are built in declaration order, and the
  // initializer of msbuild already uses tree to create the tool.
  TFrameworkTree tree;
  TScopedEnv env;
  TToolStandIn msbuild;
  TActionRun run;
};

TEST_F(MSBuildAction, CommandLinesQuoteValuesTargetsAndLoggersForMSBuild) {
  const String logger = TPathUtils::GetAppPath() + u"Zelcor.MSBuild.Logging.v4.0.dll";
  const std::string loggerArg = ToUTF8(logger);
  const std::string project = ToUTF8(Project());
  // The first case shows the defaults. The second turns off node reuse and logo switches, gives /m
  // a number and has a property line without a name, which is dropped. In the third, P is already
  // in quotes and gets no second pair, V already ends in two backslashes and gets no more, and
  // without structured logging both /logger and /noconlog are gone.
  const struct {
    Props properties;
    String line;
    std::vector<std::string> argv;
  } cases[] = {
      {{},
       u"/v:normal /nr:false /nologo /logger:ZelcorLogger,\"" + logger + u"\" /noconlog /m \"" + Project() + u"\"",
       {"/v:normal", "/nr:false", "/nologo", "/logger:ZelcorLogger," + loggerArg, "/noconlog", "/m", project}},
      // A single trailing backslash is doubled so it escapes no quote; the first of two same names wins.
      {{{u"Properties", u"OutDir=C:\\out\\\r\nA=1\r\nA=2\r\n=skipped"},
        {u"Targets", u"Clean;Build"},
        {u"LogLevel", u"llQuiet"},
        {u"MaxCPUCount", u"4"},
        {u"DisableNodeReuse", u"False"},
        {u"NoLogo", u"False"}},
       u"/v:quiet /p:OutDir=\"C:\\out\\\\\" /p:A=\"1\" /p:A=\"1\" /target:\"Clean\";\"Build\" /logger:ZelcorLogger,\"" +
           logger + u"\" /logger:NullLogger,\"" + logger + u"\" /noconlog /m:\"4\" \"" + Project() + u"\"",
       {"/v:quiet", "/p:OutDir=C:\\out\\", "/p:A=1", "/p:A=1", "/target:Clean;Build", "/logger:ZelcorLogger," + loggerArg,
        "/logger:NullLogger," + loggerArg, "/noconlog", "/m:4", project}},
      {{{u"Properties", u"P=\"a b\"\r\nV=C:\\x\\\\"}, {u"StructuredLogging", u"False"}, {u"Targets", u"Build"},
        {u"LogLevel", u"llDiagnostic"}},
       u"/v:diagnostic /nr:false /p:P=\"a b\" /p:V=\"C:\\x\\\\\" /nologo /target:\"Build\" /m \"" + Project() + u"\"",
       {"/v:diagnostic", "/nr:false", "/p:P=a b", "/p:V=C:\\x\\", "/nologo", "/target:Build", "/m", project}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUTF8(c.line));
    Ref<IZCAction> action = Action(c.properties);
    EXPECT_TRUE(run.Run(action)) << ToUTF8(run.Messages().empty() ? String() : run.Messages().back());
    EXPECT_EQ(c.line, CommandLine(action));
    EXPECT_EQ(c.argv, msbuild.Argv());
    // canonical resolves links in the temporary path, so that both sides name the folder in the
    // same form.
    EXPECT_EQ(fs::canonical(tree.Work()).string(), msbuild.Folder());
  }
  // The properties are shown in a group when the logger reports; the parameters then only at diagnostic level.
  run.Run(Action({{u"Properties", u"OutDir=C:\\out\\"}}));
  const Lines transcript = Transcript(*run.Context);
  EXPECT_TRUE(Contains(transcript, u"start Information: Setting Project Properties"));
  EXPECT_TRUE(Contains(transcript, u"Information: OutDir : C:\\out\\"));
  EXPECT_FALSE(Contains(transcript, u"Parameters: "));
  EXPECT_TRUE(Contains(transcript, u"Information: Using : " + FromUTF8((tree.Work() / "vs" / "MSBuild.exe").string())));
}

TEST_F(MSBuildAction, TheLoggersLinesBecomeMessagesGroupsAndCounts) {
  // A line is read as a two-character tag between bars followed by text. |5|x does not fit that
  // form and stays plain text, while |||| does, with || as its tag. An unknown tag gives a warning
  // naming it, then the text as a second warning; |07|t leaves nothing in the transcript.
  msbuild
      .Stdout("|10|Build started.\n|12|\n|5|x\n|07|t\n|99|t\n||||\n|13|p.proj\n|14|Build\n|11|careful\n|16|\n"
              "|15|Csc\n|21|bad\n|15|Csc2\n|18|x\n|15|Csc3\n|17|\n|19|\n|13|q\n|20|done\n|22|a\n|23|b\n|24|c\n"
              "plain line\n")
      .ExitCode(1);
  EXPECT_FALSE(run.Run(Action({})));
  Lines transcript = Transcript(*run.Context);
  const auto from = std::find(transcript.begin(), transcript.end(), u"Information: Build started.");
  ASSERT_NE(transcript.end(), from);
  // Six groups open and six close. |16| ends Build with Success, |21| and |18| show their text and
  // end Csc and Csc2 with Error, |17| ends Csc3 with Error, |19| closes p.proj, and |20| shows its
  // text and closes q, both with Success.
  const Lines expected = {
      u"Information: Build started.",
      u"Error: ",
      u"Information: |5|x",
      u"Warning: WARNING : This message was marked with unknown logging tag 99",
      u"Warning: t",
      u"Warning: WARNING : This message was marked with unknown logging tag ||",
      u"Warning: ",
      u"start Information: p.proj",
      u"start Information: Build",
      u"Warning: careful",
      u"end Success",
      u"start Information: Csc",
      u"Information: bad",
      u"end Error",
      u"start Information: Csc2",
      u"Information: x",
      u"end Error",
      u"start Information: Csc3",
      u"end Error",
      u"end Success",
      u"start Information: q",
      u"Information: done",
      u"end Success",
      u"Information: a",
      u"Information: b",
      u"Information: c",
      u"Information: plain line",
  };
  // Metrics are taken out here and checked on their own below, so their place among the messages
  // is left open.
  Lines events;
  for (auto line = from; line != transcript.end(); ++line)
    if (line->rfind(u"metric ", 0) != 0) events.push_back(*line);
  // The comparison runs to the end of the transcript, so it also proves that exit code 1 adds no
  // closing error message when the logger reports.
  EXPECT_EQ(expected, events);
  // Only |11|careful and |12| are counted. The four warnings that come from unknown tags don't
  // count, nor do the groups that ended with Error.
  EXPECT_EQ((Lines{u"metric Compiler.Warnings=1", u"metric Compiler.Errors=1"}), Only(transcript, u"metric "));
}

TEST_F(MSBuildAction, WithoutTheLoggerTheRawOutputIsGroupedAndTheSummaryLinesCounted) {
  // The summary lines keep their leading tab and space, so the counts have to be found behind
  // white space.
  msbuild.Stdout("Build succeeded.\n\t 2 Warning(s)\n\t 0 Error(s)\n").ExitCode(0);
  EXPECT_TRUE(run.Run(Action({{u"StructuredLogging", u"False"}})));
  const Lines transcript = Transcript(*run.Context);
  EXPECT_TRUE(Contains(transcript, u"start Information: Executing external process: "));
  EXPECT_TRUE(Contains(transcript, u"\t 2 Warning(s)"));
  EXPECT_EQ((Lines{u"metric Compiler.Warnings=2", u"metric Compiler.Errors=0"}), Only(transcript, u"metric "));

  // There is no output to explain this failure: the exit code alone fails the run, and the general
  // message is what the user gets.
  msbuild.Stdout("").ExitCode(3);
  EXPECT_FALSE(run.Run(Action({{u"StructuredLogging", u"False"}})));
  EXPECT_TRUE(Contains(Transcript(*run.Context), u"Error: Action Failed"));
}

TEST_F(MSBuildAction, WhatIsMissingStopsTheActionBeforeTheToolRuns) {
  // Only MSBuild16Path is set here, so v12 finds no executable. The row with an undefined variable
  // names no text and is checked just for failing without a run of the tool.
  const struct {
    Props properties;
    String error;
  } cases[] = {
      {{{u"BuildFile", u"/no/such.proj"}}, u"Project file does not exist : /no/such.proj"},
      {{{u"BuildFile", u""}}, u"Project File is empty"},
      {{{u"MSBuildVersion", u"v12"}}, u"Target executable not specified."},
      {{{u"Properties", u"%NOPE%=1"}}, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUTF8(c.error));
    EXPECT_FALSE(run.Run(Action(c.properties)));
    if (!c.error.empty()) {
      EXPECT_TRUE(Contains(run.Texts(TStatusTag::Error), c.error));
    }
    EXPECT_FALSE(msbuild.Ran());
  }
}

TEST_F(MSBuildAction, AnActionStoredBeforeTheMSBuildVersionBuildsWithItsFrameworkVersion) {
  const struct {
    const char16_t* override;
    const char16_t* sdk;
    const char16_t* version;
  } cases[] = {{u"True", u"v3.5", u"v35"}, {u"True", u"v2.0", u"v2"}, {u"True", u"v4.5", u"v4"}};
  for (const auto& c : cases) {
    // Built without the fixture's Action, which would set MSBuildVersion itself and hide the value
    // under test.
    Ref<IZCAction> action = NewAction(u"MSBuild Project");
    Set(action, u"OverrideSDKDefault", c.override);
    Set(action, u"SDKVersion", c.sdk);
    // Loaded works out the MSBuild version from the SDK version, so both properties have to be set
    // before it: v3.5 becomes v35, and v4.5 becomes v4.
    dynamic_cast<TZCAction*>(action->GetObjectImplmentation())->Loaded();
    EXPECT_EQ(c.version, Get(action, u"MSBuildVersion")) << ToUTF8(c.sdk);
  }
}

// Mono's xbuild as a default MSBuild action finds it: the shipped framework table's v4.0 (Mono's folder) and
// the product's logger built beside the engine.
class MSBuildXBuild : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(fs::exists("/usr/lib/mono/4.5/xbuild.exe")) << "mono-xbuild is not installed";
    const fs::path logger = ToUTF8(TPathUtils::GetAppPath()) + "Zelcor.MSBuild.Logging.v4.0.dll";
    ASSERT_TRUE(fs::exists(logger)) << logger;
    // Earlier tests in the same process may have left the service with the data of their own
    // framework root, so it reads the table again before this suite builds.
    DotNetFrameWorkInfoService()->Refresh();
  }
  // AssemblyName and OutputPath together give bin/Small.exe, the path RunBuilt starts. The project
  // compiles a.cs, which is not written here: a test has to call Source before Build.
  void SetUp() override {
    std::ofstream(work.Path() / "Small.csproj")
        << "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\" DefaultTargets=\"Build\">"
           "<PropertyGroup><OutputType>Exe</OutputType><AssemblyName>Small</AssemblyName>"
           "<OutputPath>bin/</OutputPath><TargetFrameworkVersion>v4.5</TargetFrameworkVersion></PropertyGroup>"
           "<ItemGroup><Compile Include=\"a.cs\" /></ItemGroup>"
           "<Import Project=\"$(MSBuildToolsPath)/Microsoft.CSharp.targets\" /></Project>";
  }
  // The body becomes that of an int Main, so it needs a return statement with a number to compile.
  void Source(const std::string& body) {
    std::ofstream(work.Path() / "a.cs") << "public static class P { public static int Main() { " << body << " } }\n";
  }
  // An action as a project stores it with nothing but its build file set, plus these properties.
  bool Build(const Props& properties) {
    Ref<IZCAction> action = NewAction(u"MSBuild Project");
    Set(action, u"BuildFile", FromUTF8((work.Path() / "Small.csproj").string()));
    // Comes before the given properties, as it would for a stored project. A MSBuildVersion among
    // them therefore replaces the derived one for the run, whereas version keeps the value from
    // before.
    dynamic_cast<TZCAction*>(action->GetObjectImplmentation())->Loaded();
    version = Get(action, u"MSBuildVersion");
    for (const auto& [property, value] : properties) Set(action, property, value);
    const bool result = run.Run(action);
    // Line and transcript are filled in for a failed build too, so the tests can look into why it
    // failed.
    line = dynamic_cast<TZCExecuteAbstractAction*>(action->GetObjectImplmentation())->LastCommandLine();
    transcript = Transcript(*run.Context);
    return result;
  }
  Integer Count(const String& prefix) const { return static_cast<Integer>(Only(transcript, prefix).size()); }
  // Runs the built program with mono: its output, and its exit code in code.
  std::string RunBuilt(int& code) const {
    const fs::path out = work.Path() / "run.out";
    const pid_t pid = SpawnProgram({"/usr/bin/mono", (work.Path() / "bin" / "Small.exe").string()}, out.string(),
                                   (work.Path() / "run.err").string());
    int raw = 0;
    // The exit code may be taken from the raw status only after a normal exit. If the start or the
    // wait fails, or a signal ends the program, code is -1, which no exit code can equal. The wait
    // also ensures that the output file is complete before it is read.
    code = pid > 0 && waitpid(pid, &raw, 0) == pid && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return ReadFileBytes(out);
  }

  TempDir work;
  TActionRun run;
  // Filled by Build and replaced at its next call.
  String version, line;
  Lines transcript;
};

TEST_F(MSBuildXBuild, TheDefaultActionBuildsAProgramThatRunsAndReportsTheLoggersEvents) {
  Source("System.Console.WriteLine(\"built by the action\"); return 3;");
  // Whatever the parallelism and node-reuse settings say, xbuild is given neither switch.
  const Props cases[] = {{}, {{u"MaxCPUCount", u"4"}, {u"DisableNodeReuse", u"True"}}};
  for (const Props& c : cases) {
    // Without this, the second pass could find the output of the first up to date, and running the
    // program would prove nothing about the second build.
    fs::remove_all(work.Path() / "bin");
    fs::remove_all(work.Path() / "obj");
    ASSERT_TRUE(Build(c)) << ToUTF8(line) << "\n" << ToUTF8(transcript.empty() ? String() : transcript.back());
    EXPECT_EQ(u"v4", version);
    // The space after /m matters: paths such as /usr/lib/mono also contain "/m".
    EXPECT_EQ(String::npos, line.find(u" /m ")) << ToUTF8(line);
    EXPECT_EQ(String::npos, line.find(u" /m:")) << ToUTF8(line);
    EXPECT_EQ(String::npos, line.find(u"/nr:false")) << ToUTF8(line);
    EXPECT_NE(String::npos, line.find(u"Zelcor.MSBuild.Logging.v4.0.dll")) << ToUTF8(line);
    // The number of targets and tasks is up to Mono's own build files, so only a lower bound is
    // checked; the next line makes sure that as many groups end as start.
    EXPECT_GT(Count(u"start Information: "), 3);
    EXPECT_EQ(Count(u"start "), Count(u"end "));
    EXPECT_EQ(0, Count(u"Error: "));
    EXPECT_TRUE(Contains(transcript, u"Information: Using : /usr/lib/mono/4.5/xbuild.exe"));
    EXPECT_EQ((Lines{u"metric Compiler.Warnings=0", u"metric Compiler.Errors=0"}), Only(transcript, u"metric "));
    int code = 0;
    EXPECT_EQ("built by the action\n", RunBuilt(code));
    // The 3 comes from the return statement in Source, so it shows that the program itself ran to
    // its end.
    EXPECT_EQ(3, code);
  }
}

TEST_F(MSBuildXBuild, ACompileErrorFailsTheBuildWithOneCountedError) {
  // A string returned from an int Main is error CS0029, and the source gives no other cause for an
  // error or a warning.
  Source("return \"x\";");
  EXPECT_FALSE(Build({}));
  EXPECT_TRUE(Contains(transcript, u"error CS0029"));
  EXPECT_EQ(1, Count(u"Error: "));
  EXPECT_EQ((Lines{u"metric Compiler.Warnings=0", u"metric Compiler.Errors=1"}), Only(transcript, u"metric "));
  // The compiler's error already tells the reason, so the general message must not follow it; the
  // count of one above would also break.
  EXPECT_FALSE(Contains(transcript, u"Action Failed"));
}

TEST_F(MSBuildXBuild, UnstructuredOutputIsShownRawAndCountedFromItsSummary) {
  // A variable that is assigned but not used gives one compiler warning and still lets the build
  // succeed.
  Source("int unused = 1; return 0;");
  ASSERT_TRUE(Build({{u"StructuredLogging", u"False"}}));
  EXPECT_EQ(1, Count(u"start Information: Executing external process: "));
  // The output comes as it arrives, a run of lines at a time.
  EXPECT_TRUE(Contains(transcript, u"Build succeeded."));
  // Nothing tags the lines in this mode, so the 1 and the 0 come from the summary xbuild prints at
  // the end.
  EXPECT_EQ((Lines{u"metric Compiler.Warnings=1", u"metric Compiler.Errors=0"}), Only(transcript, u"metric "));
}

// Mono's table has no framework before v4.0, and its xbuild no tool sets for them: the action names the missing
// MSBuild and stops before anything runs.
TEST_F(MSBuildXBuild, MSBuildVersionsOfAFrameworkThatIsNotHereStopBeforeTheBuild) {
  // The source is valid, so a failure can come only from the chosen version.
  Source("return 0;");
  const std::pair<const char16_t*, const char16_t*> cases[] = {{u"v2", u"v2.0"}, {u"v3", u"v3.0"}, {u"v35", u"v3.5"}};
  // Here version is the property value of the row and hides the fixture's member of the same name;
  // framework is the dotted form that the message uses.
  for (const auto& [version, framework] : cases) {
    SCOPED_TRACE(ToUTF8(version));
    EXPECT_FALSE(Build({{u"MSBuildVersion", version}}));
    // Comparing the whole list proves that this is the only error, with no general failure message
    // after it.
    EXPECT_EQ((Lines{String(u"Error: Exe : msbuild.exe of .NET Framework ") + framework + u" - does not exist!"}),
              Only(transcript, u"Error: "));
    EXPECT_FALSE(Contains(transcript, u"Using : "));
    // A build would put its intermediate files into obj, so its absence shows that none began.
    EXPECT_FALSE(fs::exists(work.Path() / "obj"));
  }
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
