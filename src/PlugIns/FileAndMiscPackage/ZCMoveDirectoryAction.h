// Move Directory: one folder to a new complete path, never onto something that is there.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCFile {

using namespace Kestrix;

class TZCMoveDirectoryAction : public TZCAction {
  KX_REFLECT(TZCMoveDirectoryAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\MoveDirectory.html"; }
  Integer GetHelpTopicID() override { return 3110; }

 private:
  String FDirectory;
  String FDestinationDirectory;
};

}  // namespace ZCFile
