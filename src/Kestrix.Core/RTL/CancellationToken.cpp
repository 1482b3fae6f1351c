/*
 * Keeps one cancelled state in three forms: an atomic flag, an event, and an eventfd made only
 * when first asked for. Cancel sets and Reset clears them, with FLock guarding the handle. The
 * factory calls the registered creator, checks the interfaces of the result and wraps it in a
 * source.
 */
#include "RTL/CancellationToken.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace Kestrix {

namespace {

std::atomic<TCancellationTokenClass> gTokenClass{&TCancellationToken::Create};

}  // namespace

TCancellationToken::~TCancellationToken() {
  FEvent.SetEvent();
  std::lock_guard<std::mutex> g(FLock);
  if (FHandle >= 0) {
    SignalHandle();
    ::close(FHandle);
  }
}

TCancellationTokenBase* TCancellationToken::Create() { return New<TCancellationToken>(); }

// Under FLock with a handle.
void TCancellationToken::SignalHandle() noexcept {
  const uint64_t one = 1;
  // Only a full counter refuses; the handle is readable then anyway.
  [[maybe_unused]] ssize_t n = ::write(FHandle, &one, sizeof one);
}

int TCancellationToken::GetHandle() {
  std::lock_guard<std::mutex> g(FLock);
  if (FHandle < 0) {
    // Non-blocking, so that Reset's read of a zero counter returns at once instead of hanging with
    // FLock held.
    FHandle = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FHandle < 0) RaiseLastOSError();
    // Cancel stores the flag before it takes FLock, so a cancel that found no handle to signal is
    // passed on here.
    if (IsCancelled()) SignalHandle();
  }
  return FHandle;
}

void TCancellationToken::Cancel() {
  FIsCancelled.store(true, std::memory_order_release);
  FEvent.SetEvent();
  std::lock_guard<std::mutex> g(FLock);
  if (FHandle >= 0) SignalHandle();
}

void TCancellationToken::Reset() {
  {
    FEvent.ResetEvent();
    std::lock_guard<std::mutex> g(FLock);
    uint64_t count;
    // One read takes the whole count: after two signals it returns 2 and leaves 0.
    if (FHandle >= 0 && ::read(FHandle, &count, sizeof count) < 0) {
      // EAGAIN: nothing to drain
    }
  }
  FIsCancelled.store(false, std::memory_order_release);
}

Ref<ICancellationTokenSource> TCancellationTokenSourceFactory::Create() {
  TCancellationTokenBase* obj = gTokenClass.load()();
  if (!dynamic_cast<ICancellationToken*>(obj)) {
    // No reference holds the object yet, so it is freed by hand before the throw.
    obj->Free();
    throw Exception(u"Registered Token class does not implement required interface ICancellationToken");
  }
  Ref<ICancellationTokenManage> token = Supports<ICancellationTokenManage>(static_cast<TObject*>(obj));
  if (!token) {
    obj->Free();
    throw Exception(u"Registered Token class does not implement required interface ICancellationTokenManage");
  }
  return Make<TCancellationTokenSource>(std::move(token));
}

void TCancellationTokenSourceFactory::RegisterTokenClass(TCancellationTokenClass tokenClass) noexcept {
  // Null restores the default class, so the creator called in Create is never null.
  gTokenClass.store(tokenClass ? tokenClass : &TCancellationToken::Create);
}

}  // namespace Kestrix
