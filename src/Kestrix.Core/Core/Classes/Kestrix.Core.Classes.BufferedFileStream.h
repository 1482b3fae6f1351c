// Streams over a file handle that keep one fixed-size page of the file in memory, optionally flushing the
// file to the disk after every page write.
#pragma once

#include <vector>

#include "RTL/Classes.h"

namespace Kestrix {

class TpsBufferedHandleStream : public TStream {
 public:
  // The page size is aBufSize rounded up to a multiple of 1024, at most 32768 (and 1024 for a request of 0
  // or less). The handle stays the caller's.
  TpsBufferedHandleStream(THandle aHandle, Integer aBufSize);
  // Commits; a failure there cannot be reported from a destructor, so call Commit first to see it.
  ~TpsBufferedHandleStream() override;

  using TStream::Read;
  using TStream::Write;
  Integer Read(void* buffer, Integer count) override;
  Integer Write(const void* buffer, Integer count) override;
  // Targets before 0 or after the size raise: the stream grows by writing or SetSize only.
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  Int64 GetSize() override { return bhsSize; }
  void SetSize(Int64 newSize) override;
  // Writes a dirty page and flushes the file to the disk.
  void Commit();

  THandle Handle() const { return bhsHandle; }
  bool MustFlush() const { return bhsMustFlush; }
  void SetMustFlush(bool value) { bhsMustFlush = value; }
  Integer PageSize() const { return bhsPageSize; }

 protected:
  void LoadPage();
  void WritePage();
  void NextPage();

  THandle bhsHandle;
  std::vector<Byte> bhsPage;
  Integer bhsPageSize;
  Int64 bhsPageStart = 0;
  Integer bhsPosInPage = 0;
  Integer bhsByteCount = 0;  // 0: the page is not loaded
  Int64 bhsSize = 0;
  bool bhsDirty = false;
  bool bhsMustFlush = false;
};

// The same stream over a file it opens (fmCreate creates it) and closes.
class TpsBufferedFileStream : public TpsBufferedHandleStream {
 public:
  TpsBufferedFileStream(const String& aFileName, Word aOpenMode, Integer aBufSize);
  ~TpsBufferedFileStream() override;
  // The full expanded file name.
  const String& FileName() const { return bfsFileName; }

 private:
  String bfsFileName;
};

}  // namespace Kestrix
