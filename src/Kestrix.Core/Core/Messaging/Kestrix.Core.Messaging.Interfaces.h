// The message bus's contracts: a producer posts a message to a channel, the channel hands it to every
// subscribed dispatcher, and each dispatcher delivers it later to its target object by the message's id.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "RTL/SysUtils.h"

namespace Kestrix {

// A message object owns its record; the record's first 16-bit word is the message id.
struct IMessage : virtual IInterface {
  KX_INTERFACE(IMessage, "{8E3E653D-D9B7-4B2B-81FA-9E6A035B3D4B}")
  virtual void* MessagePtr() = 0;
};

using TOnErrorMethod = std::function<void(const String& errorMessage)>;
using TPostMessageProc = std::function<void(const Ref<IMessage>& message)>;

// The thread that made a run's records frees them. A record's texts come from its maker's heap; let go of on the
// log's or the console's thread, each block would go back to that heap under the lock its maker takes at every
// allocation, and the maker's small-block cache would never refill. A thread opens a home for a stretch of
// posting (TScopedMessageHome); a record whose last reference goes on another thread is handed back to the open
// home it was made under, which frees what came back at its next post and at its close. Once closed, a home
// frees nothing more: a record handed back then is deleted where it was let go of. Homes are never freed (a new
// thread takes a closed one), so a record can always reach the home it names.
class KX_API TMessageHome {
 public:
  // This thread's open home, or null.
  static TMessageHome* Current() noexcept;
  // From another thread: keeps obj (counted down to 0 and marked dying) for its home thread to delete; false
  // when the home is closed, and the caller deletes it.
  bool TakeBack(TInterfacedObject* obj) noexcept;
  // On the home thread: deletes what was handed back.
  void FreeReturned() noexcept {
    if (FHasReturned.load(std::memory_order_acquire)) FreeAll();
  }

 private:
  friend class TScopedMessageHome;
  void FreeAll() noexcept;
  std::mutex FLock;
  std::vector<TInterfacedObject*> FReturned;
  std::atomic<bool> FHasReturned{false};
  bool FOpen = false;
};

// Opens this thread's home for the scope (nested scopes share the outer one) and closes it at the end, freeing
// what came back.
class KX_API TScopedMessageHome {
 public:
  TScopedMessageHome();
  ~TScopedMessageHome();
  TScopedMessageHome(const TScopedMessageHome&) = delete;
  TScopedMessageHome& operator=(const TScopedMessageHome&) = delete;

 private:
  TMessageHome* FHome = nullptr;
};

// A counted message object that goes back to its home to be freed.
class KX_API TMessageObject : public TInterfacedObject, public virtual IMessage {
 public:
  Integer _Release() noexcept override;

 private:
  TMessageHome* const FHome = TMessageHome::Current();
};

// Copies a message record into a counted message object, or takes over one made for posting.
template <class T>
class TKXMessageWrapper : public TMessageObject {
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
  // Posts a copy of msg; the caller's record is not kept. A record handed over as a temporary is moved in, so
  // its texts are not copied once more on the posting thread (a run thread posts five records an action).
  template <class T>
  void PostMessage(T&& msg) const {
    if (TMessageHome* home = TMessageHome::Current()) home->FreeReturned();
    FPostMessageProc(Ref<IMessage>(New<TKXMessageWrapper<std::remove_cvref_t<T>>>(std::forward<T>(msg))));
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
