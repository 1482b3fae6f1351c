#include "RTL/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include "RTL/Classes.h"

namespace Kestrix {
namespace {

const char* const cTempMarker = ".lmtmp-";

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t CurrentUmask() {
  // Read from /proc where it can be: setting the mask to read it would race with threads creating files.
  static const mode_t mask = [] {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
      char line[256];
      unsigned value = 0;
      bool found = false;
      while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &value) == 1;
      std::fclose(f);
      if (found) return static_cast<mode_t>(value);
    }
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return mask;
}

void SyncFolder(const std::string& folder) {
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  ::fsync(dfd);
  ::close(dfd);
}

constexpr size_t cTempSuffixLength = 10;

// A temporary copy of some file: "." + name + the marker + the random suffix.
bool IsAnyTempCopy(const std::string& entry) {
  const size_t at = entry.rfind(cTempMarker);
  return entry.size() > 1 && entry[0] == '.' && at != std::string::npos && at > 1 &&
         entry.size() - at - std::strlen(cTempMarker) == cTempSuffixLength;
}

// Removes the temporary copies of this file (of every file for an empty name) whose writers are gone (their
// flock is free).
void RemoveLeftovers(const std::string& folder, const std::string& name, const std::string& keep) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const std::string prefix = "." + name + cTempMarker;
  while (dirent* e = ::readdir(dir)) {
    const std::string entry = e->d_name;
    if (name.empty() ? !IsAnyTempCopy(entry) : entry.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = folder + "/" + entry;
    if (path == keep) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

// A fresh name for a temporary copy of the file at target, in its folder.
std::string TempName(const std::string& folder, const std::string& target) {
  // Seeded once a thread: a clash with another writer's name only costs a retry (O_EXCL).
  thread_local std::mt19937_64 gen{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string temp = folder + "/." + NameOf(target) + cTempMarker;
  for (size_t i = 0; i < cTempSuffixLength; ++i) temp += digits[gen() % 36];
  return temp;
}

// Whether linking a descriptor itself was refused once while its /proc name could be linked: older kernels
// allow the former only to a process that may read any folder, or to none.
std::atomic<bool> gLinkDescriptorRefused{false};

// Gives the unnamed file open as fd the name to, which must not exist yet. 0 or the error number.
int LinkUnnamed(int fd, const std::string& to) {
  // The descriptor itself where the kernel allows it: its /proc name costs a look-up through /proc each time.
  const bool tryDescriptor = !gLinkDescriptorRefused.load(std::memory_order_relaxed);
  if (tryDescriptor && ::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (tryDescriptor && errno != ENOENT && errno != EPERM) return errno;
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, path, AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
  if (tryDescriptor) gLinkDescriptorRefused.store(true, std::memory_order_relaxed);
  return 0;
}

[[noreturn]] void RaiseWrite(const String& fileName, int err) {
  throw EWriteError(u"Unable to write file \"" + fileName + u"\": " + SysErrorMessage(err));
}

}  // namespace

// Sends the copy to disk behind the writer: woken each time another threshold's worth has been written, it runs
// one fdatasync while the writer goes on. A failure is kept for the commit: the kernel reports a failed
// write-back once, so the commit's own flush could succeed after it.
struct TAtomicFileWriter::TFlusher {
  explicit TFlusher(int fd) : Fd(fd) {}
  void Wake() {
    {
      std::lock_guard<std::mutex> lock(Guard);
      Pending = true;
    }
    Woken.notify_one();
  }
  // The error of a flush that failed, 0 for none.
  int Stop() noexcept {
    {
      std::lock_guard<std::mutex> lock(Guard);
      Stopping = true;
    }
    Woken.notify_one();
    Thread.join();
    return Error;
  }
  void Run() {
    std::unique_lock<std::mutex> lock(Guard);
    for (;;) {
      Woken.wait(lock, [this] { return Pending || Stopping; });
      // What is still pending is left to the commit's own flush.
      if (Stopping) return;
      Pending = false;
      lock.unlock();
      const int failed = ::fdatasync(Fd) == 0 ? 0 : errno;
      lock.lock();
      if (failed != 0 && Error == 0) Error = failed;
    }
  }

  const int Fd;
  std::mutex Guard;
  std::condition_variable Woken;
  bool Pending = false;
  bool Stopping = false;
  int Error = 0;
  std::thread Thread;  // started once the members above exist
};

TAtomicFileWriter::TAtomicFileWriter(const String& fileName, bool absent)
    : FFileName(fileName), FTarget(ToUTF8(fileName)) {
  if (FTarget.empty()) throw EFCreateError(u"Cannot create file \"\": no file name");
  // A link stays a link: the file it points to is the one replaced.
  struct stat st {};
  const bool found = !absent && ::lstat(FTarget.c_str(), &st) == 0;
  bool exists = found;
  if (found && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(FTarget.c_str(), nullptr)) {
      FTarget = real;
      ::free(real);
    }
    exists = ::stat(FTarget.c_str(), &st) == 0;
  }
  const std::string folder = FolderOf(FTarget);
  mode_t mode = 0666 & ~CurrentUmask();
  if (exists) mode = st.st_mode & 07777;
  // A device or a pipe is written, not replaced: renaming over /dev/null would put a file in its place.
  if (exists && !S_ISREG(st.st_mode)) {
    OpenInPlace();
    return;
  }

  // A new file is written without a name and linked under its own on commit: nothing to rename and nothing
  // left behind when the writer dies. A folder whose file system has no unnamed files takes a named copy.
  if (!found) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      FMode = mode;
      FFd = fd;
      FUnnamed = true;
      FStream = std::make_unique<THandleStream>(static_cast<THandle>(fd));
      return;
    }
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = TempName(folder, FTarget);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      // A folder that takes no new file while the file itself may be written: replacing in place is all
      // that is left.
      if (exists && (errno == EACCES || errno == EPERM) && ::access(FTarget.c_str(), W_OK) == 0) {
        OpenInPlace();
        return;
      }
      throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + SysErrorMessage(errno));
    }
    // Locked for as long as this writer lives, so a cleaner never removes a copy being written. Another
    // writer's cleaner may have taken the copy between its creation and the lock: then it is gone (or going),
    // and a new name is tried.
    struct stat own {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &own) != 0 || own.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    FMode = mode;
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
      FKeepOwner = true;
      FUid = st.st_uid;
      FGid = st.st_gid;
    }
    FFd = fd;
    FTemp = temp;
    FStream = std::make_unique<THandleStream>(static_cast<THandle>(fd));
    return;
  }
  throw EFCreateError(u"Cannot create file \"" + fileName + u"\". No free temporary name");
}

void TAtomicFileWriter::OpenInPlace() {
  // Cut to the new length only on commit, so a writer that gives up early leaves more of the old file.
  const int fd = ::open(FTarget.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw EFCreateError(u"Cannot create file \"" + FFileName + u"\". " + SysErrorMessage(errno));
  FFd = fd;
  FInPlace = true;
  FStream = std::make_unique<THandleStream>(static_cast<THandle>(fd));
}

TAtomicFileWriter::~TAtomicFileWriter() { Discard(); }

void TAtomicFileWriter::Discard() noexcept {
  // The flusher stops before its descriptor closes and its copy goes.
  StopFlushBehind();
  FStream.reset();
  if (FFd >= 0) {
    if (!FInPlace && !FUnnamed) ::unlink(FTemp.c_str());
    ::close(FFd);
    FFd = -1;
  }
}

void TAtomicFileWriter::NoteWritten(size_t bytes) {
  if (!FDurable || FInPlace) return;
  FUnflushed += bytes;
  if (FUnflushed < FFlushBehind) return;
  FUnflushed = 0;
  if (!FFlusher) {
    auto flusher = std::make_unique<TFlusher>(FFd);
    try {
      flusher->Thread = std::thread([f = flusher.get()] { f->Run(); });
    } catch (const std::system_error&) {
      // No thread to be had: the commit's flush does all the work, as without a flush behind.
      FFlushBehind = 0;
      return;
    }
    FFlusher = std::move(flusher);
  }
  FFlusher->Wake();
}

int TAtomicFileWriter::StopFlushBehind() noexcept {
  if (!FFlusher) return 0;
  const int failed = FFlusher->Stop();
  FFlusher.reset();
  return failed;
}

void TAtomicFileWriter::SetMode(unsigned mode) {
  FMode = mode & 07777;
  FKeepOwner = false;
}

void TAtomicFileWriter::SetTimes(const struct timespec& accessed, const struct timespec& written) {
  FTimes[0] = accessed;
  FTimes[1] = written;
  FSetTimes = true;
}

void TAtomicFileWriter::Write(const void* data, size_t size) {
  if (FFd < 0) throw EWriteError(u"Unable to write file \"" + FFileName + u"\": already committed");
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(FFd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      FLastError = errno;
      RaiseWrite(FFileName, errno);
    }
    p += n;
    size -= static_cast<size_t>(n);
    if (FFlushBehind != 0) NoteWritten(static_cast<size_t>(n));
  }
}

size_t TAtomicFileWriter::CopyFrom(int fd, size_t size) {
  if (FFd < 0) throw EWriteError(u"Unable to write file \"" + FFileName + u"\": already committed");
  while (FKernelCopy) {
    const ssize_t n = ::copy_file_range(fd, nullptr, FFd, nullptr, size, 0);
    // Nothing at the start can also be a file that shows no size (/proc's): a read tells.
    if (n > 0 || (n == 0 && FCopied > 0)) {
      FCopied += static_cast<size_t>(n);
      if (FFlushBehind != 0) NoteWritten(static_cast<size_t>(n));
      return static_cast<size_t>(n);
    }
    if (n == 0) {
      FKernelCopy = false;
      break;
    }
    if (errno == EINTR) continue;
    // Across file systems, on one that has no such copy or for files it will not take: through a buffer.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM &&
        errno != EBADF) {
      FLastError = errno;
      RaiseWrite(FFileName, errno);
    }
    FKernelCopy = false;
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, std::min(size, sizeof buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      FLastError = errno;
      throw EReadError(u"Unable to read for \"" + FFileName + u"\": " + SysErrorMessage(errno));
    }
    Write(buffer, static_cast<size_t>(n));
    FCopied += static_cast<size_t>(n);
    return static_cast<size_t>(n);
  }
}

TStream& TAtomicFileWriter::Stream() {
  if (!FStream) throw EWriteError(u"Unable to write file \"" + FFileName + u"\": already committed");
  return *FStream;
}

void TAtomicFileWriter::Commit(bool replace) {
  if (FFd < 0) throw EWriteError(u"Unable to write file \"" + FFileName + u"\": already committed");
  if (FInPlace && !replace) {
    Discard();
    FLastError = EEXIST;
    RaiseWrite(FFileName, EEXIST);
  }
  if (FInPlace) {
    FStream.reset();
    struct stat st {};
    int err = 0;
    if (::fstat(FFd, &st) == 0 && S_ISREG(st.st_mode)) {
      const off_t end = ::lseek(FFd, 0, SEEK_CUR);
      if (end < 0 || ::ftruncate(FFd, end) != 0 || ::fsync(FFd) != 0) err = errno;
    }
    const int closed = ::close(FFd) == 0 ? 0 : errno;
    FFd = -1;
    if (err || closed) {
      FLastError = err ? err : closed;
      RaiseWrite(FFileName, FLastError);
    }
    return;
  }
  // The copy stayed 0600 while it was written. It takes the original's owner where this process may give
  // it (root saving a user's file), then the mode, as a change of owner clears set-id bits.
  if (FKeepOwner) {
    [[maybe_unused]] const int ignored = ::fchown(FFd, FUid, FGid);
  }
  const int flushedBehind = StopFlushBehind();
  if (flushedBehind != 0 || ::fchmod(FFd, FMode) != 0 || (FSetTimes && ::futimens(FFd, FTimes) != 0) ||
      (FDurable && ::fsync(FFd) != 0)) {
    FLastError = flushedBehind != 0 ? flushedBehind : errno;
    Discard();
    RaiseWrite(FFileName, FLastError);
  }
  const int renamed = FUnnamed  ? CommitUnnamed(replace)
                     : replace ? (::rename(FTemp.c_str(), FTarget.c_str()) == 0 ? 0 : errno)
                               : RenameNoReplace(FTemp.c_str(), FTarget.c_str());
  if (renamed != 0) {
    FLastError = renamed;
    Discard();
    RaiseWrite(FFileName, FLastError);
  }
  FStream.reset();
  const std::string folder = FolderOf(FTarget);
  if (FDurable && FSyncFolder) SyncFolder(folder);
  ::close(FFd);  // releases the lock only after the rename: the copy is gone by then
  FFd = -1;
  if (FSweep)
    FSweep->FFolders.insert(folder);
  else
    RemoveLeftovers(folder, NameOf(FTarget), FTemp);
  FTemp.clear();
}

int TAtomicFileWriter::CommitUnnamed(bool replace) {
  const int linked = LinkUnnamed(FFd, FTarget);
  if (linked != EEXIST || !replace) return linked;
  // A file appeared under the name meanwhile: the copy takes a temporary name and replaces it. Locked first, as a
  // named copy is, so that another writer's sweep of dead writers' copies leaves it alone until it is renamed.
  ::flock(FFd, LOCK_EX);
  const std::string folder = FolderOf(FTarget);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = TempName(folder, FTarget);
    const int e = LinkUnnamed(FFd, temp);
    if (e == EEXIST) continue;
    if (e != 0) return e;
    if (::rename(temp.c_str(), FTarget.c_str()) == 0) return 0;
    const int failed = errno;
    ::unlink(temp.c_str());
    return failed;
  }
  return EEXIST;
}

TAtomicLeftoverSweep::~TAtomicLeftoverSweep() {
  for (const std::string& folder : FFolders) RemoveLeftovers(folder, std::string(), std::string());
}

int RenameNoReplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  const int e = errno;
  if (e != EINVAL && e != ENOSYS) return e;
  // A file system without RENAME_NOREPLACE: a hard link refuses an existing name the same way, and the old
  // name is removed after it. A folder cannot be linked, so it cannot be moved safely there.
  struct stat st {};
  if (::lstat(from, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EINVAL;
  if (::link(from, to) != 0) return errno;
  return ::unlink(from) == 0 ? 0 : errno;
}

void AtomicWriteFile(const String& fileName, const void* data, size_t size) {
  TAtomicFileWriter w(fileName);
  w.Write(data, size);
  w.Commit();
}

}  // namespace Kestrix
