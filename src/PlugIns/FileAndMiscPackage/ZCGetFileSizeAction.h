// Get File Size: the summed size of one file, a pattern, a folder tree or a file set, in bytes and for people.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.Types.h"

namespace ZCFile {

using namespace Kestrix;

// "%d bytes", then KB, MB and GB with one, one and two decimals and thousands separators.
String FormatFileSize(UInt64 total);

class TZCGetFileSizeAction : public TZCAction {
  KX_REFLECT(TZCGetFileSizeAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\GetFileSize.html"; }
  Integer GetHelpTopicID() override { return 8230; }

 private:
  String FFileName;
  String FFileSetName;
  bool FUseFileSet = false;
  TVariableName FFormattedSizeVariable;
  TVariableName FValueInBytesVariable;
};

}  // namespace ZCFile
