/*
 * Checks that a monitor thread notifies its target once when the time is up, and not at all if it
 * is stopped or freed before.
 */
#include <atomic>
#include <thread>

#include "Core/Kestrix.Core.TimeoutMonitorThread.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

class TTarget : public TInterfacedObject, public virtual IZCTimeoutTarget {
 public:
  explicit TTarget(Integer minutes) : FMinutes(minutes) {}
  Integer GetTimeoutMinutes() override { return FMinutes; }
  void TimedOut() override { ++Calls; }
  // Atomic, since the monitor thread may raise it while the test reads it.
  std::atomic<int> Calls{0};

 private:
  Integer FMinutes;
};

TEST(TimeoutMonitorThreadConcurrency, NotifiesOnceWhenTheTimeHasPassed) {
  // Zero minutes are over at once, so WaitFor returns quickly.
  auto target = Make<TTarget>(0);
  auto* t = New<TTimeoutMonitorThread>(target);
  t->WaitFor();
  EXPECT_TRUE(t->Finished());
  EXPECT_EQ(1, target->Calls.load());
  t->Free();
  EXPECT_EQ(1, target->RefCount());  // the thread let go of its target
}

TEST(TimeoutMonitorThreadConcurrency, StoppedBeforeItsTimeNeverNotifies) {
  // Ten minutes outlast the test, so returning from WaitFor shows that DoTerminate ends the wait
  // early.
  auto target = Make<TTarget>(10);
  auto* t = New<TTimeoutMonitorThread>(target);
  t->DoTerminate();
  t->WaitFor();
  EXPECT_TRUE(t->Finished());
  EXPECT_EQ(0, target->Calls.load());
  t->Free();

  // Freeing a running monitor stops it at once as well.
  auto other = Make<TTarget>(10);
  New<TTimeoutMonitorThread>(other)->Free();
  EXPECT_EQ(0, other->Calls.load());
}

}  // namespace
}  // namespace Kestrix
