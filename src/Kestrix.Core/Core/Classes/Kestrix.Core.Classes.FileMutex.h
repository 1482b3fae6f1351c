// A lock named after a file path, shared by every process and thread of the user that names the same path.
// Like a system mutex it is re-entrant for the thread that holds it: a second acquisition by that thread
// succeeds at once and the lock is let go with the last release.
#pragma once

#include <string>

#include "RTL/System.h"

namespace Kestrix {

class KX_API TFileMutex : public TObject {
 public:
  static constexpr Cardinal INFINITE = 0xFFFFFFFFu;

  TFileMutex() = default;
  ~TFileMutex() override;

  // True when the lock is held; raises when it cannot be had within TimeOut milliseconds.
  bool Acquire(StringView AFileName);
  // One attempt without waiting, for callers that wait in their own way (an action that a stop ends): 0 when
  // the lock is now held, EWOULDBLOCK while another thread or process holds it, else the error number of
  // opening the lock file (ENOENT for a missing one when ACreate is false).
  int TryAcquire(StringView AFileName, bool ACreate = true);
  // The same on the file at APath itself in place of a lock file named after it; its content is left alone.
  // Like a file opened without sharing it is not re-entrant: a second attempt by the holding thread fails too.
  // With ARemove the release deletes the file while it is still locked: a waiter that opened the old file
  // finds it gone and tries the name afresh.
  int TryAcquireFile(StringView APath, bool ACreate, bool ARemove);
  // Any thread may release what another acquired (the end of a run seen on another thread).
  void Release();
  // After an acquisition of a lock file named after a path: the holder before recorded itself in the file
  // and ended without releasing it.
  bool Abandoned() const { return FAbandoned; }

  Cardinal TimeOut() const { return FTimeout; }
  void SetTimeOut(Cardinal Value) { FTimeout = Value; }

  // The lock file that stands for the mutex of AFileName (in the user's runtime folder).
  static String LockFileName(StringView AFileName);

 private:
  // One attempt on the lock of name, held on the file at path (UTF-8).
  int TryLock(const String& name, const std::string& path, bool create, bool explicitFile, bool remove);
  String FMutexName;  // set while acquired
  Cardinal FTimeout = 40000;
  bool FMustRelease = false;
  bool FAbandoned = false;
};

}  // namespace Kestrix
