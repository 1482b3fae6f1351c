#include "RTL/Threads.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <thread>

namespace Kestrix {

// ---- Main thread and the synchronize queue ------------------------------------------------------------------

namespace {

std::atomic<TThreadID> gMainThreadID{0};
// The process id, read once: every post and pump asks whether it runs on the main thread, and getpid is a
// system call. A forked child reads its own again.
std::atomic<TThreadID> gProcessID{0};

TThreadID ProcessID() noexcept {
  TThreadID pid = gProcessID.load(std::memory_order_relaxed);
  if (pid != 0) return pid;
  static const int forgetInChild = ::pthread_atfork(nullptr, nullptr, [] { gProcessID.store(0); });
  (void)forgetInChild;
  pid = static_cast<TThreadID>(::getpid());
  gProcessID.store(pid, std::memory_order_relaxed);
  return pid;
}

struct TSyncEntry {
  TThread* Thread = nullptr;
  TThreadMethod Method;
  bool Synchronous = false;
  bool Done = false;                   // synchronous entries: set by the main thread when the method returned
  std::exception_ptr Error;            // synchronous entries: what the method raised
  std::condition_variable* Finished = nullptr;  // synchronous entries: the waiter's signal
};

// Changed is signalled when work is queued and when a thread finishes, so that a main thread waiting for
// either wakes up.
struct TSyncQueue {
  std::mutex Guard;
  std::condition_variable Changed;
  std::deque<TSyncEntry*> Items;  // asynchronous entries are owned by the queue
};

TSyncQueue& SyncQueue() {
  static TSyncQueue* q = new TSyncQueue();  // never freed: threads may still queue during shutdown
  return *q;
}

thread_local TThread* tCurrentThread = nullptr;

}  // namespace

TThreadID MainThreadID() noexcept {
  const TThreadID id = gMainThreadID.load(std::memory_order_acquire);
  // The process's initial thread has the process id as its thread id.
  return id != 0 ? id : ProcessID();
}

void SetMainThreadID(TThreadID id) noexcept { gMainThreadID.store(id, std::memory_order_release); }

bool CheckSynchronize(Cardinal timeout) {
  if (!IsMainThread())
    throw EThread(u"CheckSynchronize called from thread $" + IntToHex(GetCurrentThreadId(), 8) +
                  u", which is NOT the main thread");
  TSyncQueue& q = SyncQueue();
  std::unique_lock<std::mutex> lock(q.Guard);
  if (q.Items.empty() && timeout != 0) {
    auto ready = [&q] { return !q.Items.empty(); };
    if (timeout == INFINITE)
      q.Changed.wait(lock, ready);
    else
      q.Changed.wait_for(lock, std::chrono::milliseconds(timeout), ready);
  }
  // Only what is queued now: a producer that keeps queueing cannot hold the main thread here.
  size_t n = q.Items.size();
  bool ran = false;
  while (n-- > 0 && !q.Items.empty()) {
    TSyncEntry* e = q.Items.front();
    q.Items.pop_front();
    lock.unlock();
    ran = true;
    if (e->Synchronous) {
      std::exception_ptr error;
      try {
        e->Method();
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      e->Error = error;
      e->Done = true;
      e->Finished->notify_all();
    } else {
      std::unique_ptr<TSyncEntry> owned(e);
      owned->Method();  // an exception leaves with the rest still queued
      lock.lock();
    }
  }
  return ran;
}

bool WaitServingSynchronize(const std::function<bool()>& done, Cardinal timeout) {
  TSyncQueue& q = SyncQueue();
  const bool pump = IsMainThread();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  std::exception_ptr pumpError;
  bool result = false;
  {
    std::unique_lock<std::mutex> lock(q.Guard);
    for (;;) {
      if (done()) {
        result = true;
        break;
      }
      if (timeout != INFINITE && std::chrono::steady_clock::now() >= deadline) break;
      if (pump && !q.Items.empty()) {
        lock.unlock();
        try {
          CheckSynchronize(0);
        } catch (...) {
          if (!pumpError) pumpError = std::current_exception();
        }
        lock.lock();
        continue;
      }
      if (timeout == INFINITE)
        q.Changed.wait(lock);
      else
        q.Changed.wait_until(lock, deadline);
    }
  }
  if (pumpError) std::rethrow_exception(pumpError);
  return result;
}

void WakeSynchronizeWaiters() {
  TSyncQueue& q = SyncQueue();
  // Taking the lock orders the waker's change before a waiter's next look at it.
  { std::lock_guard<std::mutex> g(q.Guard); }
  q.Changed.notify_all();
}

void TThread::Synchronize(TThread* thread, const TThreadMethod& method) {
  if (IsMainThread()) {
    method();
    return;
  }
  TSyncQueue& q = SyncQueue();
  std::condition_variable finished;
  TSyncEntry e;
  e.Thread = thread;
  e.Method = method;
  e.Synchronous = true;
  e.Finished = &finished;
  std::unique_lock<std::mutex> lock(q.Guard);
  q.Items.push_back(&e);
  q.Changed.notify_all();
  finished.wait(lock, [&e] { return e.Done; });
  lock.unlock();
  if (e.Error) std::rethrow_exception(e.Error);
}

void TThread::Queue(TThread* thread, TThreadMethod method) {
  if (IsMainThread()) {
    method();
    return;
  }
  TSyncQueue& q = SyncQueue();
  auto e = std::make_unique<TSyncEntry>();
  e->Thread = thread;
  e->Method = std::move(method);
  {
    std::lock_guard<std::mutex> g(q.Guard);
    q.Items.push_back(e.release());
  }
  q.Changed.notify_all();
}

void TThread::RemoveQueuedEvents(TThread* thread) {
  if (!thread) return;
  TSyncQueue& q = SyncQueue();
  std::lock_guard<std::mutex> g(q.Guard);
  for (auto it = q.Items.begin(); it != q.Items.end();) {
    // A synchronous entry has its thread waiting for it; only queued work is forgotten.
    if ((*it)->Thread == thread && !(*it)->Synchronous) {
      delete *it;
      it = q.Items.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- TThread ------------------------------------------------------------------------------------------------

struct TThread::TState {
  std::mutex Guard;  // guards Handle; Start holds it until Handle is stored
  std::condition_variable IdKnown;  // the thread has stored its id
  std::thread Handle;
  bool CreateSuspended = false;
};

// Stands in for a thread that this class did not start.
class TExternalThread final : public TThread {
 public:
  TExternalThread() : TThread(true) {
    FExternal = true;
    FThreadID.store(GetCurrentThreadId(), std::memory_order_release);
  }

 protected:
  void Execute() override {}
};

TThread::TThread(bool createSuspended) : FState(std::make_unique<TState>()) {
  FState->CreateSuspended = createSuspended;
}

void TThread::AfterConstruction() {
  TObject::AfterConstruction();
  if (!FState->CreateSuspended) Start();
}

TThread::~TThread() {
  // Normally BeforeDestruction stopped the thread; this covers objects deleted directly.
  if (FState->Handle.joinable()) {
    if (IsCurrent())
      FState->Handle.detach();
    else
      StopAndWait();
  }
  RemoveQueuedEvents(this);
}

void TThread::BeforeDestruction() {
  TObject::BeforeDestruction();
  // A thread freeing itself on termination has nothing to wait for.
  if (!IsCurrent()) StopAndWait();
  RemoveQueuedEvents(this);
}

void TThread::StopAndWait() {
  if (!Started() || FExternal || IsCurrent()) return;
  if (!Finished()) Terminate();
  // Work queued for the main thread that raises while we pump is not ours to report here.
  WaitFinished(false);
}

void TThread::Start() {
  if (FExternal) throw EThread(u"Cannot call Start on an external thread");
  if (Started()) throw EThread(u"Cannot call Start on a running or finished thread");
  FStarted.store(true, std::memory_order_release);
  // Not waiting for the new thread to run: on a busy machine its first turn on a processor can be tens of
  // milliseconds away, and the caller has its own work meanwhile. The thread goes on once Handle is stored.
  std::lock_guard<std::mutex> lock(FState->Guard);
  try {
    FState->Handle = std::thread(&TThread::Run, this);
  } catch (...) {
    // No thread came up: a later Free must not wait for one, nor ThreadID.
    FStarted.store(false, std::memory_order_release);
    FState->IdKnown.notify_all();
    throw;
  }
}

TThreadID TThread::ThreadID() const {
  const TThreadID id = FThreadID.load(std::memory_order_acquire);
  if (id != 0 || FExternal || !Started()) return id;
  std::unique_lock<std::mutex> lock(FState->Guard);
  FState->IdKnown.wait(lock, [this] { return FThreadID.load(std::memory_order_acquire) != 0 || !Started(); });
  return FThreadID.load(std::memory_order_acquire);
}

void TThread::Terminate() { FTerminated.store(true, std::memory_order_release); }

void TThread::Run(TThread* self) {
  {
    // Start has stored Handle once this lock is free: a thread that frees itself detaches it below.
    std::lock_guard<std::mutex> lock(self->FState->Guard);
    self->FThreadID.store(GetCurrentThreadId(), std::memory_order_release);
    self->FState->IdKnown.notify_all();
  }
  tCurrentThread = self;
  if (!self->Terminated()) {
    try {
      self->Execute();
    } catch (...) {
      self->FFatalException = std::current_exception();
    }
  }
  tCurrentThread = nullptr;
  const bool freeIt = self->FreeOnTerminate();
  if (freeIt) {
    std::lock_guard<std::mutex> g(self->FState->Guard);
    self->FState->Handle.detach();
  }
  self->FFinished.store(true, std::memory_order_release);
  WakeSynchronizeWaiters();
  if (freeIt) self->Free();
}

Integer TThread::WaitFor() {
  if (FExternal) throw EThread(u"Cannot call WaitFor on an external thread");
  if (FreeOnTerminate()) throw EThread(u"Cannot call WaitFor on a thread that frees itself");
  if (!Started()) return FReturnValue;
  if (IsCurrent()) throw EThread(u"A thread cannot wait for itself");
  WaitFinished(true);
  return FReturnValue;
}

void TThread::WaitFinished(bool reraise) {
  std::exception_ptr pumpError;
  try {
    WaitServingSynchronize([this] { return Finished(); }, INFINITE);
  } catch (...) {
    pumpError = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> g(FState->Guard);
    if (FState->Handle.joinable()) FState->Handle.join();
  }
  if (reraise && pumpError) std::rethrow_exception(pumpError);
}

TThread* TThread::CurrentThread() {
  if (tCurrentThread) return tCurrentThread;
  thread_local std::unique_ptr<TExternalThread> external;
  if (!external) external.reset(New<TExternalThread>());
  return external.get();
}

void TThread::NameThreadForDebugging(const String& name) {
  std::string utf8 = StringToUTF8(name);
  if (utf8.size() > 15) {
    size_t cut = 15;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;  // keep whole characters
    utf8.resize(cut);
  }
  ::pthread_setname_np(::pthread_self(), utf8.c_str());
}

}  // namespace Kestrix

int LumacronDukStackLow(void) {
  // The lowest usable address of this thread's stack, with room left for raising the error.
  thread_local char* low = nullptr;
  if (!low) {
    pthread_attr_t attr;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstack(&attr, &base, &size);
      pthread_attr_destroy(&attr);
    }
    const size_t margin = size / 4 < (size_t(256) << 10) ? size / 4 : (size_t(256) << 10);
    low = static_cast<char*>(base) + margin;
  }
  return static_cast<char*>(__builtin_frame_address(0)) < low ? 1 : 0;
}
