/*
 * Reads, changes and copies the process environment, converting between UTF-16 and UTF-8 at the
 * edges. Each access to the C library's table happens under one shared mutex, and results are
 * copied out before it is released.
 */
#include "RTL/Environment.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "RTL/SysUtils.h"

extern char** environ;

namespace Kestrix {

namespace {
std::mutex& EnvironmentLock() {
  static std::mutex lock;
  return lock;
}

// An embedded null would cut the name short at c_str, so a different variable would be addressed.
bool IsAcceptableName(const std::string& n) {
  return !n.empty() && n.find('=') == std::string::npos && n.find('\0') == std::string::npos;
}
}  // namespace

bool TProcessEnvironment::TryGetUTF8(const char* name, std::string& value) {
  std::lock_guard<std::mutex> hold(EnvironmentLock());
  const char* v = ::getenv(name);
  if (!v) return false;
  // The copy must be made under the lock, because a later setenv may invalidate the pointer that
  // getenv returned.
  value = v;
  return true;
}

bool TProcessEnvironment::TryGet(StringView name, String& value) {
  const std::string n = ToUTF8(name);
  std::string v;
  if (!IsAcceptableName(n) || !TryGetUTF8(n.c_str(), v)) return false;
  value = FromUTF8(v);
  return true;
}

String TProcessEnvironment::Get(StringView name) {
  // An empty variable and an absent one look alike here; TryGet tells them apart.
  String v;
  return TryGet(name, v) ? v : String();
}

bool TProcessEnvironment::Set(StringView name, StringView value) {
  const std::string n = ToUTF8(name), v = ToUTF8(value);
  // setenv takes a name with '=' only to corrupt the entry; refuse it as the system's own call would.
  if (!IsAcceptableName(n) || v.find('\0') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  std::lock_guard<std::mutex> hold(EnvironmentLock());
  return ::setenv(n.c_str(), v.c_str(), 1) == 0;
}

bool TProcessEnvironment::Remove(StringView name) {
  const std::string n = ToUTF8(name);
  if (!IsAcceptableName(n)) {
    errno = EINVAL;
    return false;
  }
  std::lock_guard<std::mutex> hold(EnvironmentLock());
  // Removing a variable that does not exist counts as success.
  return ::unsetenv(n.c_str()) == 0;
}

TStringDynArray TProcessEnvironment::Snapshot() {
  std::vector<std::string> raw;
  {
    std::lock_guard<std::mutex> hold(EnvironmentLock());
    // Copies just the raw bytes under the lock; the conversion to UTF-16 follows after its
    // release.
    for (char** e = environ; e && *e; ++e) raw.emplace_back(*e);
  }
  TStringDynArray out;
  out.reserve(raw.size());
  for (const std::string& e : raw) out.push_back(FromUTF8(e));
  return out;
}

}  // namespace Kestrix
