// Dotfuscator, Demeanor and XenoCode against stand-ins of their tools: the argv each receives, how its exit
// code is reported, the stops before a start, and XenoCode's pass phrase kept out of every log.
#include <gtest/gtest.h>

#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.DSL.h"
#include "DotNetTestSupport.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "ToolOptionsSupport.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

namespace fs = std::filesystem;

using TProps = std::vector<std::pair<const char16_t*, String>>;
using TArgv = std::vector<std::string>;

class ObfuscatorTools : public ::testing::Test {
 protected:
  ObfuscatorTools() {
    fs::create_directories(tree.Work() / "cfg");
    WriteFileBytes(tree.Work() / "cfg" / "obfuscate.xml", "<config/>");
    // A plain file where a folder is expected: creating blocker/sub must fail, which gives the
    // tests a folder error that does not depend on permissions.
    WriteFileBytes(tree.Work() / "blocker", "");
    // Var shows whether a setting is expanded before it is used. Empty is defined but has no
    // content, for settings that look filled in and turn out blank.
    run.AddVariable(u"Var", u"expanded");
    run.AddVariable(u"Empty", u"");
  }
  // The properties are set one after another in list order. Fixtures and tests use this to put
  // defaults first and let a row's own entries replace them.
  static Ref<IZCAction> Action(const char16_t* name, const TProps& properties) {
    Ref<IZCAction> action = NewAction(name);
    for (const auto& [property, value] : properties) Set(action, property, value);
    return action;
  }
  static String CommandLine(const Ref<IZCAction>& action) {
    return dynamic_cast<TZCExecuteAbstractAction*>(action->GetObjectImplmentation())->LastCommandLine();
  }
  // The same path in two forms: UTF-16 for properties and logged texts, and UTF-8 below for
  // comparison with argv and folders.
  String Work(const std::string& relative) const { return FromUTF8((tree.Work() / relative).string()); }
  std::string WorkUTF8(const std::string& relative) const { return (tree.Work() / relative).string(); }
  // Messages are stored with their level in front, such as "Information: ", so a prefix passed
  // here has to include it.
  std::vector<String> Starting(const char16_t* prefix) const {
    std::vector<String> found;
    for (const String& text : run.Messages())
      if (text.rfind(prefix, 0) == 0) found.push_back(text);
    return found;
  }

  TFrameworkTree tree;
  TActionRun run;
};

// ---- Dotfuscator -----------------------------------------------------------------------------------------------

class DotfuscatorAction : public ObfuscatorTools {
 protected:
  DotfuscatorAction()
      : tool(tree.Tool(tree.Work() / "dotfuscator", "Dotfuscator.exe")),
        path(u".Net Tools", u"Dotfuscator", u"DotfuscatorExe", FromUTF8(tool.Path().string())) {}
  TToolStandIn tool;
  TScopedToolOption path;
};

TEST_F(DotfuscatorAction, SwitchesPropertiesAndTheExitCodeReport) {
  const String config = Work("cfg/obfuscate.xml");
  // The lines of Properties are joined by commas into one /p switch. "b=two %Var%" is expanded and
  // its value quoted for the blank, and "c=" is left out because it has no value. The quotes are
  // in the logged line but no longer in argv. A quiet run logs no command line and ends with
  // "Done" instead of the return value.
  const struct {
    const char* name;
    TProps properties;
    int exitCode;
    bool result;
    TArgv argv;
    std::vector<String> messages;
  } cases[] = {
      {"normal, two properties",
       {{u"Properties", u"a=1\r\nb=two %Var%\r\nc="}},
       0,
       true,
       {"/p=a=1,b=two expanded", WorkUTF8("cfg/obfuscate.xml")},
       {u"Information: Using commandline: /p=a=1,b=\"two expanded\" \"" + config + u"\"",
        u"Success: Return value is: $00000000"}},
      {"quiet", {{u"Verbosity", u"dvQuiet"}}, 0, true, {"/q", WorkUTF8("cfg/obfuscate.xml")}, {u"Success: Done"}},
      {"verbose, investigate, failing",
       {{u"Verbosity", u"dvVerbose"}, {u"InvestigateOnly", u"True"}},
       1,
       false,
       {"/v", "/i", WorkUTF8("cfg/obfuscate.xml")},
       {u"Information: Using commandline: /v /i \"" + config + u"\"", u"Error: Return value is: $00000001"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool.ExitCode(c.exitCode);
    TProps properties = c.properties;
    // Each row gets the same configuration file, added after its own properties.
    properties.emplace_back(u"ConfigurationFile", config);
    EXPECT_EQ(c.result, run.Run(Action(u"Dotfuscator", properties)));
    EXPECT_EQ(c.argv, tool.Argv());
    // The tool runs in the folder of its configuration file, not in the work folder.
    EXPECT_EQ(WorkUTF8("cfg"), tool.Folder());
    // Other messages of the run are left out, so that the rows list only the command line and the
    // closing report.
    std::vector<String> own;
    for (const String& m : run.Messages())
      if (m.find(u"commandline") != String::npos || m.find(u"Done") != String::npos ||
          m.find(u"Return value") != String::npos)
        own.push_back(m);
    EXPECT_EQ(c.messages, own);
  }
}

TEST_F(DotfuscatorAction, AMissingConfigurationOrToolStartsNothing) {
  // A path that leads to no file and a path that was never set are stopped with different texts.
  EXPECT_FALSE(run.Run(Action(u"Dotfuscator", {{u"ConfigurationFile", Work("cfg/none.xml")}})));
  EXPECT_EQ(std::vector<String>{u"Error: Configuration file does not exists or not specified"},
            run.Texts(TStatusTag::Error));
  EXPECT_FALSE(run.Run(Action(u"Dotfuscator", {})));
  EXPECT_EQ(std::vector<String>{u"Configuration File is empty"}, run.Texts(TStatusTag::Error));
  // Neither of the two runs above may have reached the tool.
  EXPECT_FALSE(tool.Ran());

  const String gone = Work("none/Dotfuscator.exe");
  TScopedToolOption missing(u".Net Tools", u"Dotfuscator", u"DotfuscatorExe", gone);
  EXPECT_FALSE(run.Run(Action(u"Dotfuscator", {{u"ConfigurationFile", Work("cfg/obfuscate.xml")}})));
  EXPECT_EQ(std::vector<String>{u"Exe : " + gone + u" - does not exist!"}, run.Texts(TStatusTag::Error));

  // Declared after the option with the missing path, this one is now in force. The validation
  // below therefore finds no path at all and not a wrong one.
  TScopedToolOption none(u".Net Tools", u"Dotfuscator", u"DotfuscatorExe", u"");
  // Starts as true, so that the false expected below must come from the validation.
  bool valid = true;
  EXPECT_EQ((std::vector<String>{u"Dotfuscation Option=Dotfuscator Executable path not set",
                                 u"Configuration File=Configuration file is not set"}),
            ToolValidationErrors(Action(u"Dotfuscator", {}), valid));
  EXPECT_FALSE(valid);
}

TEST(DotfuscatorHelp, AliasesAndHelpFollowTheBaseRows) {
  // Keeps the action alive while the plain pointer taken from it is in use.
  const Ref<IZCAction> held = NewAction(u"Dotfuscator");
  auto* action = dynamic_cast<TZCAction*>(held->GetObjectImplmentation());
  TStringList aliases, help;
  action->GetPropertyAlias(&aliases);
  action->GetPropertyHelp(&help);
  // Guards the index below, which counts back from the end of the list.
  ASSERT_GE(aliases.Count(), 6);
  // The action adds its own six rows after those of its base class: the section name comes first
  // and the window's row last. Counting from the end keeps the test independent of how many rows
  // the base has.
  EXPECT_EQ(u"[Dotfuscator]", aliases.Strings(aliases.Count() - 6));
  EXPECT_EQ(u"ShowDotfuscatorWindow=Show Dotfuscator Window", aliases.Strings(aliases.Count() - 1));
  // The accented letter is part of the expected text. It is compared as it stands, so a change of
  // the wording or of its encoding is noticed.
  EXPECT_EQ(u"List of additional properties need\u00e9d to configure the configuration file. Optional",
            help.Values(u"Properties"));
}

// ---- Demeanor --------------------------------------------------------------------------------------------------

class DemeanorAction : public ObfuscatorTools {
 protected:
  DemeanorAction()
      : tool(tree.Tool(tree.Work() / "demeanor", "demeanor.exe")),
        path(u".Net Tools", u"Demeanor", u"DemeanorExe", FromUTF8(tool.Path().string())) {}
  TToolStandIn tool;
  TScopedToolOption path;
};

TEST_F(DemeanorAction, SettingsBecomeSwitchesInOrder) {
  // Each category missing from the set becomes a /no switch, so leaving out dcResources alone
  // gives just /noResources. Excluded names share one /x switch, separated by commas, while each
  // regular expression gets an /xr of its own. Variables are expanded in the assembly name but
  // stay as written in the exclusions. The Enterprise settings in the largest row leave no trace
  // on the command line.
  const struct {
    const char* name;
    TProps properties;
    String line;
    TArgv argv;
  } cases[] = {
      {"defaults", {}, u"/names:alpha \"a.dll\"", {"/names:alpha", "a.dll"}},
      {"resources unticked",
       {{u"ObfuscateCategories",
         u"[dcEnumerations,dcEvents,dcFields,dcMethods,dcParameters,dcProperties,dcTypes]"}},
       u"/names:alpha /noResources \"a.dll\"",
       {"/names:alpha", "/noResources", "a.dll"}},
      {"everything",
       {{u"ObfuscateAll", u"True"}, {u"CompilerControlled", u"True"}, {u"InSitu", u"True"}, {u"Verbose", u"True"},
        {u"Exclude", u"My.Type\r\nOther Type\r\n%Var%"}, {u"RegularExpressions", u"^A.*\r\n^B %Var%"},
        {u"Naming", u"dnoUnicode"}, {u"ObfuscateCategories", u"[dcFields]"}, {u"ForceParameters", u"True"},
        {u"IsEnterprise", u"True"}, {u"EnterpriseEncryptStrings", u"True"}, {u"EnterpriseConfigFile", u"e.xml"}},
       u"/all /cc /insitu /v /x:My.Type,\"Other Type\",%Var% /xr:^A.* /xr:^B %Var% /names:unicode /noEnumerations "
       u"/noEvents /noMethods /noParameters /noProperties /noTypes /noResources /forceparameters \"a.dll\"",
       {"/all", "/cc", "/insitu", "/v", "/x:My.Type,Other Type,%Var%", "/xr:^A.*", "/xr:^B", "%Var%",
        "/names:unicode", "/noEnumerations", "/noEvents", "/noMethods", "/noParameters", "/noProperties", "/noTypes",
        "/noResources", "/forceparameters", "a.dll"}},
      {"numeric names, quoted assembly",
       {{u"Naming", u"dnoNumeric"}, {u"AssemblyName", u"\"my %Var%.dll\""}},
       u"/names:numeric \"my expanded.dll\"",
       {"/names:numeric", "my expanded.dll"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The default assembly comes first, so the row with a quoted name of its own replaces it. The
    // quotes already around that name are not doubled.
    TProps properties{{u"AssemblyName", u"a.dll"}};
    properties.insert(properties.end(), c.properties.begin(), c.properties.end());
    Ref<IZCAction> action = Action(u"Demeanor", properties);
    ASSERT_TRUE(run.Run(action)) << ToUTF8(run.Messages().back());
    // The line and the argv are checked separately: the first shows the quoting the action chose,
    // the second how the tool receives it after splitting.
    EXPECT_EQ(c.line, CommandLine(action));
    EXPECT_EQ(c.argv, tool.Argv());
    // Only a verbose run logs its command line.
    EXPECT_EQ(std::string(c.name) == "everything" ? 1u : 0u, Starting(u"Information: Using commandline: ").size());
  }
}

TEST_F(DemeanorAction, FoldersAreCreatedBeforeTheStartAndTheExitCodeIsReported) {
  // The tool still runs and fails only through its code, so the folders must exist although the
  // run as a whole is a failure.
  tool.ExitCode(3);
  Ref<IZCAction> action = Action(u"Demeanor", {{u"AssemblyName", u"a.dll"},
                                               {u"OutputFolder", Work("out dir/deep")},
                                               {u"ReportFile", Work("reports/x/r.xml")}});
  EXPECT_FALSE(run.Run(action));
  // The output folder is made with its missing parents. For the report only the folder holding the
  // file is made; the file itself is left to the tool.
  EXPECT_TRUE(fs::is_directory(tree.Work() / "out dir" / "deep"));
  EXPECT_TRUE(fs::is_directory(tree.Work() / "reports" / "x"));
  // "out dir/deep" contains a blank and must still arrive as a single argument.
  EXPECT_EQ((TArgv{"/names:alpha", "/out:" + WorkUTF8("out dir/deep"), "/report:" + WorkUTF8("reports/x/r.xml"), "a.dll"}),
            tool.Argv());
  // The tool's own report comes first among the errors, with the code 3 written as eight
  // hexadecimal digits.
  EXPECT_EQ(u"ReturnValue is $00000003", run.Texts(TStatusTag::Error).front());

  // A folder below a file cannot be made: the run fails with the reason and nothing starts.
  fs::remove(tree.Records() / "demeanor.exe.dir");
  EXPECT_FALSE(run.Run(Action(u"Demeanor", {{u"AssemblyName", u"a.dll"}, {u"OutputFolder", Work("blocker/sub")}})));
  EXPECT_EQ(std::vector<String>{u"Unable to create directory " + Work("blocker/sub")}, run.Texts(TStatusTag::Error));
  // The name is not blank as written but becomes so once the variable is expanded, and then the
  // run must stop as well.
  EXPECT_FALSE(run.Run(Action(u"Demeanor", {{u"AssemblyName", u"%Empty%"}})));
  // The record of the successful start was removed above, so this speaks only of the two runs
  // after it.
  EXPECT_FALSE(tool.Ran());

  const String gone = Work("none/demeanor.exe");
  TScopedToolOption missing(u".Net Tools", u"Demeanor", u"DemeanorExe", gone);
  EXPECT_FALSE(run.Run(Action(u"Demeanor", {{u"AssemblyName", u"a.dll"}})));
  EXPECT_EQ(std::vector<String>{u"Exe : " + gone + u" - does not exist!"}, run.Texts(TStatusTag::Error));
  bool valid = true;
  // Validation reports both problems together, whereas a run ends at the first one it meets.
  EXPECT_EQ((std::vector<String>{u"Demeanor Options=Path to demeanor.exe not specified or not found",
                                 u"Assembly Name=Assembly name has not been set"}),
            ToolValidationErrors(Action(u"Demeanor", {}), valid));
  EXPECT_FALSE(valid);
}

TEST(DemeanorProperties, TheEnterpriseOnesAreHidden) {
  const Ref<IZCAction> held = NewAction(u"Demeanor");
  auto* action = dynamic_cast<TZCAction*>(held->GetObjectImplmentation());
  TStringList hidden;
  action->GetHiddenProperties(&hidden);
  // Hidden means that the list names them; the properties can still be set, as the largest row of
  // the switches test does.
  for (const char16_t* name : {u"IsEnterprise", u"EnterpriseAssemblyName", u"EnterpriseExcludeAssemblyName",
                               u"EnterpriseApplication", u"EnterpriseConfigFile", u"EnterpriseEncryptStrings",
                               u"EnterpriseNoSerializable", u"EnterpriseSatelliteAssemblies"})
    EXPECT_GE(hidden.IndexOf(name), 0) << ToUTF8(name);
  // A counterpart to the loop: an ordinary property must not be in the list, or a list naming
  // everything would pass.
  EXPECT_LT(hidden.IndexOf(u"AssemblyName"), 0);
}

// ---- XenoCode --------------------------------------------------------------------------------------------------

class XenoCodeAction : public ObfuscatorTools {
 protected:
  XenoCodeAction()
      : xc(tree.Tool(tree.Work() / "xc2004", "xc.exe")),
        xbuild(tree.Tool(tree.Work() / "xc2007", "xbuild.exe")),
        path2004(u".Net Tools", u"XenoCode", u"XenoCode2004Exe", FromUTF8(xc.Path().string())),
        path2007(u".Net Tools", u"XenoCode", u"XenoCode2007Exe", FromUTF8(xbuild.Path().string())) {}
  Ref<IZCAction> XenoCode(const char16_t* version, TProps properties) {
    // Version and configuration file go in front of the row's own properties. A row can therefore
    // replace them, as the one with cfg/none.xml does.
    properties.insert(properties.begin(), {{u"XenoCodeVersion", version}, {u"ConfigFile", Work("cfg/obfuscate.xml")}});
    return Action(u"XenoCode", properties);
  }
  TToolStandIn xc, xbuild;
  TScopedToolOption path2004, path2007;
};

TEST_F(XenoCodeAction, EachGenerationGetsItsArguments) {
  const std::string config = WorkUTF8("cfg/obfuscate.xml");
  // The 2004 tool takes the output folder as a bare second argument, the 2007 one after /o.
  // Without a folder the 2004 run uses XenoCode beside the executable. Each line of Watermarks
  // gets its own /w, and the two path settings follow a single /pathmap. The preset names, spelled
  // as the property expects them, become the short words size, aggr and cons.
  const struct {
    const char* name;
    const char16_t* version;
    TProps properties;
    const TToolStandIn* tool;
    TArgv argv;
  } cases[] = {
      {"2004, default folder", u"XenoCode2004", {}, &xc, {config, WorkUTF8("xc2004/XenoCode")}},
      {"2007, size preset", u"XenoCode2007", {{u"OutputFolder", Work("out")}, {u"Preset", u"xpcSize"}}, &xbuild,
       {config, "/o", WorkUTF8("out"), "/p", "size"}},
      {"2007, everything",
       u"XenoCode2007",
       {{u"OutputFolder", Work("my out")}, {u"MapFile", u"m %Var%.map"}, {u"Watermarks", u"one\r\ntwo words"},
        {u"Preset", u"xcpAgressive"}, {u"EncryptStrings", u"True"}, {u"SuppressMarker", u"True"},
        {u"MSIPath", u"s.msi"}, {u"PathPrefix", u"C:\\src dir"}, {u"PathReplacement", u"%Var%"}},
       &xbuild,
       {config, "/o", WorkUTF8("my out"), "/m", "m expanded.map", "/w", "one", "/w", "two words", "/p", "aggr",
        "/allstrings", "/suppressmarker", "/msi", "s.msi", "/pathmap", "C:\\src dir", "expanded"}},
      {"2004, conservative", u"XenoCode2004", {{u"OutputFolder", Work("out")}, {u"Preset", u"xcpConservative"}}, &xc,
       {config, WorkUTF8("out"), "/p", "cons"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Asserted, because after a run that never started the tool the argv below would be that of an
    // earlier row.
    ASSERT_TRUE(run.Run(XenoCode(c.version, c.properties))) << ToUTF8(run.Messages().back());
    EXPECT_EQ(c.argv, c.tool->Argv());
    EXPECT_EQ(WorkUTF8("cfg"), c.tool->Folder());
    EXPECT_EQ(std::vector<String>{u"Done"}, run.Texts(TStatusTag::Success));
    EXPECT_EQ(1u, Starting(u"Information: Using command-line: ").size());
  }
  // The default folder of the first row is not just passed on but also created.
  EXPECT_TRUE(fs::is_directory(tree.Work() / "xc2004" / "XenoCode"));

  // With a failing tool the closing "Done" gives way to an error that carries the exit code.
  xbuild.ExitCode(2);
  EXPECT_FALSE(run.Run(XenoCode(u"XenoCode2007", {{u"OutputFolder", Work("out")}})));
  EXPECT_EQ(u"Return value is: $00000002", run.Texts(TStatusTag::Error).front());
}

TEST_F(XenoCodeAction, BadSettingsStopItBeforeTheToolStarts) {
  // Each row breaks one rule while the rest of the settings are usable, so the single error listed
  // must come from that rule. The two presets are refused for 2004 only, and a path replacement
  // needs its prefix.
  const struct {
    const char16_t* version;
    TProps properties;
    String error;
  } cases[] = {
      {u"XenoCode2004", {{u"Preset", u"xpcSize"}}, u"Size preset not applicable for XenoCode 2004"},
      {u"XenoCode2004", {{u"Preset", u"xpcMeta"}}, u"Meta preset not applicable for XenoCode 2004"},
      {u"XenoCode2007", {{u"PathReplacement", u"r"}},
       u"You must specify both a path prefix pattern and a path replacement pattern (or neither)"},
      {u"XenoCode2007", {{u"ConfigFile", Work("cfg/none.xml")}},
       u"Project/Configuration File not specified or not found. Unable to continue"},
      {u"XenoCode2007", {{u"OutputFolder", Work("blocker/out")}}, u"Could not create output folder. Unable to continue."},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(run.Run(XenoCode(c.version, c.properties)));
    EXPECT_EQ(std::vector<String>{c.error}, run.Texts(TStatusTag::Error));
  }
  // Checked once after the loop: none of the rows may have started either tool.
  EXPECT_FALSE(xc.Ran());
  EXPECT_FALSE(xbuild.Ran());

  const String gone = Work("none/xbuild.exe");
  TScopedToolOption missing(u".Net Tools", u"XenoCode", u"XenoCode2007Exe", gone);
  EXPECT_FALSE(run.Run(XenoCode(u"XenoCode2007", {})));
  EXPECT_EQ(std::vector<String>{u"Exe : " + gone + u" - does not exist!"}, run.Texts(TStatusTag::Error));
  // The executable is checked before any output folder is made, so a wrong tool path must not
  // leave new folders behind.
  EXPECT_FALSE(fs::exists(tree.Work() / "none"));

  TScopedToolOption none(u".Net Tools", u"XenoCode", u"XenoCode2007Exe", u"");
  bool valid = true;
  // The configuration file exists here, so only the missing tool path and the lone replacement are
  // reported.
  EXPECT_EQ((std::vector<String>{u"XenoCode Option=XenoCode Executable path not set",
                                 u"Path Prefix=You must specify a path prefix pattern if you specify a path "
                                 u"replacement pattern"}),
            ToolValidationErrors(XenoCode(u"XenoCode2007", {{u"PathReplacement", u"r"}}), valid));
  EXPECT_FALSE(valid);
  // Built with Action and not with the XenoCode helper, which would fill in the configuration file
  // whose absence is expected here. The prefix without a replacement is the reverse of the case
  // above.
  EXPECT_EQ((std::vector<String>{u"Configuration File=Configuration file is not set",
                                 u"Path Replacement=You must specify a path replacement pattern if you specify a path "
                                 u"prefix pattern"}),
            ToolValidationErrors(Action(u"XenoCode", {{u"XenoCodeVersion", u"XenoCode2004"}, {u"PathPrefix", u"p"}}),
                                 valid));
}

TEST_F(XenoCodeAction, ThePassPhraseReachesOnlyTheTool) {
  // The phrase holds a blank and a variable mark. It must arrive as one argument with the mark
  // left as it is, unlike the other settings, which are expanded. LogActionProperties is switched
  // on so that the listing of the properties is covered too.
  Ref<IZCAction> action = XenoCode(u"XenoCode2007", {{u"OutputFolder", Work("out")}, {u"PassPhrase", u"s3cret %Var%"},
                                                     {u"LogActionProperties", u"True"}});
  ASSERT_TRUE(run.Run(action)) << ToUTF8(run.Messages().back());
  EXPECT_EQ((TArgv{WorkUTF8("cfg/obfuscate.xml"), "/o", WorkUTF8("out"), "/passphrase", "s3cret %Var%"}), xbuild.Argv());
  // With a phrase set, the usual line with the full command is not logged. A line of parameters
  // takes its place, with asterisks where the phrase would be.
  EXPECT_TRUE(Starting(u"Information: Using command-line: ").empty());
  EXPECT_EQ((std::vector<String>{u"Information: Parameters: \"" + Work("cfg/obfuscate.xml") + u"\" /o " + Work("out") +
                                 u" /passphrase \"****\""}),
            Starting(u"Information: Parameters: "));
  // Goes through every recorded call and not just the messages, so metrics and other texts sent to
  // the context are covered as well.
  for (const TContextCall& call : run.Context->Calls()) EXPECT_EQ(String::npos, call.Text.find(u"s3cret")) << ToUTF8(call.Text);
}

TEST_F(XenoCodeAction, ThePassPhraseIsStoredEncryptedAndAPlainOneStillLoads) {
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  // The action becomes the first child of the first list's root, which is where it is looked up
  // again after loading.
  XenoCode(u"XenoCode2005", {{u"PassPhrase", u"s3cret"}})
      ->SetParent(project->GetActionLists()->GetListByIndex(0)->GetRootAction());
  // Writes a project as its file would hold it, in UTF-8, and returns the bytes so that they can
  // be searched and edited.
  const auto text = [](const Ref<IZCProject>& p) {
    TMemoryStream stream;
    TDSLWriterFactory::CreateWriter()->WriteToStream(p, stream, TEncoding::UTF8());
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  };
  const auto load = [](const std::string& bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
    // Writing leaves the position at the end of the stream; without going back to the start the
    // reader would find nothing.
    stream.SetPosition(0);
    Ref<IZCProject> loaded;
    TDSLReaderFactory::CreateReader()->LoadFromStream(stream, loaded);
    return loaded;
  };
  const std::string stored = text(project);
  // Makes sure the action is in the text at all; otherwise the absence of the phrase would prove
  // nothing.
  ASSERT_NE(std::string::npos, stored.find("action.xenocode.execute")) << stored;
  EXPECT_EQ(std::string::npos, stored.find("s3cret")) << stored;
  // The position is used again below to exchange the stored value, so it must be found before the
  // test goes on.
  const size_t at = stored.find("passphrase = ");
  ASSERT_NE(std::string::npos, at) << stored;
  Ref<IZCProject> loaded = load(stored);
  ASSERT_TRUE(loaded);
  Ref<IZCAction> back = loaded->GetActionLists()->GetListByIndex(0)->GetRootAction()->GetChildAction(0);
  // Encryption has to be reversible for the action: after loading, the property gives back the
  // phrase that was set.
  EXPECT_EQ(u"s3cret", Get(back, u"PassPhrase"));
  EXPECT_EQ(u"XenoCode2005", Get(back, u"XenoCodeVersion"));

  // A hand-written project with the phrase in the clear loads, and the phrase is not written back in the clear.
  const size_t value = at + std::string("passphrase = ").size();
  std::string plain = stored;
  plain.replace(value, stored.find_first_of("\r\n", value) - value, "plainphrase");
  loaded = load(plain);
  ASSERT_TRUE(loaded);
  back = loaded->GetActionLists()->GetListByIndex(0)->GetRootAction()->GetChildAction(0);
  // The other properties must survive as well: a value that is not in encrypted form may not spoil
  // the loading of the action.
  EXPECT_EQ(u"XenoCode2005", Get(back, u"XenoCodeVersion"));
  EXPECT_EQ(std::string::npos, text(loaded).find("plainphrase"));
}

// The console host as a user runs it: the phrase reaches the tool, and neither the host's output, the project
// file nor the run's log database holds it.
TEST(XenoCodeHostLog, ThePassPhraseIsInNoRecordOfTheRun) {
  THostRunFolder dir;
  fs::create_directories(dir.Path() / "cfg");
  TToolStandIn tool(dir.Path() / "xc" / "xbuild.exe", dir.Path() / "records");
  // The host gets the tool's path from the machine options and not from a scoped option of this
  // test, so the values have to be written and committed before it starts.
  Ref<IZCOptionsWriter> writer = NewOptionsWriter(ktMachine);
  writer->SetKey(u"XenoCode", true);
  writer->WriteString(u"XenoCode2007Location", FromUTF8(tool.Path().string()));
  writer->WriteString(u"XenoCodeVersion", u"XenoCode2007");
  writer->Commit();
  WriteFileBytes(dir.Path() / "cfg" / "p.postbuild", "<p/>");

  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  Ref<IZCAction> action = NewAction(u"XenoCode");
  Set(action, u"XenoCodeVersion", u"XenoCode2007");
  Set(action, u"ConfigFile", FromUTF8((dir.Path() / "cfg" / "p.postbuild").string()));
  Set(action, u"OutputFolder", FromUTF8((dir.Path() / "out").string()));
  Set(action, u"PassPhrase", u"Pa55phrase");
  Set(action, u"LogActionProperties", u"True");
  action->SetParent(project->GetActionLists()->GetListByIndex(0)->GetRootAction());
  const fs::path file = dir.Path() / "xeno.lmp5";
  const fs::path out = dir.Path() / "stdout.txt", err = dir.Path() / "stderr.txt";
  // Asserted, since the records searched below exist only after a completed run.
  ASSERT_TRUE(RunInConsoleHost(project, file, out, err));

  // Shows that the phrase really was in use during this run, so its absence from the records below
  // means something.
  EXPECT_EQ((TArgv{(dir.Path() / "cfg" / "p.postbuild").string(), "/o", (dir.Path() / "out").string(), "/passphrase",
                   "Pa55phrase"}),
            tool.Argv());
  const std::string messages = RunLogMessages(dir.Path() / "xeno.log5");
  // The masked line must be present: an empty log would also contain no phrase.
  EXPECT_NE(std::string::npos, messages.find("/passphrase \"****\"")) << messages;
  EXPECT_EQ(std::string::npos, messages.find("Using command-line: ")) << messages;
  // The raw bytes of the project file, both output files and the log database are searched for
  // just the beginning of the phrase, so a shortened copy is found too.
  for (const fs::path& record : {file, out, err, dir.Path() / "xeno.log5"})
    EXPECT_EQ(std::string::npos, ReadFileBytes(record).find("Pa55")) << record;
  // The messages are also searched as read back from the database, in case the bytes of the file
  // hold them in another form.
  EXPECT_EQ(std::string::npos, messages.find("Pa55")) << messages;
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
