// A channel that forwards everything to another channel but keeps an owner id of its own: an included project
// posts its variable changes into its parent's channel stamped with its own project id.
#pragma once

#include <atomic>

#include "RTL/WeakReference.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Interfaces.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

class TKestrixMessageChannelProxy : public TWeakReferencedObject, public virtual IMessageChannel {
 public:
  // Holds AChannel strongly; raises EArgumentNilException for nil.
  explicit TKestrixMessageChannelProxy(const Ref<IMessageChannel>& AChannel);

  // With IncludeParentID, the actual channel's owner id, a comma and the own id.
  String GetOwnerID() override;
  void SetOwnerID(const String& value) override;
  bool GetIncludeParentID() override;
  void SetIncludeParentID(bool Value) override;

  bool GetEnabled() override;
  void SetEnabled(bool Value) override;
  TOnErrorMethod GetOnError() override;
  void SetOnError(TOnErrorMethod value) override;
  TChannelHelper GetQueue() override;
  void Subscribe(IMessageDispatcher* value) override;
  void UnSubscribe(IMessageDispatcher* value) override;
  void HandleError(const String& errorMessage) override;

  // Straight into the actual channel.
  void PostMessage(const Ref<IMessage>& message);

  const Ref<IMessageChannel>& ActualChannel() const { return FActualChannel; }

 private:
  Ref<IMessageChannel> FActualChannel;
  TCriticalSection FLock;  // the own id, read while another thread may set it
  String FOwnerID;
  std::atomic<bool> FIncludeParentID{false};
};

}  // namespace Kestrix
