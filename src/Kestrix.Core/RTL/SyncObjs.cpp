#include "RTL/SyncObjs.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <unordered_map>
#include <vector>

namespace Kestrix {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point Deadline(Cardinal timeout) { return Clock::now() + std::chrono::milliseconds(timeout); }

// Waits on cv until ready() holds or the timeout passes; true when ready.
template <class Pred>
bool WaitUntilReady(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Cardinal timeout,
                    Pred ready) {
  if (timeout == INFINITE) {
    cv.wait(lock, ready);
    return true;
  }
  // A poll never waits: an expired timed wait still costs a futex call per check.
  if (timeout == 0) return ready();
  return cv.wait_until(lock, Deadline(timeout), ready);
}

}  // namespace

TThreadID GetCurrentThreadId() noexcept {
  thread_local const TThreadID id = static_cast<TThreadID>(::syscall(SYS_gettid));
  return id;
}

// ---- TSmallLock --------------------------------------------------------------------------------------------

void TSmallLock::LockContended() noexcept {
  // Holders only copy a field, so a short spin usually sees it free before a sleep would pay off.
  for (int spin = 0; spin < 100; ++spin) {
    uint32_t expected = kFree;
    if (FState.load(std::memory_order_relaxed) == kFree &&
        FState.compare_exchange_weak(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
      return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  // Taken as kWaited, so that whoever leaves next wakes a sleeper, possibly one that is no longer there.
  while (FState.exchange(kWaited, std::memory_order_acquire) != kFree) FState.wait(kWaited, std::memory_order_relaxed);
}

void TSmallLock::WakeOne() noexcept { FState.notify_one(); }

// ---- TCriticalSection ---------------------------------------------------------------------------------------

void TCriticalSection::Enter() { TryEnter(INFINITE); }

bool TCriticalSection::TryEnter(Cardinal timeout) {
  const TThreadID self = GetCurrentThreadId();
  std::unique_lock<std::mutex> lock(FGuard);
  if (FOwner == self) {
    ++FDepth;
    return true;
  }
  if (!WaitUntilReady(FFree, lock, timeout, [this] { return FOwner == 0; })) return false;
  FOwner = self;
  FDepth = 1;
  return true;
}

void TCriticalSection::Leave() {
  std::unique_lock<std::mutex> lock(FGuard);
  if (FOwner != GetCurrentThreadId()) throw EMonitorLockException(u"Object lock not owned");
  if (--FDepth == 0) {
    FOwner = 0;
    lock.unlock();
    FFree.notify_one();
  }
}

bool TCriticalSection::HeldByCurrentThread() {
  std::lock_guard<std::mutex> lock(FGuard);
  return FOwner == GetCurrentThreadId();
}

// ---- TMonitor -----------------------------------------------------------------------------------------------

namespace {

struct TMonitorEntry {
  TCriticalSection Lock;
  Integer Users = 0;  // holds plus waits, one per Enter not yet matched by Exit or a failed wait
};

struct TMonitorTable {
  using TEntries = std::unordered_map<const void*, TMonitorEntry*>;
  std::mutex Guard;
  TEntries Entries;
  // Nodes of entries nobody uses any more, each with its free entry: an object entered over and over (a
  // variable reset in a loop) then costs no allocation. Bounded, so a burst leaves little behind.
  std::vector<TEntries::node_type> Spare;
};
constexpr size_t kSpareMonitors = 64;

TMonitorTable& Monitors() {
  static TMonitorTable* table = new TMonitorTable();  // never freed: monitors may be used during shutdown
  return *table;
}

// Drops one use; the entry goes when nobody holds or waits for it. Called under the table's guard.
void DropUse(TMonitorTable& t, const void* address, TMonitorEntry* e) {
  if (--e->Users == 0) {
    if (t.Spare.size() < kSpareMonitors) {
      t.Spare.push_back(t.Entries.extract(address));
    } else {
      t.Entries.erase(address);
      delete e;
    }
  }
}

}  // namespace

bool TMonitor::EnterAddress(const void* address, Cardinal timeout) {
  TMonitorTable& t = Monitors();
  TMonitorEntry* e;
  {
    std::lock_guard<std::mutex> g(t.Guard);
    auto it = t.Entries.find(address);
    if (it == t.Entries.end()) {
      if (t.Spare.empty()) {
        it = t.Entries.emplace(address, new TMonitorEntry()).first;
      } else {
        TMonitorTable::TEntries::node_type node = std::move(t.Spare.back());
        t.Spare.pop_back();
        node.key() = address;
        it = t.Entries.insert(std::move(node)).position;
      }
    }
    e = it->second;
    ++e->Users;
  }
  // The wait happens outside the table's guard so that other objects stay usable.
  if (e->Lock.TryEnter(timeout)) return true;
  std::lock_guard<std::mutex> g(t.Guard);
  DropUse(t, address, e);
  return false;
}

void TMonitor::ExitAddress(const void* address) {
  TMonitorTable& t = Monitors();
  std::lock_guard<std::mutex> g(t.Guard);
  auto it = t.Entries.find(address);
  if (it == t.Entries.end() || !it->second->Lock.HeldByCurrentThread())
    throw EMonitorLockException(u"Object lock not owned");
  TMonitorEntry* e = it->second;
  e->Lock.Leave();  // never blocks
  DropUse(t, address, e);
}

// ---- TEvent -------------------------------------------------------------------------------------------------

void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> g(FGuard);
    FSignaled = true;
  }
  if (FManualReset)
    FChanged.notify_all();
  else
    FChanged.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> g(FGuard);
  FSignaled = false;
}

TWaitResult TEvent::WaitFor(Cardinal timeout) {
  std::unique_lock<std::mutex> lock(FGuard);
  if (!WaitUntilReady(FChanged, lock, timeout, [this] { return FSignaled; })) return wrTimeout;
  if (!FManualReset) FSignaled = false;
  return wrSignaled;
}

// ---- TSemaphore ---------------------------------------------------------------------------------------------

TSemaphore::TSemaphore(Integer initialCount, Integer maximumCount) : FMaximum(maximumCount), FCount(initialCount) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount)
    throw ESyncObjectException(u"Invalid semaphore count");
}

Integer TSemaphore::Release(Integer releaseCount) {
  Integer before;
  {
    std::lock_guard<std::mutex> g(FGuard);
    if (releaseCount <= 0 || releaseCount > FMaximum - FCount)
      throw ESyncObjectException(u"Semaphore count exceeded");
    before = FCount;
    FCount += releaseCount;
  }
  if (releaseCount == 1)
    FChanged.notify_one();
  else
    FChanged.notify_all();
  return before;
}

TWaitResult TSemaphore::WaitFor(Cardinal timeout) {
  std::unique_lock<std::mutex> lock(FGuard);
  if (!WaitUntilReady(FChanged, lock, timeout, [this] { return FCount > 0; })) return wrTimeout;
  --FCount;
  return wrSignaled;
}

}  // namespace Kestrix
