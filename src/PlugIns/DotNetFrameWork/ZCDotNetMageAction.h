// Application and deployment manifests made or updated by the SDK's Mage, optionally signed with a
// certificate. The tool's output is collected and judged after the run.
#pragma once

#include "ZCDotNetAction.h"

namespace ZCDotNetFrameWork {

KX_ENUM(TZCDotNetManifestMode, Byte, mmApplication, mmDeployment, mmUpdate)

class TZCMageAction : public TZCDotNetAction {
  KX_REFLECT(TZCMageAction)

 public:
  TZCMageAction();
  TZCDotNetToolType GetDotNetToolType() override { return ttSDK; }
  String GetDotNetTool() override { return u"mage.exe"; }
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\DotNetMage.html"; }
  Integer GetHelpTopicID() override { return 6900; }

 protected:
  bool BeforeGetCommandLine() override;
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  String GetStartingDir(const String& executable) override;
  void OnProcessOutput(TStrings* lines) override;
  bool InterpretResult(Integer exitCode) override { return exitCode == 0 && !FUnrecognizedArgument; }

 public:
  // Published state (the class block describes it).
  String FProjectPath;
  String FProjectName;
  String FApplicationFilesPath;
  String FVersion;
  bool FInstallLocal = true;
  TZCDotNetManifestMode FManifestType = TZCDotNetManifestMode::mmApplication;
  String FCertificate;
  String FCertPassword;
  bool FSignManifest = false;
  String FProviderUrl;
  String FAppManifestPath;
  String FAppToFile;
  String FDeployToFile;
  String FUpdateTarget;
  String FTargetProcessor = u"msil";
  String FTrustLevel = u"Intranet";

 private:
  bool AddGlobalArguments(ICommandLineBuilder* builder);
  bool AddApplicationArguments(ICommandLineBuilder* builder);
  bool AddDeploymentArguments(ICommandLineBuilder* builder);
  bool AddUpdateArguments(ICommandLineBuilder* builder);
  // The option with the expanded text double-quoted; nothing for an empty optional text. False when the text
  // does not expand, or is empty and required.
  bool AddExpanded(ICommandLineBuilder* builder, const char16_t* option, const char16_t* label, const String& value,
                   bool required);

  bool FUnrecognizedArgument = false;
};

}  // namespace ZCDotNetFrameWork
