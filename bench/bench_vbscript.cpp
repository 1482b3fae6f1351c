// VBScript against JScript on Duktape: a condition over two project variables through the whole engine
// protocol (an engine from the pool bound to an action, the condition evaluated, the engine given back), and
// two loops run by each language's back-end (a sum of a million numbers, and a hundred thousand calls of a
// class method).
#include <cstdio>
#include <string>

#include "ActiveScripting/Kestrix.ActiveScripting.Backend.h"
#include "BenchConditionAction.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"
#include "RatioReporter.h"

using namespace Kestrix;

namespace {

void Condition(benchmark::State& state, const String& condition, const String& language) {
  Ref<Bench::TBenchConditionAction> action = Bench::MakeConditionAction(condition, language);
  const Ref<IZCAction> a(action.get());
  Ref<IZCScriptEngineProvider> pool = TCoreScripting::Provider();
  for (auto _ : state) {
    Ref<IZCActionScriptEngine> engine = pool->GetEngine(language, false);
    engine->SetAction(a);
    engine->SetDisableDebugger(true);
    const bool value = engine->Evaluate(u"Condition");
    engine->SetAction(nullptr);
    pool->ReleaseEngine(engine, true);
    if (!value) state.SkipWithError("the condition was false");
    benchmark::DoNotOptimize(value);
  }
}

void BM_VBScriptCondition(benchmark::State& state) { Condition(state, u"X > 5 And Y = \"abc\"", u"VBScript"); }
BENCHMARK(BM_VBScriptCondition);
void BM_Reference_JScriptCondition(benchmark::State& state) {
  Condition(state, u"X > 5 && Y == 'abc'", u"JavaScript");
}
BENCHMARK(BM_Reference_JScriptCondition);

void RunText(benchmark::State& state, const String& language, const String& text, const String& check,
             const Variant& expected) {
  std::unique_ptr<TScriptBackend> backend = CreateScriptBackend(language);
  bool failed = false;
  backend->SetErrorCallback([&](const TScriptErrorInfo&) { failed = true; });
  for (auto _ : state) {
    backend->Open(text, {});
    Variant v;
    backend->Evaluate(check, v);
    backend->Close();
    if (failed || v != expected) state.SkipWithError("the script failed");
  }
}

void BM_VBScriptSumLoop(benchmark::State& state) {
  RunText(state, u"VBScript", u"For i = 1 To 1000000: s = s + i: Next", u"s", Variant(500000500000.0));
}
BENCHMARK(BM_VBScriptSumLoop)->Unit(benchmark::kMillisecond);
void BM_Reference_JScriptSumLoop(benchmark::State& state) {
  RunText(state, u"JavaScript", u"var s = 0; for (var i = 1; i <= 1000000; i++) s = s + i;", u"s",
          Variant(500000500000.0));
}
BENCHMARK(BM_Reference_JScriptSumLoop)->Unit(benchmark::kMillisecond);

void BM_VBScriptMethodLoop(benchmark::State& state) {
  RunText(state, u"VBScript",
          u"Class Counter\r\n  Function Next1(x)\r\n    Next1 = x + 1\r\n  End Function\r\nEnd Class\r\n"
          u"Set c = New Counter\r\ns = 0\r\nFor i = 1 To 100000: s = c.Next1(s): Next",
          u"s", Variant(static_cast<Integer>(100000)));
}
BENCHMARK(BM_VBScriptMethodLoop)->Unit(benchmark::kMillisecond);
void BM_Reference_JScriptMethodLoop(benchmark::State& state) {
  RunText(state, u"JavaScript",
          u"function Counter() {} Counter.prototype.Next1 = function (x) { return x + 1; };"
          u"var c = new Counter(); var s = 0; for (var i = 1; i <= 100000; i++) s = c.Next1(s);",
          u"s", Variant(static_cast<Integer>(100000)));
}
BENCHMARK(BM_Reference_JScriptMethodLoop)->Unit(benchmark::kMillisecond);

// The figures come in the benchmark's own unit.
void RunPair(const std::string& ours, const std::string& reference, const char* what, const char* unit,
             double target) {
  Bench::TRatioReporter reporter(ours, [=](double o, double r) {
    std::printf("%s: VBScript %.1f %s, JScript %.1f %s, ratio %.2fx (target within %.0fx)\n", what, o, unit, r, unit,
                o / r, target);
  });
  benchmark::RunSpecifiedBenchmarks(&reporter, "^(" + ours + "|" + reference + ")$");
}

}  // namespace

int main(int argc, char** argv) {
  InitCore();
  benchmark::Initialize(&argc, argv);
  RunPair("BM_VBScriptCondition", "BM_Reference_JScriptCondition", "condition through the engine protocol", "ns", 1);
  RunPair("BM_VBScriptSumLoop", "BM_Reference_JScriptSumLoop", "sum of a million numbers", "ms", 2);
  RunPair("BM_VBScriptMethodLoop", "BM_Reference_JScriptMethodLoop", "100,000 class method calls", "ms", 2);
  benchmark::Shutdown();
  return 0;
}
