// The engine's INI file: the profile rules of TIniFile, whose reads have no length limit, so values, key
// lists and section lists of any length are read whole.
#pragma once

#include "Core/Classes/Kestrix.Core.Classes.FileMutex.h"
#include "RTL/IniFiles.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

// The per-file lock of one read-modify-write of an INI file, across threads and processes, on the canonical
// path so that two spellings of one file share it. Every writer of a user's INI file takes it.
class TIniFileLock {
 public:
  explicit TIniFileLock(const String& fileName) { FMutex.Acquire(ExpandFileName(fileName)); }
  ~TIniFileLock() { FMutex.Release(); }
  TIniFileLock(const TIniFileLock&) = delete;
  TIniFileLock& operator=(const TIniFileLock&) = delete;

 private:
  TFileMutex FMutex;
};

class TKestrixIniFile : public TIniFile {
 public:
  explicit TKestrixIniFile(StringView FileName) : TIniFile(FileName) {}
};

}  // namespace Kestrix
