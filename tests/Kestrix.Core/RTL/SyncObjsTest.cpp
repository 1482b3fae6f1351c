/*
 * Drives the locks, monitors, events and semaphores of SyncObjs from several real threads and
 * checks who gets in, who is refused and who is woken. Refusals are probed through OnOtherThread,
 * because a thread that already holds a reentrant lock would simply be let in again. A probe that
 * may succeed releases the lock inside the same lambda, since the hold belongs to the thread that
 * took it. Elapsed time is checked against lower bounds, while long timeouts merely stop a failing
 * test from hanging.
 */
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "RTL/SyncObjs.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using namespace std::chrono_literals;

// Runs f on another thread and returns its result.
template <class F>
auto OnOtherThread(F f) {
  // The result type must be default constructible and assignable. join orders the write in the
  // thread before the read here, so no lock is needed. An exception leaving f would end the
  // process, so callers that expect one catch it inside f.
  decltype(f()) result{};
  std::thread t([&] { result = f(); });
  t.join();
  return result;
}

TEST(CriticalSectionConcurrency, ReentrantAndExclusive) {
  TCriticalSection cs;
  cs.Enter();
  // The hold count is now 2, so the other thread gets in only after the second Leave.
  EXPECT_TRUE(cs.TryEnter());  // the holder may enter again
  EXPECT_FALSE(OnOtherThread([&] { return cs.TryEnter(); }));
  cs.Leave();
  EXPECT_FALSE(OnOtherThread([&] { return cs.TryEnter(); })) << "still held once";
  cs.Leave();
  EXPECT_TRUE(OnOtherThread([&] {
    const bool got = cs.TryEnter();
    if (got) cs.Leave();
    return got;
  }));
}

// Threads contend for the lock and some holders sleep, so that waiters stop spinning and sleep too: no update
// is lost and nobody is left asleep; a held lock refuses try_lock on another thread.
TEST(SmallLockConcurrency, ExclusiveAndWakesTheWaiters) {
  TSmallLock lock;
  lock.lock();
  EXPECT_FALSE(OnOtherThread([&] { return lock.try_lock(); }));
  lock.unlock();
  EXPECT_TRUE(OnOtherThread([&] {
    const bool got = lock.try_lock();
    if (got) lock.unlock();
    return got;
  }));

  // A plain long: the total of 12000 comes out only if the lock excludes the other threads and
  // makes each write visible to the next holder.
  long count = 0;  // under lock
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        std::lock_guard<TSmallLock> hold(lock);
        ++count;
        // True at i = 0, 500, 1000 and 1500, so each thread sleeps four times while it holds the
        // lock.
        if (i % 500 == 0) std::this_thread::sleep_for(1ms);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(6 * 2000, count);
}

TEST(CriticalSectionConcurrency, LeaveByAnotherThreadRaisesAndKeepsTheLock) {
  TCriticalSection cs;
  cs.Enter();
  // Gives true only for the expected exception with its exact text; a Leave that returns normally
  // falls through to false.
  EXPECT_TRUE(OnOtherThread([&] {
    try {
      cs.Leave();
    } catch (const EMonitorLockException& e) {
      return e.Message() == u"Object lock not owned";
    }
    return false;
  }));
  // The refused Leave must have changed neither owner nor count: the holder can still leave once,
  // and a second Leave finds nothing to release.
  EXPECT_TRUE(cs.HeldByCurrentThread());
  cs.Leave();
  EXPECT_THROW(cs.Leave(), EMonitorLockException);
}

TEST(CriticalSectionConcurrency, TimedTryEnterGetsTheLockWhenReleased) {
  TCriticalSection cs;
  std::atomic<bool> entered{false};
  cs.Enter();
  std::thread t([&] {
    // The timeout is far longer than the 20 ms hold, so success means the release ended the wait.
    // If this thread starts late it finds the lock free, and the test still passes.
    entered = cs.TryEnter(10000);
    if (entered) cs.Leave();
  });
  std::this_thread::sleep_for(20ms);
  cs.Leave();
  t.join();
  EXPECT_TRUE(entered);
}

// With virtual inheritance a pointer to this base may differ in address from the whole object,
// which is what gives the monitor test below its point.
struct ISampleIntf : virtual IInterface {
  KX_INTERFACE(ISampleIntf, "{0F6A1E0C-5B47-4B7E-9C44-7A1B6B1B2C01}")
};
class TSampleObject : public TInterfacedObject, public virtual ISampleIntf {};

TEST(MonitorConcurrency, ReentrantPerObjectAndSeenThroughAnyBase) {
  Ref<ISampleIntf> obj = Make<TSampleObject>();
  // A downcast from a virtual base needs dynamic_cast. Both pointers name one object, so the
  // monitor has to find the same lock through either.
  auto* asObject = dynamic_cast<TSampleObject*>(obj.get());
  TSampleObject other;
  TMonitor::Enter(obj);
  EXPECT_TRUE(TMonitor::TryEnter(asObject));
  EXPECT_FALSE(OnOtherThread([&] { return TMonitor::TryEnter(asObject); }));
  EXPECT_TRUE(OnOtherThread([&] {
    const bool got = TMonitor::TryEnter(&other);  // other objects stay free
    if (got) TMonitor::Exit(&other);
    return got;
  }));
  // The exits are crossed on purpose: the entry made through one pointer is undone through the
  // other, and the object is free after both.
  TMonitor::Exit(asObject);
  TMonitor::Exit(obj);
  EXPECT_TRUE(OnOtherThread([&] {
    const bool got = TMonitor::Enter(obj, 1000);
    if (got) TMonitor::Exit(obj);
    return got;
  }));
}

TEST(MonitorConcurrency, TimedEnterTimesOutAndExitWithoutHoldRaises) {
  TSampleObject obj;
  TMonitor::Enter(&obj);
  // Taken before the helper thread starts, so the measured time includes starting and joining it;
  // the check can only show that the wait was not cut short.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(OnOtherThread([&] { return TMonitor::Enter(&obj, 30); }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  EXPECT_TRUE(OnOtherThread([&] {
    try {
      TMonitor::Exit(&obj);
    } catch (const EMonitorLockException&) {
      return true;
    }
    return false;
  }));
  TMonitor::Exit(&obj);
  EXPECT_THROW(TMonitor::Exit(&obj), EMonitorLockException);
}

TEST(MonitorConcurrency, SafeMonitorTryEnter) {
  const TSampleObject* none = nullptr;
  // A null object gives false instead of raising.
  EXPECT_FALSE(SafeMonitorTryEnter(none));
  TSampleObject obj;
  ASSERT_TRUE(SafeMonitorTryEnter(&obj));
  EXPECT_FALSE(OnOtherThread([&] { return SafeMonitorTryEnter(&obj); }));
  TMonitor::Exit(&obj);
}

TEST(MonitorConcurrency, ManyThreadsCountUnderTheLock) {
  TSampleObject obj;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        TMonitor::Enter(&obj);
        ++counter;
        TMonitor::Exit(&obj);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(4000, counter);
}

TEST(EventConcurrency, TimedWaitTimesOutThenSignalled) {
  // The first argument selects manual reset, the second the initial state.
  TEvent ev(true, false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wrTimeout, ev.WaitFor(40));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
  // A zero timeout only polls the state.
  EXPECT_EQ(wrTimeout, ev.WaitFor(0));

  std::thread setter([&] {
    std::this_thread::sleep_for(10ms);
    ev.SetEvent();
  });
  EXPECT_EQ(wrSignaled, ev.WaitFor(10000));
  setter.join();
  EXPECT_EQ(wrSignaled, ev.WaitFor(0)) << "manual reset stays signalled";
  ev.ResetEvent();
  EXPECT_EQ(wrTimeout, ev.WaitFor(0));
}

TEST(EventConcurrency, DefaultIsManualResetNotSignalled) {
  TEvent ev;
  EXPECT_TRUE(ev.ManualReset());
  EXPECT_EQ(wrTimeout, ev.WaitFor(0));
}

TEST(EventConcurrency, ManualResetReleasesEveryWaiterAutoResetOne) {
  // Waits are bounded by a deadline, never by how fast a busy machine schedules the waiters.
  const auto reaches = [](const std::atomic<int>& count, int n) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (count.load() < n && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return count.load() >= n;
  };
  for (const bool manual : {true, false}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    TEvent ev(manual, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
      waiters.emplace_back([&] {
        // A waiter that times out is not counted, so a lost signal shows as a total below 3 rather
        // than as a hang.
        if (ev.WaitFor(60000) == wrSignaled) ++released;
      });
    // Gives the waiters time to block. One that comes late still finds the signal, which stays set
    // until it is reset or taken.
    std::this_thread::sleep_for(20ms);
    ev.SetEvent();
    if (!manual) {
      // Each further signal releases one more waiter (a signal nobody took yet is not counted twice).
      EXPECT_TRUE(reaches(released, 1));
      // Leaves time for a second waiter to slip out wrongly on the single signal.
      std::this_thread::sleep_for(20ms);
      EXPECT_EQ(1, released.load());
      for (int n = 2; n <= 3; ++n) {
        // Reached after the previous release was awaited: two sets in a row could merge into one
        // and leave a waiter without a signal.
        ev.SetEvent();
        EXPECT_TRUE(reaches(released, n)) << n;
      }
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(3, released.load());
    // The three waiters used up the three automatic signals, while the manual event is still set.
    EXPECT_EQ(manual ? wrSignaled : wrTimeout, ev.WaitFor(0));
  }
}

TEST(SemaphoreConcurrency, CountsAndRefusesToExceedTheMaximum) {
  TSemaphore sem(0, 1);
  EXPECT_EQ(wrTimeout, sem.WaitFor(10));
  // Release returns the count before the call: 0 here, and 2 below when 2 + 3 reaches the maximum
  // of 5.
  EXPECT_EQ(0, sem.Release(1));
  // The count is already at its maximum of 1. The refused call leaves it there, so exactly one of
  // the next two waits succeeds.
  EXPECT_THROW(sem.Release(1), ESyncObjectException);
  EXPECT_EQ(wrSignaled, sem.WaitFor(0));
  EXPECT_EQ(wrTimeout, sem.WaitFor(0));
  // An initial count above the maximum is refused by the constructor.
  EXPECT_THROW(TSemaphore(2, 1), ESyncObjectException);

  TSemaphore many(2, 5);
  EXPECT_EQ(2, many.Release(3));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(wrSignaled, many.WaitFor(0));
  EXPECT_EQ(wrTimeout, many.WaitFor(0));
}

}  // namespace
}  // namespace Kestrix
