/*
 * Renames one directory to a new complete path and reports the outcome in the log. Execute expands
 * both stored paths, then hands them to MoveEntryNoReplace, whose error number decides between the
 * success message and the two error messages. Validate looks at the same two fields, but as
 * stored, before expansion.
 */
#include "ZCMoveDirectoryAction.h"

#include "RTL/Classes.h"
#include "RTL/FindFiles.h"
#include "RTL/Reflection.h"

namespace ZCFile {

bool TZCMoveDirectoryAction::Execute() {
  String source, destination;
  // Expansion comes first for both paths, so a failure in either one ends the action before
  // anything on disk is touched.
  if (!TryExpandExpression(u"Directory", FDirectory, source, true)) return false;
  if (!TryExpandExpression(u"DestinationDirectory", FDestinationDirectory, destination, true)) return false;
  // The destination is the new name itself and not a parent folder: moving C:\a\src to D:\b gives
  // D:\b, not D:\b\src. Zero means success; other values go to SysErrorMessage.
  const Integer err = MoveEntryNoReplace(source, destination);
  if (err == 0) {
    SendMessage(u"Directory : " + source + u" moved to : " + destination, TStatusTag::Success);
    return true;
  }
  SendMessage(u"Error moving Directory : " + source + u" to : " + destination, TStatusTag::Error);
  SendMessage(u"Error : " + SysErrorMessage(err), TStatusTag::Error);
  return false;
}

bool TZCMoveDirectoryAction::Validate(const Ref<IZCActionValidationError>& error) {
  // Both fields are checked before returning, so one pass reports both missing paths.
  bool ok = true;
  if (FDirectory.empty()) {
    error->AddError(u"Source directory", u"A source directory has not been specified", nullptr);
    ok = false;
  }
  if (FDestinationDirectory.empty()) {
    error->AddError(u"Destination directory", u"A destination directory has not been specified", nullptr);
    ok = false;
  }
  return ok;
}

String TZCMoveDirectoryAction::GetFormattedDescription() {
  return GetActionName() + u" [" + FDirectory + u" -> " + FDestinationDirectory + u"]";
}

void TZCMoveDirectoryAction::GetPropertyAlias(TStrings* list) {
  // The inherited entries go in first; this class adds only its own.
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line :
       {u"[Move Directory]", u"Directory=Source Directory", u"DestinationDirectory=Destination Directory"})
    list->Add(line);
}

void TZCMoveDirectoryAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"Directory=Source directory to move", u"DestinationDirectory=New complete path for the directory"})
    list->Add(line);
}

KX_REGISTER_CLASS(TZCMoveDirectoryAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.directory.move");
  c.Property(u"Directory", &T::FDirectory);
  c.Property(u"DestinationDirectory", &T::FDestinationDirectory);
}
KX_ACTION_CLASS(TZCMoveDirectoryAction, {.ActionName = u"Move Directory", .Keywords = u"Folder"});

}  // namespace ZCFile
