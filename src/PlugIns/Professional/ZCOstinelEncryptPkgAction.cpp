/*
 * Turns an action package file into an encrypted package file. Execute expands both paths, loads
 * the definition into a new package object and exports it under the stored password; a missing
 * input, a failed load or a failed export ends in an error message and a false result. The class
 * registration at the end ties the saved property names to the fields, and the password is
 * serialized encrypted under the key that GetPasswordCookieKey returns.
 */
#include "ZCOstinelEncryptPkgAction.h"

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Service.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Utils.h"
#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace ZCProfessional {

String GetPasswordCookieKey() {
  // Worked out on the first call and then kept, so a later change of the setting has no effect in
  // this process. A setting that is present but empty counts as not set.
  static const String key = [] {
    String setting;
    return TProcessEnvironment::TryGet(u"LUMACRON_PWDCOOKIE_KEY", setting) && !setting.empty()
               ? setting
               : String(u"k4wq8zt1mx6rbv3");
  }();
  return key;
}

bool TZCOstinelEncryptPkgAction::Validate(const Ref<IZCActionValidationError>& error) {
  // The result is gathered rather than returned at the first gap, so one pass reports each missing
  // setting.
  bool ok = true;
  if (FActionPackageFile.empty()) {
    error->AddError(u"ActionPackageFile", u"ActionPackageFile has not been set", nullptr);
    ok = false;
  }
  if (GetPassword().empty()) {
    error->AddError(u"Password", u"Password has not been set", nullptr);
    ok = false;
  }
  if (FOutputEncryptedFile.empty()) {
    error->AddError(u"OutputEncryptedFile", u"OutputEncryptedFile has not been set", nullptr);
    ok = false;
  }
  return ok;
}

void TZCOstinelEncryptPkgAction::GetHiddenProperties(TStrings* list) {
  TZCAction::GetHiddenProperties(list);
  list->Add(u"PWDCookie");
  list->Add(u"PackageVersion");
}

bool TZCOstinelEncryptPkgAction::Execute() {
  String input, output;
  if (!TryExpandExpression(u"ActionPackageFile", FActionPackageFile, input, true)) return false;
  if (!TryExpandExpression(u"OutputFile", FOutputEncryptedFile, output, true)) return false;
  // A missing package is an error: encrypting nothing would hand on an empty package as a success.
  if (!TPathUtils::FileExists(input)) {
    SendMessage(u"Error loading action package: " + input + u"\r\nFile not found", TStatusTag::Error);
    return false;
  }
  Ref<IZCUserActionPackageDef> package = TCustomActionPackageDef::NewActionPackageDef(String());
  package->SetPackageVersion(FPackageVersion);
  String error;
  if (!package->LoadFromFile(input, error)) {
    SendMessage(u"Error loading action package: " + input + u"\r\n" + error, TStatusTag::Error);
    return false;
  }
  // The load reports failure through its result and error text, but the export reports it by
  // throwing, so it needs a handler to become a message and a false result.
  try {
    ExportActionPackage(package.get(), GetPassword(), output, FEncryptForLumacron);
  } catch (const Exception& e) {
    SendMessage(u"Error: " + e.Message(), TStatusTag::Error);
    return false;
  }
  SendMessage(u"ActionPackage encrypted to: " + output, TStatusTag::Success);
  return true;
}

KX_REGISTER_CLASS(TZCOstinelEncryptPkgAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.ostinel.package.encrypt");
  c.Property(u"ActionPackageFile", &T::FActionPackageFile);
  c.Property(u"OutputEncryptedFile", &T::FOutputEncryptedFile);
  c.Property(u"PWDCookie", &T::FPWDCookie).Attribute<SerializeEncryptedAttribute>(GetPasswordCookieKey());
  c.Property(u"EncryptForLumacron", &T::FEncryptForLumacron).Default(false);
  // Goes through the accessors, unlike the properties above, so a 0 assigned here becomes 80 in
  // SetPackageVersion.
  c.Property(u"PackageVersion", &T::GetPackageVersion, &T::SetPackageVersion).Default(80);
}
KX_ACTION_CLASS(TZCOstinelEncryptPkgAction, {.ActionName = u"Encrypt ActionPackage", .Keywords = u"package encrypt"});

}  // namespace ZCProfessional
