#include "Core/Classes/Kestrix.Core.Classes.FileMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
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
  locks.Held[name] = THeldLock{self, 1, -1};
  guard.unlock();

  auto giveUp = [&](int fd) {
    if (fd >= 0) close(fd);
    std::lock_guard<std::mutex> g(locks.Lock);
    locks.Held.erase(name);
    locks.Released.notify_all();
  };

  String lockFile;
  try {
    lockFile = LockFileName(AFileName);
  } catch (const Exception& e) {
    giveUp(-1);
    throw Exception(u"Cannot Create Mutex : " + e.Message());
  }
  const int fd = open(ToUTF8(lockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    const int err = errno;
    giveUp(-1);
    throw Exception(u"Cannot Create Mutex : " + SysErrorMessage(err));
  }
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) {
      giveUp(fd);
      throw Exception(SysErrorMessage(err));
    }
    const uint64_t now = SystemClock().Ticks();
    if (!forever && now >= deadline) {
      giveUp(fd);
      RaiseTimeout(FTimeout, AFileName);
    }
    uint64_t pause = 10;
    if (!forever) pause = std::min<uint64_t>(pause, deadline - now + 1);
    SystemClock().Sleep(static_cast<Cardinal>(pause));
  }
  {
    std::lock_guard<std::mutex> g(locks.Lock);
    locks.Held[name].Fd = fd;
  }
  FMutexName = name;
  FMustRelease = true;
  return true;
}

void TFileMutex::Release() {
  if (!FMustRelease) return;
  FMustRelease = false;
  TProcessLocks& locks = Locks();
  std::lock_guard<std::mutex> g(locks.Lock);
  auto it = locks.Held.find(FMutexName);
  FMutexName.clear();
  if (it == locks.Held.end() || --it->second.Count > 0) return;
  if (it->second.Fd >= 0) close(it->second.Fd);  // closing lets the flock go
  locks.Held.erase(it);
  locks.Released.notify_all();
}

}  // namespace Kestrix
