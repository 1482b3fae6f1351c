// Execute Program and Run DOS Command: one program, or one command of the system's shell, run through the
// tool-running base, with the exit code judged by a configurable comparison.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"

namespace ZCFile {

using namespace Kestrix;

KX_ENUM(TZCRunReturnCodeComparator, Byte, rcLessThan, rcLessThanEqualTo, rcEqualTo, rcNotEqual, rcGreaterThanEqualTo,
        rcGreaterThan)

class TCustomRunProgramAction : public TZCExecuteAbstractAction {
  KX_REFLECT(TCustomRunProgramAction)

 public:
  TCustomRunProgramAction();
  void GetHiddenProperties(TStrings* list) override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  // Public so that a host (and a test) can judge a code without a run.
  bool InterpretResult(Integer exitCode) override;

  virtual String GetCommandLineParams();
  virtual bool GetShowCommandLine() { return true; }
  virtual void SetParams(const String& value) { FParams = value; }
  String GetParams() const { return FParams; }

  bool GetLogOutput() const { return FCaptureOutput; }
  void SetLogOutput(bool value) { FCaptureOutput = value; }
  // Old projects stored the highest code that succeeds.
  Cardinal GetSuccessRC() const { return FReturnCodeToCheck; }
  void SetSuccessRC(Cardinal value);
  Cardinal GetReturnCode() const { return FReturnCode; }
  Cardinal GetProcessIDValue() const { return static_cast<Cardinal>(FProcessID); }

 protected:
  String GetStartingDir(const String& executable) override;
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  void BeforeExecute(ICommandLineBuilder* builder) override;
  void OnFailure(Integer) override {}
  bool OnInterpretResultScript(bool result, Integer exitCode) override;
  // Run DOS Command puts its shell switch first.
  virtual void AddShellSwitch(ICommandLineBuilder*) {}

 public:
  // Published state (the class blocks describe it), the base's run settings among it.
  using TZCExecuteAbstractAction::FWaitForCompletion;
  using TZCExecuteAbstractAction::FHideWindow;
  using TZCExecuteAbstractAction::FRedirectStdErr;
  using TZCExecuteAbstractAction::FInputFile;
  String FProgramName;
  String FParams;
  String FStartInDir;
  bool FEnableLiveCapture = true;
  Integer FOutputCodePage = 1;
  bool FEnableReturnCodeCheck = true;
  Cardinal FReturnCodeToCheck = 0;
  TZCRunReturnCodeComparator FReturnCodeComparator = TZCRunReturnCodeComparator::rcEqualTo;

 private:
  Cardinal FReturnCode = 0;
  // The script hook ran inside this run's InterpretResult: the base does not run it a second time.
  bool FHookRan = false;
};

class TRunProgramAction : public TCustomRunProgramAction {
  KX_REFLECT(TRunProgramAction)

 public:
  String GetFormattedDescription() override { return GetActionName() + u" [ " + FProgramName + u" ]"; }
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetQuickHelpFilename() override { return u"Plugins\\RunProgram.html"; }
  Integer GetHelpTopicID() override { return 511; }

 protected:
  String GetExecutable() override;
};

class TCustomRunDosCMDAction : public TCustomRunProgramAction {
  KX_REFLECT(TCustomRunDosCMDAction)

 public:
  String GetFormattedDescription() override { return GetActionName() + u" [ " + FParams + u" ]"; }
  void GetHiddenProperties(TStrings* list) override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetCommandLineParams() override;
  bool GetShowCommandLine() override { return false; }
  String GetQuickHelpFilename() override { return u"Plugins\\RunDosCommand.html"; }
  Integer GetHelpTopicID() override { return 512; }

  String GetCommand() const { return FParams; }
  void SetCommand(const String& value) {
    if (value != FParams) SetParams(value);
  }

 protected:
  String GetExecutable() override { return u"%DOSCMD%"; }
  void AddShellSwitch(ICommandLineBuilder* builder) override;
  void SetProcessParams(IProcess* process, ICommandLineBuilder* builder) override;

 private:
  Ref<IInterface> FShellSwitch;  // the "-c" argument of the command line being built
};

class TRunDosCMDAction : public TCustomRunDosCMDAction {
  KX_REFLECT(TRunDosCMDAction)
};

}  // namespace ZCFile
