/*
 * Delivers messages to subscribed dispatchers and returns message records to the thread scope they
 * belong to for deletion. The subscriber list is replaced, not edited: a change copies it under
 * FDispatchersLock and swaps the pointer under FPostLock, while posting takes FPostLock just long
 * enough to copy the pointer. Where both locks are needed, FDispatchersLock comes first. A scope
 * opens a home for its thread, and a record last released elsewhere is queued there until the
 * scope closes.
 */
#include "Core/Messaging/Kestrix.Core.Messaging.Channel.h"

#include <algorithm>

#include "Core/Messaging/Kestrix.Core.Messaging.Control.h"

namespace Kestrix {

namespace {
bool SameDispatcher(const Ref<IMessageDispatcher>& held, IMessageDispatcher* other) {
  // Casting to void yields the address of the whole object, so two interface pointers into one
  // object match even where their own addresses differ.
  return dynamic_cast<const void*>(static_cast<IInterface*>(held.get())) ==
         dynamic_cast<const void*>(static_cast<IInterface*>(other));
}
}  // namespace

TKestrixMessageChannel::TKestrixMessageChannel()
    : FHelper(TChannelHelper::Create([this](const Ref<IMessage>& message) { PostMessage(message); })) {}

TKestrixMessageChannel::~TKestrixMessageChannel() {
  // An empty list is swapped in rather than null, because PostMessage dereferences the pointer
  // unchecked.
  std::shared_ptr<const TSubscribers> dispatchers = std::make_shared<const TSubscribers>();
  {
    TLockGuard g(FDispatchersLock);
    std::lock_guard<std::mutex> p(FPostLock);
    dispatchers.swap(FDispatchers);
  }
  // Released outside the lock: a dispatcher's destructor may call back (and finds this channel gone).
  dispatchers.reset();
}

void TKestrixMessageChannel::PostMessage(const Ref<IMessage>& message) {
  if (!GetEnabled()) return;
  TMessagingControl::PushbackIfNeeded();
  std::shared_ptr<const TSubscribers> dispatchers;
  {
    std::lock_guard<std::mutex> p(FPostLock);
    // The snapshot keeps its dispatchers alive and lets them subscribe or unsubscribe during the
    // loop; one removed meanwhile can still get this message.
    dispatchers = FDispatchers;
  }
  for (const TSubscriber& d : *dispatchers) {
    // Read again for each dispatcher, so disabling the channel midway stops the remaining
    // deliveries.
    if (!GetEnabled() || !d.Dispatcher->GetEnabled()) continue;
    if (d.Post) d.Post->PostMessage(message);
  }
}

String TKestrixMessageChannel::GetOwnerID() { return ReadLocked(FDispatchersLock, FOwnerID); }

void TKestrixMessageChannel::SetOwnerID(const String& value) { WriteLocked(FDispatchersLock, FOwnerID, value); }

TOnErrorMethod TKestrixMessageChannel::GetOnError() { return ReadLocked(FDispatchersLock, FOnError); }

void TKestrixMessageChannel::SetOnError(TOnErrorMethod value) { WriteLocked(FDispatchersLock, FOnError, std::move(value)); }

void TKestrixMessageChannel::Subscribe(IMessageDispatcher* value) {
  if (!value) return;
  TLockGuard g(FDispatchersLock);
  for (const TSubscriber& d : *FDispatchers)
    if (SameDispatcher(d.Dispatcher, value)) return;
  auto next = std::make_shared<TSubscribers>(*FDispatchers);
  Ref<IMessageDispatcher> added(value);
  // A bare pointer is enough because the Dispatcher reference in the same entry keeps the object
  // alive.
  IMessageDispatcherPost* post = Supports<IMessageDispatcherPost>(added).get();
  next->push_back({std::move(added), post});
  std::lock_guard<std::mutex> p(FPostLock);
  FDispatchers = std::move(next);
}

void TKestrixMessageChannel::UnSubscribe(IMessageDispatcher* value) {
  std::shared_ptr<const TSubscribers> previous;  // released after the lock, with the dispatcher it may hold last
  TLockGuard g(FDispatchersLock);
  const auto it = std::find_if(FDispatchers->begin(), FDispatchers->end(),
                               [value](const TSubscriber& d) { return SameDispatcher(d.Dispatcher, value); });
  if (it == FDispatchers->end()) return;
  auto next = std::make_shared<TSubscribers>();
  for (const TSubscriber& d : *FDispatchers)
    if (&d != &*it) next->push_back(d);
  std::lock_guard<std::mutex> p(FPostLock);
  previous = std::move(FDispatchers);
  FDispatchers = std::move(next);
}

void TKestrixMessageChannel::HandleError(const String& errorMessage) {
  // The handler is copied out first and runs without the lock, so it may itself set another
  // handler.
  TOnErrorMethod handler = GetOnError();
  if (handler) handler(errorMessage);
}

Ref<IMessageChannel> TMessageChannelFactory::CreateChannel() { return Make<TKestrixMessageChannel>(); }

namespace {

thread_local TMessageHome* tOpenHome = nullptr;

// Closed homes, for the next thread that opens one.
std::mutex& HomePoolLock() {
  static std::mutex lock;
  return lock;
}
std::vector<TMessageHome*>& HomePool() {
  static auto* pool = new std::vector<TMessageHome*>();  // never freed: records may name its homes to the end
  return *pool;
}

}  // namespace

TMessageHome* TMessageHome::Current() noexcept { return tOpenHome; }

bool TMessageHome::TakeBack(TInterfacedObject* obj) noexcept {
  // Testing FOpen and queueing under one lock means nothing can be added after the scope has
  // closed. On false the caller still owns the object and must delete it.
  std::lock_guard<std::mutex> hold(FLock);
  if (!FOpen) return false;
  try {
    FReturned.push_back(obj);
  } catch (...) {
    return false;
  }
  FHasReturned.store(true, std::memory_order_release);
  return true;
}

void TMessageHome::FreeAll() noexcept {
  std::vector<TInterfacedObject*> returned;
  {
    std::lock_guard<std::mutex> hold(FLock);
    // The list is taken out before deleting because a destructor may release another record of
    // this home, which would lock FLock again through TakeBack.
    returned.swap(FReturned);
    FHasReturned.store(false, std::memory_order_relaxed);
  }
  for (TInterfacedObject* obj : returned) delete obj;
  // The list's block stays with this thread for the next ones.
  std::lock_guard<std::mutex> hold(FLock);
  // The emptied list goes back only if nothing was queued meanwhile; otherwise the swap would lose
  // those records.
  if (FReturned.empty()) {
    returned.clear();
    FReturned.swap(returned);
  }
}

TScopedMessageHome::TScopedMessageHome() {
  // FHome stays null in a nested scope, which tells its destructor to leave the outer home open.
  if (tOpenHome) return;  // the outer scope's home serves
  {
    std::lock_guard<std::mutex> hold(HomePoolLock());
    auto& pool = HomePool();
    if (!pool.empty()) {
      FHome = pool.back();
      pool.pop_back();
    }
  }
  if (!FHome) FHome = new TMessageHome();
  {
    std::lock_guard<std::mutex> hold(FHome->FLock);
    FHome->FOpen = true;
  }
  tOpenHome = FHome;
}

TScopedMessageHome::~TScopedMessageHome() {
  if (!FHome) return;
  tOpenHome = nullptr;
  {
    std::lock_guard<std::mutex> hold(FHome->FLock);
    FHome->FOpen = false;  // from here a record let go of elsewhere is deleted there
  }
  // Runs after closing, so the queue can no longer grow, and before pooling, so no other thread
  // opens the home while it is being emptied.
  FHome->FreeAll();
  std::lock_guard<std::mutex> hold(HomePoolLock());
  try {
    HomePool().push_back(FHome);
  } catch (...) {
    // Left out of the pool: a later thread makes a home of its own.
  }
}

Integer TMessageObject::_Release() noexcept {
  Integer remaining = 0;
  if (!ReleaseLast(remaining)) return remaining;
  // A record of home A last released on a thread with home B open is queued in A; released on A's
  // own thread, or once A is closed, it is deleted at once.
  if (FHome && FHome != tOpenHome && FHome->TakeBack(this)) return 0;
  delete this;
  return 0;
}

}  // namespace Kestrix
