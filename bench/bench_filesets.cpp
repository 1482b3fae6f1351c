// A file set over a generated tree against find and against a std::filesystem walk: 100,000 files in 5,000
// folders, one excluded subtree of 20,000 files, *.txt included recursively. The lists must be the same; the
// walk (with its sort by name) should take at most 1.1 times as long as find and 1.5 times as long as the
// std::filesystem walk. Run from the build folder of an optimised build; a first argument not starting with
// "-" picks the rows of the table, the rest go to Google Benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "Core/FileSets/Kestrix.Core.FileSets.FileSet.h"
#include "Core/Kestrix.Core.Startup.h"
#include "RTL/Classes.h"
#include "RTL/SysUtils.h"

using namespace Kestrix;
namespace fs = std::filesystem;

namespace {

constexpr int kFilesPerFolder = 20;

struct TTree {
  fs::path Root;
  TTree() {
    Root = fs::temp_directory_path() / ("lumacron-bench-filesets-" + std::to_string(::getpid()));
    fs::create_directories(Root);
    // 40 kept top folders with 99 subfolders each and one excluded top folder with 999: 5,000 folders,
    // 20 files in each, half of them .txt.
    auto fill = [](const fs::path& dir) {
      fs::create_directories(dir);
      for (int i = 0; i < kFilesPerFolder; ++i) {
        const char* ext = i % 2 ? ".txt" : ".dat";
        std::ofstream(dir / ("file" + std::to_string(i) + ext)) << i;
      }
    };
    auto folder = [&](const fs::path& top, int subs) {
      fill(top);
      for (int s = 0; s < subs; ++s) fill(top / ("sub" + std::to_string(s)));
    };
    for (int t = 0; t < 40; ++t) folder(Root / ("top" + std::to_string(t)), 99);
    folder(Root / "excluded", 999);
  }
  ~TTree() {
    std::error_code ec;
    fs::remove_all(Root, ec);
  }
};

TTree& Tree() {
  static TTree tree;
  return tree;
}

std::vector<String> RunFind() {
  const std::string root = Tree().Root.string();
  const std::string cmd = "find '" + root + "' -path '" + root + "/excluded' -prune -o -name '*.txt' -print";
  std::vector<String> out;
  for (const std::string& line : Bench::CommandLines(cmd)) out.push_back(UTF8ToString(line));
  return out;
}

// What a program would write with the standard library: the same pruning and the same names, each path
// turned into the engine's text.
std::vector<String> RunStdWalk() {
  const fs::path& root = Tree().Root;
  const fs::path excluded = root / "excluded";
  std::vector<String> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& e = *it;
    if (e.is_directory(ec)) {
      if (e.path() == excluded) it.disable_recursion_pending();
      continue;
    }
    const std::string& path = e.path().native();
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".txt") == 0) out.push_back(UTF8ToString(path));
  }
  return out;
}

Ref<TZCFileSetObject> MakeFileSet(TFileSetSorting sortBy) {
  static const bool started = [] {
    Kestrix::InitCore();
    return true;
  }();
  (void)started;
  auto set = Make<TZCFileSetObject>();
  set->SetBaseDirectory(FromUTF8(Tree().Root.string()));
  auto p = set->GetPatternList()->AddFileSetPattern();
  p->SetItem(u"*.txt");
  p->SetRecurse(true);
  set->GetExcludePatternList()->AddFileSetPattern()->SetItem(u"\\excluded\\");
  set->SetSortBy(sortBy);
  set->SetSortAscending(true);
  return set;
}

std::vector<String> Listed(TZCFileSetObject& set) {
  std::vector<String> out;
  for (Integer i = 0; i < set.GetCount(); ++i) out.push_back(set.GetFileName(i));
  return out;
}

void BM_Find(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RunFind().size());
}
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond);

void BM_FileSetRefresh(benchmark::State& state) {
  auto set = MakeFileSet(static_cast<TFileSetSorting>(state.range(0)));
  for (auto _ : state) {
    set->RefreshFileSet(nullptr);
    benchmark::DoNotOptimize(set->GetCount());
  }
}
BENCHMARK(BM_FileSetRefresh)
    ->Arg(static_cast<int>(TFileSetSorting::fsNone))
    ->Arg(static_cast<int>(TFileSetSorting::fsNameASCII))
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  if (argc > 1 && argv[1][0] != '-') {
    Bench::SetFilter(argc, argv);
    args.erase(args.begin() + 1);
  }
  Tree();
  // The same entries, compared as sorted lists.
  auto set = MakeFileSet(TFileSetSorting::fsNameASCII);
  set->RefreshFileSet(nullptr);
  std::vector<String> ours = Listed(*set), found = RunFind(), walked = RunStdWalk();
  auto less = [](const String& a, const String& b) { return CompareText(a, b) < 0; };
  std::sort(found.begin(), found.end(), less);
  std::sort(walked.begin(), walked.end(), less);
  const bool same = ours == found && ours == walked;
  std::printf("entries: file set %zu, find %zu, std::filesystem %zu, same sorted list: %s\n", ours.size(),
              found.size(), walked.size(), same ? "yes" : "NO");
  if (!same) return 1;

  Bench::PrintHeader();
  Bench::Compare("file-set walk, 100,000 files (vs find)", "find -prune", 1.1, 15,
                 [&] { set->RefreshFileSet(nullptr); }, [] { RunFind(); });
  Bench::Compare("file-set walk, 100,000 files (vs std::filesystem)", "std::filesystem walk", 1.5, 15,
                 [&] { set->RefreshFileSet(nullptr); }, [] { RunStdWalk(); });

  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
