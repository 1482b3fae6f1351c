// A recursive "*.*" folder selection over a generated tree against find -type f: 100,000 files in 5,000
// folders. The lists must be the same; expanding the selection should take at most 1.5 times as long as
// find. Run from the build folder of an optimised build; a first argument not starting with "-" picks the
// rows of the table, the rest go to Google Benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "FileSelections.h"
#include "RTL/Classes.h"
#include "RTL/SysUtils.h"

using namespace Kestrix;
namespace fs = std::filesystem;

namespace {

struct TSelectionTree {
  fs::path Root;
  TSelectionTree() {
    Root = fs::temp_directory_path() / ("lumacron-bench-selections-" + std::to_string(::getpid()));
    // 50 top folders with 99 subfolders each: 5,000 folders of 20 files.
    auto fill = [](const fs::path& dir) {
      fs::create_directories(dir);
      for (int i = 0; i < 20; ++i) std::ofstream(dir / ("file" + std::to_string(i) + (i % 2 ? ".txt" : ".dat"))) << i;
    };
    for (int t = 0; t < 50; ++t) {
      const fs::path top = Root / ("top" + std::to_string(t));
      fill(top);
      for (int s = 0; s < 99; ++s) fill(top / ("sub" + std::to_string(s)));
    }
  }
  ~TSelectionTree() {
    std::error_code ec;
    fs::remove_all(Root, ec);
  }
};

TSelectionTree& SelectionTree() {
  static TSelectionTree tree;
  return tree;
}

std::vector<String> RunFindFiles() {
  const std::string cmd = "find '" + SelectionTree().Root.string() + "' -type f";
  std::vector<String> out;
  for (const std::string& line : Bench::CommandLines(cmd)) out.push_back(UTF8ToString(line));
  return out;
}

std::vector<String> RunSelection() {
  ZCForms::TFileSelection selection;
  selection.FIsFolder = true;
  selection.FRecurse = true;
  selection.FPath = FromUTF8(SelectionTree().Root.string());
  TStringList list;
  selection.ProcessSelection(&list);
  std::vector<String> out;
  for (Integer i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

void BM_FindFiles(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RunFindFiles().size());
}
BENCHMARK(BM_FindFiles)->Unit(benchmark::kMillisecond);

void BM_ProcessSelection(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RunSelection().size());
}
BENCHMARK(BM_ProcessSelection)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  if (argc > 1 && argv[1][0] != '-') {
    Bench::SetFilter(argc, argv);
    args.erase(args.begin() + 1);
  }
  SelectionTree();
  std::vector<String> ours = RunSelection(), found = RunFindFiles();
  std::sort(ours.begin(), ours.end());
  std::sort(found.begin(), found.end());
  const bool same = ours == found;
  std::printf("entries: selection %zu, find %zu, same sorted list: %s\n", ours.size(), found.size(),
              same ? "yes" : "NO");
  if (!same) return 1;

  Bench::PrintHeader();
  Bench::Compare("recursive *.* selection, 100,000 files (vs find)", "find -type f", 1.5, 15,
                 [] { RunSelection(); }, [] { RunFindFiles(); });

  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
