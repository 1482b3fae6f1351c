// Erase CD/DVD RW disc: blanks the rewritable disc in a recorder, quickly or fully. An erase cannot be cut
// short: an interrupted one spoils the medium.
#pragma once

#include "ZCCDBurnerBaseAction.h"

namespace ZCCDBurner {

class TZCCDEraseCDRWAction : public TZCCDBurnerBaseAction {
  KX_REFLECT(TZCCDEraseCDRWAction)

 public:
  TZCCDEraseCDRWAction();

  bool DoAction() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  void TerminateAction() override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\EraseCDRW.html"; }
  Integer GetHelpTopicID() override { return 2170; }
  void EraseUpdate(const TDiscUpdate& update);

 private:
  bool FQuickErase = true;
};

}  // namespace ZCCDBurner
