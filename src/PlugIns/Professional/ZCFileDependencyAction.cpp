#include "ZCFileDependencyAction.h"

#include <cmath>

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

// One entry of the walk's work list: a line of the text, a file the walk found, or a folder and mask the
// walk still has to search.
enum class TDependencyWorkKind { Line, File, Pattern };
struct TDependencyWork {
  TDependencyWorkKind Kind;
  String Path;
  TDateTime Time = 0;
};

bool DependencyLineIsBlank(const String& line) { return Trim(line).empty(); }

// The matches of folder + mask: its files (hidden ones too) as found files; with recurse also, for each
// subfolder that is not hidden, the subfolder with the same mask, to be searched in turn.
void DependencyFindMatches(const String& pattern, bool recurse, TFolderGuard& guard,
                           std::vector<TDependencyWork>& work) {
  const String folder = TPathUtils::IncludeTrailingDelimiter(TPathUtils::ExtractFilePath(pattern));
  const String mask = TPathUtils::ExtractFileName(pattern);
  TDirectoryListing listing(folder.empty() ? String(u"./") : folder);
  if (!listing.Ok() || !guard.Enter(listing)) return;
  const TWildcardMask wildcard(mask);
  std::vector<TDependencyWork> folders;
  for (Integer i = 0; i < listing.Count(); ++i) {
    const String& name = listing.Name(i);
    if (listing.IsDirectory(i)) {
      if (recurse && !listing.IsHidden(i)) folders.push_back({TDependencyWorkKind::Pattern, folder + name + u"/" + mask});
      continue;
    }
    if (!wildcard.Matches(name)) continue;
    TSearchRec rec;
    if (!listing.GetSearchRec(i, rec)) continue;
    work.push_back({TDependencyWorkKind::File, folder + name,
                    FileTimeToLocalDateTime(rec.FindData.LastWriteTime.Seconds, rec.FindData.LastWriteTime.NanoSeconds)});
  }
  for (TDependencyWork& f : folders) work.push_back(std::move(f));
}

}  // namespace

TFileDependencyAction::TFileDependencyAction() : FStaticDate(Now()) {}

void TFileDependencyAction::SetStaticDate(TDateTime value) { FStaticDate = std::isnan(value) ? 0 : value; }

TDateTime TFileDependencyAction::GetLastRunDateTime() {
  return GetDependencyLastRun(GetProject(), GetOriginalActionID());
}

void TFileDependencyAction::SetLastRunDateTime(TDateTime value) {
  SetDependencyLastRun(GetProject(), GetOriginalActionID(), value);
}

bool TFileDependencyAction::Execute() {
  const bool result = Evaluate();
  FLastRunFailed = !result;
  // The next run compares with the end of this one, whether or not it succeeded.
  if (FMatchMode == TDateMatchMode::dmLastRun) SetLastRunDateTime(Now());
  return result;
}

bool TFileDependencyAction::Evaluate() {
  if (FAllowOverride) {
    if (FOverrideVariable.empty()) {
      SendLogMessage(u"Override Variable not specified", TStatusTag::Error);
      return false;
    }
    bool value = false;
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
    return FFail ? FChanged : true;
  } catch (const EFileNotFoundException& e) {
    if (FExecuteOnFileNotFound) {
      SendMessage(e.Message() + u" Executing...", TStatusTag::Information);
      FChanged = true;
      return true;
    }
    SendMessage(u"Error : " + e.Message(), TStatusTag::Error);
  } catch (const EFailAction&) {
    throw;
  } catch (const Exception& e) {
    SendMessage(u"Error : " + e.Message(), TStatusTag::Error);
  }
  return false;
}

void TFileDependencyAction::GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) {
  TZCAction::GetNextActionSource(state, next);
  // A failed check never enters the children, also when the run goes on past the failure.
  if (FLastRunFailed || (!FFail && !FChanged)) next = TZCNextAction::naDelegateToParent;
}

bool TFileDependencyAction::FilesHaveChanged() {
  String text;
  if (!TryExpandExpression(u"File and Directory List", FFileNames, text, true))
    throw Exception(u"File and directory list could not be expanded.");
  bool missing = false;
  std::vector<TDependencyFile> files = ExpandPathNames(text, FRecurseFolders, missing);
  if (missing && FFailIfFilesNonExistent) throw Exception(u"Failing because some files could not be found.");
  if (files.empty()) throw Exception(u"No files were found.");
  const TDateTime reference = MatchDateTime();
  bool changed = false;
  for (const TDependencyFile& file : files) {
    const TDateTime time = file.TimeKnown ? file.Time : TFileInfo::GetFileDateTime(file.Name);
    if (!file.TimeKnown && time == 0) continue;
    if (time <= reference) continue;
    changed = true;
    if (!FLogMatches) break;
    SendMessage(u"File " + file.Name + u" is newer than dependency.", TStatusTag::Success);
  }
  if (changed)
    SendMessage(u"Some files are newer than dependency.", TStatusTag::Success);
  else
    SendMessage(u"No files are newer than dependency", TStatusTag::Error);
  return changed;
}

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
  if (FAllowTolerance) result += FToleranceLength / 1440.0;
  return result;
}

TDateTime TFileDependencyAction::FileFolderDateTime() {
  String spec;
  if (!TryExpandExpression(u"Filespec for dependency", FDateFileFolderPath, spec, true))
    throw Exception(u"The filespec to use for dependency timestamp (" + FDateFileFolderPath + u") was invalid.");
  bool missing = false;
  const std::vector<TDependencyFile> files = ExpandPathNames(spec, FDateFolderRecurse, missing);
  if (files.empty()) throw EFileNotFoundException(u"No files were found to match " + spec + u".");
  const bool newest = FMatchMode == TDateMatchMode::dmFileFolderNewest;
  String chosen;
  TDateTime best = 0;
  bool any = false;
  for (const TDependencyFile& file : files) {
    const TDateTime time = file.TimeKnown ? file.Time : TFileInfo::GetFileDateTime(file.Name);
    if (!file.TimeKnown && time == 0) continue;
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

std::vector<TDependencyFile> TFileDependencyAction::ExpandPathNames(const String& text, bool recurse, bool& missing) {
  missing = false;
  std::vector<TDependencyFile> files;
  std::vector<TDependencyWork> work;
  TStringList lines;
  lines.SetText(text);
  for (Integer i = 0; i < lines.Count(); ++i)
    if (!DependencyLineIsBlank(lines[i])) work.push_back({TDependencyWorkKind::Line, lines[i]});
  // Last in, first out: what a line expands to is taken before the lines above it, so each line's own walk
  // ends before the next line starts and gets a folder guard of its own.
  TFolderGuard guard;
  while (!work.empty()) {
    TDependencyWork item = std::move(work.back());
    work.pop_back();
    switch (item.Kind) {
      case TDependencyWorkKind::File:
        files.push_back({std::move(item.Path), item.Time, true});
        break;
      case TDependencyWorkKind::Pattern:
        DependencyFindMatches(item.Path, recurse, guard, work);
        break;
      case TDependencyWorkKind::Line: {
        guard.Clear();
        const bool wildcard = item.Path.find(u'*') != String::npos;
        if (!wildcard && !TPathUtils::DirectoryExists(item.Path)) {
          if (TPathUtils::FileExists(item.Path)) {
            files.push_back({std::move(item.Path)});
          } else {
            SendMessage(u"File not found : " + item.Path, TStatusTag::Error);
            missing = true;
          }
          break;
        }
        const String pattern = wildcard ? item.Path : TPathUtils::IncludeTrailingDelimiter(item.Path) + u"*.*";
        DependencyFindMatches(pattern, recurse, guard, work);
        break;
      }
    }
  }
  return files;
}

// ---- Registration -------------------------------------------------------------------------------------------

KX_REGISTER_CLASS(TFileDependencyAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.file.dependency");
  c.Property(u"FileNames", &T::FFileNames);
  c.Property(u"Fail", &T::FFail).Default(false);
  c.Property(u"RecurseFolders", &T::FRecurseFolders).Default(false);
  c.Property(u"LogMatches", &T::FLogMatches).Default(true);
  c.Property(u"MatchMode", &T::FMatchMode).Default(TDateMatchMode::dmLastRun);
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
