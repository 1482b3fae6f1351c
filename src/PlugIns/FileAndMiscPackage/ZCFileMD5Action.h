// Calculate File MD5: a file's MD5 digest, optionally stored in a variable and compared (ignoring case) with
// a second file's or with an expected value.
#pragma once

#include "ZCFileCRCAction.h"

namespace ZCFile {

class TZCFileMD5Action : public TZCAction {
  KX_REFLECT(TZCFileMD5Action)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\FileMD5.html"; }
  Integer GetHelpTopicID() override { return 3300; }

  // Published state (the class block describes it).
  String FFileName;
  TVariableName FZCVariable;
  bool FFailIfDiffToFile = false;
  String FCompareToFile;
  bool FFailIfDiffToMD5 = false;
  String FCompareToMD5;

 private:
  TChecksumRunSettings Settings() const;
};

}  // namespace ZCFile
