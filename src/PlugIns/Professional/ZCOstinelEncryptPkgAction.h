// Encrypt ActionPackage: a user action package definition file written as an encrypted package file under a
// package password, so that a package can be handed on without its source.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCProfessional {

using namespace Kestrix;

// The key under which projects store the package password: the setting LUMACRON_PWDCOOKIE_KEY when the
// plug-in loads, else the same default in every installation, so projects open everywhere. Never logged.
String GetPasswordCookieKey();

class TZCOstinelEncryptPkgAction : public TZCAction {
  KX_REFLECT(TZCOstinelEncryptPkgAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  void GetHiddenProperties(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\EncryptPkgAction.html"; }
  Integer GetHelpTopicID() override { return 7750; }

  String GetPassword() const { return FPWDCookie; }
  void SetPassword(const String& value) { FPWDCookie = value; }
  Integer GetPackageVersion() const { return FPackageVersion; }
  void SetPackageVersion(Integer value) { FPackageVersion = value == 0 ? 80 : value; }

 private:
  String FActionPackageFile;
  String FOutputEncryptedFile;
  String FPWDCookie;
  bool FEncryptForLumacron = false;
  Integer FPackageVersion = 80;
};

}  // namespace ZCProfessional
