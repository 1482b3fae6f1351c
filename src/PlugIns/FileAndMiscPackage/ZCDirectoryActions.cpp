/*
 * Creates or deletes the folder whose path results from expanding FFileOrDirectory. Both Execute
 * methods turn exceptions into error messages and a false result. Deletion runs from Execute into
 * DeleteFolder, which clears attributes if asked, lets EmptyTree remove the contents and then
 * removes the folder itself with one retry. DeleteFolder and EmptyTree throw on hard failures and
 * so rely on the handler in Execute. The registrations at the end bind the fields to the property
 * names that the alias and help lists repeat.
 */
#include "ZCDirectoryActions.h"

#include <sys/stat.h>

#include <cerrno>

#include "RTL/Classes.h"
#include "RTL/FindFiles.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

void TFileOrDirectoryAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  list->Add(u"Force=Use Force Directories to create a directory and all parent directories that do not already exist.");
}

// ---- Create Directory ---------------------------------------------------------------------------------------------

bool TCreateDirectoryAction::Execute() {
  // Declared outside the try block so that the handler can name the path; it is still empty there
  // if the expansion itself threw.
  String path;
  try {
    // Backslashes of projects written elsewhere become this system's delimiter.
    path = Trim(StringReplaceAll(ExpandExpression(FFileOrDirectory, true), u"\\", u"/"));
    // An expression that expands to nothing or to blanks counts as nothing to do and succeeds,
    // unlike in the delete action, which throws for an empty path.
    if (path.empty()) return true;
    // An existing folder is a success, so running the action twice gives the same result.
    if (DirectoryExists(path)) {
      SendMessage(u"Directory already exists: " + path, TStatusTag::Success);
      return true;
    }
    bool created = true;
    String reason;
    // The two branches fail differently: ForceDirectories throws, while mkdir returns nonzero and
    // sets errno. Both are reduced to created and reason, so the reporting below is shared.
    // Without FForce just the last part of the path is made: for a/b with a missing, mkdir fails
    // with ENOENT.
    if (FForce) {
      try {
        ForceDirectories(path);
      } catch (const EInOutError& e) {
        created = false;
        reason = e.Message();
      }
    } else if (::mkdir(ToUTF8(path).c_str(), 0777) != 0) {
      created = false;
      // errno has to be read here, before another library call can overwrite it.
      reason = SysErrorMessage(errno);
    }
    if (created) {
      SendMessage(u"Created directory: " + path, TStatusTag::Success);
      return true;
    }
    SendMessage(u"Unable to create directory: " + path, TStatusTag::Error);
    reason = Trim(reason);
    if (!reason.empty()) SendMessage(reason, TStatusTag::Error);
    return false;
  } catch (const Exception& e) {
    SendMessage(u"Error creating directory: " + path, TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
}

// Tests the unexpanded text, so an expression that later expands to nothing passes here and is
// dealt with in Execute.
bool TCreateDirectoryAction::Validate(const Ref<IZCActionValidationError>& error) {
  if (!FFileOrDirectory.empty()) return true;
  error->AddError(u"Directory", u"The name of the directory to create has not been set", nullptr);
  return false;
}

String TCreateDirectoryAction::GetFormattedDescription() { return u"Create Directory [ " + FFileOrDirectory + u" ]"; }

void TCreateDirectoryAction::GetPropertyAlias(TStrings* list) {
  TFileOrDirectoryAction::GetPropertyAlias(list);
  for (const char16_t* line : {u"[Create Directory]", u"FileOrDirectory=Directory", u"Force=Force Directories"})
    list->Add(line);
}

void TCreateDirectoryAction::GetPropertyHelp(TStrings* list) {
  TFileOrDirectoryAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"FileOrDirectory=The name of the new directory to create.",
        u"Force=Force directories will create the directory and all parent directories that do not already exist."})
    list->Add(line);
}

// ---- Delete Directory ---------------------------------------------------------------------------------------------

namespace {
// Uses lstat, so a link whose target is gone still counts as an existing entry. Any lstat failure
// gives false, not just a missing path.
bool DirEntryExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}
// ENOTDIR belongs here too: it means that a part of the path leading to the entry is not a folder,
// so the entry cannot be there.
bool DirNotFoundError(int err) { return err == ENOENT || err == ENOTDIR; }
}  // namespace

// Expands the path and leaves the work to DeleteFolder. An empty path is thrown as an exception so
// that it takes the same two-message error route as the failures from DeleteFolder and EmptyTree.
bool TDeleteDirectoryAction::Execute() {
  String path;
  try {
    path = ExpandExpression(FFileOrDirectory, true);
    if (path.empty()) throw Exception(u"Directory is empty");
    return DeleteFolder(path);
  } catch (const Exception& e) {
    SendMessage(e.Message(), TStatusTag::Error);
    SendMessage(u"Failed to delete directory : " + path, TStatusTag::Error);
    return false;
  }
}

// Returns true when the folder was removed or its absence is acceptable, false when it is missing
// and FFailIfNoDirectory is set, and throws for the remaining failures.
bool TDeleteDirectoryAction::DeleteFolder(const String& path) {
  struct stat st {};
  // lstat describes the entry itself rather than a link's target, and its mode is kept in st to
  // decide below whether the contents may be emptied.
  if (::lstat(ToUTF8(path).c_str(), &st) != 0 || !DirectoryExists(path)) {
    SendMessage(u"Delete directory not necessary because directory does not exist: " + path, TStatusTag::Success);
    return !FFailIfNoDirectory;
  }
  // Must come before the attribute change and the emptying, so that nothing on the root has been
  // touched when this throws.
  if (IsFileSystemRoot(path)) throw Exception(u"The root of the file system is never deleted: " + path);
  // Just the attributes whose option is on are set to asClear; the others keep the default of
  // TAttributeChange. A warning is logged and the deletion goes on.
  if (FDeleteReadOnly || FDeleteHidden) {
    TAttributeChange change;
    if (FDeleteReadOnly) change.ReadOnly = TAttributeSetting::asClear;
    if (FDeleteHidden) change.Hidden = TAttributeSetting::asClear;
    const TAttributeResult r = ChangeAttributes(path, change);
    if (!r.Warning.empty()) SendMessage(r.Warning, TStatusTag::Warning);
  }
  // A link named as the folder goes as the link; its target is never emptied.
  if (FDeleteTree && S_ISDIR(st.st_mode)) EmptyTree(path);
  if (FEnableDelay) Sleep(100);
  // Both attempts yield an error number, 0 for success. The second follows after 1.5 seconds,
  // which gives a passing obstacle, such as another process still using the folder, time to clear.
  Integer err = DeleteEntry(path);
  if (err != 0) {
    SendMessage(SysErrorMessage(err) + u" : Retrying..", TStatusTag::Warning);
    Sleep(1500);
    err = DeleteEntry(path);
  }
  if (err != 0) {
    bool result;
    // What counts is whether the entry is still there, not the error alone. If another process
    // removes the folder between the attempts, the second one may give ENOENT, but lstat finds
    // nothing and the deletion succeeds. With ENOTEMPTY and the folder still present, result is
    // false and the exception goes to Execute.
    if (!DirEntryExists(ToUTF8(path))) result = true;
    else if (DirNotFoundError(err)) result = !FFailIfNoDirectory;
    else result = false;
    if (!result) throw Exception(Format(u"Error deleting directory : [%s] ", {SysErrorMessage(err)}));
  }
  SendMessage(u"Directory deleted: " + path, TStatusTag::Success);
  return true;
}

// Removes what lies below path and leaves the top folder to DeleteFolder. The visitor notes the
// name and error code of a failure in the locals here, and the exception is thrown after
// DeleteTree has returned, not from inside the callback.
void TDeleteDirectoryAction::EmptyTree(const String& path) {
  String failedFile, failedFolder;
  int failure = 0;
  TDeleteTreeOptions options;
  options.KeepTop = true;
  options.MakeWritable = true;
  // Captures the locals by reference, which holds because DeleteTree is called within this same
  // scope. A step answers 0 to accept and an error number to object.
  options.Visit = [&](const TDeleteTreeEntry& e) -> Integer {
    const String name = FromUTF8(e.Path);
    switch (e.Step) {
      case TDeleteStep::File:
        if (FLogDeletedFiles) SendMessage(u"Deleting " + name + u"...", TStatusTag::Information);
        // No write bits is read-only: ours to check, as root's unlink passes over it.
        if (!S_ISLNK(e.Mode) && (e.Mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 && !FDeleteReadOnly) {
          failedFile = name;
          return failure = EACCES;
        }
        return 0;
      case TDeleteStep::FileNotRemoved:
        failedFile = name;
        return failure = e.Error;
      case TDeleteStep::EnterFolder:
        if (FLogDeletedFiles) SendMessage(u"Recursing directory " + name + u"/*.*...", TStatusTag::Information);
        return 0;
      case TDeleteStep::RemoveFolder:
        if (FLogDeletedFiles) SendMessage(u"Removing directory " + name, TStatusTag::Information);
        if (FEnableDelay) Sleep(100);
        return 0;
      case TDeleteStep::FolderNotRemoved:
        // The first failure waits a second and answers EAGAIN to ask for another attempt. A later
        // one is recorded just when the entry still exists although the error says it was not
        // found; other errors, such as ENOTEMPTY, return 0.
        if (e.Attempt == 1) {
          SendMessage(SysErrorMessage(e.Error) + u" : Retrying..", TStatusTag::Warning);
          Sleep(1000);
          return EAGAIN;
        }
        Sleep(100);
        if (DirEntryExists(e.Path) && DirNotFoundError(e.Error)) {
          failedFolder = name;
          return failure = e.Error;
        }
        return 0;  // the removal of the top folder reports it
    }
    return 0;
  };
  DeleteTree(path, options);
  // A file failure is reported ahead of a folder failure; failure holds the code stored together
  // with the name.
  if (!failedFile.empty())
    throw Exception(Format(u"Error deleting file : [%s] \r\n%s", {failedFile, SysErrorMessage(failure)}));
  if (!failedFolder.empty())
    throw Exception(Format(u"Error deleting directory : [%s] \r\n%s", {failedFolder, SysErrorMessage(failure)}));
}

bool TDeleteDirectoryAction::Validate(const Ref<IZCActionValidationError>& error) {
  if (!FFileOrDirectory.empty()) return true;
  error->AddError(u"Directory", u"The directory to delete has not been set", nullptr);
  return false;
}

// The text shows the unexpanded expression, and the wording follows FDeleteTree, so a tree
// deletion can be told apart in the list of actions.
String TDeleteDirectoryAction::GetFormattedDescription() {
  return (FDeleteTree ? u"Delete Tree [ " : u"Delete Directory [ ") + FFileOrDirectory + u" ]";
}

// The inherited Force option has no part in a deletion: neither DeleteFolder nor EmptyTree reads
// FForce.
void TDeleteDirectoryAction::GetHiddenProperties(TStrings* list) {
  TFileOrDirectoryAction::GetHiddenProperties(list);
  list->Add(u"Force");
}

// The text before each equals sign has to match a property name registered below; the bracketed
// line names no property.
void TDeleteDirectoryAction::GetPropertyAlias(TStrings* list) {
  TFileOrDirectoryAction::GetPropertyAlias(list);
  for (const char16_t* line :
       {u"[Delete Directory]", u"FileOrDirectory=Directory", u"DeleteTree=Delete Tree",
        u"DeleteReadOnly=Delete read only directories", u"DeleteHidden=Delete hidden directories",
        u"LogDeletedFiles=Log Deleted Files"})
    list->Add(line);
}

void TDeleteDirectoryAction::GetPropertyHelp(TStrings* list) {
  TFileOrDirectoryAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"FileOrDirectory=The name of the directory to delete",
        u"DeleteTree=Set this if the directory is not empty and all files and subdirectories will also be deleted",
        u"DeleteReadOnly=Delete Read Only Files, only has any affect when Delete Tree is True",
        u"DeleteHidden=Hidden directories will usually cause the action to fail, setting this will force hidden "
        u"directories to be deleted",
        u"LogDeletedFiles=Records the name of each file and subdirectory deleted"})
    list->Add(line);
}

// ---- Classes --------------------------------------------------------------------------------------------------

KX_REGISTER_CLASS(TFileOrDirectoryAction, TZCAction) {}
KX_ACTION_CLASS(TFileOrDirectoryAction, {.ActionName = u"Create Directory"});

// The base class registers no properties, so each concrete action lists the inherited fields it
// uses itself. The defaults repeat the member initialisers in the header; change both together.
KX_REGISTER_CLASS(TCreateDirectoryAction, TFileOrDirectoryAction) {
  c.Attribute<SerializeAsAttribute>(u"action.directory.create");
  c.Property(u"FileOrDirectory", &T::FFileOrDirectory);
  c.Property(u"Force", &T::FForce).Default(false);
}
KX_ACTION_CLASS(TCreateDirectoryAction, {.ActionName = u"Create Directory", .Keywords = u"Folder"});

// Force stays registered although GetHiddenProperties lists it as hidden.
KX_REGISTER_CLASS(TDeleteDirectoryAction, TFileOrDirectoryAction) {
  c.Attribute<SerializeAsAttribute>(u"action.directory.delete");
  c.Property(u"FileOrDirectory", &T::FFileOrDirectory);
  c.Property(u"Force", &T::FForce).Default(false);
  c.Property(u"DeleteTree", &T::FDeleteTree).Default(false);
  c.Property(u"DeleteReadOnly", &T::FDeleteReadOnly).Default(false);
  c.Property(u"DeleteHidden", &T::FDeleteHidden).Default(false);
  c.Property(u"LogDeletedFiles", &T::FLogDeletedFiles).Default(false);
  c.Property(u"EnableDelay", &T::FEnableDelay).Default(false);
  c.Property(u"FailIfNoDirectory", &T::FFailIfNoDirectory).Default(false);
}
KX_ACTION_CLASS(TDeleteDirectoryAction, {.ActionName = u"Delete Directory", .Keywords = u"Folder"});

}  // namespace ZCFile
