// The strong-name, linker, manifest, type library, native image, assembler and resource actions against
// stand-in tools in the v2.0 folders of a framework table of the test's own.
#include <gtest/gtest.h>

#include <fstream>

#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Core/DotNetFrameWork/Kestrix.Core.DotNetFrameWork.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Serialization/Kestrix.Core.Serialization.DSL.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "DotNetTestSupport.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

namespace fs = std::filesystem;

using TProperties = std::vector<std::pair<const char16_t*, String>>;

// These are display names, by which NewAction finds an action. They have to equal the ActionName
// column of the table in RegistrationTest, down to the brackets.
constexpr const char16_t* kSN = u"Run SN.EXE";
constexpr const char16_t* kKeyPair = u"Generate Key Pair";
constexpr const char16_t* kVerify = u"Verify Assembly Strong Name";
constexpr const char16_t* kInstallKey = u"Install Key file";
constexpr const char16_t* kExtract = u"Extract Public Key";
constexpr const char16_t* kResign = u"Re-sign Assembly";
constexpr const char16_t* kAL = u"Run AL.EXE";
constexpr const char16_t* kMage = u"Manifest Generation and Editing Tool [MAGE]";
constexpr const char16_t* kTLBExp = u"Type Library Export";
constexpr const char16_t* kTLBImp = u"Type Library Import";
constexpr const char16_t* kNGenInstall = u"NGen 2.0 Install Native Image";
constexpr const char16_t* kNGenUninstall = u"NGen 2.0 Uninstall Native Image";
constexpr const char16_t* kNGenUpdate = u"NGen 2.0 Update Native Images";
constexpr const char16_t* kILAsm = u"MSIL Assembler [ILASM]";
constexpr const char16_t* kResGen = u"Resource Compiler [ResGen]";

// Gives each test its own framework folders, a fake tool for each executable and a runner that
// records messages. Googletest builds a new fixture for each TEST_F, so a test may delete tools or
// change their exit codes without disturbing the next one.
class SDKToolActions : public ::testing::Test {
 protected:
  // The folder of each tool is part of what is tested: al, ngen and ilasm lie in the framework
  // folder, the other five in the SDK folder. An action that looks in the wrong one does not find
  // its tool. On a file system that heeds case, the spelling of names such as "TLBExp.exe" matters
  // as well.
  SDKToolActions()
      : sn(tree.Tool(tree.SDK20(), "sn.exe")),
        al(tree.Tool(tree.Framework20(), "al.exe")),
        mage(tree.Tool(tree.SDK20(), "mage.exe")),
        tlbexp(tree.Tool(tree.SDK20(), "TLBExp.exe")),
        tlbimp(tree.Tool(tree.SDK20(), "TLBImp.exe")),
        ngen(tree.Tool(tree.Framework20(), "ngen.exe")),
        ilasm(tree.Tool(tree.Framework20(), "ilasm.exe")),
        resgen(tree.Tool(tree.SDK20(), "resgen.exe")) {}

  // Creates an action tied to v2.0, since the fake tools exist only in the v2.0 folders. The
  // case's own properties are set last and therefore win over the two set here.
  Ref<IZCAction> Action(const char16_t* name, const TProperties& properties) {
    Ref<IZCAction> action = NewAction(name);
    // Makes the action use its own SDKVersion instead of following the default version, which may
    // differ from the one the tools were placed for.
    Set(action, u"OverrideSDKDefault", u"True");
    Set(action, u"SDKVersion", u"v2.0");
    for (const auto& [property, value] : properties) Set(action, property, value);
    return action;
  }
  // Gives the line as the action built it, so it is of use only after a run. The tool's Argv()
  // gives the other side, the arguments as they arrived. The action has to derive from
  // TZCExecuteAbstractAction, as the cast is not checked.
  static String CommandLine(const Ref<IZCAction>& action) {
    return dynamic_cast<TZCExecuteAbstractAction*>(action->GetObjectImplmentation())->LastCommandLine();
  }
  // True if a message with this tag equals the text in full; a message that only contains the text
  // does not count.
  bool Has(TStatusTag tag, const String& text) const {
    const std::vector<String> texts = run.Texts(tag);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  // Work("") yields the work folder with a separator at its end, because appending an empty path
  // adds one. The cases with a start folder thus also cover a trailing separator.
  String Work(const char* name) const { return FromUTF8((tree.Work() / name).string()); }

  // Has to stay declared before the tools: members are initialized in the order of declaration,
  // and the constructor places each tool in a folder of this tree.
  TFrameworkTree tree;
  // Shared by all runs of a test. The exact comparisons of errors and warnings in the loops below
  // rely on each Run beginning with an empty message list.
  TActionRun run;
  TToolStandIn sn, al, mage, tlbexp, tlbimp, ngen, ilasm, resgen;
};

// Each case checks a line twice, as the action built it and as the tool received it, so quotes
// that look right but split wrongly are caught. The cases also show rules of single actions: mage
// drops the separator at the end of ApplicationFilesPath, and blank lines in References and
// SourceFile give no argument.
TEST_F(SDKToolActions, CommandLinesReachTheToolsAsTheActionsBuildThem) {
  // The install action starts in the folder of its assembly, so the folder has to exist before the
  // run. The assembly itself is not needed, as the fake tool does not open it.
  fs::create_directories(tree.Work() / "my dir");
  const String spaced = Work("my dir/a.dll");
  const struct Case {
    const char16_t* action;
    // The order of the properties does not decide the order on the line: the long TLBImp case sets
    // StrictRef before Transform, DelaySign and SysArray, yet /strictref comes last.
    TProperties properties;
    // Points to a member of the fixture, so the arguments are read from the tool after the run and
    // not copied when the table is built.
    const TToolStandIn* tool;
    // A String and not a literal, because one ngen line contains the path of the work folder.
    // Defaults show up here too: with Queued set, install writes /queue:3 unless QueuePriority
    // says otherwise, and uninstall and update write /queue without a number.
    String line;
    // The arguments after splitting, without their quotes. The text "My Asm", Version=1.0 arrives
    // as two arguments, My Asm, with its comma and Version=1.0, because the quotes close before
    // the comma and the space behind it separates.
    std::vector<std::string> argv;
  } cases[] = {
      {kKeyPair, {{u"OutputFile", u"k.snk"}}, &sn, u"-k \"k.snk\"", {"-k", "k.snk"}},
      {kVerify, {{u"Assembly", u"a.dll"}}, &sn, u"-v \"a.dll\"", {"-v", "a.dll"}},
      {kVerify, {{u"Assembly", u"a.dll"}, {u"Force", u"True"}}, &sn, u"-vf \"a.dll\"", {"-vf", "a.dll"}},
      {kInstallKey, {{u"KeyFile", u"k.snk"}, {u"ContainerFile", u"My Box"}}, &sn, u"-i \"k.snk\" \"My Box\"",
       {"-i", "k.snk", "My Box"}},
      {kExtract, {{u"FromKeyFile", u"k.snk"}, {u"ExtractToType", u"extractToClipboard"}, {u"ToKeyFile", u"p.snk"}},
       &sn, u"-o \"k.snk\"", {"-o", "k.snk"}},
      {kExtract, {{u"FromKeyFile", u"k.snk"}, {u"ExtractToType", u"extractToCSV"}, {u"ToCSV", u"k.csv"}}, &sn,
       u"-o \"k.snk\" \"k.csv\"", {"-o", "k.snk", "k.csv"}},
      {kExtract, {{u"FromKeyFile", u"k.snk"}, {u"ToKeyFile", u"p.snk"}}, &sn, u"-p \"k.snk\" \"p.snk\"",
       {"-p", "k.snk", "p.snk"}},
      {kExtract, {{u"ExtractFromType", u"extractFromAssembly"}, {u"FromAssembly", u"a.dll"}, {u"ToKeyFile", u"p.snk"}},
       &sn, u"-e \"a.dll\" \"p.snk\"", {"-e", "a.dll", "p.snk"}},
      {kExtract, {{u"ExtractFromType", u"extractFromContainer"}, {u"FromContainer", u"Box"}, {u"ToKeyFile", u"p.snk"}},
       &sn, u"-pc \"Box\" \"p.snk\"", {"-pc", "Box", "p.snk"}},
      {kResign, {{u"Assembly", u"a.dll"}, {u"KeyFile", u"k.snk"}}, &sn, u"-R \"a.dll\" \"k.snk\"",
       {"-R", "a.dll", "k.snk"}},
      {kResign, {{u"Assembly", u"a.dll"}, {u"UseKeyFile", u"False"}, {u"Container", u"My Box"}, {u"KeyFile", u"k.snk"}},
       &sn, u"-Rc \"a.dll\" \"My Box\"", {"-Rc", "a.dll", "My Box"}},
      {kSN, {{u"Options", u"-q -k \"a b.snk\""}, {u"StartDir", Work("")}}, &sn, u"-q -k \"a b.snk\"",
       {"-q", "-k", "a b.snk"}},
      {kAL, {{u"Options", u"m.netmodule -out:x.dll"}, {u"StartDir", Work("")}}, &al,
       u"m.netmodule -out:x.dll", {"m.netmodule", "-out:x.dll"}},
      {kMage, {{u"ProjectPath", Work("")}, {u"ProjectName", u"App"}, {u"ApplicationFilesPath", u"C:\\files\\"}},
       &mage, u"-New Application -Name \"App\" -FromDirectory \"C:\\files\"",
       {"-New", "Application", "-Name", "App", "-FromDirectory", "C:\\files"}},
      {kMage,
       {{u"ProjectPath", Work("")}, {u"ProjectName", u"App"}, {u"ApplicationFilesPath", u"/srv/files/"},
        {u"Version", u"1.0"}, {u"TargetProcessor", u"x86"}, {u"TrustLevel", u"FullTrust"}, {u"AppToFile", u"a.manifest"}},
       &mage,
       u"-New Application -Name \"App\" -Version \"1.0\" -Processor \"x86\" -ToFile \"a.manifest\" -TrustLevel "
       u"\"FullTrust\" -FromDirectory \"/srv/files\"",
       {"-New", "Application", "-Name", "App", "-Version", "1.0", "-Processor", "x86", "-ToFile", "a.manifest",
        "-TrustLevel", "FullTrust", "-FromDirectory", "/srv/files"}},
      {kMage,
       {{u"ProjectPath", Work("")}, {u"ProjectName", u"App"}, {u"ManifestType", u"mmDeployment"},
        {u"AppManifestPath", u"a.manifest"}, {u"ProviderUrl", u"http://h/a"}, {u"InstallLocal", u"False"}},
       &mage, u"-New Deployment -Name \"App\" -AppManifest \"a.manifest\" -ProviderUrl \"http://h/a\" -Install \"false\"",
       {"-New", "Deployment", "-Name", "App", "-AppManifest", "a.manifest", "-ProviderUrl", "http://h/a", "-Install",
        "false"}},
      {kMage,
       {{u"ProjectPath", Work("")}, {u"ProjectName", u"App"}, {u"ManifestType", u"mmUpdate"},
        {u"UpdateTarget", u"t.manifest"}, {u"Certificate", u"c.pfx"}},
       &mage, u"-Update \"t.manifest\" -Name \"App\" -CertFile \"c.pfx\"",
       {"-Update", "t.manifest", "-Name", "App", "-CertFile", "c.pfx"}},
      {kTLBExp,
       {{u"AssemblyName", u"a b.dll"}, {u"OutputFile", u"a.tlb"}, {u"NoLogo", u"True"}, {u"Silent", u"True"},
        {u"NamesCaseFile", u"n.txt"}},
       &tlbexp, u"\"a b.dll\" /out:\"a.tlb\" /nologo /silent /names:\"n.txt\"",
       {"a b.dll", "/out:a.tlb", "/nologo", "/silent", "/names:n.txt"}},
      {kTLBExp, {{u"AssemblyName", u"a.dll"}, {u"OutputFile", u"a.tlb"}}, &tlbexp, u"\"a.dll\" /out:\"a.tlb\"",
       {"a.dll", "/out:a.tlb"}},
      {kTLBImp, {{u"TypeLibraryName", u"C:\\x\\a.dll"}, {u"ResourceID", u"2"}, {u"AssemblyOutFile", u"i.dll"}},
       &tlbimp, u"\"C:\\x\\a.dll\\2\" /out:\"i.dll\"", {"C:\\x\\a.dll\\2", "/out:i.dll"}},
      {kTLBImp,
       {{u"TypeLibraryName", u"t.tlb"}, {u"Namespace", u"N"}, {u"AsmVersion", u"1.2"},
        {u"References", u"r1.dll\r\n\r\nr3.dll"}, {u"KeyFile", u"k.snk"}, {u"StrictRef", u"True"},
        {u"Transform", u"True"}, {u"DelaySign", u"True"}, {u"SysArray", u"True"}},
       &tlbimp,
       u"\"t.tlb\" /namespace:\"N\" /asmversion:\"1.2\" /reference:\"r1.dll\" /reference:\"r3.dll\" "
       u"/keyfile:\"k.snk\" /transform:DispRet /delaysign /sysarray /strictref",
       {"t.tlb", "/namespace:N", "/asmversion:1.2", "/reference:r1.dll", "/reference:r3.dll", "/keyfile:k.snk",
        "/transform:DispRet", "/delaysign", "/sysarray", "/strictref"}},
      {kNGenInstall, {{u"AssemblyPath", spaced}, {u"Queued", u"True"}, {u"QueuePriority", u"1"}}, &ngen,
       u"install \"" + spaced + u"\" /queue:1", {"install", ToUTF8(spaced), "/queue:1"}},
      {kNGenInstall,
       {{u"UseAssemblyName", u"True"}, {u"AssemblyName", u"\"My Asm\", Version=1.0"}, {u"Debug", u"True"},
        {u"NoDep", u"True"}, {u"UseExecConfig", u"True"}, {u"ExeConfigPath", u"c d.exe"}, {u"Queued", u"True"}},
       &ngen, u"install \"My Asm\", Version=1.0 /Debug /NoDependencies /ExeConfig:\"c d.exe\" /queue:3",
       {"install", "My Asm,", "Version=1.0", "/Debug", "/NoDependencies", "/ExeConfig:c d.exe", "/queue:3"}},
      {kNGenUninstall,
       {{u"AssemblyPath", u"a.dll"}, {u"Profile", u"True"}, {u"UseAppBase", u"True"}, {u"AppBasePath", u"/srv"},
        {u"Queued", u"True"}, {u"Verbose", u"True"}},
       &ngen, u"uninstall a.dll /Profile /AppBase:/srv /queue /verbose",
       {"uninstall", "a.dll", "/Profile", "/AppBase:/srv", "/queue", "/verbose"}},
      {kNGenUpdate, {{u"Queued", u"True"}, {u"Verbose", u"True"}}, &ngen, u"update /queue /verbose",
       {"update", "/queue", "/verbose"}},
      {kILAsm, {{u"SourceFile", u"a.il"}}, &ilasm, u"/exe a.il", {"/exe", "a.il"}},
      {kILAsm,
       {{u"SourceFile", u"a b.il\r\n\r\nc.il"}, {u"BuildDLL", u"True"}, {u"Debug", u"True"}, {u"Quiet", u"True"},
        {u"OverrideFileAlignment", u"True"}, {u"FileAlignment", u"512"}},
       &ilasm, u"/alignment=512 /debug /dll /quiet \"a b.il\" c.il",
       {"/alignment=512", "/debug", "/dll", "/quiet", "a b.il", "c.il"}},
      {kILAsm,
       {{u"SourceFile", u"a.il"}, {u"OverrideImageFlags", u"True"}, {u"ImageFlags", u"3"},
        {u"OverrideImageBase", u"True"}, {u"ImageBase", u"4194304"}, {u"OverrideImageSubsystem", u"True"},
        {u"ImageSubsystem", u"2"}, {u"UseKey", u"True"}, {u"Key", u"@Source"}, {u"ResourceFile", u"r.res"},
        {u"OutputFile", u"o u.exe"}},
       &ilasm, u"/base=4194304 /subsystem=2 /flags=3 /exe /key:@Source /res:r.res /output:\"o u.exe\" a.il",
       {"/base=4194304", "/subsystem=2", "/flags=3", "/exe", "/key:@Source", "/res:r.res", "/output:o u.exe", "a.il"}},
      {kResGen, {{u"InputFiles", u"a.resx\r\nb c.txt"}, {u"OutputFile", u"o.resources"}}, &resgen,
       u"/compile  a.resx \"b c.txt\"", {"/compile", "a.resx", "b c.txt"}},
      {kResGen, {{u"InputFiles", u"a.resx"}, {u"OutputFile", u"o u.resources"}}, &resgen,
       u"\"a.resx\" \"o u.resources\"", {"a.resx", "o u.resources"}},
      {kResGen, {{u"InputFiles", u"a.resx"}, {u"OutputFile", u"o.resources"}}, &resgen, u"\"a.resx\" o.resources",
       {"a.resx", "o.resources"}},
      {kResGen, {{u"InputFiles", u"a.resx"}, {u"IsPublicClass", u"True"}, {u"TypeAssemblyFileName", u"t y.dll"}},
       &resgen, u"/publicClass \"/r:t y.dll\" \"a.resx\"", {"/publicClass", "/r:t y.dll", "a.resx"}},
      // Without a namespace the class name takes its place.
      {kResGen,
       {{u"InputFiles", u"a.resx"}, {u"CreateClassFile", u"True"}, {u"ClassLanguage", u"C#"},
        {u"StrongClassName", u"Cls"}},
       &resgen, u"/str:C#,Cls \"a.resx\"", {"/str:C#,Cls", "a.resx"}},
  };
  // For ResGen the number of inputs picks the form of the line. Two inputs give /compile and both
  // files, and OutputFile is left off; one input gives the quoted input followed by the output
  // file, which is quoted only if it contains a space.
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUTF8(c.line));
    Ref<IZCAction> action = Action(c.action, c.properties);
    // On failure the last message of the run is printed. The check for an empty list is needed
    // because back() on an empty vector is undefined.
    EXPECT_TRUE(run.Run(action)) << ToUTF8(run.Messages().empty() ? String() : run.Messages().back());
    EXPECT_EQ(c.line, CommandLine(action));
    EXPECT_EQ(c.argv, c.tool->Argv());
  }
}

// The rules differ by action. Ngen starts in the folder of the assembly if it is given by path,
// and otherwise in the current folder of the test. ResGen falls back to the SDK folder without a
// warning, while sn and mage fall back to the current folder and warn.
TEST_F(SDKToolActions, StartingFoldersFollowEachActionsRule) {
  fs::create_directories(tree.Work() / "my dir");
  // The current folder of a process is reported with symbolic links resolved, so the expected path
  // is resolved as well. Otherwise a temporary folder reached through a link would not match.
  const std::string canonicalWork = fs::canonical(tree.Work()).string();
  const struct {
    const char16_t* action;
    TProperties properties;
    const TToolStandIn* tool;
    // Written without a separator at its end, although the StartDir and WorkingDirectory values in
    // the cases have one.
    std::string folder;
    // Compared as the complete list, so an empty one also proves that the run gave no warning.
    std::vector<String> warnings;
  } cases[] = {
      {kNGenInstall, {{u"AssemblyPath", Work("my dir/a.dll")}}, &ngen, canonicalWork + "/my dir", {}},
      {kNGenUninstall, {{u"UseAssemblyName", u"True"}, {u"AssemblyName", u"a"}}, &ngen, fs::current_path().string(), {}},
      {kNGenUpdate, {}, &ngen, fs::current_path().string(), {}},
      {kSN, {{u"Options", u"-h"}}, &sn, fs::current_path().string(), {u"Warning: working directory is blank"}},
      {kAL, {{u"StartDir", Work("")}}, &al, canonicalWork, {}},
      {kMage, {{u"ProjectName", u"A"}, {u"ApplicationFilesPath", u"f"}}, &mage, fs::current_path().string(),
       {u"Warning: working directory is blank"}},
      {kResGen, {{u"InputFiles", u"a.resx"}, {u"WorkingDirectory", Work("")}}, &resgen, canonicalWork, {}},
      {kResGen, {{u"InputFiles", u"a.resx"}}, &resgen, fs::canonical(tree.SDK20()).string(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_TRUE(run.Run(Action(c.action, c.properties)));
    EXPECT_EQ(c.folder, c.tool->Folder());
    EXPECT_EQ(c.warnings, run.Texts(TStatusTag::Warning));
  }
}

// The form of the announcement depends on the action: for ngen and ilasm it is "Command line : ",
// the tool's name without its extension and the arguments, for mage the arguments alone.
TEST_F(SDKToolActions, CommandLinesAreAnnouncedWithTheirSecretsMasked) {
  EXPECT_TRUE(run.Run(Action(kNGenUpdate, {{u"Queued", u"True"}})));
  EXPECT_TRUE(Has(TStatusTag::Information, u"Command line : ngen update /queue"));
  EXPECT_TRUE(run.Run(Action(kILAsm, {{u"SourceFile", u"a.il"}})));
  EXPECT_TRUE(Has(TStatusTag::Information, u"Command line : ilasm /exe a.il"));

  // The password has eight characters and its mask four, so the message does not give away the
  // length either.
  Ref<IZCAction> signing = Action(kMage, {{u"ProjectPath", Work("")}, {u"ProjectName", u"App"},
                                          {u"ApplicationFilesPath", u"f"}, {u"Certificate", u"c.pfx"},
                                          {u"CertPassword", u"Pa55word"}});
  EXPECT_TRUE(run.Run(signing));
  EXPECT_TRUE(Has(TStatusTag::Information,
                  u"-New Application -Name \"App\" -CertFile \"c.pfx\" -Password \"****\" -FromDirectory \"f\""));
  // The tool takes the password on its command line.
  EXPECT_EQ((std::vector<std::string>{"-New", "Application", "-Name", "App", "-CertFile", "c.pfx", "-Password",
                                      "Pa55word", "-FromDirectory", "f"}),
            mage.Argv());
}

// A password can get into a message in three ways covered here: with the command line, with the
// logged properties, and quoted in the error when its expansion fails.
TEST_F(SDKToolActions, TheCertificatePasswordReachesNoMessage) {
  // LogActionProperties is switched on so that the run also writes out the property values,
  // CertPassword among them.
  const TProperties base = {{u"ProjectPath", Work("")},
                            {u"ProjectName", u"App"},
                            {u"ApplicationFilesPath", u"f"},
                            {u"Certificate", u"c.pfx"},
                            {u"LogActionProperties", u"True"}};
  const struct {
    // The first value expands and the run succeeds. The second opens a variable without closing it
    // and the third names one that is not defined, so both fail before a command line can be used.
    const char16_t* password;
    const char16_t* part;  // what an expansion error would quote
    bool result;
  } cases[] = {{u"Pa55word", u"Pa55word", true}, {u"Pa55%UNCLOSED", u"UNCLOSED", false},
               {u"Pa55%Nope%", u"Nope", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUTF8(c.password));
    // In the failing cases the exit code plays no part, as the tool must not start at all; the
    // check on Ran() below makes sure of that.
    mage.ExitCode(c.result ? 0 : 1);
    TProperties properties = base;
    properties.emplace_back(u"CertPassword", c.password);
    EXPECT_EQ(c.result, run.Run(Action(kMage, properties)));
    // Without this check a run that gave no messages would pass, since the search below would have
    // nothing to look through.
    EXPECT_NE(std::vector<String>{}, run.Texts(TStatusTag::Information));
    // Goes through the recorded calls whatever their tag, so errors and warnings are searched as
    // well as information.
    for (const auto& call : run.Context->Calls()) {
      // "Pa55" begins all three passwords, so a message that quotes only the start of one is found
      // too. The next check looks for the other end, which an expansion error might quote alone.
      EXPECT_EQ(String::npos, call.Text.find(u"Pa55")) << ToUTF8(call.Text);
      EXPECT_EQ(String::npos, call.Text.find(c.part)) << ToUTF8(call.Text);
    }
    if (!c.result) {
      const std::vector<String> errors = run.Texts(TStatusTag::Error);
      // Stops the test here if the list is empty, because errors[0] is read next.
      ASSERT_EQ(1u, errors.size());
      // Searching backwards from position 0 can match only at the start, so this asks whether the
      // text begins with the prefix. The rest of the message is the expansion's own wording and is
      // left open.
      EXPECT_EQ(0u, errors[0].rfind(u"Error expanding CertPassword : ", 0)) << ToUTF8(errors[0]);
      // The first case did run mage, so this relies on the tool's record being cleared before the
      // later cases.
      EXPECT_FALSE(mage.Ran());
    }
  }
}

// Success needs both an exit code of 0 and output without the phrase "Unrecognized command line
// argument". The phrase is matched by case: the third sample begins with a small letter and
// passes.
TEST_F(SDKToolActions, MageFailsOnAnUnrecognizedArgumentWhateverItsExitCode) {
  const struct {
    std::string out;
    int code;
    bool result;
  } cases[] = {
      {"Application manifest created\n", 0, true},
      {"Unrecognized command line argument '-Processor'\nUsage\n", 0, false},
      {"unrecognized command line argument\n", 0, true},
      {"Done\n", 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    mage.Stdout(c.out).ExitCode(c.code);
    EXPECT_EQ(c.result, run.Run(Action(kMage, {{u"ProjectPath", Work("")},
                                               {u"ProjectName", u"App"},
                                               {u"ApplicationFilesPath", u"f"}})));
    // The collected output is one message.
    String output = FromUTF8(c.out);
    // The message lacks the last line feed of the output. Each sample has to end in one, as
    // pop_back would otherwise cut a real character, and on an empty string it is undefined.
    output.pop_back();
    // Turns each line feed into a carriage return and line feed, as the message has them. The
    // search goes on at + 2, behind the new pair; at + 1 would find the same line feed again and
    // the loop would not end.
    for (size_t at = output.find(u'\n'); at != String::npos; at = output.find(u'\n', at + 2))
      output.replace(at, 1, u"\r\n");
    EXPECT_TRUE(Has(TStatusTag::Information, output));
  }
}

// With FailIfValid the meaning of the exit code is turned round: 0 from sn, a valid assembly,
// fails the action, and 1 lets it succeed. The four cases cover each pairing of the switch with
// the codes 0 and 1.
TEST_F(SDKToolActions, VerificationCanBeInverted) {
  const struct {
    bool failIfValid;
    int code;
    bool result;
  } cases[] = {{false, 0, true}, {false, 1, false}, {true, 0, false}, {true, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    sn.ExitCode(c.code);
    EXPECT_EQ(c.result, run.Run(Action(kVerify, {{u"Assembly", u"a.dll"}, {u"FailIfValid", c.failIfValid ? u"True" : u"False"}})));
  }
}

// Each case breaks one setting and expects exactly one error. Some settings fail only in
// combination: extracting from an assembly to CSV or from a container to the clipboard is refused
// even though each field is filled in.
TEST_F(SDKToolActions, BadSettingsStopTheActionBeforeTheToolStarts) {
  const struct {
    const char16_t* action;
    TProperties properties;
    // Not a pointer to const as in the tables above, because the loop sets the tool's exit code.
    TToolStandIn* tool;
    // Needs at least one entry, since the loop uses the first one to name the case.
    std::vector<String> errors;
  } cases[] = {
      {kKeyPair, {}, &sn, {u"Output File is empty"}},
      {kVerify, {}, &sn, {u"Assembly is empty"}},
      {kInstallKey, {{u"KeyFile", u"k.snk"}}, &sn, {u"Container File is empty"}},
      {kResign, {{u"Assembly", u"a.dll"}, {u"UseKeyFile", u"False"}}, &sn, {u"Container is empty"}},
      {kExtract, {{u"ExtractFromType", u"extractFromAssembly"}, {u"FromAssembly", u"a.dll"},
                  {u"ExtractToType", u"extractToCSV"}, {u"ToCSV", u"a.csv"}},
       &sn, {u"The options for the infile and outfile are not valid"}},
      {kExtract, {{u"ExtractFromType", u"extractFromContainer"}, {u"FromContainer", u"Box"},
                  {u"ExtractToType", u"extractToClipboard"}},
       &sn, {u"The options for the infile and outfile are not valid"}},
      {kExtract, {{u"FromKeyFile", u"k.snk"}}, &sn, {u"Extract To is empty"}},
      {kMage, {{u"ProjectPath", Work("")}, {u"ProjectName", u"App"}, {u"ManifestType", u"mmUpdate"}},
       &mage, {u"TargetManifest is empty"}},
      // A missing name fails the line, which is still built and announced.
      {kMage, {{u"ProjectPath", Work("")}, {u"ApplicationFilesPath", u"f"}}, &mage,
       {u"ProjectName is empty"}},
      {kTLBExp, {{u"AssemblyName", u"a.dll"}}, &tlbexp, {u"OutputFile is empty"}},
      {kTLBImp, {}, &tlbimp, {u"TypeLibraryName is empty"}},
      {kILAsm, {}, &ilasm, {u"Source file is empty"}},
      {kILAsm, {{u"SourceFile", u"a.il"}, {u"UseKey", u"True"}}, &ilasm, {u"Key File/Key Source is empty"}},
      {kResGen, {{u"InputFiles", u"a.resx\r\n%empty%"}}, &resgen, {u"InputFiles is empty"}},
  };
  // A variable that exists but is empty. The ResGen case has it as its second input line, so one
  // good file does not make up for an entry that expands to nothing.
  run.AddVariable(u"empty", String());
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUTF8(c.errors.front()));
    // With exit code 0 the tool itself gives no reason to fail, so a failed run points to the
    // setting.
    c.tool->ExitCode(0);
    EXPECT_FALSE(run.Run(Action(c.action, c.properties)));
    EXPECT_EQ(c.errors, run.Texts(TStatusTag::Error));
    EXPECT_FALSE(c.tool->Ran());
  }
}

TEST_F(SDKToolActions, AReferenceThatDoesNotExpandIsNamedByItsLine) {
  EXPECT_FALSE(run.Run(Action(kTLBImp, {{u"TypeLibraryName", u"t.tlb"}, {u"References", u"a.dll\r\n\r\n%UNCLOSED"}})));
  const std::vector<String> errors = run.Texts(TStatusTag::Error);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(0u, errors[0].rfind(u"Error expanding Reference 3 : ", 0)) << ToUTF8(errors[0]);
  EXPECT_FALSE(tlbimp.Ran());
}

// The errors leave the action's own run; the run reports them as unhandled.
TEST_F(SDKToolActions, NativeImagePathsThatDoNotExpandRaise) {
  // An empty value is treated like one that cannot be expanded: the second case only switches
  // UseAssemblyName on and leaves the name unset.
  const struct {
    TProperties properties;
    const char16_t* message;
  } cases[] = {
      {{{u"AssemblyPath", u"%UNCLOSED"}}, u"Assembly Path could not be expanded."},
      {{{u"UseAssemblyName", u"True"}}, u"Assembly Name could not be expanded."},
      {{{u"AssemblyPath", u"a.dll"}, {u"UseExecConfig", u"True"}}, u"Exe Config Path is invalid."},
      {{{u"AssemblyPath", u"a.dll"}, {u"UseAppBase", u"True"}}, u"App base path is invalid."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUTF8(c.message));
    EXPECT_FALSE(run.Run(Action(kNGenInstall, c.properties)));
    EXPECT_TRUE(Has(TStatusTag::Error, c.message));
    const std::vector<String> errors = run.Texts(TStatusTag::Error);
    // The error list holds at least two entries here, the message itself and the report of the
    // unhandled exception. Looking for the report anywhere in the list keeps the test free of
    // their order.
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const String& e) {
      return e.rfind(u"An Unhandled Exception occured in Action : NGen 2.0 Install Native Image", 0) == 0;
    }));
    EXPECT_FALSE(ngen.Ran());
  }
}

// The fixture places all tools, so each case deletes its own first. The error has to quote the
// full path, which also shows in which folder the action looked.
TEST_F(SDKToolActions, ToolsWithoutALinuxBuildFailWhereTheyAreMissing) {
  const struct {
    const char16_t* action;
    TProperties properties;
    // Has to repeat the folder and file name used in the fixture's constructor; with another
    // spelling nothing would be deleted and the tool would still run.
    fs::path tool;
  } cases[] = {
      {kMage, {{u"ProjectPath", Work("")}, {u"ProjectName", u"A"}, {u"ApplicationFilesPath", u"f"}},
       tree.SDK20() / "mage.exe"},
      {kTLBExp, {{u"AssemblyName", u"a.dll"}, {u"OutputFile", u"a.tlb"}}, tree.SDK20() / "TLBExp.exe"},
      {kTLBImp, {{u"TypeLibraryName", u"a.tlb"}}, tree.SDK20() / "TLBImp.exe"},
      {kNGenInstall, {{u"AssemblyPath", u"a.dll"}}, tree.Framework20() / "ngen.exe"},
      {kNGenUninstall, {{u"AssemblyPath", u"a.dll"}}, tree.Framework20() / "ngen.exe"},
      {kNGenUpdate, {}, tree.Framework20() / "ngen.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool.string());
    // Three cases share ngen.exe. Removing a file that is already gone is no error for fs::remove,
    // which then just returns false.
    fs::remove(c.tool);
    EXPECT_FALSE(run.Run(Action(c.action, c.properties)));
    EXPECT_TRUE(Has(TStatusTag::Error, u"Exe : " + FromUTF8(c.tool.string()) + u" - does not exist!"));
  }
}

// Calls Validate alone and starts no tool. Its checks are separate from those of a run and worded
// differently: a missing assembly is "Assembly is empty" when verification runs and
// "Assembly=Assembly filename has not been set" here.
TEST_F(SDKToolActions, ValidationNamesEachMissingSetting) {
  const struct {
    const char16_t* action;
    TProperties properties;
    // Each entry is a setting, an equals sign and the text, and the order counts: TLBExp reports
    // its output file before its assembly. An empty list means that the action has to pass.
    std::vector<String> errors;
  } cases[] = {
      {kSN, {}, {u"Starting directory=Starting directory has not been set"}},
      {kAL, {}, {u"Working folder=Working folder has not been set"}},
      {kKeyPair, {}, {u"Output file=Output filename has not been set"}},
      {kVerify, {}, {u"Assembly=Assembly filename has not been set"}},
      {kInstallKey, {}, {u"Key file=Key filename has not been set"}},
      {kExtract, {}, {u"Key File=Key file has not been set", u"Key File=Extract to key filename has not been set"}},
      {kExtract, {{u"ExtractFromType", u"extractFromAssembly"}, {u"ExtractToType", u"extractToCSV"}},
       {u"Assembly=Assembly filename has not been set", u"CSV File=Extract to CSV filename has not been set"}},
      {kExtract, {{u"ExtractFromType", u"extractFromContainer"}, {u"ExtractToType", u"extractToClipboard"}},
       {u"Container=Container has not been set"}},
      {kResign, {}, {u"Assembly=Assembly filename has not been set", u"Key File=Key file has not been set"}},
      {kResign, {{u"UseKeyFile", u"False"}, {u"Assembly", u"a.dll"}}, {u"Container=Container has not been set"}},
      {kMage, {{u"CertPassword", u"p"}},
       {u"Project Path=Project path is not set", u"Project Name=Project name is not set",
        u"Application Files=Application files path is not set",
        u"Certificate Password=A Certificate has not been set"}},
      {kMage, {{u"ProjectPath", u"p"}, {u"ProjectName", u"n"}, {u"ManifestType", u"mmDeployment"}},
       {u"Application Manifest Path=Path not set"}},
      {kMage, {{u"ProjectPath", u"p"}, {u"ProjectName", u"n"}, {u"ManifestType", u"mmUpdate"}}, {}},
      {kTLBExp, {}, {u"Output filename=Output filename has not been set", u"Assembly=Assembly name has not been set"}},
      {kTLBImp, {},
       {u"Type Library name=Type Library name has not been set",
        u"Assembly=Assembly output filename has not been set"}},
      {kNGenUpdate, {}, {}},
      {kILAsm, {}, {u"Source File(s)=No source file specified."}},
      {kResGen, {}, {u"Input files=The input file(s) need to be specified"}},
      {kResGen, {{u"InputFiles", u"a.resx\r\nb.txt"}, {u"CreateClassFile", u"True"}},
       {u"Input Files=Creating Strongly-Typed Class Files is only allowed with a single input file"}},
  };
  for (const auto& c : cases) {
    Ref<IZCAction> action = Action(c.action, c.properties);
    // A new sink for each case, as errors are collected in it and would otherwise add up from case
    // to case.
    Ref<IZCActionValidationError> sink = Make<TZCActionValidationError>(u"a", u"d", u"l", u"Default", 0);
    // Ties the result to the list: Validate has to return true exactly when no error is expected.
    EXPECT_EQ(c.errors.empty(), dynamic_cast<TZCAction*>(action->GetObjectImplmentation())->Validate(sink));
    std::vector<String> errors;
    // Copied into a vector so that the whole list is compared at once and printed if it differs.
    for (Integer i = 0; i < sink->GetErrors()->Count(); ++i) errors.push_back(sink->GetErrors()->Strings(i));
    EXPECT_EQ(c.errors, errors) << ToUTF8(c.action);
  }
}

TEST_F(SDKToolActions, NewStrongNameAndLinkerActionsFollowTheDefaultVersion) {
  // Without any SDK the base would pin the minimum version.
  fs::remove_all(tree.SDK20());
  // Has to follow the removal of the folder, so that the service takes in the table without an
  // SDK. The actions are created after it, because their starting values are what is tested.
  DotNetFrameWorkInfoService()->Refresh();
  // Uses NewAction directly, since Action() would set OverrideSDKDefault itself and hide the
  // starting value.
  for (const char16_t* name : {kSN, kKeyPair, kVerify, kInstallKey, kExtract, kResign, kAL})
    EXPECT_EQ(u"False", Get(NewAction(name), u"OverrideSDKDefault")) << ToUTF8(name);
  // Below its minimum the native image tool picks its own version.
  Ref<IZCAction> ngenAction = NewAction(kNGenUpdate);
  // Nothing in this test sets SDKVersion, so v2.0 is the action's own choice.
  EXPECT_EQ(u"v2.0", Get(ngenAction, u"SDKVersion"));
}

TEST_F(SDKToolActions, OldSDKsCompileOnlyTheFirstResourceInput) {
  // A table whose old versions have an SDK folder: the stand-in's.
  TempDir program;
  // The stream is a temporary that is destroyed at the end of this statement. That writes out and
  // closes the file before the refresh below reads it.
  std::ofstream(program.Path() / "DotNetConfig.xml")
      << "<?xml version=\"1.0\"?><DotNetConfig>"
         "<Framework version=\"v1.0\" integer=\"10\"><Directory>v1.1.4322</Directory><SDKDirectory>sdk2.0</SDKDirectory></Framework>"
         "<Framework version=\"v1.1\" integer=\"11\"><Directory>v1.1.4322</Directory><SDKDirectory>sdk2.0</SDKDirectory></Framework>"
         "<Framework version=\"v2.0\" integer=\"20\"><Directory>v2.0.50727</Directory><SDKDirectory>sdk2.0</SDKDirectory></Framework>"
         "</DotNetConfig>";
  // Held in an optional so that the hook can be taken back in the middle of the test, ahead of the
  // last refresh, and not only when the scope ends.
  std::optional<TScopedHook<String>> appPath;
  appPath.emplace(AppPathOverride, program.Text() + u"/");
  // Makes the service take up the new table. Without it v1.0 and v1.1 would still be judged by the
  // table of the tree.
  DotNetFrameWorkInfoService()->Refresh();
  const struct {
    const char16_t* version;
    String line;
  } cases[] = {
      {u"v1.1", u"\"a.resx\" \"o u.resources\""},
      {u"v1.0", u"\"a.resx\" \"o u.resources\""},
      {u"v2.0", u"/compile  a.resx b.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUTF8(c.version));
    Ref<IZCAction> action = Action(kResGen, {{u"InputFiles", u"a.resx\r\nb.txt"}, {u"OutputFile", u"o u.resources"}});
    // Replaces the v2.0 that Action() has just set.
    Set(action, u"SDKVersion", c.version);
    EXPECT_TRUE(run.Run(action)) << ToUTF8(run.Messages().back());
    EXPECT_EQ(c.line, CommandLine(action));
  }
  // The tree's own table again for what follows.
  appPath.reset();
  // Has to come after the hook is taken back; a refresh before that would read the temporary table
  // once more.
  DotNetFrameWorkInfoService()->Refresh();
}

// The descriptions follow the setting in use: ngen shows the assembly path even if a name is set
// as well, and the name only with UseAssemblyName. ResGen shows its bare name without inputs, the
// file for one input and "Input Files: 3" for three.
TEST_F(SDKToolActions, DescriptionsShowTheRawPropertyText) {
  const struct {
    const char16_t* action;
    TProperties properties;
    const char16_t* description;
  } cases[] = {
      {kMage, {{u"ProjectName", u"%name%"}}, u"Manifest Generation and Editing Tool [MAGE] [ %name% ]"},
      {kTLBExp, {{u"AssemblyName", u"a.dll"}}, u"Type Library Export [ a.dll ]"},
      {kTLBImp, {{u"TypeLibraryName", u"t.tlb"}}, u"Type Library Import [ t.tlb ]"},
      {kNGenInstall, {{u"AssemblyPath", u"a.dll"}, {u"AssemblyName", u"A"}}, u"NGen 2.0 Install Native Image [ a.dll ]"},
      {kNGenUninstall, {{u"UseAssemblyName", u"True"}, {u"AssemblyName", u"A"}},
       u"NGen 2.0 Uninstall Native Image [ A ]"},
      {kILAsm, {{u"SourceFile", u"a.il"}}, u"MSIL Assembler [ILASM] [ a.il ]"},
      {kResGen, {}, u"Resource Compiler [ResGen]"},
      {kResGen, {{u"InputFiles", u"a.resx"}}, u"Resource Compiler [ResGen] [ a.resx ]"},
      {kResGen, {{u"InputFiles", u"a.resx\r\nb.txt\r\nc.txt"}}, u"Resource Compiler [ResGen] [ Input Files: 3 ]"},
  };
  for (const auto& c : cases) {
    // NewAction is enough here, as no tool is started and the SDK version is not part of a
    // description.
    Ref<IZCAction> action = NewAction(c.action);
    for (const auto& [property, value] : c.properties) Set(action, property, value);
    EXPECT_EQ(c.description, dynamic_cast<TZCAction*>(action->GetObjectImplmentation())->GetFormattedDescription());
  }
}

// Saves the project to memory and returns the bytes as they would stand in a UTF-8 file, so that a
// test can search and change the text.
std::string SDKToolsProjectText(const Ref<IZCProject>& project) {
  TMemoryStream stream;
  TDSLWriterFactory::CreateWriter()->WriteToStream(project, stream, TEncoding::UTF8());
  // The length comes from the stream, so the copy does not depend on a zero at the end of the
  // buffer.
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

// The way back from SDKToolsProjectText. The result is null if the reader assigns no project,
// which callers check before they use it.
Ref<IZCProject> SDKToolsProjectFrom(const std::string& text) {
  TMemoryStream stream;
  stream.WriteBuffer(text.data(), static_cast<Int64>(text.size()));
  // Writing leaves the position at the end, where a reader would find nothing.
  stream.SetPosition(0);
  Ref<IZCProject> loaded;
  TDSLReaderFactory::CreateReader()->LoadFromStream(stream, loaded);
  return loaded;
}

// Saves a project with a password and loads it twice: first unchanged, to show that the value
// survives, then with the stored value overwritten by plain text.
TEST_F(SDKToolActions, TheCertificatePasswordIsStoredEncryptedAndAPlainOneStillLoads) {
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  Ref<IZCAction> action = NewAction(kMage);
  Set(action, u"ProjectName", u"App");
  Set(action, u"CertPassword", u"Pa55word");
  // Hangs the action under the root of the first action list, so that it is saved with the
  // project. As the first child there, it is found again as child 0 after loading.
  action->SetParent(project->GetActionLists()->GetListByIndex(0)->GetRootAction());
  const std::string text = SDKToolsProjectText(project);
  // Shows that the action is in the text at all; without it the check that the password is missing
  // would prove nothing.
  ASSERT_NE(std::string::npos, text.find("action.dotnet.mage")) << text;
  EXPECT_EQ(std::string::npos, text.find("Pa55word")) << text;
  // The property name is written in small letters. The position is kept, because the second half
  // of the test replaces the value behind it.
  const size_t at = text.find("certpassword = ");
  ASSERT_NE(std::string::npos, at) << text;
  Ref<IZCProject> loaded = SDKToolsProjectFrom(text);
  ASSERT_TRUE(loaded);
  Ref<IZCAction> back = loaded->GetActionLists()->GetListByIndex(0)->GetRootAction()->GetChildAction(0);
  // The loaded action gives back the original password, so the stored form is decrypted on
  // loading.
  EXPECT_EQ(u"Pa55word", Get(back, u"CertPassword"));

  // A hand-written project with the password in the clear.
  const size_t value = at + std::string("certpassword = ").size();
  std::string plain = text;
  // The value runs up to the next carriage return or line feed. If there were none, the count
  // would reach past the end and replace would stop at the end of the text.
  plain.replace(value, text.find_first_of("\r\n", value) - value, "plain");
  loaded = SDKToolsProjectFrom(plain);
  ASSERT_TRUE(loaded);
  back = loaded->GetActionLists()->GetListByIndex(0)->GetRootAction()->GetChildAction(0);
  // The project name coming back shows that the action was loaded along with its other properties
  // although the password was not encrypted.
  EXPECT_EQ(u"App", Get(back, u"ProjectName"));
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
