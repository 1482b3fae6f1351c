/*
 * Builds the argument list for aspnet_compiler from the action's settings and logs it before the
 * run. GetCommandLine first names the application, then adds the target or rebuild options, then
 * the signing options. It returns false as soon as a needed value cannot be expanded, which leaves
 * the builder partly filled.
 */
#include "ZCASPNetCompilerAction.h"

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "RTL/Reflection.h"

namespace ZCDotNetFrameWork {

bool TASPNetCompilerAction::GetCommandLine(ICommandLineBuilder* builder) {
  // Adds a switch that stands alone, with an empty value and no quoting.
  const auto bare = [&](const char16_t* option) { builder->AddArgument(option, String(), TQuoted::qtNone); };
  // Expands the value before adding it. The label tells the expander which setting is meant, and
  // false makes GetCommandLine give up at once.
  const auto required = [&](const char16_t* option, const char16_t* label, const String& value) {
    String expanded;
    if (!TryExpandExpression(label, value, expanded, true)) return false;
    builder->AddArgument(option, expanded, TQuoted::qtAutoDouble);
    return true;
  };
  // The application is named either by its metabase path or by its virtual path. The physical path
  // is added only in apVirtualPhysical mode, after the virtual one.
  if (FUsePathSpecifier == TPathSpecifier::apMetabase) {
    if (!required(u"-m", u"Full IIS Metabase Path", FFullMetabasePath)) return false;
  } else {
    if (!required(u"-v", u"Virtual Directory Path", FVirtualDirPath)) return false;
    if (FUsePathSpecifier == TPathSpecifier::apVirtualPhysical &&
        !required(u"-p", u"Physical Directory Path", FPhysicalDirPath))
      return false;
  }
  // The options for updatable output, overwriting, debug data and fixed names are sent only
  // together with a target directory. A full rebuild is considered only without one, so
  // FFullRebuild has no effect while FUseTargetDir is set.
  if (FUseTargetDir) {
    if (FMakeUpdatable) bare(u"-u");
    if (FOverwrite) bare(u"-f");
    if (FDebug) bare(u"-d");
    // The empty option name makes the target directory a plain argument with no switch before it.
    if (!required(u"", u"Target Directory Path", FTargetDirPath)) return false;
    if (FFixedNames) bare(u"-fixednames");
  } else if (FFullRebuild) {
    bare(u"-c");
  }
  if (FErrorStack) bare(u"-errorstack");
  // With snNone neither branch runs, and a key file or container name still held in the fields is
  // ignored.
  if (FUseStrongName == TStrongName::snKeyFile) {
    if (!required(u"-keyfile", u"Key File Path", FKeyFilePath)) return false;
  } else if (FUseStrongName == TStrongName::snKeyContainer) {
    if (!required(u"-keycontainer", u"Key Container Name", FKeyContainerName)) return false;
    if (FAllowPartiallyTrusted) bare(u"-aptca");
    if (FDelaySigning) bare(u"-delaySign");
  }
  return true;
}

String TASPNetCompilerAction::GetStartingDir(const String&) {
  String folder;
  // An expansion that fails gives an empty folder here and does not stop the action.
  return TryExpandExpression(u"Starting Directory", FStartingDirectory, folder, false) ? folder : String();
}

void TASPNetCompilerAction::BeforeExecute(ICommandLineBuilder* builder) {
  TZCDotNetAction::BeforeExecute(builder);
  SendMessage(u"Command Line: " + GetDotNetTool() + u" " + builder->GetAsLogString(), TStatusTag::Information);
}

String TASPNetCompilerAction::GetFormattedDescription() {
  // Shows the path as typed, with variables unexpanded. In apVirtualPhysical mode the virtual path
  // is shown, not the physical one.
  return GetActionName() +
         Format(u" [ %s ]", {FUsePathSpecifier == TPathSpecifier::apMetabase ? FFullMetabasePath : FVirtualDirPath});
}

// The defaults given here repeat the field initialisers in the header, so change both together.
KX_REGISTER_CLASS(TASPNetCompilerAction, TZCDotNetAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.asp.net.compiler");
  c.Property(u"UsePathSpecifier", &T::FUsePathSpecifier).Default(TPathSpecifier::apVirtual);
  c.Property(u"FullMetabasePath", &T::FFullMetabasePath);
  c.Property(u"VirtualDirPath", &T::FVirtualDirPath);
  c.Property(u"PhysicalDirPath", &T::FPhysicalDirPath);
  c.Property(u"MakeUpdatable", &T::FMakeUpdatable).Default(false);
  c.Property(u"Overwrite", &T::FOverwrite).Default(false);
  c.Property(u"Debug", &T::FDebug).Default(false);
  c.Property(u"UseTargetDir", &T::FUseTargetDir).Default(false);
  c.Property(u"TargetDirPath", &T::FTargetDirPath);
  c.Property(u"FullRebuild", &T::FFullRebuild).Default(false);
  c.Property(u"UseStrongName", &T::FUseStrongName).Default(TStrongName::snNone);
  c.Property(u"KeyFilePath", &T::FKeyFilePath);
  c.Property(u"KeyContainerName", &T::FKeyContainerName);
  c.Property(u"AllowPartiallyTrusted", &T::FAllowPartiallyTrusted).Default(false);
  c.Property(u"DelaySigning", &T::FDelaySigning).Default(false);
  c.Property(u"FixedNames", &T::FFixedNames).Default(false);
  c.Property(u"ErrorStack", &T::FErrorStack).Default(false);
  c.Property(u"StartingDirectory", &T::FStartingDirectory);
}
KX_ACTION_CLASS(TASPNetCompilerAction, {.ActionName = u"Precompile ASP.NET 2.0 Application"});

}  // namespace ZCDotNetFrameWork
