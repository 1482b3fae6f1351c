/*
 * Runs a NAnt build file with the nant.exe named in the shared options. GetExecutable supplies
 * that location both to validation and to the command line, which expands it, checks that the file
 * exists and reads its version to pick the right spelling of a switch. The remaining settings are
 * expanded in turn, and the first that fails ends the command line with false.
 */
#include "ZCNAnt.h"

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Kestrix.VersionInfo.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCNAntOptions.h"

namespace ZCDotNetFrameWork {

namespace {

// 0.85 brought "-targetframework:"; a file without a readable version resource counts as new.
bool NAntIsNewStyle(const String& nant) {
  const TVersionRec version = TVersionInfo::GetVersion(nant, nullptr, TStatusTag::Debug);
  if (!version.Loaded) return true;
  // 0.84 fails both tests, 0.92 passes the second and 1.0 the first, so the low minor number of
  // 1.0 does not count against it.
  return version.MajorVersion > 0 || version.MinorVersion >= 85;
}

}  // namespace

TNAntAction::TNAntAction() : FProperties(std::make_unique<TStringList>()) {
  FLiveCapture = true;
  FRedirectStdErr = true;
}

TNAntAction::~TNAntAction() = default;

TStrings* TNAntAction::GetProperties() { return FProperties.get(); }

void TNAntAction::SetProperties(TStrings* value) {
  // Emptied first, so null leaves no properties and a new list replaces the old one instead of
  // adding to it.
  FProperties->Clear();
  if (value) FProperties->AddStrings(*value);
}

String TNAntAction::GetExecutable() {
  const Ref<IZCNAntOptions> options = NAntOptions();
  // Empty when there is no options object; Validate reports that as a missing path.
  return options ? options->GetNAntLocation() : String();
}

String TNAntAction::GetStartingDir(const String&) {
  String file;
  if (!TryExpandExpression(u"Starting Dir", FBuildFile, file, false)) return String();
  // Build file C:\src\app.build gives C:\src; a failed expansion gives an empty folder.
  return TPathUtils::ExtractFileDir(file);
}

bool TNAntAction::GetCommandLine(ICommandLineBuilder* builder) {
  // Options with a value are written with their colon, so the builder must add no separator.
  builder->SetDefValueSep(String());
  // The location may hold variables, so it is expanded before the file is looked for.
  const String nant = ExpandExpression(GetExecutable(), true);
  if (!TPathUtils::FileExists(nant)) {
    SendMessage(Format(u"[%s] not found, check location in Options", {nant}), TStatusTag::Error);
    return false;
  }
  // Read only after the existence check, since the version comes from the file itself.
  const bool newStyle = NAntIsNewStyle(nant);
  const auto bare = [&](const String& option) { builder->AddArgument(option, String(), TQuoted::qtNone); };
  switch (FLogLevel) {
    case TNAntLogLevel::llQuiet: bare(u"-quiet"); break;
    case TNAntLogLevel::llVerbose: bare(u"-verbose"); break;
    case TNAntLogLevel::llDebug: bare(u"-debug"); break;
    // The normal level is NAnt's own default and needs no switch.
    case TNAntLogLevel::llNormal: break;
  }
  String buildFile;
  if (!TryExpandExpression(u"Build File", FBuildFile, buildFile, true)) return false;
  if (!TPathUtils::FileExists(buildFile)) {
    SendMessage(u"Build file does not exist : " + buildFile, TStatusTag::Error);
    return false;
  }
  builder->AddArgument(u"-buildfile:", buildFile, TQuoted::qtDouble);
  String framework;
  if (!TryExpandExpression(u"Target Framework", FFramework, framework, false)) return false;
  if (!framework.empty())
    builder->AddArgument(newStyle ? u"-targetframework:" : u"-defaultframework:", framework, TQuoted::qtDouble);
  for (Integer i = 0; i < FProperties->Count(); ++i) {
    const String rawName = Trim(FProperties->Names(i));
    // Entries whose name is blank are passed over.
    if (rawName.empty()) continue;
    String name, value;
    if (!TryExpandExpression(u"Property", rawName, name, true)) return false;
    // Finds the first entry with the same trimmed name, so a repeated name gets the first value
    // each time: A=1, B=2, A=3 gives A=1, B=2, A=1. The search needs no upper bound, because entry
    // i itself matches at the latest.
    Integer first = 0;
    while (Trim(FProperties->Names(first)) != rawName) ++first;
    if (!TryExpandExpression(u"Value", FProperties->ValueFromIndex(first), value, true)) return false;
    bare(u"-D:" + name + u"=" + value);
  }
  // The log file name is expanded only when logging to a file is on, so a bad name does not matter
  // otherwise.
  if (FOutputToLog) {
    String logFile;
    if (!TryExpandExpression(u"Logfile", FLogFile, logFile, true)) return false;
    builder->AddArgument(u"-logfile:", logFile, TQuoted::qtDouble);
  }
  if (FNoLogo) bare(u"-nologo");
  // iDefault leaves the indent to NAnt. The other enumerators are one above the level they stand
  // for: number 1 gives -indent:0 and number 3 gives -indent:2.
  if (FIndentLevel != TNAntIndent::iDefault)
    builder->AddArgument(u"-indent:", IntToStr(static_cast<Integer>(FIndentLevel) - 1), TQuoted::qtNone);
  String targets;
  if (!TryExpandExpression(u"Targets", FTargets, targets, false)) return false;
  // Left unquoted so that "clean build" reaches NAnt as two targets.
  if (!targets.empty()) builder->AddArgument(String(), targets, TQuoted::qtNone);
  return true;
}

bool TNAntAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TZCExecuteAbstractAction::Validate(error);
  // Tests only that a location is set; whether the file exists is checked when the command line is
  // built.
  if (GetExecutable().empty()) {
    const Ref<IZCNAntOptions> options = NAntOptions();
    error->AddError(u"NAnt Options", u"Path to nant.exe not defined",
                    Supports<IZCOptionsObject>(options.get()));
    result = false;
  }
  if (FBuildFile.empty()) {
    error->AddError(u"Build File", u"Build file has not been set", nullptr);
    result = false;
  }
  return result;
}

String TNAntAction::GetFormattedDescription() { return GetActionName() + Format(u" [ %s ]", {FBuildFile}); }

KX_REGISTER_CLASS(TNAntAction, TZCExecuteAbstractAction) {
  c.Attribute<SerializeAsAttribute>(u"action.nant.execute");
  c.Property(u"BuildFile", &T::FBuildFile);
  // Published through the accessors, so that setting the property copies the entries into the list
  // the action owns.
  c.Property(u"Properties", &T::GetProperties, &T::SetProperties);
  c.Property(u"PropFile", &T::FPropFile);
  c.Property(u"LogLevel", &T::FLogLevel).Default(TNAntLogLevel::llNormal);
  c.Property(u"OutputToLog", &T::FOutputToLog).Default(false);
  c.Property(u"LogFile", &T::FLogFile);
  c.Property(u"Targets", &T::FTargets);
  c.Property(u"IndentLevel", &T::FIndentLevel).Default(TNAntIndent::iDefault);
  c.Property(u"NoLogo", &T::FNoLogo).Default(false);
  c.Property(u"Framework", &T::FFramework);
}
KX_ACTION_CLASS(TNAntAction, {.ActionName = u"NAnt Project"});

}  // namespace ZCDotNetFrameWork
