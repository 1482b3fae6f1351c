#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "RTL/WeakReference.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

struct IIoCSample : virtual IInterface {
  KX_INTERFACE(IIoCSample, "{0B1C2D3E-4F50-4617-8293-A4B5C6D7E8F9}")
  virtual int Id() = 0;
};
struct IIoCOther : virtual IInterface {
  KX_INTERFACE(IIoCOther, "{1B1C2D3E-4F50-4617-8293-A4B5C6D7E8F9}")
};

std::atomic<int> gConstructed{0};
std::atomic<int> gAlive{0};

class TIoCSample : public TWeakReferencedObject, public virtual IIoCSample {
 public:
  TIoCSample() : FId(++gConstructed) { ++gAlive; }
  ~TIoCSample() override { --gAlive; }
  int Id() override { return FId; }

 private:
  int FId;
};

// Slow to construct, so that concurrent resolves overlap.
class TSlowSample : public TIoCSample {
 public:
  TSlowSample() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
};

class TNotTheInterface : public TWeakReferencedObject, public virtual IIoCOther {
 public:
  TNotTheInterface() { ++gConstructed; }
};

class TFailingSample : public TIoCSample {
 public:
  TFailingSample() {
    if (FailNext) {
      FailNext = false;
      throw EInvalidOperation(u"not now");
    }
  }
  static inline bool FailNext = false;
};

// Resolves another service from its constructor, on the same thread.
class TNestingSample : public TIoCSample {
 public:
  TNestingSample() : Inner(TCoreIoC::Resolve<IIoCSample>(u"inner")) {}
  Ref<IIoCSample> Inner;
};

// Implements the interface beside another one, so that the cast to it lands elsewhere than in TIoCSample.
class TWideSample : public TWeakReferencedObject, public virtual IIoCOther, public virtual IIoCSample {
 public:
  int Id() override { return -7; }
};

using Testing::MessageOf;

// Every test starts from an empty registry of its own; the engine's registrations come back afterwards.
class IoC : public ::testing::Test {
 protected:
  void SetUp() override { gConstructed = 0; }
  TCoreIoC::TScopedRegistry FScratch;
};
class IoCConcurrency : public IoC {};

TEST_F(IoC, DuplicateRegistrationAndNamedRegistration) {
  TCoreIoCRegister::RegisterType<IIoCSample, TIoCSample>(false);
  EXPECT_EQ(u"An implementation for type IIoCSample with name  is already registered with IoC",
            MessageOf([] { TCoreIoCRegister::RegisterType<IIoCSample, TIoCSample>(true); }));
  TCoreIoCRegister::RegisterType<IIoCSample, TIoCSample>(false, u"Second");
  EXPECT_EQ(u"An implementation for type IIoCSample with name SECOND is already registered with IoC",
            MessageOf([] { TCoreIoCRegister::RegisterType<IIoCSample, TIoCSample>(false, u"SECOND"); }));
}

TEST_F(IoC, NamesCompareIgnoringCase) {
  TCoreIoCRegister::RegisterType<IIoCSample, TIoCSample>(true, u"second");
  auto a = TCoreIoC::Resolve<IIoCSample>(u"Second");
  auto b = TCoreIoC::Resolve<IIoCSample>(u"SECOND");
  EXPECT_TRUE(a == b);
  EXPECT_EQ(u"No implementation registered for type IIoCSample",
            MessageOf([] { TCoreIoC::Resolve<IIoCSample>(); }));
  EXPECT_EQ(u"No implementation registered for type IIoCSample",
            MessageOf([] { TCoreIoC::Resolve<IIoCSample>(u"third"); }));
}

TEST_F(IoC, NonSingletonGivesNewObjectsOwnedByTheCaller) {
  TCoreIoCRegister::RegisterType<IIoCSample, TIoCSample>(false);
  const int alive = gAlive;
  {
    auto a = TCoreIoC::Resolve<IIoCSample>();
    auto b = TCoreIoC::Resolve<IIoCSample>();
    EXPECT_FALSE(a == b);
    EXPECT_NE(a->Id(), b->Id());
    EXPECT_EQ(alive + 2, gAlive);
  }
  EXPECT_EQ(alive, gAlive);
}

TEST_F(IoCConcurrency, OneSingletonUnderConcurrentResolves) {
  TCoreIoCRegister::RegisterType<IIoCSample, TSlowSample>(true);
  constexpr int kThreads = 8;
  std::vector<Ref<IIoCSample>> got(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      ++ready;
      while (ready < kThreads) std::this_thread::yield();
      got[static_cast<size_t>(i)] = TCoreIoC::Resolve<IIoCSample>();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(1, gConstructed);
  for (const auto& r : got) EXPECT_TRUE(r == got[0]);
}

TEST_F(IoC, DelegateRegistrations) {
  int calls = 0;
  bool giveNil = true;
  TCoreIoCRegister::RegisterType<IIoCSample>(true, [&]() -> Ref<IIoCSample> {
    ++calls;
    if (giveNil) return nullptr;
    return Make<TIoCSample>();
  });
  EXPECT_EQ(u"The Activator Delegate registered for type IIoCSample did not instantiate an instance",
            MessageOf([] { TCoreIoC::Resolve<IIoCSample>(); }));
  // The singleton stayed unresolved, so the delegate is asked again.
  giveNil = false;
  auto a = TCoreIoC::Resolve<IIoCSample>();
  auto b = TCoreIoC::Resolve<IIoCSample>();
  EXPECT_TRUE(a == b);
  EXPECT_EQ(2, calls);

  TCoreIoCRegister::RegisterType<IIoCSample>(false, [] { return Ref<IIoCSample>(Make<TIoCSample>()); }, u"fresh");
  EXPECT_FALSE(TCoreIoC::Resolve<IIoCSample>(u"fresh") == TCoreIoC::Resolve<IIoCSample>(u"fresh"));
}

TEST_F(IoC, ImplementationWithoutTheInterface) {
  TCoreIoCRegister::RegisterType<IIoCSample, TNotTheInterface>(true);
  const String expected = u"The Implementation registered for type IIoCSample does not actually implement IIoCSample";
  EXPECT_EQ(expected, MessageOf([] { TCoreIoC::Resolve<IIoCSample>(); }));
  EXPECT_EQ(expected, MessageOf([] { TCoreIoC::Resolve<IIoCSample>(); }));
  EXPECT_EQ(1, gConstructed);  // the wrong singleton stays cached
}

TEST_F(IoC, FailedConstructionIsRetried) {
  TCoreIoCRegister::RegisterType<IIoCSample, TFailingSample>(true);
  TFailingSample::FailNext = true;
  EXPECT_THROW(TCoreIoC::Resolve<IIoCSample>(), EInvalidOperation);
  EXPECT_TRUE(TCoreIoC::Resolve<IIoCSample>());
}

TEST_F(IoCConcurrency, ConstructorMayResolveOnItsOwnThread) {
  TCoreIoCRegister::RegisterType<IIoCSample, TIoCSample>(true, u"inner");
  TCoreIoCRegister::RegisterType<IIoCSample, TNestingSample>(true);
  auto outer = TCoreIoC::Resolve<IIoCSample>();
  EXPECT_TRUE(TCoreIoC::Resolve<IIoCSample>(u"inner"));
  EXPECT_EQ(2, gConstructed);
}

TEST_F(IoC, ReleaseSingletonsKeepsTheRegistrations) {
  TCoreIoCRegister::RegisterType<IIoCSample, TIoCSample>(true);
  const int alive = gAlive;
  auto weak = MakeWeak<IIoCSample>(TCoreIoC::Resolve<IIoCSample>());
  EXPECT_TRUE(weak->IsAlive());
  EXPECT_EQ(alive + 1, gAlive);
  TCoreIoC::ReleaseSingletons();
  EXPECT_FALSE(weak->IsAlive());
  EXPECT_EQ(alive, gAlive);
  // The registration stays: the next resolve makes a new singleton, and a second registration still fails.
  EXPECT_EQ(2, TCoreIoC::Resolve<IIoCSample>()->Id());
  EXPECT_EQ(u"An implementation for type IIoCSample with name  is already registered with IoC",
            MessageOf([] { TCoreIoCRegister::RegisterType<IIoCSample, TIoCSample>(true); }));
}

TEST_F(IoC, ScopedOverrideBringsThePreviousRegistrationBack) {
  TCoreIoCRegister::RegisterType<IIoCSample, TIoCSample>(true);
  const Ref<IIoCSample> original = TCoreIoC::Resolve<IIoCSample>();
  {
    TCoreIoC::TScopedOverride<IIoCSample> fake(true, [] { return Ref<IIoCSample>(Make<TSlowSample>()); });
    const Ref<IIoCSample> faked = TCoreIoC::Resolve<IIoCSample>();
    EXPECT_FALSE(faked == original);
    EXPECT_TRUE(faked == TCoreIoC::Resolve<IIoCSample>());
    {
      // Nested: the key is free within, so a plain registration works and a second one fails as usual.
      TCoreIoC::TScopedOverride<IIoCSample> free;
      EXPECT_EQ(u"No implementation registered for type IIoCSample",
                MessageOf([] { TCoreIoC::Resolve<IIoCSample>(); }));
      TCoreIoCRegister::RegisterType<IIoCSample, TIoCSample>(false);
      EXPECT_EQ(u"An implementation for type IIoCSample with name  is already registered with IoC",
                MessageOf([] { TCoreIoCRegister::RegisterType<IIoCSample, TIoCSample>(false); }));
      EXPECT_FALSE(TCoreIoC::Resolve<IIoCSample>() == TCoreIoC::Resolve<IIoCSample>());
    }
    EXPECT_TRUE(faked == TCoreIoC::Resolve<IIoCSample>());
  }
  // The previous registration comes back with the singleton it had made.
  EXPECT_TRUE(original == TCoreIoC::Resolve<IIoCSample>());

  // Over a free key, a named one included, the key is free again afterwards.
  {
    TCoreIoC::TScopedOverride<IIoCSample> named(false, [] { return Ref<IIoCSample>(Make<TIoCSample>()); },
                                                u"Extra");
    EXPECT_TRUE(TCoreIoC::Resolve<IIoCSample>(u"extra"));
  }
  EXPECT_EQ(u"No implementation registered for type IIoCSample",
            MessageOf([] { TCoreIoC::Resolve<IIoCSample>(u"extra"); }));
}

// A resolve without a name keeps the singleton it found until the registry changes; every change that can
// give the key another object is seen by the next resolve.
TEST_F(IoC, AKeptSingletonGoesWithEveryChangeOfTheRegistry) {
  int calls = 0;
  TCoreIoCRegister::RegisterType<IIoCSample>(true, [&] {
    ++calls;
    return Ref<IIoCSample>(Make<TIoCSample>());
  });
  const Ref<IIoCSample> first = TCoreIoC::Resolve<IIoCSample>();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(first == TCoreIoC::Resolve<IIoCSample>());
  EXPECT_EQ(1, calls);
  // Another thread gets the same singleton.
  Ref<IIoCSample> there;
  std::thread([&] { there = TCoreIoC::Resolve<IIoCSample>(); }).join();
  EXPECT_TRUE(first == there);

  // A registration of another key or name keeps the singleton.
  TCoreIoCRegister::RegisterType<IIoCSample, TIoCSample>(true, u"named");
  TCoreIoCRegister::RegisterType<IIoCOther, TNotTheInterface>(true);
  EXPECT_TRUE(first == TCoreIoC::Resolve<IIoCSample>());
  EXPECT_FALSE(first == TCoreIoC::Resolve<IIoCSample>(u"named"));

  // The singleton released: a new one.
  TCoreIoC::ReleaseSingleton<IIoCSample>();
  const Ref<IIoCSample> second = TCoreIoC::Resolve<IIoCSample>();
  EXPECT_FALSE(first == second);
  EXPECT_EQ(2, calls);
  TCoreIoC::ReleaseSingletons();
  const Ref<IIoCSample> third = TCoreIoC::Resolve<IIoCSample>();
  EXPECT_FALSE(second == third);
  EXPECT_TRUE(third == TCoreIoC::Resolve<IIoCSample>());

  // An override, and the registration back after it.
  {
    TCoreIoC::TScopedOverride<IIoCSample> fake(false, [] { return Ref<IIoCSample>(Make<TIoCSample>()); });
    const Ref<IIoCSample> faked = TCoreIoC::Resolve<IIoCSample>();
    EXPECT_FALSE(faked == third);
    EXPECT_FALSE(faked == TCoreIoC::Resolve<IIoCSample>());  // not a singleton: nothing kept
  }
  EXPECT_TRUE(third == TCoreIoC::Resolve<IIoCSample>());
  {
    TCoreIoC::TScopedOverride<IIoCSample> free;
    EXPECT_EQ(u"No implementation registered for type IIoCSample", MessageOf([] { TCoreIoC::Resolve<IIoCSample>(); }));
  }
  EXPECT_TRUE(third == TCoreIoC::Resolve<IIoCSample>());

  // A scratch registry, and the registry back after it.
  {
    TCoreIoC::TScopedRegistry scratch;
    EXPECT_EQ(u"No implementation registered for type IIoCSample", MessageOf([] { TCoreIoC::Resolve<IIoCSample>(); }));
  }
  EXPECT_TRUE(third == TCoreIoC::Resolve<IIoCSample>());
  EXPECT_EQ(3, calls);
  EXPECT_TRUE(TCoreIoC::Resolve<IIoCOther>() == TCoreIoC::Resolve<IIoCOther>());
}

TEST_F(IoC, AKeptRegistrationMakesEachObjectWithItsOwnCast) {
  // One delegate making objects of two classes in turn: each object is reached through its own cast.
  int made = 0;
  TCoreIoCRegister::RegisterType<IIoCSample>(false, [&]() -> Ref<IIoCSample> {
    if (made++ % 3 == 2) return Make<TWideSample>();
    return Make<TIoCSample>();
  });
  std::vector<int> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(TCoreIoC::Resolve<IIoCSample>()->Id());
  EXPECT_EQ((std::vector<int>{1, 2, -7, 3, 4, -7}), ids);

  // A change of the registry is followed: an override, a free key, the registration back.
  {
    TCoreIoC::TScopedOverride<IIoCSample> wide(false, [] { return Ref<IIoCSample>(Make<TWideSample>()); });
    EXPECT_EQ(-7, TCoreIoC::Resolve<IIoCSample>()->Id());
    EXPECT_EQ(-7, TCoreIoC::Resolve<IIoCSample>()->Id());
  }
  {
    TCoreIoC::TScopedOverride<IIoCSample> free;
    EXPECT_EQ(u"No implementation registered for type IIoCSample", MessageOf([] { TCoreIoC::Resolve<IIoCSample>(); }));
  }
  EXPECT_EQ(5, TCoreIoC::Resolve<IIoCSample>()->Id());
  EXPECT_EQ(7, made);

  // A class without the interface is refused at every resolve, and the next registration is used.
  TCoreIoCRegister::RegisterType<IIoCOther, TNotTheInterface>(false);
  TCoreIoC::TScopedOverride<IIoCSample> none;
  TCoreIoCRegister::RegisterType<IIoCSample, TNotTheInterface>(false);
  const String expected = u"The Implementation registered for type IIoCSample does not actually implement IIoCSample";
  EXPECT_EQ(expected, MessageOf([] { TCoreIoC::Resolve<IIoCSample>(); }));
  EXPECT_EQ(expected, MessageOf([] { TCoreIoC::Resolve<IIoCSample>(); }));
  EXPECT_FALSE(TCoreIoC::Resolve<IIoCOther>() == TCoreIoC::Resolve<IIoCOther>());
}

TEST(IoCScratchRegistry, SetsTheEnginesRegistrationsAsideForAScope) {
  ASSERT_TRUE(TCoreIoC::Resolve<IProcess>());
  {
    TCoreIoC::TScopedRegistry scratch;
    EXPECT_EQ(u"No implementation registered for type IProcess", MessageOf([] { TCoreIoC::Resolve<IProcess>(); }));
    TCoreIoCRegister::RegisterType<IIoCSample, TIoCSample>(true);
    EXPECT_TRUE(TCoreIoC::Resolve<IIoCSample>());
  }
  EXPECT_TRUE(TCoreIoC::Resolve<IProcess>());
  EXPECT_EQ(u"No implementation registered for type IIoCSample", MessageOf([] { TCoreIoC::Resolve<IIoCSample>(); }));
}

}  // namespace
}  // namespace Kestrix
