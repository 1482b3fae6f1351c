// Extract Version Info: chosen entries of a file's version resource into variables.
#pragma once

#include <memory>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix {
class TStringList;
}

namespace ZCFile {

using namespace Kestrix;

class TZCExtractFileVerInfoAction : public TZCAction, public virtual IActionRenameVariableReferences {
  KX_REFLECT(TZCExtractFileVerInfoAction)

 public:
  TZCExtractFileVerInfoAction();
  ~TZCExtractFileVerInfoAction() override;
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\ExtractFileVersion.html"; }
  Integer GetHelpTopicID() override { return 3280; }
  // Pairs of old=new variable names: the lines whose variable is an old one get the new name.
  void RenameVariableReference(TStrings* pairs) override;

  TStrings* GetVerInfoList();
  void SetVerInfoList(TStrings* value);

 private:
  void SetAllVariables(const std::vector<String>& values);
  String FFileName;
  std::unique_ptr<TStringList> FVerInfoList;
  bool FIgnoreIfNotFound = true;
  bool FIgnoreVerBlockMissing = false;
};

}  // namespace ZCFile
