// The message channel: producers post to it from any thread; it hands every message to its subscribed
// dispatchers, which it keeps alive.
#pragma once

#include <atomic>
#include <vector>

#include "Core/Classes/Kestrix.Core.Classes.WeakReference.h"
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
  // subscription order; the dispatcher list is copied so that delivery happens outside its lock.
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
  TCriticalSection FDispatchersLock;  // also guards the owner id and the error handler
  std::vector<Ref<IMessageDispatcher>> FDispatchers;
  std::atomic<bool> FEnabled{true};
  TOnErrorMethod FOnError;
  String FOwnerID;
  std::atomic<bool> FIncludeParentID{false};
  TChannelHelper FHelper;
};

class TMessageChannelFactory {
 public:
  static Ref<IMessageChannel> CreateChannel();
};

}  // namespace Kestrix
