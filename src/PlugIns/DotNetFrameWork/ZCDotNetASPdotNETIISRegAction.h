// Registering ASP.NET with IIS through the framework's Aspnet_regiis, with the option text as typed. The
// tool's usage text or any error line fails the action, whatever its exit code.
#pragma once

#include <atomic>

#include "ZCDotNetAction.h"

namespace ZCDotNetFrameWork {

class TASPIISRegBaseAction : public TZCDotNetAction {
  KX_REFLECT(TASPIISRegBaseAction)

 public:
  TZCDotNetToolType GetDotNetToolType() override { return ttFramework; }
  String GetDotNetTool() override { return u"Aspnet_regiis.exe"; }
};

class TASPIISRegGeneric : public TASPIISRegBaseAction {
  KX_REFLECT(TASPIISRegGeneric)

 public:
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetQuickHelpFilename() override { return u"Plugins\\DotNetASPIISReg.html"; }
  Integer GetHelpTopicID() override { return 2760; }
  void OnStdOutData(IProcess* process, const String& text) override;
  void OnStdErrData(IProcess* process, const String& text) override;

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  String GetStartingDir(const String& executable) override;
  bool InterpretResult(Integer exitCode) override { return exitCode == 0 && FSucceeded.load(); }

 public:
  // Published state (the class block describes it).
  String FOptions;
  String FStartDir;

 private:
  // Cleared by the output lines, which arrive on the runner's thread.
  std::atomic<bool> FSucceeded{false};
};

}  // namespace ZCDotNetFrameWork
