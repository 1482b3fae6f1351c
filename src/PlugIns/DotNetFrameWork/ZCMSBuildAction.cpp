/*
 * Builds the command line for an MSBuild project and counts the errors and warnings in what the
 * engine prints. The engine is located from the architecture and the MSBuild version, and the same
 * lookup serves the early check, the executable and the choice of parallel switches. With
 * structured logging on, each output line goes to the helper; with it off, the base takes the text
 * and the summary lines feed the same counters. The helper's counts are reset by
 * AfterGetCommandLine and sent as metrics by InterpretResult.
 */
#include "ZCMSBuildAction.h"

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCDotNetToolResolver.h"

namespace ZCDotNetFrameWork {

namespace {

// Indexed by the number of FLogLevel, so the order must follow TMSLogLevel: llNormal is 2 and
// picks /v:normal. A new level needs an entry at the same position.
const char16_t* const kMSBuildVerbosities[] = {u"/v:quiet", u"/v:minimal", u"/v:normal", u"/v:detailed",
                                               u"/v:diagnostic"};

// The count written before marker on a summary line; 0 when that is no number.
Integer MSBuildSummaryCount(const String& line, const char16_t* marker) {
  const size_t at = line.find(marker);
  // -1 means the marker is absent, which lets the caller tell an unrelated line from a summary
  // that counts zero.
  if (at == String::npos) return -1;
  Integer count = 0;
  // Drops the character just before the marker. In "    3 Warning(s)" the marker is at 6, so the
  // first five characters are kept and trim to "3". A marker at 0 is handled apart, because 0 - 1
  // would wrap round in size_t.
  return TryStrToInt(Trim(line.substr(0, at == 0 ? 0 : at - 1)), count) ? count : 0;
}

// Mono's build engine reads the switches of parallel builds and node reuse (/m, /m:N, /nr:false) as more
// project files and stops, so they are left out for it.
bool TakesParallelSwitches(const String& engine) {
  const String name = TPathUtils::ExtractFileName(engine);
  // Compares the name without its extension and without regard to case, so xbuild and XBuild.exe
  // are both recognised. An empty path counts as an engine that takes the switches.
  return !AnsiSameText(name.substr(0, name.size() - TPathUtils::ExtractFileExt(name).size()), u"xbuild");
}

}  // namespace

String QuoteMSBuildArg(const String& value) {
  String text = StripQuotes(value);
  if (!text.empty() && text.back() == u'\\' && (text.size() == 1 || text[text.size() - 2] != u'\\')) text += u'\\';
  return u"\"" + text + u"\"";
}

// The helper receives this while the action is still being constructed, which works because its
// constructor only stores the pointer.
TMSBuildAction::TMSBuildAction()
    : FProperties(std::make_unique<TStringList>()),
      FOutput(std::make_unique<TZCMSBuildStructuredOutputHelper>(this)) {}

TMSBuildAction::~TMSBuildAction() = default;

TStrings* TMSBuildAction::GetProperties() { return FProperties.get(); }
// Copies the entries into the owned list; value must point to a list, as it is dereferenced
// directly.
void TMSBuildAction::SetProperties(TStrings* value) { FProperties->Assign(*value); }

void TMSBuildAction::AfterConstruction() {
  TZCDotNetAction::AfterConstruction();
  // Set after the base has run, so that this value is the one that stands.
  FOverrideSDKDefault = false;
}

void TMSBuildAction::Loaded() {
  TZCDotNetAction::Loaded();
  // Stored before the version existed: the MSBuild of its framework version.
  if (FMSBuildVersion == TMSBuildVersion::vUnknown)
    FMSBuildVersion = TMSBuildLocator::GetMSBuildVersionFromName(GetSDKVersion());
}

void TMSBuildAction::GetPropertyAlias(TStrings* list) {
  TZCDotNetAction::GetPropertyAlias(list);
  for (const char16_t* line : {u"[Extra Command Line Parameters]", u"ExtraCmdLineParamsAtStart=Extra Params At Start",
                               u"ExtraCmdLineParamsAtEnd=Extra Params At End", u"[Logging]",
                               u"LogProcessParameters=Log Process Parameters"})
    list->Add(line);
}

String TMSBuildAction::LocateBuildEngine() {
  return ResolveDotNetTool(TMSBuildLocator::Locate(FArchitecture, FMSBuildVersion));
}

bool TMSBuildAction::BeforeGetCommandLine() {
  if (!TZCDotNetAction::BeforeGetCommandLine()) return false;
  // The MSBuild of a framework missing from the table (Mono's holds v4.0 alone) is named before anything runs.
  if (FMSBuildVersion >= TMSBuildVersion::v2 && FMSBuildVersion <= TMSBuildVersion::v35 &&
      LocateBuildEngine().empty()) {
    OnExeNotFound(u"msbuild.exe of .NET Framework " + TMSBuildLocator::GetMSBuildVersionName(FMSBuildVersion));
    return false;
  }
  // vUnknown and versions after v35 are not looked up here; for them the search first happens when
  // the command line or the executable is asked for.
  return true;
}

// Returns an empty path without a message when no engine is found.
String TMSBuildAction::GetExecutable() {
  const String path = LocateBuildEngine();
  if (!path.empty()) SendMessage(u"Using : " + path, TStatusTag::Information);
  return path;
}

String TMSBuildAction::GetStartingDir(const String&) {
  // A working directory that holds only blanks counts as unset. The project's own folder is used
  // then, so C:\src\app\App.sln starts in C:\src\app.
  if (!Trim(FWorkingDirectory).empty()) return ExpandString(FWorkingDirectory, false);
  String buildFile;
  if (!TryExpandExpression(u"Project File", FBuildFile, buildFile, true)) return String();
  const String folder = TPathUtils::ExtractFilePath(Trim(buildFile));
  SendMessage(u"Working Folder : " + folder, TStatusTag::Information);
  return folder;
}

bool TMSBuildAction::AddProperties(ICommandLineBuilder* builder) {
  std::vector<std::pair<String, String>> shown;
  for (Integer i = 0; i < FProperties->Count(); ++i) {
    const String rawName = FProperties->Names(i);
    // Entries without a name are skipped, so a blank line in the list does no harm.
    if (Trim(rawName).empty()) continue;
    String name, value;
    if (!TryExpandExpression(u"Property name " + rawName, rawName, name, true)) return false;
    // The value is looked up under the unexpanded name, because that is how the list holds it; the
    // expanded name is used only in the switch and the log.
    if (!TryExpandExpression(u"Value of " + name, FProperties->Values(rawName), value, false)) return false;
    builder->AddArgument(u"/p:" + name + u"=" + QuoteMSBuildArg(value), String(), TQuoted::qtDouble);
    shown.emplace_back(name, value);
  }
  // The group is opened only after all properties have expanded, so an early return above cannot
  // leave it open.
  if (FStructuredLogging && !shown.empty()) {
    StartMessageGroup(u"Setting Project Properties", TMessageGroupType::gtActionProperties, TStatusTag::Information);
    for (const auto& [name, value] : shown) SendMessage(name + u" : " + value, TStatusTag::Information);
    EndMessageGroup();
  }
  return true;
}

bool TMSBuildAction::GetCommandLine(ICommandLineBuilder* builder) {
  // The switches below bring their own colon, so the builder must put nothing between option and
  // value.
  builder->SetDefValueSep(String());
  builder->AddArgument(kMSBuildVerbosities[static_cast<size_t>(FLogLevel)], String(), TQuoted::qtNone);
  // The version test relies on the order of the enumerators: v35 qualifies and v3 does not. The
  // one result governs both /nr and /m.
  const bool parallel = FMSBuildVersion > TMSBuildVersion::v3 && TakesParallelSwitches(LocateBuildEngine());
  if (FDisableNodeReuse && parallel) builder->AddArgument(u"/nr:false", String(), TQuoted::qtNone);
  if (!AddProperties(builder)) return false;
  if (FNoLogo) builder->AddArgument(u"/nologo", String(), TQuoted::qtNone);
  String targets;
  if (!TryExpandExpression(u"Targets", FTargets, targets, false)) return false;
  // Gives every target its own quotes: Clean;Build becomes Clean";"Build, and the outer quotes
  // make it "Clean";"Build".
  if (!targets.empty()) builder->AddArgument(u"/target:", FastReplace(targets, u";", u"\";\"", true), TQuoted::qtDouble);
  if (FStructuredLogging) {
    const String assembly = u"\"" + TPathUtils::GetAppPath() +
                            TZCMSBuildStructuredOutputHelper::GetLoggerAssembly(FMSBuildVersion) + u"\"";
    builder->AddArgument(u"/logger:", u"ZelcorLogger," + assembly, TQuoted::qtNone);
    if (FLogLevel == TMSLogLevel::llQuiet) builder->AddArgument(u"/logger:", u"NullLogger," + assembly, TQuoted::qtNone);
    // Silences MSBuild's console logger; otherwise its plain text would mix with the tagged lines
    // that the helper parses.
    builder->AddArgument(u"/noconlog", String(), TQuoted::qtNone);
  }
  String buildFile;
  if (!TryExpandExpression(u"Project File", FBuildFile, buildFile, true)) return false;
  buildFile = Trim(buildFile);
  if (!TPathUtils::FileExists(buildFile)) {
    SendMessage(u"Project file does not exist : " + buildFile, TStatusTag::Error);
    return false;
  }
  if (parallel) {
    // Zero means /m without a number, which leaves the count of processes to MSBuild; 4 gives
    // /m:4.
    if (FMaxCPUCount != 0)
      builder->AddArgument(u"/m:", IntToStr(FMaxCPUCount), TQuoted::qtDouble);
    else
      builder->AddArgument(u"/m", String(), TQuoted::qtNone);
  }
  builder->AddArgument(String(), buildFile, TQuoted::qtDouble);
  return true;
}

bool TMSBuildAction::AfterGetCommandLine() {
  // Must run before any output is handled, since it sets the counts back to zero; otherwise the
  // totals of an earlier run would be carried on.
  FOutput->Start(FBuildFile, FStructuredLogging);
  return TZCDotNetAction::AfterGetCommandLine();
}

// Adds to the counts instead of setting them, so several summaries in one output add up. A line
// with "2 Warning(s)" raises the warnings by two and leaves the errors alone, because their marker
// gives -1.
void TMSBuildAction::CheckForErrorsAndWarnings(const String& line) {
  const Integer warnings = MSBuildSummaryCount(line, u"Warning(s)");
  if (warnings >= 0) FOutput->SetWarningCount(FOutput->GetWarningCount() + warnings);
  const Integer errors = MSBuildSummaryCount(line, u"Error(s)");
  if (errors >= 0) FOutput->SetErrorCount(FOutput->GetErrorCount() + errors);
}

void TMSBuildAction::OnStdOutData(IProcess* process, const String& text) {
  // The base gets the raw text only without structured logging; the helper sends its own messages,
  // and doing both would show each line twice.
  if (!FStructuredLogging) TZCDotNetAction::OnStdOutData(process, text);
  // Output arrives a line at a time: only a text with breaks in it is split.
  if (text.find_first_of(u"\r\n") == String::npos) {
    if (FStructuredLogging)
      FOutput->ProcessLine(text);
    else
      CheckForErrorsAndWarnings(text);
    return;
  }
  TKestrixStringList lines;
  lines.SetText(text);
  for (Integer i = 0; i < lines.Count(); ++i) {
    if (FStructuredLogging)
      FOutput->ProcessLine(lines[i]);
    else
      CheckForErrorsAndWarnings(lines[i]);
  }
}

bool TMSBuildAction::InterpretResult(Integer exitCode) {
  const bool result = TZCDotNetAction::InterpretResult(exitCode);
  // Sent whatever the exit code was, so a failed build reports its counts too.
  SendMetricInt(u"Compiler", u"Warnings", FOutput->GetWarningCount(), false);
  SendMetricInt(u"Compiler", u"Errors", FOutput->GetErrorCount(), false);
  return result;
}

void TMSBuildAction::OnFailure(Integer exitCode) {
  // The logger's lines have said what went wrong.
  if (!FStructuredLogging) TZCDotNetAction::OnFailure(exitCode);
}

bool TMSBuildAction::GetLogProcessParameters() {
  // With structured logging the inherited setting takes effect only at the diagnostic level.
  if (FStructuredLogging && FLogLevel != TMSLogLevel::llDiagnostic) return false;
  return TZCDotNetAction::GetLogProcessParameters();
}

bool TMSBuildAction::Validate(const Ref<IZCActionValidationError>& error) {
  // The base check does not end the method, so its errors and a missing project file are reported
  // together.
  bool result = TZCDotNetAction::Validate(error);
  if (FBuildFile.empty()) {
    error->AddError(u"Project File", u"Project file has not been set", nullptr);
    result = false;
  }
  return result;
}

String TMSBuildAction::GetFormattedDescription() { return GetActionName() + u" [ " + FBuildFile + u" ]"; }

// Each Default repeats the field's initialiser in the header; the two are to be changed together.
KX_REGISTER_CLASS(TMSBuildAction, TZCDotNetAction) {
  c.Attribute<SerializeAsAttribute>(u"action.msbuild.execute");
  c.Property(u"BuildFile", &T::FBuildFile);
  c.Property(u"Properties", &T::GetProperties, &T::SetProperties);
  c.Property(u"LogLevel", &T::FLogLevel).Default(TMSLogLevel::llNormal);
  c.Property(u"OutputToLog", &T::FOutputToLog).Default(false);
  c.Property(u"Targets", &T::FTargets);
  c.Property(u"NoLogo", &T::FNoLogo).Default(true);
  c.Property(u"StructuredLogging", &T::FStructuredLogging).Default(true);
  c.Property(u"MaxCPUCount", &T::FMaxCPUCount).Default(0);
  c.Property(u"DesignTimeShowAllTargets", &T::FDesignTimeShowAllTargets).Default(false);
  c.Property(u"DesignTimeShowAllProperties", &T::FDesignTimeShowAllProperties).Default(false);
  c.Property(u"DisableNodeReuse", &T::FDisableNodeReuse).Default(true);
  c.Property(u"MSBuildVersion", &T::FMSBuildVersion).Default(TMSBuildVersion::vUnknown);
  c.Property(u"WorkingDirectory", &T::FWorkingDirectory);
}
KX_ACTION_CLASS(TMSBuildAction, {.ActionName = u"MSBuild Project"});

}  // namespace ZCDotNetFrameWork
