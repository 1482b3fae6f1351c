// Shared helpers for the engine's tests: readable output for UTF-16 texts and temporary folders that point
// the product locations away from the real home.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "RTL/SysUtils.h"

namespace Kestrix {
// gtest prints String values as UTF-8.
inline void PrintTo(const String& s, std::ostream* os) { *os << '"' << StringToUTF8(s) << '"'; }
}  // namespace Kestrix

namespace Kestrix::Testing {

// A fresh folder below the system temporary folder, removed when the test ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::string Str() const { return FPath.string(); }
  String Text() const { return FromUTF8(FPath.string()); }

 private:
  std::filesystem::path FPath;
};

// The whole content of a file as bytes (empty when it cannot be read), and a file made of the given bytes.
std::string ReadFileBytes(const std::filesystem::path& p);
void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes);

}  // namespace Kestrix::Testing
