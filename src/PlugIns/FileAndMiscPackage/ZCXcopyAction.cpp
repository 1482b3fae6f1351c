/*
 * Turns the action's settings into an xcopy command line and leaves the launch itself to the
 * inherited Execute. GetCommandLine expands source, destination and exclusions, then adds the
 * switches in a fixed order; any exclusions go through WriteExcludeFile into a temporary file.
 * FExcludeFile carries that file's name back to Execute, which clears it before the run and
 * decides afterwards whether the file can go. An expansion or file error makes GetCommandLine
 * return false before the switches are added.
 */
#include "ZCXcopyAction.h"

#include <cerrno>
#include <cmath>

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Clock.h"
#include "RTL/Encoding.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

namespace {

// A quoted value ending in "\" would take its closing quote for a literal one when the command line is
// split, and the switches after it with it: the trailing delimiter is written as "/".
String XCopyFolderValue(String path, bool addDelimiter) {
  // Every trailing backslash is dropped and at most one "/" put back, so "C:\data\" becomes
  // "C:\data/". Without addDelimiter, "C:\data" stays as it is. The empty checks matter for a
  // value of just "\", which is stripped to nothing before it becomes "/".
  bool hadDelimiter = false;
  while (!path.empty() && path.back() == u'\\') {
    path.pop_back();
    hadDelimiter = true;
  }
  if ((addDelimiter || hadDelimiter) && (path.empty() || path.back() != u'/')) path += u'/';
  return path;
}

}  // namespace

// Taking the floor drops the time of day, so the default is today's midnight: 45000.75 becomes
// 45000.
TZCXCopyAction::TZCXCopyAction() : FChangedAfterDate(std::floor(Clock().Now())) {}

bool TZCXCopyAction::Execute() {
  // A name left from an earlier run must not be mistaken for this run's file, because the cleanup
  // below acts on whatever name is set.
  FExcludeFile.clear();
  bool result = false;
  try {
    result = TZCExecuteAbstractAction::Execute();
  } catch (...) {
    // The normal cleanup is skipped when an exception passes through, so the file is removed here
    // before the same exception goes on to the caller.
    TFileInfo::DeleteFileIfThere(FExcludeFile);
    FExcludeFile.clear();
    throw;
  }
  // Removed after every run that made one, also when it failed before xcopy started; a program left running
  // still reads it.
  if (!FExcludeFile.empty() && (FWaitForCompletion || FProcessID == 0)) TFileInfo::DeleteFileIfThere(FExcludeFile);
  FExcludeFile.clear();
  return result;
}

// Both checks run before returning, so a user who left both fields empty sees both errors at once.
// The unexpanded text is tested; expansion failures show up only when the command line is built.
bool TZCXCopyAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool ok = true;
  if (FSource.empty()) {
    error->AddError(u"Source", u"A source must be specified", nullptr);
    ok = false;
  }
  if (FDestination.empty()) {
    error->AddError(u"Destination", u"A destination must be specified", nullptr);
    ok = false;
  }
  return ok;
}

String TZCXCopyAction::GetFormattedDescription() {
  // Indexed by the number of the TZCXCopyMode value, so the order must match the enum: mdTest is 2
  // and picks "Test copy". A new mode needs a text at its own position, or the lookup reads past
  // the array.
  static const char16_t* const texts[] = {u"Copy %s to %s", u"Recursive copy %s to %s", u"Test copy %s to %s",
                                          u"Create dir structure of %s in %s"};
  return GetActionName() + u" [ " + Format(texts[static_cast<int>(FXCopyMode)], {FSource, FDestination}) + u" ]";
}

String TZCXCopyAction::GetExecutable() {
  // A full path from the system directory means that the search path plays no part in which xcopy
  // runs.
  String folder = TPathUtils::GetSysDirectory();
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return folder + u"xcopy";
}

String TZCXCopyAction::GetStartingDir(const String&) {
  String source;
  // A source that can't be expanded gives an empty folder here; GetCommandLine expands the same
  // property again and stops the command if that fails.
  if (!TryExpandExpression(u"Source", FSource, source, false)) return String();
  return TPathUtils::ExtractFilePath(source);
}

bool TZCXCopyAction::WriteExcludeFile(ICommandLineBuilder* builder, const TStringDynArray& lines) {
  // Wildcards only cause a warning, and the lines are still written as they stand. The loop ends
  // at the first match, so a long list gives one message.
  for (const String& line : lines)
    if (line.find_first_of(u"*?") != String::npos) {
      SendMessage(u"Warning: Excluded file list contains wildcard characters. XCopy exclude list does not support "
                  u"wildcards, substring matching only.",
                  TStatusTag::Warning);
      break;
    }
  // The name goes into the field before anything is written, so that Execute also removes a file
  // whose writing failed halfway.
  FExcludeFile = TFileInfo::GetTemporaryFileName(u"xcp");
  if (FExcludeFile.empty()) {
    SendMessage(u"Could not create temporary file for exclude list. " + SysErrorMessage(errno), TStatusTag::Error);
    return false;
  }
  String text;
  // Each entry, the last included, ends with a line break: "a" and "b" give "a\r\nb\r\n".
  for (const String& line : lines) text += line + u"\r\n";
  try {
    TFileWriter::SaveToFile(FExcludeFile, text, TEncoding::ASCII(), false);
  } catch (const Exception& e) {
    SendMessage(u"Could not create temporary file for exclude list. " + e.Message(), TStatusTag::Error);
    return false;
  }
  // A path with a blank is quoted: there are no short names to fall back on.
  builder->AddArgument(u"/EXCLUDE:", FExcludeFile, TQuoted::qtAutoDouble);
  return true;
}

bool TZCXCopyAction::GetCommandLine(ICommandLineBuilder* builder) {
  // With an empty separator, a switch and its value join directly, as xcopy needs for /EXCLUDE:
  // and /D:.
  builder->SetDefValueSep(String());
  String source, destination;
  if (!TryExpandExpression(u"Source", FSource, source, true)) return false;
  if (!TryExpandExpression(u"Destination", FDestination, destination, true)) return false;
  // The source keeps its form, since it may name a file, while the destination is given a trailing
  // delimiter so that it reads as a folder.
  builder->AddArgument(String(), XCopyFolderValue(source, false), TQuoted::qtDouble);
  builder->AddArgument(String(), XCopyFolderValue(destination, true), TQuoted::qtDouble);
  // /Y suppresses the overwrite question, and /I takes a missing destination for a folder when
  // several files are copied; otherwise xcopy could stop and wait for an answer.
  builder->AddArgument(u"/Y", String(), TQuoted::qtNone);
  builder->AddArgument(u"/I", String(), TQuoted::qtNone);

  TStringDynArray excluded;
  for (Integer i = 0; i < FExcludeFiles.Count(); ++i) {
    String line;
    // One entry that fails to expand stops the whole command. Entries that expand to nothing are
    // left out, and if none remain no file is made.
    if (!TryExpandExpression(u"Excluded file " + IntToStr(i), FExcludeFiles.Strings(i), line, false)) return false;
    if (!line.empty()) excluded.push_back(line);
  }
  if (!excluded.empty() && !WriteExcludeFile(builder, excluded)) return false;

  // /E is passed only alongside /S or /T, so FCopyEmptyDirectories has no effect in the normal and
  // test modes.
  const bool recursive = FXCopyMode == TZCXCopyMode::mdRecursive || FXCopyMode == TZCXCopyMode::mdDirStructure;
  // /A and /M exclude each other: both select files with the archive bit, but /M also clears it.
  // FTurnOffArchiveBit without FOnlyArchiveFiles adds neither.
  const std::pair<bool, const char16_t*> switches[] = {
      {FXCopyLogMode == TZCXCopyLogMode::logQuiet, u"/Q"},
      {FXCopyLogMode == TZCXCopyLogMode::logVerbose, u"/F"},
      {FXCopyMode == TZCXCopyMode::mdRecursive, u"/S"},
      {FXCopyMode == TZCXCopyMode::mdTest, u"/L"},
      {FXCopyMode == TZCXCopyMode::mdDirStructure, u"/T"},
      {FCopyEmptyDirectories && recursive, u"/E"},
      {FOnlyArchiveFiles && !FTurnOffArchiveBit, u"/A"},
      {FOnlyArchiveFiles && FTurnOffArchiveBit, u"/M"},
      {FCopyHiddenAndSys, u"/H"},
      {FOverwriteReadOnly, u"/R"},
      {FCopyAttributes, u"/K"},
      {FOnlyFilesThatAlreadyExist, u"/U"},
      {FCopyNetworkedFiles, u"/Z"},
      {FVerify, u"/V"},
      {FIgnoreErrors, u"/C"},
      {FCopyNewerFiles, u"/D"},
  };
  for (const auto& [on, text] : switches)
    if (on) builder->AddArgument(text, String(), TQuoted::qtNone);
  if (FCopyFilesChnagedAfter)
    builder->AddArgument(u"/D:", FormatDateTime(u"m-d-yyyy", FChangedAfterDate), TQuoted::qtNone);
  const std::pair<bool, const char16_t*> lastSwitches[] = {
      {FCopyUsingShortNames, u"/N"},
      {FCopyFileAuditSettings, u"/X"},
      {FCopyEncryptedIfNotSupportedInDest, u"/G"},
      {FCopyOwnershipAndACL, u"/O"},
  };
  for (const auto& [on, text] : lastSwitches)
    if (on) builder->AddArgument(text, String(), TQuoted::qtNone);
  SendMessage(u"Using command line: xcopy " + builder->GetAsLogString(), TStatusTag::Information);
  return true;
}

// These strings tie the fields to the names the properties are known by, so a field can be renamed
// freely but its string can't without affecting whatever refers to it.
KX_REGISTER_CLASS(TZCXCopyAction, TZCExecuteAbstractAction) {
  c.Attribute<SerializeAsAttribute>(u"action.xcopy");
  c.Property(u"Source", &T::FSource);
  c.Property(u"Destination", &T::FDestination);
  // Registered through the accessors because the setter copies the entries into the action's own
  // list and treats null as an empty one.
  c.Property(u"ExcludeFiles", &T::GetExcludeFiles, &T::SetExcludeFiles);
  c.Property(u"XCopyMode", &T::FXCopyMode);
  c.Property(u"XCopyLogMode", &T::FXCopyLogMode);
  c.Property(u"OnlyArchiveFiles", &T::FOnlyArchiveFiles);
  c.Property(u"TurnOffArchiveBit", &T::FTurnOffArchiveBit);
  c.Property(u"CopyHiddenAndSys", &T::FCopyHiddenAndSys);
  c.Property(u"OverwriteReadOnly", &T::FOverwriteReadOnly);
  c.Property(u"CopyAttributes", &T::FCopyAttributes);
  c.Property(u"OnlyFilesThatAlreadyExist", &T::FOnlyFilesThatAlreadyExist);
  c.Property(u"CopyUsingShortNames", &T::FCopyUsingShortNames);
  c.Property(u"CopyNetworkedFiles", &T::FCopyNetworkedFiles);
  c.Property(u"CopyNewerFiles", &T::FCopyNewerFiles);
  c.Property(u"CopyFilesChnagedAfter", &T::FCopyFilesChnagedAfter);
  c.Property(u"Verify", &T::FVerify);
  c.Property(u"IgnoreErrors", &T::FIgnoreErrors);
  c.Property(u"ChangedAfterDate", &T::FChangedAfterDate).Type(TypeInfoDateTime());
  c.Property(u"CopyOwnershipAndACL", &T::FCopyOwnershipAndACL);
  c.Property(u"CopyFileAuditSettings", &T::FCopyFileAuditSettings);
  c.Property(u"CopyEncryptedIfNotSupportedInDest", &T::FCopyEncryptedIfNotSupportedInDest);
  c.Property(u"CopyEmptyDirectories", &T::FCopyEmptyDirectories);
}
KX_ACTION_CLASS(TZCXCopyAction, {.ActionName = u"XCopy"});

}  // namespace ZCFile
