/*
 * Takes an action through one run and passes what it says to the log. StartAction sets the context
 * and clears the stop and terminate flags, DoExecute runs the attempts, the log variable and the
 * pause, and EndAction lets the context go. Messages pass through password masking, the output
 * monitors, the OnStatusMessage script and then the context. Stop, terminate and skip calls may
 * come from other threads while a run waits, so the events and the group stack are guarded by
 * FRunLock, which is released before a message is sent.
 */
#include "Core/Actions/Kestrix.Core.Actions.Base.h"

// The action base: the run and its messages.

#include <algorithm>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

#include "Core/Actions/Kestrix.Core.Actions.BreakPoint.h"
#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.ImageManager.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.Internal.h"
#include "Core/Classes/Kestrix.Core.Classes.IStringBuilder.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Service.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.Functions.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Core/Kestrix.Core.ActionScript.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Attributes.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"
#include "Core/Variables/Kestrix.Core.Variables.Namespace.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/Reflection.h"

namespace Kestrix {

// ---- Run ----------------------------------------------------------------------------------------------------

namespace {

// Asks the user to report an error that no action should raise; it names no one and no address.
const char16_t* const cReportLine =
    u"This error was not expected. Please report it, together with the log of this run, to the maintainers of "
    u"this action.";

String ExceptionText(const std::exception& e) { return ActionExceptionText(e); }

}  // namespace

// Has to come before DoExecute, which throws when there is no context. Clearing the stop flag here
// keeps a stop of an earlier run from ending this one before it begins.
void TZCAction::StartAction(const Ref<IZCActionContext>& context) {
  if (!context) throw EAssertionFailed(u"An action context must be given");
  FContext.Exchange(context);
  FStop->Reset();
  // Here, not when it executes: a terminate that comes while the runner runs its Before script is this run's.
  FTerminate->Reset();
  SetActionStatus(TZCActionStatus::bsReady);
  SetRunCount(GetRunCount() + 1);
  ResetOutputMonitors();
}

// Once the context is gone, SendMessageEx returns at once, so anything the action says after this
// point is dropped without an error.
void TZCAction::EndAction(bool) {
  {
    std::lock_guard<std::mutex> hold(FRunLock);
    FLogBuilder = nullptr;
  }
  FContext.Exchange(nullptr);
}

void TZCAction::ResetOutputMonitors() {
  std::lock_guard<std::recursive_mutex> hold(FMonitorLock);
  for (const auto& monitor : FOutputMonitors) monitor->Reset();
}

bool TZCAction::DoExecute() {
  if (FStop->IsCancelled()) return false;
  {
    std::lock_guard<std::mutex> hold(FRunLock);
    FExecuting = true;
  }
  // Clears the flag on every way out, exceptions included, so GetRunEvent hands out no terminate
  // event after the run.
  struct TEndRun {
    TZCAction& Action;
    ~TEndRun() {
      std::lock_guard<std::mutex> hold(Action.FRunLock);
      Action.FExecuting = false;
    }
  } endRun{*this};

  Ref<IZCActionContext> context = GetActionContext();
  if (!context) throw Exception(u"FContext is nil in DoExecute");
  {
    // Asked before the lock is taken: FRunLock is not recursive, and a context that called back
    // into the action would block on its own thread.
    const String listID = context->GetCurrentActionListID();
    std::lock_guard<std::mutex> hold(FRunLock);
    FCurrentActionListID = listID;
    FStatusTags.clear();
  }
  SetActionStatus(TZCActionStatus::bsRunning);
  // Lines are collected only when the target variable is defined at the start.
  // ProcessStatusMessage adds to the builder for as long as FLogBuilder is set.
  if (!FLogToVariable.empty() && !FSuppressStatusMessages && IsVariableDefined(FLogToVariable)) {
    Ref<IZCStringBuilder> builder = CreateStringBuilder();
    std::lock_guard<std::mutex> hold(FRunLock);
    FLogBuilder = builder;
  }
  if (FExpandActionLogTitle) {
    // Only to find errors before the work starts; the text is expanded again where it is shown.
    try {
      ExpandExpression(GetActionLogTitle(), true);
    } catch (const std::exception& e) {
      SendMessage(u"Expanding log title failed : " + ExceptionText(e), TStatusTag::Warning);
    }
  }
  if (FLogActionProperties) LogProperties();

  bool result = false;
  try {
    // A Try's count belongs to the runner, which raises it to retry the whole block.
    if (GetActionType() != TZCActionType::atTryAction) FRetryCount.store(0);
    result = InternalExecute();
    if (!result && GetActionType() != TZCActionType::atTryAction && !GetTerminated()) {
      // A terminated action tries nothing more, also when the terminate came during the wait.
      while (!result && !FStop->IsCancelled() && !GetTerminated() && CanRetry()) {
        // The count is raised before the attempt, and the first run is not counted. With
        // FMaxRetryAttempts at 2, a failed first run leads to "1 of 2" and "2 of 2", after which
        // CanRetry sees 2 and refuses: three runs at most.
        const Cardinal retry = FRetryCount.load() + 1;
        FRetryCount.store(retry);
        SendMessage(u"Retrying action (" + IntToStr(static_cast<Int64>(retry)) + u" of " +
                        IntToStr(static_cast<Int64>(FMaxRetryAttempts)) + u")...",
                    TStatusTag::Warning);
        if (WaitBeforeRetry()) break;
        ResetOutputMonitors();
        result = InternalExecute();
      }
    }

    // The builder is taken out of the action under the lock before its text is stored, so messages
    // sent from here on, including the one about a failed store, are no longer collected. A failed
    // store makes the whole run fail.
    Ref<IZCStringBuilder> builder;
    {
      std::lock_guard<std::mutex> hold(FRunLock);
      builder = std::move(FLogBuilder);
      FLogBuilder = nullptr;
    }
    if (!FLogToVariable.empty() && builder && !FSuppressStatusMessages) {
      try {
        SetVariable(FLogToVariable, Variant(builder->AsString()));
      } catch (const std::exception& e) {
        builder = nullptr;
        SendMessage(u"Log to Variable failed : " + ExceptionText(e), TStatusTag::Error);
        result = false;
      }
    }
    builder = nullptr;

    if (IsStopSignalled()) result = false;

    if (result) {
      // Execute may have set a skipped status itself, and overwriting it with bsCompleted would
      // lose that.
      const TZCActionStatus now = GetActionStatus();
      if (now != TZCActionStatus::bsSkipped && now != TZCActionStatus::bsCompletedSkipped)
        SetActionStatus(TZCActionStatus::bsCompleted);
    } else {
      // The getter, not the stored flag: actions that cannot ignore a failure answer false, as the runner sees.
      SetActionStatus(GetIgnoreFailure() ? TZCActionStatus::bsErrorIgnored : TZCActionStatus::bsError);
    }

    // Only bsError leaves out the pause; a failure that is ignored pauses like a success.
    if (GetActionStatus() != TZCActionStatus::bsError && FPauseInterval > 0) {
      TEvent* pause = nullptr;
      {
        // The event is created and the flags are tested under the lock that StopSignalled and
        // TerminateAction take, so a signal is either seen here or finds the event to set. The
        // wait itself runs without the lock, as those calls could not get in otherwise. The raw
        // pointer stays good because only endPause, on this thread, destroys the event.
        std::lock_guard<std::mutex> hold(FRunLock);
        FPauseEvent = std::make_unique<TEvent>(true, false);
        pause = FPauseEvent.get();
        // A stop or terminate that came just before the pause ends it at once.
        if (FStop->IsCancelled() || GetTerminated()) pause->SetEvent();
      }
      FPausingAfterRun.store(true);
      auto endPause = [&] {
        {
          std::lock_guard<std::mutex> hold(FRunLock);
          FPauseEvent.reset();
        }
        FPausingAfterRun.store(false);
      };
      try {
        context->SendActionPausingMessage(Self());
        Clock().WaitFor(pause, FPauseInterval);
      } catch (...) {
        endPause();
        throw;
      }
      endPause();
      context->SendActionContinuingMessage(Self());
      // A terminate during the pause still counts against the run, although the work was done and
      // its status already set.
      if (GetTerminated()) {
        SendMessage(u"Action Terminated.", TStatusTag::Error);
        SetActionStatus(TZCActionStatus::bsError);
        result = false;
      }
    }
  } catch (const std::exception& e) {
    // Exceptions from Execute, the OnRetry script, the OnStatusMessage script or the pause end up
    // here and make the run fail, so the caller sees false and not the exception.
    std::vector<String> lines{u"An Unhandled Exception occured in Action : " + GetDescription(), ExceptionText(e),
                              cReportLine};
    ReportUnhandled(lines);
    SetActionStatus(TZCActionStatus::bsError);
    result = false;
  }
  return result;
}

void TZCAction::ReportUnhandled(const std::vector<String>& lines) {
  std::vector<String> all = lines;
  const String trace = GetStackTrace(true, false, false);
  if (!trace.empty()) all.push_back(trace);
  for (const String& line : all) {
    try {
      SendMessage(line, TStatusTag::Error);
    } catch (...) {
      // The status-message script failed on the report itself: the line still reaches the log.
      if (Ref<IZCActionContext> context = GetActionContext()) {
        {
          std::lock_guard<std::mutex> hold(FRunLock);
          ++FErrorCount;
          FErrors += FErrors.empty() ? line : u"\r\n" + line;
        }
        context->SendMessage(Self(), line, TStatusTag::Error);
      }
    }
  }
}

// One attempt. EFailAction is the ordinary way to fail with a text: it becomes an error message
// and a false result, which DoExecute may retry. Any other exception leaves through DoExecute's
// retry loop and is not retried. AfterExecute runs once in each case; the normal call stands
// outside the try, since an exception from it would otherwise lead to a second call.
bool TZCAction::InternalExecute() {
  {
    std::lock_guard<std::mutex> hold(FRunLock);
    FErrors.clear();
  }
  bool result = false;
  bool failed = false;
  String failure;
  try {
    BeforeActionExecute();
    result = Execute();
  } catch (const EFailAction& e) {
    failed = true;
    failure = e.Message();
  } catch (...) {
    AfterExecute(false);
    throw;
  }
  if (failed) {
    result = false;
    AfterExecute(false);
    SendMessage(failure, TStatusTag::Error);
  } else {
    AfterExecute(result);
  }
  // The monitors have the last word on the attempt, also after EFailAction. Each gets the result
  // of the one before it and may turn it either way, which decides whether DoExecute retries.
  if (!FOutputMonitors.empty()) {
    // One at a time with lines still arriving from other threads.
    MonitorPass([&] {
      const Ref<IInterface> self(static_cast<IZCAction*>(this));
      for (const auto& monitor : FOutputMonitors) result = monitor->GetResult(result, self);
    });
  }
  return result;
}

Variant TZCAction::ScriptObject(TObject* object) {
  return ActionScriptObject(object);
}

// The limit is tested first, so a script can refuse a retry but not add one. A missing or blank
// OnRetry script allows it. AllowRetry starts as true, so a script that leaves it alone allows the
// retry as well. CurrentRetry is the count plus one: 1 before the first retry, the same number the
// log message shows.
bool TZCAction::CanRetry() {
  const Cardinal retries = FRetryCount.load();
  if (retries >= FMaxRetryAttempts) return false;
  Ref<IZCActionScript> script = GetScriptByName(u"OnRetry");
  if (!script || Trim(script->GetScript()).empty()) return true;
  Ref<IZCActionScriptParams> params = script->GetParams();
  auto set = [&](const char16_t* name, const Variant& value) {
    if (Ref<IZCActionScriptParameter> p = params->GetByName(name)) p->SetValue(value);
  };
  set(u"Action", ScriptObject(this));
  set(u"CurrentRetry", Variant(static_cast<Int64>(retries) + 1));
  set(u"AllowRetry", Variant(true));
  Variant scriptResult;
  bool ran = false;
  try {
    ran = ExecuteScript(u"OnRetry", scriptResult);
  } catch (const std::exception& e) {
    throw Exception(ExceptionText(e));
  }
  if (!ran) throw Exception(u"OnRetry script failed to compile.");
  Ref<IZCActionScriptParameter> allow = params->GetByName(u"AllowRetry");
  return allow && allow->GetValue().AsBoolean();
}

// Answers true when the run should give up. The event is made, waited on and destroyed as in the
// pause after a run, so a stop or terminate cuts the wait short.
bool TZCAction::WaitBeforeRetry() {
  TEvent* wait = nullptr;
  {
    std::lock_guard<std::mutex> hold(FRunLock);
    FRetryWaitEvent = std::make_unique<TEvent>(true, false);
    wait = FRetryWaitEvent.get();
    if (FStop->IsCancelled() || GetTerminated()) wait->SetEvent();
  }
  Clock().WaitFor(wait, FRetryPauseInterval);
  {
    std::lock_guard<std::mutex> hold(FRunLock);
    FRetryWaitEvent.reset();
  }
  return FStop->IsCancelled() || GetTerminated();
}

void TZCAction::LogProperties() {
  StartMessageGroup(u"Action Properties", TMessageGroupType::gtActionProperties, TStatusTag::Information);
  try {
    TStringList hidden;
    GetHiddenProperties(&hidden);
    std::unique_ptr<TStringList> properties(GetPropertyList(this, true));
    for (Integer i = 0; i < properties->Count(); ++i) {
      const String& name = properties->Strings(i);
      auto prop = static_cast<const TPropInfo*>(static_cast<const TObject*>(properties->Objects(i)));
      // Only properties that are writable, stored and not hidden by the class are listed; an entry
      // without property information is passed over.
      if (!prop || hidden.IndexOf(name) >= 0 || !prop->IsWritable() || !prop->IsStored(this)) continue;
      // Secrets are never logged, whatever the class hides.
      if (prop->HasAttribute<SerializeEncryptedAttribute>() || SameText(name, u"Password") ||
          SameText(name, u"EncryptedPassword") || SameText(name, u"ImpersonateToken"))
        continue;
      String value = GetPropAsString(this, prop);
      // Cut first, then flattened to one line: a text of 60 characters is logged as 50 plus three
      // dots, and each CR or LF in it becomes a space.
      if (value.size() > 50) value = value.substr(0, 50) + u"...";
      std::replace(value.begin(), value.end(), u'\r', u' ');
      std::replace(value.begin(), value.end(), u'\n', u' ');
      SendMessage(name + u" = " + value, TStatusTag::Information);
    }
  } catch (const std::exception& e) {
    SendMessage(u"Error logging action properties: " + ExceptionText(e), TStatusTag::Error);
  }
  EndMessageGroup(TStatusTag::Information);
}

bool TZCAction::Execute() { return false; }

// The flag and both events are set under one lock, so a run that is just about to wait cannot miss
// the stop. The message goes out after the lock is released, because SendMessageEx takes FRunLock
// itself for an error. TerminateAction follows the same order.
void TZCAction::StopSignalled() {
  {
    std::lock_guard<std::mutex> hold(FRunLock);
    FStop->Cancel();
    if (FPauseEvent) FPauseEvent->SetEvent();
    if (FRetryWaitEvent) FRetryWaitEvent->SetEvent();
  }
  SendMessage(u"Stop signalled.", TStatusTag::Error);
}

bool TZCAction::GetStopSignalled() { return FStop->IsCancelled(); }
bool TZCAction::IsStopSignalled() { return FStop->IsCancelled(); }

void TZCAction::TerminateAction() {
  {
    std::lock_guard<std::mutex> hold(FRunLock);
    FTerminate->Cancel();
    if (FPauseEvent) FPauseEvent->SetEvent();
    if (FRetryWaitEvent) FRetryWaitEvent->SetEvent();
  }
  SendMessage(u"Terminating...", TStatusTag::Error);
}

bool TZCAction::GetCanTerminate() { return FCanTerminate.load() || FPausingAfterRun.load(); }

// The exchange lets only a real change through, so setting the same value twice calls back once at
// most. The callback is copied under the lock and called outside it, so it may itself use the
// methods that take FRunLock.
void TZCAction::SetCanTerminate(bool value) {
  if (FCanTerminate.exchange(value) == value) return;
  TCanTerminateChangedCallback callback;
  {
    std::lock_guard<std::mutex> hold(FRunLock);
    callback = FCanTerminateChanged;
  }
  if (callback) callback(value);
}

TCanTerminateChangedCallback TZCAction::GetCanTerminateChanged() {
  std::lock_guard<std::mutex> hold(FRunLock);
  return FCanTerminateChanged;
}

void TZCAction::SetCanTerminateChanged(const TCanTerminateChangedCallback& value) {
  std::lock_guard<std::mutex> hold(FRunLock);
  FCanTerminateChanged = value;
}

bool TZCAction::GetIsPausingAfterRun() { return FPausingAfterRun.load(); }

bool TZCAction::CanSkipPause() {
  std::lock_guard<std::mutex> hold(FRunLock);
  return FPauseEvent != nullptr;
}

// Ends only the pause after a run; unlike a stop or terminate it sets no flag, so the result of
// the run stands.
void TZCAction::SkipPause() {
  std::lock_guard<std::mutex> hold(FRunLock);
  if (FPauseEvent) FPauseEvent->SetEvent();
}

bool TZCAction::GetIsRunning() { return GetActionStatus() == TZCActionStatus::bsRunning; }

String TZCAction::CurrentActionListID() {
  std::lock_guard<std::mutex> hold(FRunLock);
  return FCurrentActionListID;
}

// The event belongs to FTerminate, so the caller must not free it. Null outside DoExecute.
TEvent* TZCAction::GetRunEvent() {
  std::lock_guard<std::mutex> hold(FRunLock);
  return FExecuting ? FTerminate->Event() : nullptr;
}

void TZCAction::Sleep(Cardinal ms) { Clock().Sleep(ms); }

// Without a context, or in the console host, the method runs directly on the calling thread.
void TZCAction::Synchronize(const TSynchronizeMethod& method) {
  if (!method) return;
  Ref<IZCActionContext> context = GetActionContext();
  if (context && !IsConsoleHost())
    context->Synchronize(method);
  else
    method();
}

// ---- Messages -----------------------------------------------------------------------------------------------

void TZCAction::SendMessage(const String& text, TStatusTag tag) { SendMessageEx(text, tag, true); }

// Every message of the action takes this path. With monitor false the line skips the output
// monitors, which MonitorPass uses for what the monitors themselves have said.
void TZCAction::SendMessageEx(const String& sent, TStatusTag tag, bool monitor) {
  if (GetObjectStates().Contains(TObjectState::osDestroying)) return;
  Ref<IZCActionContext> context = GetActionContext();
  if (!context) return;
  // A password's value never leaves in clear: not to the log, the error text, the monitors nor the scripts.
  const String text = FPasswordMask.Apply(GetVariableNameSpace(), sent);
  // Only the thread inside the pass can find its own id here. It holds FMonitorLock at that
  // moment, which is why FDeferred needs no lock of its own.
  if (FMonitorOwner.load() == std::this_thread::get_id()) {
    // A monitor speaks in the middle of the pass: its message follows once the pass is over.
    FDeferred.push_back(TDeferredMessage{text, tag});
    return;
  }
  // Counted by the tag the message was sent with, before a monitor can change or suppress it, so a
  // suppressed error still counts.
  if (tag == TStatusTag::Error) {
    std::lock_guard<std::mutex> hold(FRunLock);
    ++FErrorCount;
    FErrors += FErrors.empty() ? text : u"\r\n" + text;
  }
  bool suppress = FSuppressStatusMessages;
  String line = text;
  if (monitor && FSuspendMonitoring.load() == 0 && !suppress) MonitorActionOutput(line, tag, suppress);
  if (suppress) return;
  ProcessStatusMessage(std::move(line), tag, context);
  RaiseGroupTag(tag);
}

// Runs the work with this thread marked as the owner, so that messages sent meanwhile are put
// aside and not fed back into the monitors. They are sent after the lock is released, and an
// exception from the work is held until then. When the thread was already in a pass, previous is
// its own id, and the messages are left for the outer pass to send.
void TZCAction::MonitorPass(const std::function<void()>& work) {
  std::vector<TDeferredMessage> deferred;
  std::exception_ptr failure;
  {
    std::lock_guard<std::recursive_mutex> hold(FMonitorLock);
    const std::thread::id me = std::this_thread::get_id();
    const std::thread::id previous = FMonitorOwner.exchange(me);
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    FMonitorOwner.store(previous);
    if (previous != me) deferred.swap(FDeferred);
  }
  // What the monitors said during the pass follows it, past the monitors, even when the pass failed.
  for (const auto& message : deferred) SendMessageEx(message.Text, message.Tag, false);
  if (failure) std::rethrow_exception(failure);
}

void TZCAction::MonitorActionOutput(String& line, TStatusTag& tag, bool& suppress) {
  suppress = false;
  if (FOutputMonitors.empty()) return;
  MonitorPass([&] {
    const TMonitorExpandFunc expand = [this](const String& text, bool raise) { return ExpandExpression(text, raise); };
    const Ref<IInterface> self(static_cast<IZCAction*>(this));
    // Each monitor starts again from Information, so the line leaves with the last monitor's status.
    Cardinal status = static_cast<Cardinal>(tag);
    // Each monitor sees the line as the one before it left it. A single handled answer suppresses
    // the line, but the remaining monitors still run.
    for (const auto& monitor : FOutputMonitors) {
      bool handled = false;
      monitor->MonitorOutput(self, expand, line, status, handled);
      if (handled) suppress = true;
    }
    // A monitor may write any number into status; one beyond Debug is no valid tag and becomes
    // Error.
    tag = status <= static_cast<Cardinal>(TStatusTag::Debug) ? static_cast<TStatusTag>(status) : TStatusTag::Error;
  });
}

void TZCAction::ProcessStatusMessage(String text, TStatusTag tag, const Ref<IZCActionContext>& context) {
  // Keeps the script from calling itself without end: a message sent while OnStatusMessage runs
  // finds the flag set and goes straight to the context, past the script and the log builder.
  if (!FInStatusMessageScript.exchange(true)) {
    struct TClearGuard {
      std::atomic<bool>& Flag;
      ~TClearGuard() { Flag.store(false); }
    } clearGuard{FInStatusMessageScript};
    Ref<IZCActionScript> script = GetMadeScript(u"OnStatusMessage");
    if (script && !Trim(script->GetScript()).empty()) {
      TActionStatusMessageScriptImpl message(text, String(), tag);
      Ref<IZCActionScriptParams> params = script->GetParams();
      auto set = [&](const char16_t* name, const Variant& value) {
        if (Ref<IZCActionScriptParameter> p = params->GetByName(name)) p->SetValue(value);
      };
      set(u"Action", ScriptObject(this));
      set(u"StatusMessage", ScriptObject(&message));
      struct TDropMessage {
        decltype(set)& Set;
        ~TDropMessage() { Set(u"StatusMessage", Variant()); }  // the object dies with this call
      } dropMessage{set};
      Variant scriptResult;
      bool ran = false;
      try {
        ran = ExecuteScript(u"OnStatusMessage", scriptResult);
      } catch (const std::exception& e) {
        throw Exception(u"Could not execute OnStatusMessage script : " + ExceptionText(e));
      }
      if (!ran) throw Exception(u"OnStatusMessage script failed to compile.");
      // Read back before the log builder and the context get the line, so both receive what the
      // script made of it.
      text = message.GetMessageText();
      tag = message.GetStatusTag();
    }
    if (!FSuppressStatusMessages) {
      std::lock_guard<std::mutex> hold(FRunLock);
      if (FLogBuilder) {
        try {
          FLogBuilder->AddLine(text);
        } catch (const std::exception& e) {
          throw Exception(u"Could not send log message : " + ExceptionText(e) + u" [" + text + u"]");
        }
      }
    }
  }
  context->SendMessage(Self(), text, tag);
}

// Only ever raises the innermost open group: a tag with a lower or equal number leaves it as it
// is.
void TZCAction::RaiseGroupTag(TStatusTag tag) {
  std::lock_guard<std::mutex> hold(FRunLock);
  if (!FStatusTags.empty() && tag > FStatusTags.back()) FStatusTags.back() = tag;
}

void TZCAction::SendLogMessage(const String& text, TStatusTag tag) { SendMessage(text, tag); }
void TZCAction::Echo(const String& text) { SendMessage(text, TStatusTag::Information); }

void TZCAction::SendMessageFromScript(const TScriptMethodArgs& args) {
  if (args.size() == 1) {
    SendMessage(args[0].AsString(), TStatusTag::Information);
  } else if (args.size() == 2) {
    // A number that is no status tag is sent as Information rather than as a value the log cannot show.
    const Integer n = args[1].AsInteger();
    const bool known = n >= 0 && n <= static_cast<Integer>(TStatusTag::Debug);
    SendMessage(args[0].AsString(), known ? static_cast<TStatusTag>(n) : TStatusTag::Information);
  }
}

void TZCAction::SendProgress(const String& statusText, Integer progress) {
  if (IsConsoleHost() && !ConsoleShowsProgress()) return;
  Ref<IZCActionContext> context = GetActionContext();
  if (!context) return;
  if (progress == FLastProgress.load() && statusText.empty()) return;
  // The context gets a value between 0 and 100: 130 is sent as 100 and -5 as 0.
  const Integer clamped = std::clamp<Integer>(progress, 0, 100);
  FLastProgress.store(clamped);
  context->SendProgress(Self(), statusText, clamped);
}

void TZCAction::SendMetricInt(const String& category, const String& metric, Int64 value, bool singleton) {
  if (Ref<IZCActionContext> context = GetActionContext())
    context->SendMetricInt(Self(), category, metric, value, singleton);
}

void TZCAction::SendMetricString(const String& category, const String& metric, const String& value, bool singleton) {
  if (Ref<IZCActionContext> context = GetActionContext())
    context->SendMetricString(Self(), category, metric, value, singleton);
}

void TZCAction::SetLogTitle(const String& value) {
  if (Ref<IZCActionContext> context = GetActionContext()) context->SendSetLogTitleMessage(value);
}

void TZCAction::StartMessageGroup(const String& name, TMessageGroupType groupType, TStatusTag tag) {
  Ref<IZCActionContext> context = GetActionContext();
  if (!context || FSuppressStatusMessages) return;
  context->SendStartMessageGroup(Self(), FPasswordMask.Apply(GetVariableNameSpace(), name), groupType, tag);
  std::lock_guard<std::mutex> hold(FRunLock);
  FStatusTags.push_back(tag);
}

// With no group open the call does nothing. The group is removed before its tag is raised, so the
// tag lands on the group around it, and a high one climbs outward as the groups close one by one.
void TZCAction::EndMessageGroup(TStatusTag tag) {
  Ref<IZCActionContext> context = GetActionContext();
  if (!context) return;
  {
    std::lock_guard<std::mutex> hold(FRunLock);
    if (FStatusTags.empty()) return;
    FStatusTags.pop_back();
  }
  context->SendEndMessageGroup(Self(), tag);
  RaiseGroupTag(tag);
}

// Closes the group with the highest tag it has gathered, not the one it was opened with. The lock
// is released before the other overload is called, as that takes it again.
void TZCAction::EndMessageGroup() {
  TStatusTag tag;
  {
    std::lock_guard<std::mutex> hold(FRunLock);
    if (FStatusTags.empty()) return;
    tag = FStatusTags.back();
  }
  EndMessageGroup(tag);
}

bool TZCAction::IsInMessageGroup() {
  std::lock_guard<std::mutex> hold(FRunLock);
  return !FStatusTags.empty();
}

}  // namespace Kestrix
