#include "Core/Utils/Kestrix.Core.Utils.AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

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
  // umask can only be read by setting it; set it straight back. Start-up is single-threaded enough for this
  // to be harmless, and the value is cached.
  static const mode_t mask = [] {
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

// Removes the temporary copies of this file whose writers are gone (their flock is free).
void RemoveLeftovers(const std::string& folder, const std::string& name, const std::string& keep) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const std::string prefix = "." + name + cTempMarker;
  while (dirent* e = ::readdir(dir)) {
    const std::string entry = e->d_name;
    if (entry.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = folder + "/" + entry;
    if (path == keep) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

[[noreturn]] void RaiseWrite(const String& fileName, int err) {
  throw EWriteError(u"Unable to write file \"" + fileName + u"\": " + SysErrorMessage(err));
}

}  // namespace

TAtomicFileWriter::TAtomicFileWriter(const String& fileName) : FFileName(fileName), FTarget(ToUTF8(fileName)) {
  if (FTarget.empty()) throw EFCreateError(u"Cannot create file \"\": no file name");
  // A link stays a link: the file it points to is the one replaced.
  struct stat lst {};
  if (::lstat(FTarget.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* real = ::realpath(FTarget.c_str(), nullptr)) {
      FTarget = real;
      ::free(real);
    }
  }
  const std::string folder = FolderOf(FTarget);
  mode_t mode = 0666 & ~CurrentUmask();
  struct stat st {};
  if (::stat(FTarget.c_str(), &st) == 0) mode = st.st_mode & 07777;

  std::random_device seed;
  std::mt19937_64 gen(seed());
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    for (int i = 0; i < 10; ++i) suffix += digits[gen() % 36];
    const std::string temp = folder + "/." + NameOf(FTarget) + cTempMarker + suffix;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + SysErrorMessage(errno));
    }
    // Locked for as long as this writer lives, so a cleaner never removes a copy being written.
    ::flock(fd, LOCK_EX | LOCK_NB);
    // Created 0600 so nobody reads a half-written copy; the final bits are set before the rename.
    ::fchmod(fd, mode);
    FFd = fd;
    FTemp = temp;
    FStream = std::make_unique<THandleStream>(static_cast<THandle>(fd));
    return;
  }
  throw EFCreateError(u"Cannot create file \"" + fileName + u"\". No free temporary name");
}

TAtomicFileWriter::~TAtomicFileWriter() { Discard(); }

void TAtomicFileWriter::Discard() noexcept {
  FStream.reset();
  if (FFd >= 0) {
    ::unlink(FTemp.c_str());
    ::close(FFd);
    FFd = -1;
  }
}

void TAtomicFileWriter::Write(const void* data, size_t size) {
  if (FFd < 0) throw EWriteError(u"Unable to write file \"" + FFileName + u"\": already committed");
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(FFd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseWrite(FFileName, errno);
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
}

TStream& TAtomicFileWriter::Stream() {
  if (!FStream) throw EWriteError(u"Unable to write file \"" + FFileName + u"\": already committed");
  return *FStream;
}

void TAtomicFileWriter::Commit() {
  if (FFd < 0) throw EWriteError(u"Unable to write file \"" + FFileName + u"\": already committed");
  if (::fsync(FFd) != 0) {
    const int err = errno;
    Discard();
    RaiseWrite(FFileName, err);
  }
  if (::rename(FTemp.c_str(), FTarget.c_str()) != 0) {
    const int err = errno;
    Discard();
    RaiseWrite(FFileName, err);
  }
  FStream.reset();
  const std::string folder = FolderOf(FTarget);
  SyncFolder(folder);
  ::close(FFd);  // releases the lock only after the rename: the copy is gone by then
  FFd = -1;
  RemoveLeftovers(folder, NameOf(FTarget), FTemp);
  FTemp.clear();
}

void AtomicWriteFile(const String& fileName, const void* data, size_t size) {
  TAtomicFileWriter w(fileName);
  w.Write(data, size);
  w.Commit();
}

}  // namespace Kestrix
