// A four-byte lock for objects that exist by the hundred thousand (a std::mutex is forty): free, it costs one
// atomic exchange to take and one to leave; a thread that finds it held sleeps on the atomic until it is left.
// Not re-entrant. Usable with std::lock_guard and std::unique_lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace Kestrix {

class TSmallLock {
 public:
  TSmallLock() noexcept = default;
  TSmallLock(const TSmallLock&) = delete;
  TSmallLock& operator=(const TSmallLock&) = delete;

  void lock() noexcept {
    uint32_t expected = kFree;
    if (!FState.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
      LockContended();
  }
  bool try_lock() noexcept {
    uint32_t expected = kFree;
    return FState.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void unlock() noexcept {
    if (FState.exchange(kFree, std::memory_order_release) == kWaited) WakeOne();
  }

 private:
  static constexpr uint32_t kFree = 0, kHeld = 1, kWaited = 2;  // kWaited: held, and someone may sleep on it
  void LockContended() noexcept;
  void WakeOne() noexcept;

  std::atomic<uint32_t> FState{kFree};
};

}  // namespace Kestrix
