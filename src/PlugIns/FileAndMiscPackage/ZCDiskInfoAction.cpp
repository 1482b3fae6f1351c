/*
 * Writes the free space of one drive into a variable. Execute settles the target variable's name,
 * takes the drive letter from a variable or from the fixed field, checks both, then queries
 * TAboutDisk and stores the number. Each failure logs an error and returns false before the
 * variable is written, so its old value survives a failed run. The concrete class at the end adds
 * just the property registrations.
 */
#include "ZCDiskInfoAction.h"

#include "AboutDisk.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace ZCFile {

bool TCustomDiskInfoAction::Execute() {
  String variable;
  if (!TryExpandExpression(u"Variable name", FZCVariable, variable, true)) return false;
  String drive;
  // The variable takes precedence over the fixed letter. When neither source supplies one, drive
  // stays empty and the length check below rejects it.
  if (FDriveFromVariable) {
    if (!IsVariableDefined(FDriveVariable)) {
      SendMessage(u"Drive variable not found : \"" + FDriveVariable + u"\"", TStatusTag::Error);
      return false;
    }
    SendMessage(u"Reading drive letter from variable \"" + FDriveVariable + u"\"", TStatusTag::Information);
    drive = GetVariableAsString(FDriveVariable);
    // Accepts a value with a colon: "D:" is cut to "D". A longer value such as "D:/" stays three
    // characters long and is refused below.
    if (drive.size() == 2 && drive[1] == u':') drive.resize(1);
  } else if (FDrive != 0) {
    drive = String(1, FDrive);
  }
  if (drive.size() != 1) {
    SendMessage(u"Drive letter must be a single character: " + drive, TStatusTag::Error);
    return false;
  }
  SendMessage(u"Getting free space on drive " + drive + u":", TStatusTag::Information);
  // Checked before the disk is queried, so a missing target ends the action without a pointless
  // read.
  if (!IsVariableDefined(variable)) {
    SendMessage(u"Variable :" + variable + u" - is not defined!", TStatusTag::Error);
    return false;
  }
  // -1 marks "no result" and is kept apart from 0, which is a valid answer for a full disk and
  // gets stored.
  Int64 free = -1;
  try {
    TAboutDisk disk;
    // The letter read back is compared with the upper-case form of the one given, so "d" matches
    // "D". If SetDisk did not take the letter, the two differ and free becomes -1, rather than the
    // space of some other drive.
    disk.SetDisk(drive[0]);
    // A letter the drive information ignores names no drive.
    free = disk.GetDisk() == UpperCase(drive)[0] ? disk.GetDiskFree() : -1;
  } catch (const Exception& e) {
    SendMessage(u"Error getting drive info : " + e.Message(), TStatusTag::Error);
    return false;
  }
  if (free < 0) {
    SendMessage(u"Error getting drive info : " + IntToStr(free), TStatusTag::Error);
    return false;
  }
  SetVariable(variable, Variant(free));
  SendMessage(u"Set Variable \"" + variable + u"\" to \"" + IntToStr(free) + u"\"", TStatusTag::Success);
  return true;
}

// Collects its errors instead of stopping at the first, so a user sees both missing settings at
// once.
bool TCustomDiskInfoAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool ok = true;
  if (FDrive == 0) {
    error->AddError(u"Drive Letter", u"The Drive to check has not been set", nullptr);
    ok = false;
  }
  if (FZCVariable.empty()) {
    error->AddError(u"Variable", u"The Variable to save the disk free space to has not been set", nullptr);
    ok = false;
  }
  return ok;
}

String TCustomDiskInfoAction::GetFormattedDescription() {
  if (FDriveFromVariable) return GetActionName() + u" [ Drive %" + FDriveVariable + u"% ]";
  return GetActionName() + u" [ Drive " + String(1, FDrive) + u": ]";
}

void TCustomDiskInfoAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line : {u"[Drive]", u"Drive=Drive Letter", u"DriveVariable=Drive Variable",
                               u"DriveFromVariable=Get Drive From Variable", u"[Variable]", u"ZCVariable=Variable To Set"})
    list->Add(line);
}

void TCustomDiskInfoAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"Drive=The Drive Letter to query for disk free space (just the letter, without a colon)",
        u"ZCVariable=Name of the Variable to set with the value of the disk free space"})
    list->Add(line);
}

KX_REGISTER_CLASS(TCustomDiskInfoAction, TZCAction) {}
KX_ACTION_CLASS(TCustomDiskInfoAction, {.ActionName = u"Get Disk Free Space"});

// The properties are registered here and not on the base class, whose registration is empty. The
// defaults for Drive and DriveFromVariable repeat the member initialisers in the header.
KX_REGISTER_CLASS(TDiskInfoAction, TCustomDiskInfoAction) {
  c.Attribute<SerializeAsAttribute>(u"action.disk.getfreespace");
  c.Property(u"Drive", &T::FDrive).Default(u'C');
  c.Property(u"ZCVariable", &T::FZCVariable);
  c.Property(u"DriveVariable", &T::FDriveVariable);
  c.Property(u"DriveFromVariable", &T::FDriveFromVariable).Default(false);
}
KX_ACTION_CLASS(TDiskInfoAction, {.ActionName = u"Get Disk Free Space", .Keywords = u"Drive"});

}  // namespace ZCFile
