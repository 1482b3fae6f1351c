// Message dispatchers: each queues what its channel hands it and delivers it, in posting order, to its
// target's message dispatch, either on a worker thread of its own or on the main thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "RTL/WeakReference.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Interfaces.h"
#include "RTL/SyncObjs.h"
#include "RTL/Threads.h"

namespace Kestrix {

class KX_API TMessageDispatcherBase : public TInterfacedObject,
                               public virtual IMessageDispatcher,
                               public virtual IMessageDispatcherPost {
 public:
  // Releases the messages still queued, lowering the process-wide queue depth for each.
  ~TMessageDispatcherBase() override;

  void SetChannel(const Ref<IMessageChannel>& value) override;
  Ref<IMessageChannel> GetChannel() override { return LiveChannel(); }
  void SetTarget(TObject* value) override { FTarget.store(value, std::memory_order_release); }
  TObject* GetTarget() override { return Target(); }
  bool GetEnabled() override { return Enabled(); }
  void SetEnabled(bool value) override;

  // What the worker threads use (non-virtual, so they stay usable while the dispatcher is torn down).
  TObject* Target() const noexcept { return FTarget.load(std::memory_order_acquire); }
  bool Enabled() const noexcept { return FEnabled.load(std::memory_order_acquire); }
  Ref<IMessageChannel> LiveChannel();
  // True when nothing is queued and nothing taken by the worker waits to be handed out.
  bool QueueEmpty();
  // Moves up to n messages from the head of the queue into batch, in queue order, lowering the depth once for
  // each. With nothing queued it returns false and notes how the worker waits: asleep, so that the next message
  // queued wakes it, or (gather) gathering, so that only a queue of cWakeDepth messages or a barrier wakes it
  // before its short wait is over.
  bool TakeQueued(std::vector<Ref<IMessage>>& batch, size_t n, bool gather = false);
  // A gathering worker is woken by the message that makes the queue this long.
  static constexpr size_t cWakeDepth = 16;
  // One taken message is handed out or discarded.
  void TakenDone();

 protected:
  // Queues message unless the dispatcher is disabled or no longer delivers; true when it was queued for a
  // worker that waits and must be woken. A busy worker finds it on its next look, without a wake-up.
  bool Enqueue(const Ref<IMessage>& message);
  // Drops every queued message, lowering the depth once for each.
  void DropQueued();
  // From now on nothing is queued any more and what is queued is dropped.
  void StopQueueing();

  std::atomic<TObject*> FTarget{nullptr};
  std::deque<Ref<IMessage>> FQueue;
  Ref<IWeakReference<IMessageChannel>> FChannel;  // guarded by FLock
  TCriticalSection FLock;
  std::atomic<bool> FEnabled{true};
  bool FQueueing = true;  // guarded by FLock
  enum class TWorkerWait : uint8_t { Busy, Gathering, Asleep };
  TWorkerWait FWorkerWait = TWorkerWait::Busy;  // guarded by FLock
  std::atomic<size_t> FTaken{0};  // taken by the worker, not yet handed out
};

class TMessageDispatcherThread;
class TThreadedMessageDispatcher;
using TMessageDispatcherThreadClass = TMessageDispatcherThread* (*)(TThreadedMessageDispatcher* dispatcher);

class TThreadedMessageDispatcher : public TMessageDispatcherBase {
 public:
  // Starts the worker of GetThreadClass once every constructor has run.
  void AfterConstruction() override;
  // Disables, forgets target and channel, stops and frees the worker; the base then drops what is queued.
  ~TThreadedMessageDispatcher() override;

  // Drops the message when disabled; otherwise queues it and wakes the worker if it sleeps, or if it gathers
  // and the queue has grown to cWakeDepth.
  void PostMessage(const Ref<IMessage>& message) override;
  // Wakes the worker at once, gathering or asleep: whoever waits for what is queued.
  void WakeWorker();

  virtual TMessageDispatcherThreadClass GetThreadClass() const;
  // Called by a worker that stops for good before being asked to.
  void WorkerEnded() { StopQueueing(); }

 protected:
  TMessageDispatcherThread* FThread = nullptr;
};

// Delivers on the main thread through the synchronize queue; handler failures are swallowed.
class TUIMessageDispatcher : public TThreadedMessageDispatcher {
 public:
  TMessageDispatcherThreadClass GetThreadClass() const override;
  // Disabling also drops what is queued: a disabled user-interface dispatcher delivers nothing more.
  void SetEnabled(bool value) override;
};

class TTakenBatch;

class TMessageDispatcherThread : public TThread {
 public:
  // What a worker takes from the queue at once.
  static constexpr size_t cBatchSize = 20;
  // After a busy stretch a worker that finds the queue empty gathers for this long before it sleeps, so that
  // a steady stream of messages does not cost the poster a wake-up each.
  static constexpr Cardinal cGatherMs = 2;

  explicit TMessageDispatcherThread(TThreadedMessageDispatcher* dispatcher);
  static TMessageDispatcherThread* Create(TThreadedMessageDispatcher* dispatcher);
  void Trigger() { FTrigger.SetEvent(); }
  bool Errored() const noexcept { return FErrored.load(std::memory_order_acquire); }

 protected:
  void Execute() override;

  TThreadedMessageDispatcher* FDispatcher;  // not counted: the dispatcher owns this thread
  TEvent FTrigger{false, false};
  std::atomic<bool> FErrored{false};
};

class TMessageDispatcherUIThread : public TMessageDispatcherThread {
 public:
  using TMessageDispatcherThread::TMessageDispatcherThread;
  static TMessageDispatcherThread* Create(TThreadedMessageDispatcher* dispatcher);

 protected:
  void Execute() override;

 private:
  void Deliver(TTakenBatch& batch);
};

// A barrier through one dispatcher: a marker posted to it alone (no other observer of the channel sees it),
// and a wait until its target has handled the marker, so that every record handed to the dispatcher before
// has been delivered. The target's Dispatch gives each record to Handle first.
class KX_API TDispatcherBarrier {
 public:
  static constexpr Cardinal cMarkerID = 0x7F01;

  // Returns at once without a dispatcher or while it is disabled. On the main thread the synchronize queue is
  // served meanwhile, since a handler may wait for that thread.
  void Wait(const Ref<IMessageDispatcher>& dispatcher);
  // True when message is a marker, which is then noted as handled.
  bool Handle(const void* message);

 private:
  std::mutex FLock;
  std::condition_variable FHandled;
  uint64_t FRequested = 0;
  std::atomic<uint64_t> FDone{0};  // written under FLock; the main thread's wait reads it without
};

class KX_API TMessageDispatcherFactory {
 public:
  static Ref<IMessageDispatcher> CreateDispatcher();
  static Ref<IMessageDispatcher> CreateUIDispatcher();
};

}  // namespace Kestrix
