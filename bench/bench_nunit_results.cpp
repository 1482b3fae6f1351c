// Reading an NUnit 2.x result file of 50,000 test cases into unit-test results, against libxml2 parsing the
// same file and counting its test cases by the XPath "//test-case": the least any reader of the file does.
// Both sides are timed alike: the file is written before either runs, each side reads it once untimed (the
// first read of a process grows the heap, page by page, and opens the library), and then each is timed over
// several reads, so neither figure is a lone first read set against the other's warm mean.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "Core/Kestrix.Core.Startup.h"
#include "RatioReporter.h"
#include "ZCNUnitUtils.h"

using namespace Kestrix;
using namespace ZCDotNetFrameWork;

namespace {

constexpr int kCases = 50000;

const std::string& ResultFile() {
  static const std::string name = [] {
    std::string file = "/tmp/bench_nunit_results_" + std::to_string(::getpid()) + ".xml";
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<test-results name=\"Tests.dll\" total=\"" << kCases
        << "\" date=\"2026-01-02\" time=\"10:20:30\"><test-suite name=\"Tests\"><results>\n";
    for (int i = 0; i < kCases; ++i) {
      const bool failed = i % 50 == 0;
      out << "<test-case name=\"Tests.Fixture" << i / 100 << ".Case" << i << "\" executed=\"True\" result=\""
          << (failed ? "Failure" : "Success") << "\" success=\"" << (failed ? "False" : "True") << "\" time=\"0."
          << (i % 1000) << "\" asserts=\"1\">";
      if (failed) out << "<failure><message><![CDATA[Expected 2 but was 3]]></message><stack-trace><![CDATA[at Tests."
                         "Fixture.Case() in Fixture.cs:line 12]]></stack-trace></failure>";
      out << "</test-case>\n";
    }
    out << "</results></test-suite></test-results>\n";
    return file;
  }();
  return name;
}

// Timed over at least this long, so each side's figure is the mean of several reads.
constexpr double kMinSeconds = 2.0;

size_t OursCount() { return TNUnitUtils::LoadNUnitResultsFile(FromUTF8(ResultFile())).size(); }

int Libxml2Count() {
  xmlDocPtr doc = xmlReadFile(ResultFile().c_str(), nullptr, XML_PARSE_NONET);
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  xmlXPathObjectPtr r = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//test-case"), ctx);
  const int count = r && r->nodesetval ? r->nodesetval->nodeNr : -1;
  xmlXPathFreeObject(r);
  xmlXPathFreeContext(ctx);
  xmlFreeDoc(doc);
  return count;
}

void BM_LoadNUnitResultsFile(benchmark::State& state) {
  const String file = FromUTF8(ResultFile());
  for (auto _ : state) {
    const TZCArrayOfNUnitTestResult results = TNUnitUtils::LoadNUnitResultsFile(file);
    if (results.size() != kCases) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(results.data());
  }
}
BENCHMARK(BM_LoadNUnitResultsFile)->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds);

void BM_Libxml2_XPathCount(benchmark::State& state) {
  for (auto _ : state)
    if (Libxml2Count() != kCases) state.SkipWithError("wrong count");
}
BENCHMARK(BM_Libxml2_XPathCount)->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds);

}  // namespace

int main(int argc, char** argv) {
  InitCore();
  benchmark::Initialize(&argc, argv);
  // The untimed first read of each side.
  if (OursCount() != kCases || Libxml2Count() != kCases) {
    std::fprintf(stderr, "the result file does not read as %d cases\n", kCases);
    ::unlink(ResultFile().c_str());
    return 1;
  }
  Bench::TRatioReporter reporter("BM_LoadNUnitResultsFile", [](double ours, double reference) {
    // Both figures come in the benchmarks' unit, milliseconds.
    std::printf("LoadNUnitResultsFile %.1f ms, libxml2 parse and XPath count %.1f ms, ratio %.2fx (target 2x)\n",
                ours, reference, ours / reference);
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  ::unlink(ResultFile().c_str());
  return 0;
}
