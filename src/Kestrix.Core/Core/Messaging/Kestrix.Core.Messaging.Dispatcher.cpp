#include "Core/Messaging/Kestrix.Core.Messaging.Dispatcher.h"

#include "Core/Messaging/Kestrix.Core.Messaging.Control.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"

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
  return FQueue.empty();
}

std::vector<Ref<IMessage>> TMessageDispatcherBase::DequeueAtMost(size_t n) {
  std::vector<Ref<IMessage>> batch;
  TLockGuard g(FLock);
  while (batch.size() < n && !FQueue.empty()) {
    batch.push_back(std::move(FQueue.front()));
    FQueue.pop_front();
    TMessagingControl::DecrementGlobalQueueDepth();
  }
  return batch;
}

bool TMessageDispatcherBase::Enqueue(const Ref<IMessage>& message) {
  TLockGuard g(FLock);
  // Checked again under the lock, so that nothing slips in after a disabling dispatcher dropped its queue.
  if (!Enabled() || !FQueueing) return false;
  FQueue.push_back(message);
  TMessagingControl::IncrementGlobalQueueDepth();
  return true;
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

TMessageDispatcherThread::TMessageDispatcherThread(TThreadedMessageDispatcher* dispatcher)
    : TThread(false), FDispatcher(dispatcher) {}

TMessageDispatcherThread* TMessageDispatcherThread::Create(TThreadedMessageDispatcher* dispatcher) {
  return New<TMessageDispatcherThread>(dispatcher);
}

void TMessageDispatcherThread::Execute() {
  try {
    while (!Terminated()) {
      FTrigger.WaitFor(INFINITE);
      if (Terminated()) break;
      while (!Terminated() && !FDispatcher->QueueEmpty()) {
        const auto batch = FDispatcher->DequeueAtMost(cBatchSize);
        for (const auto& message : batch) {
          TObject* target = FDispatcher->Target();
          if (!target) break;  // the rest of the batch is discarded
          try {
            target->Dispatch(message->MessagePtr());
          } catch (const Exception& e) {
            if (auto channel = FDispatcher->LiveChannel()) channel->HandleError(e.Message());
          }
        }
      }
    }
  } catch (...) {
    // Any other failure ends the worker; its dispatcher then stops queueing what nobody would deliver.
    FErrored.store(true, std::memory_order_release);
    FDispatcher->WorkerEnded();
    FDispatcher = nullptr;
    throw;
  }
  FDispatcher = nullptr;
}

TMessageDispatcherThread* TMessageDispatcherUIThread::Create(TThreadedMessageDispatcher* dispatcher) {
  return New<TMessageDispatcherUIThread>(dispatcher);
}

void TMessageDispatcherUIThread::Execute() {
  while (!Terminated()) {
    FTrigger.WaitFor(INFINITE);
    if (Terminated()) break;
    while (!Terminated() && !FDispatcher->QueueEmpty() && FDispatcher->Enabled()) {
      const auto batch = FDispatcher->DequeueAtMost(cBatchSize);
      // A batch taken while disabled or without target is discarded.
      if (FDispatcher->Enabled() && FDispatcher->Target() && !batch.empty()) {
        Synchronize([this, &batch] { Deliver(batch); });
        Sleep(1);  // lets the main thread do other work between batches
      }
    }
  }
  FDispatcher = nullptr;
}

void TMessageDispatcherUIThread::Deliver(const std::vector<Ref<IMessage>>& batch) {
  for (const auto& message : batch) {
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
  const bool mainThread = IsMainThread();
  std::unique_lock<std::mutex> lock(FLock);
  while (FDone < marker.Ticket) {
    if (mainThread) {
      lock.unlock();
      CheckSynchronize(0);
      lock.lock();
      FHandled.wait_for(lock, std::chrono::milliseconds(2), [&] { return FDone >= marker.Ticket; });
    } else {
      FHandled.wait(lock, [&] { return FDone >= marker.Ticket; });
    }
  }
}

bool TDispatcherBarrier::Handle(const void* message) {
  const auto* marker = static_cast<const TBarrierMarker*>(message);
  if (marker->MsgID != cMarkerID) return false;
  {
    std::lock_guard<std::mutex> g(FLock);
    if (marker->Ticket > FDone) FDone = marker->Ticket;
  }
  FHandled.notify_all();
  return true;
}

}  // namespace Kestrix
