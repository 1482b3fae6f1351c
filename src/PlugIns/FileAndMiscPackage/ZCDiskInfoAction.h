// Get Disk Free Space: the space free on a drive (see AboutDisk.h for what a drive is here) into a variable.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.Types.h"

namespace ZCFile {

using namespace Kestrix;

class TCustomDiskInfoAction : public TZCAction {
  KX_REFLECT(TCustomDiskInfoAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\DiskFreeSpace.html"; }
  Integer GetHelpTopicID() override { return 1570; }

 protected:
  Char FDrive = u'C';
  TVariableName FZCVariable;
  TVariableName FDriveVariable;
  bool FDriveFromVariable = false;
};

class TDiskInfoAction : public TCustomDiskInfoAction {
  KX_REFLECT(TDiskInfoAction)
};

}  // namespace ZCFile
