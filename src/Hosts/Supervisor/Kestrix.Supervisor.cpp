// The program supervisor: one small process per program the engine starts. It leads the program's process
// group, adopts what the program leaves behind (a subreaper), passes on the signals it is sent, and kills the
// whole group when the host dies, however it dies. It ends as the program ends, with the program's status.
// The program itself gets SIGKILL when its supervisor dies.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Core/Process/Kestrix.Core.Process.Spawn.h"
#include "Core/Process/Kestrix.Core.Process.Supervisor.h"

using namespace Kestrix;
using namespace Kestrix::ProcessSupervisor;

extern char** environ;

namespace {

[[noreturn]] void Fail(ProcessSpawn::TSpawnStep step, int error) {
  const TStartError e{static_cast<int>(step), error};
  [[maybe_unused]] const ssize_t n = ::write(kErrorFd, &e, sizeof e);
  ::_exit(127);
}

long Number(const char* text) {
  char* end = nullptr;
  const long n = ::strtol(text, &end, 10);
  return end && *end == 0 ? n : -1;
}

// The program: dies with its supervisor, gets its folder, priority and processors, then the exec. The error
// pipe closes at the exec, which tells the host that the program runs.
[[noreturn]] void RunProgram(char** argv, pid_t supervisor, const sigset_t& mask) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != supervisor) ::_exit(127);
  ::fcntl(kErrorFd, F_SETFD, FD_CLOEXEC);
  const char* folder = argv[argFolder];
  if (*folder && ::chdir(folder) != 0) Fail(ProcessSpawn::TSpawnStep::Folder, errno);
  const long nice = Number(argv[argNice]);
  if (nice != 0) ::setpriority(PRIO_PROCESS, 0, static_cast<int>(nice));  // raising it needs privileges
  const unsigned long affinity = ::strtoul(argv[argAffinity], nullptr, 10);
  if (affinity != 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (unsigned i = 0; i < 32; ++i)
      if (affinity & (1ul << i)) CPU_SET(i, &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0) Fail(ProcessSpawn::TSpawnStep::Affinity, errno);
  }
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  ::execve(argv[argPath], argv + argProgram, environ);
  Fail(ProcessSpawn::TSpawnStep::Exec, errno);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc <= argProgram) return 127;
  const int deathSignal = SIGRTMAX;
  sigset_t watched, original;
  sigemptyset(&watched);
  for (int sig : {SIGCHLD, deathSignal, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) sigaddset(&watched, sig);
  ::sigprocmask(SIG_BLOCK, &watched, &original);
  ::prctl(PR_SET_PDEATHSIG, deathSignal);
  // The host may have died before the death signal was set.
  if (::getppid() != static_cast<pid_t>(Number(argv[argHost]))) return 127;
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Nothing but the standard streams and the error pipe goes on to the program.
  ::syscall(SYS_close_range, kErrorFd + 1, ~0u, 0);
  const pid_t self = ::getpid();
  const pid_t program = ::fork();
  if (program == 0) RunProgram(argv, self, original);
  if (program < 0) Fail(ProcessSpawn::TSpawnStep::Start, errno);
  // The streams and the error pipe are the program's alone.
  for (int fd = 0; fd <= kErrorFd; ++fd) ::close(fd);
  for (;;) {
    siginfo_t info;
    const int sig = ::sigwaitinfo(&watched, &info);
    if (sig == deathSignal) {
      ::kill(0, SIGKILL);  // the group, this process with it
    } else if (sig == SIGCHLD) {
      for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(-1, &status, WNOHANG);
        if (done <= 0) break;
        if (done != program) continue;  // an adopted orphan
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        // The same death as the program's, without a core of our own.
        const int death = WTERMSIG(status);
        const struct rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        ::signal(death, SIG_DFL);
        sigset_t all;
        sigemptyset(&all);
        ::sigprocmask(SIG_SETMASK, &all, nullptr);
        ::kill(self, death);
        return 128 + death;
      }
    } else if (sig > 0) {
      ::kill(program, sig);
    }
  }
}
