#include "Core/Process/Kestrix.Core.Process.Spawn.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sched.h>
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

// ---- between fork and exec: system calls only, no allocation, no lock, no sanitizer -------------------------

#define KX_CHILD_CODE __attribute__((noinline, no_sanitize("address", "thread", "undefined")))

struct TKernelSigaction {
  void* Handler;
  unsigned long Flags;
  void* Restorer;
  uint64_t Mask;
};

constexpr uint64_t SigBit(int sig) { return uint64_t{1} << (sig - 1); }

// Everything the supervisor and the program need, made before the fork.
struct TChildPlan {
  const char* Path;
  char* const* Argv;
  char* const* Envp;
  const char* Dir;  // nullptr: stay
  int In, Out, Err;
  int DevNull;
  int ErrorPipe;  // write end; closes on exec
  pid_t Host;
  int Nice;
  bool SetAffinity;
  cpu_set_t Affinity;
  int DeathSignal;  // the supervisor's, when the host dies
};

struct TChildError {
  int Step;
  int Error;
};

KX_CHILD_CODE long Sys(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
  return ::syscall(number, a, b, c, d);
}

[[noreturn]] KX_CHILD_CODE void ChildExit(int code) {
  for (;;) Sys(SYS_exit_group, code);
}

[[noreturn]] KX_CHILD_CODE void ChildFail(const TChildPlan& p, TSpawnStep step, int error) {
  const TChildError e{static_cast<int>(step), error};
  Sys(SYS_write, p.ErrorPipe, reinterpret_cast<long>(&e), sizeof e);
  ChildExit(127);
}

KX_CHILD_CODE void SetMask(uint64_t mask) {
  Sys(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&mask), 0, sizeof mask);
}

KX_CHILD_CODE void DefaultAction(int sig) {
  TKernelSigaction dfl{};
  dfl.Handler = reinterpret_cast<void*>(SIG_DFL);
  Sys(SYS_rt_sigaction, sig, reinterpret_cast<long>(&dfl), 0, sizeof(uint64_t));
}

// dup2 that also keeps a descriptor already in place across the exec.
KX_CHILD_CODE long Dup(int from, int to) {
  if (from == to) return Sys(SYS_fcntl, to, F_SETFD, 0);
  return Sys(SYS_dup3, from, to, 0);
}

KX_CHILD_CODE void CloseAbove(int first, int keep) {
  if (keep >= first) {
    if (keep > first) Sys(SYS_close_range, first, keep - 1, 0);
    first = keep + 1;
  }
  Sys(SYS_close_range, first, ~0u, 0);
}

// The program: dies with its supervisor, gets its streams, folder, priority and processors, then the exec.
[[noreturn]] KX_CHILD_CODE void RunProgram(const TChildPlan& p, pid_t supervisor) {
  Sys(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
  if (Sys(SYS_getppid) != supervisor) ChildExit(127);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTTIN, SIGTTOU, SIGUSR1, SIGUSR2})
    DefaultAction(sig);
  DefaultAction(p.DeathSignal);
  if (Dup(p.In >= 0 ? p.In : p.DevNull, 0) < 0) ChildFail(p, TSpawnStep::Start, errno);
  if (p.Out >= 0 && Dup(p.Out, 1) < 0) ChildFail(p, TSpawnStep::Start, errno);
  if (p.Err >= 0 && Dup(p.Err, 2) < 0) ChildFail(p, TSpawnStep::Start, errno);
  if (p.Dir && Sys(SYS_chdir, reinterpret_cast<long>(p.Dir)) < 0) ChildFail(p, TSpawnStep::Folder, errno);
  if (p.Nice != 0) Sys(SYS_setpriority, PRIO_PROCESS, 0, p.Nice);
  if (p.SetAffinity && Sys(SYS_sched_setaffinity, 0, sizeof p.Affinity, reinterpret_cast<long>(&p.Affinity)) < 0)
    ChildFail(p, TSpawnStep::Affinity, errno);
  CloseAbove(3, p.ErrorPipe);
  SetMask(0);
  Sys(SYS_execve, reinterpret_cast<long>(p.Path), reinterpret_cast<long>(p.Argv), reinterpret_cast<long>(p.Envp));
  ChildFail(p, TSpawnStep::Exec, errno);
}

struct TProgramStart {
  const TChildPlan* Plan;
  pid_t Supervisor;
};

KX_CHILD_CODE int StartProgram(void* start) {
  const auto* s = static_cast<const TProgramStart*>(start);
  RunProgram(*s->Plan, s->Supervisor);
}

// The supervisor: leads the group, adopts the program's orphans, passes on the signals it is sent, kills the
// group when the host dies, and ends as the program ends, with its status.
[[noreturn]] KX_CHILD_CODE void Supervise(const TChildPlan& p) {
  const uint64_t watched = SigBit(SIGCHLD) | SigBit(p.DeathSignal) | SigBit(SIGTERM) | SigBit(SIGINT) |
                           SigBit(SIGHUP) | SigBit(SIGQUIT) | SigBit(SIGUSR1) | SigBit(SIGUSR2);
  SetMask(watched);
  DefaultAction(SIGCHLD);  // never ignored: its exits are waited for
  Sys(SYS_prctl, PR_SET_PDEATHSIG, p.DeathSignal);
  if (Sys(SYS_getppid) != p.Host) ChildExit(127);  // the host died before the death signal was set
  Sys(SYS_setpgid, 0, 0);
  Sys(SYS_prctl, PR_SET_CHILD_SUBREAPER, 1);
  TProgramStart start{&p, static_cast<pid_t>(Sys(SYS_getpid))};
  // The program shares this process's memory until its exec, on a stack of its own, as a vfork does: no copy
  // of the host's page tables a second time.
  alignas(64) char stack[64 * 1024];
  const long program = ::clone(StartProgram, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  if (program < 0) ChildFail(p, TSpawnStep::Start, errno);
  CloseAbove(0, -1);  // the program's streams and the error pipe are the program's alone
  for (;;) {
    siginfo_t info;
    const long sig = Sys(SYS_rt_sigtimedwait, reinterpret_cast<long>(&watched), reinterpret_cast<long>(&info), 0,
                         sizeof watched);
    if (sig == p.DeathSignal) {
      Sys(SYS_kill, 0, SIGKILL);  // the group, this process with it
    } else if (sig == SIGCHLD) {
      for (;;) {
        int status = 0;
        const long done = Sys(SYS_wait4, -1, reinterpret_cast<long>(&status), WNOHANG, 0);
        if (done <= 0) break;
        if (done != program) continue;  // an adopted orphan
        if (WIFEXITED(status)) ChildExit(WEXITSTATUS(status));
        // The same death as the program's, without a core of our own.
        const int death = WTERMSIG(status);
        const struct rlimit none{0, 0};
        Sys(SYS_prlimit64, 0, RLIMIT_CORE, reinterpret_cast<long>(&none), 0);
        DefaultAction(death);
        SetMask(0);
        Sys(SYS_kill, start.Supervisor, death);
        ChildExit(128 + death);
      }
    } else if (sig > 0) {
      Sys(SYS_kill, program, sig);
    }
  }
}

#undef KX_CHILD_CODE

// ---- the one thread that forks ------------------------------------------------------------------------------

// A child's parent-death signal comes when the *thread* that forked it ends, so every fork happens on this
// thread, which is never ended.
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
    ::prctl(PR_SET_NAME, "ProcessSpawner");  // the name the supervisors show, which are forks of this thread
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

int ForkSupervisor(const TChildPlan& plan, int errorRead, pid_t& pid, TSpawnStep* failed) {
  // A bare fork: no fork handler of a library or a sanitizer runs in a child that only makes system calls.
  const pid_t child = static_cast<pid_t>(Sys(SYS_clone, SIGCHLD, 0, 0, 0));
  if (child == 0) Supervise(plan);
  const int forkError = child < 0 ? errno : 0;
  ::close(plan.ErrorPipe);
  if (forkError) {
    ::close(errorRead);
    if (failed) *failed = TSpawnStep::Start;
    return forkError;
  }
  // Also here, so that a kill of the group never misses a supervisor that has not yet made it.
  ::setpgid(child, child);
  {
    std::lock_guard<std::mutex> hold(gGroupsLock);
    gGroups.insert(child);
  }
  // The pipe ends at the exec, or brings what failed before it.
  TChildError error{0, 0};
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
  TChildPlan child{};
  child.Path = plan.Path.c_str();
  child.Argv = argv.data();
  child.Envp = plan.Env ? plan.Env : envp.data();
  child.Dir = plan.Dir.empty() ? nullptr : plan.Dir.c_str();
  child.In = plan.In;
  child.Out = plan.Out;
  child.Err = plan.Err;
  child.Host = ::getpid();
  child.Nice = plan.Nice;
  child.DeathSignal = SIGRTMAX;
  child.SetAffinity = plan.Affinity != 0;
  CPU_ZERO(&child.Affinity);
  for (int i = 0; i < 32; ++i)
    if (plan.Affinity & (1u << i)) CPU_SET(i, &child.Affinity);
  child.DevNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (child.DevNull < 0) return errno;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(child.DevNull);
    return e;
  }
  // Above the standard streams, which the program's are put over.
  for (int& fd : fds)
    if (fd < 3) {
      const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      ::close(fd);
      fd = moved;
    }
  if (fds[0] < 0 || fds[1] < 0) {
    const int e = errno;
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
    ::close(child.DevNull);
    return e;
  }
  child.ErrorPipe = fds[1];
  const int rc = TSpawnThread::Get().Run([&] { return ForkSupervisor(child, fds[0], pid, failed); });
  ::close(child.DevNull);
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
