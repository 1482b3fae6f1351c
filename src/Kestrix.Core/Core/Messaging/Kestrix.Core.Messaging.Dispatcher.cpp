#include "Core/Messaging/Kestrix.Core.Messaging.Dispatcher.h"

#include <algorithm>

#include "Core/Messaging/Kestrix.Core.Messaging.Control.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"
#include "RTL/Clock.h"

namespace Kestrix {

// ---- TMessageDispatcherBase ---------------------------------------------------------------------------------

TMessageDispatcherBase::~TMessageDispatcherBase() { DropQueued(); }

void TMessageDispatcherBase::SetChannel(const Ref<IMessageChannel>& value) {
  Ref<IMessageChannel> held = LiveChannel();
  if (held == value) return;
  if (held) held->UnSubscribe(this);
  {
    TLockGuard g(FLock);
    FChannel = value ? MakeWeak<IMessageChannel>(value) : nullptr;
  }
  if (value) value->Subscribe(this);
}

void TMessageDispatcherBase::SetEnabled(bool value) {
  TLockGuard g(FLock);
  FEnabled.store(value, std::memory_order_release);
}

Ref<IMessageChannel> TMessageDispatcherBase::LiveChannel() {
  Ref<IWeakReference<IMessageChannel>> channel;
  {
    TLockGuard g(FLock);
    channel = FChannel;
  }
  return channel ? channel->Data() : nullptr;
}

bool TMessageDispatcherBase::QueueEmpty() {
  TLockGuard g(FLock);
  return FQueue.empty() && FTaken.load(std::memory_order_acquire) == 0;
}

bool TMessageDispatcherBase::TakeQueued(std::vector<Ref<IMessage>>& batch, size_t n, bool gather) {
  batch.clear();
  TLockGuard g(FLock);
  if (FQueue.empty()) {
    FWorkerWait = gather ? TWorkerWait::Gathering : TWorkerWait::Asleep;
    return false;
  }
  FWorkerWait = TWorkerWait::Busy;
  const size_t count = std::min(n, FQueue.size());
  batch.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    batch.push_back(std::move(FQueue.front()));
    FQueue.pop_front();
    TMessagingControl::DecrementGlobalQueueDepth();
  }
  FTaken.fetch_add(count, std::memory_order_acq_rel);
  return true;
}

void TMessageDispatcherBase::TakenDone() { FTaken.fetch_sub(1, std::memory_order_acq_rel); }

bool TMessageDispatcherBase::Enqueue(const Ref<IMessage>& message) {
  TLockGuard g(FLock);
  // Checked again under the lock, so that nothing slips in after a disabling dispatcher dropped its queue.
  if (!Enabled() || !FQueueing) return false;
  FQueue.push_back(message);
  TMessagingControl::IncrementGlobalQueueDepth();
  const bool wake = FWorkerWait == TWorkerWait::Asleep ||
                    (FWorkerWait == TWorkerWait::Gathering && FQueue.size() >= cWakeDepth);
  if (wake) FWorkerWait = TWorkerWait::Busy;
  return wake;
}

void TMessageDispatcherBase::DropQueued() {
  std::deque<Ref<IMessage>> dropped;  // released outside the lock
  TLockGuard g(FLock);
  dropped.swap(FQueue);
  // Messages that will never be delivered must not keep holding producers back.
  for (size_t i = 0; i < dropped.size(); ++i) TMessagingControl::DecrementGlobalQueueDepth();
}

void TMessageDispatcherBase::StopQueueing() {
  {
    TLockGuard g(FLock);
    FQueueing = false;
  }
  DropQueued();
}

// ---- TThreadedMessageDispatcher -----------------------------------------------------------------------------

void TThreadedMessageDispatcher::AfterConstruction() {
  TMessageDispatcherBase::AfterConstruction();
  FThread = GetThreadClass()(this);
}

TThreadedMessageDispatcher::~TThreadedMessageDispatcher() {
  FEnabled.store(false, std::memory_order_release);
  FTarget.store(nullptr, std::memory_order_release);
  TMessageDispatcherBase::SetChannel(nullptr);
  if (FThread) {
    FThread->Terminate();
    FThread->Trigger();
    try {
      FThread->WaitFor();
    } catch (...) {
      // Only work of others, pumped while waiting on the main thread, raises here; the thread has ended.
    }
    FThread->Free();
    FThread = nullptr;
  }
}

void TThreadedMessageDispatcher::PostMessage(const Ref<IMessage>& message) {
  if (!Enabled()) return;
  if (Enqueue(message) && FThread) FThread->Trigger();
}

void TThreadedMessageDispatcher::WakeWorker() {
  {
    TLockGuard g(FLock);
    FWorkerWait = TWorkerWait::Busy;
  }
  if (FThread) FThread->Trigger();
}

TMessageDispatcherThreadClass TThreadedMessageDispatcher::GetThreadClass() const {
  return &TMessageDispatcherThread::Create;
}

// ---- TUIMessageDispatcher -----------------------------------------------------------------------------------

TMessageDispatcherThreadClass TUIMessageDispatcher::GetThreadClass() const {
  return &TMessageDispatcherUIThread::Create;
}

void TUIMessageDispatcher::SetEnabled(bool value) {
  TMessageDispatcherBase::SetEnabled(value);
  if (!value) DropQueued();
}

// ---- Worker threads -----------------------------------------------------------------------------------------

// The messages one worker took, handed out in order; those not handed out (a target gone, a failure) no longer
// count as waiting once it goes.
class TTakenBatch {
 public:
  TTakenBatch(TMessageDispatcherBase& dispatcher, std::vector<Ref<IMessage>>& messages)
      : FDispatcher(dispatcher), FMessages(messages) {}
  ~TTakenBatch() {
    for (; FNext < FMessages.size(); ++FNext) FDispatcher.TakenDone();
    FMessages.clear();
  }
  TTakenBatch(const TTakenBatch&) = delete;
  TTakenBatch& operator=(const TTakenBatch&) = delete;

  // The next message, no longer counted as waiting; null after the last.
  IMessage* Next() {
    if (FNext == FMessages.size()) return nullptr;
    FDispatcher.TakenDone();
    return FMessages[FNext++].get();
  }

 private:
  TMessageDispatcherBase& FDispatcher;
  std::vector<Ref<IMessage>>& FMessages;
  size_t FNext = 0;
};

TMessageDispatcherThread::TMessageDispatcherThread(TThreadedMessageDispatcher* dispatcher)
    : TThread(false), FDispatcher(dispatcher) {}

TMessageDispatcherThread* TMessageDispatcherThread::Create(TThreadedMessageDispatcher* dispatcher) {
  return New<TMessageDispatcherThread>(dispatcher);
}

void TMessageDispatcherThread::Execute() {
  std::vector<Ref<IMessage>> messages;
  bool gather = false;
  try {
    while (!Terminated()) {
      // Goes on while anything is queued; run dry after a batch, it gathers for a moment, then waits until the
      // next message wakes it.
      if (!FDispatcher->TakeQueued(messages, cBatchSize, gather)) {
        if (gather)
          SystemClock().WaitFor(&FTrigger, cGatherMs);
        else
          FTrigger.WaitFor(INFINITE);
        gather = false;
        continue;
      }
      gather = true;
      TTakenBatch batch(*FDispatcher, messages);
      while (IMessage* message = batch.Next()) {
        TObject* target = FDispatcher->Target();
        if (!target) break;  // the rest of the batch is discarded
        try {
          target->Dispatch(message->MessagePtr());
        } catch (const Exception& e) {
          if (auto channel = FDispatcher->LiveChannel()) channel->HandleError(e.Message());
        }
      }
    }
  } catch (...) {
    // Any other failure ends the worker; its dispatcher then stops queueing what nobody would deliver. Whoever
    // sees the worker errored finds the queue closed already.
    FDispatcher->WorkerEnded();
    FErrored.store(true, std::memory_order_release);
    FDispatcher = nullptr;
    throw;
  }
  FDispatcher = nullptr;
}

TMessageDispatcherThread* TMessageDispatcherUIThread::Create(TThreadedMessageDispatcher* dispatcher) {
  return New<TMessageDispatcherUIThread>(dispatcher);
}

void TMessageDispatcherUIThread::Execute() {
  std::vector<Ref<IMessage>> messages;
  while (!Terminated()) {
    if (!FDispatcher->TakeQueued(messages, cBatchSize)) {
      FTrigger.WaitFor(INFINITE);
      continue;
    }
    TTakenBatch batch(*FDispatcher, messages);
    // A batch taken while disabled or without target is discarded.
    if (FDispatcher->Enabled() && FDispatcher->Target()) {
      Synchronize([this, &batch] { Deliver(batch); });
      SystemClock().Sleep(1);  // lets the main thread do other work between batches, whatever clock is read
    }
  }
  FDispatcher = nullptr;
}

void TMessageDispatcherUIThread::Deliver(TTakenBatch& batch) {
  while (IMessage* message = batch.Next()) {
    if (!FDispatcher->Enabled() || Terminated()) return;
    TObject* target = FDispatcher->Target();
    if (!target) return;
    void* record = nullptr;
    try {
      record = message->MessagePtr();
    } catch (...) {
    }
    if (!record) continue;
    try {
      target->Dispatch(record);
    } catch (...) {
      // The user-interface variant swallows handler failures.
    }
  }
}

// ---- Factory ------------------------------------------------------------------------------------------------

Ref<IMessageDispatcher> TMessageDispatcherFactory::CreateDispatcher() {
  return Make<TThreadedMessageDispatcher>();
}

Ref<IMessageDispatcher> TMessageDispatcherFactory::CreateUIDispatcher() { return Make<TUIMessageDispatcher>(); }

// ---- Barrier -----------------------------------------------------------------------------------------------

namespace {

struct TBarrierMarker {
  Cardinal MsgID = TDispatcherBarrier::cMarkerID;
  TMessageFiller Dummy{};
  uint64_t Ticket = 0;
};

}  // namespace

void TDispatcherBarrier::Wait(const Ref<IMessageDispatcher>& dispatcher) {
  const Ref<IMessageDispatcherPost> post = Supports<IMessageDispatcherPost>(dispatcher);
  if (!post || !dispatcher->GetEnabled()) return;
  TBarrierMarker marker;
  {
    std::lock_guard<std::mutex> g(FLock);
    marker.Ticket = ++FRequested;
  }
  post->PostMessage(Ref<IMessage>(New<TKXMessageWrapper<TBarrierMarker>>(marker)));
  // The waiter must not wait out a gathering worker.
  if (auto* threaded = dynamic_cast<TThreadedMessageDispatcher*>(dispatcher.get())) threaded->WakeWorker();
  const auto handled = [&] { return FDone.load(std::memory_order_acquire) >= marker.Ticket; };
  if (IsMainThread()) {
    // Handle wakes the synchronize queue's waiters too.
    WaitServingSynchronize(handled, INFINITE);
    return;
  }
  std::unique_lock<std::mutex> lock(FLock);
  FHandled.wait(lock, handled);
}

bool TDispatcherBarrier::Handle(const void* message) {
  // Only the id is read before the type is known: other records may be less strictly aligned than a marker.
  if (*static_cast<const Cardinal*>(message) != cMarkerID) return false;
  const auto* marker = static_cast<const TBarrierMarker*>(message);
  {
    std::lock_guard<std::mutex> g(FLock);
    if (marker->Ticket > FDone.load(std::memory_order_relaxed)) FDone.store(marker->Ticket, std::memory_order_release);
  }
  FHandled.notify_all();
  WakeSynchronizeWaiters();
  return true;
}

}  // namespace Kestrix
