#include <atomic>
#include <thread>

#include "Core/Classes/Kestrix.Core.Classes.LockList.h"
#include "RTL/Clock.h"
#include "RTL/Threads.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

// Locks name on another thread and says when it got it; unlocks when told.
class TLocker {
 public:
  explicit TLocker(String name) : FName(std::move(name)) {
    FThread = std::thread([this] {
      LockList()->Lock(FName);
      FHolding = true;
      while (!FRelease.load()) SystemClock().Sleep(1);
      LockList()->Unlock(FName);
    });
  }
  ~TLocker() { Release(); }
  bool Holding() const { return FHolding.load(); }
  // Lets the lock go once held; the caller must make sure the thread can get it.
  void Release() {
    FRelease = true;
    if (FThread.joinable()) FThread.join();
  }
  void WaitHolding() const {
    while (!Holding()) SystemClock().Sleep(1);
  }

 private:
  String FName;
  std::atomic<bool> FHolding{false}, FRelease{false};
  std::thread FThread;
};

// Another thread gets a free name and lets it go again.
void OtherThreadGets(const String& name) { TLocker(name).WaitHolding(); }

// Another thread waits for a held name: it has not got it a while later.
void OtherThreadWaits(TLocker& other) {
  SystemClock().Sleep(30);
  EXPECT_FALSE(other.Holding());
}

TEST(LockListConcurrency, SecondThreadWaitsUntilTheFirstUnlocks) {
  Ref<IZCLockList> list = LockList();
  EXPECT_EQ(list, LockList());
  list->Lock(u"Resource");
  TLocker other(u"resource");  // same lock, other letter case
  OtherThreadWaits(other);
  list->Unlock(u"RESOURCE");
  other.WaitHolding();
  other.Release();
  // Both unlocked: the name is gone, and an unlock of it is ignored.
  EXPECT_NO_THROW(list->Unlock(u"resource"));
  OtherThreadGets(u"resource");
}

TEST(LockListConcurrency, ReenteredNameNeedsAsManyUnlocks) {
  Ref<IZCLockList> list = LockList();
  list->Lock(u"twice");
  list->Lock(u"twice");
  list->Unlock(u"twice");
  TLocker other(u"twice");
  OtherThreadWaits(other);
  list->Unlock(u"twice");
  other.WaitHolding();
}

TEST(LockListConcurrency, NamesAreIndependentAndCaseFoldingIsUnicode) {
  Ref<IZCLockList> list = LockList();
  list->Lock(u"\u00C4rger");
  OtherThreadGets(u"other");
  TLocker other(u"\u00E4RGER");
  OtherThreadWaits(other);
  list->Unlock(u"\u00E4rger");
  other.WaitHolding();
}

TEST(LockListConcurrency, UnlockByAThreadThatDoesNotHoldTheNameFailsAndKeepsTheLock) {
  Ref<IZCLockList> list = LockList();
  list->Lock(u"held");
  std::atomic<bool> raised{false};
  std::thread([&] {
    try {
      LockList()->Unlock(u"held");
    } catch (const EInvalidOperation& e) {
      raised = e.Message() == u"Lock \"held\" is not held by the calling thread";
    }
  }).join();
  EXPECT_TRUE(raised.load());
  TLocker other(u"held");
  OtherThreadWaits(other);
  list->Unlock(u"held");
  other.WaitHolding();
}

}  // namespace
}  // namespace Kestrix
