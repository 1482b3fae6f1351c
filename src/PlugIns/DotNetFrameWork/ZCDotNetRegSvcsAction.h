// Installing the serviced components of a .NET assembly in a COM+ application through the framework's regsvcs.
#pragma once

#include "ZCDotNetAction.h"

namespace ZCDotNetFrameWork {

KX_ENUM(TSvcCreateMode, Byte, raFindCreate, raFindExpect, raCreate, raUninstall)

class TRegsvcsAction : public TZCDotNetAction {
  KX_REFLECT(TRegsvcsAction)

 public:
  TZCDotNetToolType GetDotNetToolType() override { return ttFramework; }
  String GetDotNetTool() override { return u"regsvcs.exe"; }
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\Regsvcs.html"; }
  Integer GetHelpTopicID() override { return 6740; }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  // The assembly's folder: a relative type library is found beside it.
  String GetStartingDir(const String& executable) override;
  void BeforeExecute(ICommandLineBuilder* builder) override;

 public:
  // Published state (the class block describes it).
  String FAssemblyFile;
  String FAppRootDir;
  String FAppName;
  TSvcCreateMode FCreateMode = TSvcCreateMode::raFindCreate;
  bool FComponentsOnly = false;
  bool FUseExistingTypeLibrary = false;
  bool FNoReconfigure = false;
  String FPartitionName;
  String FTlbFileName;
  bool FQuietMode = false;
};

}  // namespace ZCDotNetFrameWork
