// Builds an MSBuild project or solution with the msbuild.exe of the chosen MSBuild version: verbosity, targets,
// properties and parallelism, and by default the product's logger, whose lines become messages and groups.
#pragma once

#include <memory>

#include "ZCDotNetAction.h"
#include "ZCMSBuildStructuredOuput.h"

namespace ZCDotNetFrameWork {

KX_ENUM(TMSLogLevel, Byte, llQuiet, llMinimal, llNormal, llDetailed, llDiagnostic)

class TMSBuildAction : public TZCDotNetAction {
  KX_REFLECT(TMSBuildAction)

 public:
  TMSBuildAction();
  ~TMSBuildAction() override;
  void AfterConstruction() override;
  void Loaded() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\MSBuild.html"; }
  Integer GetHelpTopicID() override { return 2600; }
  void GetPropertyAlias(TStrings* list) override;
  String GetMinimumSDKVersion() override { return u"v1.2"; }
  TZCDotNetToolType GetDotNetToolType() override { return ttFramework; }
  String GetDotNetTool() override { return u"msbuild.exe"; }
  void OnStdOutData(IProcess* process, const String& text) override;
  bool GetLogProcessParameters() override;
  // The summary lines of MSBuild's own console output: "N Warning(s)", "N Error(s)".
  void CheckForErrorsAndWarnings(const String& line);

  TStrings* GetProperties();
  void SetProperties(TStrings* value);
  TZCMSBuildStructuredOutputHelper& Output() { return *FOutput; }

 protected:
  bool BeforeGetCommandLine() override;
  String GetExecutable() override;
  String GetStartingDir(const String& executable) override;
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  bool AfterGetCommandLine() override;
  bool InterpretResult(Integer exitCode) override;
  void OnFailure(Integer exitCode) override;
  bool LogWithGroups() override { return !FStructuredLogging; }

 public:
  // Published state (the class block describes it).
  String FBuildFile;
  TMSLogLevel FLogLevel = TMSLogLevel::llNormal;
  bool FOutputToLog = false;
  String FTargets;
  bool FNoLogo = true;
  bool FStructuredLogging = true;
  Integer FMaxCPUCount = 0;
  bool FDesignTimeShowAllTargets = false;
  bool FDesignTimeShowAllProperties = false;
  bool FDisableNodeReuse = true;
  TMSBuildVersion FMSBuildVersion = TMSBuildVersion::vUnknown;
  String FWorkingDirectory;

 private:
  bool AddProperties(ICommandLineBuilder* builder);
  // The msbuild.exe of MSBuildVersion under the name it has here (Mono's is xbuild.exe); "" when none.
  String LocateBuildEngine();
  std::unique_ptr<TStringList> FProperties;
  std::unique_ptr<TZCMSBuildStructuredOutputHelper> FOutput;
};

// One pair of quotes removed, a single trailing backslash doubled (so it escapes no quote), then double-quoted.
String QuoteMSBuildArg(const String& value);

}  // namespace ZCDotNetFrameWork
