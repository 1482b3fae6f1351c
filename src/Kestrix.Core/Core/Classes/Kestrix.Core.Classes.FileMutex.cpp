#include "Core/Classes/Kestrix.Core.Classes.FileMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Clock.h"
#include "RTL/Sha256.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

// The locks this process holds, by mutex name. flock alone would already keep threads apart (every
// acquisition opens its own descriptor), but the thread that holds a lock must be able to take it again,
// and threads of this process wait here without polling.
struct THeldLock {
  std::thread::id Owner;
  Integer Count = 0;
  int Fd = -1;
  std::string Path;     // the locked file
  bool Record = false;  // the holder's record is in the file, cleared on release
  bool Remove = false;  // the file goes with the last release
};

struct TProcessLocks {
  std::mutex Lock;
  std::condition_variable Released;
  std::map<String, THeldLock> Held;
};

// Never destroyed: a file mutex may still be released while the process ends.
TProcessLocks& Locks() {
  static auto* locks = new TProcessLocks;
  return *locks;
}

// Field 22 of /proc/PID/stat: when the process started, which tells it apart from a later one of the same id.
std::string ProcessStart(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return {};
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) return field;
  return {};
}

// A holder writes "pid start" into a lock file named after a path and clears it on release: a record found by
// the next holder belongs to one that ended holding the lock.
bool TakeOverRecord(int fd) {
  std::string owner;
  char buffer[128];
  ssize_t n;
  off_t at = 0;
  while ((n = ::pread(fd, buffer, sizeof buffer, at)) > 0) {
    owner.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  std::istringstream in(owner);
  long pid = 0;
  std::string start;
  const bool abandoned = (in >> pid >> start) && ProcessStart(pid) != start;
  const std::string text = std::to_string(::getpid()) + " " + ProcessStart(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) < 0) {
    // The record only serves the next holder's notice; the lock is held all the same.
  }
  return abandoned;
}

bool SameFile(int fd, const std::string& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Claims the name for this thread without waiting: 0 when claimed anew, 1 when this thread held it already
// (counted), EWOULDBLOCK while another thread of this process holds it (or this one, when not re-entrant).
int ClaimNow(const String& name, bool reentrant) {
  TProcessLocks& locks = Locks();
  std::lock_guard<std::mutex> guard(locks.Lock);
  auto it = locks.Held.find(name);
  if (it == locks.Held.end()) {
    locks.Held[name] = THeldLock{std::this_thread::get_id(), 1, -1, {}, false, false};
    return 0;
  }
  if (!reentrant || it->second.Owner != std::this_thread::get_id()) return EWOULDBLOCK;
  ++it->second.Count;
  return 1;
}

void GiveUpClaim(const String& name, int fd) {
  if (fd >= 0) ::close(fd);
  TProcessLocks& locks = Locks();
  std::lock_guard<std::mutex> g(locks.Lock);
  locks.Held.erase(name);
  locks.Released.notify_all();
}

// One open and lock of a claimed name's file: 0 with fd set, EWOULDBLOCK while another process holds it, else the
// error number (opened tells an open's from a lock's). An explicit file that a holder deleted on release
// meanwhile counts as held: its name is tried again.
int LockOnce(const std::string& path, bool create, bool explicitFile, int& fd, bool* opened = nullptr) {
  fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (explicitFile ? 0 : O_NOFOLLOW) | (create ? O_CREAT : 0),
              explicitFile ? 0666 : 0600);
  if (opened) *opened = fd >= 0;
  if (fd < 0) return errno;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    const int err = errno;
    if (err == EINTR) continue;
    ::close(fd);
    fd = -1;
    return err;
  }
  if (explicitFile && !SameFile(fd, path)) {
    ::close(fd);
    fd = -1;
    return EWOULDBLOCK;
  }
  return 0;
}

void Keep(const String& name, int fd, const std::string& path, bool record, bool remove) {
  TProcessLocks& locks = Locks();
  std::lock_guard<std::mutex> g(locks.Lock);
  THeldLock& held = locks.Held[name];
  held.Fd = fd;
  held.Path = path;
  held.Record = record;
  held.Remove = remove;
}

String MutexName(StringView AFileName) {
  StringView tail = AFileName;
  if (tail.size() > 253) tail = tail.substr(tail.size() - 253);
  String name = u"Global\\";
  for (Char c : tail)
    if (c != u'\\' && c != u'/') name += c;
  return name;
}

String Sha256Hex(const std::string& data) {
  std::uint8_t digest[32];
  Sha256(data.data(), data.size(), digest);
  static const char16_t* hex = u"0123456789abcdef";
  String r;
  for (unsigned int i = 0; i < sizeof digest; ++i) {
    r += hex[digest[i] >> 4];
    r += hex[digest[i] & 15];
  }
  return r;
}

uint64_t MillisecondsUntil(uint64_t deadline) {
  const uint64_t now = SystemClock().Ticks();
  return deadline > now ? deadline - now : 0;
}

[[noreturn]] void RaiseTimeout(Cardinal timeout, StringView fileName) {
  throw Exception(u"Timed out waiting " + UIntToStr(timeout) + u"ms for lock on file " + String(fileName));
}

}  // namespace

String TFileMutex::LockFileName(StringView AFileName) {
  // A hash keeps the file name short whatever the path; the mutex name (case kept) decides the lock.
  return TPathUtils::GetUserRuntimeFolder() + u"/filemutex-" + Sha256Hex(ToUTF8(MutexName(AFileName))) +
         u".lock";
}

TFileMutex::~TFileMutex() { Release(); }

bool TFileMutex::Acquire(StringView AFileName) {
  Release();
  FAbandoned = false;
  const String name = MutexName(AFileName);
  const bool forever = FTimeout == INFINITE;
  // Another process may hold the lock: the wait runs in real time whatever clock the engine reads.
  const uint64_t deadline = SystemClock().Ticks() + (forever ? 0 : FTimeout);
  const auto self = std::this_thread::get_id();

  TProcessLocks& locks = Locks();
  std::unique_lock<std::mutex> guard(locks.Lock);
  for (;;) {
    auto it = locks.Held.find(name);
    if (it == locks.Held.end()) break;
    if (it->second.Owner == self) {
      ++it->second.Count;
      FMutexName = name;
      FMustRelease = true;
      return true;
    }
    if (forever) {
      locks.Released.wait(guard);
    } else if (locks.Released.wait_for(guard, std::chrono::milliseconds(MillisecondsUntil(deadline))) ==
                   std::cv_status::timeout &&
               locks.Held.count(name)) {
      RaiseTimeout(FTimeout, AFileName);
    }
  }
  // Claim the name for this thread while the other processes are asked.
  locks.Held[name] = THeldLock{self, 1, -1, {}, false, false};
  guard.unlock();

  std::string lockFile;
  try {
    lockFile = ToUTF8(LockFileName(AFileName));
  } catch (const Exception& e) {
    GiveUpClaim(name, -1);
    throw Exception(u"Cannot Create Mutex : " + e.Message());
  }
  int fd = -1;
  for (;;) {
    bool opened = false;
    const int err = LockOnce(lockFile, true, false, fd, &opened);
    if (err == 0) break;
    if (err != EWOULDBLOCK) {
      GiveUpClaim(name, -1);
      throw Exception(opened ? SysErrorMessage(err) : u"Cannot Create Mutex : " + SysErrorMessage(err));
    }
    const uint64_t now = SystemClock().Ticks();
    if (!forever && now >= deadline) {
      GiveUpClaim(name, -1);
      RaiseTimeout(FTimeout, AFileName);
    }
    uint64_t pause = 10;
    if (!forever) pause = std::min<uint64_t>(pause, deadline - now + 1);
    SystemClock().Sleep(static_cast<Cardinal>(pause));
  }
  FAbandoned = TakeOverRecord(fd);
  Keep(name, fd, lockFile, true, false);
  FMutexName = name;
  FMustRelease = true;
  return true;
}

int TFileMutex::TryAcquire(StringView AFileName, bool ACreate) {
  std::string lockFile;
  try {
    lockFile = ToUTF8(LockFileName(AFileName));
  } catch (const Exception& e) {
    throw Exception(u"Cannot Create Mutex : " + e.Message());
  }
  return TryLock(MutexName(AFileName), lockFile, ACreate, false, false);
}

int TFileMutex::TryAcquireFile(StringView APath, bool ACreate, bool ARemove) {
  return TryLock(u"File:" + String(APath), ToUTF8(APath), ACreate, true, ARemove);
}

int TFileMutex::TryLock(const String& name, const std::string& path, bool create, bool explicitFile, bool remove) {
  Release();
  const int claimed = ClaimNow(name, !explicitFile);
  if (claimed == EWOULDBLOCK) return claimed;
  FMutexName = name;
  FMustRelease = true;
  FAbandoned = false;
  if (claimed == 1) return 0;
  int fd = -1;
  if (const int err = LockOnce(path, create, explicitFile, fd)) {
    Release();
    return err;
  }
  // Only a lock file of our own holds the holder's record: a file locked itself keeps its content.
  if (!explicitFile) FAbandoned = TakeOverRecord(fd);
  Keep(name, fd, path, !explicitFile, remove);
  return 0;
}

void TFileMutex::Release() {
  if (!FMustRelease) return;
  FMustRelease = false;
  TProcessLocks& locks = Locks();
  std::lock_guard<std::mutex> g(locks.Lock);
  auto it = locks.Held.find(FMutexName);
  FMutexName.clear();
  if (it == locks.Held.end() || --it->second.Count > 0) return;
  THeldLock& held = it->second;
  if (held.Fd >= 0) {
    // Still holding the lock: a waiter that opened the old file finds it gone and opens the name afresh.
    if (held.Remove) ::unlink(held.Path.c_str());
    if (held.Record && ::ftruncate(held.Fd, 0) != 0) {
      // A record left behind only makes the next holder report an abandoned lock.
    }
    close(held.Fd);  // closing lets the flock go
  }
  locks.Held.erase(it);
  locks.Released.notify_all();
}

}  // namespace Kestrix
