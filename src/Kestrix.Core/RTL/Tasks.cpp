#include "RTL/Tasks.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "RTL/Clock.h"
#include "RTL/Threads.h"

namespace Kestrix {

namespace {

using SteadyClock = std::chrono::steady_clock;

SteadyClock::time_point DeadlineAfter(Cardinal timeout) {
  if (timeout == INFINITE) return SteadyClock::time_point::max();
  return SteadyClock::now() + std::chrono::milliseconds(timeout);
}

// Whole milliseconds until t, at least 1 while t lies ahead, so that a wait never returns early for good.
Cardinal MillisecondsUntil(SteadyClock::time_point t) {
  if (t == SteadyClock::time_point::max()) return INFINITE;
  const auto now = SteadyClock::now();
  if (t <= now) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - now).count();
  return ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<Cardinal>(ms);
}

// Handlers waiting to run on one thread: a task's message loop runs them, any other thread runs them in Pump.
class TInbox {
 public:
  explicit TInbox(TThreadID owner) : FOwner(owner) {}

  void SetOwner(TThreadID owner) { FOwner.store(owner, std::memory_order_release); }
  // What reaches a closed inbox is dropped, after the lock is left.
  void Post(std::function<void()> item) {
    {
      std::lock_guard<std::mutex> g(FLock);
      if (FClosed) return;
      FItems.push_back(std::move(item));
      FCount.fetch_add(1, std::memory_order_release);
    }
    Wake();
  }
  // Signals the owner's wait; on the main thread that wait serves the synchronize queue.
  void Wake() {
    FWake.SetEvent();
    if (FOwner.load(std::memory_order_acquire) == MainThreadID()) WakeSynchronizeWaiters();
  }
  bool HasItems() const { return FCount.load(std::memory_order_acquire) > 0; }
  // Runs what is queued now, in order; an exception leaves with the rest still queued.
  bool RunPending() {
    size_t n = FCount.load(std::memory_order_acquire);
    bool ran = false;
    while (n-- > 0) {
      std::function<void()> item;
      {
        std::lock_guard<std::mutex> g(FLock);
        if (FItems.empty()) break;
        item = std::move(FItems.front());
        FItems.pop_front();
        FCount.fetch_sub(1, std::memory_order_release);
      }
      ran = true;
      item();
    }
    return ran;
  }
  // Waits on the owner's signal; true when it came within timeout ms.
  bool WaitWake(Cardinal timeout) { return FWake.WaitFor(timeout) == wrSignaled; }
  // For a thread that pumps no more: drops what is queued and what comes later.
  void Close() {
    std::deque<std::function<void()>> dropped;  // released outside the lock
    std::lock_guard<std::mutex> g(FLock);
    FClosed = true;
    dropped.swap(FItems);
    FCount.store(0, std::memory_order_release);
  }

 private:
  std::mutex FLock;
  bool FClosed = false;
  std::deque<std::function<void()>> FItems;
  std::atomic<size_t> FCount{0};
  std::atomic<TThreadID> FOwner;
  TEvent FWake{false, false};
};

thread_local std::shared_ptr<TInbox> tInbox;

std::shared_ptr<TInbox> CurrentInbox() {
  if (!tInbox) tInbox = std::make_shared<TInbox>(GetCurrentThreadId());
  return tInbox;
}

[[noreturn]] void RaiseStarted() { throw EThread(u"A task is set up before it starts"); }

class TTaskControl;

// Due times are ticks of the engine's clock, so that a test clock decides when a timer is due.
struct TTimer {
  Integer ID;
  Cardinal Interval;
  Word MessageID;
  uint64_t Due;
};

// What the task's thread, its endpoints and its control share.
class TTaskCore : public TInterfacedObject, public virtual ITask {
 public:
  TTaskCore(String name, Ref<ITaskWorker> worker, TTaskProcedure procedure)
      : FName(std::move(name)),
        FWorker(std::move(worker)),
        FProcedure(std::move(procedure)),
        FCreatorInbox(CurrentInbox()),
        FInbox(std::make_shared<TInbox>(0)) {}

  // ---- ITask, on the task's thread ----
  String Name() override { return FName; }
  Variant Param(const String& name) override {
    std::lock_guard<std::mutex> g(FLock);
    for (const auto& p : FParams)
      if (SameText(p.first, name)) return p.second;
    return Variant();
  }
  Ref<ITaskEndpoint> Comm() override;
  Ref<ICancellationTokenManage> CancellationToken() override {
    std::lock_guard<std::mutex> g(FLock);
    if (!FToken) FToken = CreateCancellationToken();
    return FToken;
  }
  bool Terminated() override { return FTerminate.load(std::memory_order_acquire); }

  // ---- set-up, before Start ----
  void SetParameter(const String& name, const Variant& value) {
    std::lock_guard<std::mutex> g(FLock);
    if (FStarted) RaiseStarted();
    for (auto& p : FParams)
      if (SameText(p.first, name)) {
        p.second = value;
        return;
      }
    FParams.emplace_back(name, value);
  }
  void CancelWith(const Ref<ICancellationTokenManage>& token) {
    std::lock_guard<std::mutex> g(FLock);
    if (FStarted) RaiseStarted();
    FToken = token;
  }
  void SetHandlers(TTaskMessageHandler onMessage, TTaskTerminatedHandler onTerminated) {
    std::lock_guard<std::mutex> g(FLock);
    if (FStarted) RaiseStarted();
    if (onMessage) FOnMessage = std::move(onMessage);
    if (onTerminated) FOnTerminated = std::move(onTerminated);
  }
  void SetTimer(Integer id, Cardinal interval, Word messageID) {
    {
      std::lock_guard<std::mutex> g(FLock);
      auto it = FTimers.begin();
      while (it != FTimers.end() && it->ID != id) ++it;
      if (interval == 0) {
        if (it != FTimers.end()) FTimers.erase(it);
      } else {
        const TTimer t{id, interval, messageID, Clock().Ticks() + interval};
        if (it != FTimers.end())
          *it = t;
        else
          FTimers.push_back(t);
      }
    }
    FInbox->Wake();  // the loop recomputes its wait
  }

  void Start(TTaskControl* control);
  bool Started() {
    std::lock_guard<std::mutex> g(FLock);
    return FStarted;
  }
  bool OnTaskThread() const { return FThreadID.load(std::memory_order_acquire) == GetCurrentThreadId(); }

  // ---- waits, from any thread but the task's ----
  bool WaitForInit() {
    if (!Started()) throw EThread(u"Cannot wait for a task that was not started");
    if (OnTaskThread() && !FInitDone.load(std::memory_order_acquire))
      throw EThread(u"A task cannot wait for its own initialisation");
    WaitServingSynchronize([this] { return FInitDone.load(std::memory_order_acquire); }, INFINITE);
    return FInitResult.load(std::memory_order_acquire);
  }
  bool WaitFor(Cardinal timeout) {
    if (!Started()) return true;
    if (OnTaskThread()) throw EThread(u"A task cannot wait for itself");
    if (!WaitServingSynchronize([this] { return Gone(); }, timeout)) return false;
    // The end was noted together with the termination notice: once the lock is free, that notice is queued.
    std::lock_guard<std::mutex> g(FLock);
    return true;
  }
  bool Terminate(Cardinal maxWait) {
    RequestTermination();
    if (OnTaskThread()) return false;
    return WaitFor(maxWait);
  }
  void RequestTermination() {
    FTerminate.store(true, std::memory_order_release);
    FInbox->Wake();
  }
  bool Gone() const { return FGone.load(std::memory_order_acquire); }

  std::exception_ptr FatalException() {
    std::lock_guard<std::mutex> g(FLock);
    return FFatal;
  }
  std::exception_ptr DetachException() {
    std::lock_guard<std::mutex> g(FLock);
    return std::exchange(FFatal, nullptr);
  }

  // ---- the two directions of the channel ----
  void PostToTask(TTaskMessage message) {
    {
      std::lock_guard<std::mutex> g(FLock);
      if (FLoopEnded) return;  // nobody will read it
      FToTask.push_back(std::move(message));
    }
    FInbox->Wake();
  }
  void PostToControl(TTaskMessage message);
  bool ReceiveOnTask(TTaskMessage& message, Cardinal timeout) {
    if (!OnTaskThread()) throw EThread(u"A task receives its messages on its own thread");
    return NextMessage(message, timeout);
  }
  bool ReceiveOnControl(TTaskMessage& message, Cardinal timeout) {
    const auto deadline = DeadlineAfter(timeout);
    for (;;) {
      {
        std::lock_guard<std::mutex> g(FLock);
        if (!FToControl.empty()) {
          message = std::move(FToControl.front());
          FToControl.pop_front();
          FToControlCount.fetch_sub(1, std::memory_order_release);
          return true;
        }
      }
      const Cardinal left = MillisecondsUntil(deadline);
      if (left == 0) return false;
      WaitServingSynchronize([this] { return FToControlCount.load(std::memory_order_acquire) > 0; }, left);
    }
  }

  // ---- the task's thread ----
  void Run();
  void ThreadGone();

 private:
  bool NextMessage(TTaskMessage& message, Cardinal timeout);
  void Loop() {
    while (!Terminated()) {
      TTaskMessage message;
      if (NextMessage(message, INFINITE)) FWorker->DispatchMessage(message);
    }
  }
  void InitDone(bool result) {
    FInitResult.store(result, std::memory_order_release);
    FInitDone.store(true, std::memory_order_release);
    WakeSynchronizeWaiters();
  }

  const String FName;
  Ref<ITaskWorker> FWorker;     // the task's thread lets it go when the task ends
  TTaskProcedure FProcedure;    // likewise
  const std::weak_ptr<TInbox> FCreatorInbox;
  const std::shared_ptr<TInbox> FInbox;  // the task thread's own

  std::mutex FLock;  // guards everything below that is not atomic
  std::vector<std::pair<String, Variant>> FParams;
  Ref<ICancellationTokenManage> FToken;
  TTaskMessageHandler FOnMessage;
  TTaskTerminatedHandler FOnTerminated;
  std::vector<TTimer> FTimers;
  std::deque<TTaskMessage> FToTask;
  std::deque<TTaskMessage> FToControl;
  Ref<TTaskControl> FKeepAlive;  // while a task with handlers runs: its notices need the control
  std::exception_ptr FFatal;
  bool FStarted = false;
  bool FLoopEnded = false;

  std::atomic<size_t> FToControlCount{0};
  std::atomic<TThreadID> FThreadID{0};
  std::atomic<bool> FTerminate{false};
  std::atomic<bool> FInitDone{false};
  std::atomic<bool> FInitResult{false};
  std::atomic<bool> FGone{false};
};

class TTaskEndpoint : public TInterfacedObject, public virtual ITaskEndpoint {
 public:
  TTaskEndpoint(Ref<TTaskCore> core, bool taskSide) : FCore(std::move(core)), FTaskSide(taskSide) {}
  void SendMessage(TTaskMessage message) override {
    if (FTaskSide)
      FCore->PostToControl(std::move(message));
    else
      FCore->PostToTask(std::move(message));
  }
  bool Receive(TTaskMessage& message, Cardinal timeout) override {
    return FTaskSide ? FCore->ReceiveOnTask(message, timeout) : FCore->ReceiveOnControl(message, timeout);
  }
  Ref<ITaskEndpoint> OtherEndpoint() override { return Make<TTaskEndpoint>(FCore, !FTaskSide); }

 private:
  const Ref<TTaskCore> FCore;
  const bool FTaskSide;
};

Ref<ITaskEndpoint> TTaskCore::Comm() { return Make<TTaskEndpoint>(Ref<TTaskCore>(this), true); }

class TTaskControl : public TInterfacedObject, public virtual ITaskControl {
 public:
  explicit TTaskControl(Ref<TTaskCore> core) : FCore(std::move(core)) {}
  ~TTaskControl() override {
    if (!FCore->Started() || FCore->Gone()) return;
    if (FCore->OnTaskThread()) {
      FCore->RequestTermination();
      return;
    }
    try {
      FCore->Terminate(INFINITE);
    } catch (...) {
      // Only queued work of others, served while waiting on the main thread, raises here.
    }
  }

  String Name() override { return FCore->Name(); }
  void SetParameter(const String& name, const Variant& value) override { FCore->SetParameter(name, value); }
  void SetTimer(Integer timerID, Cardinal interval, Word messageID) override {
    FCore->SetTimer(timerID, interval, messageID);
  }
  void CancelWith(const Ref<ICancellationTokenManage>& token) override { FCore->CancelWith(token); }
  Ref<ICancellationTokenManage> CancellationToken() override { return FCore->CancellationToken(); }
  void OnMessage(TTaskMessageHandler handler) override { FCore->SetHandlers(std::move(handler), nullptr); }
  void OnTerminated(TTaskTerminatedHandler handler) override { FCore->SetHandlers(nullptr, std::move(handler)); }
  void Start() override { FCore->Start(this); }
  bool WaitForInit() override { return FCore->WaitForInit(); }
  bool WaitFor(Cardinal timeout) override { return FCore->WaitFor(timeout); }
  bool Terminate(Cardinal maxWait) override { return FCore->Terminate(maxWait); }
  bool Finished() override { return FCore->Gone(); }
  Ref<ITaskEndpoint> Comm() override { return Make<TTaskEndpoint>(FCore, false); }
  std::exception_ptr FatalException() override { return FCore->FatalException(); }
  std::exception_ptr DetachException() override { return FCore->DetachException(); }

 private:
  const Ref<TTaskCore> FCore;
};

// Runs one task and frees itself; its core hears of it last, from the destructor.
class TTaskThread : public TThread {
 public:
  explicit TTaskThread(Ref<TTaskCore> core) : TThread(true), FCore(std::move(core)) { SetFreeOnTerminate(true); }
  ~TTaskThread() override {
    if (FRan) FCore->ThreadGone();
  }

 protected:
  void Execute() override {
    FRan = true;
    FCore->Run();
  }

 private:
  const Ref<TTaskCore> FCore;
  bool FRan = false;
};

void TTaskCore::Start(TTaskControl* control) {
  {
    std::lock_guard<std::mutex> g(FLock);
    if (FStarted) throw EThread(u"Cannot start a task twice");
    FStarted = true;
    if (FOnMessage || FOnTerminated) FKeepAlive = control;
  }
  auto* thread = New<TTaskThread>(Ref<TTaskCore>(this));
  try {
    thread->Start();
  } catch (...) {
    {
      std::lock_guard<std::mutex> g(FLock);
      FStarted = false;
      FKeepAlive = nullptr;
    }
    thread->Free();
    throw;
  }
}

void TTaskCore::PostToControl(TTaskMessage message) {
  {
    std::lock_guard<std::mutex> g(FLock);
    // Posted under the lock, so that the termination notice, posted under it too, comes after.
    if (FKeepAlive && FOnMessage) {
      if (auto inbox = FCreatorInbox.lock()) {
        auto held = std::make_shared<TTaskMessage>(std::move(message));
        Ref<TTaskControl> control = FKeepAlive;
        inbox->Post([this, control, held] { FOnMessage(control, *held); });
        return;
      }
    }
    FToControl.push_back(std::move(message));
    FToControlCount.fetch_add(1, std::memory_order_release);
  }
  WakeSynchronizeWaiters();
}

bool TTaskCore::NextMessage(TTaskMessage& message, Cardinal timeout) {
  const auto deadline = DeadlineAfter(timeout);
  for (;;) {
    // Handlers of the tasks this one created run here, on their creating thread.
    FInbox->RunPending();
    Cardinal wait = MillisecondsUntil(deadline);
    {
      std::lock_guard<std::mutex> g(FLock);
      if (Terminated()) return false;
      if (!FToTask.empty()) {
        message = std::move(FToTask.front());
        FToTask.pop_front();
        return true;
      }
      const uint64_t now = Clock().Ticks();
      for (auto& t : FTimers) {
        if (t.Due <= now) {
          // A busy loop gets one tick, not a burst of the ones it missed.
          t.Due += t.Interval;
          if (t.Due <= now) t.Due = now + t.Interval;
          message = TTaskMessage(t.MessageID, Variant(t.ID));
          return true;
        }
        // The wait itself is real time: it must block, whatever clock is in place.
        if (t.Due - now < wait) wait = static_cast<Cardinal>(t.Due - now);
      }
    }
    if (timeout != INFINITE && SteadyClock::now() >= deadline) return false;
    FInbox->WaitWake(wait);
  }
}

void TTaskCore::Run() {
  FThreadID.store(GetCurrentThreadId(), std::memory_order_release);
  FInbox->SetOwner(GetCurrentThreadId());
  tInbox = FInbox;
  TThread::NameThreadForDebugging(FName);
  std::exception_ptr fatal;
  bool initialized = false;
  try {
    if (FWorker) {
      FWorker->SetTask(this);
      initialized = FWorker->Initialize();
      InitDone(initialized);
      if (initialized) Loop();
    } else {
      InitDone(true);
      FProcedure(Ref<ITask>(this));
    }
  } catch (...) {
    fatal = std::current_exception();
  }
  if (initialized) {
    try {
      FWorker->Cleanup();
    } catch (...) {
      if (!fatal) fatal = std::current_exception();
    }
  }
  if (!FInitDone.load(std::memory_order_acquire)) InitDone(false);
  if (FWorker) FWorker->SetTask(nullptr);
  {
    std::lock_guard<std::mutex> g(FLock);
    FLoopEnded = true;
    FFatal = fatal;
  }
  // Released here, on the task's thread, which is where they lived; what nobody reads any more goes too.
  FWorker = nullptr;
  FProcedure = nullptr;
  std::deque<TTaskMessage> unread;
  {
    std::lock_guard<std::mutex> g(FLock);
    unread.swap(FToTask);
  }
  unread.clear();
  FInbox->Close();
  tInbox.reset();
}

void TTaskCore::ThreadGone() {
  Ref<TTaskControl> control;
  {
    std::lock_guard<std::mutex> g(FLock);
    control = std::move(FKeepAlive);
    if (control) {
      if (auto inbox = FCreatorInbox.lock()) {
        inbox->Post([this, control] {
          if (FOnTerminated) FOnTerminated(control);
          if (std::exception_ptr error = DetachException()) std::rethrow_exception(error);
        });
      }
    }
    FGone.store(true, std::memory_order_release);
  }
  WakeSynchronizeWaiters();
}

}  // namespace

TTaskMessage TTaskMessage::WithObject(Word id, TObject* owned) {
  TTaskMessage m(id);
  m.Object.reset(owned);
  return m;
}

TTaskMessage TTaskMessage::WithException(Word id, std::exception_ptr error) {
  TTaskMessage m(id);
  m.Exception = std::move(error);
  return m;
}

void TTaskMessage::RaiseException() const {
  if (!Exception) throw EInvalidOperation(u"The task message carries no exception");
  std::rethrow_exception(Exception);
}

Ref<ICancellationTokenManage> CreateCancellationToken() { return Make<TCancellationToken>(); }

Ref<ITaskControl> CreateTask(const Ref<ITaskWorker>& worker, const String& name) {
  if (!worker) throw EArgumentNilException(u"A task needs a worker");
  return Make<TTaskControl>(Make<TTaskCore>(name, worker, nullptr));
}

Ref<ITaskControl> CreateTask(TTaskProcedure procedure, const String& name) {
  if (!procedure) throw EArgumentNilException(u"A task needs a procedure");
  return Make<TTaskControl>(Make<TTaskCore>(name, nullptr, std::move(procedure)));
}

bool Pump(Cardinal timeout) {
  std::shared_ptr<TInbox> inbox = CurrentInbox();
  if (!inbox->HasItems() && timeout != 0) {
    if (IsMainThread()) {
      WaitServingSynchronize([&inbox] { return inbox->HasItems(); }, timeout);
    } else {
      const auto deadline = DeadlineAfter(timeout);
      while (!inbox->HasItems()) {
        const Cardinal left = MillisecondsUntil(deadline);
        if (left == 0) break;
        inbox->WaitWake(left);
      }
    }
  }
  return inbox->RunPending();
}

}  // namespace Kestrix
