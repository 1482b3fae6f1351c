// Shared helpers for the engine's tests: readable output for UTF-16 texts, temporary folders that point the
// product locations away from the real home, environment changes undone at the end of a scope, and the
// text of a raised exception.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "RTL/SysUtils.h"

namespace Kestrix {
template <class T>
class TLockedValue;  // RTL/SyncObjs.h

// gtest prints String values as UTF-8.
inline void PrintTo(const String& s, std::ostream* os) { *os << '"' << StringToUTF8(s) << '"'; }
}  // namespace Kestrix

namespace Kestrix::Testing {

// A fresh folder below the temporary folder the test program started with, removed when the test ends.
// The base is taken once, so a TMPDIR that a test points elsewhere (and whose folder is gone) changes nothing.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::string Str() const { return FPath.string(); }
  String Text() const { return FromUTF8(FPath.string()); }

  // $TMPDIR as the program started (made when missing), else /tmp.
  static const std::filesystem::path& Base();

 private:
  std::filesystem::path FPath;
};

// Sets and unsets environment variables; every one comes back as it was when the scope ends.
class TScopedEnv {
 public:
  TScopedEnv() = default;
  TScopedEnv(const char* name, const std::string& value) { Set(name, value); }
  ~TScopedEnv() { Restore(); }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

  TScopedEnv& Set(const char* name, const std::string& value);
  TScopedEnv& Unset(const char* name);
  // Puts everything back now rather than at the end of the scope.
  void Restore();

 private:
  void Save(const char* name);
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

// Puts a value into a global hook slot; the slot's previous value comes back when the scope ends.
template <class T>
class TScopedHook {
 public:
  TScopedHook(TLockedValue<T>& slot, T value) : FSlot(slot), FPrevious(slot.Exchange(std::move(value))) {}
  ~TScopedHook() { FSlot.Exchange(std::move(FPrevious)); }
  TScopedHook(const TScopedHook&) = delete;
  TScopedHook& operator=(const TScopedHook&) = delete;

 private:
  TLockedValue<T>& FSlot;
  T FPrevious;
};

// TZ for a scope, with the C library's idea of the zone renewed at both ends.
class TScopedTimeZone {
 public:
  explicit TScopedTimeZone(const char* tz);
  ~TScopedTimeZone();
  TScopedTimeZone(const TScopedTimeZone&) = delete;
  TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

 private:
  TScopedEnv FEnv;
};

enum class TMessageForm { Message, ClassAndMessage };

// What f raises, for comparing exact texts: the message, or the class name, ": " and the message;
// "<nothing raised>" when f returns. An exception of another class than E escapes and fails the test.
template <class E = Exception, class F>
String MessageOf(F&& f, TMessageForm form = TMessageForm::Message) {
  try {
    f();
  } catch (const E& e) {
    return form == TMessageForm::Message ? e.Message() : String(e.ClassName()) + u": " + e.Message();
  }
  return u"<nothing raised>";
}

// The whole content of a file as bytes (empty when it cannot be read), and a file made of the given bytes.
std::string ReadFileBytes(const std::filesystem::path& p);
void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes);

// Runs body in a forked child process, which ends with 0 when body returns true, 1 when it returns false and
// 2 when it raises; WaitChild gives that code (-1 when the child did not end normally).
pid_t SpawnChild(const std::function<bool()>& body);
int WaitChild(pid_t child);

// Starts a program (argv[0] is its path) with stdin from /dev/null and stdout and stderr written to the given
// files, in a process group of its own when newGroup. Its pid, or -1 when it could not start.
pid_t SpawnProgram(const std::vector<std::string>& argv, const std::string& out, const std::string& err,
                   bool newGroup = false);

// One byte through a pipe, to put two processes' steps in order.
class TPipeSignal {
 public:
  TPipeSignal();
  ~TPipeSignal();
  TPipeSignal(const TPipeSignal&) = delete;
  TPipeSignal& operator=(const TPipeSignal&) = delete;
  void Post() const;
  // Waits until the other side posts; false after a minute without a post.
  bool WaitFor() const;

 private:
  int FFd[2];
};

}  // namespace Kestrix::Testing
