/*
 * Checks how the plug-in's actions are registered and how they describe themselves. One table of
 * rows drives the first two tests: the first compares the plug-in's whole registration list with
 * it in order, the second looks up each row by its ID and its display name. The third test creates
 * actions by display name, sets properties as text and compares the description that results. No
 * action is run here, so variables in property values are never given a value.
 */
#include <gtest/gtest.h>

#include "DotNetTestSupport.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

// One expected registration. The fields point to string literals, so a row owns nothing and stays
// valid for as long as the program runs.
struct TRow {
  // Used alone when an action is looked up, and behind the palette category when the registration
  // list is compared.
  const char16_t* ClassName;
  // Matched exactly as spelled. SDKToolActionsTest finds the mage action's ID in the text of a
  // saved project, so changing an ID also concerns projects that were saved under the old one.
  const char16_t* StoredID;
  // Both the key that NewAction takes and the text that GetActionName must return. Spaces count:
  // the REGSVCS name has two of them before its bracket.
  const char16_t* ActionName;
};

// The palette order: the seven of the first palette, then every further tool action of the package, the SDK
// tools first and the obfuscators last.
const TRow kRows[] = {
    {u"TASPIISRegGeneric", u"action.dotnet.aspnet.iis", u"ASP.Net IIS Registration"},
    {u"TASPNetCompilerAction", u"action.dotnet.asp.net.compiler", u"Precompile ASP.NET 2.0 Application"},
    {u"TGACInstallAction", u"action.dotnet.gac.install", u"GAC Install"},
    {u"TGACUninstallAction", u"action.dotnet.gac.uninstall", u"GAC Uninstall"},
    {u"TGACListAction", u"action.dotnet.gac.list", u"GAC Download Cache"},
    {u"TZCRegasmAction", u"action.dotnet.regasm", u"Register Assembly in COM [REGASM]"},
    {u"TRegsvcsAction", u"action.dotnet.regsvcs.execute", u"Serviced Components Installation Tool  [REGSVCS]"},
    {u"TSNGenericSN", u"action.dotnet.sn.execute", u"Run SN.EXE"},
    {u"TSNGenerateKeyPair", u"action.dotnet.sn.keypair.generate", u"Generate Key Pair"},
    {u"TSNVerifyAssembly", u"action.dotnet.sn.verify", u"Verify Assembly Strong Name"},
    {u"TSNInstallKeyPair", u"action.dotnet.sn.keypair.install", u"Install Key file"},
    {u"TSNExtractPublicKey", u"action.dotnet.sn.publickey.extract", u"Extract Public Key"},
    {u"TSNResignAssembly", u"action.dotnet.sn.resign", u"Re-sign Assembly"},
    {u"TALGenericAL", u"action.dotnet.al", u"Run AL.EXE"},
    {u"TZCMageAction", u"action.dotnet.mage", u"Manifest Generation and Editing Tool [MAGE]"},
    {u"TTLBExportAction", u"action.dotnet.tlb.export", u"Type Library Export"},
    {u"TTLBImportAction", u"action.dotnet.tlb.import", u"Type Library Import"},
    {u"TZCNGen20InstallAction", u"action.dotnet.ngen.install", u"NGen 2.0 Install Native Image"},
    {u"TZCNGen20UninstallAction", u"action.dotnet.ngen.uninstall", u"NGen 2.0 Uninstall Native Image"},
    {u"TZCNGen20UpdateAction", u"action.dotnet.ngen.update", u"NGen 2.0 Update Native Images"},
    {u"TZCMSILAssemblerAction", u"action.dotnet.msil.assember", u"MSIL Assembler [ILASM]"},
    {u"TZCCSharpCompilerAction", u"action.donet.csharp", u"Microsoft C# Compiler"},
    {u"TZCVBDotNetCompilerAction", u"action.vb.net", u"Microsoft VB.NET Compiler"},
    {u"TZCJSharpCompilerAction", u"action.dotnet.jsharp", u"Microsoft J# Compiler"},
    {u"TZCCSProjCompilerAction", u"action.dotnet.csproj", u"Microsoft C# Project Compiler"},
    {u"TZCVBProjCompilerAction", u"action.vb.net.project", u"Microsoft VB.Net Project Compiler"},
    {u"TZCJSProjCompilerAction", u"action.dotnet.jsharp.proj", u"Microsoft J# Project Compiler"},
    {u"TZCBorlandCSBuilderProjCompilerAction", u"action.borland.csharp.project", u"Build C# Builder Project"},
    {u"TMSBuildAction", u"action.msbuild.execute", u"MSBuild Project"},
    {u"TZCAssemblyInfoUpdaterAction", u"action.assemblyinfo.update", u"AssemblyInfo Updater"},
    {u"TAssemblyInfoToPropSetAction", u"action.propertyset.loadfrom.assemblyinfo", u"PropertySet load from AssemblyInfo"},
    {u"TZCNUnitAction", u"action.nunit.execute", u"NUnit"},
    {u"TNAntAction", u"action.nant.execute", u"NAnt Project"},
    {u"TZCResGenAction", u"action.dotnet.resgen", u"Resource Compiler [ResGen]"},
    {u"TZCFxCopAction", u"action.fxcop", u"FxCop"},
    {u"TZCDotNetComReferenceFixAction", u"action.dotnet.comreference.fix", u"Fix TlbImp Project Reference"},
    {u"TZCNDocAction", u"action.ndoc.execute", u"NDoc"},
    {u"TZCSandCastleMRefBuilderAction", u"action.sandcastle.mrefbuilder", u"SandCastle - MRefBuilder"},
    {u"TZCSandCastleBuildAssemblerAction", u"action.sandcastle.buildassembler", u"SandCastle - BuildAssembler"},
    {u"TZCSandCastleXslTransformAction", u"action.sandcastle.xsltransform", u"SandCastle - XslTransform"},
    {u"TZCDotfuscatorAction", u"action.dotfuscator.execute", u"Dotfuscator"},
    {u"TZCDemeanorAction", u"action.demeanor.execute", u"Demeanor"},
    {u"TZCXenoCodeAction", u"action.xenocode.execute", u"XenoCode"},
};

// The two lists are compared as a whole, so a registration that is missing, added, repeated or
// moved fails the test. A new action in the plug-in needs its row at the same position in kRows.
TEST(ZCDotNetRegistration, TheLoadedPluginRegisteredItsRowsInOrderUnderDotNetTools) {
  std::vector<String> expected;
  // The expected form is category, bar, class name: the first row becomes ".Net
  // Tools|TASPIISRegGeneric".
  for (const TRow& row : kRows) expected.push_back(String(u".Net Tools|") + row.ClassName);
  EXPECT_EQ(expected, RegisteredActions(u"ZCDotNetFrameWork"));
}

// Creates a real action for each row, which the comparison of the list above does not do. Order
// plays no part here.
TEST(ZCDotNetRegistration, EachRowIsFoundByItsStoredIDAndDisplayName) {
  for (const TRow& row : kRows) {
    ExpectFoundByIDAndName(row.StoredID, row.ClassName, row.ActionName);
    // GetActionName is called on the implementing object. The cast result is used unchecked, so a
    // row's class has to derive from TZCAction. The temporary reference from NewAction keeps the
    // action alive until the comparison is done.
    EXPECT_EQ(row.ActionName, dynamic_cast<TZCAction*>(NewAction(row.ActionName)->GetObjectImplmentation())->GetActionName());
  }
}

// A description follows from the settings. For the AssemblyInfo Updater no selection gives the
// bare name, one file gives its path as typed, %dir% included, and the two lines "a.cs\r\nb.cs"
// give "Files: 2".
TEST(ZCDotNetRegistration, DescriptionsShowTheRawPropertyText) {
  const struct {
    const char16_t* action;
    // Values are set as text: switches as "True" or "False", enumerated values by name, such as
    // "ndocAssemblies", and file lists as one string with a line for each file.
    std::vector<std::pair<const char16_t*, String>> properties;
    // Compared in full. NUnit shows file names without their folders and takes both kinds of
    // separator: "/a/one.dll" and "c:\b\two.dll" give "one.dll, two.dll".
    const char16_t* description;
  } cases[] = {
      {u"GAC Install", {{u"AssemblyPath", u"%dir%\\a.dll"}}, u"GAC Install [ Assembly Path: %dir%\\a.dll ]"},
      {u"GAC Install", {{u"UseListFile", u"True"}, {u"AssemblyListFile", u"l.txt"}},
       u"GAC Install [ Assembly List: l.txt ]"},
      {u"GAC Uninstall", {{u"AssemblyName", u"a"}}, u"GAC Uninstall [ Assembly Name: a ]"},
      {u"GAC Uninstall", {{u"UseAssemblyPath", u"True"}, {u"AssemblyPath", u"a.dll"}},
       u"GAC Uninstall [ Assembly Path: a.dll ]"},
      {u"Register Assembly in COM [REGASM]", {{u"AssemblyPath", u"a.dll"}},
       u"Register Assembly in COM [REGASM] [ a.dll ]"},
      {u"Serviced Components Installation Tool  [REGSVCS]", {{u"AssemblyFile", u"b.dll"}},
       u"Serviced Components Installation Tool  [REGSVCS] [ b.dll ]"},
      {u"Precompile ASP.NET 2.0 Application", {}, u"Precompile ASP.NET 2.0 Application [ / ]"},
      {u"Precompile ASP.NET 2.0 Application", {{u"UsePathSpecifier", u"apMetabase"}, {u"FullMetabasePath", u"/LM"}},
       u"Precompile ASP.NET 2.0 Application [ /LM ]"},
      {u"NUnit", {{u"ProjectFile", u"%dir%/t.nunit"}}, u"NUnit [ %dir%/t.nunit ]"},
      {u"NUnit", {{u"UseProjectFile", u"False"}, {u"Assemblies", u"/a/one.dll\r\nc:\\b\\two.dll"}},
       u"NUnit [ one.dll, two.dll ]"},
      {u"NAnt Project", {{u"BuildFile", u"%dir%/x.build"}}, u"NAnt Project [ %dir%/x.build ]"},
      {u"FxCop", {{u"ProjectFile", u"p.FxCop"}}, u"FxCop [ p.FxCop ]"},
      {u"Fix TlbImp Project Reference", {{u"ProjectFile", u"a.csproj"}}, u"Fix TlbImp Project Reference [ a.csproj ]"},
      {u"MSBuild Project", {{u"BuildFile", u"%dir%\\a.sln"}}, u"MSBuild Project [ %dir%\\a.sln ]"},
      {u"AssemblyInfo Updater", {}, u"AssemblyInfo Updater"},
      {u"AssemblyInfo Updater", {{u"Selection", u"%dir%\\a.cs"}}, u"AssemblyInfo Updater [ %dir%\\a.cs ]"},
      {u"AssemblyInfo Updater", {{u"Selection", u"a.cs\r\nb.cs"}}, u"AssemblyInfo Updater [ Files: 2 ]"},
      {u"NDoc", {{u"ProjectFile", u"%dir%\\p.ndoc"}}, u"NDoc [ Project File: %dir%\\p.ndoc ]"},
      {u"NDoc", {{u"NDocMode", u"ndocAssemblies"}, {u"Assemblies", u"a.dll=\r\nb.dll="}}, u"NDoc [ Assemblies: 2 ]"},
      {u"NDoc", {{u"NDocMode", u"ndocFindAssemblies"}, {u"FindDirectory", u"%dir%"}}, u"NDoc [ Search Dir: %dir% ]"},
      {u"SandCastle - MRefBuilder", {{u"Assemblies", u"a.dll"}}, u"SandCastle - MRefBuilder [ Assemblies: 1 ]"},
      {u"SandCastle - MRefBuilder", {{u"UseInputFileSet", u"True"}, {u"InputFileSetName", u"FS"}},
       u"SandCastle - MRefBuilder [ FS ]"},
      {u"SandCastle - BuildAssembler", {{u"ManifestFile", u"m.xml"}}, u"SandCastle - BuildAssembler [ m.xml ]"},
      {u"SandCastle - XslTransform", {{u"InputFile", u"in.xml"}}, u"SandCastle - XslTransform [ in.xml ]"},
      {u"Dotfuscator", {{u"ConfigurationFile", u"%dir%/d.xml"}}, u"Dotfuscator [ %dir%/d.xml ]"},
      {u"Demeanor", {{u"AssemblyName", u"a.dll"}}, u"Demeanor [ a.dll ]"},
      {u"XenoCode", {{u"ConfigFile", u"x.xcConfig"}}, u"XenoCode [ x.xcConfig ]"},
  };
  // A fresh action for each case, so a property that the case leaves out keeps its default. That
  // is how the precompile case without properties comes to show "/".
  for (const auto& c : cases) {
    Ref<IZCAction> action = NewAction(c.action);
    for (const auto& [property, value] : c.properties) Set(action, property, value);
    EXPECT_EQ(c.description, dynamic_cast<TZCAction*>(action->GetObjectImplmentation())->GetFormattedDescription());
  }
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
