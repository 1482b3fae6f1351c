// The YAML value model beside nlohmann::json: building a million small mappings of mixed scalars (time and heap
// per node), and "$..name" over that tree against a hand-written recursive walk of the nlohmann tree.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>

#include "BenchSupport.h"
#include "Libraries/YAML/Kestrix.YAML.Classes.h"

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace {

constexpr int kMappings = 1000000;
// Must match the number of values BuildOurs and BuildReference set, as the heap figures are
// divided by it: 1,000,000 mappings times 5 is 5,000,000 nodes. The root sequence is not counted.
constexpr int kNodesPerMapping = 5;  // the mapping and its four scalars

Ref<IYAMLSequence> BuildOurs() {
  Ref<IYAMLSequence> root(New<TYAMLSequence>(Ref<IYAMLValue>(), String()));
  // Made once outside the loop, so the conversion from literals is not repeated for each mapping.
  const String name = u"name", id = u"id", price = u"price", active = u"active", text = u"item";
  for (int i = 0; i < kMappings; ++i) {
    Ref<IYAMLMapping> m = root->AddMapping(String());
    m->SetObjectString(name, text);
    m->SetObjectInt(id, i);
    m->SetObjectFloat(price, i * 0.25);
    m->SetObjectBool(active, (i & 1) != 0);
  }
  return root;
}

// Has to set the same keys and values as BuildOurs, or the time, heap and query rows would compare
// different trees.
nlohmann::json BuildReference() {
  nlohmann::json root = nlohmann::json::array();
  for (int i = 0; i < kMappings; ++i) {
    nlohmann::json m = nlohmann::json::object();
    m["name"] = "item";
    m["id"] = i;
    m["price"] = i * 0.25;
    m["active"] = (i & 1) != 0;
    // Moved, since a copy would duplicate the whole mapping and charge the reference for it.
    root.push_back(std::move(m));
  }
  return root;
}

// Members called name at any depth, not looking inside a match: what "$..name" selects.
void FindNames(const nlohmann::json& node, std::vector<const nlohmann::json*>& out) {
  // A scalar matches neither branch and ends the recursion. The pointers collected refer into the
  // tree itself, so they hold only while it is alive and unchanged.
  if (node.is_array()) {
    for (const auto& e : node) FindNames(e, out);
  } else if (node.is_object()) {
    for (auto it = node.begin(); it != node.end(); ++it) {
      if (it.key() == "name")
        out.push_back(&it.value());
      else
        FindNames(it.value(), out);
    }
  }
}


}  // namespace

int main(int argc, char** argv) {
  SetFilter(argc, argv);
  PrintHeader();
  // Each side drops its tree at the end of the call, so the time covers freeing as well as
  // building.
  CompareForked("build 1,000,000 small mappings of mixed scalars", "`nlohmann::json`", 1.5, 5,
                [] { benchmark::DoNotOptimize(BuildOurs().get()); },
                [] { benchmark::DoNotOptimize(BuildReference().size()); });
  if (Wanted("heap per node")) {
    // The growth is spread over all nodes: 400,000,000 bytes, for example, would print as 80 bytes
    // per node.
    const double ours = static_cast<double>(HeapGrowth(BuildOurs)) / (kMappings * kNodesPerMapping);
    const double ref = static_cast<double>(HeapGrowth(BuildReference)) / (kMappings * kNodesPerMapping);
    std::printf("| heap per node, the same tree | %.0f bytes | `nlohmann::json`: %.0f bytes | %.2f | <= 2.0%s |\n",
                ours, ref, ours / ref, ours / ref <= 2.0 ? "" : " (missed)");
  }
  if (Wanted("$..name")) {
    // Both trees are built outside the timed calls, so the row measures the search alone.
    const Ref<IYAMLSequence> ours = BuildOurs();
    const nlohmann::json ref = BuildReference();
    Compare("`$..name` over the same tree", "hand-written recursive walk of the nlohmann tree", 2.0, 5,
            [&] {
              Ref<IYAMLSequence> matches = ours->Query(u"$..name");
              // Each mapping has exactly one name, so any count other than 1,000,000 means a wrong
              // search, and the program aborts instead of printing a time for it.
              if (matches->GetCount() != kMappings) std::abort();
            },
            [&] {
              // Starts empty on each pass, so the vector's growth is part of the reference's time.
              std::vector<const nlohmann::json*> matches;
              FindNames(ref, matches);
              if (matches.size() != static_cast<size_t>(kMappings)) std::abort();
            });
  }
  return 0;
}
