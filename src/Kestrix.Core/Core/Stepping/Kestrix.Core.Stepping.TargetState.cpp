/*
 * Keeps a run state that one thread changes while another asks which commands are open. SetTo,
 * SetCurrentAction and SetNextAction store the facts, and the Can methods work out their answers
 * from them at each call, so nothing needs recomputing after a change. A change notifies nobody by
 * itself: the handler runs when SendStateUpdate is called. Clone fills a separate object through
 * Assign, which later changes to the source do not touch.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.TargetState.h"

#include <algorithm>
#include <vector>

#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"

namespace Kestrix {

namespace {

// The states whose change handler is running on this thread: only a nested update from inside the handler is
// held back, an update from another thread still reaches it.
thread_local std::vector<const TSteppingTargetState*> tNotifying;

// A missing pool, a missing engine and a raised Exception all give false, so callers need no error
// handling of their own.
bool EngineIsRunningFor(const Ref<IZCAction>& action) {
  try {
    Ref<IZCScriptEngineProvider> pool = TCoreScripting::Provider();
    Ref<IZCActionScriptEngine> engine = pool ? pool->FindEngineForAction(action) : nullptr;
    return engine && engine->IsRunning();
  } catch (const Exception&) {
    return false;  // no pool registered: no engine runs for anyone
  }
}

}  // namespace

// ---- TSteppingTargetState -----------------------------------------------------------------------------------

bool TSteppingTargetState::GetIsFinished() {
  // asStopped does not count as finished here, only an interrupted run does; the runner class adds
  // its own condition.
  const TTargetState s = FRunState.load();
  return s == TTargetState::asInteruptStopping || s == TTargetState::asInteruptStopped;
}

// False during asPausing as well, so a run going from asRunning through asPausing to asPaused
// reads true, false, true.
bool TSteppingTargetState::GetIsDebugging() {
  const TTargetState s = FRunState.load();
  return s == TTargetState::asPaused || s == TTargetState::asStepping || s == TTargetState::asRunning;
}

TOnSteppingStateChanged TSteppingTargetState::GetOnStateChanged() { return ReadLocked(FTextLock, FOnStateChanged); }
void TSteppingTargetState::SetOnStateChanged(const TOnSteppingStateChanged& value) {
  WriteLocked(FTextLock, FOnStateChanged, value);
}
String TSteppingTargetState::GetErrorActionDesc() { return ReadLocked(FTextLock, FErrorActionDesc); }
String TSteppingTargetState::GetErrorMsgs() { return ReadLocked(FTextLock, FErrorMsgs); }
void TSteppingTargetState::SetErrorActionDesc(const String& value) { WriteLocked(FTextLock, FErrorActionDesc, value); }
void TSteppingTargetState::SetErrorMsgs(const String& value) { WriteLocked(FTextLock, FErrorMsgs, value); }

void TSteppingTargetState::ResetErrors() {
  std::lock_guard<std::mutex> hold(FTextLock);
  FErrorMsgs.clear();
  FErrorActionDesc.clear();
}

void TSteppingTargetState::SendStateUpdate() {
  // The handler is taken into a local, so FTextLock is not held during the call and the handler
  // may itself read the error texts or replace the handler.
  TOnSteppingStateChanged handler = GetOnStateChanged();
  if (!handler) return;
  if (std::find(tNotifying.begin(), tNotifying.end(), this) != tNotifying.end()) return;
  tNotifying.push_back(this);
  // The mark is removed by a destructor, so it goes even if the handler throws; a mark left behind
  // would silence this state on this thread for good. Updates of other states nested inside push
  // and pop in pairs, so the last entry is this one again.
  struct TLeave {
    ~TLeave() { tNotifying.pop_back(); }
  } leave;
  handler(Ref<ISteppingTargetState>(this));
}

void TSteppingTargetState::Reset() {
  SetTo(TTargetState::asStopped);
  FBuildStopped.store(false);
  // GetRunResult needs both this value and FRunResult, so true here leaves the result to
  // FRunResult alone.
  FBuildStoppedResult.store(true);
}

// Leaves the run state and FBuildStoppedResult as they are, unlike Reset.
void TSteppingTargetState::ResetBuildStatus() {
  FBuildStopped.store(false);
  FCanTerminate.store(false);
}

void TSteppingTargetState::SetTo(TTargetState ANewState) {
  // Setting the present state again is not a change: from asStopped, two calls with asRunning
  // raise FStateChanges by one.
  if (FRunState.load() == ANewState) return;
  std::lock_guard<std::mutex> hold(FStateLock);
  FRunState.store(ANewState);
  ++FStateChanges;
}

void TSteppingTargetState::Assign(TSteppingTargetState& source) {
  // Goes through SetTo, so the copy counts this as a change of its own. The handler is not copied:
  // an update sent on a fresh clone reaches nobody.
  SetTo(source.FRunState.load());
  FBuildStopped.store(source.FBuildStopped.load());
  FBuildStoppedResult.store(source.FBuildStoppedResult.load());
  FCanTerminate.store(source.FCanTerminate.load());
}

// ---- TTargetRunnerState -------------------------------------------------------------------------------------

bool TTargetRunnerState::GetIsFinished() { return TSteppingTargetState::GetIsFinished() || !FHasNextAction.load(); }

bool TTargetRunnerState::CanRun() {
  const TTargetState s = GetRunState();
  return s == TTargetState::asStopped || s == TTargetState::asPaused;
}

// Needs a next action on top of CanRun, so at the end of a list a host can still run but not step.
bool TTargetRunnerState::CanStepOver() { return CanRun() && FHasNextAction.load(); }

// While paused before an atRunActionListAction this is true; before an atStandardAction only
// stepping over remains.
bool TTargetRunnerState::CanStepInto() {
  if (!CanStepOver()) return false;
  const TZCActionType t = FNextActionType.load();
  return t == TZCActionType::atAsyncAction || t == TZCActionType::atRunActionListAction ||
         t == TZCActionType::atIncludeProjectAction;
}

bool TTargetRunnerState::CanPause() {
  const TTargetState s = GetRunState();
  if (s != TTargetState::asStepping && s != TTargetState::asRunning) return false;
  // The current action decides alone if there is one; the next action is asked only between
  // actions. With an async current action and a standard next one the answer is false.
  if (FHasCurrentAction.load()) return FCurrentActionType.load() != TZCActionType::atAsyncAction;
  if (FHasNextAction.load()) return FNextActionType.load() != TZCActionType::atAsyncAction;
  return true;
}

bool TTargetRunnerState::CanStop() {
  const TTargetState s = GetRunState();
  return s == TTargetState::asPaused || s == TTargetState::asStepping || s == TTargetState::asRunning;
}

bool TTargetRunnerState::CanTerminateAction() {
  if (FHasCurrentAction.load()) {
    if (!GetCanTerminate()) return false;
    // The stored flags come first, as they cost no engine lookup.
    if (FCurrentActionCanTerminate.load() || FCurrentActionEngineIsRunning.load()) return true;
    // The reference is taken under the lock and used after it, so the action stays alive and
    // SetCurrentAction does not wait for the engine lookup.
    Ref<IZCAction> current;
    {
      std::lock_guard<std::mutex> hold(FCurrentActionLock);
      current = FCurrentAction;
    }
    return current && EngineIsRunningFor(current);
  }
  if (FHasNextAction.load())
    return GetCanTerminate() && (FNextActionCanTerminate.load() || FNextActionEngineIsRunning.load());
  return false;
}

// The flag belongs to the current action, but a next action is required too: after the last one
// there is no interval to skip.
bool TTargetRunnerState::CanSkipPauseInterval() {
  const TTargetState s = GetRunState();
  return (s == TTargetState::asStepping || s == TTargetState::asRunning) && FHasNextAction.load() &&
         FCurrentActionCanSkipPause.load();
}

Ref<ISteppingTargetState> TTargetRunnerState::Clone() {
  Ref<TTargetRunnerState> copy = Make<TTargetRunnerState>();
  copy->Assign(*this);
  return copy;
}

void TTargetRunnerState::SetCurrentAction(const Ref<IZCAction>& Value) {
  {
    std::lock_guard<std::mutex> hold(FCurrentActionLock);
    FCurrentAction = Value;
  }
  if (!Value) {
    // Cleared before the details, so a reader that sees no current action ignores the values being
    // reset below.
    FHasCurrentAction.store(false);
    FCurrentActionType.store(TZCActionType::atStandardAction);
    FCurrentActionCanTerminate.store(false);
    FCurrentActionEngineIsRunning.store(false);
    FCurrentActionCanSkipPause.store(false);
    return;
  }
  FCurrentActionType.store(Value->GetActionType());
  FCurrentActionCanTerminate.store(Value->GetCanTerminate());
  FCurrentActionCanSkipPause.store(Value->CanSkipPause());
  FCurrentActionEngineIsRunning.store(EngineIsRunningFor(Value));
  // Set last: when there was no action before, a reader that sees the flag finds the details
  // already filled in.
  FHasCurrentAction.store(true);
}

// Stores only facts about the action, not a reference, in the same flag order as SetCurrentAction.
void TTargetRunnerState::SetNextAction(const Ref<IZCAction>& Value) {
  if (!Value) {
    FHasNextAction.store(false);
    FNextActionType.store(TZCActionType::atStandardAction);
    FNextActionCanTerminate.store(false);
    FNextActionEngineIsRunning.store(false);
    return;
  }
  FNextActionType.store(Value->GetActionType());
  FNextActionCanTerminate.store(Value->GetCanTerminate());
  FNextActionEngineIsRunning.store(EngineIsRunningFor(Value));
  FHasNextAction.store(true);
}

void TTargetRunnerState::Assign(TSteppingTargetState& source) {
  TSteppingTargetState::Assign(source);
  auto* other = dynamic_cast<TTargetRunnerState*>(&source);
  // A source of another class has no action fields, so the common part is all that is copied.
  if (!other) return;
  FHasNextAction.store(other->FHasNextAction.load());
  FNextActionType.store(other->FNextActionType.load());
  FHasCurrentAction.store(other->FHasCurrentAction.load());
  FCurrentActionType.store(other->FCurrentActionType.load());
  FCurrentActionCanTerminate.store(other->FCurrentActionCanTerminate.load());
  FCurrentActionEngineIsRunning.store(other->FCurrentActionEngineIsRunning.load());
  FCurrentActionCanSkipPause.store(other->FCurrentActionCanSkipPause.load());
}

}  // namespace Kestrix
