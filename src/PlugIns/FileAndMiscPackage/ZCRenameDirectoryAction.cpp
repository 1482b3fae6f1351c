/*
 * Renames one folder or one file, as FRenameDir chooses. Execute expands the source path and the
 * new name, makes sure the source exists, builds the target path and passes both paths to a move
 * helper, whose result code picks the success message or the system's error text. Validate looks
 * at the fields before they are expanded. The registrations at the end bind the property names to
 * the fields that both steps read.
 */
#include "ZCRenameDirectoryAction.h"

#include "RTL/Classes.h"
#include "RTL/FindFiles.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

bool TCustomRenameDirAction::Execute() {
  const String kind = FRenameDir ? u"Directory" : u"File";
  String source;
  if (FRenameDir) {
    if (!TryExpandExpression(u"Directory Name", FSourceDirectory, source, true)) return false;
    if (!DirectoryExists(source)) {
      SendMessage(u"Directory \"" + source + u"\" doesn't exist", TStatusTag::Error);
      return false;
    }
  } else {
    if (!TryExpandExpression(u"File Name", FSourceFile, source, true)) return false;
    if (!TPathUtils::FileExists(source)) {
      SendMessage(u"File \"" + source + u"\" doesn't exist", TStatusTag::Error);
      return false;
    }
  }
  String newName;
  if (!TryExpandExpression(u"New Name", FNewDirName, newName, true)) return false;
  String target;
  if (FRenameDir) {
    // Both delimiters would move the folder elsewhere.
    if (newName.find_first_of(u"\\/:") != String::npos) {
      SendMessage(u"Error: New name contains illegal characters", TStatusTag::Error);
      SendMessage(u"Make sure new name does not contain path or drive information", TStatusTag::Error);
      return false;
    }
    target = JoinPath(FolderPart(TPathUtils::ExcludeTrailingDelimiter(source)), newName);
  } else {
    // A bare name stays in the source's folder, a name with a folder part is taken as it stands:
    // for C:\In\a.txt, b.txt gives C:\In\b.txt, while D:\Out\b.txt also moves the file.
    target = FolderPart(newName).empty() ? JoinPath(FolderPart(source), newName) : newName;
  }
  // Only a file may replace an existing target, and only with FOverWriteExisting; a folder takes
  // the no-replace way whatever that flag says. Zero means success, other values go to
  // SysErrorMessage.
  const Integer err = !FRenameDir && FOverWriteExisting ? MoveEntry(source, target) : MoveEntryNoReplace(source, target);
  if (err == 0) {
    SendMessage(kind + u" \"" + source + u"\" renamed to \"" + newName + u"\"", TStatusTag::Success);
    return true;
  }
  SendMessage(u"Unable to rename " + kind + u" \"" + source + u"\" to \"" + newName + u"\"", TStatusTag::Error);
  SendMessage(SysErrorMessage(err), TStatusTag::Error);
  return false;
}

// Runs through all its checks instead of stopping at the first, so one pass reports a missing
// source and a missing name together. Only the source field of the chosen mode counts.
bool TCustomRenameDirAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool ok = true;
  if (FRenameDir && FSourceDirectory.empty()) {
    error->AddError(u"Directory", u"The existing directory has not been set", nullptr);
    ok = false;
  }
  if (!FRenameDir && FSourceFile.empty()) {
    error->AddError(u"File", u"The existing file name has not been set", nullptr);
    ok = false;
  }
  if (FNewDirName.empty()) {
    error->AddError(u"New name", u"The new name of the directory or file has not been set", nullptr);
    ok = false;
  }
  return ok;
}

String TCustomRenameDirAction::GetFormattedDescription() {
  return u"Rename [ " + (FRenameDir ? FSourceDirectory : FSourceFile) + u" ] to [ " + FNewDirName + u" ]";
}

void TCustomRenameDirAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line : {u"[Rename File or Directory]", u"SourceDirectory=Source Directory", u"NewDirName=New Name",
                               u"SourceFile=Source File", u"RenameDir=Rename Directory"})
    list->Add(line);
}

void TCustomRenameDirAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"SourceDirectory=The name of the source directory if renaming a directory",
        u"NewDirName=The new name of the file or directory", u"SourceFile=The name of the file if renaming a file",
        u"RenameDir=Choose to rename a file or a directory"})
    list->Add(line);
}

KX_REGISTER_CLASS(TCustomRenameDirAction, TZCAction) {}
KX_ACTION_CLASS(TCustomRenameDirAction, {.ActionName = u"Rename File or Directory"});

KX_REGISTER_CLASS(TRenameDirAction, TCustomRenameDirAction) {
  c.Attribute<SerializeAsAttribute>(u"action.directory.rename");
  c.Property(u"SourceDirectory", &T::FSourceDirectory);
  c.Property(u"NewDirName", &T::FNewDirName);
  c.Property(u"SourceFile", &T::FSourceFile);
  // These defaults repeat the field initialisers in the class; change both together.
  c.Property(u"RenameDir", &T::FRenameDir).Default(true);
  c.Property(u"OverWriteExisting", &T::FOverWriteExisting).Default(false);
}
KX_ACTION_CLASS(TRenameDirAction, {.ActionName = u"Rename File or Directory"});

}  // namespace ZCFile
