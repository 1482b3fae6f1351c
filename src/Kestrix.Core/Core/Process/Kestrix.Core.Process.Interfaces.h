// The external-process runner as the rest of the engine sees it: every action that starts a program goes
// through an IProcess from TProcess::NewProcess.
#pragma once

#include "Core/Process/Kestrix.Core.Process.ErrorDialogMonitor.h"
#include "RTL/CancellationToken.h"
#include "RTL/System.h"

namespace Kestrix {

struct IProcess;
class TEncoding;
class TEvent;
class TStrings;

// Result codes shared by the runner and its users.
constexpr Cardinal cProcessStillActive = 259;  // started without waiting
constexpr Cardinal cProcessKilled = 1001;       // killed by the runner (time-out, terminate event, Terminate)
constexpr Cardinal cProcessCancelled = 999;     // cancelled by its event (RunProcess)
constexpr Cardinal cProcessDialogKilled = 995;  // killed by the error-dialog monitor

enum class TZCExecuteThreadPriority { tpNormal, tpAboveNormal, tpBelowNormal, tpIdle };

// Receives a running program's output in batches: one or more lines joined with CR LF, without a final line
// break. Called on a delivery thread of the runner, never on the threads that read the pipes, and never for
// two batches at once.
struct IStdIOCallback : virtual IInterface {
  KX_INTERFACE_NOGUID(IStdIOCallback)
  virtual bool RequiresSync() = 0;
  virtual void OnStdOutData(IProcess* process, const String& text) = 0;
  virtual void OnStdErrData(IProcess* process, const String& text) = 0;
};

// True on the delivery thread while it hands a program's stderr text to its IStdIOCallback: what the callback
// reports meanwhile is that program's error output, which a console shows as the program's output.
bool DeliveringStdErr();

struct IProcess : virtual IInterface {
  KX_INTERFACE_NOGUID(IProcess)
  virtual String GetExecutable() = 0;
  virtual Cardinal GetLastReturn() = 0;
  virtual String GetLastReturnText() = 0;
  virtual void SetExecutable(const String& value) = 0;  // surrounding quotes removed
  virtual String GetStartDir() = 0;
  virtual void SetStartDir(const String& value) = 0;
  virtual String GetParams() = 0;
  virtual void SetParams(const String& value) = 0;
  virtual bool GetRedirectStdOut() = 0;
  virtual void SetRedirectStdOut(bool value) = 0;
  virtual bool GetRedirectStdIn() = 0;
  virtual void SetRedirectStdIn(bool value) = 0;
  virtual bool GetRedirectStdErr() = 0;
  virtual void SetRedirectStdErr(bool value) = 0;
  virtual Integer GetRefCount() = 0;
  virtual bool GetHideWindow() = 0;
  virtual void SetHideWindow(bool value) = 0;
  virtual Cardinal GetTimeout() = 0;  // milliseconds, 0 = no limit
  virtual void SetTimeout(Cardinal value) = 0;
  virtual Integer GetTerminateReturnCode() = 0;
  virtual void SetTerminateReturnCode(Integer value) = 0;
  virtual bool GetTimedOut() = 0;
  virtual bool GetWaitForCompletion() = 0;
  virtual void SetWaitForCompletion(bool value) = 0;
  virtual bool GetTerminateOnTimeout() = 0;
  virtual void SetTerminateOnTimeout(bool value) = 0;
  virtual Ref<IStdIOCallback> GetCallBack() = 0;
  virtual void SetCallBack(const Ref<IStdIOCallback>& value) = 0;
  // Cancelling it from another thread during the wait ends the run with a kill (result 1001).
  virtual void SetTerminateToken(const Ref<ICancellationToken>& value) = 0;
  virtual Ref<ICancellationToken> GetTerminateToken() = 0;
  virtual void Nop() = 0;
  virtual Cardinal Execute() = 0;
  // Runs with the lines of both output streams appended to list, in the order they arrive.
  virtual Cardinal ExecuteWithOutput(TStrings* list) = 0;
  virtual bool WriteString(const String& text) = 0;
  virtual bool WriteLn(const String& text) = 0;
  virtual void Terminate() = 0;
  virtual String GetInputFile() = 0;
  virtual void SetInputFile(const String& value) = 0;
  virtual Integer GetProcessID() = 0;
  // Decodes the output; none means the system's own: UTF-8, and Windows-1252 for a line that is not UTF-8.
  virtual TEncoding* GetEncoding() = 0;
  // Ignored when none is given; otherwise the process owns the encoding (shared standard ones excepted).
  virtual void SetEncoding(TEncoding* value) = 0;
  virtual TZCExecuteThreadPriority GetThreadPriority() = 0;
  virtual void SetThreadPriority(TZCExecuteThreadPriority value) = 0;
  virtual Cardinal GetProcessorAffinity() = 0;
  virtual void SetProcessorAffinity(Cardinal value) = 0;
  // Overrides for the child's environment, each name=value; filled by the caller.
  virtual TStrings* GetEnvironmentVariables() = 0;
  // True: those lines are the child's whole environment instead of changes to the current one.
  virtual bool GetReplaceEnvironment() = 0;
  virtual void SetReplaceEnvironment(bool value) = 0;
  virtual bool GetImpersonateUser() = 0;
  virtual String GetImpersonateUserName() = 0;
  virtual String GetImpersonateUserPassword() = 0;
  virtual bool GetImpersonateUserNetCredsOnly() = 0;
  virtual void SetImpersonateUser(bool value) = 0;
  virtual void SetImpersonateUserName(const String& value) = 0;
  virtual void SetImpersonateUserPassword(const String& value) = 0;
  virtual void SetImpersonateUserNetCredsOnly(bool value) = 0;
  virtual bool GetUseDialogMonitor() = 0;
  virtual void SetUseDialogMonitor(bool value) = 0;
  virtual Ref<IZCDialogMonitor> GetErrorDialogMonitor() = 0;
};

struct KX_API TProcess {
  // A new runner from the service registry.
  static Ref<IProcess> NewProcess();
};

// Makes the process run command through the shell's -c: only callers whose job is a shell command use this.
// The command reaches the shell as one argument; leadingParams (a command line of the runner's rules) stand
// before "-c".
KX_API void SetShellCommand(IProcess* process, const String& command, const String& leadingParams = String(),
                     const String& shell = u"/bin/sh");

}  // namespace Kestrix
