/*
 * Exercises the life of a thread object and the queue that carries work from other threads to the
 * main thread. Most tests build a thread around a lambda, watch it through atomics, and free it
 * once it has ended. Synchronize blocks its caller until the main thread has pumped, while Queue
 * returns at once, so a test chooses between sleeping and pumping according to whether queued work
 * may run yet. Which thread counts as the main one is shared state of the process, and tests that
 * change it put it back.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "RTL/Clock.h"
#include "RTL/Threads.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using namespace std::chrono_literals;

// A thread running a given body.
class TBodyThread : public TThread {
 public:
  // Unless suspended is true, the body runs without a Start call from the test. SetReturnValue is
  // made public below so that a body can set the result through the reference it receives.
  explicit TBodyThread(std::function<void(TBodyThread&)> body, bool suspended = false)
      : TThread(suspended), FBody(std::move(body)) {}
  using TThread::SetReturnValue;

 protected:
  void Execute() override { FBody(*this); }

 private:
  std::function<void(TBodyThread&)> FBody;
};

// Pumps the synchronize queue on the calling (main) thread until done() holds.
template <class Pred>
void PumpUntil(Pred done) {
  // Gives up silently after ten seconds; the expectations that follow the call are what report the
  // failure.
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (!done() && std::chrono::steady_clock::now() < giveUp) CheckSynchronize(10);
}

TEST(ThreadConcurrency, RunsExecuteAndWaitForAnswersTheReturnValue) {
  std::atomic<TThreadID> seen{0};
  std::atomic<TThread*> current{nullptr};
  auto* t = New<TBodyThread>([&](TBodyThread& self) {
    seen = GetCurrentThreadId();
    current = TThread::CurrentThread();
    self.SetReturnValue(7);
  });
  // The id is known as soon as the object exists, before the body has necessarily run.
  EXPECT_NE(0u, t->ThreadID());
  EXPECT_EQ(7, t->WaitFor());
  EXPECT_TRUE(t->Finished());
  EXPECT_EQ(t->ThreadID(), seen.load());
  EXPECT_NE(MainThreadID(), seen.load());
  EXPECT_EQ(t, current.load());
  EXPECT_FALSE(t->FatalException());
  t->Free();
}

TEST(ThreadConcurrency, SuspendedStartsOnStartAndTerminateEndsTheLoop) {
  std::atomic<int> rounds{0};
  auto* t = New<TBodyThread>(
      [&](TBodyThread& self) {
        while (!self.Terminated()) {
          ++rounds;
          SystemClock().Sleep(1);
        }
      },
      true);
  // Gives a thread that wrongly ignored the suspended flag time to show itself in rounds.
  SystemClock().Sleep(20);
  EXPECT_EQ(0, rounds.load());
  EXPECT_FALSE(t->Started());
  t->Start();
  EXPECT_THROW(t->Start(), EThread);
  while (rounds.load() == 0) SystemClock().Sleep(1);
  // Called after at least one round, so it ends a loop that is really running. Terminate only
  // asks; the body has to look at Terminated, and WaitFor sees it out.
  t->Terminate();
  t->WaitFor();
  EXPECT_TRUE(t->Terminated());
  t->Free();
}

TEST(ThreadConcurrency, FreeStopsARunningThreadAndNeverStartedFreesQuietly) {
  auto* running = New<TBodyThread>([](TBodyThread& self) {
    while (!self.Terminated()) SystemClock().Sleep(1);
  });
  running->Free();  // terminates and waits
  // The body fails the test if it runs at all: freeing a suspended thread must not start it first.
  New<TBodyThread>([](TBodyThread&) { FAIL() << "never started"; }, true)->Free();
}

TEST(ThreadConcurrency, ExceptionFromExecuteIsKept) {
  auto* t = New<TBodyThread>([](TBodyThread&) { throw EConvertError(u"bad"); });
  // WaitFor returns normally although Execute raised; the exception is kept in FatalException for
  // whoever asks.
  t->WaitFor();
  ASSERT_TRUE(t->FatalException());
  EXPECT_THROW(std::rethrow_exception(t->FatalException()), EConvertError);
  t->Free();
}

std::atomic<int> gFreedThreads{0};
class TSelfFreeing : public TThread {
 public:
  // Starts suspended, so the owner can hold the pointer and call Start itself. The event is kept
  // by reference and must outlive Execute.
  explicit TSelfFreeing(TEvent& go) : TThread(true), FGo(go) { SetFreeOnTerminate(true); }
  ~TSelfFreeing() override { ++gFreedThreads; }

 protected:
  void Execute() override { FGo.WaitFor(); }

 private:
  TEvent& FGo;
};

TEST(ThreadConcurrency, FreeOnTerminateFreesItself) {
  TEvent go;
  const int before = gFreedThreads.load();
  auto* t = New<TSelfFreeing>(go);
  t->Start();
  // Waiting for an object that deletes itself is refused. The thread is still held by the event
  // here, so t is valid; after SetEvent it must not be touched, and the test watches the counter
  // instead.
  EXPECT_THROW(t->WaitFor(), EThread);
  go.SetEvent();
  while (gFreedThreads.load() == before) SystemClock().Sleep(1);
  EXPECT_EQ(before + 1, gFreedThreads.load());
}

// Ends at once and frees itself, possibly before the Start that started it has returned.
std::atomic<int> gQuickFreed{0};
class TQuickSelfFreeing : public TThread {
 public:
  TQuickSelfFreeing() : TThread(false) { SetFreeOnTerminate(true); }
  ~TQuickSelfFreeing() override { ++gQuickFreed; }

 protected:
  void Execute() override {}
};

TEST(ThreadConcurrency, AThreadThatFreesItselfMayEndBeforeStartReturns) {
  const int before = gQuickFreed.load();
  // The pointers are dropped on purpose, since each object may already be gone when New returns. A
  // hundred rounds give the race between ending and starting many chances to appear.
  for (int i = 0; i < 100; ++i) New<TQuickSelfFreeing>();
  while (gQuickFreed.load() < before + 100) SystemClock().Sleep(1);
  EXPECT_EQ(before + 100, gQuickFreed.load());
}

TEST(ThreadConcurrency, CurrentThreadOfAForeignThread) {
  // The test's thread was not made by TThread, yet it gets an object with its own id, the same one
  // on repeated calls. Starting that object makes no sense and raises.
  EXPECT_EQ(GetCurrentThreadId(), TThread::CurrentThread()->ThreadID());
  EXPECT_EQ(TThread::CurrentThread(), TThread::CurrentThread());
  EXPECT_THROW(TThread::CurrentThread()->Start(), EThread);
}

TEST(SynchronizeConcurrency, MainThreadDefaultsToTheProcessThread) {
  // On Linux the initial thread's id equals the process id.
  EXPECT_EQ(static_cast<TThreadID>(getpid()), MainThreadID());
  EXPECT_TRUE(IsMainThread());
}

// The process id is read once; a child of fork must not go on taking its parent's for the main thread.
TEST(SynchronizeConcurrency, AForkedChildIsItsOwnMainThread) {
  const TThreadID host = MainThreadID();
  SetMainThreadID(0);  // the default: the process's initial thread
  ASSERT_TRUE(IsMainThread());
  const pid_t child = ::fork();
  // The child reports through its exit code, 0 when it sees itself as the main thread. _exit
  // leaves at once, so the child neither goes on with the test run nor runs the parent's exit
  // handlers.
  if (child == 0) _exit(MainThreadID() == static_cast<TThreadID>(getpid()) ? 0 : 1);
  ASSERT_GT(child, 0);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(IsMainThread());
  // Puts back whatever id was set before, for the tests that follow.
  SetMainThreadID(host);
}

TEST(SynchronizeConcurrency, OnTheMainThreadRunsAtOnce) {
  int ran = 0;
  TThread::Synchronize(nullptr, [&] { ++ran; });
  EXPECT_EQ(1, ran);
  // Queue too runs at once when called on the main thread; the CheckSynchronize below finds
  // nothing left over.
  TThread::Queue(nullptr, [&] { ++ran; });
  EXPECT_EQ(2, ran);
  EXPECT_FALSE(CheckSynchronize(0));
}

TEST(SynchronizeConcurrency, FromAWorkerRunsOnTheMainThreadWhenItPumps) {
  std::atomic<TThreadID> ranOn{0};
  std::atomic<bool> returned{false};
  auto* t = New<TBodyThread>([&](TBodyThread& self) {
    self.Synchronize([&] { ranOn = GetCurrentThreadId(); });
    returned = true;
  });
  // Sleeping does not serve the queue, so the worker has time to reach Synchronize and must still
  // be stuck there.
  SystemClock().Sleep(20);
  EXPECT_EQ(0u, ranOn.load()) << "nothing runs before the main thread pumps";
  EXPECT_FALSE(returned.load());
  PumpUntil([&] { return returned.load(); });
  EXPECT_EQ(MainThreadID(), ranOn.load());
  t->WaitFor();
  t->Free();
}

TEST(SynchronizeConcurrency, ExceptionIsRaisedAgainInTheWorker) {
  std::atomic<bool> caught{false};
  auto* t = New<TBodyThread>([&](TBodyThread& self) {
    try {
      // Raised on the main thread, caught on the worker's: Synchronize carries the exception back
      // to its caller.
      self.Synchronize([] { throw EConvertError(u"on main"); });
    } catch (const EConvertError& e) {
      caught = e.Message() == u"on main";
    }
  });
  t->WaitFor();  // pumps meanwhile
  EXPECT_TRUE(caught.load());
  t->Free();
}

TEST(SynchronizeConcurrency, QueueRunsInOrderWithoutWaiting) {
  std::vector<int> order;  // touched on the main thread only
  auto* t = New<TBodyThread>([&](TBodyThread& self) {
    for (int i = 1; i <= 3; ++i) self.Queue([&order, i] { order.push_back(i); });
  });
  while (!t->Finished()) SystemClock().Sleep(1);
  // The loop above sleeps instead of calling WaitFor, because WaitFor on the main thread pumps and
  // would run the queued work too early. That the thread could finish at all shows that Queue did
  // not wait.
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(CheckSynchronize(0));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
  t->Free();
}

TEST(SynchronizeConcurrency, FreeingAThreadForgetsItsQueuedWork) {
  bool ran = false;
  auto* t = New<TBodyThread>([&](TBodyThread& self) { self.Queue([&] { ran = true; }); });
  while (!t->Finished()) SystemClock().Sleep(1);
  // Removes the queued procedure along with its thread, so the pump below finds nothing. The
  // thread has already finished, so the work was certainly queued by then.
  t->Free();
  EXPECT_FALSE(CheckSynchronize(0));
  EXPECT_FALSE(ran);
}

TEST(SynchronizeConcurrency, PumpingOnAnotherThreadRaises) {
  std::atomic<bool> raised{false};
  std::thread([&] {
    // The exception is caught inside the thread's function, because one that escaped a std::thread
    // would end the process.
    try {
      CheckSynchronize(0);
    } catch (const EThread&) {
      raised = true;
    }
  }).join();
  EXPECT_TRUE(raised.load());
}

TEST(SynchronizeConcurrency, TheCoreCanNameAnotherHostThread) {
  std::atomic<bool> hostReady{false}, workerDone{false}, stop{false};
  std::atomic<TThreadID> ranOn{0}, hostId{0};
  std::thread host([&] {
    hostId = GetCurrentThreadId();
    // From here this thread serves the queue, and the test's own thread counts as an ordinary one
    // until the id is set back.
    SetMainThreadID(hostId);
    hostReady = true;
    while (!stop.load()) CheckSynchronize(5);
  });
  while (!hostReady.load()) SystemClock().Sleep(1);
  EXPECT_FALSE(IsMainThread());
  auto* t = New<TBodyThread>([&](TBodyThread& self) {
    self.Synchronize([&] { ranOn = GetCurrentThreadId(); });
    workerDone = true;
  });
  while (!workerDone.load()) SystemClock().Sleep(1);
  EXPECT_EQ(hostId.load(), ranOn.load());
  t->WaitFor();  // not the host thread: a plain wait
  t->Free();
  // The host is stopped after the worker is done with it; a worker still in Synchronize needs the
  // host's pump to get out.
  stop = true;
  host.join();
  // Back to the initial thread after the host has been joined, or later tests would have a main
  // thread that no longer exists.
  SetMainThreadID(static_cast<TThreadID>(getpid()));
}

}  // namespace
}  // namespace Kestrix
