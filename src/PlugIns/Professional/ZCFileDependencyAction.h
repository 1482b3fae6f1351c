// File Dependency: its child actions run only when files are newer than a reference date (a fixed date, the
// action's last run, or the newest or oldest file of a second selection).
#pragma once

#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "ZCDependencyDateFrame.h"

namespace ZCProfessional {

using namespace Kestrix;

KX_ENUM(TDateMatchMode, Byte, dmStatic, dmLastRun, dmFileFolderNewest, dmFileFolderOldest)

// Raised only when the reference selection matches no file.
KX_DECLARE_EXCEPTION(EFileNotFoundException)

// A file found by the walk, with its last-write time (local) when the listing gave it.
struct TDependencyFile {
  String Name;
  TDateTime Time = 0;
  bool TimeKnown = false;
};

class TFileDependencyAction : public TZCAction {
  KX_REFLECT(TFileDependencyAction)

 public:
  TFileDependencyAction();
  bool Execute() override;
  void GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) override;
  String GetQuickHelpFilename() override { return u"Plugins\\FileDependency.html"; }
  Integer GetHelpTopicID() override { return 5540; }

  TDateTime GetLastRunDateTime();
  void SetLastRunDateTime(TDateTime value);
  TDateTime GetStaticDate() const { return FStaticDate; }
  void SetStaticDate(TDateTime value);
  bool GetChanged() const { return FChanged; }
  Integer GetToleranceLength() const { return FToleranceLength; }

  // The files of the lines of text: existing files, folders (their files) and wildcard lines, with recurse also
  // below; missing is set when a named file does not exist.
  std::vector<TDependencyFile> ExpandPathNames(const String& text, bool recurse, bool& missing);

 private:
  bool Evaluate();
  void SendFileNotFound(const String& line);
  bool FilesHaveChanged();
  TDateTime MatchDateTime();
  TDateTime FileFolderDateTime();

  String FFileNames;
  bool FFail = false;
  bool FRecurseFolders = false;
  bool FLogMatches = true;
  TDateMatchMode FMatchMode = TDateMatchMode::dmLastRun;
  TDateTime FStaticDate = 0;
  String FDateFileFolderPath;
  bool FDateFolderRecurse = false;
  bool FAllowTolerance = false;
  Integer FToleranceLength = 1;
  bool FFailIfFilesNonExistent = false;
  bool FAllowOverride = false;
  TVariableName FOverrideVariable;
  bool FExecuteOnFileNotFound = false;
  // Run state: whether the children run.
  bool FChanged = false;
  bool FLastRunFailed = false;
};

}  // namespace ZCProfessional
