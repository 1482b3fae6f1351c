// If File/Folder Exists: whether a path, a pattern or any file of a file set is there, into a variable and
// the action's result.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.Types.h"

namespace ZCFile {

using namespace Kestrix;

KX_ENUM(TFileExistsMode, Byte, feFailIfExists, feFailIfMissing, feIgnore)

class TFileExistsAction : public TZCAction {
  KX_REFLECT(TFileExistsAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetHiddenProperties(TStrings* list) override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\CheckFileExists.html"; }
  Integer GetHelpTopicID() override { return 551; }
  // The setting of earlier versions.
  void SetFailIfExists(bool value);

 private:
  bool CheckFileSpec();
  bool CheckFileSet();
  TStatusTag FoundTag() const;
  TStatusTag NotFoundTag() const;
  String FFileOrDirectory;
  String FFileSet;
  TFileExistsMode FExistsMode = TFileExistsMode::feFailIfMissing;
  TVariableName FVariable;
  bool FUseFileSpec = true;
};

}  // namespace ZCFile
