// The assembly linker, run with the options as typed.
#pragma once

#include "ZCDotNetAction.h"

namespace ZCDotNetFrameWork {

class TALBaseAction : public TZCDotNetAction {
  KX_REFLECT(TALBaseAction)

 public:
  // A new action follows the default version.
  void AfterConstruction() override;
  // The framework's folder first, then the SDK's.
  TZCDotNetToolType GetDotNetToolType() override { return ttBoth; }
  String GetDotNetTool() override { return u"al.exe"; }
};

class TALGenericAL : public TALBaseAction {
  KX_REFLECT(TALGenericAL)

 public:
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetQuickHelpFilename() override { return u"Plugins\\DotNetAL.html"; }
  Integer GetHelpTopicID() override { return 2750; }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  String GetStartingDir(const String& executable) override;

 public:
  // Published state (the class block describes it).
  String FOptions;
  String FStartDir;
};

}  // namespace ZCDotNetFrameWork
