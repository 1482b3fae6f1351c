/*
 * Three actions that each run one Sandcastle tool. Each takes its executable path from the shared
 * options object, its starting folder from one of its own file settings, and its arguments from
 * GetCommandLine. The two helpers at the top serve them: one derives the starting folder, the
 * other reads the files of a named file set for MRefBuilder. Settings stay unexpanded in the
 * fields, so Validate and the descriptions work on the text as entered, while expansion happens
 * when the folder or the command line is built.
 */
#include "ZCSandCastleActions.h"

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Reflection.h"
#include "ZCDotNetToolSupport.h"
#include "ZCSandCastleOptions.h"

namespace ZCDotNetFrameWork {

namespace {

// The folder of the expanded file; none when it is empty or does not expand.
String SandCastleWorkingFolder(TZCAction& action, const String& file) {
  String expanded;
  if (!action.TryExpandExpression(u"Working Directory", file, expanded, false) || expanded.empty()) return String();
  // An output file of C:\docs\out\reflection.xml gives C:\docs\out.
  return TPathUtils::ExtractFileDir(expanded);
}

// The current files of the named file set, one a line; none when there is no such file set. The set is held
// only while its list is read, and given back whatever it turns out to be.
std::vector<String> SandCastleFileSetFiles(TZCAction& action, const String& name) {
  // Declared outside the block because it has to outlive the hold on the file set; it stays empty
  // when the object is not a file set.
  String text;
  {
    TAcquiredProjectObject held(action.GetProjectObjectService(), name, cFileSetObjectCategory);
    if (const Ref<IZCFileSet> set = Supports<IZCFileSet>(held.Object()))
      text = set->GetFileListAsString(TFileSetQuoteType::qtNone, String(u"\r\n"));
  }
  TStringList lines;
  // The list arrives as one string parted by line breaks, so "a.dll", a break and "b.dll" become
  // two rows. Empty rows are dropped below, as each would otherwise become an empty argument.
  lines.SetText(text);
  std::vector<String> files;
  for (Integer i = 0; i < lines.Count(); ++i)
    if (!lines.Strings(i).empty()) files.push_back(lines.Strings(i));
  return files;
}

}  // namespace

// ---- MRefBuilder ---------------------------------------------------------------------------------------------

String TZCSandCastleMRefBuilderAction::GetExecutable() {
  // The options object is nil when it is not registered; the path is then empty, just as when no
  // path is set.
  const Ref<IZCSandCastleOptions> options = SandCastleOptions();
  return options ? options->GetMRefBuilderPath() : String();
}

// The executable passed in is ignored: the tool starts in the folder of its output file, and
// relative paths in its arguments resolve from there.
String TZCSandCastleMRefBuilderAction::GetStartingDir(const String&) {
  return SandCastleWorkingFolder(*this, FOutputFile);
}

// File set names are added as they come, while rows are expanded first, with label naming the
// setting in that call. Nothing is returned, so a bad row never fails the command line; the caller
// goes on with the rows that are left.
void TZCSandCastleMRefBuilderAction::AddFiles(ICommandLineBuilder* builder, bool useFileSet, const String& fileSet,
                                              TStrings* rows, const char16_t* label, const String& name) {
  if (useFileSet) {
    for (const String& file : SandCastleFileSetFiles(*this, fileSet)) builder->AddArgument(name, file, TQuoted::qtAutoDouble);
    return;
  }
  for (Integer i = 0; i < rows->Count(); ++i) {
    String file;
    // A row that does not expand is left out after its message.
    if (TryExpandExpression(label, rows->Strings(i), file, false) && !file.empty())
      builder->AddArgument(name, file, TQuoted::qtAutoDouble);
  }
}

bool TZCSandCastleMRefBuilderAction::GetCommandLine(ICommandLineBuilder* builder) {
  // The input assemblies are bare arguments with an empty name, so they need no separator and can
  // go in before it is set.
  AddFiles(builder, FUseInputFileSet, FInputFileSetName, &FAssemblies, u"Assembly", String());
  // Must come before the named arguments: their name and value are joined by a colon, so /dep with
  // core.dll becomes /dep:core.dll.
  builder->SetDefValueSep(u":");
  AddFiles(builder, FUseDependencyFileSet, FDependencyFileSetName, &FDependencyAssemblies, u"Dependency Assembly",
           u"/dep");
  String output;
  // Unlike a bad assembly row, an output file that does not expand ends the build with false,
  // leaving the builder partly filled.
  if (!TryExpandExpression(u"Output File", FOutputFile, output, false)) return false;
  builder->AddArgument(u"/out", output, TQuoted::qtAutoDouble);
  // The switch is written in both states, so the result does not hang on the tool's own default.
  builder->AddArgument(FIncludeInternal ? u"/internal+" : u"/internal-", String(), TQuoted::qtNone);
  // Logged last so that the message holds all the arguments added above.
  SendMessage(u"Calling MRefBuilder with parameters: " + builder->GetAsLogString(), TStatusTag::Information);
  return true;
}

bool TZCSandCastleMRefBuilderAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TZCExecuteAbstractAction::Validate(error);
  // Counts the rows as entered. A row that later fails to expand still satisfies this check.
  if (!FUseInputFileSet && FAssemblies.Count() == 0) {
    error->AddError(u"Assemblies", u"One or more input assemblies must be specified", nullptr);
    result = false;
  }
  // Only the source in use is checked, so a file set name is not demanded while the rows are used.
  // RequireSetting stands left of && so that it runs, and reports, even when an earlier check has
  // failed.
  if (FUseInputFileSet)
    result = RequireSetting(error, FInputFileSetName, u"Input File Set",
                            u"The file set to retrieve the input assemblies from must be specified") &&
             result;
  return RequireSetting(error, FOutputFile, u"Output File", u"An output file must be specified") && result;
}

String TZCSandCastleMRefBuilderAction::GetFormattedDescription() {
  // Shows the file set by name, since its files are not known without reading it; for rows the
  // count is enough.
  if (FUseInputFileSet) return GetActionName() + Format(u" [ %s ]", {FInputFileSetName});
  return GetActionName() + Format(u" [ Assemblies: %s ]", {IntToStr(FAssemblies.Count())});
}

// The two assembly lists are published through accessors because the fields are private and an
// assignment has to copy the rows.
KX_REGISTER_CLASS(TZCSandCastleMRefBuilderAction, TZCExecuteAbstractAction) {
  c.Attribute<SerializeAsAttribute>(u"action.sandcastle.mrefbuilder");
  c.Property(u"UseInputFileSet", &T::FUseInputFileSet).Default(false);
  c.Property(u"InputFileSetName", &T::FInputFileSetName);
  c.Property(u"Assemblies", &T::GetAssemblies, &T::SetAssemblies);
  c.Property(u"OutputFile", &T::FOutputFile);
  c.Property(u"DependencyAssemblies", &T::GetDependencyAssemblies, &T::SetDependencyAssemblies);
  c.Property(u"UseDependencyFileSet", &T::FUseDependencyFileSet).Default(false);
  c.Property(u"DependencyFileSetName", &T::FDependencyFileSetName);
  c.Property(u"IncludeInternal", &T::FIncludeInternal).Default(false);
  c.Property(u"IncludeNamespace", &T::FIncludeNamespace).Default(true);
}
KX_ACTION_CLASS(TZCSandCastleMRefBuilderAction, {.ActionName = u"SandCastle - MRefBuilder"});

// ---- BuildAssembler ------------------------------------------------------------------------------------------

String TZCSandCastleBuildAssemblerAction::GetExecutable() {
  const Ref<IZCSandCastleOptions> options = SandCastleOptions();
  return options ? options->GetBuildAssemblerPath() : String();
}

// Starts in the folder of the configuration file, so relative paths are resolved from there.
String TZCSandCastleBuildAssemblerAction::GetStartingDir(const String&) {
  return SandCastleWorkingFolder(*this, FConfigFile);
}

// Both files are expanded before the result is decided, so one run brings up the messages for a
// bad manifest and a bad configuration together. An early return after the manifest would hide the
// second.
bool TZCSandCastleBuildAssemblerAction::GetCommandLine(ICommandLineBuilder* builder) {
  builder->SetDefValueSep(u":");
  String manifest, config;
  const bool manifestOk = TryExpandExpression(u"Manifest", FManifestFile, manifest, true);
  if (manifestOk) builder->AddArgument(String(), manifest, TQuoted::qtAutoDouble);
  const bool configOk = TryExpandExpression(u"Configuration", FConfigFile, config, true);
  if (configOk) builder->AddArgument(u"/config", config, TQuoted::qtAutoDouble);
  return manifestOk && configOk;
}

// Each RequireSetting call is placed before && result, so two empty settings give two errors in
// one pass.
bool TZCSandCastleBuildAssemblerAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TZCExecuteAbstractAction::Validate(error);
  result = RequireSetting(error, FManifestFile, u"Manifest", u"The Manifest file must be specified") && result;
  return RequireSetting(error, FConfigFile, u"Configuration", u"The Configuration file must be specified") && result;
}

String TZCSandCastleBuildAssemblerAction::GetFormattedDescription() {
  return GetActionName() + Format(u" [ %s ]", {FManifestFile});
}

KX_REGISTER_CLASS(TZCSandCastleBuildAssemblerAction, TZCExecuteAbstractAction) {
  c.Attribute<SerializeAsAttribute>(u"action.sandcastle.buildassembler");
  c.Property(u"ManifestFile", &T::FManifestFile);
  c.Property(u"ConfigFile", &T::FConfigFile);
}
KX_ACTION_CLASS(TZCSandCastleBuildAssemblerAction, {.ActionName = u"SandCastle - BuildAssembler"});

// ---- XslTransform --------------------------------------------------------------------------------------------

String TZCSandCastleXslTransformAction::GetExecutable() {
  const Ref<IZCSandCastleOptions> options = SandCastleOptions();
  return options ? options->GetXslTransformPath() : String();
}

// Starts beside the input file, not the output file as MRefBuilder does.
String TZCSandCastleXslTransformAction::GetStartingDir(const String&) {
  return SandCastleWorkingFolder(*this, FXslInputFile);
}

bool TZCSandCastleXslTransformAction::GetCommandLine(ICommandLineBuilder* builder) {
  builder->SetDefValueSep(u":");
  // The /xsl switches follow the order of the rows. A row that fails to expand, or expands to
  // nothing, is skipped without failing the command line.
  for (Integer i = 0; i < FTransformFiles.Count(); ++i) {
    String file;
    if (TryExpandExpression(u"Transform File", FTransformFiles.Strings(i), file, false) && !file.empty())
      builder->AddArgument(u"/xsl", file, TQuoted::qtAutoDouble);
  }
  String input, output;
  // Input and output are both needed, so a failure of either ends the build with false, unlike a
  // failed transform row.
  if (!TryExpandExpression(u"Input File", FXslInputFile, input, false)) return false;
  builder->AddArgument(String(), input, TQuoted::qtAutoDouble);
  // The tool reads the rows as typed.
  for (Integer i = 0; i < FArguments.Count(); ++i)
    if (!FArguments.Strings(i).empty()) builder->AddArgument(u"/arg", FArguments.Strings(i), TQuoted::qtNone);
  if (!TryExpandExpression(u"Output File", FOutputFile, output, false)) return false;
  builder->AddArgument(u"/out", output, TQuoted::qtAutoDouble);
  SendMessage(u"Calling XslTransform with parameteres: " + builder->GetAsLogString(), TStatusTag::Information);
  return true;
}

// Reports all the missing settings in one pass: no check returns early, and result can only go
// from true to false.
bool TZCSandCastleXslTransformAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TZCExecuteAbstractAction::Validate(error);
  result = RequireSetting(error, FOutputFile, u"Output File", u"An output file must be specified") && result;
  result = RequireSetting(error, FXslInputFile, u"Input File", u"An input file must be specified") && result;
  if (FTransformFiles.Count() == 0) {
    error->AddError(u"Transform Files", u"One or more transform files need to be specified", nullptr);
    result = false;
  }
  return result;
}

String TZCSandCastleXslTransformAction::GetFormattedDescription() {
  return GetActionName() + Format(u" [ %s ]", {FXslInputFile});
}

// The property InputFile maps to the field FXslInputFile. The published string, not the field
// name, is what the property is known by, so the field can be renamed without touching it.
KX_REGISTER_CLASS(TZCSandCastleXslTransformAction, TZCExecuteAbstractAction) {
  c.Attribute<SerializeAsAttribute>(u"action.sandcastle.xsltransform");
  c.Property(u"Arguments", &T::GetArguments, &T::SetArguments);
  c.Property(u"InputFile", &T::FXslInputFile);
  c.Property(u"OutputFile", &T::FOutputFile);
  c.Property(u"TransformFiles", &T::GetTransformFiles, &T::SetTransformFiles);
}
KX_ACTION_CLASS(TZCSandCastleXslTransformAction, {.ActionName = u"SandCastle - XslTransform"});

}  // namespace ZCDotNetFrameWork
