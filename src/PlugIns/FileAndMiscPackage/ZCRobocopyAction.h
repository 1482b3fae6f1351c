// Robocopy copy, mirror, move and job runs: the properties become robocopy's switches, and its exit code is
// judged by robocopy's own rule (below 4 succeeds).
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "RTL/Classes.h"
#include "RTL/Sets.h"

namespace ZCFile {

using namespace Kestrix;

// Security, ownership and auditing are separate members because a default copy leaves them out:
// FCopyFlags in TZCRobocopyCopyAction starts with the first three alone.
KX_ENUM(TRobocopyCopyFlags, Byte, cfData, cfAttrib, cfTimestamps, cfSecurity, cfOwnership, cfAuditing)
using TRobocopyCFSet = TSet<TRobocopyCopyFlags>;
KX_SET_TYPEINFO(TRobocopyCFSet)
KX_ENUM(TRobocopyAttribs, Byte, aReadOnly, aSystem, aNotContentIndexed, aArchive, aHidden, aTemporary, aCompressed,
        aOffline, aEncrypted)
using TRobocopyAttribFullSet = TSet<TRobocopyAttribs>;
// This full set serves the include and exclude filters of TZCRobocopyMainAction, where a file can
// be picked by attributes that robocopy cannot set, such as aOffline or aEncrypted.
KX_SET_TYPEINFO(TRobocopyAttribFullSet)
// The attributes robocopy can set or clear on copied files: aReadOnly .. aTemporary.
KX_ENUM(TRobocopyAttribsRange, Byte, aReadOnly, aSystem, aNotContentIndexed, aArchive, aHidden, aTemporary)
using TRobocopyAttribSet = TSet<TRobocopyAttribsRange>;
// The first six names stand in the same order as in TRobocopyAttribs, but the two enums are
// distinct types, so a filter set cannot be assigned here by mistake.
KX_SET_TYPEINFO(TRobocopyAttribSet)

class TZCRobocopyAction : public TZCExecuteAbstractAction {
  KX_REFLECT(TZCRobocopyAction)

 public:
  TZCRobocopyAction();
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  Integer GetHelpTopicID() override { return 3250; }
  // Robocopy's exit code is a bit mask, so a non-zero code is not in itself a failure: 1 means
  // files were copied, 2 that extra files were seen, and 3 is both at once.
  bool InterpretResult(Integer exitCode) override;

  // Hook for the file selection. This default adds nothing and returns true, which is what job
  // runs inherit; TZCRobocopyMainAction overrides it.
  virtual bool AddFilesParameter(ICommandLineBuilder*) { return true; }
  // Mirror and move replace this word; copy and job runs keep it.
  virtual String GetVerb() { return u"Copy"; }

  TStrings* GetExtraCmdLine() { return &FExtraCmdLine; }
  // The contents are taken over into the action's own list, so the pointer from GetExtraCmdLine
  // stays valid; a null value empties the list.
  void SetExtraCmdLine(TStrings* value) { value ? FExtraCmdLine.Assign(*value) : FExtraCmdLine.Clear(); }

 protected:
  String GetExecutable() override;
  String GetStartingDir(const String&) override { return String(); }
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  void BeforeExecute(ICommandLineBuilder* builder) override;

 public:
  // Published state (the class blocks describe it).
  using TZCExecuteAbstractAction::FHideWindow;
  String FSourceDir;
  String FDestDir;
  // Robocopy's own default is a million retries. With 10 retries and 30 seconds between them, one
  // file that stays locked costs about 10 x 30 = 300 seconds.
  Integer FRetries = 10;
  Integer FRetryWaitSec = 30;
  TStringList FExtraCmdLine;
  bool FReportExtraFiles = false;
  bool FVerboseOutput = false;
  bool FDisplayFileTimestamps = false;
  bool FDisplayFullPathnames = false;
  bool FSuppressFileClasses = false;
  bool FSuppressFileDirSizes = false;
  bool FDisableLoggingDirNames = false;
  bool FDisableLoggingFileNames = false;
  bool FDisableLoggingJobHeader = false;
  bool FDisableLoggingJobSummary = false;
  String FLogFile;
  bool FAppendToLogFile = false;
};

// Derives from the common base directly, so it has none of the filters of TZCRobocopyMainAction;
// what it adds is the list of job files.
class TZCRobocopyJobAction : public TZCRobocopyAction {
  KX_REFLECT(TZCRobocopyJobAction)

 public:
  String GetQuickHelpFilename() override { return u"Plugins\\RobocopyJob.html"; }
  Integer GetHelpTopicID() override { return 3251; }
  TStrings* GetJobFiles() { return &FJobFiles; }
  void SetJobFiles(TStrings* value) { value ? FJobFiles.Assign(*value) : FJobFiles.Clear(); }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;

 public:
  TStringList FJobFiles;
};

// Holds the selection state shared by copy, mirror and move. Each of those overrides
// GetCommandLine again for its own switches.
class TZCRobocopyMainAction : public TZCRobocopyAction {
  KX_REFLECT(TZCRobocopyMainAction)

 public:
  bool AddFilesParameter(ICommandLineBuilder* builder) override;
  TStrings* GetIncludeFiles() { return &FIncludeFiles; }
  void SetIncludeFiles(TStrings* value) { value ? FIncludeFiles.Assign(*value) : FIncludeFiles.Clear(); }
  TStrings* GetExcludeFiles() { return &FExcludeFiles; }
  void SetExcludeFiles(TStrings* value) { value ? FExcludeFiles.Assign(*value) : FExcludeFiles.Clear(); }
  TStrings* GetExcludeDirs() { return &FExcludeDirs; }
  void SetExcludeDirs(TStrings* value) { value ? FExcludeDirs.Assign(*value) : FExcludeDirs.Clear(); }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;

 public:
  bool FDoIncludeUsingAttrib = false;
  TRobocopyAttribFullSet FIncludeFilesAttrib;
  bool FOnlyArchiveFilesAndClearArchiveBit = false;
  bool FIncludeTaggedSame = false;
  bool FIncludeTaggedTweaked = false;
  TStringList FIncludeFiles;
  TRobocopyAttribFullSet FExcludeFilesAttrib;
  bool FExcludeJunctionPoints = false;
  TStringList FExcludeFiles;
  TStringList FExcludeDirs;
  bool FExcludeTaggedChanged = false;
  bool FExcludeTaggedNewer = false;
  bool FExcludeTaggedOlder = false;
  bool FExcludeTaggedExtra = false;
  bool FExcludeTaggedLonely = false;
  bool FExcludeLargeFiles = false;
  // Cardinal is an unsigned 32-bit number, so the limit cannot exceed 4294967295 bytes, just under
  // 4 GiB.
  Cardinal FMaxFileSizeBytes = 0;
  bool FExcludeSmallFiles = false;
  Cardinal FMinFileSizeBytes = 0;
  bool FExcludeOldFiles = false;
  Cardinal FMaxAgeDays = 0;
  TDateTime FMaxAgeDate = 0;
  // Tells whether the day count or the date applies. Robocopy's age switches take one number for
  // both: below 1900 it is a count of days, otherwise a date written as digits. The minimum age
  // and the two LAD limits repeat this group of four fields.
  bool FUseMaxAgeDays = false;
  bool FExcludeNewFiles = false;
  Cardinal FMinAgeDays = 0;
  TDateTime FMinAgeDate = 0;
  bool FUseMinAgeDays = false;
  bool FExcludeLADOldFiles = false;
  Cardinal FMaxLADDays = 0;
  TDateTime FMaxLADDate = 0;
  bool FUseMaxLADDays = false;
  bool FExcludeLADNewFiles = false;
  Cardinal FMinLADDays = 0;
  TDateTime FMinLADDate = 0;
  bool FUseMinLADDays = false;
  bool FOnlyListFiles = false;
  bool FWaitForSharesToBeDefined = false;
  Cardinal FDelayToFreeUpBandwidth = 0;
  bool FIncludeSubDirs = false;
  bool FIncludeEmptyDirs = false;
};

class TZCRobocopyCopyAction : public TZCRobocopyMainAction {
  KX_REFLECT(TZCRobocopyCopyAction)

 public:
  // Set in the body because a constructor's initializer list cannot name a member of a base class.
  // Mirror and move keep the inherited false.
  TZCRobocopyCopyAction() { FIncludeSubDirs = true; }
  String GetQuickHelpFilename() override { return u"Plugins\\RobocopyCopy.html"; }
  Integer GetHelpTopicID() override { return 3252; }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;

 public:
  // The same choice robocopy makes when it is given no copy flags: data, attributes and
  // timestamps.
  TRobocopyCFSet FCopyFlags{TRobocopyCopyFlags::cfData, TRobocopyCopyFlags::cfAttrib, TRobocopyCopyFlags::cfTimestamps};
  TRobocopyAttribSet FSetAttribInCopiedFiles;
  TRobocopyAttribSet FTurnOffAttribInCopiedFiles;
  bool FFATFileNames = false;
  bool FFATFileTimes = false;
  bool FRestartableMode = false;
};

// Mirroring in robocopy also deletes what the destination has and the source lacks, so a wrong
// FDestDir loses files.
class TZCRobocopyMirrorAction : public TZCRobocopyMainAction {
  KX_REFLECT(TZCRobocopyMirrorAction)

 public:
  String GetVerb() override { return u"Mirror"; }
  String GetQuickHelpFilename() override { return u"Plugins\\RobocopyMirror.html"; }
  Integer GetHelpTopicID() override { return 3253; }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;
};

class TZCRobocopyMoveAction : public TZCRobocopyMainAction {
  KX_REFLECT(TZCRobocopyMoveAction)

 public:
  String GetVerb() override { return u"Move"; }
  String GetQuickHelpFilename() override { return u"Plugins\\RobocopyMove.html"; }
  Integer GetHelpTopicID() override { return 3254; }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;

 public:
  bool FPreserveSourceDirTree = false;
};

}  // namespace ZCFile
