/*
 * Keeps a window of the file, from FBufStartPos up to but not including FBufEndPos, and a logical
 * position FFilePos apart from the handle's own. SyncBuffer joins the two: it writes changes back,
 * puts the handle at FFilePos and then refills or empties the window. Small transfers work inside
 * the window and call it only when they do not fit. Large ones call it first and then use the
 * handle directly.
 */
#include "Core/Classes/Kestrix.Core.Classes.BufferedFileStreamRTL.h"

#include <cstring>

#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

constexpr Integer kDefaultBufferSize = 32768;

// Small transfers are single moves; the rest a block copy.
inline void CopyBytes(void* dst, const void* src, Integer count) {
  // A constant size lets the compiler turn memcpy into one move without requiring aligned
  // addresses.
  switch (count) {
    case 1:
      *static_cast<Byte*>(dst) = *static_cast<const Byte*>(src);
      break;
    case 2:
      std::memcpy(dst, src, 2);
      break;
    case 4:
      std::memcpy(dst, src, 4);
      break;
    case 8:
      std::memcpy(dst, src, 8);
      break;
    default:
      std::memcpy(dst, src, static_cast<size_t>(count));
  }
}

}  // namespace

TBufferedFileStream::TBufferedFileStream(const String& fileName, Word mode, Integer bufferSize)
    : TBufferedFileStream(fileName, mode, 0, bufferSize) {}

TBufferedFileStream::TBufferedFileStream(const String& fileName, Word mode, Cardinal rights, Integer bufferSize)
    : TFileStream(fileName, mode, rights), FBufferSize(bufferSize > 0 ? bufferSize : kDefaultBufferSize) {
  FBuffer = std::make_unique<Byte[]>(static_cast<size_t>(FBufferSize));
  FBuffered = true;
  // Fills the first window at once; for a new file it stays empty.
  SyncBuffer(true);
}

TBufferedFileStream::~TBufferedFileStream() {
  try {
    SyncBuffer(false);
  } catch (...) {
    // A destructor cannot report it; FlushBuffer can.
  }
}

void TBufferedFileStream::SyncBuffer(bool reRead) {
  if (FModified) {
    FModified = false;
    if (THandleStream::Seek(FBufStartPos, soBeginning) != FBufStartPos) RaiseLastOSError();
    const Byte* p = FBuffer.get();
    // The whole valid window goes back, not only the changed bytes, so every byte in it has to be
    // right.
    Int64 left = FBufEndPos - FBufStartPos;
    while (left > 0) {
      const Integer n = THandleStream::Write(p, static_cast<Integer>(left));
      if (n <= 0) RaiseLastOSError();
      p += n;
      left -= n;
    }
  }
  if (THandleStream::Seek(FFilePos, soBeginning) != FFilePos) RaiseLastOSError();
  if (reRead) {
    FBufStartPos = FFilePos;
    // Near the end of the file fewer bytes arrive, and FBufEndPos then marks where the valid ones
    // stop.
    FBufEndPos = FBufStartPos + THandleStream::Read(FBuffer.get(), FBufferSize);
  } else {
    // An end equal to the start means an empty window.
    FBufEndPos = FBufStartPos;
  }
}

Integer TBufferedFileStream::Read(void* buffer, Integer count) {
  if (count <= 0) return 0;
  Integer result;
  if (count >= FBufferSize) {
    // The file must hold the pending changes before it is read directly, and this also leaves the
    // handle at FFilePos.
    SyncBuffer(false);
    result = THandleStream::Read(buffer, count);
  } else {
    // The whole request must lie in the window, or it is refilled from FFilePos. With 100 bytes in
    // the file, reading 20 at 90 still finds only 10 after the refill, and the result is cut to
    // that.
    if (FBufStartPos > FFilePos || FFilePos + count > FBufEndPos) SyncBuffer(true);
    const Int64 available = FBufEndPos - FFilePos;
    result = static_cast<Integer>(count < available ? count : (available > 0 ? available : 0));
    if (result > 0) CopyBytes(buffer, FBuffer.get() + (FFilePos - FBufStartPos), result);
  }
  FFilePos += result;
  return result;
}

Integer TBufferedFileStream::Write(const void* buffer, Integer count) {
  if (count <= 0) return 0;
  Integer result;
  if (count >= FBufferSize) {
    // Empties the window, so no old copy of the bytes written directly remains in it.
    SyncBuffer(false);
    result = THandleStream::Write(buffer, count);
  } else {
    // The window must hold valid bytes up to the write position: a write that starts past the valid end
    // would otherwise put stale window bytes back into the file on the next write-back.
    if (FBufStartPos > FFilePos || FFilePos > FBufEndPos || FFilePos + count > FBufStartPos + FBufferSize)
      SyncBuffer(true);
    result = count;
    CopyBytes(FBuffer.get() + (FFilePos - FBufStartPos), buffer, count);
    FModified = true;
    // Only a write past the valid end moves it: 50 bytes at 80 in a window valid from 0 to 100
    // make it 130.
    if (FFilePos + result > FBufEndPos) FBufEndPos = FFilePos + result;
  }
  FFilePos += result;
  return result;
}

Int64 TBufferedFileStream::Seek(Int64 offset, TSeekOrigin origin) {
  // Off only while SetSize runs the base class, whose seeks must then reach the handle.
  if (!FBuffered) {
    FFilePos = THandleStream::Seek(offset, origin);
    return FFilePos;
  }
  switch (origin) {
    case soBeginning:
      // A target inside the window, its end included, costs no file call.
      if (offset < FBufStartPos || offset > FBufEndPos) SyncBuffer(false);
      FFilePos = offset;
      break;
    case soCurrent:
      if (FFilePos + offset < FBufStartPos || FFilePos + offset > FBufEndPos) SyncBuffer(false);
      FFilePos += offset;
      break;
    case soEnd:
      // The file must have its full length before the end is looked up.
      SyncBuffer(false);
      FFilePos = THandleStream::Seek(offset, soEnd);
      break;
  }
  return FFilePos;
}

void TBufferedFileStream::SetSize(Int64 newSize) {
  // A window reaching past the new end is written back and dropped first; a later write-back would
  // otherwise restore bytes that were cut off.
  if (newSize < FBufEndPos) SyncBuffer(false);
  FBuffered = false;
  try {
    TFileStream::SetSize(newSize);
  } catch (...) {
    FBuffered = true;
    throw;
  }
  FBuffered = true;
}

}  // namespace Kestrix
