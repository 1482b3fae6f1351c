/*
 * Builds and judges one Dotfuscator run on top of the shared execute action, which supplies the
 * launching. The program's path comes from the registered option object, while the configuration
 * file, switches and property overrides come from the action's own fields. The configuration path
 * is expanded separately for the starting folder and for the command line, so both follow the same
 * project values. Verbosity shapes the switches as well as the messages: a quiet run logs no
 * command line and ends with a plain "Done". The registration at the end exposes the fields under
 * the names that the alias and help lists use as keys.
 */
#include "ZCDotfuscatorAction.h"

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Reflection.h"
#include "ZCDotNetToolSupport.h"
#include "ZCDotfuscatorOptions.h"

namespace ZCDotNetFrameWork {

TZCDotfuscatorAction::TZCDotfuscatorAction() {
  FLiveCapture = true;
  FRedirectStdErr = true;
}

// Empty when the option object is not registered or holds no path; Validate relies on this to
// report the missing program.
String TZCDotfuscatorAction::GetExecutable() {
  const Ref<IZCDotfuscatorOptions> options = DotfuscatorOptions();
  return options ? options->GetDotfuscatorExe() : String();
}

// The tool starts in the folder of its configuration file, whatever the executable is; a path that
// does not expand gives "".
String TZCDotfuscatorAction::GetStartingDir(const String&) {
  String file;
  if (!TryExpandExpression(u"Configuration File", FConfigurationFile, file, true)) return String();
  return TPathUtils::ExtractFileDir(file);
}

bool TZCDotfuscatorAction::BeforeGetCommandLine() {
  // Programs here have no window; the setting is kept for projects that carry it.
  FHideWindow = !FShowDotfuscatorWindow;
  return true;
}

bool TZCDotfuscatorAction::GetCommandLine(ICommandLineBuilder* builder) {
  // Switches go in unquoted because the one part that may need quotes, a property value, is quoted
  // on its own before it gets here.
  const auto bare = [&](const String& text) { builder->AddArgument(text, String(), TQuoted::qtNone); };
  if (FVerbosity == TZCDotfuscatorVerbosity::dvQuiet) bare(u"/q");
  if (FVerbosity == TZCDotfuscatorVerbosity::dvVerbose) bare(u"/v");
  if (FInvestigateOnly) bare(u"/i");
  String properties;
  for (Integer i = 0; i < FProperties.Count(); ++i) {
    // Skips lines too short for a name, "=" and a value: "A=" has 2 characters and is dropped,
    // "A=1" has 3 and is kept.
    if (FProperties.Strings(i).size() <= 2) continue;
    const String name = ExpandExpression(FProperties.Names(i), true);
    const String value = ExpandExpression(FProperties.ValueFromIndex(i), true);
    // Only the value is quoted, so "=" and "," stay readable as separators. The lines A=1 and B=2,
    // needing no quotes, give "A=1,B=2," here.
    properties += name + u"=" + QuoteArgumentText(value, TQuoted::qtAutoDouble) + u",";
  }
  if (!properties.empty()) {
    // Drops the comma after the last pair; the guard matters because pop_back on an empty string
    // is undefined. The example ends as /p=A=1,B=2, and without kept properties no /p is written.
    properties.pop_back();
    bare(u"/p=" + properties);
  }
  String config;
  if (!TryExpandExpression(u"Configuration File", FConfigurationFile, config, true)) return false;
  // Checked after expansion, since the typed text may hold references that name no file as they
  // stand.
  if (!TPathUtils::FileExists(config)) {
    SendMessage(u"Error: Configuration file does not exists or not specified", TStatusTag::Error);
    return false;
  }
  // The configuration file follows all switches and is passed as a value without an option name.
  builder->AddArgument(String(), config, TQuoted::qtDouble);
  if (FVerbosity != TZCDotfuscatorVerbosity::dvQuiet)
    SendMessage(u"Using commandline: " + builder->GetAsLogString(), TStatusTag::Information);
  return true;
}

// Only exit code 0 is a success. Verbosity changes the wording of a success, but a failure reports
// its code even in a quiet run.
bool TZCDotfuscatorAction::InterpretResult(Integer exitCode) {
  if (exitCode != 0)
    SendMessage(u"Return value is: " + ToolExitCodeText(exitCode), TStatusTag::Error);
  else if (FVerbosity == TZCDotfuscatorVerbosity::dvQuiet)
    SendMessage(u"Done", TStatusTag::Success);
  else
    SendMessage(u"Return value is: " + ToolExitCodeText(exitCode), TStatusTag::Success);
  return exitCode == 0;
}

// Collects instead of stopping at the first problem, so a missing program and a missing
// configuration file are both reported.
bool TZCDotfuscatorAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = true;
  if (GetExecutable().empty()) {
    const Ref<IZCDotfuscatorOptions> options = DotfuscatorOptions();
    error->AddError(u"Dotfuscation Option", u"Dotfuscator Executable path not set",
                    Supports<IZCOptionsObject>(options.get()));
    result = false;
  }
  // RequireSetting stands left of && so that it still runs, and reports, when result is already
  // false.
  return RequireSetting(error, FConfigurationFile, u"Configuration File", u"Configuration file is not set") && result;
}

String TZCDotfuscatorAction::GetFormattedDescription() {
  return GetActionName() + Format(u" [ %s ]", {FConfigurationFile});
}

void TZCDotfuscatorAction::GetPropertyAlias(TStrings* list) {
  TZCExecuteAbstractAction::GetPropertyAlias(list);
  AddToolLines(list, {u"[Dotfuscator]", u"InvestigateOnly=Investigate Only", u"Properties=Properties",
                      u"ConfigurationFile=Configuration File", u"Verbosity=Verbosity",
                      u"ShowDotfuscatorWindow=Show Dotfuscator Window"});
}

// The text left of each "=" must equal a property name registered below; the right side is the
// help shown for it.
void TZCDotfuscatorAction::GetPropertyHelp(TStrings* list) {
  TZCExecuteAbstractAction::GetPropertyHelp(list);
  AddToolLines(
      list,
      {u"InvestigateOnly=If activated, Dotfuscator runs without writing anything to the output. For testing only",
       u"Properties=List of additional properties need\u00e9d to configure the configuration file. Optional",
       u"ConfigurationFile=THe file containing the configuration for the obfuscation. This file should be created in "
       u"the Dotfuscator GUI. Required",
       u"Verbosity=Sets the analysis report level.",
       u"ShowDotfuscatorWindow=Show Dotfuscator window, useful for community edition as it pops up a dialog"});
}

// The defaults given here repeat the field initialisers in the header, so a change to one needs
// the same change in the other. Properties goes through its accessors because the list is private
// and is copied on assignment, with nil clearing it.
KX_REGISTER_CLASS(TZCDotfuscatorAction, TZCExecuteAbstractAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotfuscator.execute");
  c.Property(u"InvestigateOnly", &T::FInvestigateOnly).Default(false);
  c.Property(u"Properties", &T::GetProperties, &T::SetProperties);
  c.Property(u"ConfigurationFile", &T::FConfigurationFile);
  c.Property(u"Verbosity", &T::FVerbosity).Default(TZCDotfuscatorVerbosity::dvNormal);
  c.Property(u"ShowDotfuscatorWindow", &T::FShowDotfuscatorWindow).Default(false);
}
KX_ACTION_CLASS(TZCDotfuscatorAction, {.ActionName = u"Dotfuscator"});

}  // namespace ZCDotNetFrameWork
