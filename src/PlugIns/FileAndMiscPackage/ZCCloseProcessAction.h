// Close Process: asks a running process to end and, after a time limit, terminates it.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCFile {

using namespace Kestrix;

class TZCCloseProcessAction : public TZCAction {
  KX_REFLECT(TZCCloseProcessAction)

 public:
  bool Execute() override;
  String GetFormattedDescription() override;
  void GetHiddenProperties(TStrings* list) override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\CloseProcess.html"; }
  Integer GetHelpTopicID() override { return 5550; }

 private:
  String FProcessID;
  Cardinal FProcessIDInt = 0;
  bool FTimeout = false;
  Integer FTimeoutLimit = 3;
  bool FSendWMClose = false;
};

}  // namespace ZCFile
