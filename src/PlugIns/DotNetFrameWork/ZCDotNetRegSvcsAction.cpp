/*
 * Turns the settings of one action into a regsvcs command line that installs or removes serviced
 * components. The create mode picks the leading switches and also decides which later options
 * apply, and the assembly path comes last. Texts may hold expressions, so they are expanded while
 * the line is built, and a failed expansion stops the build with false.
 */
#include "ZCDotNetRegSvcsAction.h"

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Reflection.h"

namespace ZCDotNetFrameWork {

// With the default mode, application name Shop and assembly a.dll, the arguments come out in this
// order: /fc, /appname with Shop, /reconfig, a.dll.
bool TRegsvcsAction::GetCommandLine(ICommandLineBuilder* builder) {
  const auto bare = [&](const char16_t* option) { builder->AddArgument(option, String(), TQuoted::qtNone); };
  // A text option only when it expands to something; false when it does not expand.
  const auto optional = [&](const char16_t* option, const char16_t* label, const String& value) {
    String expanded;
    if (!TryExpandExpression(label, value, expanded, false)) return false;
    // An empty result still counts as success: the option is left out and the build goes on.
    if (!expanded.empty()) builder->AddArgument(option, expanded, TQuoted::qtAutoDouble);
    return true;
  };
  switch (FCreateMode) {
    case TSvcCreateMode::raFindCreate: bare(u"/fc"); break;
    // This mode needs two switches, /exapp being added to the same /fc that raFindCreate uses.
    case TSvcCreateMode::raFindExpect: bare(u"/fc"); bare(u"/exapp"); break;
    case TSvcCreateMode::raCreate: bare(u"/c"); break;
    case TSvcCreateMode::raUninstall: bare(u"/u"); break;
  }
  builder->SetDefValueSep(u":");
  if (!optional(u"/appdir", u"Application Root Directory", FAppRootDir)) return false;
  if (!optional(u"/appname", u"Application Name", FAppName)) return false;
  if (!optional(u"/parname", u"COM+ Partition Name", FPartitionName)) return false;
  // Uninstalling skips these options, so settings left over from an install mode do no harm.
  if (FCreateMode != TSvcCreateMode::raUninstall) {
    if (FComponentsOnly) bare(u"/componly");
    if (FUseExistingTypeLibrary) bare(u"/extlb");
    // Plain creation gets neither switch; the two find modes always get exactly one.
    if (FCreateMode != TSvcCreateMode::raCreate) bare(FNoReconfigure ? u"/noreconfig" : u"/reconfig");
    if (!optional(u"/tlb", u"TLB Filename", FTlbFileName)) return false;
  }
  if (FQuietMode) bare(u"/q");
  String assembly;
  if (!TryExpandExpression(u"Assembly File Path", FAssemblyFile, assembly, true)) return false;
  builder->AddArgument(String(), assembly, TQuoted::qtAutoDouble);
  return true;
}

// Ignores the executable's own path and gives an empty string when the assembly does not expand.
String TRegsvcsAction::GetStartingDir(const String&) {
  String assembly;
  if (!TryExpandExpression(u"Assembly File Path", FAssemblyFile, assembly, false)) return String();
  return TPathUtils::ExtractFileDir(assembly);
}

void TRegsvcsAction::BeforeExecute(ICommandLineBuilder* builder) {
  TZCDotNetAction::BeforeExecute(builder);
  SendMessage(u"Command line : regsvcs " + builder->GetAsLogString(), TStatusTag::Information);
}

// Looks only at the unexpanded text; expansion failures surface later in GetCommandLine.
bool TRegsvcsAction::Validate(const Ref<IZCActionValidationError>& error) {
  if (!FAssemblyFile.empty()) return true;
  error->AddError(u"Assembly File Name", u"No Assembly specified to register.", nullptr);
  return false;
}

String TRegsvcsAction::GetFormattedDescription() { return GetActionName() + Format(u" [ %s ]", {FAssemblyFile}); }

KX_REGISTER_CLASS(TRegsvcsAction, TZCDotNetAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.regsvcs.execute");
  c.Property(u"AssemblyFile", &T::FAssemblyFile);
  c.Property(u"AppRootDir", &T::FAppRootDir);
  c.Property(u"AppName", &T::FAppName);
  // Defaults given here repeat the field initialisers in the header, so change both together.
  c.Property(u"CreateMode", &T::FCreateMode).Default(TSvcCreateMode::raFindCreate);
  c.Property(u"ComponentsOnly", &T::FComponentsOnly).Default(false);
  c.Property(u"UseExistingTypeLibrary", &T::FUseExistingTypeLibrary).Default(false);
  c.Property(u"NoReconfigure", &T::FNoReconfigure).Default(false);
  c.Property(u"PartitionName", &T::FPartitionName);
  c.Property(u"TlbFileName", &T::FTlbFileName);
  c.Property(u"QuietMode", &T::FQuietMode).Default(false);
}
KX_ACTION_CLASS(TRegsvcsAction, {.ActionName = u"Serviced Components Installation Tool  [REGSVCS]"});

}  // namespace ZCDotNetFrameWork
