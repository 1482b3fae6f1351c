// Mutex/Lock File Action: a container that runs its children while it holds an exclusive lock, a lock file or
// a per-user named mutex, against other runs, threads and processes.
#pragma once

#include <functional>
#include <mutex>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "Core/Classes/Kestrix.Core.Classes.FileMutex.h"
#include "RTL/SyncObjs.h"

namespace ZCFile {

using namespace Kestrix;

KX_ENUM(TZCMutexMode, Byte, mmFileLock, mmGlobalMutex)

class TMutexNotifier;

class TZCMutexAction : public TZCAction, public virtual IZCTimeoutAction, public virtual IZCActionNeedsRuntimeReset {
  KX_REFLECT(TZCMutexAction)

 public:
  TZCMutexAction();
  ~TZCMutexAction() override;
  bool Execute() override;
  String GetFormattedDescription() override;
  void GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) override;
  void StopSignalled() override;
  void TerminateAction() override;
  bool GetCanTimeout() override { return true; }
  bool GetTimedOut() override;
  // IZCTimeoutAction: the stored EnableTimeout and TimeoutLength (minutes).
  bool GetEnableTimeout() override { return FEnableTimeout; }
  void SetEnableTimeout(bool value) override { FEnableTimeout = value; }
  Cardinal GetTimeoutLength() override { return FTimeoutLength; }
  void SetTimeoutLength(Cardinal value) override { FTimeoutLength = value; }
  String GetQuickHelpFilename() override { return u"Plugins\\Mutex.html"; }
  Integer GetHelpTopicID() override { return 1565; }
  void Reset() override { Release(); }

  bool IsHeld();
  // Gives the lock back; nothing when none is held. Any thread.
  void Release();
  // The listener's call: the project this action belongs to has completed.
  void ProjectCompleted(const Ref<IZCProject>& project);

 private:
  void AcquireLockFile();
  void AcquireGlobalMutex();
  // Runs one attempt of the file mutex (its error number); once it holds, listens for the end of the project.
  int TryHold(const std::function<int()>& attempt);
  TZCMutexMode FMode = TZCMutexMode::mmFileLock;
  String FFileName;
  String FMutexName;
  bool FCreateNewFile = true;
  bool FDeleteOnUnlock = false;
  bool FCreateNewMutex = true;
  Cardinal FTimeoutLength = 0;
  bool FEnableTimeout = false;
  // The lock state: the listener releases on the thread that delivers the project's end.
  std::mutex FStateLock;
  TFileMutex FMutex;
  bool FHeld = false;
  uint64_t FStartTicks = 0;
  TEvent FStopEvent{true, false};
  Ref<TMutexNotifier> FNotifier;
};

}  // namespace ZCFile
