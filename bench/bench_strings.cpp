/*
 * Times case-insensitive replacing, regular expression replacing and natural-order comparing, each
 * on its own with no reference beside it. Sample text and expressions are made before the timed
 * loops, so only the calls themselves count.
 */
#include <benchmark/benchmark.h>

#include "Core/Utils/Kestrix.Core.Utils.NaturalSort.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "Libraries/RegularExpression/Kestrix.RegularExpression.h"

using namespace Kestrix;

namespace {
// A megabyte of property-like text with a reference in every line.
String SampleText() {
  String s;
  for (int i = 0; i < 20000; ++i) s += u"Line " + IntToStr(i) + u" refers to %Var% and \u00E9t\u00E9 text\r\n";
  return s;
}
}  // namespace

static void BM_SuperFastStringReplace(benchmark::State& state) {
  const String text = SampleText();
  // The text holds %Var% and the search is for %var%, so without IgnoreCase nothing would be
  // replaced.
  const TReplaceFlags flags{TReplaceFlag::ReplaceAll, TReplaceFlag::IgnoreCase};
  for (auto _ : state) benchmark::DoNotOptimize(SuperFastStringReplace(text, u"%var%", u"value", flags));
}
BENCHMARK(BM_SuperFastStringReplace);

// Replacing every match must stay linear in the text's length.
static void BM_RegExReplaceEveryMatch(benchmark::State& state) {
  const String text = SampleText();
  // Group 1 leaves out the percent signs: %Var% becomes [Var].
  auto re = RegEx::NewRegularExpression(u"%(\\w+)%");
  for (auto _ : state) benchmark::DoNotOptimize(re->Replace(text, u"[$1]"));
}
BENCHMARK(BM_RegExReplaceEveryMatch);

static void BM_RegExReplaceWithLookBehind(benchmark::State& state) {
  const String text = SampleText();
  // The look-behind text is not part of the match, so "refers to %Var%" becomes "refers to X".
  auto re = RegEx::NewRegularExpression(u"(?<=refers to )%\\w+%");
  for (auto _ : state) benchmark::DoNotOptimize(re->Replace(text, u"X"));
}
BENCHMARK(BM_RegExReplaceWithLookBehind);

static void BM_NaturalSortCompare(benchmark::State& state) {
  for (auto _ : state) {
    // The names part only at 0012 against 12, equal as numbers, after a long common prefix.
    benchmark::DoNotOptimize(XPSortCompareStrings(u"backup_2024_05_17_part0012.zip", u"backup_2024_05_17_part12.zip"));
  }
}
BENCHMARK(BM_NaturalSortCompare);

BENCHMARK_MAIN();
