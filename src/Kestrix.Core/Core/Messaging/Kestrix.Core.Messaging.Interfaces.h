// The message bus's contracts: a producer posts a message to a channel, the channel hands it to every
// subscribed dispatcher, and each dispatcher delivers it later to its target object by the message's id.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include "RTL/SysUtils.h"

namespace Kestrix {

// A message object owns its record; the record's first 16-bit word is the message id.
struct IMessage : virtual IInterface {
  KX_INTERFACE(IMessage, "{8E3E653D-D9B7-4B2B-81FA-9E6A035B3D4B}")
  virtual void* MessagePtr() = 0;
};

using TOnErrorMethod = std::function<void(const String& errorMessage)>;
using TPostMessageProc = std::function<void(const Ref<IMessage>& message)>;

// Copies a message record into a counted message object.
template <class T>
class TKXMessageWrapper : public TInterfacedObject, public virtual IMessage {
 public:
  explicit TKXMessageWrapper(const T& msg) : FMsgData(msg) {}
  explicit TKXMessageWrapper(T&& msg) : FMsgData(std::move(msg)) {}
  void* MessagePtr() override { return &FMsgData; }

 private:
  T FMsgData;
};

// A channel's posting operation, handed out so that producers post records by value.
struct TChannelHelper {
  TPostMessageProc FPostMessageProc;

  // Raises EAssertionFailed "proc cannot be nil!" for an empty proc.
  static TChannelHelper Create(TPostMessageProc proc) {
    if (!proc) throw EAssertionFailed(u"proc cannot be nil!");
    return TChannelHelper{std::move(proc)};
  }
  // Posts a copy of msg; the caller's record is not kept.
  template <class T>
  void PostMessage(const T& msg) const {
    FPostMessageProc(Ref<IMessage>(New<TKXMessageWrapper<T>>(msg)));
  }
  // A record made for the post alone moves in: its texts are not copied again.
  template <class T>
    requires(!std::is_lvalue_reference_v<T>)
  void PostMessage(T&& msg) const {
    FPostMessageProc(Ref<IMessage>(New<TKXMessageWrapper<T>>(std::move(msg))));
  }
};

struct IMessageDispatcher;

struct IMessageChannel : virtual IInterface {
  KX_INTERFACE(IMessageChannel, "{1C1C844F-A48B-4546-8E5B-C0B056F6343A}")
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool Value) = 0;
  virtual String GetOwnerID() = 0;
  virtual void SetOwnerID(const String& value) = 0;
  virtual TOnErrorMethod GetOnError() = 0;
  virtual void SetOnError(TOnErrorMethod value) = 0;
  virtual bool GetIncludeParentID() = 0;
  virtual void SetIncludeParentID(bool Value) = 0;
  virtual TChannelHelper GetQueue() = 0;
  // Dispatchers are passed uncounted, as a dispatcher passes itself (also from its destructor).
  virtual void Subscribe(IMessageDispatcher* value) = 0;
  virtual void UnSubscribe(IMessageDispatcher* value) = 0;
  virtual void HandleError(const String& errorMessage) = 0;
};

struct IMessageChannelPost : virtual IInterface {
  KX_INTERFACE(IMessageChannelPost, "{63A6480D-67E5-42C3-853B-2E6843715BC4}")
  virtual void PostMessage(const Ref<IMessage>& message) = 0;
};

struct IMessageDispatcher : virtual IInterface {
  KX_INTERFACE(IMessageDispatcher, "{20D6B29C-242C-4BF5-BE2D-7CD755927BC5}")
  virtual void SetChannel(const Ref<IMessageChannel>& value) = 0;
  virtual Ref<IMessageChannel> GetChannel() = 0;
  // The target is not counted: its owner keeps it alive and clears it before it goes.
  virtual void SetTarget(TObject* value) = 0;
  virtual TObject* GetTarget() = 0;
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool value) = 0;
};

struct IMessageDispatcherPost : virtual IInterface {
  KX_INTERFACE(IMessageDispatcherPost, "{58C8F6CF-C9B5-4EBB-9972-06B4902A43E2}")
  virtual void PostMessage(const Ref<IMessage>& message) = 0;
};

}  // namespace Kestrix
