// Delete File(s): every plain or hidden file that a path pattern matches.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCFile {

using namespace Kestrix;

// Holds the fields and overrides for the action; TDeleteFilesAction below adds nothing but its own
// reflection entry, so a change of behaviour belongs here. The fields are protected, which keeps
// them within reach of that subclass.
class TCustomDeleteFilesAction : public TZCAction {
  KX_REFLECT(TCustomDeleteFilesAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\DeleteFiles.html"; }
  Integer GetHelpTopicID() override { return 550; }
  Integer GetFilesAffected() const { return FFilesAffected; }

 protected:
  String FFileSpec;
  bool FDeleteReadOnly = false;
  bool FDeleteHidden = false;
  bool FFailIfNoFile = true;
  Integer FFilesAffected = 0;

 private:
  // Takes count by non-const reference, so a call can hand back a number besides its bool result.
  bool DeleteMatches(const String& fileMask, Integer& count);
};

class TDeleteFilesAction : public TCustomDeleteFilesAction {
  KX_REFLECT(TDeleteFilesAction)
};

}  // namespace ZCFile
