// Targets whose code under test reads a file: each input is written to one temporary file of the process,
// removed when it ends.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

// The file name is made once, from the stem (a target's name) and the suffix (an extension the reader looks at);
// every call rewrites the file with the input.
inline const std::string& WriteFuzzInputFile(const char* stem, const uint8_t* data, size_t size,
                                            const char* suffix = "") {
  static const std::string name = [stem, suffix] {
    const std::string end = suffix;
    std::string pattern = std::string("/tmp/") + stem + "_XXXXXX" + end;
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(end.size()));
    if (fd < 0) std::abort();
    ::close(fd);
    static std::string removed;
    removed = pattern;
    std::atexit([] { ::unlink(removed.c_str()); });
    return pattern;
  }();
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return name;
}
