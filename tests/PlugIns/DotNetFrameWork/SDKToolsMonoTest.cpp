// Mono's own sn, al, ilasm and resgen (mono-devel) run by the actions under the shipped framework table. Key
// containers are kept below HOME, which points at the test's folder. The tests expect the tools and fail
// without them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "DotNetTestSupport.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

namespace fs = std::filesystem;

using TProperties = std::vector<std::pair<const char16_t*, String>>;

// Each test gets its own instance, and with it a fresh folder, environment and action run. Inputs
// are prepared through Shell and checked against what the actions leave on disk or in the
// messages. Members are destroyed in reverse order, so dir goes last, after env and run.
class SDKToolsMono : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists("/usr/lib/mono/4.5/sn.exe")) << "mono-devel is not installed";
    // The XDG variables take precedence over HOME when Mono looks up its per-user folders, so both
    // are cleared; otherwise key containers could land outside the test's folder.
    env.Set("HOME", (dir.Path() / "home").string()).Unset("XDG_CONFIG_HOME").Unset("XDG_DATA_HOME");
    // The temporary stream closes at the end of the statement, so the source is fully written
    // before a compiler reads it.
    std::ofstream(dir.Path() / "lib.cs") << "public class Lib { }\n";
  }
  bool Shell(const std::string& command) {
    // The cd takes place in the child shell: relative names in command resolve in the test's
    // folder while the test process keeps its own directory. In a command chained with &&, the
    // redirection covers the last part only.
    const std::string line = "cd '" + dir.Path().string() + "' && " + command + " >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
  }
  String File(const char* name) const { return FromUTF8((dir.Path() / name).string()); }
  // A new action is made for each call, so properties set for one run cannot carry over into the
  // next.
  bool Run(const char16_t* name, const TProperties& properties) {
    Ref<IZCAction> action = NewAction(name);
    for (const auto& [property, value] : properties) Set(action, property, value);
    return run.Run(action);
  }
  bool Said(const String& part) const {
    for (const String& text : run.Messages())
      if (text.find(part) != String::npos) return true;
    return false;
  }
  // A library signed with the key file, and one without a strong name.
  void Libraries(const char* key) {
    // The key is named relative to the test's folder and must exist there already. A failed ASSERT
    // leaves only this helper, not the calling test.
    ASSERT_TRUE(Shell(std::string("mcs -nologo -target:library -keyfile:") + key + " -out:Signed.dll lib.cs"));
    ASSERT_TRUE(Shell("mcs -nologo -target:library -out:Unsigned.dll lib.cs"));
  }

  TempDir dir;
  TScopedEnv env;
  TActionRun run;
};

TEST_F(SDKToolsMono, KeysAreMadeAndStrongNamesVerified) {
  // The streamed text is evaluated only when the assertion fails, so back() is reached only after
  // a failed run and relies on that run having left a message.
  ASSERT_TRUE(Run(u"Generate Key Pair", {{u"OutputFile", File("key.snk")}})) << ToUTF8(run.Messages().back());
  ASSERT_TRUE(fs::exists(dir.Path() / "key.snk"));
  Libraries("key.snk");
  // In these rows the result is the assembly's validity, inverted by FailIfValid: Signed.dll gives
  // true, but false with FailIfValid, and Unsigned.dll the reverse. Force on a valid assembly
  // changes nothing.
  const struct {
    const char* assembly;
    const char16_t* force;
    const char16_t* failIfValid;
    bool result;
  } cases[] = {
      {"Signed.dll", u"False", u"False", true},  {"Unsigned.dll", u"False", u"False", false},
      {"Signed.dll", u"True", u"False", true},   {"Signed.dll", u"False", u"True", false},
      {"Unsigned.dll", u"False", u"True", true},
  };
  for (const auto& c : cases) {
    // The first and third rows differ only in Force, so both are traced as "Signed.dll False".
    SCOPED_TRACE(std::string(c.assembly) + " " + ToUTF8(c.failIfValid));
    EXPECT_EQ(c.result, Run(u"Verify Assembly Strong Name",
                            {{u"Assembly", File(c.assembly)}, {u"Force", c.force}, {u"FailIfValid", c.failIfValid}}));
  }
  EXPECT_TRUE(Said(u"Unsigned.dll is not a strongly named assembly."));
}

TEST_F(SDKToolsMono, KeysGoIntoContainersAndPublicKeysOut) {
  ASSERT_TRUE(Shell("sn -q -k key.snk"));
  Libraries("key.snk");
  ASSERT_TRUE(Run(u"Install Key file", {{u"KeyFile", File("key.snk")}, {u"ContainerFile", u"Box"}}))
      << ToUTF8(run.Messages().back());
  // SetUp only names this folder and does not create it. is_empty throws when it is missing, so
  // the test also fails if the install never wrote below HOME.
  EXPECT_FALSE(fs::is_empty(dir.Path() / "home"));
  // Row order matters: the last row reads p.snk, which the first one writes. The container row
  // needs the Box installed above, and the assembly row needs Signed.dll from Libraries.
  const struct {
    TProperties properties;
    const char* written;
  } cases[] = {
      {{{u"FromKeyFile", File("key.snk")}, {u"ToKeyFile", File("p.snk")}}, "p.snk"},
      {{{u"ExtractFromType", u"extractFromAssembly"}, {u"FromAssembly", File("Signed.dll")},
        {u"ToKeyFile", File("e.snk")}},
       "e.snk"},
      {{{u"ExtractFromType", u"extractFromContainer"}, {u"FromContainer", u"Box"}, {u"ToKeyFile", File("c.snk")}},
       "c.snk"},
      {{{u"FromKeyFile", File("p.snk")}, {u"ExtractToType", u"extractToCSV"}, {u"ToCSV", File("p.csv")}}, "p.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_TRUE(Run(u"Extract Public Key", c.properties)) << ToUTF8(run.Messages().back());
    EXPECT_TRUE(fs::exists(dir.Path() / c.written));
  }
  // Mono has no clipboard: without an output file its sn refuses the switch.
  EXPECT_FALSE(Run(u"Extract Public Key", {{u"FromKeyFile", File("key.snk")}, {u"ExtractToType", u"extractToClipboard"}}));
}

TEST_F(SDKToolsMono, AssembliesAreResignedFromAKeyFile) {
  ASSERT_TRUE(Shell("sn -q -k key.snk"));
  Libraries("key.snk");
  EXPECT_TRUE(Run(u"Re-sign Assembly", {{u"Assembly", File("Signed.dll")}, {u"KeyFile", File("key.snk")}}))
      << ToUTF8(run.Messages().back());
  // Checks the re-signed file with sn itself, independently of the action's own verdict.
  EXPECT_TRUE(Shell("sn -q -v Signed.dll"));
  // Mono's sn does not sign with the key pair its -i put into a container.
  ASSERT_TRUE(Shell("sn -q -i key.snk Box"));
  EXPECT_FALSE(Run(u"Re-sign Assembly", {{u"Assembly", File("Signed.dll")}, {u"UseKeyFile", u"False"},
                                         {u"Container", u"Box"}}));
  // Pins down the reason for the refusal, so that a failure for some other cause, such as an
  // unknown container, does not pass for it.
  EXPECT_TRUE(Said(u"Public key of assembly did not match signing public key."));
}

TEST_F(SDKToolsMono, TheFreeFormToolsRunTheOptionsInTheirFolder) {
  std::ofstream(dir.Path() / "mod.cs") << "public class Mod { public static int F() { return 7; } }\n";
  // The program exits with 0 only if Linked.dll loads and exposes Mod; a missing type gives 1, and
  // a failed load ends in an unhandled exception, which is also nonzero.
  std::ofstream(dir.Path() / "load.cs")
      << "class P { static int Main() { var a = System.Reflection.Assembly.LoadFrom(\"Linked.dll\");"
         " return a.GetType(\"Mod\") == null ? 1 : 0; } }\n";
  // load.exe compiles before Linked.dll exists because it names the library only in a string,
  // resolved at run time.
  ASSERT_TRUE(Shell("mcs -nologo -target:module -out:mod.netmodule mod.cs && mcs -nologo -out:load.exe load.cs"));
  // The options use bare file names, so they work only if the tool really starts in StartDir.
  ASSERT_TRUE(Run(u"Run AL.EXE", {{u"Options", u"mod.netmodule -target:lib -out:Linked.dll"}, {u"StartDir", dir.Text()}}))
      << ToUTF8(run.Messages().back());
  // AL links the module instead of copying its code, so mod.netmodule has to stay beside
  // Linked.dll for Mod to be found.
  EXPECT_TRUE(Shell("mono load.exe"));

  EXPECT_TRUE(Run(u"Run SN.EXE", {{u"Options", u"-q -k free.snk"}, {u"StartDir", dir.Text()}}));
  EXPECT_TRUE(fs::exists(dir.Path() / "free.snk"));
}

TEST_F(SDKToolsMono, MSILIsAssembledIntoProgramsThatRun) {
  std::ofstream(dir.Path() / "hello.il")
      << ".assembly extern mscorlib {}\n.assembly Hello {}\n"
         ".method static void Main() cil managed { .entrypoint ldstr \"hi\" "
         "call void [mscorlib]System.Console::WriteLine(string) ret }\n";
  std::ofstream(dir.Path() / "bad.il") << "garbage {\n";
  ASSERT_TRUE(Shell("sn -q -k key.snk"));
  // The alignment and subsystem values are each given together with their Override switch.
  const TProperties hello = {{u"SourceFile", File("hello.il")},
                             {u"Debug", u"True"},
                             {u"Quiet", u"True"},
                             {u"OverrideFileAlignment", u"True"},
                             {u"FileAlignment", u"512"},
                             {u"OverrideImageSubsystem", u"True"},
                             {u"ImageSubsystem", u"3"},
                             {u"OutputFile", File("hello.exe")}};
  ASSERT_TRUE(Run(u"MSIL Assembler [ILASM]", hello)) << ToUTF8(run.Messages().back());
  EXPECT_TRUE(Shell("mono hello.exe"));

  // Not const, because the resource case below extends this list. The same source is built as a
  // signed library here, and sn then confirms the signature.
  TProperties library = {{u"SourceFile", File("hello.il")}, {u"BuildDLL", u"True"}, {u"UseKey", u"True"},
                         {u"Key", File("key.snk")}, {u"OutputFile", File("Hello.dll")}};
  ASSERT_TRUE(Run(u"MSIL Assembler [ILASM]", library)) << ToUTF8(run.Messages().back());
  EXPECT_TRUE(Shell("sn -q -v Hello.dll"));

  EXPECT_FALSE(Run(u"MSIL Assembler [ILASM]", {{u"SourceFile", File("bad.il")}, {u"OutputFile", File("bad.exe")}}));
  EXPECT_TRUE(Said(u"Error : irrecoverable syntax error"));
  // Mono's ilasm takes no native resources.
  std::ofstream(dir.Path() / "r.res") << "x";
  // The same properties succeeded above, so the added resource file is the only difference that
  // can explain the failure.
  library.emplace_back(u"ResourceFile", File("r.res"));
  EXPECT_FALSE(Run(u"MSIL Assembler [ILASM]", library));
}

TEST_F(SDKToolsMono, ResourcesAreCompiled) {
  // The resheader entries identify the format: the ResX reader rejects a document that lacks them.
  std::ofstream(dir.Path() / "a.resx")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n"
         "<resheader name=\"resmimetype\"><value>text/microsoft-resx</value></resheader>\n"
         "<resheader name=\"version\"><value>2.0</value></resheader>\n"
         "<resheader name=\"reader\"><value>System.Resources.ResXResourceReader, System.Windows.Forms</value></resheader>\n"
         "<resheader name=\"writer\"><value>System.Resources.ResXResourceWriter, System.Windows.Forms</value></resheader>\n"
         "<data name=\"Greeting\" xml:space=\"preserve\"><value>Hello</value></data>\n</root>\n";
  std::ofstream(dir.Path() / "b.txt") << "Name=World\n";
  std::ofstream(dir.Path() / "bad.resx") << "not xml <\n";
  // The library must really exist, so that the type assembly case below is not refused merely for
  // a missing file.
  ASSERT_TRUE(Shell("mcs -nologo -target:library -out:lib.dll lib.cs"));
  ASSERT_TRUE(Run(u"Resource Compiler [ResGen]", {{u"InputFiles", File("a.resx")}, {u"OutputFile", File("one.resources")}}))
      << ToUTF8(run.Messages().back());
  EXPECT_TRUE(fs::exists(dir.Path() / "one.resources"));

  // Input files are listed one per line. Without an OutputFile each result lands beside its input,
  // so a.resx gives a.resources; the run before wrote one.resources, so neither file is a
  // leftover.
  ASSERT_TRUE(Run(u"Resource Compiler [ResGen]", {{u"InputFiles", File("a.resx") + u"\r\n" + File("b.txt")}}))
      << ToUTF8(run.Messages().back());
  EXPECT_TRUE(fs::exists(dir.Path() / "a.resources"));
  EXPECT_TRUE(fs::exists(dir.Path() / "b.resources"));

  EXPECT_FALSE(Run(u"Resource Compiler [ResGen]", {{u"InputFiles", File("bad.resx")}}));
  EXPECT_TRUE(Said(u"Invalid ResX input."));
  // Mono's resgen makes no classes and takes no type assemblies.
  for (const TProperties& refused :
       {TProperties{{u"CreateClassFile", u"True"}, {u"ClassLanguage", u"C#"}, {u"StrongClassName", u"Res"}},
        TProperties{{u"IsPublicClass", u"True"}}, TProperties{{u"TypeAssemblyFileName", File("lib.dll")}}}) {
    // b.txt compiled above, so each refusal comes from the extra properties. The list elements are
    // const, hence the copy before adding the input.
    TProperties properties = refused;
    properties.emplace_back(u"InputFiles", File("b.txt"));
    EXPECT_FALSE(Run(u"Resource Compiler [ResGen]", properties));
  }
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
