// The one guarded door to the process environment.
#pragma once

#include <string>

#include "RTL/System.h"

namespace Kestrix {

// Every run in the process shares one environment, and the C library's getenv/setenv are not safe against each
// other, so every read and write of it goes through here, under one process-wide lock. Names are UTF-16 and
// case-sensitive; values are stored as UTF-8.
struct KX_API TProcessEnvironment {
  TProcessEnvironment() = delete;
  static bool TryGet(StringView name, String& value);
  // The empty text when the variable is absent.
  static String Get(StringView name);
  // False with errno set when the system refuses the name or the value.
  static bool Set(StringView name, StringView value);
  static bool Remove(StringView name);
  // A copy of every "name=value" entry, taken under the lock.
  static TStringDynArray Snapshot();
  // getenv for code that works in UTF-8: a copy of the value, taken under the lock; false when absent.
  static bool TryGetUTF8(const char* name, std::string& value);
};

}  // namespace Kestrix
