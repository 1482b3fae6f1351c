// Clean Directory: everything below a folder goes, the folder stays.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCFile {

using namespace Kestrix;

class TCleanDirectoryAction : public TZCAction {
  KX_REFLECT(TCleanDirectoryAction)

 public:
  bool Execute() override;
  String GetFormattedDescription() override;
  Integer GetHelpTopicID() override { return 5531; }

 private:
  void Clean(const String& path);
  String FDirectory;
  bool FFailIfNoDirectory = true;
  bool FEnableDelay = false;
};

}  // namespace ZCFile
