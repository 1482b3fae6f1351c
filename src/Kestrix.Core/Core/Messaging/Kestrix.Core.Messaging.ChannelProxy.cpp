/*
 * Forwards channel calls to a wrapped channel and keeps only the owner id and its include-parent
 * flag here. Enabled state, error handler and subscribers belong to the wrapped channel, so
 * changing them here changes them for its other users.
 */
#include "Core/Messaging/Kestrix.Core.Messaging.ChannelProxy.h"

namespace Kestrix {

TKestrixMessageChannelProxy::TKestrixMessageChannelProxy(const Ref<IMessageChannel>& AChannel)
    : FActualChannel(AChannel) {
  // The forwarding methods rely on this check and dereference the channel untested.
  if (!FActualChannel) throw EArgumentNilException(u"Argument must not be nil");
}

String TKestrixMessageChannelProxy::GetOwnerID() {
  String own = ReadLocked(FLock, FOwnerID);
  if (!GetIncludeParentID()) return own;
  // Nested proxies chain, outermost parent first: "A", then "B", then "C" gives "A,B,C". An empty
  // own id still leaves the comma, as in "A,".
  return FActualChannel->GetOwnerID() + u"," + own;
}

void TKestrixMessageChannelProxy::SetOwnerID(const String& value) { WriteLocked(FLock, FOwnerID, value); }

bool TKestrixMessageChannelProxy::GetIncludeParentID() { return FIncludeParentID.load(std::memory_order_acquire); }

void TKestrixMessageChannelProxy::SetIncludeParentID(bool Value) {
  FIncludeParentID.store(Value, std::memory_order_release);
}

bool TKestrixMessageChannelProxy::GetEnabled() { return FActualChannel->GetEnabled(); }
void TKestrixMessageChannelProxy::SetEnabled(bool Value) { FActualChannel->SetEnabled(Value); }
TOnErrorMethod TKestrixMessageChannelProxy::GetOnError() { return FActualChannel->GetOnError(); }
void TKestrixMessageChannelProxy::SetOnError(TOnErrorMethod value) { FActualChannel->SetOnError(std::move(value)); }
// Records posted through this helper bypass the proxy's PostMessage.
TChannelHelper TKestrixMessageChannelProxy::GetQueue() { return FActualChannel->GetQueue(); }
void TKestrixMessageChannelProxy::Subscribe(IMessageDispatcher* value) { FActualChannel->Subscribe(value); }
void TKestrixMessageChannelProxy::UnSubscribe(IMessageDispatcher* value) { FActualChannel->UnSubscribe(value); }
void TKestrixMessageChannelProxy::HandleError(const String& errorMessage) { FActualChannel->HandleError(errorMessage); }

void TKestrixMessageChannelProxy::PostMessage(const Ref<IMessage>& message) {
  // Calls the stored procedure directly, since the helper's PostMessage template would wrap the
  // already counted message again.
  FActualChannel->GetQueue().FPostMessageProc(message);
}

}  // namespace Kestrix
