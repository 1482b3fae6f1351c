/*
 * Runs one thread that waits on a semaphore for the target's timeout. If the time runs out it
 * calls TimedOut once; if DoTerminate releases the semaphore first, it ends quietly. Owner and
 * thread share TState.
 */
#include "Core/Kestrix.Core.TimeoutMonitorThread.h"

#include <atomic>
#include <chrono>
#include <semaphore>
#include <thread>

namespace Kestrix {

struct TTimeoutMonitorThread::TState {
  std::binary_semaphore Semaphore{0};
  std::atomic<bool> Terminated{false};
  std::atomic<bool> Finished{false};
  Ref<IZCTimeoutTarget> Target;
  std::thread Thread;

  void Execute() {
    if (!Terminated) {
      const auto minutes = Target->GetTimeoutMinutes();
      // The cast to 64 bits comes before the multiplication: 35792 minutes make 2147520000 ms,
      // already past the signed 32-bit range.
      const bool released =
          Semaphore.try_acquire_for(std::chrono::milliseconds(static_cast<std::int64_t>(minutes) * 60000));
      if (!released && !Terminated) {
        try {
          Target->TimedOut();
        } catch (...) {
          // A thread has nobody to hand the error to; the target reports its own failures.
        }
      }
    }
    Target = nullptr;
    Finished = true;
  }
};

TTimeoutMonitorThread::TTimeoutMonitorThread(const Ref<IZCTimeoutTarget>& target) : F(std::make_shared<TState>()) {
  F->Target = target;
  F->Thread = std::thread([s = F] { s->Execute(); });
}

TTimeoutMonitorThread::~TTimeoutMonitorThread() {
  DoTerminate();
  WaitFor();
}

void TTimeoutMonitorThread::DoTerminate() {
  // Only the first call may release: a second could lift the binary semaphore above 1, which is
  // undefined behaviour.
  if (F->Terminated.exchange(true)) return;
  F->Semaphore.release();
}

bool TTimeoutMonitorThread::Finished() const { return F->Finished; }

void TTimeoutMonitorThread::WaitFor() {
  if (F->Thread.joinable()) F->Thread.join();
}

}  // namespace Kestrix
