// Create Directory and Delete Directory: one folder path, made (with its missing parents when forced) or
// removed (with everything below it for a tree).
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCFile {

using namespace Kestrix;

class TFileOrDirectoryAction : public TZCAction {
  KX_REFLECT(TFileOrDirectoryAction)

 public:
  void GetPropertyHelp(TStrings* list) override;
  // Steers the shared page: 0x02 the path is a file, 0x10 shows "Force directories", 0x40 "Delete tree".
  virtual Integer GetFlags() { return 0; }

 protected:
  String FFileOrDirectory;
  bool FForce = false;
  bool FDeleteTree = false;
  bool FDeleteReadOnly = false;
};

class TCreateDirectoryAction : public TFileOrDirectoryAction {
  KX_REFLECT(TCreateDirectoryAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\CreateDirectory.html"; }
  Integer GetHelpTopicID() override { return 552; }
  Integer GetFlags() override { return 0x11; }
};

class TDeleteDirectoryAction : public TFileOrDirectoryAction {
  KX_REFLECT(TDeleteDirectoryAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetHiddenProperties(TStrings* list) override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\DeleteDirectory.html"; }
  Integer GetHelpTopicID() override { return 553; }
  Integer GetFlags() override { return 0x01; }

 private:
  bool DeleteFolder(const String& path);
  void EmptyTree(const String& path);
  bool FDeleteHidden = false;
  bool FLogDeletedFiles = false;
  bool FEnableDelay = false;
  bool FFailIfNoDirectory = false;
};

}  // namespace ZCFile
