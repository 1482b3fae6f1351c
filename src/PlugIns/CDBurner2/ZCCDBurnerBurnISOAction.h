// Burn ISO Image: an existing image file written to the disc in a recorder.
#pragma once

#include "ZCCDBurnerBaseAction.h"

namespace ZCCDBurner {

class TZCCDBurnISOAction : public TZCCDBurnerBaseAction {
  KX_REFLECT(TZCCDBurnISOAction)

 public:
  // The image file is found before the recorder is opened.
  bool InitBurner() override;
  bool DoAction() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  void TerminateAction() override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\BurnISO.html"; }
  Integer GetHelpTopicID() override { return 2150; }

 private:
  String FISOFile;
  String FExpandedISOFile;
};

}  // namespace ZCCDBurner
