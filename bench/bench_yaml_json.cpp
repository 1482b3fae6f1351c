// Reading and writing text with the YAML and JSON library beside nlohmann::json (50 MB of JSON records) and
// yaml-cpp (20 MB of block YAML), on generated data, each side in the same run.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "Libraries/YAML/Kestrix.YAML.h"
#include "RTL/Classes.h"

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace {

// Records are added whole until the text reaches the wanted size, so the result is valid JSON and
// runs over by at most one record and the closing bracket.
std::string JSONRecords(size_t bytes) {
  std::string out = "[";
  for (int i = 0; out.size() < bytes; ++i) {
    // The comma goes before each record but the first, because JSON allows none after the last.
    if (i) out += ',';
    // Each record mixes escapes, multi-byte characters, null, nesting and an exponent. Record 1
    // has the price 0.370000, active true and k as -1e2; the remainder by 97 keeps k between -0e2
    // and -96e2.
    out += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
           " \\\"quoted\\\"\\n\",\"city\":\"Z\xc3\xbcrich \xe2\x82\xac\",\"price\":" + std::to_string(i * 0.37) +
           ",\"active\":" + (i % 2 ? "true" : "false") + ",\"note\":null,\"tags\":[\"a\",\"b\",{\"k\":-" +
           std::to_string(i % 97) + "e2}]}";
  }
  return out + "]";
}

// A block sequence of mappings: the dash opens a record and the two-space indent keeps the other
// keys inside it. The quotes around 8000 make it a string and not a number. As above, only whole
// records are added.
std::string YAMLRecords(size_t bytes) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i) {
    out += "- id: " + std::to_string(i) + "\n  name: item " + std::to_string(i) + "\n  price: " +
           std::to_string(i * 0.37) + "\n  active: " + (i % 2 ? "true" : "false") +
           "\n  tags:\n    - alpha\n    - beta\n  address:\n    city: Zurich\n    zip: '8000'\n";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  SetFilter(argc, argv);
  PrintHeader();
  const std::string json = JSONRecords(50u << 20);
  Ref<IYAMLParserOptions> jsonMode = TYAML::CreateParserOptions();
  jsonMode->SetJSONMode(true);
  // Converting from UTF-8 is part of this call, so it counts against our side, while nlohmann
  // reads the bytes directly.
  auto loadOurs = [&] { return TYAML::LoadFromString(FromUTF8(json), jsonMode); };
  // First, while no freed tree's blocks wait for reuse on either side.
  if (Wanted("tree memory")) {
    const double ours = static_cast<double>(HeapGrowth(loadOurs));
    const double ref = static_cast<double>(HeapGrowth([&] { return nlohmann::json::parse(json); }));
    // Sizes are divided by 1,048,576. A ratio of 1.80 prints no remark and 2.30 adds "(missed)";
    // the exit code does not change.
    std::printf("| tree memory of the 50 MB JSON | %.0f MB | `nlohmann::json`: %.0f MB | %.2f | <= 2.0%s |\n",
                ours / 1048576, ref / 1048576, ours / ref, ours / ref <= 2.0 ? "" : " (missed)");
  }
  // Both trees are temporaries, so releasing them falls within the timed call.
  Compare("parse 50 MB of JSON records from UTF-8", "`nlohmann::json::parse`", 1.5, 3,
          [&] { benchmark::DoNotOptimize(loadOurs().get()); },
          [&] { benchmark::DoNotOptimize(nlohmann::json::parse(json).size()); });
  // The two trees are built once here and shared by both comparisons, so only the writing is
  // timed.
  if (Wanted("write")) {
    const Ref<IYAMLDocument> doc = loadOurs();
    const nlohmann::json ref = nlohmann::json::parse(json);
    Ref<IYAMLEmitOptions> compact = TYAML::CreateWriterOptions();
    compact->SetPrettyPrint(false);
    // Nothing is set on these options, so the pretty row relies on the default of
    // CreateWriterOptions.
    Ref<IYAMLEmitOptions> pretty = TYAML::CreateWriterOptions();
    // The UTF-8 bytes a file of the tree gets, in memory: what dump() makes.
    auto write = [&](const Ref<IYAMLEmitOptions>& options) {
      // A new stream for each call, so growing its buffer is timed, as dump() also builds a new
      // string each time.
      TMemoryStream out;
      TYAML::WriteToJSONStream(doc->GetRoot(), &out, options);
      return out.GetSize();
    };
    // Before any timing, both layouts are written through the stream and as a string, and the
    // bytes compared. A difference ends the program with 1, so no write row is printed for wrong
    // output.
    for (const Ref<IYAMLEmitOptions>& options : {compact, pretty}) {
      TMemoryStream out;
      TYAML::WriteToJSONStream(doc->GetRoot(), &out, options);
      if (std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.GetSize())) !=
          ToUTF8(TYAML::WriteToJSONString(doc->GetRoot(), options))) {
        std::fprintf(stderr, "the stream's bytes differ from the text's\n");
        return 1;
      }
    }
    Compare("write the 50 MB tree as compact JSON (UTF-8)", "`dump()`", 1.5, 3,
            [&] { benchmark::DoNotOptimize(write(compact)); },
            [&] { benchmark::DoNotOptimize(ref.dump().size()); });
    Compare("write the 50 MB tree as pretty JSON (UTF-8)", "`dump(2)`", 1.5, 3,
            [&] { benchmark::DoNotOptimize(write(pretty)); },
            [&] { benchmark::DoNotOptimize(ref.dump(2).size()); });
  }
  // The text is generated only when this row is wanted. No options are passed, so the JSON mode
  // set above does not apply here.
  if (Wanted("YAML")) {
    const std::string yaml = YAMLRecords(20u << 20);
    Compare("load 20 MB of block YAML", "yaml-cpp `YAML::Load`", 1.0, 3,
            [&] { benchmark::DoNotOptimize(TYAML::LoadFromString(FromUTF8(yaml)).get()); },
            [&] { benchmark::DoNotOptimize(YAML::Load(yaml).size()); });
  }
  return 0;
}
