/*
 * Implements the tests' helpers for temporary folders, scoped environment changes, raw file bytes,
 * child processes and a pipe that orders two processes. The scoped classes take their state when
 * built and give it back when destroyed, so they must be unwound in reverse order. A child from
 * SpawnChild is collected with WaitChild, which turns its end into a number. A TPipeSignal has to
 * exist before the fork, since both processes use the same pipe.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "Core/Process/Kestrix.Core.Process.Environment.h"

extern char** environ;

namespace Kestrix::Testing {

const std::filesystem::path& TempDir::Base() {
  static const std::filesystem::path base = [] {
    std::string env;
    if (TProcessEnvironment::TryGetUTF8("TMPDIR", env) && !env.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(env, ec);
      if (std::filesystem::is_directory(env, ec)) return std::filesystem::path(env);
    }
    return std::filesystem::path("/tmp");
  }();
  return base;
}

TempDir::TempDir() {
  // mkdtemp writes the unique name over the six X characters in place, so it needs a buffer it may
  // change.
  std::string tmpl = (Base() / "lumacron-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed below " + Base().string());
  FPath = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

// Through the engine's own door to the environment, so that engine threads reading it meanwhile are safe.
void TScopedEnv::Restore() {
  // Newest first, so a name changed twice ends as it was before the first change.
  for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
    const String name = FromUTF8(it->first);
    if (it->second)
      TProcessEnvironment::Set(name, FromUTF8(*it->second));
    else
      TProcessEnvironment::Remove(name);
  }
  FSaved.clear();
}

void TScopedEnv::Save(const char* name) {
  std::string old;
  FSaved.emplace_back(name, TProcessEnvironment::TryGetUTF8(name, old) ? std::optional<std::string>(old)
                                                                        : std::nullopt);
}

TScopedEnv& TScopedEnv::Set(const char* name, const std::string& value) {
  // Saved before the change; once the variable is set, its old value could no longer be read. An
  // unset variable is saved as nullopt, so Restore removes it rather than leaving it empty.
  Save(name);
  if (!TProcessEnvironment::Set(FromUTF8(name), FromUTF8(value)))
    throw std::runtime_error(std::string("cannot set ") + name);
  return *this;
}

TScopedEnv& TScopedEnv::Unset(const char* name) {
  Save(name);
  TProcessEnvironment::Remove(FromUTF8(name));
  return *this;
}

TScopedTimeZone::TScopedTimeZone(const char* tz) : FEnv("TZ", tz) { ::tzset(); }

TScopedTimeZone::~TScopedTimeZone() {
  // Restored here and not left to the member's destructor, which runs after this body: tzset must
  // already see the old TZ. The member's own Restore then finds an empty list.
  FEnv.Restore();
  ::tzset();
}

std::string ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string bytes;
  // The last, short read fails yet still delivers bytes, hence the gcount test: 70000 bytes come
  // as 65536 and then 4464.
  char block[65536];
  while (in.read(block, sizeof block) || in.gcount() > 0) bytes.append(block, static_cast<size_t>(in.gcount()));
  return bytes;
}

void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

pid_t SpawnProgram(const std::vector<std::string>& argv, const std::string& out, const std::string& err,
                   bool newGroup) {
  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  // The pointers lead into args, which must stay alive and unchanged until posix_spawn returns.
  for (std::string& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (newGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid, so a signal sent to that group
    // misses the test program.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  // An empty argv has only the closing null and counts as EINVAL, which gives -1. posix_spawn
  // returns its error rather than setting errno.
  const int rc = cargv[0] ? posix_spawn(&pid, cargv[0], &actions, &attributes, cargv.data(), environ) : EINVAL;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return rc == 0 ? pid : -1;
}

pid_t SpawnChild(const std::function<bool()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    // Stays 2 when body raises, as the assignment below is then never reached.
    int code = 2;
    try {
      code = body() ? 0 : 1;
    } catch (...) {
    }
    // _exit, so the child neither goes on with the parent's tests nor runs its exit handlers or
    // flushes its copied stdio buffers.
    _exit(code);
  }
  return child;
}

int WaitChild(pid_t child) {
  int status = 0;
  // A failed fork's -1 must not reach waitpid, where it would mean any child. A child ended by a
  // signal also gives -1.
  if (child <= 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TPipeSignal::TPipeSignal() {
  if (pipe(FFd) != 0) std::abort();
}

TPipeSignal::~TPipeSignal() {
  close(FFd[0]);
  close(FFd[1]);
}

void TPipeSignal::Post() const {
  if (write(FFd[1], "x", 1) != 1) std::abort();
}

bool TPipeSignal::WaitFor() const {
  // Bounded: a side that fails before posting must fail its test, not hang it until the runner's timeout.
  pollfd ready{FFd[0], POLLIN, 0};
  if (::poll(&ready, 1, 60000) != 1) return false;
  char c;
  return read(FFd[0], &c, 1) == 1;
}

}  // namespace Kestrix::Testing
