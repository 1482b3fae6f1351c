// Touch File(s): the last-write date and/or time of the files or folders a pattern or a file set names.
#pragma once

#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.Types.h"

namespace Kestrix {
class TFolderGuard;
}

namespace ZCFile {

using namespace Kestrix;

KX_ENUM(TTouchOperation, Byte, toFiles, toDirs, toFilesDirs)

class TCustomTouchFilesAction : public TZCAction {
  KX_REFLECT(TCustomTouchFilesAction)

 public:
  TCustomTouchFilesAction();
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetHiddenProperties(TStrings* list) override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\TouchFiles.html"; }
  Integer GetHelpTopicID() override { return 980; }

  String GetFileSpec() const { return FFileSpec; }
  void SetFileSpec(const String& value);
  Integer GetFileCount() const { return FFileCount; }
  String GetDateTimeAsString();
  void SetDateTimeAsString(const String& value);

 protected:
  TDateTime FDateTime = 0;
  String FFileSpec;
  bool FTouchDate = true;
  bool FTouchTime = true;
  bool FTouchReadOnly = false;
  bool FRecurse = false;
  Integer FFileCount = 0;
  bool FUseNow = false;
  bool FLogFilesAffected = false;
  String FFileSetName;
  bool FUseFileSet = false;
  TTouchOperation FTouchOperation = TTouchOperation::toFiles;
  TVariableName FVariableName;

 private:
  bool RunOverFileSet();
  bool RunOverFileSpec();
  // Touches what the patterns match inside the message group; false after any failure.
  bool TouchPatterns(const std::vector<String>& patterns, const String& group);
  bool ProcessPattern(const String& pattern, TFolderGuard& guard);
  // False when the entry could not be touched.
  bool TouchEntry(const String& name, bool isFolder);
};

class TTouchFilesAction : public TCustomTouchFilesAction {
  KX_REFLECT(TTouchFilesAction)
};

}  // namespace ZCFile
