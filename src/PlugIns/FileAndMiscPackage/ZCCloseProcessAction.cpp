/*
 * Ends a process by its ID: SIGTERM first and, if a timeout is set, SIGKILL when the process
 * outlasts it. Execute parses and range-checks the ID, opens a descriptor for the process and uses
 * that for both signals and for the waiting. FSendWMClose changes the wording of messages and
 * description; the signal is SIGTERM either way.
 */
#include "ZCCloseProcessAction.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "Core/Process/Kestrix.Core.Process.Spawn.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/Reflection.h"

namespace ZCFile {

namespace {
// Marks text that is not a number. It lies above the largest process ID Linux hands out, so no
// real process is shut out.
constexpr Int64 kCloseProcessNotANumber = 99999999;

// Signal 0 delivers nothing and just tests whether the process exists and may be signalled.
bool CloseProcessSignal(int pidfd, int signal) {
  return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

// The descriptor turns readable once the process has ended.
bool CloseProcessEnded(int pidfd) {
  // With a timeout of 0 poll returns at once, and a result of 0 means the process is still
  // running.
  pollfd p{pidfd, POLLIN, 0};
  return ::poll(&p, 1, 0) != 0;
}
}  // namespace

bool TZCCloseProcessAction::Execute() {
  String text;
  if (!TryExpandExpression(u"ProcessID", FProcessID, text, true)) return false;
  Int64 id = 0;
  if (!TryStrToInt64(Trim(text), id)) id = kCloseProcessNotANumber;
  // Kept for GetFormattedDescription, which shows this number and not the text of FProcessID.
  FProcessIDInt = static_cast<Cardinal>(id);
  // 0, negatives, 1 and ourselves would reach a process group, init or this process.
  if (id == kCloseProcessNotANumber || id <= 1 || id > 0x7FFFFFFF || id == ::getpid()) {
    SendMessage(u"Invalid Process ID : " + IntToStr(id), TStatusTag::Error);
    return false;
  }
  SendMessage(u"Closing Process with ID " + IntToStr(id), TStatusTag::Information);
  // A descriptor of the process itself: a number that another process takes over meanwhile is never hit.
  int pidfd = ProcessSpawn::OpenPidFd(static_cast<pid_t>(id));
  if (pidfd < 0 || !CloseProcessSignal(pidfd, 0)) {
    // Saved before CloseFd, because closing can change errno.
    const int error = errno;
    ProcessSpawn::CloseFd(pidfd);
    SendMessage(u"A window handle for the desired process ID could not be found.", TStatusTag::Error);
    SendMessage(SysErrorMessage(error), TStatusTag::Information);
    return false;
  }
  SendMessage(FSendWMClose ? u"Sending main window a WM_CLOSE message" : u"Sending main window a WM_QUIT message",
              TStatusTag::Information);
  // Without a timeout the action reports success right after this, without waiting for the process
  // to end.
  CloseProcessSignal(pidfd, SIGTERM);
  if (FTimeout) {
    bool ended = false;
    // Ten polls of 100 ms make the limit count in seconds: 3 gives 31 polls, about 3.1 seconds,
    // and 0 still gives one. Widening to Int64 first keeps the product from overflowing.
    const Int64 polls = static_cast<Int64>(FTimeoutLimit) * 10 + 1;
    for (Int64 i = 0; i < polls && !ended; ++i) {
      Clock().Sleep(100);
      ended = CloseProcessEnded(pidfd);
    }
    if (!ended) {
      SendMessage(u"Timed out waiting for process to close. Terminating process.", TStatusTag::Information);
      // SIGKILL cannot be caught or ignored, so the process gets no chance to save its work.
      CloseProcessSignal(pidfd, SIGKILL);
    }
  }
  ProcessSpawn::CloseFd(pidfd);
  SendMessage(u"Success", TStatusTag::Success);
  return true;
}

String TZCCloseProcessAction::GetFormattedDescription() {
  return String(FSendWMClose ? u"Close Process [ PID:" : u"Quit Process [ PID:") + IntToStr(FProcessIDInt) + u" ]";
}

void TZCCloseProcessAction::GetHiddenProperties(TStrings* list) {
  TZCAction::GetHiddenProperties(list);
  list->Add(u"ProcessIDInt");
}

void TZCCloseProcessAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line : {u"[Close Process]", u"ProcessID=Process ID", u"Timeout=Timeout",
                               u"TimeoutLimit=Timeout Limit", u"SendWMClose=Send Close"})
    list->Add(line);
}

void TZCCloseProcessAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"ProcessID=The Windows Process ID of the process to send the close process message to",
        u"Timeout=Set to true to close the process if it doesn't quit in a resonable time",
        u"TimeoutLimit=The time to wait before closing the process",
        u"SendWMClose=Set this to send a WM_Close message, otherwise a WM_Quit will be sent"})
    list->Add(line);
}

KX_REGISTER_CLASS(TZCCloseProcessAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.process.close");
  c.Property(u"ProcessID", &T::FProcessID);
  // Derived from ProcessID on each run, hence neither stored nor shown.
  c.Property(u"ProcessIDInt", &T::FProcessIDInt).Stored(false);
  c.Property(u"Timeout", &T::FTimeout).Default(false);
  c.Property(u"TimeoutLimit", &T::FTimeoutLimit).Default(3);
  c.Property(u"SendWMClose", &T::FSendWMClose).Default(false);
}
KX_ACTION_CLASS(TZCCloseProcessAction, {.ActionName = u"Close Process", .Keywords = u"Window"});

}  // namespace ZCFile
