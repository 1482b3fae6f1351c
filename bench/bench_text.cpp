/*
 * Times a 4096-byte ASCII text converted from UTF-8 to String and back.
 */
#include <benchmark/benchmark.h>

#include "RTL/SysUtils.h"

using namespace Kestrix;

static void BM_Utf8RoundTrip(benchmark::State& state) {
  std::string text(4096, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(StringToUTF8(UTF8ToString(text)));
}
BENCHMARK(BM_Utf8RoundTrip);

BENCHMARK_MAIN();
