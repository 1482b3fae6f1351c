/*
 * Times list and text classes on their own, with no reference beside them: sorted insertion,
 * look-up by name in a plain and a hashed list, splitting and joining text, decoding lines from a
 * stream, and writing a file one character at a time. The look-up, text and stream cases build
 * their input before the timed loop, so that work is not counted. The sorted and builder cases
 * start from nothing in each pass, so construction counts too.
 */
#include <benchmark/benchmark.h>

#include <filesystem>

#include "Core/Classes/Kestrix.Core.Classes.BufferedTextFileBuilder.h"
#include "Core/Classes/Kestrix.Core.Classes.StreamReader.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "RTL/SysUtils.h"

using namespace Kestrix;

static void BM_SortedAdd(benchmark::State& state) {
  for (auto _ : state) {
    TStringList list;
    list.SetSorted(true);
    // 7919 shares no factor with 10,000, so the keys are all different and arrive out of order: 0,
    // 7919, 5838 and so on.
    for (int i = 0; i < state.range(0); ++i) list.Add(u"item" + IntToStr((i * 7919) % state.range(0)));
    benchmark::DoNotOptimize(list.Count());
  }
}
BENCHMARK(BM_SortedAdd)->Arg(10000);

template <class List>
static void BM_IndexOfName(benchmark::State& state) {
  List list;
  for (int i = 0; i < 5000; ++i) list.AddPair(u"Name" + IntToStr(i), u"v");
  int i = 0;
  // The names were stored as "Name0" and so on, so a hit needs a match that ignores case.
  for (auto _ : state) benchmark::DoNotOptimize(list.IndexOfName(u"NAME" + IntToStr(i++ % 5000)));
}
BENCHMARK_TEMPLATE(BM_IndexOfName, TStringList);
BENCHMARK_TEMPLATE(BM_IndexOfName, THashedStringList);

static void BM_TextRoundTrip(benchmark::State& state) {
  TStringList source;
  for (int i = 0; i < 10000; ++i) source.Add(u"a line of text number " + IntToStr(i));
  const String text = source.Text();
  for (auto _ : state) {
    TStringList list;
    list.SetText(text);
    benchmark::DoNotOptimize(list.Text());
  }
}
BENCHMARK(BM_TextRoundTrip);

static void BM_StreamReaderLines(benchmark::State& state) {
  String text;
  for (int i = 0; i < 10000; ++i) text += u"caf\u00E9 line " + IntToStr(i) + u"\r\n";
  TBytesStream stream(TEncoding::UTF8()->GetBytes(text));
  for (auto _ : state) {
    // Without the rewind, every pass after the first would start at the end and read no lines.
    stream.SetPosition(0);
    TStreamReader reader(&stream);
    Integer n = 0;
    while (!reader.EndOfStream()) n += Length(reader.ReadLine());
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_StreamReaderLines);

static void BM_BuilderCharacters(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "lumacron-bench-builder.txt";
  for (auto _ : state) {
    auto builder = CreateBufferedTextFileBuilder(FromUTF8(path.string()), fmCreate, 32768, true, TEncoding::UTF8());
    for (int i = 0; i < 100000; ++i) builder->WriteChar(u'x');
    builder->Close();
  }
}
BENCHMARK(BM_BuilderCharacters);

BENCHMARK_MAIN();
