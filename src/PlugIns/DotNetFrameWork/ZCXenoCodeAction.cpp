/*
 * Builds and judges one run of the XenoCode command-line tool. The tool's path comes from the
 * shared options object, looked up by the generation stored in the action, and that generation
 * also changes which arguments are allowed. Validate checks the settings as typed, while
 * GetCommandLine expands them and checks again, reporting an Error and returning false at the
 * first problem. InterpretResult then treats exit code 0 as the only success.
 */
#include "ZCXenoCodeAction.h"

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Reflection.h"
#include "ZCDotNetToolSupport.h"

namespace ZCDotNetFrameWork {

TZCXenoCodeAction::TZCXenoCodeAction() {
  // Without an options object a new action starts on the options' own default generation.
  if (const Ref<IZCXenoCodeOptions> options = XenoCodeOptions()) FXenoCodeVersion = options->GetXenoCodeVersion();
}

// Returns an empty string both when the options object is not registered and when no path is known
// for the generation; Validate and AddOutputFolder each test for that.
String TZCXenoCodeAction::GetExecutable() {
  const Ref<IZCXenoCodeOptions> options = XenoCodeOptions();
  return options ? options->GetExe(FXenoCodeVersion) : String();
}

// The tool runs in the folder of the configuration file. If the expression cannot be expanded, the
// result is empty.
String TZCXenoCodeAction::GetStartingDir(const String&) {
  String file;
  if (!TryExpandExpression(u"Configuration File", FConfigFile, file, true)) return String();
  return TPathUtils::ExtractFileDir(file);
}

// Settles the folder, creates it and only then adds the argument. An empty setting falls back to a
// "XenoCode" folder next to the executable, so "/tools/xc.exe" gives "/tools/XenoCode".
bool TZCXenoCodeAction::AddOutputFolder(ICommandLineBuilder* builder) {
  String folder;
  if (!TryExpandExpression(u"Output directory", FOutputFolder, folder, false)) return false;
  if (folder.empty()) {
    // The default lies beside the tool: without one there is no folder to make.
    const String tool = ExpandExpression(GetExecutable(), true);
    if (tool.empty()) {
      SendMessage(u"Target executable not specified.", TStatusTag::Error);
      return false;
    }
    // Checked before the folder is derived, so that no directory is created beside a tool that is
    // not there.
    if (!TPathUtils::FileExists(tool)) {
      OnExeNotFound(tool);
      return false;
    }
    folder = TPathUtils::ExtractFilePath(tool) + u"XenoCode";
  }
  if (!TPathUtils::ForceDirectories(folder)) {
    SendMessage(u"Could not create output folder. Unable to continue.", TStatusTag::Error);
    return false;
  }
  // The 2004 generation gets the folder as a bare argument without a switch; the later ones get it
  // after "/o".
  builder->AddArgument(FXenoCodeVersion == TXenoCodeVersion::XenoCode2004 ? String() : String(u"/o"), folder,
                       TQuoted::qtAutoDouble);
  return true;
}

// Translates the preset into the value of "/p". The default preset adds no argument and still
// succeeds, leaving the choice to the tool; the size and meta presets fail for the 2004
// generation.
bool TZCXenoCodeAction::AddPreset(ICommandLineBuilder* builder) {
  const bool is2004 = FXenoCodeVersion == TXenoCodeVersion::XenoCode2004;
  // Stays null only until the switch is done: each case either sets it or returns, so a new preset
  // needs its own case here before AddArgument uses the value.
  const char16_t* value = nullptr;
  switch (FPreset) {
    case TXenoCodePreset::xcpUseDefault: return true;
    case TXenoCodePreset::xcpAgressive: value = u"aggr"; break;
    case TXenoCodePreset::xcpConservative: value = u"cons"; break;
    case TXenoCodePreset::xcpNull: value = u"null"; break;
    case TXenoCodePreset::xpcSize:
      if (is2004) {
        SendMessage(u"Size preset not applicable for XenoCode 2004", TStatusTag::Error);
        return false;
      }
      value = u"size";
      break;
    case TXenoCodePreset::xpcMeta:
      if (is2004) {
        SendMessage(u"Meta preset not applicable for XenoCode 2004", TStatusTag::Error);
        return false;
      }
      value = u"meta";
      break;
  }
  builder->AddArgument(u"/p", value, TQuoted::qtDouble);
  return true;
}

// Arguments are added in a fixed order: the configuration file and the output folder, which has no
// switch for 2004, come before the switched options. A false return can leave the builder partly
// filled.
bool TZCXenoCodeAction::GetCommandLine(ICommandLineBuilder* builder) {
  builder->SetDefValueSep(u" ");
  const String config = ExpandExpression(FConfigFile, true);
  if (config.empty() || !TPathUtils::FileExists(config)) {
    SendMessage(u"Project/Configuration File not specified or not found. Unable to continue", TStatusTag::Error);
    return false;
  }
  builder->AddArgument(String(), config, TQuoted::qtDouble);
  if (!AddOutputFolder(builder)) return false;
  if (!FMapFile.empty()) builder->AddArgument(u"/m", ExpandExpression(FMapFile, true), TQuoted::qtAutoDouble);
  // Each watermark gets its own "/w", so two entries produce two switches; an empty list adds
  // none.
  for (Integer i = 0; i < FWatermarks.Count(); ++i)
    builder->AddArgument(u"/w", ExpandExpression(FWatermarks.Strings(i), false), TQuoted::qtAutoDouble);
  if (!AddPreset(builder)) return false;
  // The tool takes the phrase only as an argument; the log form shows it masked.
  if (!FPassPhrase.empty()) builder->AddPasswordArgument(u"/passphrase", FPassPhrase, TQuoted::qtDouble);
  if (FEncryptStrings) builder->AddArgument(u"/allstrings", String(), TQuoted::qtNone);
  if (FSuppressMarker) builder->AddArgument(u"/suppressmarker", String(), TQuoted::qtNone);
  String msi, prefix, replacement;
  if (!TryExpandExpression(u"Path to source MSI", FMSIPath, msi, false)) return false;
  if (!msi.empty()) builder->AddArgument(u"/msi", msi, TQuoted::qtAutoDouble);
  if (!TryExpandExpression(u"Path Prefix Pattern", FPathPrefix, prefix, false)) return false;
  if (!TryExpandExpression(u"Path replacement pattern", FPathReplacement, replacement, false)) return false;
  // Tests the expanded texts, which Validate does not see: a pattern made of a variable that
  // expands to nothing passes there and is caught here.
  if (!prefix.empty() && !replacement.empty()) {
    // The two patterns are quoted separately and joined by a space, then added with qtNone,
    // because quoting the joined text would turn them into one value. Patterns src and out give
    // "src" "out" after the switch.
    builder->AddArgument(u"/pathmap",
                         QuoteArgumentText(prefix, TQuoted::qtDouble) + u" " +
                             QuoteArgumentText(replacement, TQuoted::qtDouble),
                         TQuoted::qtNone);
  } else if (!prefix.empty() || !replacement.empty()) {
    SendMessage(u"You must specify both a path prefix pattern and a path replacement pattern (or neither)",
                TStatusTag::Error);
    return false;
  }
  // The command line goes to the log only when there is no pass phrase.
  if (FPassPhrase.empty())
    SendMessage(u"Using command-line: " + builder->GetAsLogString(), TStatusTag::Information);
  return true;
}

bool TZCXenoCodeAction::InterpretResult(Integer exitCode) {
  if (exitCode == 0)
    SendMessage(u"Done", TStatusTag::Success);
  else
    SendMessage(u"Return value is: " + ToolExitCodeText(exitCode), TStatusTag::Error);
  return exitCode == 0;
}

// Collects every problem instead of stopping at the first, so the user sees them together.
bool TZCXenoCodeAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TZCExecuteAbstractAction::Validate(error);
  if (GetExecutable().empty()) {
    const Ref<IZCXenoCodeOptions> options = XenoCodeOptions();
    // Hands over the options object, since the missing path is a setting there and not a field of
    // this action.
    error->AddError(u"XenoCode Option", u"XenoCode Executable path not set", Supports<IZCOptionsObject>(options.get()));
    result = false;
  }
  // RequireSetting stands to the left of && so that it runs, and reports, even when result is
  // already false.
  result = RequireSetting(error, FConfigFile, u"Configuration File", u"Configuration file is not set") && result;
  if (FPathPrefix.empty() && !FPathReplacement.empty()) {
    error->AddError(u"Path Prefix", u"You must specify a path prefix pattern if you specify a path replacement pattern",
                    nullptr);
    result = false;
  }
  if (!FPathPrefix.empty() && FPathReplacement.empty()) {
    error->AddError(u"Path Replacement",
                    u"You must specify a path replacement pattern if you specify a path prefix pattern", nullptr);
    result = false;
  }
  return result;
}

String TZCXenoCodeAction::GetFormattedDescription() { return GetActionName() + Format(u" [ %s ]", {FConfigFile}); }

KX_REGISTER_CLASS(TZCXenoCodeAction, TZCExecuteAbstractAction) {
  c.Attribute<SerializeAsAttribute>(u"action.xenocode.execute");
  c.Property(u"ConfigFile", &T::FConfigFile);
  c.Property(u"OutputFolder", &T::FOutputFolder);
  c.Property(u"MapFile", &T::FMapFile);
  c.Property(u"Watermarks", &T::GetWatermarks, &T::SetWatermarks);
  c.Property(u"Preset", &T::FPreset).Default(TXenoCodePreset::xcpUseDefault);
  c.Property(u"PassPhrase", &T::FPassPhrase).Attribute<SerializeEncryptedAttribute>(u"");
  c.Property(u"EncryptStrings", &T::FEncryptStrings).Default(false);
  // Has no declared default, unlike the preset and the flags: the constructor takes the starting
  // value from the options, so it can differ between installations.
  c.Property(u"XenoCodeVersion", &T::FXenoCodeVersion);
  c.Property(u"PathPrefix", &T::FPathPrefix);
  c.Property(u"PathReplacement", &T::FPathReplacement);
  c.Property(u"SuppressMarker", &T::FSuppressMarker).Default(false);
  c.Property(u"MSIPath", &T::FMSIPath);
}
KX_ACTION_CLASS(TZCXenoCodeAction, {.ActionName = u"XenoCode"});

}  // namespace ZCDotNetFrameWork
