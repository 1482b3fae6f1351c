#include <gtest/gtest.h>

#include <cstdlib>

#include "DotNetTestSupport.h"
#include "ToolOptionsSupport.h"
#include "ZCFxCopOutput.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

namespace fs = std::filesystem;

String ToolPath(const fs::path& p) { return FromUTF8(p.string()); }

// Fake nant.exe programs built by mcs with a file version, recording their arguments one a line.
class NAntAction : public ::testing::Test {
 protected:
  // The variable must be set before a run, since the compiled fake reads it to learn where to
  // write. The build file only has to exist; the fake never opens it.
  NAntAction() {
    env.Set("NANT_FAKE_ARGS", (tree.Work() / "nant.args").string());
    fs::create_directories(tree.Work() / "src");
    WriteFileBytes(BuildFile(), "<project/>");
  }
  // Builds a fake whose file version is the given text with ".0.0" added, so "0.85" becomes
  // 0.85.0.0. Each version has its own folder, which keeps the programs from overwriting one
  // another.
  fs::path Fake(const std::string& version) {
    const fs::path folder = tree.Work() / version, source = folder / "nant.cs", exe = folder / "nant.exe";
    fs::create_directories(folder);
    WriteFileBytes(source,
                   "using System; using System.IO; using System.Reflection;\n"
                   "[assembly: AssemblyFileVersion(\"" + version + ".0.0\")]\n"
                   "class NAntFake { static int Main(string[] a) {\n"
                   "  File.WriteAllText(Environment.GetEnvironmentVariable(\"NANT_FAKE_ARGS\"), string.Join(\"\\n\", a));\n"
                   "  return 0; } }\n");
    // The compiler's output is thrown away, so a failed build is noticed only through the exit
    // code checked below.
    const std::string compile = "mcs -nologo -out:" + exe.string() + " " + source.string() + " >/dev/null 2>&1";
    EXPECT_EQ(0, std::system(compile.c_str()));
    return exe;
  }
  fs::path BuildFile() const { return tree.Work() / "src" / "x.build"; }
  // Splits the record at line feeds. The fake joins its arguments without a final line feed, so
  // the text after the last one is an argument too.
  std::vector<std::string> Args() const {
    std::vector<std::string> args;
    std::string text = ReadFileBytes(tree.Work() / "nant.args");
    // The comparison includes the size so that an empty last argument is kept: "a" and a line feed
    // give "a" and an empty text. An empty record likewise gives one empty entry, not an empty
    // list.
    for (size_t start = 0; start <= text.size();) {
      const size_t end = std::min(text.find('\n', start), text.size());
      args.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return args;
  }
  // BuildFile is set first, so a test can replace it with a missing or empty one.
  Ref<IZCAction> Action(std::vector<std::pair<const char16_t*, String>> properties) {
    Ref<IZCAction> action = NewAction(u"NAnt Project");
    Set(action, u"BuildFile", ToolPath(BuildFile()));
    for (const auto& [property, value] : properties) Set(action, property, value);
    return action;
  }

  TFrameworkTree tree;
  TActionRun run;
  TScopedEnv env;
};

TEST_F(NAntAction, TheFileVersionChoosesTheFrameworkOptionAndPropertiesStayWhole) {
  run.AddVariable(u"OutDir", u"out");
  const std::string build = BuildFile().string();
  const struct {
    // The versions stand on both sides of the change: 0.84 gets -defaultframework, 0.85 and 1.0
    // get -targetframework. 1.0 also shows that the major number counts, since its minor number is
    // lower than 84.
    std::string version;
    // The Properties text of the first case covers a line without a name, which is dropped, a name
    // given twice, and a variable: Out=%OutDir% arrives as out. Both Debug lines are expected with
    // the first value found for that name, true.
    std::vector<std::pair<const char16_t*, String>> properties;
    // Targets "clean build" ends up as two arguments behind the switches, and llVerbose becomes
    // the leading -verbose. Values such as i2 and i0 lose their letter, and -indent:0 is still
    // written.
    std::vector<std::string> args;
  } cases[] = {
      {"0.85",
       {{u"Framework", u"net-2.0"}, {u"Properties", u"Debug=true\r\n=ignored\r\nDebug=false\r\nOut=%OutDir%"},
        {u"LogLevel", u"llVerbose"}, {u"OutputToLog", u"True"}, {u"LogFile", u"l.txt"}, {u"NoLogo", u"True"},
        {u"IndentLevel", u"i2"}, {u"Targets", u"clean build"}},
       {"-verbose", "-buildfile:" + build, "-targetframework:net-2.0", "-D:Debug=true", "-D:Debug=true",
        "-D:Out=out", "-logfile:l.txt", "-nologo", "-indent:2", "clean", "build"}},
      {"0.84", {{u"Framework", u"net-1.1"}, {u"LogLevel", u"llQuiet"}, {u"IndentLevel", u"i0"}},
       {"-quiet", "-buildfile:" + build, "-defaultframework:net-1.1", "-indent:0"}},
      {"1.0", {{u"Framework", u"mono-4.5"}, {u"LogLevel", u"llDebug"}},
       {"-debug", "-buildfile:" + build, "-targetframework:mono-4.5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // The option holds for one turn of the loop, so each case starts its own fake.
    TScopedToolOption nant(u"Build Tools", u"NAnt", u"NAntLocation", ToolPath(Fake(c.version)));
    EXPECT_TRUE(run.Run(Action(c.properties))) << ToUTF8(run.Messages().back());
    EXPECT_EQ(c.args, Args());
  }
}

TEST_F(NAntAction, MissingFilesStopItBeforeAnyStart) {
  TToolStandIn standIn = tree.Tool(tree.Work() / "stand-in", "nant.exe");
  TScopedToolOption nant(u"Build Tools", u"NAnt", u"NAntLocation", ToolPath(standIn.Path()));
  // A file without a version resource counts as the newer style.
  EXPECT_TRUE(run.Run(Action({{u"Framework", u"net-2.0"}})));
  EXPECT_EQ((std::vector<std::string>{"-buildfile:" + BuildFile().string(), "-targetframework:net-2.0"}), standIn.Argv());

  // Removes what the successful run above recorded. Otherwise Ran would still report that start
  // when the missing build file is tested.
  fs::remove(tree.Records() / "nant.exe.dir");
  const String missing = ToolPath(tree.Work() / "src" / "none.build");
  EXPECT_FALSE(run.Run(Action({{u"BuildFile", missing}})));
  EXPECT_EQ(std::vector<String>{u"Build file does not exist : " + missing}, run.Texts(TStatusTag::Error));
  EXPECT_FALSE(standIn.Ran());

  const String noTool = ToolPath(tree.Work() / "none" / "nant.exe");
  // Lies over the option set above until the end of the test and names a program that was never
  // created. The build file is the default one again, so the tool is the only thing missing.
  TScopedToolOption gone(u"Build Tools", u"NAnt", u"NAntLocation", noTool);
  EXPECT_FALSE(run.Run(Action({})));
  EXPECT_EQ(std::vector<String>{u"[" + noTool + u"] not found, check location in Options"}, run.Texts(TStatusTag::Error));
}

TEST_F(NAntAction, ValidationNamesTheToolAndTheBuildFile) {
  TScopedToolOption none(u"Build Tools", u"NAnt", u"NAntLocation", u"");
  bool valid = true;
  EXPECT_EQ((std::vector<String>{u"NAnt Options=Path to nant.exe not defined", u"Build File=Build file has not been set"}),
            ToolValidationErrors(Action({{u"BuildFile", u""}}), valid));
  EXPECT_FALSE(valid);
  // The test creates no such file, and validation passes all the same. Whether the program exists
  // is looked at when the action runs, as the test before this one shows.
  TScopedToolOption set(u"Build Tools", u"NAnt", u"NAntLocation", u"/opt/nant.exe");
  EXPECT_EQ(std::vector<String>{}, ToolValidationErrors(Action({}), valid));
  EXPECT_TRUE(valid);
}

// FxCopCmd as a stand-in in a folder of its own, which "$(FxCopDir)" names.
class FxCopAction : public ::testing::Test {
 protected:
  // The blank in the folder name makes the tests cover quoting of the tool's path and expansion of
  // the folder variable to a path with a blank.
  FxCopAction()
      : fxcop(tree.Tool(tree.Work() / "fx cop", "FxCopCmd.exe")),
        path(u".Net Tools", u"FxCop", u"FxCopExe", ToolPath(fxcop.Path())) {}
  Ref<IZCAction> Action(std::vector<std::pair<const char16_t*, String>> properties) {
    Ref<IZCAction> action = NewAction(u"FxCop");
    for (const auto& [property, value] : properties) Set(action, property, value);
    return action;
  }
  // Lists the metrics as name=number in the order sent, so a test sees repeats and gets an empty
  // list when nothing was reported.
  std::vector<String> Metrics() {
    std::vector<String> metrics;
    for (const TContextCall& call : run.Context->Calls())
      if (call.Operation == u"SendMetricInt") metrics.push_back(call.Text + u"=" + IntToStr(call.Number));
    return metrics;
  }

  TFrameworkTree tree;
  TActionRun run;
  // Stays above path, whose initialiser asks it for the program's location, and below tree, which
  // creates it.
  TToolStandIn fxcop;
  TScopedToolOption path;
};

TEST_F(FxCopAction, TheParametersFollowFxCopsOrder) {
  const std::string work = tree.Work().string(), dir = (tree.Work() / "fx cop").string();
  const struct {
    // The first case sets nearly everything; the second shows what drops out. ApplyXSLToReport
    // adds no switch there, with no TransformationXSL set and CaptureOutput off. The first case
    // gets /c without setting CaptureOutput, so capturing is on by default.
    std::vector<std::pair<const char16_t*, String>> properties;
    // Lists give one switch for each entry: Targets becomes two /f arguments, the quotes round "b
    // c.dll" being gone by then, and ExludeRules CA1000,CA2000 becomes two /rid:- arguments. The
    // folder variable is replaced and the back slash after it turned.
    std::vector<std::string> argv;
  } cases[] = {
      {{{u"ProjectFile", ToolPath(tree.Work() / "p.FxCop")}, {u"Targets", u"a.dll,\"b c.dll\""},
        {u"Rules", u"$(FxCopDir)\\Rules"}, {u"Directories", u"d"}, {u"ImportReports", u"i.xml"},
        {u"ExludeRules", u"CA1000,CA2000"}, {u"OutputFilename", u"o.xml"}, {u"PlatformFolder", u"plat"},
        {u"AnalyzeTypes", u"N.T"}, {u"TransformationXSL", u"t.xsl"}, {u"ApplyXSLToReport", u"True"},
        {u"OutXSL", u"s.xsl"}, {u"SummaryReport", u"True"}, {u"VerboseReport", u"True"},
        {u"UpdateProjectFile", u"True"}, {u"SearchGac", u"True"}, {u"Culture", u"de"}, {u"IgnoreGenerated", u"True"},
        {u"AdditionalCommandLineArgs", u"/extra"}},
       {"/p:" + work + "/p.FxCop", "/f:a.dll", "/f:b c.dll", "/r:" + dir + "/Rules", "/directory:d", "/i:i.xml",
        "/rid:-CA1000", "/rid:-CA2000", "/o:o.xml", "/plat:plat", "/t:N.T", "/cXsl:t.xsl", "/aXsl", "/oXsl:s.xsl",
        "/c", "/s", "/v", "/u", "/searchgac", "/culture:de", "/igc", "/extra"}},
      {{{u"Targets", u"a.dll"}, {u"Rules", u"r.dll"}, {u"CaptureOutput", u"False"}, {u"ApplyXSLToReport", u"True"}},
       {"/f:a.dll", "/r:r.dll"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.front());
    EXPECT_TRUE(run.Run(Action(c.properties))) << ToUTF8(run.Messages().back());
    EXPECT_EQ(c.argv, fxcop.Argv());
  }
  // The action is given no working folder, so the tool runs in the test process's own. This and
  // the next check look at the last case, whose arguments are short enough to spell out.
  EXPECT_EQ(fs::current_path().string(), fxcop.Folder());
  EXPECT_EQ(u"Calling FxCop with command line: \"" + ToolPath(fxcop.Path()) + u"\" /f:a.dll /r:r.dll",
            run.Texts(TStatusTag::Information).front());
}

TEST_F(FxCopAction, ExitFlagsOutputAndTheMessageCount) {
  const struct {
    // The exit code is a set of flags: 5 is 4 + 1 and gives two lines under the heading, 130 is
    // 128 + 2 and gives two others. Any code but 0 fails the run.
    int code;
    // With capture off the tool's output is logged only when the run fails: "quiet" disappears
    // with code 0, while both lines appear with code 5.
    bool capture;
    std::string out;
    // A metric is sent for lines with two blanks before the colon, so "Messages : 3 x" sends none.
    // The number needs a blank after it: "12 total" gives 12, while "7" at the end of its line
    // gives 0, as does "x y".
    std::vector<String> errors, info, metrics;
  } cases[] = {
      {5, false, "line one\nline two\n",
       {u"FXCOP ERROR(S):", u"No analysis performed", u"Could not load the project file"},
       {u"line one", u"line two"},
       {}},
      {0, false, "quiet\n", {}, {}, {}},
      {0, true, "Messages  : 12 total\nMessages : 3 x\nMessages  : 7\nMessages  : x y\n", {},
       {u"Messages  : 12 total", u"Messages : 3 x", u"Messages  : 7", u"Messages  : x y"},
       {u"Static_Analysis.Messages=12", u"Static_Analysis.Messages=0", u"Static_Analysis.Messages=0"}},
      {130, true, "", {u"FXCOP ERROR(S):", u"An exception occurred", u"Invalid command-line"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    fxcop.ExitCode(c.code).Stdout(c.out);
    EXPECT_EQ(c.code == 0, run.Run(Action({{u"Targets", u"a.dll"}, {u"Rules", u"r.dll"},
                                            {u"CaptureOutput", c.capture ? u"True" : u"False"}})));
    EXPECT_EQ(c.errors, run.Texts(TStatusTag::Error));
    // A copy, because the first entry is removed before comparing. That entry must exist even for
    // a silent tool, since the command line is logged before the start.
    std::vector<String> info = run.Texts(TStatusTag::Information);
    info.erase(info.begin());  // the command line
    EXPECT_EQ(c.info, info);
    EXPECT_EQ(c.metrics, Metrics());
  }
}

// A process here ends with at most 255: the higher flags are checked on the code itself.
TEST(FxCopExitCode, EachKnownFlagGivesItsLineInFlagOrder) {
  // Bits without a text are passed over: 1024 | 2048 gives no line, and in the third case 1024
  // adds nothing to the three known flags. -1 has every bit set and therefore lists each known
  // text once, which fixes the order.
  const struct {
    Integer code;
    std::vector<String> lines;
  } cases[] = {
      {0, {}},
      {1024 | 2048, {}},
      {16777216 | 1024 | 512 | 8, {u"Could not load an assembly", u"Assembly reference error", u"Unknown error"}},
      {-1, {u"No analysis performed", u"An exception occurred", u"Could not load the project file",
            u"Could not load an assembly", u"Could not load a rules library", u"Could not import a report",
            u"Could not create the output", u"Invalid command-line", u"Initialization error",
            u"Assembly reference error", u"Unknown error"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.lines, FxCopExitCodeLines(c.code)) << c.code;
}

TEST_F(FxCopAction, NothingStartsWhenATextDoesNotExpandOrNoToolIsSet) {
  // Each of these properties is given an undefined variable in turn, with the other parameters
  // valid, so the failure can come only from expanding that one.
  for (const char16_t* property : {u"ExludeRules", u"TransformationXSL", u"OutXSL", u"AdditionalCommandLineArgs"}) {
    SCOPED_TRACE(ToUTF8(property));
    EXPECT_FALSE(run.Run(Action({{u"Targets", u"a.dll"}, {u"Rules", u"r.dll"}, {property, u"%NoSuchVariable%"}})));
    // Exactly one error shows that the action stops at the failed text and does not go on to
    // report a tool failure as well.
    EXPECT_EQ(1u, run.Texts(TStatusTag::Error).size());
    EXPECT_FALSE(fxcop.Ran());
  }
  // The program stays in place but may no longer be executed, which moves the failure from the
  // checks to the start itself.
  fxcop.Executable(false);
  EXPECT_FALSE(run.Run(Action({{u"Targets", u"a.dll"}, {u"Rules", u"r.dll"}})));
  ASSERT_EQ(1u, run.Texts(TStatusTag::Error).size());
  // Only the beginning is compared, so the test does not depend on the wording that follows it.
  EXPECT_TRUE(run.Texts(TStatusTag::Error)[0].starts_with(u"Failed to execute program.")) << ToUTF8(run.Texts(TStatusTag::Error)[0]);

  TScopedToolOption none(u".Net Tools", u"FxCop", u"FxCopExe", u"");
  EXPECT_FALSE(run.Run(Action({{u"Targets", u"a.dll"}, {u"Rules", u"r.dll"}})));
  EXPECT_EQ(std::vector<String>{u"The path to the FxCop executable has not been set under Tools->Options->.NET Tools"},
            run.Texts(TStatusTag::Error));
}

TEST_F(FxCopAction, ValidationWithAndWithoutASink) {
  const struct {
    // SearchGac changes what is required: Targets alone fails without it and passes with it, and
    // the message then no longer asks for Rules. A ProjectFile is enough by itself.
    std::vector<std::pair<const char16_t*, String>> properties;
    std::vector<String> errors;
  } cases[] = {
      {{{u"Targets", u"a.dll"}, {u"Rules", u"r.dll"}}, {}},
      {{{u"Targets", u"a.dll"}}, {u"ProjectFile=Either ProjectFile or both Targets and Rules must be specified"}},
      {{{u"SearchGac", u"True"}, {u"Targets", u"a.dll"}}, {}},
      {{{u"SearchGac", u"True"}, {u"CaptureOutput", u"False"}},
       {u"OutputFilename=Either OutputFilename or CaptureOutput must be set",
        u"ProjectFile=Either ProjectFile or Targets must be specified"}},
      {{{u"ProjectFile", u"p.FxCop"}}, {}},
  };
  for (const auto& c : cases) {
    bool valid = false;
    EXPECT_EQ(c.errors, ToolValidationErrors(Action(c.properties), valid));
    // The returned flag must agree with the list, so a case cannot report errors and still count
    // as valid.
    EXPECT_EQ(c.errors.empty(), valid);
  }
  TScopedToolOption none(u".Net Tools", u"FxCop", u"FxCopExe", u"");
  // Starts as true so that the false expected below can only have come from the call.
  bool valid = true;
  EXPECT_EQ(std::vector<String>{u"FxCop Options=The path to FxCopCmd.exe has not been set in the options"},
            ToolValidationErrors(Action({{u"ProjectFile", u"p.FxCop"}}), valid));
  EXPECT_FALSE(valid);
  // Without a sink the tool's path is not checked and the texts go to the log.
  Ref<IZCAction> action = Action({{u"CaptureOutput", u"False"}});
  // Validate is called directly and not through Run, so the test supplies a new recording context
  // and hands it to the action with StartAction before anything can be logged.
  run.Context = Make<TRecordingActionContext>();
  action->StartAction(Ref<IZCActionContext>(run.Context.get()));
  EXPECT_FALSE(dynamic_cast<TZCAction*>(action->GetObjectImplmentation())->Validate(nullptr));
  action->EndAction(false);
  // The logged texts end with an exclamation mark and have no field name in front, unlike those
  // given to a sink. The tool option is still empty here, and no third error appears.
  EXPECT_EQ((std::vector<String>{u"Either OutputFilename or CaptureOutput must be set!",
                                 u"Either ProjectFile or both Targets and Rules must be specified!"}),
            run.Context->Errors());
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
