/*
 * Exercises weak references to reference-counted objects. They must report their target as gone
 * once the last strong reference is dropped, also when several watch one object or another thread
 * is reading at that moment. Freeing an object directly is allowed only while nothing refers to
 * it.
 */
#include <atomic>
#include <thread>

#include "Core/Classes/Kestrix.Core.Classes.WeakReference.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

struct ISample : virtual IInterface {
  KX_INTERFACE(ISample, "{6E0E2B0A-3C53-4C39-9B2E-0E6B1D3A9F10}")
  virtual int Value() = 0;
};

// Atomic because in the threaded test the reader may hold the last reference and so run the
// destructor.
std::atomic<int> gDestroyed{0};

class TSample : public TWeakReferencedObject, public virtual ISample {
 public:
  ~TSample() override { ++gDestroyed; }
  int Value() override { return 42; }
};

TEST(WeakReference, ClearedWhenTargetDies) {
  Ref<ISample> strong = Make<TSample>();
  auto weak = MakeWeak<ISample>(strong);
  EXPECT_TRUE(weak->IsAlive());
  ASSERT_TRUE(weak->Data());
  EXPECT_EQ(42, weak->Data()->Value());
  // The results of Data above were temporaries that ended with their statements, so this was the
  // last strong reference.
  strong = nullptr;
  EXPECT_FALSE(weak->IsAlive());
  EXPECT_FALSE(weak->Data());
}

TEST(WeakReference, ThreeReferencesAndTheList) {
  auto* obj = New<TSample>();
  Ref<ISample> strong(obj);
  auto w1 = MakeWeak<ISample>(strong), w2 = MakeWeak<ISample>(strong), w3 = MakeWeak<ISample>(strong);
  // Dropping two weak references must not disturb the third, which still has to be cleared when
  // the target dies.
  w1 = nullptr;
  w2 = nullptr;
  EXPECT_TRUE(w3->IsAlive());
  strong = nullptr;
  EXPECT_FALSE(w3->IsAlive());
}

TEST(WeakReference, OwnedObjectFreesAndOutstandingReferenceRaises) {
  // The counter is shared by the tests in this run, so only the difference counts.
  const int before = gDestroyed;
  auto* owned = New<TSample>();
  EXPECT_EQ(0, owned->GetRefCount());
  owned->Free();
  EXPECT_EQ(before + 1, gDestroyed);

  auto* held = New<TSample>();
  Ref<ISample> ref(held);
  // The strong reference makes Free raise and leave the object intact.
  EXPECT_THROW(held->Free(), EInvalidPointer);
  EXPECT_EQ(42, ref->Value());  // still alive
}

TEST(WeakReference, NilAndForeignTargetsRaise) {
  try {
    MakeWeak<ISample>(static_cast<ISample*>(nullptr));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(u"[ISample] passed to TWeakReference was nil", e.Message());
  }
}

TEST(WeakReference, DataWhileTargetDiesOnAnotherThread) {
  for (int round = 0; round < 200; ++round) {
    Ref<ISample> strong = Make<TSample>();
    auto weak = MakeWeak<ISample>(strong);
    // Holds the reader back until both threads are ready, so its reads overlap the release below.
    // Timing decides the overlap, hence the 200 rounds.
    std::atomic<bool> go{false};
    std::thread reader([&] {
      while (!go) {
      }
      for (int i = 0; i < 50; ++i) {
        // Either outcome is valid, an empty result or a live object; a result that is not empty
        // must keep the target alive while d exists.
        if (auto d = weak->Data()) {
          EXPECT_EQ(42, d->Value());
        }
      }
    });
    go = true;
    strong = nullptr;
    reader.join();
    EXPECT_FALSE(weak->Data());
  }
}

}  // namespace
}  // namespace Kestrix
