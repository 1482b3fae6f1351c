// VBScript against JScript on Duktape: a condition over two project variables through the whole engine
// protocol (an engine from the pool bound to an action, the condition evaluated, the engine given back), and a
// sum of a million numbers run by a project's Run Script action in each language (VBScript with and without
// declaring its names).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "BenchApplication.h"
#include "BenchConditionAction.h"
#include "BenchSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Packages/Kestrix.Core.Packages.LoaderService.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Stepper.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.DependencyRunner.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.Runner.h"
#include "RTL/Clock.h"
#include "RTL/Tasks.h"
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

// A project whose list holds one Run Script action of the file plug-in with this OnExecute, run through the
// runner with the real clock, so the pause after each successful script is part of the figure.
class TRunScriptProject {
 public:
  TRunScriptProject(const String& language, const String& text) {
    FList = FProject->GetActionLists()->GetListByIndex(0);
    Ref<IZCAction> action = ActionService()->FindActionClass(u"Run Script")->Create();
    action->SetParent(FList->GetRootAction());
    // As a project read from its file has it: the action finds its project.
    Supports<ISerializable>(action)->SetRootObject(Supports<ISerializable>(FProject));
    Ref<IZCActionScript> script = action->GetScriptByName(u"OnExecute");
    script->SetScriptLanguage(language);
    script->SetScript(text);
  }
  // False when the script failed or its check did not hold.
  bool Run() {
    auto runner =
        Make<TTargetRunner>(FApp, FStepper, nullptr, Make<TTargetDependencyChain>(), FProject->GetVariables());
    runner->SetProject(FProject);
    runner->SetTarget(FList);
    FStepper->ProcessCommands(runner, TSteppingMode::None, nullptr);
    return runner->GetRunResult();
  }

 private:
  Ref<IZCProject> FProject = TCoreIoC::Resolve<IZCProject>();
  Ref<ITarget> FList;
  Ref<IZCApplicationInstance> FApp = Make<Bench::TBenchApplication>();
  Ref<IStepper> FStepper = Make<TStepper>(CreateCancellationToken());
};

// The system clock, timing what the run waits on it: here the pause after the successful script.
class TTimedClock : public TClock {
 public:
  TDateTime Now() override { return SystemClock().Now(); }
  TDateTime UtcNow() override { return SystemClock().UtcNow(); }
  uint64_t Ticks() override { return SystemClock().Ticks(); }
  bool WaitFor(TEvent* event, Cardinal ms) override {
    const auto start = std::chrono::steady_clock::now();
    const bool signalled = SystemClock().WaitFor(event, ms);
    Waited += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return signalled;
  }
  std::atomic<double> Waited{0};
};

// Milliseconds a run of each benchmark waited on the clock, from its last batch of runs.
std::map<std::string, double>& PauseOfRun() {
  static std::map<std::string, double> pauses;
  return pauses;
}

// name: the benchmark's, as RunPair knows it.
void RunScript(benchmark::State& state, const char* name, const String& language, const String& text) {
  TRunScriptProject project(language, text);
  TTimedClock clock;
  TScopedClock timed(clock);
  for (auto _ : state)
    if (!project.Run()) state.SkipWithError("the script failed");
  if (state.iterations() > 0) PauseOfRun()[name] = clock.Waited / static_cast<double>(state.iterations());
}

// The loop of a script that declares nothing, of one that declares its two names, and the same in JavaScript;
// each sets ActionResult to whether the sum came out right.
void BM_RunScriptVBScriptNoDim(benchmark::State& state) {
  RunScript(state, "BM_RunScriptVBScriptNoDim", u"VBScript",
            u"s = 0: For i = 1 To 1000000: s = s + i: Next\r\nActionResult = (s = 500000500000)");
}
BENCHMARK(BM_RunScriptVBScriptNoDim)->Unit(benchmark::kMillisecond);
void BM_RunScriptVBScriptDim(benchmark::State& state) {
  RunScript(state, "BM_RunScriptVBScriptDim", u"VBScript",
            u"Dim s, i\r\ns = 0: For i = 1 To 1000000: s = s + i: Next\r\nActionResult = (s = 500000500000)");
}
BENCHMARK(BM_RunScriptVBScriptDim)->Unit(benchmark::kMillisecond);
void BM_Reference_RunScriptJavaScript(benchmark::State& state) {
  RunScript(state, "BM_Reference_RunScriptJavaScript", u"JavaScript",
            u"var s = 0; for (var i = 1; i <= 1000000; i++) s = s + i;\r\nActionResult = (s == 500000500000);");
}
BENCHMARK(BM_Reference_RunScriptJavaScript)->Unit(benchmark::kMillisecond);

// The figures come in the benchmark's own unit.
void RunPair(const std::string& ours, const std::string& reference, const char* what, const char* oursName,
             const char* referenceName, const char* unit, double target) {
  if (!Bench::Wanted(what)) return;
  Bench::TRatioReporter reporter(ours, [=](double o, double r) {
    std::printf("%s: %s %.1f %s, %s %.1f %s, ratio %.2fx (target within %.0fx)\n", what, oursName, o, unit,
                referenceName, r, unit, o / r, target);
    // The runs' waits on the clock in their share of each side's best time (both in milliseconds here).
    const auto& pauses = PauseOfRun();
    const auto po = pauses.find(ours), pr = pauses.find(reference);
    if (po != pauses.end() && pr != pauses.end())
      std::printf("  the pause after the script: %s %.2f ms (%.1f %%), %s %.2f ms (%.1f %%)\n", oursName, po->second,
                  100 * po->second / o, referenceName, pr->second, 100 * pr->second / r);
  });
  benchmark::RunSpecifiedBenchmarks(&reporter, "^(" + ours + "|" + reference + ")$");
}

}  // namespace

int main(int argc, char** argv) {
  InitCore();
  CorePackageLoaderService()->LoadPackage(FromUTF8(ZCFILE_LIBRARY), NewPackageLoadContext(false));
  benchmark::Initialize(&argc, argv);
  Bench::SetFilter(argc, argv);
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) > 0) std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  RunPair("BM_VBScriptCondition", "BM_Reference_JScriptCondition", "condition through the engine protocol",
          "VBScript", "JScript", "ns", 1);
  RunPair("BM_RunScriptVBScriptNoDim", "BM_Reference_RunScriptJavaScript",
          "Run Script, a million-pass sum without Dim", "VBScript", "JavaScript", "ms", 2);
  RunPair("BM_RunScriptVBScriptDim", "BM_Reference_RunScriptJavaScript", "Run Script, the same with Dim",
          "VBScript", "JavaScript", "ms", 2);
  RunPair("BM_RunScriptVBScriptNoDim", "BM_RunScriptVBScriptDim", "Run Script, VBScript without Dim against with it",
          "without", "with", "ms", 2);
  benchmark::Shutdown();
  return 0;
}
