// Shared helpers for the engine's tests: readable output for UTF-16 texts and temporary folders that point
// the product locations away from the real home.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <filesystem>
#include <functional>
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

// Runs body in a forked child process, which ends with 0 when body returns true, 1 when it returns false and
// 2 when it raises; WaitChild gives that code (-1 when the child did not end normally).
pid_t SpawnChild(const std::function<bool()>& body);
int WaitChild(pid_t child);

// One byte through a pipe, to put two processes' steps in order.
class TPipeSignal {
 public:
  TPipeSignal();
  ~TPipeSignal();
  TPipeSignal(const TPipeSignal&) = delete;
  TPipeSignal& operator=(const TPipeSignal&) = delete;
  void Post() const;
  // Waits until the other side posts.
  bool WaitFor() const;

 private:
  int FFd[2];
};

}  // namespace Kestrix::Testing
