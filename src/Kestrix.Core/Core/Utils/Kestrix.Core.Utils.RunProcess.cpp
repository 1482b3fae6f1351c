/*
 * Runs a program as a child process and, when asked, waits for it and hands back what it printed.
 * Output and errors go together into one temporary file, which is read only after the child has
 * ended, so a child that prints a lot never blocks on a full pipe. The returned number is the exit
 * code, the system error when the start failed, or cProcessCancelled when the event ended the
 * wait.
 */
#include "Core/Utils/Kestrix.Core.Utils.RunProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Core/Process/Kestrix.Core.Process.CommandLine.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"
#include "Core/Process/Kestrix.Core.Process.Spawn.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "RTL/Classes.h"
#include "RTL/SyncObjs.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

using namespace ProcessSpawn;

namespace {

// Waits for the child, or for the event when one is given; true when the event came first.
bool WaitForChild(pid_t pid, TEvent* cancel, int& status) {
  // Without a descriptor for the process the loop below falls back to looking every 2 ms.
  const int pidfd = OpenPidFd(pid);
  bool cancelled = false;
  for (;;) {
    if (pidfd >= 0) {
      // With an event to watch, the poll gives up after 10 ms so that the event is looked at;
      // without one it sleeps until the child ends.
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, cancel ? 10 : -1);
    } else {
      ::usleep(2000);
    }
    // The child is checked before the event, so one that has already ended reports its own status
    // even if the event is set as well.
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) break;
    if (cancel && cancel->WaitFor(0) == wrSignaled) {
      cancelled = true;
      KillProcessTree(pid);
      // Collects the killed child so that it does not stay a zombie; a signal interrupting the
      // call only repeats it.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return cancelled;
}

}  // namespace

Cardinal RunProcess(const String& program, const String& parameters, bool hideWindow, bool wait,
                    const String& startFolder, TStrings* output, TEvent* cancel) {
  (void)hideWindow;  // there are no windows to hide
  const bool capture = output && wait;
  String captureFile;
  int captureFd = -1;
  if (capture) {
    captureFile = TFileInfo::GetTemporaryFileName(u"zco");
    // There is no O_CREAT, so the file must already exist. If opening fails, captureFd stays -1
    // and the program runs without its output being collected.
    if (!captureFile.empty()) captureFd = ::open(ToUTF8(captureFile).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  }
  auto dropCapture = [&] {
    if (captureFd >= 0) ::close(captureFd);
    captureFd = -1;
    if (!captureFile.empty()) ::unlink(ToUTF8(captureFile).c_str());
  };

  // The command line as one text, quoted as the caller's program expects, then split as a program would.
  String commandLine;
  // Quotes are added only around a path that has a space and no quotes yet: /opt/my app/run with
  // -v becomes "/opt/my app/run" -v.
  if (program.find(u' ') == String::npos || program.find(u'"') != String::npos || program.find(u'\'') != String::npos)
    commandLine = program + u" " + parameters;
  else
    commandLine = u"\"" + program + u"\" " + parameters;
  TStringDynArray argv = SplitCommandLine(commandLine);

  TSpawnPlan plan;
  int error = argv.empty() ? ENOENT : 0;
  if (!error) {
    // Copied before the erase, which would shift the first argument into the place a reference
    // points to.
    const String exe = argv.front();
    argv.erase(argv.begin());
    error = PrepareProgram(exe, argv, plan);
  }
  plan.Dir = ToUTF8(startFolder);
  plan.Out = plan.Err = captureFd;
  pid_t pid = -1;
  if (!error) error = SpawnChild(plan, pid);
  if (error) {
    if (output) {
      dropCapture();
      output->Add(u"Failed to execute program. Error : " + SysErrorMessage(error));
    }
    return static_cast<Cardinal>(error);
  }

  Cardinal result = 0;
  if (wait) {
    int status = 0;
    if (WaitForChild(pid, cancel, status))
      result = cProcessCancelled;
    else if (WIFEXITED(status))
      result = static_cast<Cardinal>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
      result = static_cast<Cardinal>(128 + WTERMSIG(status));
  } else {
    // Nobody waits for this child here, yet its exit status still has to be collected.
    ReapInBackground(pid);
  }

  if (capture && captureFd >= 0) {
    ::close(captureFd);
    captureFd = -1;
    // After a cancel the text captured so far is dropped and this one line stands in its place.
    if (result == cProcessCancelled) {
      output->Add(u"Process Terminated!");
    } else {
      try {
        output->LoadFromFile(captureFile);
      } catch (const Exception&) {
        // The output is a courtesy; the exit code is the answer.
      }
    }
    ::unlink(ToUTF8(captureFile).c_str());
  }
  return result;
}

}  // namespace Kestrix
