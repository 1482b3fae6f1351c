/*
 * Turns the settings of the Robocopy actions into a command line and judges the exit code. The
 * base class writes the folders, the file names, the retry and logging switches and the extra
 * lines; each derived GetCommandLine calls its parent first and then appends its own switches, so
 * a mirror run passes through three levels. An expression that does not expand makes its step
 * return false, and every level above gives up with it. Paths and names are quoted on their way
 * in, while plain switches go in as they are.
 */
#include "ZCRobocopyAction.h"

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Core/Process/Kestrix.Core.Process.CommandLine.h"
#include "RTL/DateUtils.h"
#include "RTL/Reflection.h"
#include "ZCRobocopyOptions.h"

namespace ZCFile {

namespace {

// Indexed by the ordinal of a set's element, so the enumerations behind the attribute sets must
// keep this order: element 0 gives R, element 3 gives A. Inserting a letter in the middle would
// shift the meaning of those after it.
const char16_t cRobocopyAttribLetters[] = u"RSNAHTCOE";

// Adds the text without quotes. A caller whose text holds several arguments, such as a joined
// list, must have quoted each of them beforehand.
void RobocopySwitch(ICommandLineBuilder* builder, const String& text) { builder->AddArgument(text, String(), TQuoted::qtNone); }

// Robocopy drops the trailing delimiter of a folder whose path holds a blank: quoted, a trailing "\" would
// take the closing quote with it when the line is split, and "/" goes the same way.
String RobocopyFolder(String path) {
  if (path.find(u' ') != String::npos)
    while (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
  return path;
}

// Each expanded line (labelled by its text), quoted when needed, joined by blanks; false when a line does
// not expand.
bool RobocopyJoinList(TZCAction* action, TStrings* lines, const String& label, bool dropDelimiter, String& out) {
  // Callers pass the same string for one list after another, so what the last one left must go
  // first.
  out.clear();
  for (Integer i = 0; i < lines->Count(); ++i) {
    String item;
    if (!action->TryExpandExpression(label + lines->Strings(i), lines->Strings(i), item, false)) return false;
    // Has to come before the quoting, which would hide the delimiter behind the closing quote.
    if (dropDelimiter) item = RobocopyFolder(item);
    if (!out.empty()) out += u' ';
    // The items a.txt and my file.txt come out as a.txt "my file.txt", ready to be added as one
    // unquoted piece.
    out += QuoteCommandLineArg(item);
  }
  return true;
}

// Writes one switch for each element in the set: R and H under /XA: give /XA:R and /XA:H, and an
// empty set gives nothing. A template because the sets differ in element type. The count must not
// exceed the nine letters, since the index is not checked.
template <class S>
void AddAttribSwitches(ICommandLineBuilder* builder, const String& prefix, S set, int count) {
  for (int i = 0; i < count; ++i)
    if (set.Contains(static_cast<typename S::Element>(i))) RobocopySwitch(builder, prefix + cRobocopyAttribLetters[i]);
}

// One limit takes either form: 30 days gives /MAXAGE:30, a date gives eight digits with the year
// first. Only the form chosen by useDays is read; the other value may hold anything.
void AddAgeSwitch(ICommandLineBuilder* builder, bool on, const char16_t* name, bool useDays, Cardinal days,
                  TDateTime date) {
  if (!on) return;
  RobocopySwitch(builder, name + (useDays ? UIntToStr(days) : FormatDateTime(u"yyyymmdd", date)));
}

}  // namespace

// ---- The base -------------------------------------------------------------------------------------------------

TZCRobocopyAction::TZCRobocopyAction() {
  // Set here for all the Robocopy actions, since the derived classes share this constructor: the
  // output is captured while the program runs, its error stream included.
  FCaptureOutput = true;
  FLiveCapture = true;
  FRedirectStdErr = true;
}

bool TZCRobocopyAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool ok = true;
  // The options object may be missing altogether; that is reported like an empty path, because
  // GetExecutable would return an empty string in both cases.
  Ref<IZCRobocopyOptions> options = RobocopyOptions();
  if (!options || options->GetRobocopyPath().empty()) {
    error->AddError(u"Robocopy Options", u"The Robocopy.exe file path has not been specified",
                    Supports<IZCOptionsObject>(options.get()));
    ok = false;
  }
  if (FSourceDir.empty()) {
    error->AddError(u"Source Directory", u"The source directory must be specified", nullptr);
    ok = false;
  }
  if (FDestDir.empty()) {
    error->AddError(u"Destination Directory", u"The destination directory must be specified", nullptr);
    ok = false;
  }
  return ok;
}

String TZCRobocopyAction::GetFormattedDescription() {
  return GetActionName() + u" [ " + GetVerb() + u" " + FSourceDir + u" to " + FDestDir + u" ]";
}

String TZCRobocopyAction::GetExecutable() {
  Ref<IZCRobocopyOptions> options = RobocopyOptions();
  return options ? options->GetRobocopyPath() : String();
}

bool TZCRobocopyAction::GetCommandLine(ICommandLineBuilder* builder) {
  // Concerns the switches below that carry a value: Robocopy wants the two joined, as in
  // /LOG:C:\Logs\run.txt, so this comes before the first argument is added.
  builder->SetDefValueSep(String());
  String source, destination;
  if (!TryExpandExpression(u"Source Dir", FSourceDir, source, true)) return false;
  // Robocopy reads its leading arguments by position: source, destination, then file names. These
  // three steps must therefore stay in this order and ahead of the switches.
  builder->AddArgument(String(), RobocopyFolder(source), TQuoted::qtAutoDouble);
  if (!TryExpandExpression(u"Destination Dir", FDestDir, destination, true)) return false;
  builder->AddArgument(String(), RobocopyFolder(destination), TQuoted::qtAutoDouble);
  if (!AddFilesParameter(builder)) return false;
  // Sent on every run, as the running percentage of each file would otherwise fill the captured
  // output.
  RobocopySwitch(builder, u"/NP");
  // Both are sent even when zero. Left out, Robocopy would fall back on its own defaults, a
  // million retries with 30 seconds between them, and one locked file could hold up the run for a
  // very long time.
  RobocopySwitch(builder, u"/R:" + IntToStr(FRetries));
  RobocopySwitch(builder, u"/W:" + IntToStr(FRetryWaitSec));
  for (Integer i = 0; i < FExtraCmdLine.Count(); ++i) {
    String line;
    if (!TryExpandExpression(u"Extra Command Line line " + IntToStr(i), FExtraCmdLine.Strings(i), line, false))
      return false;
    // As typed: split into arguments like the rest of the line, never by a shell.
    if (!line.empty()) RobocopySwitch(builder, line);
  }
  // Each flag stands alone and adds its switch only when set; the table's order is the order on
  // the command line.
  const std::pair<bool, const char16_t*> switches[] = {
      {FSuppressFileDirSizes, u"/NS"},   {FDisableLoggingJobHeader, u"/NJH"}, {FDisableLoggingFileNames, u"/NFL"},
      {FDisableLoggingDirNames, u"/NDL"}, {FDisableLoggingJobSummary, u"/NJS"}, {FDisplayFileTimestamps, u"/TS"},
      {FSuppressFileClasses, u"/NC"},    {FVerboseOutput, u"/V"},              {FDisplayFullPathnames, u"/FP"},
      {FReportExtraFiles, u"/X"}};
  for (const auto& [on, text] : switches)
    if (on) RobocopySwitch(builder, text);
  String logFile;
  if (!TryExpandExpression(u"Log file", FLogFile, logFile, false)) return false;
  // An empty path means no log file. /LOG+: appends to an existing log, /LOG: starts it afresh.
  if (!logFile.empty()) {
    builder->AddArgument(FAppendToLogFile ? u"/LOG+:" : u"/LOG:", logFile, TQuoted::qtAutoDouble);
    // A log file alone takes the output away from the console; /TEE sends it to both, so the
    // capture still has something to read.
    RobocopySwitch(builder, u"/TEE");
  }
  return true;
}

void TZCRobocopyAction::BeforeExecute(ICommandLineBuilder* builder) {
  // The inherited step goes first, so the logged command line includes whatever it does to the
  // builder.
  TZCExecuteAbstractAction::BeforeExecute(builder);
  SendMessage(u"Calling Robocopy with command line: " + builder->GetAsLogString(), TStatusTag::Information);
}

// Robocopy's exit code is a sum of bits: 1 for copied files, 2 for extra ones, 4 for mismatches, 8
// for failed copies, 16 for a fatal error. The messages belong to single bits; a sum passes
// through the default branch without one, and the return value alone tells how it went.
bool TZCRobocopyAction::InterpretResult(Integer exitCode) {
  switch (exitCode) {
    case 0: SendMessage(u"Done - No changes", TStatusTag::Success); break;
    case 1: SendMessage(u"Done - Copy successful", TStatusTag::Success); break;
    case 2: SendMessage(u"Done - Extra files", TStatusTag::Success); break;
    case 4: SendMessage(u"Done - Mismatches", TStatusTag::Error); break;
    case 8: SendMessage(u"Done - Failed Copies", TStatusTag::Error); break;
    case 16: SendMessage(u"Done - Fatal Error", TStatusTag::Error); break;
    default: break;
  }
  // Codes below 4 hold nothing worse than copied and extra files, so 3 (1 + 2) succeeds. From 4 up
  // a mismatch or failure bit is set: 5 (1 + 4) fails although files were copied. A negative code
  // fails too.
  return exitCode >= 0 && exitCode < 4;
}

// ---- Job ------------------------------------------------------------------------------------------------------

bool TZCRobocopyJobAction::GetCommandLine(ICommandLineBuilder* builder) {
  // The common part goes in first, so the source and destination stand before the job files.
  if (!TZCRobocopyAction::GetCommandLine(builder)) return false;
  // An empty list is an error here, not a plain copy: without a job the line would run as an
  // ordinary Robocopy call on the two folders.
  if (FJobFiles.Count() == 0) {
    SendMessage(u"Error : No Robocopy jobs have been specified. To run Robocopy without jobs, use the \"Robocopy\" "
                u"action.",
                TStatusTag::Error);
    return false;
  }
  for (Integer i = 0; i < FJobFiles.Count(); ++i) {
    String job;
    if (!TryExpandExpression(u"Jobfile " + IntToStr(i), FJobFiles.Strings(i), job, false)) return false;
    // One /JOB: switch for each file, in list order; an entry that expands to nothing is left out.
    if (!job.empty()) builder->AddArgument(u"/JOB:", job, TQuoted::qtAutoDouble);
  }
  return true;
}

// ---- Copy, mirror and move ------------------------------------------------------------------------------------

bool TZCRobocopyMainAction::AddFilesParameter(ICommandLineBuilder* builder) {
  // With no names given, nothing is added and Robocopy takes every file.
  if (FIncludeFiles.Count() == 0) return true;
  String files;
  if (!RobocopyJoinList(this, &FIncludeFiles, u"Include file: ", false, files)) return false;
  // Goes in as one piece because the names in it are already quoted singly; quotes around the
  // whole would make a single name of them.
  RobocopySwitch(builder, files + u" ");
  return true;
}

bool TZCRobocopyMainAction::GetCommandLine(ICommandLineBuilder* builder) {
  if (!TZCRobocopyAction::GetCommandLine(builder)) return false;
  // /S takes subfolders but leaves out empty ones, /E takes those as well. FIncludeEmptyDirs
  // therefore has no effect while FIncludeSubDirs is off.
  if (FIncludeSubDirs) {
    RobocopySwitch(builder, u"/S");
    if (FIncludeEmptyDirs) RobocopySwitch(builder, u"/E");
  }
  // The include set counts only when its own flag is on, while the exclude set has no flag and is
  // switched off by being empty. Nine covers the whole letter table.
  if (FDoIncludeUsingAttrib) AddAttribSwitches(builder, u"/IA:", FIncludeFilesAttrib, 9);
  AddAttribSwitches(builder, u"/XA:", FExcludeFilesAttrib, 9);
  const std::pair<bool, const char16_t*> switches[] = {
      {FOnlyArchiveFilesAndClearArchiveBit, u"/M"}, {FExcludeJunctionPoints, u"/XJ"}, {FExcludeTaggedChanged, u"/XC"},
      {FExcludeTaggedNewer, u"/XN"},                {FExcludeTaggedOlder, u"/XO"},    {FExcludeTaggedExtra, u"/XX"},
      {FExcludeTaggedLonely, u"/XL"}};
  for (const auto& [on, text] : switches)
    if (on) RobocopySwitch(builder, text);
  // A limit of zero counts as no limit even with the flag on; /MAX:0 would otherwise shut out
  // every file that has any content.
  if (FExcludeLargeFiles && FMaxFileSizeBytes) RobocopySwitch(builder, u"/MAX:" + UIntToStr(FMaxFileSizeBytes));
  if (FExcludeSmallFiles && FMinFileSizeBytes) RobocopySwitch(builder, u"/MIN:" + UIntToStr(FMinFileSizeBytes));
  // The MAX switches leave out files older than the limit, the MIN ones newer files. The LAD pair
  // goes by the date of last access instead.
  AddAgeSwitch(builder, FExcludeOldFiles, u"/MAXAGE:", FUseMaxAgeDays, FMaxAgeDays, FMaxAgeDate);
  AddAgeSwitch(builder, FExcludeNewFiles, u"/MINAGE:", FUseMinAgeDays, FMinAgeDays, FMinAgeDate);
  AddAgeSwitch(builder, FExcludeLADOldFiles, u"/MAXLAD:", FUseMaxLADDays, FMaxLADDays, FMaxLADDate);
  AddAgeSwitch(builder, FExcludeLADNewFiles, u"/MINLAD:", FUseMinLADDays, FMinLADDays, FMinLADDate);
  String list;
  if (FExcludeFiles.Count() > 0) {
    if (!RobocopyJoinList(this, &FExcludeFiles, u"Exclude file: ", false, list)) return false;
    // Robocopy takes the names after /XF as a list that runs to the next switch, so one switch
    // serves them all and only switches may follow. /XD below works the same way.
    RobocopySwitch(builder, u"/XF " + list);
  }
  if (FExcludeDirs.Count() > 0) {
    // Unlike the file names, folders lose a trailing delimiter when their path holds a blank, for
    // the reason given at RobocopyFolder.
    if (!RobocopyJoinList(this, &FExcludeDirs, u"Exclude dir: ", true, list)) return false;
    RobocopySwitch(builder, u"/XD " + list);
  }
  // Follows the two exclusion lists and, like everything after them, consists of switches, which
  // end those lists.
  const std::pair<bool, const char16_t*> more[] = {{FIncludeTaggedSame, u"/IS"},
                                                   {FIncludeTaggedTweaked, u"/IT"},
                                                   {FOnlyListFiles, u"/L"},
                                                   {FWaitForSharesToBeDefined, u"/TBD"}};
  for (const auto& [on, text] : more)
    if (on) RobocopySwitch(builder, text);
  // The gap between packets in milliseconds; zero means no delay and sends no switch.
  if (FDelayToFreeUpBandwidth) RobocopySwitch(builder, u"/IPG:" + UIntToStr(FDelayToFreeUpBandwidth));
  return true;
}

bool TZCRobocopyCopyAction::GetCommandLine(ICommandLineBuilder* builder) {
  if (!TZCRobocopyMainAction::GetCommandLine(builder)) return false;
  String flags = u"/COPY:";
  // The letters stand for data, attributes, timestamps, security, owner and auditing, picked by
  // ordinal: elements 0, 1 and 2 give /COPY:DAT. The enumeration must keep the order of this
  // string.
  for (int i = 0; i < 6; ++i)
    if (FCopyFlags.Contains(static_cast<TRobocopyCopyFlags>(i))) flags += u"DATSOU"[i];
  RobocopySwitch(builder, flags);
  // Only the first six letters, R to T, can be set or cleared on the copies; C, O and E serve the
  // file selection alone.
  AddAttribSwitches(builder, u"/A+:", FSetAttribInCopiedFiles, 6);
  AddAttribSwitches(builder, u"/A-:", FTurnOffAttribInCopiedFiles, 6);
  // /FFT compares times with the two-second steps of FAT, so a copy on such a volume does not look
  // changed; /FAT creates files with short 8.3 names.
  if (FFATFileTimes) RobocopySwitch(builder, u"/FFT");
  if (FFATFileNames) RobocopySwitch(builder, u"/FAT");
  if (FRestartableMode) RobocopySwitch(builder, u"/Z");
  return true;
}

bool TZCRobocopyMirrorAction::GetCommandLine(ICommandLineBuilder* builder) {
  if (!TZCRobocopyMainAction::GetCommandLine(builder)) return false;
  // Mirroring takes in all subfolders, empty ones too, whatever FIncludeSubDirs says, and deletes
  // from the destination what the source no longer has.
  RobocopySwitch(builder, u"/MIR");
  return true;
}

bool TZCRobocopyMoveAction::GetCommandLine(ICommandLineBuilder* builder) {
  if (!TZCRobocopyMainAction::GetCommandLine(builder)) return false;
  // /MOV deletes only the files from the source after copying and leaves its folders standing;
  // /MOVE removes the folders as well.
  RobocopySwitch(builder, FPreserveSourceDirTree ? u"/MOV" : u"/MOVE");
  return true;
}

// ---- Classes --------------------------------------------------------------------------------------------------

KX_REGISTER_CLASS(TZCRobocopyAction, TZCExecuteAbstractAction) {
  c.Property(u"SourceDir", &T::FSourceDir);
  c.Property(u"DestDir", &T::FDestDir);
  c.Property(u"Retries", &T::FRetries);
  c.Property(u"RetryWaitSec", &T::FRetryWaitSec);
  // The list goes through a getter and setter, while the plain values around it bind straight to
  // their fields.
  c.Property(u"ExtraCmdLine", &T::GetExtraCmdLine, &T::SetExtraCmdLine);
  c.Property(u"HideWindow", &T::FHideWindow);
  c.Property(u"ReportExtraFiles", &T::FReportExtraFiles);
  c.Property(u"VerboseOutput", &T::FVerboseOutput);
  c.Property(u"DisplayFileTimestamps", &T::FDisplayFileTimestamps);
  c.Property(u"DisplayFullPathnames", &T::FDisplayFullPathnames);
  c.Property(u"SuppressFileClasses", &T::FSuppressFileClasses);
  c.Property(u"SuppressFileDirSizes", &T::FSuppressFileDirSizes);
  c.Property(u"DisableLoggingDirNames", &T::FDisableLoggingDirNames);
  c.Property(u"DisableLoggingFileNames", &T::FDisableLoggingFileNames);
  c.Property(u"DisableLoggingJobHeader", &T::FDisableLoggingJobHeader);
  c.Property(u"DisableLoggingJobSummary", &T::FDisableLoggingJobSummary);
  c.Property(u"LogFile", &T::FLogFile);
  c.Property(u"AppendToLogFile", &T::FAppendToLogFile);
}
KX_ACTION_CLASS(TZCRobocopyAction, {.ActionName = u"Robocopy"});

KX_REGISTER_CLASS(TZCRobocopyJobAction, TZCRobocopyAction) {
  // Only the classes meant to be stored carry such a name; the common base and
  // TZCRobocopyMainAction have none and merely pass their properties on.
  c.Attribute<SerializeAsAttribute>(u"action.robocopy.job.execute");
  c.Property(u"JobFiles", &T::GetJobFiles, &T::SetJobFiles);
}
KX_ACTION_CLASS(TZCRobocopyJobAction, {.ActionName = u"Run Robocopy Job"});

KX_REGISTER_CLASS(TZCRobocopyMainAction, TZCRobocopyAction) {
  c.Property(u"DoIncludeUsingAttrib", &T::FDoIncludeUsingAttrib);
  c.Property(u"IncludeFilesAttrib", &T::FIncludeFilesAttrib);
  c.Property(u"OnlyArchiveFilesAndClearArchiveBit", &T::FOnlyArchiveFilesAndClearArchiveBit);
  c.Property(u"IncludeTaggedSame", &T::FIncludeTaggedSame);
  c.Property(u"IncludeTaggedTweaked", &T::FIncludeTaggedTweaked);
  c.Property(u"IncludeFiles", &T::GetIncludeFiles, &T::SetIncludeFiles);
  c.Property(u"ExcludeFilesAttrib", &T::FExcludeFilesAttrib);
  c.Property(u"ExcludeJunctionPoints", &T::FExcludeJunctionPoints);
  c.Property(u"ExcludeFiles", &T::GetExcludeFiles, &T::SetExcludeFiles);
  c.Property(u"ExcludeDirs", &T::GetExcludeDirs, &T::SetExcludeDirs);
  c.Property(u"ExcludeTaggedChanged", &T::FExcludeTaggedChanged);
  c.Property(u"ExcludeTaggedNewer", &T::FExcludeTaggedNewer);
  c.Property(u"ExcludeTaggedOlder", &T::FExcludeTaggedOlder);
  c.Property(u"ExcludeTaggedExtra", &T::FExcludeTaggedExtra);
  c.Property(u"ExcludeTaggedLonely", &T::FExcludeTaggedLonely);
  c.Property(u"ExcludeLargeFiles", &T::FExcludeLargeFiles);
  c.Property(u"MaxFileSizeBytes", &T::FMaxFileSizeBytes);
  c.Property(u"ExcludeSmallFiles", &T::FExcludeSmallFiles);
  c.Property(u"MinFileSizeBytes", &T::FMinFileSizeBytes);
  c.Property(u"ExcludeOldFiles", &T::FExcludeOldFiles);
  c.Property(u"MaxAgeDays", &T::FMaxAgeDays);
  // The date limits name their type explicitly, unlike the day counts beside them.
  c.Property(u"MaxAgeDate", &T::FMaxAgeDate).Type(TypeInfoDateTime());
  c.Property(u"UseMaxAgeDays", &T::FUseMaxAgeDays);
  c.Property(u"ExcludeNewFiles", &T::FExcludeNewFiles);
  c.Property(u"MinAgeDays", &T::FMinAgeDays);
  c.Property(u"MinAgeDate", &T::FMinAgeDate).Type(TypeInfoDateTime());
  c.Property(u"UseMinAgeDays", &T::FUseMinAgeDays);
  c.Property(u"ExcludeLADOldFiles", &T::FExcludeLADOldFiles);
  c.Property(u"MaxLADDays", &T::FMaxLADDays);
  c.Property(u"MaxLADDate", &T::FMaxLADDate).Type(TypeInfoDateTime());
  c.Property(u"UseMaxLADDays", &T::FUseMaxLADDays);
  c.Property(u"ExcludeLADNewFiles", &T::FExcludeLADNewFiles);
  c.Property(u"MinLADDays", &T::FMinLADDays);
  c.Property(u"MinLADDate", &T::FMinLADDate).Type(TypeInfoDateTime());
  c.Property(u"UseMinLADDays", &T::FUseMinLADDays);
  c.Property(u"OnlyListFiles", &T::FOnlyListFiles);
  c.Property(u"WaitForSharesToBeDefined", &T::FWaitForSharesToBeDefined);
  c.Property(u"DelayToFreeUpBandwidth", &T::FDelayToFreeUpBandwidth);
  c.Property(u"IncludeSubDirs", &T::FIncludeSubDirs);
  c.Property(u"IncludeEmptyDirs", &T::FIncludeEmptyDirs);
}
KX_ACTION_CLASS(TZCRobocopyMainAction, {.ActionName = u"Robocopy"});

KX_REGISTER_CLASS(TZCRobocopyCopyAction, TZCRobocopyMainAction) {
  c.Attribute<SerializeAsAttribute>(u"action.robocopy.copy");
  // Adds only what the copy variant has of its own; filters, limits and logging come from the two
  // classes above it.
  c.Property(u"CopyFlags", &T::FCopyFlags);
  c.Property(u"SetAttribInCopiedFiles", &T::FSetAttribInCopiedFiles);
  c.Property(u"TurnOffAttribInCopiedFiles", &T::FTurnOffAttribInCopiedFiles);
  c.Property(u"FATFileNames", &T::FFATFileNames);
  c.Property(u"FATFileTimes", &T::FFATFileTimes);
  c.Property(u"RestartableMode", &T::FRestartableMode);
}
KX_ACTION_CLASS(TZCRobocopyCopyAction, {.ActionName = u"Robocopy"});

KX_REGISTER_CLASS(TZCRobocopyMirrorAction, TZCRobocopyMainAction) {
  c.Attribute<SerializeAsAttribute>(u"action.robocopy.mirror");
}
KX_ACTION_CLASS(TZCRobocopyMirrorAction, {.ActionName = u"Robocopy Mirror"});

KX_REGISTER_CLASS(TZCRobocopyMoveAction, TZCRobocopyMainAction) {
  c.Attribute<SerializeAsAttribute>(u"action.robocopy.move");
  c.Property(u"PreserveSourceDirTree", &T::FPreserveSourceDirTree);
}
KX_ACTION_CLASS(TZCRobocopyMoveAction, {.ActionName = u"Robocopy Move"});

}  // namespace ZCFile
