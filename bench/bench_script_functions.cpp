// A JScript loop calling the global function ExtractFileName 10,000 times through the engine (an engine from
// the pool bound to an action, the loop run as its script, the engine given back), against the same loop on
// a warm Duktape heap calling a plain Duktape C function that wraps TPathUtils::ExtractFileName, as an
// embedder would write it.
#include <cstdio>
#include <string>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RatioReporter.h"
#include "duktape.h"

using namespace Kestrix;

namespace {

const char* const cLoop =
    "var n = 0;"
    "for (var i = 0; i < 10000; i++) { n += ExtractFileName('/home/user/projects/build/output.log').length; }";

void BM_ExtractFileNameThroughTheEngine(benchmark::State& state) {
  Ref<TZCAction> action = Make<TZCAction>();
  Ref<IZCActionScript> script = action->GetScriptByName(u"BeforeAction");
  script->SetScript(FromUTF8(cLoop));
  script->SetScriptLanguage(u"JavaScript");
  const Ref<IZCAction> a(action.get());
  Ref<IZCScriptEngineProvider> pool = TCoreScripting::Provider();
  for (auto _ : state) {
    Ref<IZCActionScriptEngine> engine = pool->GetEngine(u"JavaScript", false);
    engine->SetAction(a);
    engine->SetDisableDebugger(true);
    Variant result;
    String error;
    const bool ok = engine->ExecuteScript(u"BeforeAction", result, String(), error);
    engine->SetAction(nullptr);
    pool->ReleaseEngine(engine, true);
    if (!ok) state.SkipWithError(StringToUTF8(error).c_str());
  }
}
BENCHMARK(BM_ExtractFileNameThroughTheEngine);

duk_ret_t DukExtractFileName(duk_context* ctx) {
  duk_size_t len = 0;
  const char* s = duk_require_lstring(ctx, 0, &len);
  const std::string name = StringToUTF8(TPathUtils::ExtractFileName(UTF8ToString(std::string_view(s, len))));
  duk_push_lstring(ctx, name.data(), name.size());
  return 1;
}

void BM_Reference_DuktapeCFunction(benchmark::State& state) {
  duk_context* ctx = duk_create_heap_default();
  duk_push_c_function(ctx, &DukExtractFileName, 1);
  duk_put_global_string(ctx, "ExtractFileName");
  for (auto _ : state) {
    if (duk_peval_string_noresult(ctx, cLoop) != 0) state.SkipWithError("the loop failed");
  }
  duk_destroy_heap(ctx);
}
BENCHMARK(BM_Reference_DuktapeCFunction);

}  // namespace

int main(int argc, char** argv) {
  InitCore();
  benchmark::Initialize(&argc, argv);
  Bench::TRatioReporter reporter("BM_ExtractFileNameThroughTheEngine", [](double o, double r) {
    std::printf("JScript loop of 10,000 ExtractFileName calls: ours %.2f ms, Duktape C function %.2f ms, "
                "ratio %.2fx (target within 4x)\n",
                o / 1e6, r / 1e6, o / r);
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
