// Every file a target makes lies in one folder of its process below $TMPDIR (else /tmp): made on first use and
// removed, with all it holds, when the process ends normally (libFuzzer ends a timed run with exit).
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

inline const std::string& FuzzTempFolder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumacron-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    static std::string removed;
    removed = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removed, ignored);
    });
    return pattern;
  }();
  return folder;
}

// A new folder below the process's folder.
inline std::string FuzzTempSubfolder(const std::string& name) {
  const std::string path = FuzzTempFolder() + "/" + name;
  std::filesystem::create_directories(path);
  return path;
}
