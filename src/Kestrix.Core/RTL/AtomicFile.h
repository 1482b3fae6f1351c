// The one way the engine rewrites a file: the new content goes to a temporary copy in the same folder, which is
// flushed to disk and renamed over the original, and the folder is flushed too. A crash or a kill at any moment
// leaves the old file or the new one, never a torn one. Project files, side files, option and INI files,
// exports and copies all go through here.
//
// A file that does not exist yet is written as an unnamed file in its folder (O_TMPFILE) and linked under its
// name on commit, so a writer that dies leaves nothing. Otherwise, and where the file system has no unnamed
// files, the temporary copy is ".<name>.lmtmp-<random>" beside the file, created exclusively with the original's
// permission bits (0666 less the umask for a new file) and locked with flock while it is written. A copy left
// by a killed writer is unlocked, so the next successful write of the same file removes it; a copy whose
// writer is still alive stays locked and is left alone. The replacement keeps the original's owner where the
// process may set it.
//
// Two targets cannot be replaced and are written in place instead, without the guarantee: a device or pipe
// (/dev/null, a FIFO), and an existing writable file in a folder that refuses new files.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <ctime>
#include <string>

#include "RTL/SysUtils.h"

namespace Kestrix {

class TStream;
class TAtomicFileWriter;

// Collects the folders of many commits so that each folder is scanned for dead writers' copies once, when the
// sweep ends, instead of at every commit: copying n files into one folder would otherwise read it n times.
class KX_API TAtomicLeftoverSweep {
 public:
  TAtomicLeftoverSweep() = default;
  // Removes, in each folder, the copies of any file whose writers are gone.
  ~TAtomicLeftoverSweep();
  TAtomicLeftoverSweep(const TAtomicLeftoverSweep&) = delete;
  TAtomicLeftoverSweep& operator=(const TAtomicLeftoverSweep&) = delete;

 private:
  friend class TAtomicFileWriter;
  std::set<std::string> FFolders;
};

class KX_API TAtomicFileWriter {
 public:
  // Creates the temporary copy; EFCreateError naming the file when the folder does not take it. absent: the
  // caller has just found nothing under the name, which is then not looked up again; a file that appears
  // meanwhile is handled on commit as ever.
  explicit TAtomicFileWriter(const String& fileName, bool absent = false);
  // Without Commit the temporary copy is removed and the original stays as it was.
  ~TAtomicFileWriter();
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

  // EWriteError naming the file on failure.
  void Write(const void* data, size_t size);
  void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
  // Copies up to size bytes from the file open as fd, from its current offset, in the kernel where the two
  // file systems allow it (copy_file_range), else through a buffer. The count copied; 0 at the end of fd's
  // file. EWriteError naming the file on failure; EReadError's text for a failed read of fd.
  size_t CopyFrom(int fd, size_t size);
  // A stream over the temporary copy for writers that take a TStream; valid until Commit or destruction.
  TStream& Stream();
  // Flushes, renames over the original and flushes the folder; then removes copies left by dead writers.
  // EWriteError naming the file on failure (the original is untouched then). With replace false a file that
  // appeared under the name meanwhile is never replaced: the commit fails with EEXIST's text.
  void Commit(bool replace = true);

  // For copies: the permission bits the file gets (in place of the original's), owned by the writer.
  void SetMode(unsigned mode);
  // For copies: the last-access and last-write times the file gets on commit.
  void SetTimes(const struct timespec& accessed, const struct timespec& written);
  // Without durability the copy is not flushed to disk before the rename: for copies whose source stays.
  void SetDurable(bool durable) { FDurable = durable; }
  // Without the folder's flush the copy is still flushed before the rename, so a crash leaves the old file or
  // the new one whole, but the rename itself may be lost: for large outputs that a run makes again (one sync a
  // write instead of two).
  void SetSyncFolder(bool sync) { FSyncFolder = sync; }
  // With a flush behind, a thread of the writer sends the copy to disk each time another `bytes` have gone
  // through Write or CopyFrom, while the writing goes on, so that the commit's one flush finds little left: the
  // device's cache flush at the end grows with the data not yet sent. A flush behind that fails fails the commit
  // as the commit's own flush would. No thread starts before the first `bytes`, nor for a copy that is not
  // durable or a target written in place. 0 (the default): none. For large outputs.
  void SetFlushBehind(size_t bytes) { FFlushBehind = bytes; }
  // The commit leaves the folder's leftovers to the sweep (which must outlive the writer's commit).
  void SetLeftoverSweep(TAtomicLeftoverSweep* sweep) { FSweep = sweep; }
  // Whether the target itself is written (a device or pipe, or a file in a folder that takes no new one), so
  // that a reader of the file meets the new bytes as they are written.
  bool InPlace() const { return FInPlace; }
  // The error number of the last failure (0 for none), for callers that report the system's own text.
  int LastError() const { return FLastError; }
  const String& FileName() const { return FFileName; }

 private:
  struct TFlusher;
  void Discard() noexcept;
  void NoteWritten(size_t bytes);
  int StopFlushBehind() noexcept;
  void OpenInPlace();
  int CommitUnnamed(bool replace);
  String FFileName;
  std::string FTarget;  // UTF-8 path of the file
  std::string FTemp;    // UTF-8 path of the temporary copy
  int FFd = -1;
  bool FInPlace = false;  // FFd is the target itself
  bool FUnnamed = false;  // FFd is a file without a name yet (a new file), linked under its name on commit
  unsigned FMode = 0;     // the permission bits the file gets
  bool FKeepOwner = false;
  unsigned FUid = 0, FGid = 0;
  bool FDurable = true;
  bool FSyncFolder = true;
  bool FSetTimes = false;
  struct timespec FTimes[2] = {};
  int FLastError = 0;
  TAtomicLeftoverSweep* FSweep = nullptr;
  bool FKernelCopy = true;  // copy_file_range has not been refused yet
  size_t FCopied = 0;       // bytes CopyFrom has copied
  std::unique_ptr<TStream> FStream;
  size_t FFlushBehind = 0;  // 0: no flush behind
  size_t FUnflushed = 0;    // bytes written since the flusher was last woken
  std::unique_ptr<TFlusher> FFlusher;
};

// The one rename that never replaces: moves from to to unless something has that name (EEXIST then). Returns 0
// or the error number. Where the file system has no such rename, a file is linked and unlinked instead, and a
// folder is refused with EINVAL.
KX_API int RenameNoReplace(const char* from, const char* to);

// Replaces the whole file with these bytes through TAtomicFileWriter.
KX_API void AtomicWriteFile(const String& fileName, const void* data, size_t size);
inline void AtomicWriteFile(const String& fileName, const std::string& bytes) {
  AtomicWriteFile(fileName, bytes.data(), bytes.size());
}

}  // namespace Kestrix
