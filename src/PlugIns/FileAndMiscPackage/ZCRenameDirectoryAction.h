// Rename File or Directory: a folder gets a new name in its parent; a file a new name, or a new folder too.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCFile {

using namespace Kestrix;

class TCustomRenameDirAction : public TZCAction {
  KX_REFLECT(TCustomRenameDirAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\RenameDirectory.html"; }
  Integer GetHelpTopicID() override { return 2460; }

 protected:
  String FSourceDirectory;
  String FNewDirName;
  String FSourceFile;
  bool FRenameDir = true;
  bool FOverWriteExisting = false;
};

class TRenameDirAction : public TCustomRenameDirAction {
  KX_REFLECT(TRenameDirAction)
};

}  // namespace ZCFile
