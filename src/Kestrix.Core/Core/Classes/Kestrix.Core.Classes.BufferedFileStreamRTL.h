// A file stream with one read/write window in memory, so that many small reads and writes reach the file in
// large blocks. Transfers of the window size or more bypass the window.
#pragma once

#include <memory>

#include "RTL/Classes.h"

namespace Kestrix {

class TBufferedFileStream : public TFileStream {
 public:
  // A window size of 0 or less takes the default.
  TBufferedFileStream(const String& fileName, Word mode, Integer bufferSize = 32768);
  TBufferedFileStream(const String& fileName, Word mode, Cardinal rights, Integer bufferSize);
  // Writes the window back; call FlushBuffer first to see a failure of that write.
  ~TBufferedFileStream() override;

  using TStream::Read;
  using TStream::Write;
  Integer Read(void* buffer, Integer count) override;
  Integer Write(const void* buffer, Integer count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  void SetSize(Int64 newSize) override;
  // Writes the window back when it holds changes and empties it.
  void FlushBuffer() { SyncBuffer(false); }

 private:
  void SyncBuffer(bool reRead);

  Int64 FFilePos = 0;
  Int64 FBufStartPos = 0;
  Int64 FBufEndPos = 0;
  std::unique_ptr<Byte[]> FBuffer;
  Integer FBufferSize;
  bool FModified = false;
  bool FBuffered = false;
};

}  // namespace Kestrix
