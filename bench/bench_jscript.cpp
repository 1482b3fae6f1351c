// A JScript condition through the whole engine protocol (an engine from the pool bound to an action, the
// condition evaluated against two project variables, the engine given back), against the same expression
// through a bare duk_peval on a warm Duktape heap.
#include <cstdio>
#include <string>

#include "BenchConditionAction.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"
#include "RatioReporter.h"
#include "duktape.h"

using namespace Kestrix;

namespace {

void BM_ConditionThroughTheProtocol(benchmark::State& state) {
  Ref<Bench::TBenchConditionAction> action = Bench::MakeConditionAction(u"X > 5 && Y == 'abc'", u"JavaScript");
  const Ref<IZCAction> a(action.get());
  Ref<IZCScriptEngineProvider> pool = TCoreScripting::Provider();
  for (auto _ : state) {
    Ref<IZCActionScriptEngine> engine = pool->GetEngine(u"JavaScript", false);
    engine->SetAction(a);
    engine->SetDisableDebugger(true);
    const bool value = engine->Evaluate(u"Condition");
    engine->SetAction(nullptr);
    pool->ReleaseEngine(engine, true);
    if (!value) state.SkipWithError("the condition was false");
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ConditionThroughTheProtocol);

void BM_Reference_BarePeval(benchmark::State& state) {
  duk_context* ctx = duk_create_heap_default();
  duk_peval_string_noresult(ctx, "var X = 7, Y = 'abc';");
  for (auto _ : state) {
    duk_peval_string(ctx, "X > 5 && Y == 'abc'");
    const bool value = duk_get_boolean(ctx, -1) != 0;
    duk_pop(ctx);
    benchmark::DoNotOptimize(value);
  }
  duk_destroy_heap(ctx);
}
BENCHMARK(BM_Reference_BarePeval);

}  // namespace

int main(int argc, char** argv) {
  InitCore();
  benchmark::Initialize(&argc, argv);
  Bench::TRatioReporter reporter("BM_ConditionThroughTheProtocol", [](double o, double r) {
    std::printf("JScript condition through the engine protocol: ours %.1f us, bare duk_peval %.1f us, ratio %.1fx "
                "(target within 6x)\n",
                o / 1000, r / 1000, o / r);
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
