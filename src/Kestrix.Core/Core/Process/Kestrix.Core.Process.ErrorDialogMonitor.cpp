#include "Core/Process/Kestrix.Core.Process.ErrorDialogMonitor.h"

#include <signal.h>

#include <atomic>
#include <fstream>
#include <string>

namespace Kestrix {

namespace {

// Whether the process exists and has not ended (a zombie waiting to be reaped has ended).
bool ProcessRunning(Integer pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  const char state = text[close + 2];
  return state != 'Z' && state != 'X';
}

// Programs here have no modal dialogs that could wait for an answer nobody gives: a program that is stuck
// shows no window to find, close or report. The monitor therefore never finds a dialog, its state stays
// dsNoDialog and its text empty; it only tells whether the process still runs.
class TZCDialogMonitor : public TInterfacedObject, public virtual IZCDialogMonitor {
 public:
  explicit TZCDialogMonitor(Integer pid) : FProcessId(pid), FTerminated(!ProcessRunning(pid)) {}
  bool GetIsMonitoring() override {
    if (!FTerminated.load() && !ProcessRunning(FProcessId)) FTerminated.store(true);
    return !FTerminated.load();
  }
  TZCDialogState GetDialogState() override { return TZCDialogState::dsNoDialog; }
  String GetDialogText() override { return String(); }

 private:
  Integer FProcessId;
  std::atomic<bool> FTerminated;
};

}  // namespace

Ref<IZCDialogMonitor> CreateDialogMonitor(Integer processId) { return Make<TZCDialogMonitor>(processId); }

}  // namespace Kestrix
