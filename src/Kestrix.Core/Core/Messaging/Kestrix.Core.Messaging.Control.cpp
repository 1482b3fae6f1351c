#include "Core/Messaging/Kestrix.Core.Messaging.Control.h"

#include <atomic>
#include <mutex>

#include "RTL/Clock.h"
#include "RTL/Threads.h"

namespace Kestrix {

namespace {

std::atomic<Integer> gGlobalQueueDepth{0};
std::atomic<Cardinal> gPushbackTimeout{TMessagingControl::cPushbackTimeout};
// Threads in WaitUntilDrained: only while there are any does the depth's every rise from and fall to zero set
// the drained signal, which costs a lock and a wake-up each.
std::atomic<Integer> gDrainWaiters{0};

// Signalled while producers may post freely. Never freed: dispatcher threads may still touch it at exit.
TEvent& UnblockedSignal() {
  static TEvent* signal = new TEvent(true, true);
  return *signal;
}

// Signalled while no message waits. Never freed, like the signal above.
TEvent& DrainedSignal() {
  static TEvent* signal = new TEvent(true, true);
  return *signal;
}

// Sets the drained signal from the depth as it is now. Called after the depth left or reached zero; under the
// lock, the last caller sees the last change, so a rise and a fall that race leave the signal right.
void SyncDrainedSignal() {
  static std::mutex lock;
  std::lock_guard<std::mutex> g(lock);
  if (gGlobalQueueDepth.load(std::memory_order_acquire) == 0)
    DrainedSignal().SetEvent();
  else
    DrainedSignal().ResetEvent();
}

// Sets the unblocked signal from the depth as it is now, between the two levels leaving it as it is. Called
// when the depth reached either level; under the lock, the last caller sees the last change, so that a reset
// for reaching the upper level can never come after the set for falling to the lower one and leave producers
// waiting on an empty queue.
void SyncUnblockedSignal() {
  static std::mutex lock;
  std::lock_guard<std::mutex> g(lock);
  const Integer depth = gGlobalQueueDepth.load(std::memory_order_acquire);
  if (depth >= TMessagingControl::cBlockQueueDepth)
    UnblockedSignal().ResetEvent();
  else if (depth <= TMessagingControl::cUnblockQueueDepth)
    UnblockedSignal().SetEvent();
}

}  // namespace

void TMessagingControl::PushbackIfNeeded() {
  if (GetGlobalQueueDepth() < cBlockQueueDepth || IsMainThread()) return;
  if (UnblockedSignal().WaitFor(GetPushbackTimeout()) == wrTimeout) UnblockedSignal().SetEvent();
}

void TMessagingControl::IncrementGlobalQueueDepth() {
  // Sequentially consistent with the waiter count: a waiter that registers meanwhile either is seen here or
  // sees this depth when it sets the signal itself.
  const Integer depth = gGlobalQueueDepth.fetch_add(1) + 1;
  if (depth == 1 && gDrainWaiters.load() > 0) SyncDrainedSignal();
  if (depth == cBlockQueueDepth) SyncUnblockedSignal();
}

void TMessagingControl::DecrementGlobalQueueDepth() {
  const Integer depth = gGlobalQueueDepth.fetch_sub(1) - 1;
  if (depth == 0 && gDrainWaiters.load() > 0) SyncDrainedSignal();
  if (depth == cUnblockQueueDepth) SyncUnblockedSignal();
}

void TMessagingControl::WaitUntilDrained() {
  struct TWaiting {
    TWaiting() { gDrainWaiters.fetch_add(1); }
    ~TWaiting() { gDrainWaiters.fetch_sub(1); }
  } waiting;
  SyncDrainedSignal();
  while (GetGlobalQueueDepth() > 0) Clock().WaitFor(&DrainedSignal(), INFINITE);
}

Integer TMessagingControl::GetGlobalQueueDepth() { return gGlobalQueueDepth.load(std::memory_order_acquire); }

Cardinal TMessagingControl::GetPushbackTimeout() { return gPushbackTimeout.load(std::memory_order_relaxed); }

void TMessagingControl::SetPushbackTimeout(Cardinal milliseconds) {
  gPushbackTimeout.store(milliseconds, std::memory_order_relaxed);
}

}  // namespace Kestrix
