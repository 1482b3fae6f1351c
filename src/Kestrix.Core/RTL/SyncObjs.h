// Synchronisation objects of the class library: critical sections, the per-object monitor, events and
// semaphores. Timeouts are in milliseconds; INFINITE waits without limit.
#pragma once

#include <condition_variable>
#include <mutex>
#include <type_traits>
#include <utility>

#include "RTL/SmallLock.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

using TThreadID = Cardinal;

constexpr Cardinal INFINITE = 0xFFFFFFFFu;

KX_DECLARE_EXCEPTION(ESyncObjectException)
KX_DECLARE_EXCEPTION(EMonitorLockException)

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError, wrIOCompletion };

// The operating system's id of the calling thread.
TThreadID GetCurrentThreadId() noexcept;

class TSynchroObject : public TObject {
 public:
  virtual void Acquire() { WaitFor(INFINITE); }
  virtual void Release() {}
  virtual TWaitResult WaitFor(Cardinal timeout = INFINITE) = 0;
};

// A lock that the holding thread may take again; it must leave it as often as it entered. Leaving a lock
// that the calling thread does not hold raises EMonitorLockException and changes nothing.
class KX_API TCriticalSection : public TSynchroObject {
 public:
  void Acquire() override { Enter(); }
  void Release() override { Leave(); }
  TWaitResult WaitFor(Cardinal timeout = INFINITE) override {
    return TryEnter(timeout) ? wrSignaled : wrTimeout;
  }

  void Enter();
  // Takes the lock if it becomes free within timeout ms (0: only if free now).
  bool TryEnter(Cardinal timeout = 0);
  void Leave();
  bool HeldByCurrentThread();

 private:
  std::mutex FGuard;
  std::condition_variable FFree;
  TThreadID FOwner = 0;
  Integer FDepth = 0;
};

// Re-entrant lock on any object, kept in a process-wide table keyed by the object's address; an entry exists
// only while some thread holds or waits for the object's lock.
class TMonitor {
 public:
  template <class T>
  static void Enter(const T* obj) {
    EnterAddress(Identity(obj), INFINITE);
  }
  template <class T>
  static bool Enter(const T* obj, Cardinal timeout) {
    return EnterAddress(Identity(obj), timeout);
  }
  template <class T>
  static bool TryEnter(const T* obj) {
    return EnterAddress(Identity(obj), 0);
  }
  template <class T>
  static void Exit(const T* obj) {
    ExitAddress(Identity(obj));
  }
  template <class T>
  static void Enter(const Ref<T>& obj) { Enter(obj.get()); }
  template <class T>
  static bool Enter(const Ref<T>& obj, Cardinal timeout) { return Enter(obj.get(), timeout); }
  template <class T>
  static bool TryEnter(const Ref<T>& obj) { return TryEnter(obj.get()); }
  template <class T>
  static void Exit(const Ref<T>& obj) { Exit(obj.get()); }

  static bool EnterAddress(const void* address, Cardinal timeout);
  // Raises EMonitorLockException "Object lock not owned" when the calling thread does not hold the lock.
  static void ExitAddress(const void* address);

 private:
  // An object seen through any of its bases or interfaces has one lock.
  template <class T>
  static const void* Identity(const T* obj) {
    if (!obj) throw EArgumentNilException(u"Argument must not be nil");
    if constexpr (std::is_polymorphic_v<T>)
      return dynamic_cast<const void*>(obj);
    else
      return obj;
  }
};

// False for nil; otherwise tries to take the object's monitor without waiting.
template <class T>
bool SafeMonitorTryEnter(const T* obj) {
  return obj != nullptr && TMonitor::TryEnter(obj);
}
template <class T>
bool SafeMonitorTryEnter(const Ref<T>& obj) {
  return SafeMonitorTryEnter(obj.get());
}

// A value that any thread may read or replace: each access copies under the holder's own lock. Exchange hands
// back the previous value, so that it is released after the lock is left.
template <class T>
class TLockedValue {
 public:
  TLockedValue() = default;
  explicit TLockedValue(T value) : FValue(std::move(value)) {}
  TLockedValue(const TLockedValue&) = delete;
  TLockedValue& operator=(const TLockedValue&) = delete;

  T Get() const {
    std::lock_guard<std::mutex> g(FLock);
    return FValue;
  }
  T Exchange(T value) {
    std::lock_guard<std::mutex> g(FLock);
    std::swap(FValue, value);
    return value;
  }

 private:
  mutable std::mutex FLock;
  T FValue{};
};

// Holds a lock for a scope.
class TLockGuard {
 public:
  explicit TLockGuard(TCriticalSection& lock) : FLock(lock) { FLock.Enter(); }
  ~TLockGuard() { FLock.Leave(); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

 private:
  TCriticalSection& FLock;
};

// Plain field accessors: read or write one field while holding the lock that guards it.
template <class T>
T ReadLocked(std::mutex& lock, const T& field) {
  std::lock_guard<std::mutex> g(lock);
  return field;
}
template <class T, class U>
void WriteLocked(std::mutex& lock, T& field, U&& value) {
  std::lock_guard<std::mutex> g(lock);
  field = std::forward<U>(value);
}
template <class T>
T ReadLocked(TSmallLock& lock, const T& field) {
  std::lock_guard<TSmallLock> g(lock);
  return field;
}
template <class T, class U>
void WriteLocked(TSmallLock& lock, T& field, U&& value) {
  std::lock_guard<TSmallLock> g(lock);
  field = std::forward<U>(value);
}
template <class T>
T ReadLocked(TCriticalSection& lock, const T& field) {
  TLockGuard g(lock);
  return field;
}
template <class T, class U>
void WriteLocked(TCriticalSection& lock, T& field, U&& value) {
  TLockGuard g(lock);
  field = std::forward<U>(value);
}

// An event, manual-reset (stays signalled until reset, releasing every waiter) or auto-reset (each signal
// releases one waiter and resets itself).
class KX_API TEvent : public TSynchroObject {
 public:
  // Delphi's parameterless form: manual reset, not signalled.
  TEvent() : TEvent(true, false) {}
  TEvent(bool manualReset, bool initialState) : FManualReset(manualReset), FSignaled(initialState) {}

  void SetEvent();
  void ResetEvent();
  TWaitResult WaitFor(Cardinal timeout = INFINITE) override;
  void Release() override { SetEvent(); }
  bool ManualReset() const { return FManualReset; }

 private:
  const bool FManualReset;
  std::mutex FGuard;
  std::condition_variable FChanged;
  bool FSignaled;
};
using TSimpleEvent = TEvent;

// A counting semaphore. Release beyond the maximum count raises ESyncObjectException and changes nothing.
class TSemaphore : public TSynchroObject {
 public:
  explicit TSemaphore(Integer initialCount = 0, Integer maximumCount = 0x7FFFFFFF);
  void Acquire() override { WaitFor(INFINITE); }
  void Release() override { Release(1); }
  // Returns the count before the release.
  Integer Release(Integer releaseCount);
  TWaitResult WaitFor(Cardinal timeout = INFINITE) override;

 private:
  const Integer FMaximum;
  std::mutex FGuard;
  std::condition_variable FChanged;
  Integer FCount;
};

}  // namespace Kestrix
