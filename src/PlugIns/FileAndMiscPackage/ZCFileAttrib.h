// Set File Attributes: read-only, hidden, system and archive of the files a pattern or a file set names.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "ZCFileUtils.h"

namespace Kestrix {
// A forward declaration is enough here because Walk takes the guard by reference; code that
// creates one needs the full type.
class TFolderGuard;
}

namespace ZCFile {

using namespace Kestrix;

class TCustomSetFileAttributesAction : public TZCAction {
  KX_REFLECT(TCustomSetFileAttributesAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\SetFileAttributes.html"; }
  Integer GetHelpTopicID() override { return 556; }

 protected:
  String FFileSpec;
  String FFileSetName;
  bool FRecurse = false;
  // The four attribute settings are held apart and start at asNone, so one can be chosen without
  // touching the other three.
  TAttributeSetting FArchive = TAttributeSetting::asNone;
  TAttributeSetting FHidden = TAttributeSetting::asNone;
  TAttributeSetting FReadOnly = TAttributeSetting::asNone;
  TAttributeSetting FSystemFile = TAttributeSetting::asNone;
  bool FLogAllFiles = false;
  bool FFailIfFileNotFound = true;
  bool FUseFileSet = false;

 private:
  bool RunOverFileSet();
  bool RunOverFileSpec();
  // The guard comes in by reference, so nested calls can share one record of the folders already
  // entered.
  void Walk(const String& path, bool recurse, TFolderGuard& guard);
  void ProcessFile(const String& name);
  // As a member this outlives a single Execute call, so a repeated run on the same object finds
  // the old value unless it is reset first.
  bool FProcessed = false;
};

class TSetFileAttributesAction : public TCustomSetFileAttributesAction {
  KX_REFLECT(TSetFileAttributesAction)
};

}  // namespace ZCFile
