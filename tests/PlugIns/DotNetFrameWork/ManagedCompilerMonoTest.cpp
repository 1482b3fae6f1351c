// The compilers against Mono's own tools (mcs, resgen, monodis; mono-devel and mono-utils) through the
// shipped framework table: the tests expect the tools and fail without them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <thread>

#include "DotNetTestSupport.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

namespace fs = std::filesystem;

// Runs the command through the shell and collects its standard output; standard error is not read.
// When the pipe cannot be opened the result is empty, and the exit status from pclose is dropped,
// so a failing tool shows up in the tests only as text that does not match.
std::string MonoOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    // fgets takes at most 511 characters a turn and keeps the line feed, so a longer line arrives
    // in pieces that the append joins again unchanged.
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
    pclose(pipe);
  }
  return out;
}

// A small resx holding one string, Hello. The resheader entries are needed because a resx reader
// refuses input that does not name its reader and writer types.
const char* const kMonoResx =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n"
    "  <resheader name=\"resmimetype\"><value>text/microsoft-resx</value></resheader>\n"
    "  <resheader name=\"version\"><value>2.0</value></resheader>\n"
    "  <resheader name=\"reader\"><value>System.Resources.ResXResourceReader, System.Windows.Forms, "
    "Version=2.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089</value></resheader>\n"
    "  <resheader name=\"writer\"><value>System.Resources.ResXResourceWriter, System.Windows.Forms, "
    "Version=2.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089</value></resheader>\n"
    "  <data name=\"Hello\"><value>Hi</value></data>\n</root>\n";

class ManagedCompilerMono : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a machine without mcs gives this
  // one message and not a row of follow-on errors.
  void SetUp() override { ASSERT_TRUE(fs::exists("/usr/lib/mono/4.5/mcs.exe")) << "mono-mcs is not installed"; }
  // An empty output leaves OutputFile unset, so the compiler names the program after the source:
  // a.cs becomes a.exe.
  Ref<IZCAction> CSharp(const String& files, const String& output) {
    Ref<IZCAction> action = NewAction(u"Microsoft C# Compiler");
    Set(action, u"ProjectDir", dir.Text());
    Set(action, u"Files", files);
    Set(action, u"Target", u"Exe");
    if (!output.empty()) Set(action, u"OutputFile", output);
    return action;
  }
  // Returns the first number sent under the name, or -1 when none was sent, which keeps "not
  // reported" apart from a count of 0. The first match wins, so a test with two runs relies on the
  // second run's calls not standing behind those of the first.
  Integer Metric(const TActionRun& r, const String& name) const {
    for (const auto& call : r.Context->Calls())
      if (call.Operation == u"SendMetricInt" && call.Text == name) return call.Number;
    return -1;
  }

  TempDir dir;
  TActionRun run;
};

TEST_F(ManagedCompilerMono, MonosCompilerBuildsFromTheResponseFileAndIsJudgedByItsLines) {
  std::ofstream(dir.Path() / "a.cs") << "class A { static void Main() { System.Console.WriteLine(\"hello\"); } }\n";
  // Fatal, because the lines below read the metrics of this run and start the program it built.
  ASSERT_TRUE(run.Run(CSharp(u"a.cs", String()))) << ToUTF8(run.Messages().back());
  EXPECT_EQ(std::vector<String>{u"Project Compiled OK."}, run.Texts(TStatusTag::Success));
  EXPECT_EQ(0, Metric(run, u"Compiler.Errors"));
  EXPECT_EQ(0, Metric(run, u"Compiler.Warnings"));
  EXPECT_EQ("hello\n", MonoOutput("mono '" + (dir.Path() / "a.exe").string() + "'"));

  // The source is made to give one of each: the #warning line is the warning, and the undeclared x
  // is the error. Success and metrics must both follow from what mcs really prints.
  std::ofstream(dir.Path() / "bad.cs") << "#warning check this\nclass B {\n static void Main() {\n  x = 1;\n }\n}\n";
  EXPECT_FALSE(run.Run(CSharp(u"bad.cs", u"bad.exe")));
  EXPECT_EQ(1, Metric(run, u"Compiler.Errors"));
  EXPECT_EQ(1, Metric(run, u"Compiler.Warnings"));
  // KeepResponseFile is left at its default, and the file is still there after a failed compile.
  EXPECT_TRUE(fs::exists(dir.Path() / "zcresp.rsp"));
}

TEST_F(ManagedCompilerMono, AVisualStudio2003ProjectBuildsWithItsResources) {
  fs::create_directories(dir.Path() / "Res");
  std::ofstream(dir.Path() / "Form1.cs")
      << "using System;\nnamespace App\n{\n  public class Form1\n  {\n    static void Main() { }\n  }\n}\n";
  std::ofstream(dir.Path() / "Form1.resx") << kMonoResx;
  std::ofstream(dir.Path() / "Res" / "Strings.resx") << kMonoResx;
  // The project keeps its Windows habits: back slashes in OutputPath and RelPath, and a HintPath
  // into a WINDOWS folder. The build has to turn the former into Linux paths and must find System
  // without counting on the latter.
  std::ofstream(dir.Path() / "App.csproj")
      << "<VisualStudioProject>\n <CSHARP ProjectType=\"Local\" ProductVersion=\"7.10.3077\" SchemaVersion=\"2.0\">\n"
         "  <Build>\n   <Settings AssemblyName=\"App\" OutputType=\"WinExe\" RootNamespace=\"App\">\n"
         "    <Config Name=\"Debug\" OutputPath=\"bin\\Debug\\\" DebugSymbols=\"true\" WarningLevel=\"4\"/>\n"
         "   </Settings>\n   <References>\n"
         "    <Reference Name=\"System\" AssemblyName=\"System\" HintPath=\"..\\..\\WINDOWS\\System.dll\"/>\n"
         "   </References>\n  </Build>\n  <Files>\n   <Include>\n"
         "    <File RelPath=\"Form1.cs\" SubType=\"Form\" BuildAction=\"Compile\"/>\n"
         "    <File RelPath=\"Form1.resx\" DependentUpon=\"Form1.cs\" BuildAction=\"EmbeddedResource\"/>\n"
         "    <File RelPath=\"Res\\Strings.resx\" BuildAction=\"EmbeddedResource\"/>\n"
         "   </Include>\n  </Files>\n </CSHARP>\n</VisualStudioProject>\n";
  Ref<IZCAction> action = NewAction(u"Microsoft C# Project Compiler");
  Set(action, u"ProjectFile", dir.Text() + u"/App.csproj");
  Set(action, u"ConfigName", u"Debug");
  ASSERT_TRUE(run.Run(action)) << ToUTF8(run.Messages().back());
  // The resource name is made of the root namespace, the folders and the file name joined by dots:
  // Res\Strings.resx under App becomes App.Res.Strings.resources.
  EXPECT_TRUE(fs::exists(dir.Path() / "obj" / "Debug" / "App.Form1.resources"));
  EXPECT_TRUE(fs::exists(dir.Path() / "obj" / "Debug" / "App.Res.Strings.resources"));
  // Files under obj prove only that the resources were converted. The manifest of the finished
  // program shows that they were also embedded, and under the same names.
  const std::string manifest = MonoOutput("monodis --manifest '" + (dir.Path() / "bin" / "Debug" / "App.exe").string() + "'");
  EXPECT_NE(std::string::npos, manifest.find("App.Form1.resources")) << manifest;
  EXPECT_NE(std::string::npos, manifest.find("App.Res.Strings.resources")) << manifest;
}

TEST_F(ManagedCompilerMono, CompilersWithoutALinuxBuildAreReportedMissing) {
  for (const char16_t* name : {u"Microsoft VB.NET Compiler", u"Microsoft J# Compiler"}) {
    SCOPED_TRACE(ToUTF8(name));
    Ref<IZCAction> action = NewAction(name);
    Set(action, u"ProjectDir", dir.Text());
    // No file named a is created, yet the tool's absence is the single error expected below.
    Set(action, u"Files", u"a");
    EXPECT_FALSE(run.Run(action));
    const String tool = AnsiSameText(name, u"Microsoft J# Compiler") ? u"vjc.exe" : u"vbc.exe";
    EXPECT_EQ(std::vector<String>{u"Exe : /usr/lib/mono/4.5/" + tool + u" - does not exist!"},
              run.Texts(TStatusTag::Error));
  }
}

// Two branches compile in one folder: each run keeps the response file to itself until its compiler is done.
TEST(ManagedCompilerConcurrency, TwoCompilersInOneFolderTakeTurns) {
  TempDir dir;
  // Each thread writes just its own element, and the test reads both after the join, so no lock is
  // needed.
  bool results[2] = {false, false};
  const auto branch = [&](int index) {
    const std::string name = index ? "two" : "one";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // source before a compiler opens it.
    std::ofstream(dir.Path() / (name + ".cs"))
        << "class P { static void Main() { System.Console.Write(\"" << name << "\"); } }\n";
    // A second round gives the branches another chance to overlap.
    for (int round = 0; round < 2; ++round) {
      // A run object of its own keeps the context and messages apart, so that the folder and its
      // response file are what the branches contend for.
      TActionRun run;
      Ref<IZCAction> action = NewAction(u"Microsoft C# Compiler");
      Set(action, u"ProjectDir", dir.Text());
      Set(action, u"Files", FromUTF8(name + ".cs"));
      Set(action, u"Target", u"Exe");
      Set(action, u"OutputFile", FromUTF8(name + ".exe"));
      results[index] = run.Run(action);
      // Leaving at once keeps a failed first round from being hidden by a successful second one.
      if (!results[index]) return;
    }
  };
  std::thread other(branch, 1);
  branch(0);
  other.join();
  EXPECT_TRUE(results[0]);
  EXPECT_TRUE(results[1]);
  // Success alone would not show a mix-up. Had one compiler read the other's response file, a
  // program would be missing or would print the wrong name.
  EXPECT_EQ("one", MonoOutput("mono '" + (dir.Path() / "one.exe").string() + "'"));
  EXPECT_EQ("two", MonoOutput("mono '" + (dir.Path() / "two.exe").string() + "'"));
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
