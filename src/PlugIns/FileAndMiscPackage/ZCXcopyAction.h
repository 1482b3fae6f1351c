// XCopy: copies files and folder trees by running the system's xcopy, its switches made from the properties
// and its exclude list handed over in a temporary file that is removed after the run.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "RTL/Classes.h"

namespace ZCFile {

using namespace Kestrix;

KX_ENUM(TZCXCopyMode, Byte, mdNormal, mdRecursive, mdTest, mdDirStructure)
KX_ENUM(TZCXCopyLogMode, Byte, logNormal, logQuiet, logVerbose)

class TZCXCopyAction : public TZCExecuteAbstractAction {
  KX_REFLECT(TZCXCopyAction)

 public:
  TZCXCopyAction();
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\XCopy.html"; }
  Integer GetHelpTopicID() override { return 3240; }

  TStrings* GetExcludeFiles() { return &FExcludeFiles; }
  void SetExcludeFiles(TStrings* value) { value ? FExcludeFiles.Assign(*value) : FExcludeFiles.Clear(); }

 protected:
  String GetExecutable() override;
  String GetStartingDir(const String& executable) override;
  bool GetCommandLine(ICommandLineBuilder* builder) override;

 public:
  // Published state (the class block describes it).
  String FSource;
  String FDestination;
  TStringList FExcludeFiles;
  TZCXCopyMode FXCopyMode = TZCXCopyMode::mdNormal;
  TZCXCopyLogMode FXCopyLogMode = TZCXCopyLogMode::logNormal;
  bool FOnlyArchiveFiles = false;
  bool FTurnOffArchiveBit = false;
  bool FCopyHiddenAndSys = false;
  bool FOverwriteReadOnly = false;
  bool FCopyAttributes = false;
  bool FOnlyFilesThatAlreadyExist = false;
  bool FCopyUsingShortNames = false;
  bool FCopyNetworkedFiles = false;
  bool FCopyNewerFiles = false;
  bool FCopyFilesChnagedAfter = false;
  bool FVerify = false;
  bool FIgnoreErrors = false;
  TDateTime FChangedAfterDate = 0;
  bool FCopyOwnershipAndACL = false;
  bool FCopyFileAuditSettings = false;
  bool FCopyEncryptedIfNotSupportedInDest = false;
  bool FCopyEmptyDirectories = false;

 private:
  bool WriteExcludeFile(ICommandLineBuilder* builder, const TStringDynArray& lines);
  String FExcludeFile;  // the current run's exclude list
};

}  // namespace ZCFile
