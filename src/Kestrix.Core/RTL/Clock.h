// The one clock of the engine: wall time, a monotonic tick count and waits that an event can cut short. Waits,
// retries, delays, time-outs and log commits read time and wait only through Clock(), so tests can put a fake
// clock in place and run a 60-second retry wait without waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "RTL/DateUtils.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

class TClock {
 public:
  virtual ~TClock() = default;
  // Local wall time.
  virtual TDateTime Now() = 0;
  // Wall time in UTC.
  virtual TDateTime UtcNow() = 0;
  // Milliseconds from an arbitrary start; never goes back.
  virtual uint64_t Ticks() = 0;
  // Waits up to ms milliseconds (INFINITE: no limit) for event; without an event it only sleeps.
  // True when the event was signalled (an auto-reset event is consumed).
  virtual bool WaitFor(TEvent* event, Cardinal ms) = 0;
  void Sleep(Cardinal ms) { WaitFor(nullptr, ms); }
};

// The process-wide clock: the system clock unless a test replaced it.
KX_API TClock& Clock() noexcept;

// The system clock whatever Clock() is: for time that the operating system or another process measures (a
// child's time-out, a lock another process holds, a pause that lets the file system or another thread catch
// up), which a fake clock must not shorten.
KX_API TClock& SystemClock() noexcept;

// Puts another clock in place for the lifetime of the object (tests); the previous one comes back after.
class KX_API TScopedClock {
 public:
  explicit TScopedClock(TClock& replacement) noexcept;
  ~TScopedClock();
  TScopedClock(const TScopedClock&) = delete;
  TScopedClock& operator=(const TScopedClock&) = delete;

 private:
  TClock* FPrevious;
};

// A clock that moves only when told: a wait returns at once, signalled if its event already is, otherwise
// after moving the time on by the wait's length. OnWait runs first, on the waiting thread, so a test can act
// in the middle of a wait (signal a stop, say). Thread-safe.
class KX_API TFakeClock : public TClock {
 public:
  explicit TFakeClock(TDateTime start = 45658.5 /* 2025-01-01 12:00 */) : FStart(start) {}
  TDateTime Now() override;
  // The fake keeps one time: UTC is the same as local.
  TDateTime UtcNow() override { return Now(); }
  uint64_t Ticks() override;
  bool WaitFor(TEvent* event, Cardinal ms) override;
  void Advance(uint64_t ms);
  // Every wait's length in order, INFINITE included.
  std::vector<Cardinal> Waits();
  std::function<void(Cardinal ms)> OnWait;

 private:
  const TDateTime FStart;
  std::atomic<uint64_t> FElapsed{0};
  std::mutex FLock;
  std::vector<Cardinal> FWaits;
};

}  // namespace Kestrix
