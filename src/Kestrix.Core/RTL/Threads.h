// The class library's thread class and the host-thread synchronize queue. Work handed to Synchronize or Queue
// from another thread runs on the main thread (the thread that initialised the core) when that thread pumps
// the queue with CheckSynchronize; called on the main thread itself, it runs at once.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

#include "RTL/SyncObjs.h"

namespace Kestrix {

using TThreadMethod = std::function<void()>;

// The thread whose queue-pumping runs synchronized work. Until the core's start-up sets it, it is the
// process's initial thread.
TThreadID MainThreadID() noexcept;
void SetMainThreadID(TThreadID id) noexcept;
inline bool IsMainThread() noexcept { return GetCurrentThreadId() == MainThreadID(); }

// Runs the work queued for the main thread. Waits up to timeout ms for work when none is queued; true when
// something ran. Raises EThread on any other thread. A queued (not synchronized) method that raises stops the
// pumping there and its exception leaves this call; the rest stays queued.
bool CheckSynchronize(Cardinal timeout = 0);

// Waits until done() holds or timeout ms pass; true when it holds. On the main thread the synchronize queue is
// served meanwhile, so that a thread blocked in Synchronize cannot hold the wait up; the first exception that
// queued work raises is raised again once the wait is over. done() runs under the queue's lock, so it only
// reads flags; whoever makes it true calls WakeSynchronizeWaiters afterwards.
bool WaitServingSynchronize(const std::function<bool()>& done, Cardinal timeout);
KX_API void WakeSynchronizeWaiters();

// Create threads with New<T>() so that a thread not created suspended starts after its constructors; free
// them with Free(), which stops and waits for a running thread before any destructor runs.
class KX_API TThread : public TObject {
 public:
  explicit TThread(bool createSuspended = false);
  ~TThread() override;
  // Starts the thread unless it was created suspended; New<T>() calls it once every constructor has run.
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // Starts a thread that was created suspended; raises EThread when it already runs.
  void Start();
  // Sets the terminate flag; Execute is expected to look at it.
  void Terminate();
  bool Terminated() const noexcept { return FTerminated.load(std::memory_order_acquire); }
  bool Finished() const noexcept { return FFinished.load(std::memory_order_acquire); }
  bool Started() const noexcept { return FStarted.load(std::memory_order_acquire); }
  // Waits until Execute has returned and answers ReturnValue. On the main thread the synchronize queue is
  // pumped meanwhile, so that a thread waiting in Synchronize can finish.
  Integer WaitFor();

  bool FreeOnTerminate() const noexcept { return FFreeOnTerminate.load(std::memory_order_acquire); }
  void SetFreeOnTerminate(bool value) noexcept { FFreeOnTerminate.store(value, std::memory_order_release); }
  // Known once the thread runs: Start does not wait for that, an early call here does.
  TThreadID ThreadID() const;
  Integer ReturnValue() const noexcept { return FReturnValue; }
  // What escaped Execute, if anything.
  std::exception_ptr FatalException() const { return FFatalException; }

  // The object of the calling thread: the TThread that runs it, else a stand-in for a thread this class did
  // not start (its ThreadID is the caller's).
  static TThread* CurrentThread();
  static TThreadID CurrentThreadID() noexcept { return GetCurrentThreadId(); }
  // Names the calling thread for debuggers and process listings; Linux keeps the first 15 bytes (UTF-8).
  static void NameThreadForDebugging(const String& name);

  // Runs method on the main thread and waits for it; an exception it raises is raised again here.
  static void Synchronize(TThread* thread, const TThreadMethod& method);
  void Synchronize(const TThreadMethod& method) { Synchronize(this, method); }
  // Hands method to the main thread without waiting (runs at once on the main thread).
  static void Queue(TThread* thread, TThreadMethod method);
  void Queue(TThreadMethod method) { Queue(this, std::move(method)); }
  // Forgets queued methods that name thread.
  static void RemoveQueuedEvents(TThread* thread);

 protected:
  virtual void Execute() = 0;
  void SetReturnValue(Integer value) noexcept { FReturnValue = value; }

 private:
  struct TState;
  static void Run(TThread* self);
  // Whether the caller is this thread, which has stored its id before running anything.
  bool IsCurrent() const noexcept { return FThreadID.load(std::memory_order_acquire) == GetCurrentThreadId(); }
  void StopAndWait();
  void WaitFinished(bool reraise);

  std::unique_ptr<TState> FState;  // the std::thread and the finish signal
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FFreeOnTerminate{false};
  std::atomic<TThreadID> FThreadID{0};
  std::atomic<bool> FStarted{false};
  bool FExternal = false;
  Integer FReturnValue = 0;
  std::exception_ptr FFatalException;

  friend class TExternalThread;
};

}  // namespace Kestrix

// Whether the native stack of the calling thread is nearly used up (less is left than a quarter of it or 256 KiB,
// whichever is smaller): both script engines then raise their stack error instead of running off its end. At
// global scope under this name, because Duktape's configuration calls it so.
int LumacronDukStackLow(void);
