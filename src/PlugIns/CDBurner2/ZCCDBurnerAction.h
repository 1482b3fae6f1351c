// Burn CD/DVD: the image of a file list or a file set written as a new session to the disc in a recorder.
#pragma once

#include "Kestrix.IMAPI2.Utils.h"
#include "ZCCDBurnerBaseAction.h"

namespace ZCCDBurner {

class TZCCDBurnCDAction : public TZCCDBurnerBaseAction {
  KX_REFLECT(TZCCDBurnCDAction)

 public:
  bool DoAction() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  void TerminateAction() override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\BurnCD.html"; }
  Integer GetHelpTopicID() override { return 2130; }

 private:
  bool FImportSession = false;
};

}  // namespace ZCCDBurner
