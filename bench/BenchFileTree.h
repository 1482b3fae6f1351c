// The tree that copy benchmarks copy: 10,000 files of 1-16 KB in 100 folders, the same bytes every time.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace Kestrix::Bench {

inline void MakeCopyTree(const std::filesystem::path& root) {
  std::mt19937 random(42);
  for (int d = 0; d < 100; ++d) {
    const std::filesystem::path folder = root / ("d" + std::to_string(d));
    std::filesystem::create_directories(folder);
    for (int f = 0; f < 100; ++f) {
      std::ofstream out(folder / ("f" + std::to_string(f) + ".dat"), std::ios::binary);
      out << std::string(1024 + random() % (15 * 1024), char('a' + f % 26));
    }
  }
}

}  // namespace Kestrix::Bench
