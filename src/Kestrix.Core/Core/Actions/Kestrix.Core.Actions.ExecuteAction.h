// The bases of every action that starts an external program. TZCMultiExecAction holds the run settings
// (time-out, priority, affinity, run-as user) and judges a finished process; TZCExecuteAbstractAction runs one
// program from start to end: command line, checks, environment, output capture, logging and the verdict.
// A concrete action supplies GetExecutable and fills the command line in GetCommandLine.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"
#include "RTL/TypInfo.h"

namespace Kestrix {

KX_ENUM_TYPEINFO(TZCExecuteThreadPriority, tpNormal, tpAboveNormal, tpBelowNormal, tpIdle)

struct ICommandLineBuilder;

struct IZCTimeoutAction : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCTimeoutAction)
  virtual bool GetEnableTimeout() = 0;
  virtual void SetEnableTimeout(bool value) = 0;
  virtual Cardinal GetTimeoutLength() = 0;
  virtual void SetTimeoutLength(Cardinal value) = 0;
  virtual bool GetCanTimeout() = 0;
};

class KX_API TZCMultiExecAction : public TZCAction, public virtual IZCTimeoutAction {
  KX_REFLECT(TZCMultiExecAction)

 public:
  // The program it starts ends with a terminate of the action: the process runner watches the run event.
  TZCMultiExecAction() { SetCanTerminate(true); }
  void Loaded() override;
  bool Execute() override;
  bool GetTimedOut() override { return FTimedOut.load(); }
  bool GetCanTimeout() override { return true; }
  bool CanImpersonateUser() override { return true; }
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;

  bool GetEnableTimeout() override { return FEnableTimeout; }
  void SetEnableTimeout(bool value) override { FEnableTimeout = value; }
  Cardinal GetTimeoutLength() override { return FTimeoutLength; }
  void SetTimeoutLength(Cardinal value) override { FTimeoutLength = value; }
  bool GetTerminateOnTimeout() const { return FTerminateOnTimeout; }
  void SetTerminateOnTimeout(bool value) { FTerminateOnTimeout = value; }
  TZCExecuteThreadPriority GetProcessPriority() const { return FProcessPriority; }
  void SetProcessPriority(TZCExecuteThreadPriority value) { FProcessPriority = value; }
  Cardinal GetProcessorAffinity() const { return FProcessorAffinity; }
  // Once loaded, bits of processors the machine lacks are dropped.
  void SetProcessorAffinity(Cardinal value);
  bool GetUseErrorDialogMonitor() const { return FUseErrorDialogMonitor; }
  void SetUseErrorDialogMonitor(bool value) { FUseErrorDialogMonitor = value; }

  // A new process configured from the settings; raises when the run-as user or password does not expand.
  Ref<IProcess> NewActionProcess();
  bool CheckProcessCleanExit(IProcess* process, String& message);
  // The same, sending a message as an Error.
  bool CheckProcessCleanExit(IProcess* process);

 protected:
  void SetTimedOut(bool value) { FTimedOut.store(value); }
  // The run-as user name as the last NewActionProcess expanded it.
  const String& ExpandedUserName() const { return FExpandedUserName; }

 private:
  String GetToken() { return GetImpersonateUserPassword(); }
  void SetToken(const String& value) { SetImpersonateUserPassword(value); }

  bool FEnableTimeout = false;
  Cardinal FTimeoutLength = 2;
  bool FTerminateOnTimeout = false;
  TZCExecuteThreadPriority FProcessPriority = TZCExecuteThreadPriority::tpNormal;
  Cardinal FProcessorAffinity = 0;
  bool FUseErrorDialogMonitor = false;

  UInt64 FStartTick = 0;
  std::atomic<bool> FTimedOut{false};
  bool FLoading = true;
  String FExpandedUserName;
};

class KX_API TZCExecuteAbstractAction : public TZCMultiExecAction, public virtual IStdIOCallback {
  KX_REFLECT(TZCExecuteAbstractAction)

 public:
  TZCExecuteAbstractAction();
  ~TZCExecuteAbstractAction() override;

  bool Execute() override;
  void GetPropertyAlias(TStrings* list) override;

  // IStdIOCallback: the runner's delivery thread calls these while the run waits; they only send.
  bool RequiresSync() override { return false; }
  void OnStdOutData(IProcess* process, const String& text) override;
  void OnStdErrData(IProcess* process, const String& text) override;

  bool InterpretProcessResult(IProcess* process, String& errorText);
  virtual bool OnInterpretResultScript(bool result, Integer exitCode);

  // Holds the parameters in clear (secrets included): never log it.
  String LastCommandLine() const { return FLastCommandLine; }
  TStrings* GetEnvironmentVariables();
  void SetEnvironmentVariables(TStrings* value);
  // Whether the run logs its folder and parameters; a tool that logs them itself may say no.
  virtual bool GetLogProcessParameters() { return FLogProcessParameters; }
  void SetLogProcessParameters(bool value) { FLogProcessParameters = value; }
  Integer GetProcessID() const { return FProcessID; }
  // None: the runner's own decoding. Replaces (and frees) the previous one.
  void SetOutputEncoding(TEncoding* value);

 protected:
  void AddActionScripts() override;
  void InitialiseScriptParams(const Ref<IZCActionScript>& script) override;

  virtual String GetParametersStrToLog(ICommandLineBuilder* builder);
  virtual bool GetCommandLine(ICommandLineBuilder* builder);
  // Hands the built command line to the process (after its executable is set): by default the builder's text.
  virtual void SetProcessParams(IProcess* process, ICommandLineBuilder* builder);
  virtual String GetExecutable() = 0;
  virtual String GetStartingDir(const String& executable);
  virtual bool BeforeGetCommandLine() { return true; }
  virtual bool AfterGetCommandLine() { return true; }
  virtual void BeforeExecute(ICommandLineBuilder* builder);
  virtual bool InterpretResult(Integer exitCode) { return exitCode == 0; }
  virtual void OnSuccess(Integer /*exitCode*/) {}
  virtual void OnFailure(Integer exitCode);
  virtual void OnExeNotFound(const String& executable);
  virtual void OnProcessOutput(TStrings* /*lines*/) {}
  virtual bool LogWithGroups() { return true; }

  bool FWaitForCompletion = true;
  bool FHideWindow = true;
  bool FCaptureOutput = true;
  bool FLiveCapture = true;
  bool FRedirectStdErr = false;
  String FInputFile;
  Integer FProcessID = 0;

 private:
  bool IsEnvironmentStored();
  // Expands an extra-parameters text and adds it as one raw argument; false when it does not expand.
  bool AddExtraParams(ICommandLineBuilder* builder, const char16_t* property, const String& text);
  bool RunProcess(IProcess* process, const String& executable, bool groups);

  String FExtraCmdLineParamsAtStart;
  String FExtraCmdLineParamsAtEnd;
  bool FLogProcessParameters = true;
  std::unique_ptr<TStrings> FEnvironmentVariables;
  TEncoding* FOutputEncoding = nullptr;
  String FLastCommandLine;
};

}  // namespace Kestrix
