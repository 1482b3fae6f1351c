/*
 * Turns a VB.NET project file into settings for the compiler action. The Load methods copy XML
 * attributes into the option fields inherited from TZCCustomVBDotNetCompilerAction, and
 * GetCommandLine lets that base class build the arguments once the project has been read. The file
 * extension decides between the desktop and the Compact Framework form, and with it the name of
 * the XML element that holds the settings. Defines and imports are rebuilt as comma-separated
 * lists.
 */
#include "ZCVBProjCompilerAction.h"

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/Reflection.h"
#include "ZCDotNetManagedCompilerSupport.h"

namespace ZCDotNetFrameWork {

String TZCVBProjCompilerAction::GetProjectFilter() {
  return u"VB.Net Project Files (*.vbproj)|*.vbproj|VB.NET CF Project Files(*.vbdproj)|*.vbdproj|All Files (*.*)|*.*";
}

// Goes by the extension of the expanded path, lower-cased first, so "App.VBDPROJ" counts as
// Compact Framework too.
bool TZCVBProjCompilerAction::IsCompactFramework() {
  return AnsiLowerCase(TPathUtils::ExtractFileExt(ExpandedProjectFile())) == u".vbdproj";
}

String TZCVBProjCompilerAction::GetCompilerTypeInProjectFile() {
  return IsCompactFramework() ? u"EVisualBasic" : u"VisualBasic";
}

// The project must be read first, because the base class builds from the fields; if the reading
// fails, && stops and no command line is built.
bool TZCVBProjCompilerAction::GetCommandLine(ICommandLineBuilder* builder) {
  return ReadProjectForCommandLine(builder, {u"/netcf"}) && TZCCustomVBDotNetCompilerAction::GetCommandLine(builder);
}

void TZCVBProjCompilerAction::AddActionScripts() {
  TZCCustomVBDotNetCompilerAction::AddActionScripts();
  InitialiseScriptParams(AddScript(u"OnResolveProjectReference"));
}

void TZCVBProjCompilerAction::LoadSettingsFromProjFile(const TXMLNode& settings) {
  FIcon = GetAttributeValueString(u"ApplicationIcon", settings);
  LoadCommonSettings(settings, FRootNameSpace);
  FMainClass = GetAttributeValueString(u"StartupObject", settings);
  FKeyContainer = GetAttributeValueString(u"AssemblyKeyContainerName", settings);
  FDelaySign = GetAttributeValueBoolean(u"DelaySign", settings);
  // Only the exact text "Binary" selects binary comparison; every other value gives text
  // comparison.
  FOptionCompare = GetAttributeValueString(u"OptionCompare", settings) == u"Binary"
                       ? TVBDotNetOptionCompare::OptCompareBinary
                       : TVBDotNetOptionCompare::OptCompareText;
  FOptionExplicit = GetAttributeValueBoolean(u"OptionExplicit", settings);
  FOptionStrict = GetAttributeValueBoolean(u"OptionStrict", settings);
}

// LoadCommonConfig has to run first, since the code after it takes FDefines apart, adjusts DEBUG
// and TRACE and joins it again. With DefineDebug on, "DEBUG=False,LEVEL=2" becomes
// "DEBUG=True,LEVEL=2", while "LEVEL=2" alone becomes "LEVEL=2,DEBUG=True".
void TZCVBProjCompilerAction::LoadConfigCompilerOptionsFromProjFile(const TXMLNode& config) {
  LoadCommonConfig(config);
  FRemoveIntChecks = GetAttributeValueBoolean(u"RemoveIntegerChecks", config);
  std::vector<String> items;
  for (const String& item : CompilerSplit(FDefines, u","))
    if (!item.empty()) items.push_back(item);
  // DEBUG and TRACE are switched on by their own attributes, whatever the constants say.
  const auto force = [&](const char16_t* attribute, const String& name) {
    // A switched-off attribute removes nothing: a DEBUG written among the constants stays as it
    // is.
    if (!GetAttributeValueBoolean(attribute, config)) return;
    for (String& item : items) {
      // A constant may stand without a value. Then find gives npos and the whole item is taken as
      // the name, so a bare "TRACE" becomes "TRACE=True".
      const size_t equals = item.find(u'=');
      if (Trim(item.substr(0, equals)) == name) {
        item = item.substr(0, equals == String::npos ? item.size() : equals) + u"=True";
        // Stops at the first match, so that the name is not appended a second time below.
        return;
      }
    }
    items.push_back(name + u"=True");
  };
  // Both calls work on items, so they must come before FDefines is cleared and refilled from it.
  force(u"DefineDebug", u"DEBUG");
  force(u"DefineTrace", u"TRACE");
  FDefines.clear();
  for (const String& item : items) CompilerAppendList(FDefines, item, u",");
}

// The path starts with the element name for the project type, for example
// "VisualBasic/Build/Imports/Import". Without any Import node it returns false and leaves FImports
// as it was; otherwise the list is replaced, not extended.
bool TZCVBProjCompilerAction::LoadCompilerOtherSettings(const TXMLNode& root) {
  const std::vector<TXMLNode> imports = root.SelectNodes(GetCompilerTypeInProjectFile() + u"/Build/Imports/Import");
  if (imports.empty()) return false;
  FImports.clear();
  for (const TXMLNode& import : imports) CompilerAppendList(FImports, import.GetAttribute(u"Namespace"), u",");
  return true;
}

// Lists the project reference and the settings made on the action itself. The options that the
// Load methods fill, such as FImports or FOptionStrict, are not among them.
KX_REGISTER_CLASS(TZCVBProjCompilerAction, TZCCustomVBDotNetCompilerAction) {
  c.Attribute<SerializeAsAttribute>(u"action.vb.net.project");
  c.Property(u"ProjectFile", &T::FProjectFile);
  c.Property(u"ConfigName", &T::FConfigName);
  c.Property(u"CFResGen", &T::FCFResGen);
  c.Property(u"LibLocations", &T::FLibLocations);
  c.Property(u"SDKPath", &T::FSDKPath);
  c.Property(u"CopyConfigFiles", &T::FCopyConfigFiles).Default(false);
}
KX_ACTION_CLASS(TZCVBProjCompilerAction, {.ActionName = u"Microsoft VB.Net Project Compiler", .Keywords = u"Visual Basic"});

}  // namespace ZCDotNetFrameWork
