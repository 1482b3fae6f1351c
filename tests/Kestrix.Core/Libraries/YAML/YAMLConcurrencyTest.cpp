#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Libraries/YAML/Kestrix.YAML.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

String YAMLConcurrencyText(int thread, int round) {
  String text = u"[";
  for (int i = 0; i < 200; ++i) {
    if (i) text += u',';
    text += u"{\"t\":" + IntToStr(thread) + u",\"r\":" + IntToStr(round) + u",\"name\":\"a longer text " +
            IntToStr(i) + u"\",\"list\":[1.5,true,null,{\"k\":\"v\"}]}";
  }
  return text + u"]";
}

// Trees are built on threads that end before other threads free them, and those threads' freed nodes are
// built into new trees: every tree must still write the text it was read from.
TEST(YAMLTreeConcurrency, TreesOutliveAndCrossTheThreadsThatBuiltThem) {
  Ref<IYAMLParserOptions> json = TYAML::CreateParserOptions();
  json->SetJSONMode(true);
  Ref<IYAMLEmitOptions> compact = TYAML::CreateWriterOptions();
  compact->SetPrettyPrint(false);
  constexpr int Threads = 4;
  std::vector<Ref<IYAMLDocument>> built(Threads);
  for (int round = 0; round < 3; ++round) {
    std::vector<Ref<IYAMLDocument>> previous = std::move(built);
    built.assign(Threads, nullptr);
    std::vector<String> failures(Threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
      workers.emplace_back([&, t] {
        // Frees a tree another thread built, then builds one from the freed nodes.
        previous[static_cast<size_t>((t + 1) % Threads)] = nullptr;
        built[static_cast<size_t>(t)] = TYAML::LoadFromString(YAMLConcurrencyText(t, round), json);
        const String back = TYAML::WriteToJSONString(built[static_cast<size_t>(t)]->GetRoot(), compact);
        if (back != YAMLConcurrencyText(t, round)) failures[static_cast<size_t>(t)] = back.substr(0, 80);
      });
    }
    for (auto& w : workers) w.join();
    for (int t = 0; t < Threads; ++t) EXPECT_EQ(failures[static_cast<size_t>(t)], String()) << "thread " << t;
    for (int t = 0; t < Threads; ++t)
      EXPECT_EQ(TYAML::WriteToJSONString(built[static_cast<size_t>(t)]->GetRoot(), compact),
                YAMLConcurrencyText(t, round));
  }
}

}  // namespace
}  // namespace Kestrix::Testing
