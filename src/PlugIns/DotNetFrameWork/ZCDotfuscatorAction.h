// Running Dotfuscator on a configuration file the user prepared in Dotfuscator itself, with property overrides
// and switches for verbosity and investigate-only runs.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "RTL/Classes.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

KX_ENUM(TZCDotfuscatorVerbosity, Byte, dvQuiet, dvNormal, dvVerbose)

class TZCDotfuscatorAction : public TZCExecuteAbstractAction {
  KX_REFLECT(TZCDotfuscatorAction)

 public:
  TZCDotfuscatorAction();
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\Dotfuscator.html"; }
  Integer GetHelpTopicID() override { return 3830; }

  TStrings* GetProperties() { return &FProperties; }
  void SetProperties(TStrings* value) { value ? FProperties.Assign(*value) : FProperties.Clear(); }

 protected:
  bool BeforeGetCommandLine() override;
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  String GetExecutable() override;
  String GetStartingDir(const String& executable) override;
  bool InterpretResult(Integer exitCode) override;

 public:
  // Published state (the class block describes it).
  bool FInvestigateOnly = false;
  String FConfigurationFile;
  TZCDotfuscatorVerbosity FVerbosity = TZCDotfuscatorVerbosity::dvNormal;
  bool FShowDotfuscatorWindow = false;

 private:
  TStringList FProperties;
};

}  // namespace ZCDotNetFrameWork
