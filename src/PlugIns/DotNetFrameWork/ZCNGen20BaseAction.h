// Native images of assemblies installed, uninstalled and updated by the framework's NGen (2.0 and later).
#pragma once

#include "ZCDotNetAction.h"

namespace ZCDotNetFrameWork {

class TZCNGen20BaseAction : public TZCDotNetAction {
  KX_REFLECT(TZCNGen20BaseAction)

 public:
  TZCDotNetToolType GetDotNetToolType() override { return ttFramework; }
  String GetDotNetTool() override { return u"ngen.exe"; }
  String GetMinimumSDKVersion() override { return u"v2.0"; }
  virtual String GetNGenCommand() = 0;
  String GetFormattedDescription() override;

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  String GetStartingDir(const String& executable) override;
  void BeforeExecute(ICommandLineBuilder* builder) override;
  // Whether the command names an assembly (install and uninstall).
  virtual bool NamesAssembly() { return true; }
  // The value of "/queue": the priority for install, none elsewhere.
  virtual String QueueValue() { return String(); }

 public:
  // Published state (the class blocks of the concrete classes describe it).
  String FAssemblyName;
  String FAssemblyPath;
  bool FUseAssemblyName = false;
  bool FDebug = false;
  bool FProfile = false;
  bool FNoDep = false;
  bool FUseExecConfig = false;
  String FExeConfigPath;
  bool FUseAppBase = false;
  String FAppBasePath;
  bool FQueued = false;
  Integer FQueuePriority = 3;
  bool FVerbose = false;

 private:
  // The expanded required text; raises message when it does not expand or is empty.
  String ExpandOrRaise(const char16_t* label, const String& value, const String& message);
};

class TZCNGen20InstallAction : public TZCNGen20BaseAction {
  KX_REFLECT(TZCNGen20InstallAction)

 public:
  String GetNGenCommand() override { return u"install"; }
  String GetQuickHelpFilename() override { return u"Plugins\\DotNetNGenInstall.html"; }
  Integer GetHelpTopicID() override { return 5120; }

 protected:
  String QueueValue() override { return IntToStr(FQueuePriority); }
};

class TZCNGen20UninstallAction : public TZCNGen20BaseAction {
  KX_REFLECT(TZCNGen20UninstallAction)

 public:
  String GetNGenCommand() override { return u"uninstall"; }
  String GetQuickHelpFilename() override { return u"Plugins\\DotNetNGenUninstall.html"; }
  Integer GetHelpTopicID() override { return 5130; }
};

class TZCNGen20UpdateAction : public TZCNGen20BaseAction {
  KX_REFLECT(TZCNGen20UpdateAction)

 public:
  String GetNGenCommand() override { return u"update"; }
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\DotNetNGenUpdate.html"; }
  Integer GetHelpTopicID() override { return 5140; }

 protected:
  bool NamesAssembly() override { return false; }
};

}  // namespace ZCDotNetFrameWork
