// Run Script: runs the action's own OnExecute script and takes its verdict.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCFile {

using namespace Kestrix;

class TZCCustomScriptAction : public TZCAction {
  KX_REFLECT(TZCCustomScriptAction)

 public:
  bool Execute() override;
  String GetQuickHelpFilename() override { return u"Plugins\\RunScript.html"; }
  Integer GetHelpTopicID() override { return 1590; }

 protected:
  void AddActionScripts() override;
  void InitialiseScriptParams(const Ref<IZCActionScript>& script) override;
};

class TZCScriptAction : public TZCCustomScriptAction {
  KX_REFLECT(TZCScriptAction)
};

}  // namespace ZCFile
