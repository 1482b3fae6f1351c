// Copy File(s) and Move File(s): every file matching a path pattern goes to a destination file or
// folder, optionally through the subfolders, under the rules for files that exist or are read-only.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix {
class TAtomicLeftoverSweep;
class TFolderGuard;
}

namespace ZCFile {

using namespace Kestrix;

class TCustomCopyFilesAction : public TZCAction {
  KX_REFLECT(TCustomCopyFilesAction)

 public:
  TCustomCopyFilesAction();
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetHiddenProperties(TStrings* list) override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;

  virtual String Verb() = 0;
  virtual String VerbTrans() = 0;
  // Copies or moves one file; false with errno set.
  virtual bool DoCopyMove(const String& source, const String& destination) = 0;
  virtual String VerbPast() = 0;

  String GetFileSpec() { return FFileSpec; }
  void SetFileSpec(const String& value);
  bool GetRecurse() { return FRecurse; }
  void SetRecurse(bool value);
  bool GetTargetIsDir() { return FTargetIsDir; }
  void SetTargetIsDir(bool value);
  Integer GetFilesAffected() { return FFilesAffected; }

 protected:
  // The plug-in's copy loop with this action's progress and sweep (see CopyFileLoop).
  bool CopyFile(const String& source, const String& destination, bool replace, bool durable);
  void Progress(Int64 done, Int64 total);

 public:
  // Published state (the class blocks of both actions describe it).
  String FFileSpec;
  String FTarget;
  bool FForce = false;
  bool FTargetIsDir = false;
  bool FFailIfExists = false;
  bool FOverwrite = true;
  bool FOverwriteReadOnly = false;
  bool FRecurse = false;
  bool FClearAttributes = false;
  bool FFailIfZeroFiles = true;
  Integer FFilesAffected = 0;
  bool FLogFilesAffected = true;

 private:
  bool Walk(const String& path, const String& target, bool topLevel, TFolderGuard* guard);
  // sourceSeen: the source was looked up, not only listed.
  bool ProcessFile(const String& source, const String& destination, bool sourceSeen);
  void EndGroupOnError();
  Integer FLastPercent = 0;
  String FProgressText;
  // During a run: the folders written, scanned for dead writers' copies once when the run ends.
  TAtomicLeftoverSweep* FSweep = nullptr;
  // Nothing was under the destination's name when the file's copy began.
  bool FDestinationAbsent = false;
};

class TCopyFilesAction : public TCustomCopyFilesAction {
  KX_REFLECT(TCopyFilesAction)

 public:
  String Verb() override { return u"Copy"; }
  String VerbTrans() override { return u"Copying"; }
  bool DoCopyMove(const String& source, const String& destination) override;
  String VerbPast() override { return u"Copied"; }
  String GetQuickHelpFilename() override { return u"Plugins\\CopyFiles.html"; }
  Integer GetHelpTopicID() override { return 554; }
};

class TMoveFilesAction : public TCustomCopyFilesAction {
  KX_REFLECT(TMoveFilesAction)

 public:
  String Verb() override { return u"Move"; }
  String VerbTrans() override { return u"Moving"; }
  bool DoCopyMove(const String& source, const String& destination) override;
  String VerbPast() override { return u"Moved"; }
  String GetQuickHelpFilename() override { return u"Plugins\\MoveFiles.html"; }
  Integer GetHelpTopicID() override { return 555; }
};

}  // namespace ZCFile
