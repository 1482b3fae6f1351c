// The Mutex/Lock File Action taken by several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ZCFileTestSupport.h"

namespace ZCFile::Testing {
namespace {

// Threads taking one lock file that each holder deletes as it lets go: never two holders at once.
TEST(MutexActionConcurrency, ADeletedLockFileNeverHasTwoHolders) {
  TempDir tmp;
  const String path = FromUTF8((tmp.Path() / "lock").string());
  std::atomic<int> holders{0}, overlaps{0}, taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      TActionRun run;
      Ref<IZCAction> a = NewAction(u"Mutex/Lock File Action");
      Set(a, u"FileName", path);
      Set(a, u"DeleteOnUnlock", u"True");
      NewAction(u"Generate Random Number")->SetParent(a);
      for (int i = 0; i < 10; ++i) {
        if (!run.Run(a)) continue;
        if (holders.fetch_add(1) != 0) ++overlaps;
        ++taken;
        std::this_thread::yield();
        holders.fetch_sub(1);
        a->GetNextAction(a->GetChildAction(0));
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, overlaps.load());
  EXPECT_EQ(40, taken.load());
}

}  // namespace
}  // namespace ZCFile::Testing
