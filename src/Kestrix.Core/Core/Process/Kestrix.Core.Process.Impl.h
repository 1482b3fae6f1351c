// The process runner behind IProcess: the one spawn point with pipes, each program in its own process group so that
// terminating it ends everything it started.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "RTL/WeakReference.h"
#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"

namespace Kestrix {

class TStringList;

// Settings, result and current run live together in one object. The inline getters and setters
// touch plain fields without taking FRunLock, so configure the runner from one thread before
// starting it.
class KX_API TZCProcess : public TWeakReferencedObject, public virtual IProcess {
 public:
  TZCProcess();
  ~TZCProcess() override;

  String GetExecutable() override { return FExecutable; }
  Cardinal GetLastReturn() override { return FLastReturn; }
  String GetLastReturnText() override;
  void SetExecutable(const String& value) override;
  String GetStartDir() override { return FStartDir; }
  void SetStartDir(const String& value) override { FStartDir = value; }
  String GetParams() override { return FParams; }
  void SetParams(const String& value) override { FParams = value; }
  bool GetRedirectStdOut() override { return FRedirectStdOut; }
  void SetRedirectStdOut(bool value) override { FRedirectStdOut = value; }
  bool GetRedirectStdIn() override { return FRedirectStdIn; }
  void SetRedirectStdIn(bool value) override { FRedirectStdIn = value; }
  bool GetRedirectStdErr() override { return FRedirectStdErr; }
  void SetRedirectStdErr(bool value) override { FRedirectStdErr = value; }
  // The qualified call matters: an unqualified GetRefCount would find this override again and
  // recurse without end.
  Integer GetRefCount() override { return TWeakReferencedObject::GetRefCount(); }
  bool GetHideWindow() override { return FHideWindow; }
  void SetHideWindow(bool value) override { FHideWindow = value; }
  Cardinal GetTimeout() override { return FTimeout; }
  void SetTimeout(Cardinal value) override { FTimeout = value; }
  Integer GetTerminateReturnCode() override { return FTerminateReturnCode; }
  void SetTerminateReturnCode(Integer value) override { FTerminateReturnCode = value; }
  bool GetTimedOut() override { return FTimedOut; }
  bool GetWaitForCompletion() override { return FWaitForCompletion; }
  void SetWaitForCompletion(bool value) override { FWaitForCompletion = value; }
  bool GetTerminateOnTimeout() override { return FTerminateOnTimeout; }
  void SetTerminateOnTimeout(bool value) override { FTerminateOnTimeout = value; }
  Ref<IStdIOCallback> GetCallBack() override { return FCallBack; }
  void SetCallBack(const Ref<IStdIOCallback>& value) override { FCallBack = value; }
  void SetTerminateToken(const Ref<ICancellationToken>& value) override { FTerminateToken = value; }
  Ref<ICancellationToken> GetTerminateToken() override { return FTerminateToken; }
  void Nop() override {}
  Cardinal Execute() override;
  // Lines are appended to the caller's list while the program runs, so the list must stay alive at
  // least until this returns.
  Cardinal ExecuteWithOutput(TStrings* list) override;
  bool WriteString(const String& text) override;
  bool WriteLn(const String& text) override;
  void Terminate() override;
  String GetInputFile() override { return FInputFile; }
  void SetInputFile(const String& value) override { FInputFile = value; }
  Integer GetProcessID() override { return FProcessID; }
  TEncoding* GetEncoding() override { return FEncoding; }
  void SetEncoding(TEncoding* value) override;
  TZCExecuteThreadPriority GetThreadPriority() override { return FThreadPriority; }
  void SetThreadPriority(TZCExecuteThreadPriority value) override { FThreadPriority = value; }
  Cardinal GetProcessorAffinity() override { return FProcessorAffinity; }
  void SetProcessorAffinity(Cardinal value) override { FProcessorAffinity = value; }
  TStrings* GetEnvironmentVariables() override;
  bool GetReplaceEnvironment() override { return FReplaceEnvironment; }
  void SetReplaceEnvironment(bool value) override { FReplaceEnvironment = value; }
  bool GetImpersonateUser() override { return FImpersonateUser; }
  String GetImpersonateUserName() override { return FImpersonateUserName; }
  String GetImpersonateUserPassword() override { return FImpersonateUserPassword; }
  bool GetImpersonateUserNetCredsOnly() override { return FImpersonateUserNetCredsOnly; }
  void SetImpersonateUser(bool value) override { FImpersonateUser = value; }
  void SetImpersonateUserName(const String& value) override;
  void SetImpersonateUserPassword(const String& value) override { FImpersonateUserPassword = value; }
  void SetImpersonateUserNetCredsOnly(bool value) override { FImpersonateUserNetCredsOnly = value; }
  bool GetUseDialogMonitor() override { return FUseDialogMonitor; }
  void SetUseDialogMonitor(bool value) override { FUseDialogMonitor = value; }
  Ref<IZCDialogMonitor> GetErrorDialogMonitor() override { return FErrorDialogMonitor; }

  bool RequiresSync() { return false; }
  // IProcess does not declare this, so code that holds only a Ref<IProcess> cannot reach it.
  Ref<IEnvironmentBlock> GetEnvironmentBlock() { return FEnvironmentBlock; }

 private:
  // Declared here and defined elsewhere. That is enough for FRun because a shared_ptr picks up its
  // deleter when the run is created; a unique_ptr member would need the full type wherever it is
  // destroyed.
  struct TRun;
  Cardinal PlainRun();
  Cardinal RedirectedRun();
  // Start, Wait and RedirectedProcessTerminated take the run by reference instead of going through
  // FRun, so the caller must keep it alive for the whole call.
  void Start(TRun& run);
  Cardinal Wait(TRun& run);
  void RedirectedProcessTerminated(TRun& run);

  // Held without surrounding quotes, so GetExecutable can differ from what was set: "/usr/bin/env"
  // given in quotes comes back bare.
  String FExecutable;
  // Has no initializer, unlike the other raw pointers here, so the constructor must set it before
  // GetEnvironmentVariables can hand it out.
  TStringList* FEnvironmentVariables;
  Ref<IEnvironmentBlock> FEnvironmentBlock;
  // With true, a list holding just PATH=/bin leaves the child without HOME or anything else from
  // the current environment.
  bool FReplaceEnvironment = false;
  Cardinal FLastReturn = 0;
  String FStartDir;
  String FParams;
  bool FHideWindow = true;
  bool FRedirectStdErr = true;
  // Off by default, unlike the two output streams, so redirected input has to be asked for before
  // the run starts.
  bool FRedirectStdIn = false;
  bool FRedirectStdOut = true;
  TStrings* FOutput = nullptr;
  // Atomic, so it can be read without FRunLock; the plain fields around it give no such guarantee.
  std::atomic<bool> FRunning{false};
  Ref<IStdIOCallback> FCallBack;
  Cardinal FTimeout = 0;
  // With false the result is cProcessStillActive (259), which is not an exit code of the program.
  bool FWaitForCompletion = true;
  // Matters only with a nonzero FTimeout, since 0 sets no limit that could run out.
  bool FTerminateOnTimeout = true;
  Integer FTerminateReturnCode = 999;
  // Kept apart from the result because cProcessKilled (1001) also stands for a cancelled token or
  // a call to Terminate.
  bool FTimedOut = false;
  bool FCallBackIsSelf = false;
  String FInputFile;
  Cardinal FProcessorAffinity = 0;
  TZCExecuteThreadPriority FThreadPriority = TZCExecuteThreadPriority::tpNormal;
  bool FImpersonateUser = false;
  String FImpersonateUserName;
  String FImpersonateUserPassword;
  bool FImpersonateUserNetCredsOnly = false;
  bool FUseDialogMonitor = false;
  Ref<IZCDialogMonitor> FErrorDialogMonitor;
  Integer FProcessID = 0;
  Ref<ICancellationToken> FTerminateToken;
  TEncoding* FEncoding = nullptr;
  // The run in progress; guarded by its own lock so that Terminate and WriteString may come from any thread.
  std::mutex FRunLock;
  // Shared so that a thread can copy the pointer under FRunLock, release the lock and go on using
  // the run even if this member is reset meanwhile.
  std::shared_ptr<TRun> FRun;
};

}  // namespace Kestrix
