// Concatenate Files: one or two source files joined into a destination, with a rule for one that exists.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCFile {

using namespace Kestrix;

KX_ENUM(TDestExistsAct, Byte, FailIfExists, AppendIfExists, OverwriteIfExists)

class TConcatAction : public TZCAction {
  KX_REFLECT(TConcatAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\ConcatenateFiles.html"; }
  Integer GetHelpTopicID() override { return 1610; }

 private:
  bool CheckNames(String& source1, String& source2, String& destination);
  String FSourceFile1;
  String FSourceFile2;
  String FDestinationFile;
  TDestExistsAct FDestExistsAction = TDestExistsAct::FailIfExists;
};

}  // namespace ZCFile
