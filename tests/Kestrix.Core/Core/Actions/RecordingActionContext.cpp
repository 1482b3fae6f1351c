/*
 * Keeps a log of the calls made on the context and answers queries from public fields that the
 * test fills in. The send, lock, script and depth-setting calls funnel through Record, which
 * appends to one list under FLock; the plain getters leave no trace there. Group names also go on
 * a stack, so that an end call, which carries no name, can be logged with one. ExecuteScript does
 * real work: it borrows an engine from the pool, runs the script and reports trouble through
 * SendMessage, so errors land in the same list.
 */
#include "Kestrix.Core/Core/Actions/RecordingActionContext.h"

#include "Core/CLRHost/Kestrix.Core.CLRHost.Interfaces.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"
#include "RTL/SysUtils.h"

namespace Kestrix::Testing {

// Hands out a copy made under the lock, so a caller can walk it while other threads go on
// recording.
std::vector<TContextCall> TRecordingActionContext::Calls() {
  std::lock_guard<std::mutex> hold(FLock);
  return FCalls;
}

std::vector<String> TRecordingActionContext::Errors() {
  std::vector<String> errors;
  // The loop runs over the snapshot from Calls(), so FLock is not held while the texts are
  // gathered.
  for (const auto& c : Calls())
    if (c.Operation == u"SendMessage" && c.Tag == TStatusTag::Error) errors.push_back(c.Text);
  return errors;
}

void TRecordingActionContext::Record(const String& operation, const Ref<IZCAction>& action, const String& text,
                                     Integer number, TStatusTag tag) {
  // FLock is not recursive: a caller that still holds it when calling Record would deadlock.
  std::lock_guard<std::mutex> hold(FLock);
  FCalls.push_back(TContextCall{operation, action, text, number, tag});
}

void TRecordingActionContext::SendProgress(const Ref<IZCAction>& action, const String& statusText,
                                           Integer percentage) {
  Record(u"SendProgress", action, statusText, percentage);
}
void TRecordingActionContext::SendMessage(const Ref<IZCAction>& action, const String& text, TStatusTag tag) {
  Record(u"SendMessage", action, text, 0, tag);
}
void TRecordingActionContext::SendMetricInt(const Ref<IZCAction>& action, const String& category,
                                            const String& metric, Int64 value, bool) {
  // Category "Tests", metric "Passed" and value 12 give the text "Tests.Passed" and the number 12.
  // The singleton flag is not kept.
  Record(u"SendMetricInt", action, category + u"." + metric, static_cast<Integer>(value));
}
void TRecordingActionContext::SendMetricString(const Ref<IZCAction>& action, const String& category,
                                               const String& metric, const String& value, bool) {
  // Here the value is part of the text, as in "Tests.Name=abc", and the number stays 0.
  Record(u"SendMetricString", action, category + u"." + metric + u"=" + value);
}
void TRecordingActionContext::SendActionGroupEndMessage(const Ref<IZCAction>& action, bool result) {
  Record(u"SendActionGroupEndMessage", action, String(), result ? 1 : 0);
}
void TRecordingActionContext::SendActionPausingMessage(const Ref<IZCAction>& action) {
  Record(u"SendActionPausingMessage", action);
}
void TRecordingActionContext::SendActionContinuingMessage(const Ref<IZCAction>& action) {
  Record(u"SendActionContinuingMessage", action);
}
void TRecordingActionContext::SendSetLogTitleMessage(const String& text) {
  Record(u"SendSetLogTitleMessage", nullptr, text);
}
void TRecordingActionContext::SendSetActionLogTitleMessage(const Ref<IZCAction>& action, const String& title) {
  Record(u"SendSetActionLogTitleMessage", action, title);
}
void TRecordingActionContext::SendExportLogMessage() { Record(u"SendExportLogMessage", nullptr); }

void TRecordingActionContext::SendStartMessageGroup(const Ref<IZCAction>& action, const String& groupName,
                                                    TMessageGroupType groupType, TStatusTag tag) {
  {
    // The inner block ends the lock before Record takes it again.
    std::lock_guard<std::mutex> hold(FLock);
    FGroups.push_back(groupName);
  }
  Record(u"SendStartMessageGroup", action, groupName, static_cast<Integer>(groupType), tag);
}

void TRecordingActionContext::SendEndMessageGroup(const Ref<IZCAction>& action, TStatusTag tag) {
  String name;
  {
    std::lock_guard<std::mutex> hold(FLock);
    // The innermost open name is taken: after starts A and B, the first end logs B and the second
    // A. An end without a start is still logged, with an empty name.
    if (!FGroups.empty()) {
      name = FGroups.back();
      FGroups.pop_back();
    }
  }
  Record(u"SendEndMessageGroup", action, name, 0, tag);
}

Ref<IZCProject> TRecordingActionContext::GetProject() { return Project; }
Ref<IZCApplicationInstance> TRecordingActionContext::GetApplicationInstance() { return ApplicationInstance; }
Ref<ITargetDependencyChain> TRecordingActionContext::GetDependencyChain() { return DependencyChain; }
Ref<IStepper> TRecordingActionContext::GetStepper() { return Stepper; }
Ref<ITargetsRunning> TRecordingActionContext::GetRunningList() { return RunningList; }
bool TRecordingActionContext::GetEnableBreakPoints() { return EnableBreakPoints; }

bool TRecordingActionContext::ExecuteScript(const Ref<IZCAction>& action, const String& scriptName,
                                            Variant& scriptResult) {
  // Logged before any check, so a missing or blank script leaves a call too.
  Record(u"ExecuteScript", action, scriptName);
  Ref<IZCActionScript> script = action->GetScriptByName(scriptName);
  // Thrown outside the try blocks, so a missing script reaches the caller as an exception, not as
  // a false result.
  if (!script) throw EAssertionFailed(u"The action has no script " + scriptName);
  // Returns before the pool is touched and leaves scriptResult as it was.
  if (Trim(script->GetScript()).empty()) return true;
  const String language = script->GetScriptLanguage();
  Ref<IZCScriptEngineProvider> pool = TCoreScripting::Provider();
  Ref<IZCActionScriptEngine> engine;
  try {
    engine = pool->GetEngine(language, false);
  } catch (const Exception& e) {
    SendMessage(action, u"Error loading Script Engine : " + e.Message(), TStatusTag::Error);
    return false;
  }
  // Must come before giveBack, whose destructor dereferences the engine.
  if (!engine) {
    SendMessage(action, u"No script engine was available for language : " + language, TStatusTag::Error);
    return false;
  }
  // Detaches the action before the engine returns to the pool. Declared outside the try below, it
  // runs after the catch handlers on every way out; pool and engine are declared earlier and so
  // outlive it.
  struct TGiveBack {
    IZCScriptEngineProvider* Pool;
    const Ref<IZCActionScriptEngine>& Engine;
    ~TGiveBack() {
      Engine->SetAction(nullptr);
      Pool->ReleaseEngine(Engine, true);
    }
  } giveBack{pool.get(), engine};
  engine->SetAction(action);
  engine->SetDisableDebugger(!DebuggerEnabled);
  try {
    String errorText;
    const bool ok = engine->ExecuteScript(scriptName, scriptResult, GlobalScript, errorText);
    // A failure the engine returns goes here, not into an Error message; a later success does not
    // clear it.
    if (!ok && !errorText.empty()) ErrorMessage = errorText;
    return ok;
  } catch (const ECLRException& e) {
    // Gives two entries in Errors(): the message, then the stack trace.
    SendMessage(action, u"Error Executing Script : " + e.Message(), TStatusTag::Error);
    SendMessage(action, e.StackTrace(), TStatusTag::Error);
  } catch (const Exception& e) {
    SendMessage(action, u"Error Executing Script : " + e.Message(), TStatusTag::Error);
  }
  return false;
}

void TRecordingActionContext::Synchronize(const TSynchronizeMethod& method) {
  Record(u"Synchronize", nullptr);
  // Runs at once on the calling thread with FLock free, so the method may call back into the
  // context.
  if (method) method();
}
String TRecordingActionContext::GetCurrentActionListID() { return CurrentActionListID; }
bool TRecordingActionContext::GetIsAsync() { return IsAsync; }
// Only the request is logged; no lock is taken on the name.
void TRecordingActionContext::LockObject(const String& name) { Record(u"LockObject", nullptr, name); }
void TRecordingActionContext::UnLockObject(const String& name) { Record(u"UnLockObject", nullptr, name); }
Ref<ITarget> TRecordingActionContext::GetCurrentActionList() { return CurrentActionList; }
bool TRecordingActionContext::GetBuildStoppedResult() { return BuildStoppedResult; }
bool TRecordingActionContext::GetBuildStopped() { return BuildStopped; }
bool TRecordingActionContext::GetExceptionOccurred() { return ExceptionOccurred; }

Integer TRecordingActionContext::GetCallDepth() {
  std::lock_guard<std::mutex> hold(FLock);
  return FCallDepth;
}

void TRecordingActionContext::SetCallDepth(Integer value) {
  // Has to precede the guard, since Record locks FLock itself.
  Record(u"SetCallDepth", nullptr, String(), value);
  std::lock_guard<std::mutex> hold(FLock);
  FCallDepth = value;
}

}  // namespace Kestrix::Testing
