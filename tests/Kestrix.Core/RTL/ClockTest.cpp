#include "RTL/Clock.h"

#include "TestSupport.h"

namespace Kestrix {
namespace {

TEST(Clock, FakeClockReplacesTheSystemClockForItsScope) {
  TClock* system = &Clock();
  {
    TFakeClock fake;
    TScopedClock scope(fake);
    EXPECT_EQ(&Clock(), &fake);
    const TDateTime start = Clock().Now();
    Clock().Sleep(60000);
    EXPECT_EQ(Clock().Ticks(), 60000u);
    EXPECT_NEAR(Clock().Now() - start, 60000.0 / 86400000.0, 1e-9);
  }
  EXPECT_EQ(&Clock(), system);
}

TEST(Clock, FakeWaitEndsSignalledWhenTheEventIsSetDuringIt) {
  TFakeClock fake;
  TScopedClock scope(fake);
  TEvent stop(false, false);
  fake.OnWait = [&](Cardinal) { stop.SetEvent(); };
  EXPECT_TRUE(Clock().WaitFor(&stop, 60000));
  EXPECT_EQ(fake.Ticks(), 0u);  // a signalled wait takes no time
  fake.OnWait = nullptr;
  EXPECT_FALSE(Clock().WaitFor(&stop, 100));  // the auto-reset event was consumed
  EXPECT_EQ(fake.Waits(), (std::vector<Cardinal>{60000, 100}));
}

TEST(Clock, SystemClockWaitsForTheEvent) {
  TEvent ev(true, true);
  EXPECT_TRUE(Clock().WaitFor(&ev, 10000));
  const uint64_t before = Clock().Ticks();
  EXPECT_FALSE(Clock().WaitFor(nullptr, 1));
  EXPECT_GE(Clock().Ticks(), before);
}

}  // namespace
}  // namespace Kestrix
