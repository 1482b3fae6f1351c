// Targets whose code under test reads a file: the input is written to a file named after the stem (a target's
// name) and the suffix (an extension the reader looks at), in the process's temporary folder; every call with
// the same names rewrites that file.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzTempFolder.h"

inline std::string WriteFuzzInputFile(const char* stem, const uint8_t* data, size_t size, const char* suffix = "") {
  std::string name = FuzzTempFolder() + "/" + stem + suffix;
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return name;
}
