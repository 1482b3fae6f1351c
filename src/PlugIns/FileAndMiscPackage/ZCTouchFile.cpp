/*
 * Sets the last-write time of files, folders or both, named by a pattern or a file set, and in
 * subfolders too if asked. Execute settles one date and time for the whole run; RunOverFileSet or
 * RunOverFileSpec then gives the patterns to TouchPatterns, which walks each with ProcessPattern,
 * and that calls TouchEntry for the matches. FDateTime and FFileCount are shared along this chain,
 * so both must be set before the walk starts. An entry that fails does not stop the walk but makes
 * the final result false.
 */
#include "ZCTouchFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "Core/Utils/Kestrix.Core.Utils.FileDate.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/DateUtils.h"
#include "RTL/FindFiles.h"
#include "RTL/Reflection.h"
#include "RTL/TypInfo.h"
#include "ZCFileUtils.h"

namespace ZCFile {

namespace {
// Last-write times are kept in the packed file-date form: local time in two-second steps.
TDateTime TouchPacked(TDateTime value) {
  // The round trip drops what the packed form cannot hold: 10:15:07 comes back as 10:15:06. A
  // value whose packed form cannot be read back is kept as it is.
  TDateTime packed = 0;
  return TryFileDateToDateTime(DateTimeToFileDate(value), packed) ? packed : value;
}
}  // namespace

TCustomTouchFilesAction::TCustomTouchFilesAction() : FDateTime(Clock().Now()) {}

void TCustomTouchFilesAction::SetFileSpec(const String& value) {
  if (value != FFileSpec) FFileSpec = value;
}

String TCustomTouchFilesAction::GetDateTimeAsString() { return FormatDateTime(u"c", FDateTime); }

// Text that does not parse as a date and time is ignored, and the former value stays.
void TCustomTouchFilesAction::SetDateTimeAsString(const String& value) {
  TDateTime parsed = 0;
  if (TryStrToDateTime(value, parsed)) FDateTime = parsed;
}

bool TCustomTouchFilesAction::Execute() {
  if (!FTouchDate && !FTouchTime) {
    SendMessage(u"Both Touch Date and Touch Time are not set, nothing to do", TStatusTag::Error);
    return false;
  }
  // Order of choice: the current time if FUseNow is set, then a date-time variable, then the value
  // stored in the property.
  TDateTime stamp = FDateTime;
  if (FUseNow) {
    stamp = Clock().Now();
  } else if (!FVariableName.empty() && IsVariableDefined(FVariableName) &&
             GetVariableType(FVariableName) == TVariableType::btDateTime) {
    TDateTime fromVariable = 0;
    // A variable that is undefined, has another type or does not parse raises no error; the stored
    // value is used instead.
    if (TryStrToDateTime(GetVariableAsString(FVariableName), fromVariable)) stamp = fromVariable;
  }
  // TouchEntry and the log message read the time from the field, so every entry of the run gets
  // the same one. It stays in the property after the run.
  FDateTime = stamp;
  FFileCount = 0;
  switch (FTouchOperation) {
    case TTouchOperation::toFiles: SendMessage(u"Touching Files Only", TStatusTag::Information); break;
    case TTouchOperation::toDirs: SendMessage(u"Touching Directories Only", TStatusTag::Information); break;
    case TTouchOperation::toFilesDirs: SendMessage(u"Touching Files and Directories", TStatusTag::Information); break;
  }
  return FUseFileSet ? RunOverFileSet() : RunOverFileSpec();
}

bool TCustomTouchFilesAction::RunOverFileSet() {
  std::vector<String> files;
  // A missing file set is thrown instead of returned as false, and the exception leaves Execute
  // because nothing on the way catches it.
  if (!ReadFileSetList(*this, FFileSetName, files)) throw EFailAction(u"FileSet \"" + FFileSetName + u"\" not found.");
  SendMessage(u"Using FileSet: " + FFileSetName, TStatusTag::Information);
  return TouchPatterns(files, u"Files changed");
}

bool TCustomTouchFilesAction::RunOverFileSpec() {
  String fileMask;
  try {
    fileMask = ExpandExpression(FFileSpec, true);
  } catch (const Exception& e) {
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
  // Tested after expansion, so a specification made of a variable with no content is caught as
  // well.
  if (fileMask.empty()) {
    SendMessage(u"File spec is blank", TStatusTag::Error);
    return false;
  }
  SendMessage(u"Touching " + fileMask + u" using Date/Time: " + DateTimeToStr(FDateTime), TStatusTag::Information);
  return TouchPatterns({fileMask}, u"Files Touched");
}

bool TCustomTouchFilesAction::TouchPatterns(const std::vector<String>& patterns, const String& group) {
  if (FLogFilesAffected) StartMessageGroup(group, TMessageGroupType::gtMessages, TStatusTag::Information);
  bool ok = true;
  try {
    // Every pattern is visited, each with a walk of its own; one that fails fails the action at the end.
    for (const String& pattern : patterns) {
      TFolderGuard guard;
      // The call stands to the left of && so that it runs even when an earlier pattern has already
      // failed.
      ok = ProcessPattern(pattern, guard) && ok;
    }
  } catch (const Exception& e) {
    // The group is closed before the error is sent, here as on the normal way out, so the closing
    // message stands outside it and no group stays open.
    if (FLogFilesAffected) EndMessageGroup(TStatusTag::Information);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
  if (FLogFilesAffected) EndMessageGroup(TStatusTag::Information);
  if (!ok) {
    SendMessage(u"Processed " + IntToStr(FFileCount) + u" file(s) before error occurred", TStatusTag::Error);
    return false;
  }
  SendMessage(u"Processed " + IntToStr(FFileCount) + u" file(s)", TStatusTag::Success);
  return true;
}

// Touches the matches in one folder, then calls itself for each subfolder with the same mask and
// the same guard. The guard has to be shared by the whole walk, or it could not recognise a folder
// reached a second time.
bool TCustomTouchFilesAction::ProcessPattern(const String& pattern, TFolderGuard& guard) {
  const String folder = FolderPart(pattern);
  const String mask = FileNamePart(pattern);
  Integer attr = faAnyFile;
  if (FTouchOperation == TTouchOperation::toFiles) attr = 0x1EF;
  if (FTouchOperation == TTouchOperation::toDirs) attr = faDirectory;
  bool ok = true;
  // Each folder once, however it is reached: a folder reached again through a link is not touched twice.
  if (FRecurse && !guard.Enter(folder)) return ok;
  TSearchRec rec;
  for (Integer r = FindFirst(pattern, attr, rec); r == 0; r = FindNext(rec)) {
    const bool isFolder = (rec.Attr & faDirectory) != 0;
    // A search with faDirectory can return plain files as well, so they are sorted out here.
    if (FTouchOperation == TTouchOperation::toDirs && !isFolder) continue;
    const String name = JoinPath(folder, rec.Name);
    if (!TouchEntry(name, isFolder)) {
      SendMessage(u"Error touching file: " + name, TStatusTag::Error);
      // The failure is only noted; the remaining matches are still tried.
      ok = false;
      continue;
    }
    if (FLogFilesAffected) SendMessage(u"Touched: " + name, TStatusTag::Information);
  }
  FindClose(rec);
  if (!FRecurse) return ok;
  TDirectoryListing listing(folder.empty() ? String(u".") : folder);
  // Every subfolder is visited whatever an earlier one gave.
  for (Integer i = 0; i < listing.Count(); ++i)
    if (listing.IsDirectory(i)) ok = ProcessPattern(JoinPath(JoinPath(folder, listing.Name(i)), mask), guard) && ok;
  return ok;
}

bool TCustomTouchFilesAction::TouchEntry(const String& name, bool isFolder) {
  const std::string path = ToUTF8(name);
  struct stat st {};
  // lstat describes a link itself and not what it points to, which lets the next test turn links
  // away.
  if (::lstat(path.c_str(), &st) != 0) return false;
  // Pipes, sockets, devices and links are never opened: a touch of them fails.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
  // isFolder is what the search reported and st is what is there now; an entry where the two
  // disagree fails.
  if (S_ISDIR(st.st_mode) != isFolder) return false;
  // Read-only means that nobody has a write bit: 0444 counts, 0644 does not.
  const bool readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  if (readOnly && !FTouchReadOnly) return true;  // left alone and not counted
  // The owner's write bit is needed to open the file for writing below; 0444 becomes 0644 for that
  // time.
  if (readOnly && ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return false;
  // Puts the old mode back on every way out from here on, the early failures included. It keeps a
  // reference to path, which is declared earlier and so outlives it, and does nothing for entries
  // that were writable.
  struct TRestoreMode {
    const std::string& Path;
    bool Active;
    mode_t Mode;
    ~TRestoreMode() {
      if (Active) ::chmod(Path.c_str(), Mode);
    }
  } restore{path, readOnly, static_cast<mode_t>(st.st_mode & 07777)};

  TDateTime current = TouchPacked(FileTimeToLocalDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
  const TDateTime stamp = TouchPacked(FDateTime);
  // The whole part of a TDateTime is the day and the fraction the time of day, so the halves can
  // come from different sources. With a stamp of 45000.25, a current time of 44000.75 and only the
  // date to be touched, the result is 45000 + 0.75.
  const double date = FTouchDate ? std::floor(stamp) : std::floor(current);
  const double time = FTouchTime ? stamp - std::floor(stamp) : current - std::floor(current);
  Int64 seconds = 0, nanoseconds = 0;
  // A local time that cannot be converted fails the entry before its time is changed.
  if (!LocalDateTimeToFileTime(TouchPacked(date + time), seconds, nanoseconds)) return false;
  struct timespec times[2];
  // The first element is the access time, which UTIME_OMIT leaves alone; the second is the
  // last-write time, set in whole seconds.
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = 0;
  bool touched;
  // A directory cannot be opened for writing, so its time is set by path, without following a
  // link.
  if (S_ISDIR(st.st_mode)) {
    touched = ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
  } else {
    // The entry may have changed since lstat: O_NOFOLLOW makes the open fail on a link, and
    // O_NONBLOCK keeps it from waiting on a pipe.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    touched = ::futimens(fd, times) == 0;
    ::close(fd);
  }
  // Read-only entries that were left alone returned earlier, so the count covers only times that
  // were really set.
  if (touched) ++FFileCount;
  return touched;
}

bool TCustomTouchFilesAction::Validate(const Ref<IZCActionValidationError>& error) {
  return ValidateFilesOrFileSet(error, FUseFileSet, FFileSpec, FFileSetName, u"File spec has not been set",
                                u"File Set has not been set");
}

String TCustomTouchFilesAction::GetFormattedDescription() {
  return Format(u"%s [%s]", {GetActionName(), FUseFileSet ? FFileSetName : FFileSpec});
}

// These names must match the properties registered for TTouchFilesAction below.
void TCustomTouchFilesAction::GetHiddenProperties(TStrings* list) {
  TZCAction::GetHiddenProperties(list);
  for (const char16_t* name : {u"DateTime", u"FileCount", u"DateTimeAsString"}) list->Add(name);
}

void TCustomTouchFilesAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line :
       {u"[Touch]", u"FileSpec=File Specification", u"TouchDate=Touch Date", u"TouchTime=Touch Time",
        u"TouchReadOnly=Touch Read Only", u"Recurse=Recurse Directories", u"UseNow=Use Now",
        u"DateTimeString=Date Time", u"[Logging]", u"LogFilesAffected=Log Files Affected"})
    list->Add(line);
}

void TCustomTouchFilesAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"FileSpec=File Specification (wildcards may be used)", u"TouchDate=Touch File Date",
        u"TouchTime=Touch File Time", u"TouchReadOnly=Touch Read Only Files", u"Recurse=Recurse Directories",
        u"UseNow=Use Now for Date Time", u"DateTimeString=Date Time", u"LogFilesAffected=Log each file touched"})
    list->Add(line);
}

// The base class registers no properties of its own; they are all bound in the derived class,
// which can reach the protected fields.
KX_REGISTER_CLASS(TCustomTouchFilesAction, TZCAction) {}
KX_ACTION_CLASS(TCustomTouchFilesAction, {.ActionName = u"Touch File(s)"});

// FileCount is a result of the run and is not stored. DateTimeAsString is not stored either, as it
// is only a text view of the value that DateTime already keeps.
KX_REGISTER_CLASS(TTouchFilesAction, TCustomTouchFilesAction) {
  c.Attribute<SerializeAsAttribute>(u"action.files.touch");
  c.Property(u"DateTime", &T::FDateTime).Type(TypeInfoDateTime());
  c.Property(u"FileSpec", &T::GetFileSpec, &T::SetFileSpec);
  c.Property(u"TouchDate", &T::FTouchDate).Default(true);
  c.Property(u"TouchTime", &T::FTouchTime).Default(true);
  c.Property(u"TouchReadOnly", &T::FTouchReadOnly).Default(false);
  c.Property(u"Recurse", &T::FRecurse).Default(false);
  c.ReadOnly(u"FileCount", &T::GetFileCount).Stored(false);
  c.Property(u"UseNow", &T::FUseNow).Default(false);
  c.Property(u"DateTimeAsString", &T::GetDateTimeAsString, &T::SetDateTimeAsString).Stored(false);
  c.Property(u"LogFilesAffected", &T::FLogFilesAffected).Default(false);
  c.Property(u"FileSetName", &T::FFileSetName);
  c.Property(u"UseFileSet", &T::FUseFileSet).Default(false);
  c.Property(u"TouchOperation", &T::FTouchOperation).Default(TTouchOperation::toFiles);
  c.Property(u"VariableName", &T::FVariableName);
}
KX_ACTION_CLASS(TTouchFilesAction, {.ActionName = u"Touch File(s)", .Keywords = u"modified date time"});

}  // namespace ZCFile
