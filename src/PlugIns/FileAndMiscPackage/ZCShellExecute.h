// Shell Execute: applies a verb ("open", "print" and the like) to a file: a program runs, a document goes to
// the desktop's opener (xdg-open) or to the printer (lp).
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCFile {

using namespace Kestrix;

class TZCShellExecute : public TZCAction {
  KX_REFLECT(TZCShellExecute)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\ShellExecute.html"; }
  Integer GetHelpTopicID() override { return 3200; }

  String GetFileSpec() { return FFileSpec; }
  // A name with "*" or "?" is refused and the old one kept; the host is told why.
  void SetFileSpec(const String& value);
  String GetAction() { return FAction; }
  void SetAction(const String& value) { FAction = value; }
  String GetParameters() { return FParameters; }
  void SetParameters(const String& value) { FParameters = value; }
  String GetWorkingDir() { return FWorkingDir; }
  void SetWorkingDir(const String& value) { FWorkingDir = value; }
  bool GetWaitForCompletion() { return FWaitForCompletion; }
  void SetWaitForCompletion(bool value) { FWaitForCompletion = value; }

 private:
  String FFileSpec;
  String FAction = u"print";
  String FParameters;
  String FWorkingDir;
  bool FWaitForCompletion = false;
};

}  // namespace ZCFile
