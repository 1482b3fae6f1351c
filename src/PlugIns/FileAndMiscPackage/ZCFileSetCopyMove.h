// FileSet Copy/Move: every file of a project file set into a destination folder, flat or below the set's
// base folder's hierarchy, with overall progress.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.FileSetActions.h"

namespace Kestrix {
class TAtomicLeftoverSweep;
}

namespace ZCFile {

using namespace Kestrix;

KX_ENUM(TCopyOverwriteMode, Byte, owFail, owOverwrite, owReadOnly, owIgnore)

KX_DECLARE_EXCEPTION(ECopyMoveError)

class TZCFileSetCopyMoveAction : public TFileSetBaseAction {
  KX_REFLECT(TZCFileSetCopyMoveAction)

 public:
  TZCFileSetCopyMoveAction();
  bool DoFileSetOperation(const Ref<IZCFileSet>& set) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  Integer GetHelpTopicID() override { return 6330; }
  String GetVerb() const { return FMove ? u"Moving" : u"Copying"; }

 private:
  void ProcessPair(const String& source, const String& target);
  void CopyProgress(Int64 transferred, Int64 size);
  String FDestinationFolder;
  bool FRecreateHierarchy = true;
  bool FMove = false;
  bool FFailIfFileNotFound = false;
  bool FRefreshBefore = false;
  TCopyOverwriteMode FOverwriteMode = TCopyOverwriteMode::owFail;
  bool FClearAttributes = false;
  // During a run.
  Int64 FTotalSize = 0;
  Int64 FDoneBytes = 0;
  Int64 FCurrentSize = 0;
  Integer FPercent = 0;
  String FProgressText;
  TAtomicLeftoverSweep* FSweep = nullptr;
  String FMadeFolder;  // the destination folder last found or made in this run: files come folder by folder
};

}  // namespace ZCFile
