/*
 * Holds the host's hook pointers, all null at start, and a per-thread stack of script runs linked
 * through FOuter. A scope pushes itself when built and pops when destroyed; ScriptSleep waits on
 * the event of the top one.
 */
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.Functions.h"

#include "RTL/Clock.h"
#include "RTL/SyncObjs.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

std::atomic<TSetMainFormCaptionMethod> SetCaptionMethod{nullptr};
std::atomic<TSaveProjectMethod> SaveProjectFromScriptMethod{nullptr};
std::atomic<TSetEstimatedProgressTotalMethod> SetEstimatedProgressTotalMethod{nullptr};
std::atomic<TSetBuildStatusMethod> SetBuildStatusMethod{nullptr};
std::atomic<TSetBuildStatusMethodEx> SetBuildStatusMethodEx{nullptr};
std::atomic<TZCCopyToClipBoard> ZCCopyToClipBoardMethod{nullptr};
std::atomic<TZCGetClipBoardText> ZCGetClipBoardTextMethod{nullptr};
std::atomic<TMessageBoxMethod> MessageBoxMethod{nullptr};
std::atomic<TInputBoxMethod> InputBoxMethod{nullptr};

namespace {

thread_local TScriptRunScope* tScriptRun = nullptr;

}  // namespace

TScriptRunScope::TScriptRunScope(TEvent* interrupt, IZCAction* action, std::function<void()> interrupted)
    : FInterrupt(interrupt), FAction(action), FInterrupted(std::move(interrupted)), FOuter(tScriptRun) {
  tScriptRun = this;
}

// Scopes must end on the thread that made them and in reverse order, or a run already gone could
// become current again.
TScriptRunScope::~TScriptRunScope() { tScriptRun = FOuter; }

TScriptRunScope* TScriptRunScope::Current() noexcept { return tScriptRun; }

TEvent* TScriptRunScope::CurrentInterruptEvent() noexcept {
  TScriptRunScope* run = Current();
  return run ? run->InterruptEvent() : nullptr;
}

void ScriptSleep(Cardinal ms) {
  TEvent* interrupt = TScriptRunScope::CurrentInterruptEvent();
  // Past this line the event is non-null and came from this thread's current scope, so Current()
  // below is not null.
  if (!Clock().WaitFor(interrupt, ms) || !interrupt) return;
  TScriptRunScope::Current()->Interrupted();
  throw Exception(u"Script execution interrupted.");
}

}  // namespace Kestrix
