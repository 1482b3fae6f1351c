/*
 * Looks for a path, a pattern or a member of a file set and turns the answer into the action's
 * result. Execute picks CheckFileSpec or CheckFileSet by FUseFileSpec; these send their own
 * messages, tagged by FoundTag and NotFoundTag, and return whether something was found. Execute
 * then stores that answer in the variable and lets FExistsMode decide between success and failure.
 */
#include "ZCCheckFileAction.h"

#include "RTL/Classes.h"
#include "RTL/FindFiles.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

// Maps the old yes/no setting onto two of the three modes; feIgnore cannot be reached through it.
void TFileExistsAction::SetFailIfExists(bool value) {
  FExistsMode = value ? TFileExistsMode::feFailIfExists : TFileExistsMode::feFailIfMissing;
}

// The tag has to agree with the mode switch in Execute: a find is an error exactly when it makes
// the action fail.
TStatusTag TFileExistsAction::FoundTag() const {
  if (FExistsMode == TFileExistsMode::feIgnore) return TStatusTag::Information;
  return FExistsMode == TFileExistsMode::feFailIfMissing ? TStatusTag::Success : TStatusTag::Error;
}

// Mirror image of FoundTag; a new mode needs a case in both and in Execute.
TStatusTag TFileExistsAction::NotFoundTag() const {
  if (FExistsMode == TFileExistsMode::feIgnore) return TStatusTag::Information;
  return FExistsMode == TFileExistsMode::feFailIfMissing ? TStatusTag::Error : TStatusTag::Success;
}

bool TFileExistsAction::Execute() {
  bool found;
  try {
    found = FUseFileSpec ? CheckFileSpec() : CheckFileSet();
  } catch (const Exception&) {
    // An exception fails the action in every mode and leaves the variable untouched.
    return false;
  }
  // Set before the mode is applied, so the variable holds the answer even when the action then
  // fails.
  if (!FVariable.empty()) SetVariable(FVariable, Variant(found));
  switch (FExistsMode) {
    case TFileExistsMode::feFailIfExists: return !found;
    case TFileExistsMode::feFailIfMissing: return found;
    case TFileExistsMode::feIgnore: return true;
  }
  return true;
}

bool TFileExistsAction::CheckFileSpec() {
  String path;
  if (!TryExpandExpression(u"FileMask", FFileOrDirectory, path, false)) {
    SendMessage(u"Error expanding file mask: " + FFileOrDirectory, TStatusTag::Error);
    return false;
  }
  // Tried in the order directory, plain file, pattern; the first that fits ends the search.
  if (DirectoryExists(path)) {
    SendMessage(Format(u"Treating [%s] as a directory.", {path}), TStatusTag::Information);
    SendMessage(u"Found directory \"" + path + u"\"", FoundTag());
    return true;
  }
  SendMessage(Format(u"Treating [%s] as a file.", {path}), TStatusTag::Information);
  if (TPathUtils::FileExists(path)) {
    SendMessage(u"Found file \"" + path + u"\"", FoundTag());
    return true;
  }
  const String pattern = TPathUtils::ExcludeTrailingDelimiter(path);
  String last;
  TSearchRec rec;
  // Runs through all matches and keeps the name of the last one for the message; an empty name
  // afterwards means there was no match.
  for (Integer r = FindFirst(pattern, faAnyFile, rec); r == 0; r = FindNext(rec)) last = rec.Name;
  FindClose(rec);
  if (!last.empty()) {
    SendMessage(u"Found a match (" + last + u") for the File Spec (" + pattern + u")", FoundTag());
    return true;
  }
  SendMessage(u"No match found for File Spec (" + pattern + u")", NotFoundTag());
  return false;
}

bool TFileExistsAction::CheckFileSet() {
  if (FFileSet.empty()) {
    SendMessage(u"FileSet not specified.", TStatusTag::Error);
    return false;
  }
  std::vector<String> files;
  if (!ReadFileSetList(*this, FFileSet, files)) {
    SendMessage(u"Could not find FileSet: " + FFileSet, TStatusTag::Error);
    return false;
  }
  for (const String& file : files) {
    // Missing entries are skipped and the first existing one settles the answer, so one file is
    // enough. A set without entries ends as not found.
    if (!TPathUtils::FileExists(file)) continue;
    SendMessage(u"File Exists : " + file, TStatusTag::Information);
    SendMessage(u"Found files from FileSet (" + FFileSet + u")", FoundTag());
    return true;
  }
  SendMessage(u"No match found for files from the FileSet (" + FFileSet + u")", NotFoundTag());
  return false;
}

// Checks just the field that the chosen mode uses, and as typed, before any expansion.
bool TFileExistsAction::Validate(const Ref<IZCActionValidationError>& error) {
  if (FUseFileSpec && FFileOrDirectory.empty()) {
    error->AddError(u"File Spec", u"A File Spec must be provided", nullptr);
    return false;
  }
  if (!FUseFileSpec && FFileSet.empty()) {
    error->AddError(u"File Set", u"A File Set must be provided", nullptr);
    return false;
  }
  return true;
}

// Gives for example "Check If [ a.txt ] Exists"; feIgnore shares the "Check If" wording.
String TFileExistsAction::GetFormattedDescription() {
  return (FExistsMode == TFileExistsMode::feFailIfExists ? u"Fail If " : u"Check If ") +
         (FUseFileSpec ? u"[ " + FFileOrDirectory : u"Any File in [ " + FFileSet) + u" ] Exists";
}

void TFileExistsAction::GetHiddenProperties(TStrings* list) {
  TZCAction::GetHiddenProperties(list);
  list->Add(u"FailIfExists");
}

void TFileExistsAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  // The part before "=" has to match a property name registered below.
  for (const char16_t* line :
       {u"[Check if File/Dir Exists]", u"FileOrDirectory=File or Directory", u"FileSet=FileSet",
        u"ExistsMode=Behaviour if exists/missing.", u"Variable=Variable", u"UseFileSpec=Use FileSpec"})
    list->Add(line);
}

void TFileExistsAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"FileOrDirectory=The File or Directory to check for", u"FileSet=The name of your FileSet to check",
        u"ExistsMode=The action can be set to fail if the file/dir exists, the file/dir is missing, or never fail",
        u"Variable=Store the boolean result in a variable",
        u"UseFileSpec=If Use FileSpec is false, then the action uses the FileSet"})
    list->Add(line);
}

KX_REGISTER_CLASS(TFileExistsAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.file.exists");
  c.Property(u"FileOrDirectory", &T::FFileOrDirectory);
  c.Property(u"FileSet", &T::FFileSet);
  // Reads as false and is not stored, yet setting it still updates FExistsMode, which is the value
  // that counts.
  c.Property(
       u"FailIfExists", [](T&) { return false; }, [](T& t, bool value) { t.SetFailIfExists(value); })
      .Stored(false);
  c.Property(u"ExistsMode", &T::FExistsMode).Default(TFileExistsMode::feFailIfMissing);
  c.Property(u"Variable", &T::FVariable);
  c.Property(u"UseFileSpec", &T::FUseFileSpec).Default(true);
}
KX_ACTION_CLASS(TFileExistsAction, {.ActionName = u"If File/Folder Exists", .Keywords = u"Directory FileSet Check"});

}  // namespace ZCFile
