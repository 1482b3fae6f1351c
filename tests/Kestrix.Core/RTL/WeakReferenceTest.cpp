/*
 * Checks weak references and the lifetime rules of the counted bases beneath them. A Ref keeps its
 * target alive; a weak reference merely sits in the target's list, answers IsAlive and lends a
 * strong Ref through Data, until the last release clears it. Other tests cover Free on held and
 * unheld objects, counting inside constructors and destructors, objects that ignore counting, and
 * error info. gDestroyed is shared and never reset, so the tests compare it with a value read
 * beforehand.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "RTL/WeakReference.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

// The interface name given here turns up in the error for a nil target. The virtual base leaves an
// object with a single IInterface, although its counted base class brings one too.
struct ISample : virtual IInterface {
  KX_INTERFACE(ISample, "{6E0E2B0A-3C53-4C39-9B2E-0E6B1D3A9F10}")
  virtual int Value() = 0;
};

// Atomic because in the concurrency test the last reference may be dropped, and the destructor
// run, on the reader thread.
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
  // The Ref that Data returns ends with this statement. Kept in a variable, it would hold the
  // target alive past the release below.
  EXPECT_EQ(42, weak->Data()->Value());
  strong = nullptr;
  EXPECT_FALSE(weak->IsAlive());
  EXPECT_FALSE(weak->Data());
}

// Removing the first two entries must leave the third registered, or it would not be cleared when
// the target dies.
TEST(WeakReference, ThreeReferencesAndTheList) {
  auto* obj = New<TSample>();
  Ref<ISample> strong(obj);
  auto w1 = MakeWeak<ISample>(strong), w2 = MakeWeak<ISample>(strong), w3 = MakeWeak<ISample>(strong);
  w1 = nullptr;
  w2 = nullptr;
  EXPECT_TRUE(w3->IsAlive());
  strong = nullptr;
  EXPECT_FALSE(w3->IsAlive());
}

// New returns an object with a count of 0 that belongs to the caller, who may Free it. Once a Ref
// holds it, Free raises, as destroying it would leave that Ref pointing at freed memory.
TEST(WeakReference, OwnedObjectFreesAndOutstandingReferenceRaises) {
  const int before = gDestroyed;
  auto* owned = New<TSample>();
  EXPECT_EQ(0, owned->GetRefCount());
  owned->Free();
  EXPECT_EQ(before + 1, gDestroyed);

  auto* held = New<TSample>();
  Ref<ISample> ref(held);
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

// Data must give either an empty Ref or one that keeps the target alive through the call to Value,
// whichever thread gets there first. The outcome depends on timing, so 200 rounds of 50 reads are
// run to meet the release at different moments.
TEST(WeakReferenceConcurrency, DataWhileTargetDiesOnAnotherThread) {
  for (int round = 0; round < 200; ++round) {
    Ref<ISample> strong = Make<TSample>();
    auto weak = MakeWeak<ISample>(strong);
    std::atomic<bool> go{false};
    std::thread reader([&] {
      // Spins instead of sleeping, so that the reads start close to the release on the other
      // thread.
      while (!go) {
      }
      for (int i = 0; i < 50; ++i) {
        if (auto d = weak->Data()) {
          EXPECT_EQ(42, d->Value());
        }
      }
    });
    go = true;
    strong = nullptr;
    reader.join();
    // Checked only after the join, since until then the reader could still hold a Ref that keeps
    // the target alive.
    EXPECT_FALSE(weak->Data());
  }
}


TEST(WeakReference, ListGrowsAndShrinksWithItsReferences) {
  auto* obj = New<TSample>();
  Ref<ISample> strong(obj);
  EXPECT_EQ(0, obj->WeakReferenceCount());
  auto w1 = MakeWeak<ISample>(strong), w2 = MakeWeak<ISample>(strong), w3 = MakeWeak<ISample>(strong);
  EXPECT_EQ(3, obj->WeakReferenceCount());
  w1 = nullptr;
  w2 = nullptr;
  EXPECT_EQ(1, obj->WeakReferenceCount());
  w3 = nullptr;
  EXPECT_EQ(0, obj->WeakReferenceCount());

  // The same slot registered twice is two entries; removing takes one of them.
  void* slot = nullptr;
  obj->AddWeakRef(&slot);
  obj->AddWeakRef(&slot);
  EXPECT_EQ(2, obj->WeakReferenceCount());
  obj->RemoveWeakRef(&slot);
  EXPECT_EQ(1, obj->WeakReferenceCount());
  obj->RemoveWeakRef(&slot);
  obj->RemoveWeakRef(&slot);  // no list: nothing happens
  EXPECT_EQ(0, obj->WeakReferenceCount());
}

// Three references are left in place, so clearing only the first entry of the list would not pass.
TEST(WeakReference, DyingTargetClearsEveryReference) {
  Ref<ISample> strong = Make<TSample>();
  auto w1 = MakeWeak<ISample>(strong), w2 = MakeWeak<ISample>(strong), w3 = MakeWeak<ISample>(strong);
  strong = nullptr;
  for (auto* w : {&w1, &w2, &w3}) {
    EXPECT_FALSE((*w)->IsAlive());
    EXPECT_FALSE((*w)->Data());
  }
}

// Has the same interface as TSample but a base without a list of weak references.
class TPlainSample : public TInterfacedObject, public virtual ISample {
 public:
  int Value() override { return 1; }
};

// The refusal comes when the weak reference is made, not when it is first used. The static type
// ISample cannot tell the two bases apart, so the check has to look at the object.
TEST(WeakReference, TargetMustBeWeakReferenceable) {
  Ref<ISample> plain = Make<TPlainSample>();
  try {
    MakeWeak<ISample>(plain);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(u"TWeakReference can only be used with objects derived from TWeakReferencedObject", e.Message());
  }
}

// A constructor that hands itself out and takes itself back; a destructor that does the same.
class TSelfReferencing : public TWeakReferencedObject, public virtual ISample {
 public:
  TSelfReferencing() {
    Ref<ISample> self(this);
    // Reads 2: one count held during construction and one for self. Without the first, dropping
    // self would bring the count to 0 and destroy an object still being built.
    CountInConstructor = GetRefCount();
  }
  ~TSelfReferencing() override {
    // Takes the count up and down again while the object is dying. Reaching zero this second time
    // must not start another destruction.
    Ref<ISample> self(this);
    ++gDestroyed;
  }
  int Value() override { return 7; }
  Integer CountInConstructor = 0;
};

TEST(WeakReference, CountDuringConstructionAndDestruction) {
  const int before = gDestroyed;
  auto* obj = New<TSelfReferencing>();
  EXPECT_EQ(2, obj->CountInConstructor);
  EXPECT_EQ(0, obj->GetRefCount());
  EXPECT_EQ(before, gDestroyed);
  EXPECT_EQ(1, obj->_AddRef());
  EXPECT_EQ(2, obj->_AddRef());
  EXPECT_EQ(1, obj->_Release());
  // The last release destroys once, although the destructor takes and drops a reference.
  EXPECT_EQ(0, obj->_Release());
  EXPECT_EQ(before + 1, gDestroyed);
}

// Counts its calls and then passes on to the base, so the normal checks still run.
class TCountingBeforeDestruction : public TWeakReferencedObject, public virtual ISample {
 public:
  void BeforeDestruction() override {
    ++Calls;
    TWeakReferencedObject::BeforeDestruction();
  }
  int Value() override { return 0; }
  // Static, because it is read after the object is gone. The test therefore sets it to zero first.
  static inline int Calls = 0;
};

TEST(WeakReference, LastReleaseRunsBeforeDestruction) {
  TCountingBeforeDestruction::Calls = 0;
  Ref<ISample> strong = Make<TCountingBeforeDestruction>();
  auto weak = MakeWeak<ISample>(strong);
  strong = nullptr;
  EXPECT_EQ(1, TCountingBeforeDestruction::Calls);
  EXPECT_FALSE(weak->IsAlive());
}

// Both counted bases follow one rule; the sample logs its last steps and takes a reference while dying.
template <class Base>
class TRuleSample : public Base, public virtual ISample {
 public:
  // The log belongs to the test and must outlive the object, which writes to it from its
  // destructor.
  TRuleSample(std::vector<std::string>* log, bool raise) : FLog(log), FRaise(raise) {}
  // Logs before it raises, so a refused call leaves its mark as well.
  void BeforeDestruction() override {
    FLog->push_back("before");
    if (FRaise) throw Exception(u"refused");
    Base::BeforeDestruction();
  }
  ~TRuleSample() override {
    Ref<ISample> self(this);
    FLog->push_back("destroyed");
  }
  int Value() override { return 1; }

 private:
  std::vector<std::string>* FLog;
  bool FRaise;
};

// Typed tests run once for each base in the list below, which holds both to the same rule.
template <class Base>
class CountedBase : public ::testing::Test {};
using CountedBases = ::testing::Types<TInterfacedObject, TWeakReferencedObject>;
TYPED_TEST_SUITE(CountedBase, CountedBases);

TYPED_TEST(CountedBase, LastReleaseEndsTheObjectAsFreeDoes) {
  using Sample = TRuleSample<TypeParam>;
  std::vector<std::string> log;
  {
    Ref<ISample> first = Make<Sample>(&log, false);
    Ref<ISample> second = first;
    EXPECT_EQ(1, second->Value());
  }
  EXPECT_EQ((std::vector<std::string>{"before", "destroyed"}), log);

  // An override that raises cannot keep an object nobody holds.
  log.clear();
  // The returned Ref is dropped at once, so this line is also the last release. The exception from
  // BeforeDestruction does not come out of it, and the destructor still runs.
  Make<Sample>(&log, true);
  EXPECT_EQ((std::vector<std::string>{"before", "destroyed"}), log);
}

TYPED_TEST(CountedBase, FreeRefusesAHeldObject) {
  using Sample = TRuleSample<TypeParam>;
  std::vector<std::string> log;
  auto* held = New<Sample>(&log, false);
  Ref<ISample> ref(held);
  EXPECT_THROW(held->Free(), EInvalidPointer);
  EXPECT_EQ(1, ref->Value());
  ref = nullptr;
  // The first "before" comes from the refused Free, which calls BeforeDestruction before it
  // raises. The other two entries come from the last release.
  EXPECT_EQ((std::vector<std::string>{"before", "before", "destroyed"}), log);

  log.clear();
  auto* owned = New<Sample>(&log, false);
  owned->Free();
  EXPECT_EQ((std::vector<std::string>{"before", "destroyed"}), log);
}

class TUncounted : public TNonReferenceCountedObject, public virtual ISample {
 public:
  ~TUncounted() override { ++gDestroyed; }
  int Value() override { return 3; }
};

// _AddRef and _Release answer -1 and keep no count, so even an unmatched release does nothing. The
// object lives until its owner calls Free.
TEST(NonReferenceCountedObject, ReleasesNeverFree) {
  const int before = gDestroyed;
  auto* obj = New<TUncounted>();
  for (int i = 0; i < 5; ++i) {
    Ref<ISample> r(obj);
    EXPECT_EQ(3, r->Value());
  }
  EXPECT_EQ(-1, obj->_AddRef());
  EXPECT_EQ(-1, obj->_Release());
  EXPECT_EQ(-1, obj->_Release());
  EXPECT_EQ(before, gDestroyed);
  obj->Free();
  EXPECT_EQ(before + 1, gDestroyed);
}

class TErrorSample : public TInterfacedErrorObject, public virtual ISample {
 public:
  int Value() override { return 5; }
  // Raises inside and turns the exception into an HRESULT, as a method does that must not let
  // exceptions cross an interface. SafeCallException is called within the handler, where
  // current_exception still refers to it.
  HRESULT Call(bool sysError) {
    try {
      if (sysError) throw EOleSysError(u"Access denied", static_cast<HRESULT>(0x80070005u));
      throw EConvertError(u"Bad value");
    } catch (...) {
      return SafeCallException(std::current_exception());
    }
  }
};

// Each object makes an identifier of its own, and error info carries the one of the object that
// failed. An EOleSysError keeps its code, while another exception becomes E_UNEXPECTED.
TEST(InterfacedErrorObject, OwnIdentifierAndErrorInfo) {
  Ref<TErrorSample> a = Make<TErrorSample>(), b = Make<TErrorSample>();
  EXPECT_EQ(S_OK, a->InterfaceSupportsErrorInfo(a->MyID()));
  EXPECT_EQ(S_FALSE, a->InterfaceSupportsErrorInfo(b->MyID()));
  EXPECT_EQ(S_FALSE, a->InterfaceSupportsErrorInfo(ISample::IID));
  EXPECT_NE(a->MyID(), b->MyID());
  EXPECT_TRUE(Supports<ISupportErrorInfo>(a.get()));
  EXPECT_TRUE(MakeWeak<ISample>(Ref<ISample>(a.get()))->IsAlive());

  EXPECT_EQ(E_UNEXPECTED, a->Call(false));
  TErrorInfo info;
  ASSERT_TRUE(GetErrorInfo(info));
  EXPECT_EQ(u"Bad value", info.Description);
  EXPECT_EQ(a->MyID(), info.GUID);
  EXPECT_EQ(u"", info.HelpFile);
  EXPECT_EQ(0, info.HelpContext);
  EXPECT_FALSE(GetErrorInfo(info));  // handed over once

  EXPECT_EQ(static_cast<HRESULT>(0x80070005u), b->Call(true));
  ASSERT_TRUE(GetErrorInfo(info));
  EXPECT_EQ(u"Access denied", info.Description);
  EXPECT_EQ(b->MyID(), info.GUID);
}

}  // namespace
}  // namespace Kestrix
