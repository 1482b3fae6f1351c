/*
 * Serves time and waits from the operating system, or from a counter that tests move by hand. An
 * atomic pointer picks the clock in force: it starts at the system clock, and a scoped replacement
 * swaps it and puts it back on destruction. The fake clock derives its time and its ticks from one
 * atomic elapsed count, so both move together.
 */
#include "RTL/Clock.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "RTL/LocalTime.h"

namespace Kestrix {
namespace {

// The wall time now, local or UTC, to the millisecond.
TDateTime WallTime(bool utc) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // The zone offset is added first because gmtime_r only splits the count into fields and applies
  // no zone.
  const time_t seconds = utc ? ts.tv_sec : static_cast<time_t>(ts.tv_sec + LocalOffset(ts.tv_sec));
  tm t{};
  gmtime_r(&seconds, &t);
  // A leap second can show as 60, so seconds stop at 59; 987654321 ns becomes 987 ms.
  return EncodeDateTime(static_cast<Word>(t.tm_year + 1900), static_cast<Word>(t.tm_mon + 1),
                        static_cast<Word>(t.tm_mday), static_cast<Word>(t.tm_hour), static_cast<Word>(t.tm_min),
                        static_cast<Word>(std::min(t.tm_sec, 59)), static_cast<Word>(ts.tv_nsec / 1000000));
}

class TSystemClock final : public TClock {
 public:
  TDateTime Now() override { return WallTime(false); }
  TDateTime UtcNow() override { return WallTime(true); }
  uint64_t Ticks() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
  bool WaitFor(TEvent* event, Cardinal ms) override {
    if (event) return event->WaitFor(ms) == wrSignaled;
    if (ms == INFINITE) {
      // A plain sleep without limit never ends; sleep in long steps so the thread stays cancellable by exit.
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return false;
  }
};

TSystemClock GSystemClock;
std::atomic<TClock*> GClock{&GSystemClock};

}  // namespace

TClock& Clock() noexcept { return *GClock.load(std::memory_order_acquire); }
TClock& SystemClock() noexcept { return GSystemClock; }

// Nested replacements must end in reverse order, or an older pointer overwrites a newer one.
TScopedClock::TScopedClock(TClock& replacement) noexcept
    : FPrevious(GClock.exchange(&replacement, std::memory_order_acq_rel)) {}
TScopedClock::~TScopedClock() { GClock.store(FPrevious, std::memory_order_release); }

// A day has 86400000 ms, so 43200000 elapsed add 0.5.
TDateTime TFakeClock::Now() { return FStart + static_cast<double>(FElapsed.load()) / 86400000.0; }
uint64_t TFakeClock::Ticks() { return FElapsed.load(); }
void TFakeClock::Advance(uint64_t ms) { FElapsed.fetch_add(ms); }

std::vector<Cardinal> TFakeClock::Waits() {
  std::lock_guard<std::mutex> g(FLock);
  return FWaits;
}

bool TFakeClock::WaitFor(TEvent* event, Cardinal ms) {
  {
    // The lock ends before OnWait runs, so the handler may call Waits without deadlock.
    std::lock_guard<std::mutex> g(FLock);
    FWaits.push_back(ms);
  }
  if (OnWait) OnWait(ms);
  if (event && event->WaitFor(0) == wrSignaled) return true;
  if (ms != INFINITE) Advance(ms);
  return false;
}

}  // namespace Kestrix
