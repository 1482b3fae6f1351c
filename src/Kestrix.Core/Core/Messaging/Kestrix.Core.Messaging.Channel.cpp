#include "Core/Messaging/Kestrix.Core.Messaging.Channel.h"

#include <algorithm>

#include "Core/Messaging/Kestrix.Core.Messaging.Control.h"

namespace Kestrix {

namespace {
bool SameDispatcher(const Ref<IMessageDispatcher>& held, IMessageDispatcher* other) {
  return dynamic_cast<const void*>(static_cast<IInterface*>(held.get())) ==
         dynamic_cast<const void*>(static_cast<IInterface*>(other));
}
}  // namespace

TKestrixMessageChannel::TKestrixMessageChannel()
    : FHelper(TChannelHelper::Create([this](const Ref<IMessage>& message) { PostMessage(message); })) {}

TKestrixMessageChannel::~TKestrixMessageChannel() {
  std::vector<Ref<IMessageDispatcher>> dispatchers;
  {
    TLockGuard g(FDispatchersLock);
    dispatchers.swap(FDispatchers);
  }
  // Released outside the lock: a dispatcher's destructor may call back (and finds this channel gone).
  dispatchers.clear();
}

void TKestrixMessageChannel::PostMessage(const Ref<IMessage>& message) {
  if (!GetEnabled()) return;
  TMessagingControl::PushbackIfNeeded();
  std::vector<Ref<IMessageDispatcher>> dispatchers;
  {
    TLockGuard g(FDispatchersLock);
    dispatchers = FDispatchers;
  }
  for (const auto& d : dispatchers) {
    if (!GetEnabled() || !d->GetEnabled()) continue;
    if (auto post = Supports<IMessageDispatcherPost>(d)) post->PostMessage(message);
  }
}

String TKestrixMessageChannel::GetOwnerID() { return ReadLocked(FDispatchersLock, FOwnerID); }

void TKestrixMessageChannel::SetOwnerID(const String& value) { WriteLocked(FDispatchersLock, FOwnerID, value); }

TOnErrorMethod TKestrixMessageChannel::GetOnError() { return ReadLocked(FDispatchersLock, FOnError); }

void TKestrixMessageChannel::SetOnError(TOnErrorMethod value) { WriteLocked(FDispatchersLock, FOnError, std::move(value)); }

void TKestrixMessageChannel::Subscribe(IMessageDispatcher* value) {
  if (!value) return;
  TLockGuard g(FDispatchersLock);
  for (const auto& d : FDispatchers)
    if (SameDispatcher(d, value)) return;
  FDispatchers.emplace_back(value);
}

void TKestrixMessageChannel::UnSubscribe(IMessageDispatcher* value) {
  Ref<IMessageDispatcher> removed;  // released after the lock
  TLockGuard g(FDispatchersLock);
  auto it = std::find_if(FDispatchers.begin(), FDispatchers.end(),
                         [value](const Ref<IMessageDispatcher>& d) { return SameDispatcher(d, value); });
  if (it == FDispatchers.end()) return;
  removed = std::move(*it);
  FDispatchers.erase(it);
}

void TKestrixMessageChannel::HandleError(const String& errorMessage) {
  TOnErrorMethod handler = GetOnError();
  if (handler) handler(errorMessage);
}

Ref<IMessageChannel> TMessageChannelFactory::CreateChannel() { return Make<TKestrixMessageChannel>(); }

}  // namespace Kestrix
