/*
 * Checks that a cancellation token's flag, its waitable event and its pollable descriptor agree,
 * whichever of them a caller watches. Sources come from the factory, and PollIn turns the
 * descriptor's state into a value that the tests compare with the flag and with WaitFor. Two tests
 * block a second thread in poll and wake it by cancelling or by dropping the source. The last test
 * swaps the factory's registered class, which is shared state, so a scope object puts it back
 * after each case.
 */
#include <poll.h>
#include <unistd.h>

#include <thread>

#include "Libraries/CancellationToken/Kestrix.CancellationToken.Impl.h"
#include "Libraries/CancellationToken/Kestrix.CancellationToken.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

// poll's answer for the descriptor: POLLIN when readable within ms.
short PollIn(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  // A timeout and a failed poll both give 0. Other bits in revents are kept, so comparing with
  // POLLIN demands that flag alone.
  return ::poll(&p, 1, ms) == 1 ? p.revents : 0;
}

TEST(CancellationTokenConcurrency, CancelAndResetMoveFlagEventAndHandleTogether) {
  Ref<ICancellationTokenSource> source = TCancellationTokenSourceFactory::Create();
  Ref<ICancellationToken> token = source->Token();
  EXPECT_TRUE(token == source->Token());
  EXPECT_FALSE(token->IsCancelled());
  EXPECT_EQ(wrTimeout, token->WaitFor(0));
  // Taken before the first Cancel, so the rounds below watch one descriptor change state both
  // ways.
  const int fd = token->GetHandle();
  EXPECT_EQ(fd, token->GetHandle());
  EXPECT_EQ(0, PollIn(fd, 0));

  for (int round = 0; round < 2; ++round) {  // reusable, and repeated calls change nothing
    source->Cancel();
    source->Cancel();
    EXPECT_TRUE(token->IsCancelled());
    EXPECT_EQ(wrSignaled, token->WaitFor(0));
    EXPECT_EQ(POLLIN, PollIn(fd, 0));
    source->Reset();
    source->Reset();
    EXPECT_FALSE(token->IsCancelled());
    EXPECT_EQ(wrTimeout, token->WaitFor(0));
    EXPECT_EQ(0, PollIn(fd, 0));
  }
}

TEST(CancellationTokenConcurrency, HandleMadeAfterCancelIsReadable) {
  // No handle is requested until after Cancel, so GetHandle has to reflect a state set earlier.
  Ref<ICancellationTokenManage> token = Make<TCancellationToken>();
  token->Cancel();
  EXPECT_EQ(POLLIN, PollIn(token->GetHandle(), 0));
  token->Reset();
  EXPECT_EQ(0, PollIn(token->GetHandle(), 0));
}

TEST(CancellationTokenConcurrency, PollerWakesOnCancelFromAnotherThread) {
  Ref<ICancellationTokenSource> source = TCancellationTokenSourceFactory::Create();
  const int fd = source->Token()->GetHandle();
  short woke = 0;
  // The 60000 ms limit turns a missed wake-up into a failed check instead of a hang.
  std::thread waiter([&] { woke = PollIn(fd, 60000); });
  // Either thread may run first: the descriptor stays readable after Cancel, so a late poll
  // returns at once.
  std::thread canceller([&] { source->Cancel(); });
  canceller.join();
  waiter.join();
  EXPECT_EQ(POLLIN, woke);
  EXPECT_TRUE(source->Token()->IsCancelled());
}

TEST(CancellationTokenConcurrency, PollerWakesWhenTheLastReferenceGoes) {
  Ref<ICancellationTokenSource> source = TCancellationTokenSourceFactory::Create();
  // The waiter polls its own copy of the descriptor, so the token's close cannot hand the number to another file.
  const int fd = ::dup(source->Token()->GetHandle());
  ASSERT_GE(fd, 0);
  short woke = 0;
  std::thread waiter([&] { woke = PollIn(fd, 60000); });
  // Drops the test's only reference; Cancel is never called, yet the waiter must see POLLIN.
  source = nullptr;
  waiter.join();
  ::close(fd);
  EXPECT_EQ(POLLIN, woke);
}

int gRefusedFreed = 0;

class TNoTokenClass : public TCancellationTokenBase {
 public:
  ~TNoTokenClass() override { ++gRefusedFreed; }
  int GetHandle() override { return -1; }
  bool IsCancelled() override { return false; }
  TWaitResult WaitFor(Cardinal) override { return wrError; }
  void Cancel() override {}
  void Reset() override {}
};

// Adds ICancellationToken but not ICancellationTokenManage, so it passes the first interface check
// and is refused by the second.
class TReadOnlyTokenClass : public TNoTokenClass, public virtual ICancellationToken {
 public:
  int GetHandle() override { return TNoTokenClass::GetHandle(); }
  bool IsCancelled() override { return TNoTokenClass::IsCancelled(); }
  TWaitResult WaitFor(Cardinal timeout) override { return TNoTokenClass::WaitFor(timeout); }
};

class TScopedTokenClass {
 public:
  explicit TScopedTokenClass(TCancellationTokenClass c) { TCancellationTokenSourceFactory::RegisterTokenClass(c); }
  ~TScopedTokenClass() { TCancellationTokenSourceFactory::RegisterTokenClass(nullptr); }
};

TEST(CancellationTokenConcurrency, RefusedClassGivesItsTextAndNoSource) {
  const struct {
    TCancellationTokenClass Class;
    const char16_t* Message;
  } cases[] = {
      {[]() -> TCancellationTokenBase* { return New<TNoTokenClass>(); },
       u"Registered Token class does not implement required interface ICancellationToken"},
      {[]() -> TCancellationTokenBase* { return New<TReadOnlyTokenClass>(); },
       u"Registered Token class does not implement required interface ICancellationTokenManage"},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the 1 expected below means this case's object was destroyed
    // exactly once.
    gRefusedFreed = 0;
    TScopedTokenClass scoped(c.Class);
    Ref<ICancellationTokenSource> source;
    EXPECT_EQ(c.Message, Testing::MessageOf([&] { source = TCancellationTokenSourceFactory::Create(); }));
    EXPECT_FALSE(source);
    EXPECT_EQ(1, gRefusedFreed);
  }
  EXPECT_FALSE(TCancellationTokenSourceFactory::Create()->Token()->IsCancelled());  // the default is back
}

}  // namespace
}  // namespace Kestrix
