// MSIL sources assembled into an executable or a library by the framework's ilasm.
#pragma once

#include "ZCDotNetAction.h"

namespace ZCDotNetFrameWork {

// Holds the settings of one ilasm run as plain fields. Validate insists on a source, and
// GetCommandLine reads the fields to build the arguments, which BeforeExecute then logs.
class TZCMSILAssemblerAction : public TZCDotNetAction {
  KX_REFLECT(TZCMSILAssemblerAction)

 public:
  TZCDotNetToolType GetDotNetToolType() override { return ttFramework; }
  String GetDotNetTool() override { return u"ilasm.exe"; }
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\MSIL.html"; }
  Integer GetHelpTopicID() override { return 6600; }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  void BeforeExecute(ICommandLineBuilder* builder) override;

 public:
  // Published state (the class block describes it).
  String FSourceFile;
  // While an override flag is false, the number beside it is ignored; once it is true, 0 is a real
  // value and is passed on.
  bool FOverrideFileAlignment = false;
  Integer FFileAlignment = 0;
  bool FOverrideImageBase = false;
  Integer FImageBase = 0;
  bool FOverrideImageFlags = false;
  Integer FImageFlags = 0;
  bool FOverrideImageSubsystem = false;
  Integer FImageSubsystem = 0;
  bool FUseKey = false;
  String FKey;
  String FResourceFile;
  String FOutputFile;
  // Chooses between /dll and /exe; one of the two is always passed.
  bool FBuildDLL = false;
  bool FDebug = false;
  bool FQuiet = false;
};

}  // namespace ZCDotNetFrameWork
