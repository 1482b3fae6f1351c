#include "Core/Messaging/Kestrix.Core.Messaging.Control.h"

#include <atomic>

#include "RTL/Threads.h"

namespace Kestrix {

namespace {

std::atomic<Integer> gGlobalQueueDepth{0};
std::atomic<Cardinal> gPushbackTimeout{TMessagingControl::cPushbackTimeout};

// Signalled while producers may post freely. Never freed: dispatcher threads may still touch it at exit.
TEvent& UnblockedSignal() {
  static TEvent* signal = new TEvent(true, true);
  return *signal;
}

}  // namespace

void TMessagingControl::PushbackIfNeeded() {
  if (GetGlobalQueueDepth() < cBlockQueueDepth || IsMainThread()) return;
  if (UnblockedSignal().WaitFor(GetPushbackTimeout()) == wrTimeout) UnblockedSignal().SetEvent();
}

void TMessagingControl::IncrementGlobalQueueDepth() {
  if (gGlobalQueueDepth.fetch_add(1, std::memory_order_acq_rel) + 1 == cBlockQueueDepth)
    UnblockedSignal().ResetEvent();
}

void TMessagingControl::DecrementGlobalQueueDepth() {
  if (gGlobalQueueDepth.fetch_sub(1, std::memory_order_acq_rel) - 1 == cUnblockQueueDepth)
    UnblockedSignal().SetEvent();
}

Integer TMessagingControl::GetGlobalQueueDepth() { return gGlobalQueueDepth.load(std::memory_order_acquire); }

Cardinal TMessagingControl::GetPushbackTimeout() { return gPushbackTimeout.load(std::memory_order_relaxed); }

void TMessagingControl::SetPushbackTimeout(Cardinal milliseconds) {
  gPushbackTimeout.store(milliseconds, std::memory_order_relaxed);
}

}  // namespace Kestrix
