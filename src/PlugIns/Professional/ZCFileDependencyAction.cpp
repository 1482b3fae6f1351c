/*
 * Decides whether listed files are newer than a reference time, and lets the result steer whether
 * the child actions run. Execute calls Evaluate, which handles the override variable and the
 * errors around FilesHaveChanged; that method walks the files lazily and compares each with
 * MatchDateTime. The outcome is kept in FChanged and FLastRunFailed, which GetNextActionSource
 * reads afterwards, so Execute has to run first. In last-run mode the stored time is moved forward
 * only after the comparison has used it.
 */
#include "ZCFileDependencyAction.h"

#include <cmath>
#include <functional>
#include <iterator>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.FileDate.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Classes.h"
#include "RTL/DateUtils.h"
#include "RTL/FindFiles.h"
#include "RTL/Reflection.h"
#include "RTL/Variants.h"

namespace ZCProfessional {

namespace {

// One entry of the walk's work list: a file (with its time when the listing gave it) or a folder and mask
// still to be searched; a line of the text starts a walk of its own.
enum class TDependencyWorkKind { File, Pattern };
// Time has meaning only when TimeKnown is set; otherwise it is read from disk when needed. Line
// marks a pattern taken from the text itself, as opposed to a subfolder found during a walk.
struct TDependencyWork {
  TDependencyWorkKind Kind;
  String Path;
  TDateTime Time = 0;
  bool TimeKnown = false;
  bool Line = false;
};

// The matches of folder + mask: its files (hidden ones too) as found files; with recurse also, for each
// subfolder that is not hidden, the subfolder with the same mask, to be searched in turn.
void DependencyFindMatches(const String& pattern, bool recurse, TFolderGuard& guard,
                           std::vector<TDependencyWork>& work) {
  const String folder = TPathUtils::IncludeTrailingDelimiter(TPathUtils::ExtractFilePath(pattern, TPathUtils::TColon::InName));
  const String mask = TPathUtils::ExtractFileName(pattern, TPathUtils::TColon::InName);
  TDirectoryListing listing(folder.empty() ? String(u"./") : folder);
  // A folder that cannot be listed, or that the guard has already let in, adds nothing and raises
  // no error. The guard is what ends a walk through links that lead back up.
  if (!listing.Ok() || !guard.Enter(listing)) return;
  const TWildcardMask wildcard(mask);
  // Kept apart and appended after the files. The list is consumed from its end, so subfolders are
  // searched before this folder's files are handed out: a listing of a.txt, sub, b.txt yields the
  // matches in sub, then b.txt, then a.txt.
  std::vector<TDependencyWork> folders;
  for (Integer i = 0; i < listing.Count(); ++i) {
    const String& name = listing.Name(i);
    if (listing.IsDirectory(i)) {
      // The mask is not applied to folder names; it travels along unchanged to be applied to the
      // files inside.
      if (recurse && !listing.IsHidden(i)) folders.push_back({TDependencyWorkKind::Pattern, folder + name + u"/" + mask});
      continue;
    }
    if (!wildcard.Matches(name)) continue;
    TSearchRec rec;
    // An entry whose details cannot be read is left out of the results.
    if (!listing.GetSearchRec(i, rec)) continue;
    work.push_back({TDependencyWorkKind::File, folder + name,
                    FileTimeToLocalDateTime(rec.FindData.LastWriteTime.Seconds, rec.FindData.LastWriteTime.NanoSeconds),
                    true});
  }
  for (TDependencyWork& f : folders) work.push_back(std::move(f));
}

// The files of the lines of a text, taken one at a time, so that a check that stops at its first newer file
// does not walk the rest. The lines' own checks come first: the walk below them sends no messages, so the log
// reads as if the whole list had been made first.
class TDependencyWalk {
 public:
  // Sorts each line into pattern, folder, file or missing, and searches nothing yet. Missing lines
  // are reported at once through notFound, from the bottom line up, and the missing flag is set
  // for the caller to judge.
  TDependencyWalk(const String& text, bool recurse, bool& missing, const std::function<void(const String&)>& notFound)
      : FRecurse(recurse) {
    missing = false;
    TStringList lines;
    lines.SetText(text);
    // Last in, first out: a line's walk ends before the line above it starts.
    std::vector<TDependencyWork> taken;
    for (Integer i = lines.Count() - 1; i >= 0; --i) {
      const String& line = lines[i];
      // Trimming serves only this test; the line itself is used with its blanks.
      if (Trim(line).empty()) continue;
      if (line.find(u'*') != String::npos) {
        taken.push_back({TDependencyWorkKind::Pattern, line, 0, false, true});
      } else if (TPathUtils::DirectoryExists(line)) {
        taken.push_back({TDependencyWorkKind::Pattern, TPathUtils::IncludeTrailingDelimiter(line) + u"*.*", 0, false, true});
      } else if (TPathUtils::FileExists(line)) {
        // No time is recorded here, so DependencyFileTime asks the file system when the file's
        // turn comes.
        taken.push_back({TDependencyWorkKind::File, line});
      } else {
        notFound(line);
        missing = true;
      }
    }
    // For lines A, B, C the loop collected C, B, A; reversing gives A, B, C, and since Next takes
    // from the end, C is walked first.
    FWork.assign(std::make_move_iterator(taken.rbegin()), std::make_move_iterator(taken.rend()));
  }

  // Takes entries from the end until one is a file. A pattern entry is replaced by its matches on
  // the same list, so folders are read only as far as the caller keeps asking. False means the
  // list is used up.
  bool Next(TDependencyFile& file) {
    while (!FWork.empty()) {
      TDependencyWork item = std::move(FWork.back());
      FWork.pop_back();
      if (item.Kind == TDependencyWorkKind::File) {
        file = {std::move(item.Path), item.Time, item.TimeKnown};
        return true;
      }
      // Each line's walk enters a folder once, also through links.
      if (item.Line) FGuard.Clear();
      DependencyFindMatches(item.Path, FRecurse, FGuard, FWork);
    }
    return false;
  }

 private:
  bool FRecurse;
  TFolderGuard FGuard;
  std::vector<TDependencyWork> FWork;
};

// When the time was not known beforehand, callers read a result of 0 as "no time available" and
// skip the file.
TDateTime DependencyFileTime(const TDependencyFile& file) {
  return file.TimeKnown ? file.Time : TFileInfo::GetFileDateTime(file.Name);
}

}  // namespace

TFileDependencyAction::TFileDependencyAction() : FStaticDate(Now()) {}

// NaN must not be kept: every comparison with it is false, so the test for "not newer" would let
// every file count as newer.
void TFileDependencyAction::SetStaticDate(TDateTime value) { FStaticDate = std::isnan(value) ? 0 : value; }

TDateTime TFileDependencyAction::GetLastRunDateTime() {
  return GetDependencyLastRun(GetProject(), GetOriginalActionID());
}

void TFileDependencyAction::SetLastRunDateTime(TDateTime value) {
  SetDependencyLastRun(GetProject(), GetOriginalActionID(), value);
}

bool TFileDependencyAction::Execute() {
  const bool result = Evaluate();
  // Remembered for GetNextActionSource, which is asked separately and does not see the return
  // value.
  FLastRunFailed = !result;
  // The next run compares with the end of this one, whether or not it succeeded. A host that never saves the
  // project still hands it to the next process: the side file is written now.
  if (FMatchMode == TDateMatchMode::dmLastRun) {
    // Has to follow Evaluate, which reads the old value as its reference; set earlier, the files
    // would be compared with the present moment.
    SetLastRunDateTime(Now());
    if (Ref<IZCProject> project = GetProject()) {
      try {
        project->SaveProjectInfo();
      } catch (const Exception& e) {
        // A failed save is only a warning and leaves the result of the check as it is.
        SendMessage(u"Unable to save the last run : " + e.Message(), TStatusTag::Warning);
      }
    }
  }
  return result;
}

// Returns success of the action, which is not the same as "files changed". With FFail set,
// unchanged files make the action fail. Without it, the action succeeds either way and FChanged
// alone decides about the children.
bool TFileDependencyAction::Evaluate() {
  if (FAllowOverride) {
    if (FOverrideVariable.empty()) {
      SendLogMessage(u"Override Variable not specified", TStatusTag::Error);
      return false;
    }
    bool value = false;
    // The variable's value is turned into text and must read as a boolean. True skips the file
    // check; false goes on to it as if no override were set.
    if (!TryStrToBool(VarToStr(GetVariableValue(FOverrideVariable)), value)) {
      SendMessage(u"Error : The override variable \"" + FOverrideVariable + u"\" is not a boolean variable.",
                  TStatusTag::Error);
      return false;
    }
    if (value) {
      SendMessage(u"Overriding dependency check as variable \"" + FOverrideVariable + u"\" has value true.",
                  TStatusTag::Success);
      FChanged = true;
      return true;
    }
  }
  try {
    FChanged = FilesHaveChanged();
    // Example with nothing newer: FFail true returns false; FFail false returns true with FChanged
    // false, and GetNextActionSource then skips the children.
    return FFail ? FChanged : true;
  } catch (const EFileNotFoundException& e) {
    // FileFolderDateTime raises this exception when its filespec matches nothing. An empty list of
    // files to check raises a plain Exception instead and so is not covered by this option.
    if (FExecuteOnFileNotFound) {
      SendMessage(e.Message() + u" Executing...", TStatusTag::Information);
      FChanged = true;
      return true;
    }
    SendMessage(u"Error : " + e.Message(), TStatusTag::Error);
  } catch (const EFailAction&) {
    // Passed on untouched, ahead of the general handler, which would reduce it to a logged error.
    throw;
  } catch (const Exception& e) {
    SendMessage(u"Error : " + e.Message(), TStatusTag::Error);
  }
  // FChanged may still hold the value of an earlier run here; the false result is what keeps the
  // children out, by way of FLastRunFailed.
  return false;
}

// The base class chooses first, and its choice is then overruled when the children must not run.
void TFileDependencyAction::GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) {
  TZCAction::GetNextActionSource(state, next);
  // A failed check never enters the children, also when the run goes on past the failure.
  if (FLastRunFailed || (!FFail && !FChanged)) next = TZCNextAction::naDelegateToParent;
}

// True when at least one listed file is newer than the reference. Problems with the list are
// raised as exceptions for Evaluate to report.
bool TFileDependencyAction::FilesHaveChanged() {
  String text;
  if (!TryExpandExpression(u"File and Directory List", FFileNames, text, true))
    throw Exception(u"File and directory list could not be expanded.");
  bool missing = false;
  TDependencyWalk walk(text, FRecurseFolders, missing, [this](const String& line) { SendFileNotFound(line); });
  // The walk's constructor has already gone through all lines, so every missing one is logged
  // before this stops the check.
  if (missing && FFailIfFilesNonExistent) throw Exception(u"Failing because some files could not be found.");
  TDependencyFile file;
  // The first file is fetched before the reference time, so an empty list fails without the cost
  // and messages of working out that time.
  if (!walk.Next(file)) throw Exception(u"No files were found.");
  const TDateTime reference = MatchDateTime();
  bool changed = false;
  do {
    const TDateTime time = DependencyFileTime(file);
    // A file exactly as old as the reference is not newer. In a do-while loop, continue goes to
    // the condition, so the next file is still fetched.
    if ((!file.TimeKnown && time == 0) || time <= reference) continue;
    changed = true;
    // One newer file settles the answer; the walk goes on only when every match is to be logged.
    if (!FLogMatches) break;
    SendMessage(u"File " + file.Name + u" is newer than dependency.", TStatusTag::Success);
  } while (walk.Next(file));
  if (changed)
    SendMessage(u"Some files are newer than dependency.", TStatusTag::Success);
  else
    SendMessage(u"No files are newer than dependency", TStatusTag::Error);
  return changed;
}

// Yields the time that files must exceed, and logs where it came from. The messages show the time
// before the tolerance is added.
TDateTime TFileDependencyAction::MatchDateTime() {
  TDateTime result = 0;
  switch (FMatchMode) {
    case TDateMatchMode::dmStatic:
      result = FStaticDate;
      SendMessage(u"Using static comparison timestamp : " + DateTimeToStr(result), TStatusTag::Information);
      break;
    case TDateMatchMode::dmLastRun:
      result = GetLastRunDateTime();
      SendMessage(u"Comparing file dates to last run : " + DateTimeToStr(result), TStatusTag::Information);
      break;
    default:
      result = FileFolderDateTime();
      break;
  }
  // A TDateTime counts days and a day has 1440 minutes. A tolerance of 5 adds about 0.00347, so
  // with a reference of 10:00 a file must be later than 10:05.
  if (FAllowTolerance) result += FToleranceLength / 1440.0;
  return result;
}

// Finds the newest or oldest file matching the filespec and returns its time. Which one depends on
// FMatchMode; any mode other than newest that gets here means oldest.
TDateTime TFileDependencyAction::FileFolderDateTime() {
  String pattern;
  if (!TryExpandExpression(u"Filespec for dependency", FDateFileFolderPath, pattern, true))
    throw Exception(u"The filespec to use for dependency timestamp (" + FDateFileFolderPath + u") was invalid.");
  bool missing = false;
  // The whole list is needed, as the newest or oldest file could be the last one. Missing lines
  // are logged by the walk, but the flag is not consulted here.
  const std::vector<TDependencyFile> files = ExpandPathNames(pattern, FDateFolderRecurse, missing);
  if (files.empty()) throw EFileNotFoundException(u"No files were found to match " + pattern + u".");
  const bool newest = FMatchMode == TDateMatchMode::dmFileFolderNewest;
  String chosen;
  TDateTime best = 0;
  bool any = false;
  for (const TDependencyFile& file : files) {
    const TDateTime time = DependencyFileTime(file);
    if (!file.TimeKnown && time == 0) continue;
    // For times 5, 3, 8 the newest search takes 5, then 8; the oldest search takes 5, then 3. The
    // oldest search needs the any flag because best starts at 0, which no later time would
    // undercut.
    if (newest ? time > best : (!any || time < best)) {
      best = time;
      chosen = file.Name;
      any = true;
    }
  }
  SendMessage((newest ? u"Newest comparison file found : " : u"Oldest comparison file found : ") + chosen,
              TStatusTag::Information);
  SendMessage(u"File comparison date : " + DateTimeToStr(best), TStatusTag::Information);
  return best;
}

// Runs a walk to its end and returns all its files, for callers that cannot stop early.
std::vector<TDependencyFile> TFileDependencyAction::ExpandPathNames(const String& text, bool recurse, bool& missing) {
  TDependencyWalk walk(text, recurse, missing, [this](const String& line) { SendFileNotFound(line); });
  std::vector<TDependencyFile> files;
  for (TDependencyFile file; walk.Next(file);) files.push_back(std::move(file));
  return files;
}

void TFileDependencyAction::SendFileNotFound(const String& line) {
  SendMessage(u"File not found : " + line, TStatusTag::Error);
}

// ---- Registration -------------------------------------------------------------------------------------------

KX_REGISTER_CLASS(TFileDependencyAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.file.dependency");
  c.Property(u"FileNames", &T::FFileNames);
  c.Property(u"Fail", &T::FFail).Default(false);
  c.Property(u"RecurseFolders", &T::FRecurseFolders).Default(false);
  c.Property(u"LogMatches", &T::FLogMatches).Default(true);
  c.Property(u"MatchMode", &T::FMatchMode).Default(TDateMatchMode::dmLastRun);
  // Goes through the setter, so a NaN that is read in also becomes 0.
  c.Property(u"StaticDate", &T::GetStaticDate, &T::SetStaticDate).Type(TypeInfoDateTime());
  c.Property(u"DateFileFolderPath", &T::FDateFileFolderPath);
  c.Property(u"DateFolderRecurse", &T::FDateFolderRecurse).Default(false);
  c.Property(u"AllowTolerance", &T::FAllowTolerance).Default(false);
  c.Property(u"ToleranceLength", &T::FToleranceLength).Default(1);
  c.Property(u"FailIfFilesNonExistent", &T::FFailIfFilesNonExistent).Default(false);
  c.Property(u"AllowOverride", &T::FAllowOverride).Default(false);
  c.Property(u"OverrideVariable", &T::FOverrideVariable);
  c.Property(u"ExecuteOnFileNotFound", &T::FExecuteOnFileNotFound).Default(false);
}
KX_ACTION_CLASS(TFileDependencyAction, {.ActionName = u"File Dependency", .Keywords = u"file date newer dependency"});

}  // namespace ZCProfessional
