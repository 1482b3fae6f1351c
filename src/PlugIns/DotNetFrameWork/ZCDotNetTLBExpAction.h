// A COM type library exported from a .NET assembly by the SDK's TLBExp.
#pragma once

#include "ZCDotNetAction.h"

namespace ZCDotNetFrameWork {

class TTLBExportBaseAction : public TZCDotNetAction {
  KX_REFLECT(TTLBExportBaseAction)

 public:
  TZCDotNetToolType GetDotNetToolType() override { return ttSDK; }
  String GetDotNetTool() override { return u"TLBExp.exe"; }
};

class TTLBExportAction : public TTLBExportBaseAction {
  KX_REFLECT(TTLBExportAction)

 public:
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\DotNetTLBExport.html"; }
  Integer GetHelpTopicID() override { return 2730; }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;

 public:
  // Published state (the class block describes it).
  String FOutputFile;
  String FAssemblyName;
  bool FNoLogo = false;
  bool FSilent = false;
  String FNamesCaseFile;
};

}  // namespace ZCDotNetFrameWork
