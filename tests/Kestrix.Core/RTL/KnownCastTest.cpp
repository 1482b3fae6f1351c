#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "RTL/KnownCast.h"

namespace Kestrix {
namespace {

// A class tree with virtual and repeated bases, so that the answer's distance from the pointer differs by
// class and by the part pointed at.
struct ICastBase {
  virtual ~ICastBase() = default;
  int Base = 1;
};
struct ICastLeft : virtual ICastBase {
  int Left = 2;
};
struct ICastRight : virtual ICastBase {
  int Right = 3;
};
struct TCastJoin : ICastLeft, ICastRight {
  int Join = 4;
};
struct TCastMore : TCastJoin {
  int More = 5;
};
struct TCastPlainLeft : ICastLeft {};
struct TCastPlainRight : ICastRight {};
struct TCastOther : ICastBase {};
// Casts itself while its base part is made and when made: the class under construction answers as itself.
struct TCastSeen {
  std::vector<bool> Answers;
};
struct TCastSelf : virtual ICastBase {
  explicit TCastSelf(TCastSeen& seen) {
    seen.Answers.push_back(KnownCast<TCastJoin>(static_cast<ICastBase*>(this)) != nullptr);
  }
};
struct TCastJoinSelf : TCastSelf, TCastJoin {
  explicit TCastJoinSelf(TCastSeen& seen) : TCastSelf(seen) {
    seen.Answers.push_back(KnownCast<TCastJoin>(static_cast<ICastBase*>(this)) != nullptr);
  }
};

template <class T, class U>
void ExpectKnownCastAsDynamicCast(U* p, const char* what) {
  SCOPED_TRACE(what);
  // Twice: the first answer is the cast's, the second the remembered one.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(dynamic_cast<T*>(p), KnownCast<T>(p));
}

TEST(KnownCast, AnswersAsDynamicCastForEveryClassAndPart) {
  TCastJoin join;
  TCastMore more;
  TCastPlainLeft plainLeft;
  TCastOther other;
  // More classes than the cast remembers, in turns, so that answers are forgotten and found again.
  for (int round = 0; round < 3; ++round) {
    ExpectKnownCastAsDynamicCast<TCastJoin>(static_cast<ICastBase*>(&join), "join as base");
    ExpectKnownCastAsDynamicCast<TCastJoin>(static_cast<ICastBase*>(&more), "more as base");
    ExpectKnownCastAsDynamicCast<TCastJoin>(static_cast<ICastBase*>(&plainLeft), "plain left as base");
    ExpectKnownCastAsDynamicCast<TCastJoin>(static_cast<ICastBase*>(&other), "other as base");
    ExpectKnownCastAsDynamicCast<ICastRight>(static_cast<ICastLeft*>(&join), "join's left to right");
    ExpectKnownCastAsDynamicCast<ICastRight>(static_cast<ICastLeft*>(&more), "more's left to right");
    ExpectKnownCastAsDynamicCast<ICastRight>(static_cast<ICastLeft*>(&plainLeft), "plain left to right");
    ExpectKnownCastAsDynamicCast<ICastLeft>(static_cast<ICastRight*>(&more), "more's right to left");
    ExpectKnownCastAsDynamicCast<TCastMore>(static_cast<ICastRight*>(&more), "more's right to more");
    ExpectKnownCastAsDynamicCast<TCastMore>(static_cast<ICastRight*>(&join), "join's right to more");
  }
  // Reads go to the object the cast found.
  EXPECT_EQ(3, KnownCast<ICastRight>(static_cast<ICastLeft*>(&more))->Right);
  EXPECT_EQ(5, KnownCast<TCastMore>(static_cast<ICastBase*>(&more))->More);
  EXPECT_EQ(nullptr, KnownCast<TCastJoin>(static_cast<ICastBase*>(nullptr)));
}

TEST(KnownCast, AnObjectUnderConstructionIsItsPartsClass) {
  for (int i = 0; i < 2; ++i) {
    TCastSeen seen;
    TCastJoinSelf made(seen);
    EXPECT_EQ((std::vector<bool>{false, true}), seen.Answers);
  }
}

// Threads share a cast's answers: each casts, through the same cast, objects of more classes than it remembers,
// while the others replace what it remembered; every answer must still be the object's own.
TEST(KnownCastConcurrency, ThreadsSharingACastGetTheirObjectsAnswers) {
  TCastJoin join;
  TCastMore more;
  TCastPlainLeft plainLeft;
  TCastOther other;
  TCastPlainRight plainRight;
  ICastBase* const objects[] = {&join, &more, &plainLeft, &other, &plainRight};
  const auto castOf = [](ICastBase* p) { return KnownCast<ICastRight>(p); };
  std::vector<ICastRight*> expected;
  for (ICastBase* p : objects) expected.push_back(dynamic_cast<ICastRight*>(p));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20000; ++i) {
        const size_t k = static_cast<size_t>(i + t) % std::size(objects);
        if (castOf(objects[k]) != expected[k]) wrong.fetch_add(1);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, wrong.load());
}

}  // namespace
}  // namespace Kestrix
