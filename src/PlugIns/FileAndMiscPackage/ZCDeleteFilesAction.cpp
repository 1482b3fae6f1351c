/*
 * Deletes the files that match a path pattern in one folder, without going into subfolders.
 * Execute expands the pattern, refuses one without a usable folder, and leaves the work to
 * DeleteMatches, which stops at the first file it cannot delete. The count is shared by reference,
 * so files already deleted are recorded even if an exception ends the run.
 */
#include "ZCDeleteFilesAction.h"

#include <unistd.h>

#include <cerrno>

#include "RTL/Classes.h"
#include "RTL/FindFiles.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

bool TCustomDeleteFilesAction::Execute() {
  FFilesAffected = 0;
  String fileMask;
  try {
    fileMask = Trim(ExpandExpression(FFileSpec, true));
  } catch (const Exception& e) {
    SendMessage(u"Unable to delete file: " + fileMask, TStatusTag::Error);
    SendMessage(u"Error: " + e.Message(), TStatusTag::Error);
    return false;
  }
  // A pattern that expands to nothing deletes nothing, so FailIfNoFile alone decides the result.
  if (fileMask.empty()) return !FFailIfNoFile;

  Integer count = 0;
  bool result = true;
  try {
    // A pattern in the root itself ("/*", "\*") is refused like one without a folder.
    const String folder = FolderPart(fileMask);
    // "*.tmp" has no folder part and is refused, so the current directory is never taken by
    // default.
    if (folder.empty() || folder == u"/") {
      SendMessage(u"Unable to delete files: " + fileMask, TStatusTag::Error);
      SendMessage(u"File spec must include a path", TStatusTag::Error);
      result = false;
    } else {
      result = DeleteMatches(fileMask, count);
    }
  } catch (...) {
    FFilesAffected = count;
    throw;
  }
  FFilesAffected = count;
  // Applies after a refusal or a failed first file as well, adding this message to the earlier
  // ones.
  if (count == 0 && FFailIfNoFile) {
    SendMessage(u"Failing because 0 files deleted.", TStatusTag::Error);
    return false;
  }
  if (result) SendMessage(count == 1 ? String(u"1 file deleted.") : IntToStr(count) + u" files deleted.", TStatusTag::Success);
  return result;
}

bool TCustomDeleteFilesAction::DeleteMatches(const String& fileMask, Integer& count) {
  SendMessage(u"Deleting files matching filespec: " + fileMask, TStatusTag::Information);
  const String folder = FolderPart(fileMask);
  TSearchRec rec;
  bool ok = true;
  // faDirectory is not among the requested attributes, so folders are not asked for; read-only and
  // hidden files are, and the options below deal with them.
  for (Integer found = FindFirst(fileMask, faReadOnly | faHidden, rec); found == 0 && ok; found = FindNext(rec)) {
    const String name = JoinPath(folder, rec.Name);
    if (FDeleteReadOnly || FDeleteHidden) {
      // Carries just the changes asked for. A problem with them is a warning, and the deletion is
      // still tried.
      TAttributeChange change;
      if (FDeleteReadOnly) change.ReadOnly = TAttributeSetting::asClear;
      if (FDeleteHidden) change.Hidden = TAttributeSetting::asClear;
      const TAttributeResult r = ChangeAttributes(name, change);
      if (!r.Warning.empty()) SendMessage(r.Warning, TStatusTag::Warning);
    }
    // Read-only is ours to check: root's unlink would pass over it.
    int err = 0;
    // unlink goes by the permissions of the folder, not of the file, so a read-only file would
    // otherwise be deleted without DeleteReadOnly.
    if (HasNoWriteBits(name) && !FDeleteReadOnly) err = EACCES;
    else if (::unlink(ToUTF8(name).c_str()) != 0) err = errno;
    if (err == 0) {
      ++count;
      continue;
    }
    SendMessage(u"Error deleting file : " + name, TStatusTag::Error);
    SendMessage(u"Error Reason: " + SysErrorMessage(err), TStatusTag::Error);
    ok = false;
  }
  FindClose(rec);
  return ok;
}

// Sees the text as entered; an expression that expands to nothing passes here and is handled in
// Execute.
bool TCustomDeleteFilesAction::Validate(const Ref<IZCActionValidationError>& error) {
  if (!FFileSpec.empty()) return true;
  error->AddError(u"File Spec", u"The file spec has not been set", nullptr);
  return false;
}

String TCustomDeleteFilesAction::GetFormattedDescription() { return GetActionName() + Format(u" [ %s ]", {FFileSpec}); }

void TCustomDeleteFilesAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line : {u"[Delete Files]", u"FileSpec=File specification", u"DeleteReadOnly=Delete read only files",
                               u"DeleteHidden=Delete hidden files", u"FailIfNoFile=Fail if no file"})
    list->Add(line);
}

void TCustomDeleteFilesAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"FileSpec=Either specify the name/path of a file, or use a file specification that includes wild cards (* or ?)",
        u"DeleteReadOnly=Force deletion of files marked as Read Only",
        u"DeleteHidden=Force deletion of files marked as Hidden",
        u"FailIfNoFile=Force the action to fail if no files are deleted"})
    list->Add(line);
}

KX_REGISTER_CLASS(TCustomDeleteFilesAction, TZCAction) {}
KX_ACTION_CLASS(TCustomDeleteFilesAction, {.ActionName = u"Delete File(s)"});

// The properties are published here and not on the base class, whose registration is empty.
KX_REGISTER_CLASS(TDeleteFilesAction, TCustomDeleteFilesAction) {
  c.Attribute<SerializeAsAttribute>(u"action.files.delete");
  c.Property(u"FileSpec", &T::FFileSpec);
  c.Property(u"DeleteReadOnly", &T::FDeleteReadOnly).Default(false);
  c.Property(u"DeleteHidden", &T::FDeleteHidden).Default(false);
  c.Property(u"FailIfNoFile", &T::FFailIfNoFile).Default(true);
}
KX_ACTION_CLASS(TDeleteFilesAction, {.ActionName = u"Delete File(s)"});

}  // namespace ZCFile
