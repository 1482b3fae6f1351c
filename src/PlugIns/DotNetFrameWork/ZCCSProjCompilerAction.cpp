/*
 * Fills the C# compiler fields from a Visual Studio project and hands them to the shared compiler
 * code. General settings and those of one configuration are loaded by separate methods. The file
 * extension decides whether the project targets the Compact Framework, which selects the settings
 * section and forces two switches.
 */
#include "ZCCSProjCompilerAction.h"

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/Reflection.h"

namespace ZCDotNetFrameWork {

String TZCCSProjCompilerAction::GetProjectFilter() {
  return u"C# Project Files (*.csproj)|*.csproj|C# CF Project Files(*.csdproj)|*.csdproj|All Files (*.*)|*.*";
}

bool TZCCSProjCompilerAction::IsCompactFramework() {
  // The path is expanded before its extension is taken, and case is ignored: Game.CSDPROJ yields
  // .csdproj and so true.
  return AnsiLowerCase(TPathUtils::ExtractFileExt(ExpandedProjectFile())) == u".csdproj";
}

String TZCCSProjCompilerAction::GetCompilerTypeInProjectFile() { return IsCompactFramework() ? u"ECSHARP" : u"CSHARP"; }

bool TZCCSProjCompilerAction::GetCommandLine(ICommandLineBuilder* builder) {
  // Reading comes first because the inherited step adds /noconfig from FNoConfig, a field that the
  // project's configuration can set.
  return ReadProjectForCommandLine(builder, {u"/noconfig", u"/nostdlib"}) &&
         TZCCustomCSharpCompilerAction::GetCommandLine(builder);
}

void TZCCSProjCompilerAction::AddActionScripts() {
  TZCCustomCSharpCompilerAction::AddActionScripts();
  InitialiseScriptParams(AddScript(u"OnResolveProjectReference"));
}

void TZCCSProjCompilerAction::LoadSettingsFromProjFile(const TXMLNode& settings) {
  FIcon = GetAttributeValueString(u"ApplicationIcon", settings);
  LoadCommonSettings(settings, FRootNameSpace);
  FMainClass = GetAttributeValueString(u"StartupObject", settings);
}

void TZCCSProjCompilerAction::LoadConfigCompilerOptionsFromProjFile(const TXMLNode& config) {
  LoadCommonConfig(config);
  FCompileUnsafe = GetAttributeValueBoolean(u"AllowUnsafeBlocks", config);
  FChecked = GetAttributeValueBoolean(u"CheckForOverflowUnderflow", config);
  FDocFile = GetAttributeValueString(u"DocumentationFile", config);
  const String align = GetAttributeValueString(u"FileAlignment", config);
  static const char16_t* const alignments[] = {u"512", u"1024", u"2048", u"4096", u"8192"};
  FFileAlign = TCSharpFileAlign::faDefault;
  // Value 0 of the enum is faDefault, hence the + 1: "4096" is found at index 3 and gives 4,
  // fa4096. Text that matches nothing, empty text included, leaves faDefault, and then no
  // /filealign is written.
  for (int i = 0; i < 5; ++i)
    if (align == alignments[i]) FFileAlign = static_cast<TCSharpFileAlign>(i + 1);
  FIncremental = GetAttributeValueBoolean(u"IncrementalBuild", config);
  FNoSTDLib = GetAttributeValueBoolean(u"NoStdLib", config);
  FWarningLevel = ProjectWarningLevel(GetAttributeValueString(u"WarningLevel", config));
  // Has to follow the NoStdLib read, which would otherwise overwrite the forced value. FNoConfig
  // is not cleared here; ResetOptions does that.
  if (IsCompactFramework()) FNoSTDLib = FNoConfig = true;
}

KX_REGISTER_CLASS(TZCCSProjCompilerAction, TZCCustomCSharpCompilerAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.csproj");
  c.Property(u"ProjectFile", &T::FProjectFile);
  c.Property(u"ConfigName", &T::FConfigName);
  c.Property(u"LibLocations", &T::FLibLocations);
  c.Property(u"CFResGen", &T::FCFResGen);
  c.Property(u"CopyConfigFiles", &T::FCopyConfigFiles).Default(false);
  c.Property(u"SDKPath", &T::FSDKPath);
}
KX_ACTION_CLASS(TZCCSProjCompilerAction, {.ActionName = u"Microsoft C# Project Compiler"});

}  // namespace ZCDotNetFrameWork
