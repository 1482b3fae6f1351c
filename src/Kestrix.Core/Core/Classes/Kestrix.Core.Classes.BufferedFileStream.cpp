/*
 * Reads and writes a file through one page in memory whose start is a multiple of the page size.
 * The stream position is bhsPageStart + bhsPosInPage, and bhsByteCount tells how many bytes of the
 * page are valid. Read and Write load a page only when they need it and step on with NextPage at
 * its end. WritePage takes its file offset from bhsPageStart, so a dirty page has to be written
 * before that field changes. bhsSize counts bytes that are still only in the page.
 */
#include "Core/Classes/Kestrix.Core.Classes.BufferedFileStream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

Integer PageSizeFor(Integer request) {
  if (request <= 0) return 1024;
  // Int64 keeps the addition from overflowing for very large requests. 1025 becomes 2048; 100000
  // becomes 100352, which the next line cuts to 32768.
  const Int64 rounded = (static_cast<Int64>(request) + 1023) / 1024 * 1024;
  return rounded > 31744 ? 32768 : static_cast<Integer>(rounded);
}

}  // namespace

TpsBufferedHandleStream::TpsBufferedHandleStream(THandle aHandle, Integer aBufSize)
    : bhsHandle(aHandle), bhsPageSize(PageSizeFor(aBufSize)) {
  bhsPage.resize(static_cast<size_t>(bhsPageSize));
  // Needs a handle that can seek: for a pipe this fails and the constructor raises.
  const off_t end = ::lseek(bhsHandle, 0, SEEK_END);
  if (end < 0) RaiseLastOSError();
  bhsSize = end;
}

TpsBufferedHandleStream::~TpsBufferedHandleStream() {
  // A negative handle means the derived destructor has already committed and closed the file.
  if (bhsHandle < 0) return;
  try {
    Commit();
  } catch (...) {
    // Reported by an explicit Commit only.
  }
}

void TpsBufferedHandleStream::LoadPage() {
  if (::lseek(bhsHandle, bhsPageStart, SEEK_SET) != bhsPageStart) RaiseLastOSError();
  Integer total = 0;
  // read may return less than asked for, so the loop goes on until the page is full or the file
  // ends.
  while (total < bhsPageSize) {
    const ssize_t n = ::read(bhsHandle, bhsPage.data() + total, static_cast<size_t>(bhsPageSize - total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseLastOSError();
    if (n == 0) break;
    total += static_cast<Integer>(n);
  }
  // A page without bytes is an error, as a count of 0 would mean that nothing is loaded.
  if (total == 0) RaiseLastOSError(0);
  // The last page may be short: with pages of 1024, a file of 2500 bytes has 452 in the page at
  // 2048.
  bhsByteCount = total;
}

void TpsBufferedHandleStream::WritePage() {
  if (::lseek(bhsHandle, bhsPageStart, SEEK_SET) != bhsPageStart) RaiseLastOSError();
  Integer total = 0;
  // Only the valid bytes are written, so a short last page does not pad the file.
  while (total < bhsByteCount) {
    const ssize_t n = ::write(bhsHandle, bhsPage.data() + total, static_cast<size_t>(bhsByteCount - total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) RaiseLastOSError();
    total += static_cast<Integer>(n);
  }
  // Cleared only after the last byte is out, so a page whose write failed stays dirty and can be
  // written again.
  bhsDirty = false;
  if (bhsMustFlush && ::fsync(bhsHandle) != 0) RaiseLastOSError();
}

// Does not load the new page: at the end of the file there may be nothing to load, and Write may
// be about to create it.
void TpsBufferedHandleStream::NextPage() {
  if (bhsDirty) WritePage();
  bhsPageStart += bhsPageSize;
  bhsPosInPage = 0;
  bhsByteCount = 0;
}

Integer TpsBufferedHandleStream::Read(void* buffer, Integer count) {
  const Int64 position = bhsPageStart + bhsPosInPage;
  if (count <= 0 || position >= bhsSize) return 0;
  // Cut to what is left, so a request for 100 bytes with 30 remaining returns 30.
  count = static_cast<Integer>(std::min<Int64>(count, bhsSize - position));
  auto* out = static_cast<Byte*>(buffer);
  Integer done = 0;
  while (done < count) {
    if (bhsByteCount == 0) LoadPage();
    if (bhsPosInPage >= bhsByteCount) {
      // The file grew behind the page (another writer): read the page again.
      if (bhsDirty) WritePage();
      LoadPage();
      // The file has no byte at this position even now; return what was copied instead of looping
      // forever.
      if (bhsPosInPage >= bhsByteCount) break;
    }
    const Integer n = std::min(count - done, bhsByteCount - bhsPosInPage);
    std::memcpy(out + done, bhsPage.data() + bhsPosInPage, static_cast<size_t>(n));
    bhsPosInPage += n;
    done += n;
    if (bhsPosInPage == bhsPageSize) NextPage();
  }
  return done;
}

Integer TpsBufferedHandleStream::Write(const void* buffer, Integer count) {
  if (count <= 0) return 0;
  const auto* in = static_cast<const Byte*>(buffer);
  Integer done = 0;
  while (done < count) {
    // A partly written page must keep the file's other bytes.
    if (bhsByteCount == 0 && bhsPageStart < bhsSize) LoadPage();
    if (bhsPosInPage > bhsByteCount) {
      // Bytes between the loaded part and the position belong to the file: take them from it.
      if (bhsDirty) WritePage();
      if (bhsPageStart < bhsSize) LoadPage();
      if (bhsPosInPage > bhsByteCount) {
        // The file ends before the position, so the gap becomes zeros rather than leftovers of an
        // earlier page.
        std::memset(bhsPage.data() + bhsByteCount, 0, static_cast<size_t>(bhsPosInPage - bhsByteCount));
        bhsByteCount = bhsPosInPage;
      }
    }
    // Stops at the page end: 100 bytes at position 1000 with pages of 1024 are split into 24 here
    // and 76 in the next page.
    const Integer n = std::min(count - done, bhsPageSize - bhsPosInPage);
    std::memcpy(bhsPage.data() + bhsPosInPage, in + done, static_cast<size_t>(n));
    bhsDirty = true;
    bhsPosInPage += n;
    done += n;
    // A write inside the valid part must not shorten it.
    bhsByteCount = std::max(bhsByteCount, bhsPosInPage);
    bhsSize = std::max(bhsSize, bhsPageStart + bhsPosInPage);
    if (bhsPosInPage == bhsPageSize) NextPage();
  }
  return done;
}

Int64 TpsBufferedHandleStream::Seek(Int64 offset, TSeekOrigin origin) {
  Int64 target = offset;
  if (origin == soCurrent)
    target += bhsPageStart + bhsPosInPage;
  else if (origin == soEnd)
    target += bhsSize;
  // The size itself is a valid target, which is where appending starts.
  if (target < 0 || target > bhsSize) RaiseLastOSError(EINVAL);
  // With pages of 1024, target 2500 gives page start 2048 and position 452 within it.
  const Int64 pageStart = target / bhsPageSize * bhsPageSize;
  if (pageStart != bhsPageStart) {
    if (bhsDirty) WritePage();
    bhsPageStart = pageStart;
    bhsByteCount = 0;
  }
  bhsPosInPage = static_cast<Integer>(target - pageStart);
  return target;
}

void TpsBufferedHandleStream::SetSize(Int64 newSize) {
  if (newSize < 0) RaiseLastOSError(EINVAL);
  // The page goes back to the file first and is dropped, so that it can neither bring back bytes cut off
  // nor miss bytes the file gains.
  if (bhsDirty) WritePage();
  bhsByteCount = 0;
  bhsSize = newSize;
  // A position beyond the new end moves to that end: for size 1500 and pages of 1024, page start
  // 1024 and position 476.
  if (bhsPageStart + bhsPosInPage > newSize) {
    bhsPageStart = newSize / bhsPageSize * bhsPageSize;
    bhsPosInPage = static_cast<Integer>(newSize - bhsPageStart);
  }
  if (::ftruncate(bhsHandle, newSize) != 0) RaiseLastOSError();
}

void TpsBufferedHandleStream::Commit() {
  if (bhsDirty) WritePage();
  // Needed even when the page is clean, since earlier pages may have been written without a flush.
  if (::fsync(bhsHandle) != 0) RaiseLastOSError();
}

TpsBufferedFileStream::TpsBufferedFileStream(const String& aFileName, Word aOpenMode, Integer aBufSize)
    : TpsBufferedHandleStream(TFileStream::OpenHandle(aFileName, aOpenMode), aBufSize),
      bfsFileName(ExpandFileName(aFileName)) {}

TpsBufferedFileStream::~TpsBufferedFileStream() {
  try {
    Commit();
  } catch (...) {
    // Reported by an explicit Commit only.
  }
  ::close(bhsHandle);
  // The base destructor runs next and must not commit through a closed descriptor.
  bhsHandle = INVALID_HANDLE_VALUE;
}

}  // namespace Kestrix
