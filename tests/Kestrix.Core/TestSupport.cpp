/*
 * Gives each TempDir object a fresh directory that goes when the object does, and moves whole
 * files as raw bytes.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace Kestrix::Testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "lumacron-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  FPath = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

std::string ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string bytes;
  // The final short block makes read fail but leaves its size in gcount, so the loop still appends
  // it.
  char block[65536];
  while (in.read(block, sizeof block) || in.gcount() > 0) bytes.append(block, static_cast<size_t>(in.gcount()));
  return bytes;
}

void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace Kestrix::Testing
