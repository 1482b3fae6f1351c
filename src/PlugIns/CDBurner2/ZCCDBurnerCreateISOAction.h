// Create ISO Image: the disc image of a file list or a file set, written to an image file.
#pragma once

#include "Kestrix.IMAPI2.Utils.h"
#include "ZCCDBurnerBaseAction.h"

namespace ZCCDBurner {

class TZCCDCreateISOAction : public TZCCDBurnerBaseAction {
  KX_REFLECT(TZCCDCreateISOAction)

 public:
  bool UseDrive() override { return false; }
  bool DoAction() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  void TerminateAction() override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\CreateISO.html"; }
  Integer GetHelpTopicID() override { return 2140; }

 private:
  bool WriteImage(const String& isoFile);

  String FISOFile;
};

}  // namespace ZCCDBurner
