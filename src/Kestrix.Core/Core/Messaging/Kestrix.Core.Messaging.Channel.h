// The message channel: producers post to it from any thread; it hands every message to its subscribed
// dispatchers, which it keeps alive.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "RTL/WeakReference.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Interfaces.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

class TKestrixMessageChannel : public TWeakReferencedObject,
                               public virtual IMessageChannelPost,
                               public virtual IMessageChannel {
 public:
  TKestrixMessageChannel();
  ~TKestrixMessageChannel() override;

  // Back-pressure first (see TMessagingControl), then the same message to every enabled dispatcher in
  // subscription order; delivery happens outside the lock, on the list as it was when the post began.
  void PostMessage(const Ref<IMessage>& message) override;

  bool GetEnabled() override { return FEnabled.load(std::memory_order_acquire); }
  void SetEnabled(bool Value) override { FEnabled.store(Value, std::memory_order_release); }
  String GetOwnerID() override;
  void SetOwnerID(const String& value) override;
  TOnErrorMethod GetOnError() override;
  void SetOnError(TOnErrorMethod value) override;
  bool GetIncludeParentID() override { return FIncludeParentID.load(std::memory_order_acquire); }
  void SetIncludeParentID(bool Value) override { FIncludeParentID.store(Value, std::memory_order_release); }
  TChannelHelper GetQueue() override { return FHelper; }
  void Subscribe(IMessageDispatcher* value) override;
  void UnSubscribe(IMessageDispatcher* value) override;
  void HandleError(const String& errorMessage) override;

 private:
  struct TSubscriber {
    Ref<IMessageDispatcher> Dispatcher;
    IMessageDispatcherPost* Post;  // of Dispatcher, which the entry keeps alive
  };
  using TSubscribers = std::vector<TSubscriber>;

  TCriticalSection FDispatchersLock;  // also guards the owner id and the error handler
  // Replaced, never changed, so that a post takes the list with one count under a short lock.
  std::shared_ptr<const TSubscribers> FDispatchers = std::make_shared<const TSubscribers>();
  std::mutex FPostLock;  // guards the pointer FDispatchers; taken under FDispatchersLock, never the other way
  std::atomic<bool> FEnabled{true};
  TOnErrorMethod FOnError;
  String FOwnerID;
  std::atomic<bool> FIncludeParentID{false};
  TChannelHelper FHelper;
};

class KX_API TMessageChannelFactory {
 public:
  static Ref<IMessageChannel> CreateChannel();
};

}  // namespace Kestrix
