// The global assembly cache actions over the SDK's gacutil: install, uninstall and the download cache.
#pragma once

#include <atomic>

#include "ZCDotNetAction.h"

namespace ZCDotNetFrameWork {

class TZCGACAction : public TZCDotNetAction {
  KX_REFLECT(TZCGACAction)

 public:
  // A new cache action starts on the default SDK version.
  void AfterConstruction() override;
  TZCDotNetToolType GetDotNetToolType() override { return ttSDK; }
  String GetDotNetTool() override { return u"gacutil.exe"; }
  void OnStdOutData(IProcess* process, const String& text) override;

 protected:
  bool BeforeGetCommandLine() override;
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  bool InterpretResult(Integer exitCode) override { return exitCode == 0 && !FOptionIgnored.load(); }
  // The option with the expanded value (required), double-quoted.
  bool AddAssembly(ICommandLineBuilder* builder, const char16_t* option, const char16_t* label, const String& value);

 public:
  // Published state (the class block describes it).
  String FAssemblyName;
  String FAssemblyPath;
  String FAssemblyListFile;
  bool FUseListFile = false;
  bool FForce = false;
  bool FReferenceCount = false;
  String FRefScheme;
  String FRefID;
  String FRefDescription;

 private:
  // Mono's gacutil ignores some options and still ends with 0: what was asked for was not done.
  std::atomic<bool> FOptionIgnored{false};
};

class TGACInstallAction : public TZCGACAction {
  KX_REFLECT(TGACInstallAction)

 public:
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\GACInstall.html"; }
  Integer GetHelpTopicID() override { return 2630; }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;
};

class TGACUninstallAction : public TZCGACAction {
  KX_REFLECT(TGACUninstallAction)

 public:
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\GACUninstall.html"; }
  Integer GetHelpTopicID() override { return 2640; }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;

 public:
  bool FUseAssemblyPath = false;
};

class TGACListAction : public TZCGACAction {
  KX_REFLECT(TGACListAction)

 public:
  String GetQuickHelpFilename() override { return u"Plugins\\GACList.html"; }
  Integer GetHelpTopicID() override { return 2650; }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;

 public:
  bool FDeleteDownloadCache = false;
};

}  // namespace ZCDotNetFrameWork
