// A lock named after a file path, shared by every process and thread of the user that names the same path.
// Like a system mutex it is re-entrant for the thread that holds it: a second acquisition by that thread
// succeeds at once and the lock is let go with the last release.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

class TFileMutex : public TObject {
 public:
  static constexpr Cardinal INFINITE = 0xFFFFFFFFu;

  TFileMutex() = default;
  ~TFileMutex() override;

  // True when the lock is held; raises when it cannot be had within TimeOut milliseconds.
  bool Acquire(StringView AFileName);
  void Release();

  Cardinal TimeOut() const { return FTimeout; }
  void SetTimeOut(Cardinal Value) { FTimeout = Value; }

  // The lock file that stands for the mutex of AFileName (in the user's runtime folder).
  static String LockFileName(StringView AFileName);

 private:
  String FMutexName;  // set while acquired
  Cardinal FTimeout = 40000;
  bool FMustRelease = false;
};

}  // namespace Kestrix
