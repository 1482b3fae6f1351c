// What the log benchmarks share: a folder of their own for the logs they write, and the ids of the actions.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "RTL/SysUtils.h"

namespace Kestrix::Bench {

// A folder below the temporary folder named after the benchmark and the process, made once.
inline const std::filesystem::path& LogFolder(const char* name) {
  static const std::filesystem::path dir = [name] {
    std::filesystem::path d =
        std::filesystem::temp_directory_path() / ("lumacron-bench-" + std::string(name) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// count distinct braced action ids.
inline std::vector<String> ActionIDs(int count) {
  std::vector<String> ids;
  for (int i = 0; i < count; ++i) {
    char text[40];
    std::snprintf(text, sizeof text, "{00000000-0000-0000-0000-%012d}", i);
    ids.push_back(FromUTF8(text));
  }
  return ids;
}

}  // namespace Kestrix::Bench
