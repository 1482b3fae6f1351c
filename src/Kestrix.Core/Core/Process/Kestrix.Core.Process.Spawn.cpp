#include "Core/Process/Kestrix.Core.Process.Spawn.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "RTL/SysUtils.h"

namespace Kestrix::ProcessSpawn {

void CloseFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program as the caller's search path finds it; relative paths are taken from our current folder, not
// from the start folder, as the program name was written relative to the caller.
std::string ResolveProgram(const std::string& name, int& error) {
  error = 0;
  if (name.find('/') != std::string::npos) {
    std::string path = name;
    if (path[0] != '/') {
      char cwd[4096];
      if (::getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
    }
    return path;
  }
  std::string search;
  if (!TProcessEnvironment::TryGetUTF8("PATH", search)) search = "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t colon = search.find(':', start);
    std::string candidate = search.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (candidate.empty()) candidate.push_back('.');
    candidate.push_back('/');
    candidate.append(name);
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  error = ENOENT;
  return std::string();
}

}  // namespace

bool IsDotNetImage(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  auto readAt = [fd](off_t pos, void* buf, size_t n) { return ::pread(fd, buf, n, pos) == static_cast<ssize_t>(n); };
  bool result = false;
  unsigned char dos[64];
  if (readAt(0, dos, sizeof dos) && dos[0] == 'M' && dos[1] == 'Z') {
    const uint32_t peOffset = dos[0x3C] | (dos[0x3D] << 8) | (dos[0x3E] << 16) | (static_cast<uint32_t>(dos[0x3F]) << 24);
    unsigned char pe[24 + 240];
    if (peOffset < (1u << 24) && readAt(peOffset, pe, 24 + 2) && std::memcmp(pe, "PE\0\0", 4) == 0) {
      const unsigned optSize = pe[20] | (pe[21] << 8);
      const unsigned magic = pe[24] | (pe[25] << 8);
      const unsigned dirStart = magic == 0x10B ? 96 : magic == 0x20B ? 112 : 0;
      const unsigned cliEntry = dirStart + 14 * 8;
      if (dirStart && optSize >= cliEntry + 8 && readAt(peOffset, pe, 24 + cliEntry + 8)) {
        const unsigned char* opt = pe + 24;
        const uint32_t count = opt[dirStart - 4] | (opt[dirStart - 3] << 8) | (opt[dirStart - 2] << 16) |
                               (static_cast<uint32_t>(opt[dirStart - 1]) << 24);
        const unsigned char* e = opt + cliEntry;
        const uint32_t rva = e[0] | (e[1] << 8) | (e[2] << 16) | (static_cast<uint32_t>(e[3]) << 24);
        result = count > 14 && rva != 0;
      }
    }
  }
  ::close(fd);
  return result;
}

int SpawnChild(const TSpawnPlan& plan, pid_t& pid) {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  if (plan.In >= 0)
    posix_spawn_file_actions_adddup2(&fa, plan.In, 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (plan.Out >= 0) posix_spawn_file_actions_adddup2(&fa, plan.Out, 1);
  if (plan.Err >= 0) posix_spawn_file_actions_adddup2(&fa, plan.Err, 2);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (!plan.Dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, plan.Dir.c_str());
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTTIN, SIGTTOU}) sigaddset(&defaults, s);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  std::vector<char*> argv;
  for (const std::string& a : plan.Argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Without an environment of its own the child gets a copy of ours taken under the environment lock: the
  // process environment itself may be changing on another thread while the child starts.
  std::vector<std::string> envCopy;
  std::vector<char*> envp;
  if (!plan.Env) {
    for (const String& e : TProcessEnvironment::Snapshot()) envCopy.push_back(ToUTF8(e));
    for (std::string& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  const int rc = ::posix_spawn(&pid, plan.Path.c_str(), &fa, &attr, argv.data(), plan.Env ? plan.Env : envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return rc;
}

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

void ReapInBackground(pid_t pid) {
  std::thread([pid] {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

namespace {

struct TProcEntry {
  pid_t Pid;
  pid_t Parent;
  pid_t Group;
};

// Every process of the system with its parent and group, from /proc/<pid>/stat.
std::vector<TProcEntry> ReadProcessTable() {
  std::vector<TProcEntry> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end) continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) continue;
    buf[n] = 0;
    // "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses, so parse after the last ')'.
    const char* close = std::strrchr(buf, ')');
    if (!close) continue;
    char state = 0;
    long parent = 0, group = 0;
    if (std::sscanf(close + 1, " %c %ld %ld", &state, &parent, &group) != 3) continue;
    out.push_back({static_cast<pid_t>(pid), static_cast<pid_t>(parent), static_cast<pid_t>(group)});
  }
  ::closedir(d);
  return out;
}

// pid and its descendants in the table.
std::vector<TProcEntry> Descendants(const std::vector<TProcEntry>& table, pid_t pid) {
  std::vector<TProcEntry> found;
  std::vector<pid_t> open{pid};
  while (!open.empty()) {
    const pid_t p = open.back();
    open.pop_back();
    for (const TProcEntry& e : table)
      if (e.Parent == p && e.Pid != pid) {
        found.push_back(e);
        open.push_back(e.Pid);
      }
  }
  return found;
}

}  // namespace

void KillProcessTree(pid_t pid) {
  if (pid <= 1) return;
  const pid_t self = ::getpid();
  const pid_t ownGroup = ::getpgrp();
  auto safe = [&](pid_t p) { return p > 1 && p != self; };
  std::vector<pid_t> stopped;
  std::vector<pid_t> groups{pid};
  // Freeze the tree until a fresh look finds nobody new: a stopped process cannot fork any more.
  ::kill(-pid, SIGSTOP);
  ::kill(pid, SIGSTOP);
  for (int round = 0; round < 32; ++round) {
    bool fresh = false;
    for (const TProcEntry& e : Descendants(ReadProcessTable(), pid)) {
      if (!safe(e.Pid) || std::find(stopped.begin(), stopped.end(), e.Pid) != stopped.end()) continue;
      ::kill(e.Pid, SIGSTOP);
      stopped.push_back(e.Pid);
      // A group this tree leads goes as a whole, so that members whose parents already left go too; a group
      // someone else leads is never signalled.
      if (e.Group == e.Pid && e.Group != ownGroup) groups.push_back(e.Group);
      fresh = true;
    }
    if (!fresh) break;
  }
  for (pid_t g : groups)
    if (g != ownGroup) ::kill(-g, SIGKILL);
  for (pid_t p : stopped) ::kill(p, SIGKILL);
  ::kill(pid, SIGKILL);
}

int PrepareProgram(const String& program, const TStringDynArray& args, TSpawnPlan& plan) {
  int error = 0;
  const std::string exe = ToUTF8(program);
  plan.Path = ResolveProgram(exe, error);
  if (error) return error;
  plan.Argv = {exe};
  if (IsDotNetImage(plan.Path)) {
    int monoError = 0;
    const std::string mono = ResolveProgram("mono", monoError);
    if (!monoError) {
      plan.Argv = {"mono", plan.Path};
      plan.Path = mono;
    }
  }
  for (const String& a : args) plan.Argv.push_back(ToUTF8(a));
  return 0;
}

}  // namespace Kestrix::ProcessSpawn
