#include "RTL/Clock.h"

#include <cmath>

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

// What the operating system or another process times keeps the real clock while a fake is in place.
TEST(Clock, SystemClockStaysRealWhileAFakeIsInPlace) {
  TFakeClock fake;
  TScopedClock scope(fake);
  EXPECT_NE(&SystemClock(), &fake);
  const uint64_t before = SystemClock().Ticks();
  SystemClock().Sleep(5);
  EXPECT_GE(SystemClock().Ticks(), before + 5);
  EXPECT_EQ(fake.Ticks(), 0u);
  EXPECT_TRUE(fake.Waits().empty());
  EXPECT_NEAR(SystemClock().Now(), Now(), 1.0 / 86400.0);  // within a second
  // Local and UTC differ by the zone's offset, whole quarter hours at most 14 hours apart.
  const double offsetMinutes = (SystemClock().Now() - SystemClock().UtcNow()) * 1440.0;
  EXPECT_LE(std::fabs(offsetMinutes), 14 * 60 + 1);
  EXPECT_NEAR(offsetMinutes, std::round(offsetMinutes / 15) * 15, 0.1);
  EXPECT_EQ(fake.UtcNow(), fake.Now());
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
