// Scripts calling native objects through the generic wrapper: a reflected Integer property read and a
// two-argument method call, each against the same member called straight through the reflection registry;
// and making a wrapper for a class already discovered, against making a hand-written table object.
#include <cstdio>
#include <string>

#include "Core/FileSets/Kestrix.Core.FileSets.Service.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Attributes.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Registry.h"
#include "RatioReporter.h"
#include "RTL/Reflection.h"

using namespace Kestrix;

namespace Kestrix {
// The members do next to no work, so the timings show the cost of the route to them.
class TBenchTarget : public TObject {
 public:
  Integer FCount = 42;
  Integer Add(Integer a, Integer b) { return a + b; }
};
KX_REGISTER_CLASS(TBenchTarget, TObject) {
  c.Attribute<ExposeMethodsAttribute>(false, true, true);
  // The benchmarks find the members by these strings, through IdOf, FindProperty and FindMethod,
  // so a rename here has to be made there too.
  c.Property(u"Count", &T::FCount);
  c.Method(u"Add", &T::Add, {u"a", u"b"});
}
}  // namespace Kestrix

namespace {

TBenchTarget& Target() {
  static TBenchTarget target;
  return target;
}

// Made on the first call, which comes after InitCore, then shared by the timed loops, so they
// don't pay for making it. Target() is constructed while w is being initialised, so it is
// destroyed after w.
Ref<IDispatch>& Wrapper() {
  static Ref<IDispatch> w = TDispatchWrapperRegistry::GetDispatchWrapper(&Target(), false);
  return w;
}

// Called once before each timed loop, which leaves the name lookup out of the figures and measures
// Invoke alone.
DISPID IdOf(const char16_t* name) {
  DISPID id = -1;
  DispatchGetIDOfName(Wrapper().get(), name, id);
  return id;
}

void BM_WrapperPropertyGet(benchmark::State& state) {
  const DISPID id = IdOf(u"Count");
  TDispParams none;
  Variant result;
  for (auto _ : state) {
    Wrapper()->Invoke(id, TGUID{}, 0, DISPATCH_PROPERTYGET, none, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_WrapperPropertyGet);

void BM_Reference_GetPropValue(benchmark::State& state) {
  const TPropInfo* prop = ClassInfo<TBenchTarget>()->FindProperty(u"Count");
  for (auto _ : state) benchmark::DoNotOptimize(GetPropValue(&Target(), prop, false));
}
BENCHMARK(BM_Reference_GetPropValue);

void BM_WrapperMethodCall(benchmark::State& state) {
  const DISPID id = IdOf(u"Add");
  // IDispatch takes its arguments last first: args[0] is b = 2 and args[1] is a = 3. The reference
  // passes {3, 2} in declared order, so both sides compute 3 + 2 = 5.
  Variant args[2] = {Variant(2), Variant(3)};
  TDispParams params;
  params.rgvarg = args;
  params.cArgs = 2;
  Variant result;
  for (auto _ : state) {
    Wrapper()->Invoke(id, TGUID{}, 0, DISPATCH_METHOD, params, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_WrapperMethodCall);

void BM_Reference_MethodInvoke(benchmark::State& state) {
  const TMethodInfo* method = ClassInfo<TBenchTarget>()->FindMethod(u"Add");
  Variant result;
  for (auto _ : state) {
    // Made anew in every iteration, so the reference's time includes two Variants that the
    // wrapper's loop makes only once.
    Variant args[2] = {Variant(3), Variant(2)};
    method->Invoke(&Target(), args, result);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_Reference_MethodInvoke);

void BM_WrapperCreate(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(TDispatchWrapperRegistry::GetDispatchWrapper(&Target(), false));
}
BENCHMARK(BM_WrapperCreate);

void BM_Reference_TableObjectCreate(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Make<TZCFileSetWrapperImpl>(nullptr));
}
BENCHMARK(BM_Reference_TableObjectCreate);

// Runs just the two named benchmarks: the anchors keep out longer names that merely contain one of
// them. The names must match the registered functions exactly. The target is only printed, without
// decimals, and a miss does not change the exit code.
void RunPair(const std::string& ours, const std::string& reference, const char* what, double target) {
  Bench::TRatioReporter reporter(ours, [=](double o, double r) {
    std::printf("%s: ours %.1f ns, reference %.1f ns, ratio %.2fx (target within %.0fx)\n", what, o, r, o / r, target);
  });
  benchmark::RunSpecifiedBenchmarks(&reporter, "^(" + ours + "|" + reference + ")$");
}

}  // namespace

int main(int argc, char** argv) {
  InitCore();
  benchmark::Initialize(&argc, argv);
  RunPair("BM_WrapperPropertyGet", "BM_Reference_GetPropValue", "Invoke of an Integer property", 2);
  RunPair("BM_WrapperMethodCall", "BM_Reference_MethodInvoke", "Invoke of a two-argument method", 2);
  // Kept last: the pairs above have already called Wrapper(), so the class is discovered before
  // this one is timed.
  RunPair("BM_WrapperCreate", "BM_Reference_TableObjectCreate", "wrapper of a discovered class", 3);
  benchmark::Shutdown();
  return 0;
}
