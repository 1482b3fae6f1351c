/*
 * Starts a program, opener or printer command for one file or folder and, if asked, waits for it
 * to end. Execute expands the texts, picks the command from the verb, spawns it and then either
 * hands the child to a background reaper or polls it up to a limit. On each path past a successful
 * spawn the child is collected by the wait or passed to the reaper.
 */
#include "ZCShellExecute.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Core/Kestrix.Core.Utils.h"
#include "Core/Process/Kestrix.Core.Process.CommandLine.h"
#include "Core/Process/Kestrix.Core.Process.Spawn.h"
#include "RTL/Clock.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

namespace {
constexpr Cardinal kShellExecuteWaitMs = 60000;

bool ShellExecuteIsProgram(const String& file) {
  struct stat st {};
  // The regular-file test matters because folders usually carry the execute bit too.
  const std::string name = StringToUTF8(file);
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(name.c_str(), X_OK) == 0;
}

// Waits on the clock for the child; true with its exit code once it ended, false after the limit.
bool ShellExecuteWait(pid_t pid, int pidfd, Cardinal limitMs, int& exitCode) {
  const uint64_t start = Clock().Ticks();
  for (;;) {
    pollfd p{pidfd, POLLIN, 0};
    // A zero timeout makes poll a mere question: 0 means the child still runs, and the pause is
    // left to the clock below.
    if (pidfd < 0 || ::poll(&p, 1, 0) != 0) {
      int status = 0;
      if (::waitpid(pid, &status, 0) != pid) return false;
      // A child killed by a signal reports 128 plus its number, as shells do: SIGKILL (9) gives
      // 137.
      exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    // Tested after the poll, so a child that ended during the last pause still counts as ended.
    if (Clock().Ticks() - start >= limitMs) return false;
    Clock().Sleep(50);
  }
}
}  // namespace

void TZCShellExecute::SetFileSpec(const String& value) {
  if (value == FFileSpec) return;
  if (HasWildcards(value)) {
    try {
      ReportGlobalError(u"Wildcards are not allowed.  Use with the FileIterator action to perform action on multiple "
                        u"files.");
    } catch (const Exception&) {
      // No host listens: the old value stays all the same.
    }
    // Reached whether or not the report raised, so the refused name is never stored.
    return;
  }
  FFileSpec = value;
}

bool TZCShellExecute::Execute() {
  String file, parameters, dir;
  if (!TryExpandExpression(u"FileSpec", FFileSpec, file, false)) return false;
  if (!TryExpandExpression(u"Parameters", FParameters, parameters, false)) return false;
  if (!TryExpandExpression(u"WorkingDir", FWorkingDir, dir, false)) return false;
  // Folders pass as well, so "open" and "explore" can show one.
  if (file.empty() || (!TPathUtils::FileExists(file) && !DirectoryExists(file))) {
    SendMessage(u"File does not exist: " + FFileSpec, TStatusTag::Error);
    return false;
  }
  // The verb is matched without regard to case, while messages show it as entered.
  const String verb = AnsiLowerCase(FAction);
  String program;
  TStringDynArray args;
  if (verb == u"open" || verb == u"edit" || verb == u"explore") {
    if (ShellExecuteIsProgram(file)) {
      program = file;
      args = SplitCommandLineArgs(parameters);
    } else {
      program = u"xdg-open";
      args = {file};
      if (!parameters.empty())
        SendMessage(u"Parameters are not passed to a document's opener: " + parameters, TStatusTag::Warning);
    }
  } else if (verb == u"print") {
    program = u"lp";
    args = {file};
  } else {
    SendMessage(u"ShellExecute Failed with error: The verb \"" + FAction + u"\" is not available here",
                TStatusTag::Error);
    return false;
  }
  ProcessSpawn::TSpawnPlan plan;
  int error = ProcessSpawn::PrepareProgram(program, args, plan);
  plan.Dir = StringToUTF8(dir);
  pid_t pid = -1;
  // Spawning needs a prepared plan; the first error code of the two steps is the one reported.
  if (error == 0) error = ProcessSpawn::SpawnChild(plan, pid);
  if (error != 0) {
    SendMessage(u"ShellExecute Failed with error: " + SysErrorMessage(error), TStatusTag::Error);
    return false;
  }
  // Without waiting, true means just that the child started; its exit code is not looked at.
  if (!FWaitForCompletion) {
    ProcessSpawn::ReapInBackground(pid);
    return true;
  }
  int pidfd = ProcessSpawn::OpenPidFd(pid);
  int code = 0;
  const bool ended = ShellExecuteWait(pid, pidfd, kShellExecuteWaitMs, code);
  // Closed before the branches so that the timeout path releases it too.
  ProcessSpawn::CloseFd(pidfd);
  if (!ended) {
    // The child is not killed at the limit; it runs on and is reaped when it ends.
    ProcessSpawn::ReapInBackground(pid);
    SendMessage(u"Timed Out waiting to " + FAction + u" " + file, TStatusTag::Error);
    return false;
  }
  // For a document this is the exit code of xdg-open or lp, not of a viewer they may have started.
  if (code != 0) {
    SendMessage(u"ShellExecute Failed with error: " + program + u" returned " + IntToStr(code), TStatusTag::Error);
    return false;
  }
  return true;
}

bool TZCShellExecute::Validate(const Ref<IZCActionValidationError>& error) {
  // Checks the unexpanded text; whether the file exists is left to Execute.
  if (!FFileSpec.empty()) return true;
  error->AddError(u"Filename", u"A filename has not been specified", nullptr);
  return false;
}

String TZCShellExecute::GetFormattedDescription() {
  return GetActionName() + u" [ " + FAction + u" " + FFileSpec + u" ]";
}

KX_REGISTER_CLASS(TZCShellExecute, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.shell.execute");
  // Bound to the setter, so a value set through the property meets the wildcard check too.
  c.Property(u"FileSpec", &T::GetFileSpec, &T::SetFileSpec);
  c.Property(u"Action", &T::GetAction, &T::SetAction);
  c.Property(u"Parameters", &T::GetParameters, &T::SetParameters);
  c.Property(u"WorkingDir", &T::GetWorkingDir, &T::SetWorkingDir);
  c.Property(u"WaitForCompletion", &T::GetWaitForCompletion, &T::SetWaitForCompletion).Default(false);
}
KX_ACTION_CLASS(TZCShellExecute, {.ActionName = u"Shell Execute"});

}  // namespace ZCFile
