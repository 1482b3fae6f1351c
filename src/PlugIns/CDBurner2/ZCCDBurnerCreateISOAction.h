// Create ISO Image: the disc image of a file list or a file set, written to an image file.
#pragma once

#include "Kestrix.IMAPI2.Utils.h"
#include "ZCCDBurnerBaseAction.h"

namespace ZCCDBurner {

class TZCCDCreateISOAction : public TZCCDBurnerBaseAction {
  KX_REFLECT(TZCCDCreateISOAction)

 public:
  TZCCDCreateISOAction();

  bool UseDrive() override { return false; }
  bool DoAction() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  void TerminateAction() override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  void GetHiddenProperties(TStrings* list) override;
  void GetReadOnlyProperties(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\CreateISO.html"; }
  Integer GetHelpTopicID() override { return 2140; }

 private:
  bool WriteImage(const String& isoFile);

  String FVolumeLabel;
  String FISOFile;
  bool FFailIfFilesMissing = true;
  bool FReportFilesAdded = false;
  bool FFailIfBigImage = false;
  Integer FMaxImageSize = 640;
  bool FUseFileSet = false;
  String FFileSetName;
  bool FIncludeHiddenFiles = true;
  String FBootImage;
  bool FPreserveFileDateTime = false;
  TCreateFileSystemParams FParams;
};

}  // namespace ZCCDBurner
