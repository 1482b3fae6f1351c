#include <gtest/gtest.h>

#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "Core/DotNetFrameWork/Kestrix.Core.DotNetFrameWork.Interfaces.h"
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"
#include "RTL/Classes.h"
#include "DotNetTestSupport.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

namespace fs = std::filesystem;

// Every tool of these actions as a stand-in in the v2.0 folders of the tree.
class DotNetToolActions : public ::testing::Test {
 protected:
  DotNetToolActions()
      : gacutil(tree.Tool(tree.SDK20(), "gacutil.exe")),
        regasm(tree.Tool(tree.Framework20(), "Regasm.exe")),
        regsvcs(tree.Tool(tree.Framework20(), "regsvcs.exe")),
        regiis(tree.Tool(tree.Framework20(), "Aspnet_regiis.exe")),
        compiler(tree.Tool(tree.Framework20(), "aspnet_compiler.exe")) {}

  // Makes an action pinned to v2.0. The override is set before the version because a version set
  // while the override is off is dropped. The case's own properties follow in the order given, so
  // they can still replace either setting.
  Ref<IZCAction> Action(const char16_t* name, std::vector<std::pair<const char16_t*, String>> properties) {
    Ref<IZCAction> action = NewAction(name);
    Set(action, u"OverrideSDKDefault", u"True");
    Set(action, u"SDKVersion", u"v2.0");
    for (const auto& [property, value] : properties) Set(action, property, value);
    return action;
  }
  static String CommandLine(const Ref<IZCAction>& action) {
    // Call it after the run with a tool action only: for another kind of action the cast gives
    // null and the call through it is undefined.
    return dynamic_cast<TZCExecuteAbstractAction*>(action->GetObjectImplmentation())->LastCommandLine();
  }
  // Matches a whole message of the latest run, not a part of one: "Installed" would not be found
  // in "Installed ok".
  bool Has(TStatusTag tag, const String& text) const {
    const std::vector<String> texts = run.Texts(tag);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  TFrameworkTree tree;
  TActionRun run;
  TToolStandIn gacutil, regasm, regsvcs, regiis, compiler;
};

TEST_F(DotNetToolActions, CommandLinesReachTheToolsAsTheActionsBuildThem) {
  // A full path, because this action starts its tool in the assembly's folder, which therefore has
  // to exist. The assembly itself is not created here.
  const String assembly = FromUTF8((tree.Work() / "a.dll").string());
  // Each case gives the text the action builds and the arguments the tool receives, since quoting
  // can differ between the two: /tlb":C:\x\a.tlb" arrives as the single argument /tlb:C:\x\a.tlb,
  // with its backslashes kept. Several cases also set properties that have no effect in the chosen
  // mode. Force adds nothing to /ldl, UnregisterTlb counts only when unregistering, and
  // FullRebuild gives -c without a target folder but nothing with one.
  const struct Case {
    const char16_t* action;
    std::vector<std::pair<const char16_t*, String>> properties;
    const TToolStandIn* tool;
    String line;
    std::vector<std::string> argv;
  } cases[] = {
      {u"GAC Install",
       {{u"Force", u"True"}, {u"ReferenceCount", u"True"}, {u"RefScheme", u"S"}, {u"RefID", u"I"},
        {u"RefDescription", u"D x"}, {u"AssemblyPath", u"C:\\a b.dll"}},
       &gacutil, u"/f /r \"S\" \"I\" \"D x\" /i \"C:\\a b.dll\"",
       {"/f", "/r", "S", "I", "D x", "/i", "C:\\a b.dll"}},
      {u"GAC Install", {{u"UseListFile", u"True"}, {u"AssemblyListFile", u"list.txt"}}, &gacutil,
       u"/il \"list.txt\"", {"/il", "list.txt"}},
      // A hand-edited action with both choices set uses the list.
      {u"GAC Uninstall", {{u"UseListFile", u"True"}, {u"UseAssemblyPath", u"True"}, {u"AssemblyListFile", u"l.txt"},
                          {u"AssemblyPath", u"a.dll"}},
       &gacutil, u"/ul \"l.txt\"", {"/ul", "l.txt"}},
      {u"GAC Uninstall", {{u"UseAssemblyPath", u"True"}, {u"AssemblyPath", u"a.dll"}}, &gacutil, u"/u \"a.dll\"",
       {"/u", "a.dll"}},
      {u"GAC Uninstall", {{u"AssemblyName", u"a, Version=1.0"}}, &gacutil, u"/u \"a, Version=1.0\"",
       {"/u", "a, Version=1.0"}},
      {u"GAC Download Cache", {{u"Force", u"True"}}, &gacutil, u"/ldl", {"/ldl"}},
      {u"GAC Download Cache", {{u"DeleteDownloadCache", u"True"}}, &gacutil, u"/cdl", {"/cdl"}},
      {u"Register Assembly in COM [REGASM]",
       {{u"AssemblyPath", u"C:\\x\\a.dll"}, {u"RegAsmMode", u"asmGenAndRegTLB"}, {u"ExportToTLB", u"C:\\x\\a.tlb"},
        {u"Codebase", u"True"}, {u"NoLogo", u"True"}},
       &regasm, u"\"C:\\x\\a.dll\" /tlb\":C:\\x\\a.tlb\" /codebase /nologo",
       {"C:\\x\\a.dll", "/tlb:C:\\x\\a.tlb", "/codebase", "/nologo"}},
      // The tool takes the type library once when unregistering.
      {u"Register Assembly in COM [REGASM]",
       {{u"AssemblyPath", u"a.dll"}, {u"RegAsmMode", u"asmUnregister"}, {u"UnregisterTlb", u"True"},
        {u"ExportToTLB", u"a.tlb"}},
       &regasm, u"\"a.dll\" /unregister /tlb\":a.tlb\"", {"a.dll", "/unregister", "/tlb:a.tlb"}},
      {u"Register Assembly in COM [REGASM]",
       {{u"AssemblyPath", u"a.dll"}, {u"RegAsmMode", u"asmUnregister"}, {u"UnregisterTlb", u"True"}}, &regasm,
       u"\"a.dll\" /unregister /tlb", {"a.dll", "/unregister", "/tlb"}},
      {u"Register Assembly in COM [REGASM]", {{u"AssemblyPath", u"a.dll"}, {u"RegAsmMode", u"asmGenerateRegFile"}},
       &regasm, u"\"a.dll\" /regfile", {"a.dll", "/regfile"}},
      {u"Register Assembly in COM [REGASM]",
       {{u"AssemblyPath", u"a.dll"}, {u"UnregisterTlb", u"True"}, {u"Codebase", u"True"}, {u"Registered", u"True"},
        {u"NoLogo", u"True"}, {u"Silent", u"True"}, {u"Verbose", u"True"}},
       &regasm, u"\"a.dll\" /codebase /registered /nologo /silent /verbose",
       {"a.dll", "/codebase", "/registered", "/nologo", "/silent", "/verbose"}},
      {u"Serviced Components Installation Tool  [REGSVCS]",
       {{u"CreateMode", u"raCreate"}, {u"AppName", u"My App"}, {u"AssemblyFile", assembly}}, &regsvcs,
       u"/c /appname:\"My App\" " + assembly, {"/c", "/appname:My App", ToUTF8(assembly)}},
      {u"Serviced Components Installation Tool  [REGSVCS]",
       {{u"CreateMode", u"raUninstall"}, {u"ComponentsOnly", u"True"}, {u"UseExistingTypeLibrary", u"True"},
        {u"TlbFileName", u"t.tlb"}, {u"QuietMode", u"True"}, {u"AssemblyFile", assembly}},
       &regsvcs, u"/u /q " + assembly, {"/u", "/q", ToUTF8(assembly)}},
      {u"Serviced Components Installation Tool  [REGSVCS]",
       {{u"CreateMode", u"raFindExpect"}, {u"PartitionName", u"P"}, {u"NoReconfigure", u"True"},
        {u"TlbFileName", u"sub\\t.tlb"}, {u"AssemblyFile", assembly}},
       &regsvcs, u"/fc /exapp /parname:P /noreconfig /tlb:sub\\t.tlb " + assembly,
       {"/fc", "/exapp", "/parname:P", "/noreconfig", "/tlb:sub\\t.tlb", ToUTF8(assembly)}},
      {u"Precompile ASP.NET 2.0 Application", {}, &compiler, u"-v /", {"-v", "/"}},
      {u"Precompile ASP.NET 2.0 Application",
       {{u"UsePathSpecifier", u"apVirtualPhysical"}, {u"PhysicalDirPath", u"/srv/my site"}, {u"UseTargetDir", u"True"},
        {u"FullRebuild", u"True"}, {u"MakeUpdatable", u"True"}, {u"Overwrite", u"True"}, {u"Debug", u"True"},
        {u"TargetDirPath", u"/out/my app"}, {u"FixedNames", u"True"}, {u"ErrorStack", u"True"},
        {u"UseStrongName", u"snKeyFile"}, {u"KeyFilePath", u"k.snk"}, {u"AllowPartiallyTrusted", u"True"},
        {u"DelaySigning", u"True"}},
       &compiler, u"-v / -p \"/srv/my site\" -u -f -d \"/out/my app\" -fixednames -errorstack -keyfile k.snk",
       {"-v", "/", "-p", "/srv/my site", "-u", "-f", "-d", "/out/my app", "-fixednames", "-errorstack", "-keyfile",
        "k.snk"}},
      {u"Precompile ASP.NET 2.0 Application",
       {{u"UsePathSpecifier", u"apMetabase"}, {u"FullMetabasePath", u"/LM/W3SVC/1/Root/app"}, {u"FullRebuild", u"True"},
        {u"UseStrongName", u"snKeyContainer"}, {u"KeyContainerName", u"box"}, {u"AllowPartiallyTrusted", u"True"},
        {u"DelaySigning", u"True"}},
       &compiler, u"-m /LM/W3SVC/1/Root/app -c -keycontainer box -aptca -delaySign",
       {"-m", "/LM/W3SVC/1/Root/app", "-c", "-keycontainer", "box", "-aptca", "-delaySign"}},
  };
  for (const Case& c : cases) {
    // Names the failing case by its expected line, as one action name occurs in several cases.
    SCOPED_TRACE(ToUTF8(c.line));
    Ref<IZCAction> action = Action(c.action, c.properties);
    // On failure, shows the last message logged, or an empty text when the run logged none.
    EXPECT_TRUE(run.Run(action)) << ToUTF8(run.Messages().empty() ? String() : run.Messages().back());
    EXPECT_EQ(c.line, CommandLine(action));
    // Neighbouring cases expect different arguments, so a record left by the case before would not
    // pass for this one.
    EXPECT_EQ(c.argv, c.tool->Argv());
  }
}

TEST_F(DotNetToolActions, OutputIsLoggedByStreamAndTheToolsOwnLinesAreAnnounced) {
  // The exit code stays at zero, so the run succeeds although a line on the error stream is logged
  // as an error. The IIS registration action judges such a line differently.
  gacutil.Stdout("Installed\n").Stderr("a warning\n");
  EXPECT_TRUE(run.Run(Action(u"GAC Install", {{u"AssemblyPath", u"a.dll"}})));
  EXPECT_TRUE(Has(TStatusTag::Information, u"Installed"));
  EXPECT_TRUE(Has(TStatusTag::Error, u"a warning"));

  const String assembly = FromUTF8((tree.Work() / "a.dll").string());
  EXPECT_TRUE(run.Run(Action(u"Serviced Components Installation Tool  [REGSVCS]",
                             {{u"CreateMode", u"raCreate"}, {u"AppName", u"My App"}, {u"AssemblyFile", assembly}})));
  // The two announcements differ in wording: this one has a space before the colon and no .exe,
  // the compiler's has a capital L and the full file name. Both are compared exactly.
  EXPECT_TRUE(Has(TStatusTag::Information, u"Command line : regsvcs /c /appname:\"My App\" " + assembly));
  // Beside the assembly, where a relative type library is found.
  EXPECT_EQ(fs::canonical(tree.Work()).string(), regsvcs.Folder());

  // A folder apart from the tool's own, so the check below can tell the StartingDirectory setting
  // from a start beside the tool.
  TempDir start;
  EXPECT_TRUE(run.Run(Action(u"Precompile ASP.NET 2.0 Application", {{u"StartingDirectory", start.Text()}})));
  EXPECT_TRUE(Has(TStatusTag::Information, u"Command Line: aspnet_compiler.exe -v /"));
  // The expected path is made canonical so that a symbolic link in the temporary folder's path
  // does not make equal folders look different.
  EXPECT_EQ(fs::canonical(start.Path()).string(), compiler.Folder());
}

TEST_F(DotNetToolActions, EmptyRequiredTextsStopTheActionBeforeTheToolStarts) {
  // Each case leaves one needed text empty. The first sets the reference scheme and description
  // but no RefID, so it stops on "ID is empty". VirtualDirPath has to be cleared explicitly,
  // because a new compiler action starts with "/" and would otherwise run.
  const struct {
    const char16_t* action;
    std::vector<std::pair<const char16_t*, String>> properties;
    const TToolStandIn* tool;
    const char16_t* error;
  } cases[] = {
      {u"GAC Install",
       {{u"ReferenceCount", u"True"}, {u"RefScheme", u"S"}, {u"RefDescription", u"D"}, {u"AssemblyPath", u"a.dll"}},
       &gacutil, u"ID is empty"},
      {u"GAC Install", {}, &gacutil, u"Assembly Path is empty"},
      {u"GAC Uninstall", {}, &gacutil, u"Assembly is empty"},
      {u"Register Assembly in COM [REGASM]", {}, &regasm, u"Assembly is empty"},
      {u"Serviced Components Installation Tool  [REGSVCS]", {}, &regsvcs, u"Assembly File Path is empty"},
      {u"Precompile ASP.NET 2.0 Application", {{u"UsePathSpecifier", u"apVirtualPhysical"}}, &compiler,
       u"Physical Directory Path is empty"},
      {u"Precompile ASP.NET 2.0 Application", {{u"VirtualDirPath", u""}}, &compiler, u"Virtual Directory Path is empty"},
      {u"Precompile ASP.NET 2.0 Application", {{u"UseStrongName", u"snKeyFile"}}, &compiler, u"Key File Path is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUTF8(c.error));
    EXPECT_FALSE(run.Run(Action(c.action, c.properties)));
    // Exactly one error is expected: the action stops at the first empty text and logs nothing
    // further as an error.
    EXPECT_EQ(std::vector<String>{c.error}, run.Texts(TStatusTag::Error));
    // No case in this test lets a tool start, so a record of any earlier case cannot blur this
    // check.
    EXPECT_FALSE(c.tool->Ran());
  }
}

TEST_F(DotNetToolActions, TheIISToolFailsOnItsUsageTextOrAnyErrorLineWhateverItsExitCode) {
  // A working folder is given so that the messages about a blank one stay out of these cases.
  TempDir work;
  // The first four cases exit with 0, so only their text decides: usage text or an error line
  // fails the run, ordinary progress lines pass. The last prints a harmless line but exits with 2,
  // which also fails.
  const struct {
    std::string out, err;
    int code;
    bool result;
  } cases[] = {
      {"Start registering ASP.NET\nFinished\n", "", 0, true},
      {"Microsoft (R) ASP.NET RegIIS\nASP.NET REGISTRATION OPTIONS:\n", "", 0, false},
      {"Invalid arguments.\n", "", 0, false},
      {"", "cannot open metabase\n", 0, false},
      {"Finished\n", "", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out + c.err);
    regiis.Stdout(c.out).Stderr(c.err).ExitCode(c.code);
    Ref<IZCAction> action = Action(u"ASP.Net IIS Registration", {{u"Options", u"-i -enable"}, {u"StartDir", work.Text()}});
    EXPECT_EQ(c.result, run.Run(action));
    // Checked for failing cases too, which shows that the tool did start and that the verdict came
    // from its result. The options are passed unquoted, so "-i -enable" arrives as two arguments.
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<std::string>{"-i", "-enable"}), regiis.Argv());
    EXPECT_EQ(fs::canonical(work.Path()).string(), regiis.Folder());
  }
}

TEST_F(DotNetToolActions, TheIISToolRunsWithoutAFolderAfterAWarningWhenNoneIsSet) {
  EXPECT_TRUE(run.Run(Action(u"ASP.Net IIS Registration", {{u"Options", u"-lv"}})));
  // This error comes from the action, not from the tool's error stream, so it does not fail the
  // run.
  EXPECT_EQ(std::vector<String>{u"Working Directory is empty"}, run.Texts(TStatusTag::Error));
  EXPECT_EQ(std::vector<String>{u"Warning: working directory is blank"}, run.Texts(TStatusTag::Warning));
  EXPECT_TRUE(regiis.Ran());
}

TEST_F(DotNetToolActions, ValidationNamesEachMissingSetting) {
  // Errors are expected as "setting=message", in the order they are added. Validation and running
  // do not ask for the same things: a compiler action with an empty virtual path is valid here yet
  // stops when run, while a registration file without a name is reported here although the tool
  // can be run with a bare /regfile. With both uninstall choices set, only the list file is asked
  // for, in line with the command line built for that case.
  const struct {
    const char16_t* action;
    std::vector<std::pair<const char16_t*, String>> properties;
    std::vector<String> errors;
  } cases[] = {
      {u"GAC Install", {}, {u"Assembly Path=Assembly path has not been set"}},
      {u"GAC Install", {{u"UseListFile", u"True"}, {u"AssemblyPath", u"a.dll"}},
       {u"List File=Assembly list file has not been set"}},
      {u"GAC Install", {{u"AssemblyPath", u"a.dll"}}, {}},
      {u"GAC Uninstall", {}, {u"Assembly Name=Assembly name has not been set"}},
      {u"GAC Uninstall", {{u"UseAssemblyPath", u"True"}, {u"AssemblyName", u"a"}},
       {u"Assembly Path=Assembly path has not been set"}},
      {u"GAC Uninstall", {{u"UseListFile", u"True"}, {u"UseAssemblyPath", u"True"}},
       {u"List File=Assembly list file has not been set"}},
      {u"GAC Download Cache", {}, {}},
      {u"Register Assembly in COM [REGASM]", {{u"RegAsmMode", u"asmGenerateRegFile"}},
       {u"Assembly=Assembly has not been set", u"Reg File=Reg file has not been set"}},
      {u"Register Assembly in COM [REGASM]", {{u"RegAsmMode", u"asmGenAndRegTLB"}, {u"AssemblyPath", u"a.dll"}},
       {u"Type Library File=Type Library file has not been set"}},
      {u"Serviced Components Installation Tool  [REGSVCS]", {},
       {u"Assembly File Name=No Assembly specified to register."}},
      {u"ASP.Net IIS Registration", {}, {u"Working folder=Working folder has not been set"}},
      {u"Precompile ASP.NET 2.0 Application", {{u"VirtualDirPath", u""}}, {}},
      {u"MSBuild Project", {}, {u"Project File=Project file has not been set"}},
  };
  for (const auto& c : cases) {
    Ref<IZCAction> action = Action(c.action, c.properties);
    // A new sink for each case, so errors do not add up from one to the next. The texts passed to
    // it play no part in the checks.
    Ref<IZCActionValidationError> sink = Make<TZCActionValidationError>(u"a", u"d", u"l", u"Default", 0);
    // The result must agree with the list: true exactly when no error is expected.
    EXPECT_EQ(c.errors.empty(), dynamic_cast<TZCAction*>(action->GetObjectImplmentation())->Validate(sink));
    std::vector<String> errors;
    // Copied into a vector so that one comparison covers the number, the order and the text of the
    // errors.
    for (Integer i = 0; i < sink->GetErrors()->Count(); ++i) errors.push_back(sink->GetErrors()->Strings(i));
    EXPECT_EQ(c.errors, errors) << ToUTF8(c.action);
  }
}

TEST_F(DotNetToolActions, AnSDKToolIsInvalidWhereNoSDKIsInstalled) {
  const fs::path sdk = tree.SDK20();
  // The config file still names this SDK folder, so it is the missing folder that makes the table
  // lose its only SDK.
  fs::remove_all(sdk);
  // The table was read when the tree was built and would still list the SDK without this. The
  // tree's destructor reads it again, so later tests are not affected.
  DotNetFrameWorkInfoService()->Refresh();
  // This action has no required settings and validates without errors when an SDK is present, so
  // the single error below can only come from the missing SDK.
  Ref<IZCAction> action = Action(u"GAC Download Cache", {});
  Ref<IZCActionValidationError> sink = Make<TZCActionValidationError>(u"a", u"d", u"l", u"Default", 0);
  EXPECT_FALSE(dynamic_cast<TZCAction*>(action->GetObjectImplmentation())->Validate(sink));
  // Asserted rather than expected, because the first entry is read next and must exist.
  ASSERT_EQ(1, sink->GetErrors()->Count());
  EXPECT_EQ(u".NET SDK=No .NET SDKs are currently installed. You will need to install at least one .NET Framework "
            u"SDK in order to use this action.",
            sink->GetErrors()->Strings(0));
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
