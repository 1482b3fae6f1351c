#include "Core/Process/Kestrix.Core.Process.Spawn.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "Core/Process/Kestrix.Core.Process.Supervisor.h"
#include "RTL/LazyLibrary.h"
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

namespace {

struct TProcEntry {
  pid_t Pid;
  pid_t Parent;
  pid_t Group;
  pid_t Session;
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
    long parent = 0, group = 0, session = 0;
    if (std::sscanf(close + 1, " %c %ld %ld %ld", &state, &parent, &group, &session) != 4) continue;
    out.push_back({static_cast<pid_t>(pid), static_cast<pid_t>(parent), static_cast<pid_t>(group),
                   static_cast<pid_t>(session)});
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

// ---- the one thread that starts supervisors -------------------------------------------------------------------

// A child's parent-death signal comes when the *thread* that started it ends, so every supervisor is started
// on this thread, which is never ended.
class TSpawnThread {
 public:
  static TSpawnThread& Get() {
    static TSpawnThread* const instance = new TSpawnThread();  // never freed: it lives as long as the process
    return *instance;
  }

  // Runs work on the thread and waits for it. In a fork of the process, which has no such thread, on the
  // calling one: such a child ends all its threads with itself.
  int Run(const std::function<int()>& work) {
    if (::getpid() != FOwner) return work();
    TJob job{work};
    std::unique_lock<std::mutex> hold(FLock);
    FJobs.push_back(&job);
    FWake.notify_one();
    FDone.wait(hold, [&] { return job.Done; });
    return job.Result;
  }

 private:
  struct TJob {
    const std::function<int()>& Work;
    int Result = 0;
    bool Done = false;
  };

  TSpawnThread() { std::thread([this] { Loop(); }).detach(); }

  [[noreturn]] void Loop() {
    ::prctl(PR_SET_NAME, "ProcessSpawner");
    for (;;) {
      TJob* job;
      {
        std::unique_lock<std::mutex> hold(FLock);
        FWake.wait(hold, [&] { return !FJobs.empty(); });
        job = FJobs.front();
        FJobs.pop_front();
      }
      const int result = job->Work();
      std::lock_guard<std::mutex> hold(FLock);
      job->Result = result;
      job->Done = true;  // the job is the caller's again from here
      FDone.notify_all();
    }
  }

  const pid_t FOwner = ::getpid();
  std::mutex FLock;
  std::condition_variable FWake, FDone;
  std::deque<TJob*> FJobs;
};

// The groups we started, for the host's end.
std::mutex gGroupsLock;
std::unordered_set<pid_t> gGroups;

// The supervisor beside the engine library, found once.
const std::string& SupervisorFile() {
  static const std::string file = [] {
    std::string library = ToUTF8(EngineLibraryFile());
    const size_t slash = library.rfind('/');
    return (slash == std::string::npos ? std::string(".") : library.substr(0, slash)) + "/" +
           ProcessSupervisor::kFileName;
  }();
  return file;
}

// What the supervisor is started with: the program's streams as its own, its error pipe, its own group, default
// signal handling.
struct TSupervisorStart {
  posix_spawn_file_actions_t Files;
  posix_spawnattr_t Attributes;
  TSupervisorStart(const TSpawnPlan& plan, int devNull, int errorPipe) {
    posix_spawn_file_actions_init(&Files);
    posix_spawn_file_actions_adddup2(&Files, plan.In >= 0 ? plan.In : devNull, 0);
    if (plan.Out >= 0) posix_spawn_file_actions_adddup2(&Files, plan.Out, 1);
    if (plan.Err >= 0) posix_spawn_file_actions_adddup2(&Files, plan.Err, 2);
    // The pipe was made above the supervisor's descriptor for it, so this never meets itself.
    posix_spawn_file_actions_adddup2(&Files, errorPipe, ProcessSupervisor::kErrorFd);
    posix_spawnattr_init(&Attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&Attributes, &all);
    posix_spawnattr_setsigmask(&Attributes, &none);
    posix_spawnattr_setpgroup(&Attributes, 0);
    posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  }
  ~TSupervisorStart() {
    posix_spawnattr_destroy(&Attributes);
    posix_spawn_file_actions_destroy(&Files);
  }
};

int StartSupervisor(const TSupervisorStart& start, char* const* argv, char* const* envp, int errorPipe,
                    int errorRead, pid_t& pid, TSpawnStep* failed) {
  pid_t child = -1;
  const int spawnError = ::posix_spawn(&child, SupervisorFile().c_str(), &start.Files, &start.Attributes, argv, envp);
  ::close(errorPipe);
  if (spawnError) {
    ::close(errorRead);
    if (failed) *failed = TSpawnStep::Start;
    return spawnError;
  }
  {
    std::lock_guard<std::mutex> hold(gGroupsLock);
    gGroups.insert(child);
  }
  // The pipe ends at the program's exec, or brings what failed before it.
  ProcessSupervisor::TStartError error{0, 0};
  ssize_t n;
  while ((n = ::read(errorRead, &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(errorRead);
  if (n == static_cast<ssize_t>(sizeof error) && error.Error != 0) {
    int status;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (failed) *failed = static_cast<TSpawnStep>(error.Step);
    return error.Error;
  }
  pid = child;
  return 0;
}

}  // namespace

int SpawnChild(const TSpawnPlan& plan, pid_t& pid, TSpawnStep* failed) {
  if (failed) *failed = TSpawnStep::Start;
  // Without an environment of its own the child gets a copy of ours taken under the environment lock: the
  // process environment itself may be changing on another thread while the child starts.
  std::vector<std::string> envCopy;
  std::vector<char*> envp;
  if (!plan.Env) {
    for (const String& e : TProcessEnvironment::Snapshot()) envCopy.push_back(ToUTF8(e));
    for (std::string& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devNull < 0) return errno;
  // Above the supervisor's descriptor for it, so that placing it there never closes it.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(devNull);
    return e;
  }
  for (int& fd : fds)
    if (fd <= ProcessSupervisor::kErrorFd) {
      const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, ProcessSupervisor::kErrorFd + 1);
      ::close(fd);
      fd = moved;
    }
  if (fds[0] < 0 || fds[1] < 0) {
    const int e = errno;
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
    ::close(devNull);
    return e;
  }
  const std::string host = std::to_string(::getpid());
  const std::string nice = std::to_string(plan.Nice);
  const std::string affinity = std::to_string(plan.Affinity);
  std::vector<char*> argv{const_cast<char*>(ProcessSupervisor::kFileName), const_cast<char*>(host.c_str()),
                          const_cast<char*>(plan.Dir.c_str()), const_cast<char*>(nice.c_str()),
                          const_cast<char*>(affinity.c_str()), const_cast<char*>(plan.Path.c_str())};
  for (const std::string& a : plan.Argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const TSupervisorStart start(plan, devNull, fds[1]);
  char* const* env = plan.Env ? plan.Env : envp.data();
  const int rc = TSpawnThread::Get().Run(
      [&] { return StartSupervisor(start, argv.data(), env, fds[1], fds[0], pid, failed); });
  ::close(devNull);
  return rc;
}

void KillStartedProcessGroups() {
  std::unordered_set<pid_t> groups;
  {
    std::lock_guard<std::mutex> hold(gGroupsLock);
    groups.swap(gGroups);
  }
  if (groups.empty()) return;
  const pid_t own = ::getpgrp();
  const pid_t session = ::getsid(0);
  std::unordered_set<pid_t> alive;
  // A number whose group emptied may belong to someone else's group by now: only groups that still have a
  // member in our session (where every group we made lives) are ours.
  for (const TProcEntry& e : ReadProcessTable())
    if (e.Group != own && e.Session == session && groups.count(e.Group)) alive.insert(e.Group);
  for (pid_t g : alive) ::kill(-g, SIGKILL);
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
