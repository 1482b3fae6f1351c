// The run order of an action list's dependencies: 10,000 lists in one collection, list i depending on lists
// 3i+1 to 3i+3, so every list but the leaves has three dependencies and none is reached twice (the resolver
// expands a shared list once per path, so a graph with much sharing grows far beyond its list count). Ours
// resolves the tree and flattens it with Unique and ExcludeRoot; the reference is what one would write by hand:
// a std::unordered_map from target id to dependencies, read from the same lists, and a depth-first
// topological order over it. Run from the build folder of an optimised build.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Core/Kestrix.Core.Startup.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.Dependency.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.DependencyResolver.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.h"
#include "RatioReporter.h"

using namespace Kestrix;

namespace {

constexpr Integer cLists = 10000;

String IdOf(Integer i) { return u"{LIST-" + IntToStr(i) + u"}"; }

Ref<ITargetCollection> MakeLists() {
  static const bool started = [] {
    InitCore();
    return true;
  }();
  (void)started;
  auto lists = Make<TTargetCollection>();
  for (Integer i = 0; i < cLists; ++i) {
    auto list = Make<TTarget>();
    list->SetTargetID(IdOf(i));
    list->SetListName(IdOf(i));
    for (Integer d = 3 * i + 1; d <= 3 * i + 3 && d < cLists; ++d)
      list->GetDependencies()->Add(IdOf(d), nullptr, false, true);
    lists->Add(list);
  }
  return lists;
}

const Ref<ITargetCollection>& Lists() {
  static const Ref<ITargetCollection> lists = MakeLists();
  return lists;
}

std::vector<String> Ours() {
  std::vector<String> order;
  Ref<ITargetDependencyNode> tree = TTargetDependencyResolver::ResolveDependenciesFor(
      Lists()->GetListByTargetID(IdOf(0)), Lists());
  for (const auto& record : tree->Flattern({TFlatternOption::Unique, TFlatternOption::ExcludeRoot}))
    order.push_back(record->GetTargetID());
  return order;
}

// Target ids are keys ignoring case, so the map holds them upper-cased.
std::vector<String> Reference() {
  std::unordered_map<String, std::vector<String>> dependencies;
  const Ref<ITargetCollection>& lists = Lists();
  for (Integer i = 0; i < lists->GetCount(); ++i) {
    Ref<ITarget> list = lists->GetListByIndex(i);
    std::vector<String>& out = dependencies[UpperCase(list->GetTargetID())];
    for (const auto& record : list->GetDependencies()->GetItems()) out.push_back(UpperCase(record->GetTargetID()));
  }
  std::vector<String> order;
  std::unordered_set<String> done;
  // Depth first, each list after its dependencies; the root itself is left out as ours leaves it out.
  auto visit = [&](auto& self, const String& id) -> void {
    for (const String& d : dependencies[id]) {
      if (!done.insert(d).second) continue;
      self(self, d);
      order.push_back(d);
    }
  };
  visit(visit, UpperCase(IdOf(0)));
  return order;
}

void BM_ResolveAndFlatten(benchmark::State& state) {
  for (auto _ : state) {
    auto order = Ours();
    if (order.size() != cLists - 1) state.SkipWithError("wrong order length");
    benchmark::DoNotOptimize(order);
  }
}
BENCHMARK(BM_ResolveAndFlatten);

void BM_Reference_UnorderedMapTopologicalOrder(benchmark::State& state) {
  for (auto _ : state) {
    auto order = Reference();
    if (order.size() != cLists - 1) state.SkipWithError("wrong order length");
    benchmark::DoNotOptimize(order);
  }
}
BENCHMARK(BM_Reference_UnorderedMapTopologicalOrder);

}  // namespace

int main(int argc, char** argv) {
  // Both sides give the same order, up to the case of the ids.
  const std::vector<String> ours = Ours(), reference = Reference();
  bool same = ours.size() == reference.size();
  for (size_t i = 0; same && i < ours.size(); ++i) same = UpperCase(ours[i]) == reference[i];
  std::printf("lists %d, order length ours %zu, reference %zu, same order: %s\n", cLists, ours.size(),
              reference.size(), same ? "yes" : "no");
  if (!same) return 1;
  // The resolver asks the collection once per node; how much of our figure those look-ups are.
  const auto start = std::chrono::steady_clock::now();
  for (Integer i = 1; i < cLists; ++i) benchmark::DoNotOptimize(Lists()->GetListByTargetID(IdOf(i)));
  std::printf("of which %d look-ups by target id in the collection: %.2f ms\n", cLists - 1,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e3);

  benchmark::Initialize(&argc, argv);
  Bench::TRatioReporter reporter("BM_ResolveAndFlatten", [](double ours, double reference) {
    std::printf("resolve and flatten %.2f ms, unordered_map topological order %.2f ms, ratio %.1fx\n", ours / 1e6,
                reference / 1e6, ours / reference);
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
