// Cancellation tokens: one thread asks another to give up a blocking operation. The waiting side holds the
// token as ICancellationToken and waits on its handle (an eventfd, readable while the token is cancelled)
// together with its own descriptors, or calls WaitFor. The task layer's tasks share tokens of this type too.
#pragma once

#include <atomic>
#include <mutex>

#include "RTL/SyncObjs.h"

namespace Kestrix {

struct ICancellationToken : virtual IInterface {
  KX_INTERFACE_NOGUID(ICancellationToken)
  // A descriptor that polls readable while the token is cancelled; it belongs to the token (never close it).
  virtual int GetHandle() = 0;
  virtual bool IsCancelled() = 0;
  // INFINITE waits without limit.
  virtual TWaitResult WaitFor(Cardinal timeout = INFINITE) = 0;
};

struct ICancellationTokenManage : virtual ICancellationToken {
  KX_INTERFACE_NOGUID(ICancellationTokenManage)
  virtual void Reset() = 0;
  virtual void Cancel() = 0;
};

struct ICancellationTokenSource : virtual IInterface {
  KX_INTERFACE_NOGUID(ICancellationTokenSource)
  virtual void Reset() = 0;
  virtual void Cancel() = 0;
  // The same token every time.
  virtual Ref<ICancellationToken> Token() = 0;
};

// Base of every token class a host may register.
class TCancellationTokenBase : public TInterfacedObject {
 public:
  virtual int GetHandle() = 0;
  virtual bool IsCancelled() = 0;
  virtual TWaitResult WaitFor(Cardinal timeout) = 0;
  virtual void Cancel() = 0;
  virtual void Reset() = 0;
};

// Makes a new token (New<T>, not yet counted); the form of a token class a host registers.
using TCancellationTokenClass = TCancellationTokenBase* (*)();

class KX_API TCancellationToken : public TCancellationTokenBase, public virtual ICancellationTokenManage {
 public:
  TCancellationToken() = default;
  // Wakes whoever still waits on the handle, then closes it.
  ~TCancellationToken() override;
  static TCancellationTokenBase* Create();

  int GetHandle() override;
  bool IsCancelled() override { return FIsCancelled.load(std::memory_order_acquire); }
  TWaitResult WaitFor(Cardinal timeout = INFINITE) override { return FEvent.WaitFor(timeout); }
  void Cancel() override;
  void Reset() override;
  // Set while the token is cancelled: for waits through the clock seam (Clock().WaitFor).
  TEvent* Event() noexcept { return &FEvent; }

 private:
  void SignalHandle() noexcept;
  TEvent FEvent{true, false};
  std::atomic<bool> FIsCancelled{false};
  std::mutex FLock;  // guards FHandle
  int FHandle = -1;  // made by the first GetHandle
};

class TCancellationTokenSource : public TInterfacedObject, public virtual ICancellationTokenSource {
 public:
  explicit TCancellationTokenSource(Ref<ICancellationTokenManage> token) : FToken(std::move(token)) {}
  void Reset() override { FToken->Reset(); }
  void Cancel() override { FToken->Cancel(); }
  Ref<ICancellationToken> Token() override { return FToken; }

 private:
  Ref<ICancellationTokenManage> FToken;
};

class TCancellationTokenSourceFactory {
 public:
  TCancellationTokenSourceFactory() = delete;
  // A source over a new token of the registered class; Exception when the class lacks a token interface.
  static Ref<ICancellationTokenSource> Create();
  // Checks nothing here; Create does. Nil puts the default class back.
  static void RegisterTokenClass(TCancellationTokenClass tokenClass) noexcept;
};

}  // namespace Kestrix
