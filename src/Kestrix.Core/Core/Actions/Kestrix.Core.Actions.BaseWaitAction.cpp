/*
 * Runs a polling wait: the subclass's WaitCheck is asked again and again until it holds, the
 * time-out passes, or a stop or terminate arrives. Execute prepares the subclass, hands over to
 * Wait and finalizes afterwards; Wait turns the outcome into the result, the log text and an
 * optional event script. FTimedOut carries a time-out from Wait to GetNextActionSource, which then
 * passes over the children. StopSignalled and TerminateAction cut a sleeping poll short through
 * FWaitEvent, which is touched only under FWaitLock.
 */
#include "Core/Actions/Kestrix.Core.Actions.BaseWaitAction.h"

#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "RTL/Clock.h"
#include "RTL/Reflection.h"

namespace Kestrix {

TBaseWaitAction::TBaseWaitAction() { SetCanTerminate(true); }

void TBaseWaitAction::AddActionScripts() {
  TZCAction::AddActionScripts();
  InitialiseScriptParams(AddScript(u"OnSucceeded"));
  InitialiseScriptParams(AddScript(u"OnTimedOut"));
}

// Scripts other than the two wait events keep just the parameters the base gave them. "Fail" is a
// var parameter because Wait reads it back after OnTimedOut has run.
void TBaseWaitAction::InitialiseScriptParams(const Ref<IZCActionScript>& script) {
  TZCAction::InitialiseScriptParams(script);
  const String name = script->GetName();
  const bool timedOut = AnsiSameText(name, u"OnTimedOut");
  if (!timedOut && !AnsiSameText(name, u"OnSucceeded")) return;
  Ref<IZCActionScriptParams> params = script->GetParams();
  params->Add(u"Action", TScriptParamType::ptConst);
  params->Add(u"Seconds", TScriptParamType::ptConst);
  if (timedOut) params->Add(u"Fail", TScriptParamType::ptVar);
}

bool TBaseWaitAction::Validate(const Ref<IZCActionValidationError>&) { return true; }

// A unit gives way to the next only from 120 on, so 7199 gives "119 minutes" and 7200 gives "2
// hours". Hours turn into days from 24, so 86400 gives "1 day".
String TBaseWaitAction::ElapsedText(UInt64 n) {
  const char16_t* unit = u"second";
  if (n >= 120) {
    n /= 60;
    unit = u"minute";
    if (n >= 120) {
      n /= 60;
      unit = u"hour";
      if (n > 23) {
        n /= 24;
        unit = u"day";
      }
    }
  }
  return UIntToStr(n) + u" " + unit + (n == 1 ? u"" : u"s");
}

UInt64 TBaseWaitAction::Elapsed() const { return (Clock().Ticks() - FStartTicks) / 1000; }

bool TBaseWaitAction::HasScriptText(const String& name) {
  Ref<IZCActionScript> script = GetScriptByName(name);
  return script && !script->GetScript().empty();
}

// The script must exist, since its parameters are fetched without a test; Wait asks HasScriptText
// first. A null fail leaves the "Fail" parameter untouched.
bool TBaseWaitAction::RunWaitScript(const String& name, UInt64 seconds, const Variant* fail) {
  Ref<IZCActionScriptParams> params = GetScriptByName(name)->GetParams();
  auto set = [&](const char16_t* param, const Variant& value) {
    if (Ref<IZCActionScriptParameter> p = params->GetByName(param)) p->SetValue(value);
  };
  set(u"Action", ActionScriptObject(this));
  set(u"Seconds", Variant(static_cast<Int64>(seconds)));
  if (fail) set(u"Fail", *fail);
  Variant result;
  return ExecuteScript(name, result);
}

bool TBaseWaitAction::Terminated() {
  if (GetTerminated()) return true;
  TEvent* run = GetRunEvent();
  // A wait of 0 only tests the run event and does not block.
  return run && run->WaitFor(0) == wrSignaled;
}

bool TBaseWaitAction::Execute() {
  // Cleared first, so that a time-out of an earlier run cannot make GetNextActionSource skip the
  // children of this one.
  FTimedOut.store(false);
  try {
    InitialiseWaitFunction();
  } catch (const EWaitException& e) {
    // An EWaitException with an empty text fails the run without a log line.
    if (!e.Message().empty()) SendMessage(e.Message(), TStatusTag::Error);
    return false;
  } catch (const std::exception& e) {
    SendMessage(u"An error occured while preparing to wait : ", TStatusTag::Error);
    SendMessage(ActionExceptionText(e), TStatusTag::Error);
    return false;
  }
  // Declared only after the preparation succeeded, so a failed InitialiseWaitFunction is not
  // followed by FinalizeWaitFunction. Exceptions are swallowed because one leaving a destructor
  // would end the process.
  struct TFinalize {
    TBaseWaitAction* Self;
    ~TFinalize() {
      try {
        Self->FinalizeWaitFunction();
      } catch (...) {
      }
    }
  } finalize{this};
  return Wait();
}

bool TBaseWaitAction::Wait() {
  bool result = false;
  try {
    FStartTicks = Clock().Ticks();
    SendProgress(u"Waiting...", 0);
    // Tested once before any sleep, so a condition that already holds ends the wait at once.
    result = WaitCheck();
    // A time-out of 0 seconds is over before the first poll (the progress below would divide by it).
    bool timedOut = !result && FEnableTimeout && FTimeout == 0;
    UInt64 elapsed = 0;
    Integer dots = 0;
    while (!Terminated() && !IsStopSignalled() && !timedOut && !result) {
      // Signed, so that a time-out already passed gives a negative number instead of wrapping. The
      // last sleep is shortened to what is left: with an interval of 2 and an enabled time-out of
      // 5, the polls come at about 2, 4 and 5 seconds.
      const Int64 remaining = static_cast<Int64>(FTimeout) - static_cast<Int64>(Elapsed());
      Cardinal ms = FPollInterval * 1000;
      if (remaining > 0 && remaining < static_cast<Int64>(FPollInterval)) ms = static_cast<Cardinal>(remaining) * 1000;
      TEvent* event = nullptr;
      {
        std::lock_guard<std::mutex> hold(FWaitLock);
        FWaitEvent = std::make_unique<TEvent>(true, false);
        event = FWaitEvent.get();
        // A stop or terminate that came between the test of the flags and here must not be slept through.
        if (IsStopSignalled() || Terminated()) event->SetEvent();
      }
      // Slept outside the lock; otherwise a stop or terminate would block on FWaitLock until the
      // poll was over.
      Clock().WaitFor(event, ms);
      {
        std::lock_guard<std::mutex> hold(FWaitLock);
        FWaitEvent.reset();
      }
      elapsed = Elapsed();
      Integer progress = 0;
      if (FEnableTimeout) {
        timedOut = elapsed >= FTimeout;
        progress = static_cast<Integer>(static_cast<double>(elapsed) / FTimeout * 100);
      }
      // The first poll shows no dot: "Waiting", "Waiting.", "Waiting..", "Waiting...", then again.
      SendProgress(u"Waiting" + String(static_cast<size_t>(dots), u'.'), progress);
      dots = (dots + 1) % 4;
      // Tested after the time-out was computed: a condition that holds at the very last poll still
      // counts as success, because the time-out branch below also requires !result.
      result = WaitCheck();
    }
    elapsed = Elapsed();
    if (timedOut && !result) {
      SendMessage(u"Timed out after " + UIntToStr(elapsed) + u" seconds.", TStatusTag::Information);
      SendProgress(u"Timed out", 0);
      // A tolerated time-out counts as success here; FTimedOut is what still tells it from a
      // condition that came true.
      result = !FFailIfTimedOut;
      FTimedOut.store(true);
      if (HasScriptText(u"OnTimedOut")) {
        // "Fail" starts as the setting's verdict and the script may reverse it: with
        // FFailIfTimedOut set it starts as true, and a script that sets it to false makes the
        // action succeed and its children be skipped.
        const Variant fail(!result);
        if (!RunWaitScript(u"OnTimedOut", elapsed, &fail)) {
          SendMessage(u"A script error occured executing OnTimedOut", TStatusTag::Error);
          result = false;
        } else {
          const Variant value = GetScriptByName(u"OnTimedOut")->GetParams()->GetByName(u"Fail")->GetValue();
          // Caught at the end of this method, which logs the text as it stands and fails the
          // action.
          if (value.VType() != varBoolean) throw EWaitException(u"Fail parameter must be set to a boolean value");
          result = !value.AsBoolean();
        }
      }
      SendMessage(result ? u"(Skipping child actions.)" : u"(Failing.)",
                  result ? TStatusTag::Information : TStatusTag::Error);
    }
    const String elapsedText = ElapsedText(elapsed);
    if (Terminated()) {
      SendMessage(u"Terminated after " + elapsedText, TStatusTag::Information);
      SendProgress(u"Terminated", 0);
    }
    if (IsStopSignalled()) {
      SendMessage(u"Stopped after " + elapsedText, TStatusTag::Information);
      SendProgress(u"Stopped", 0);
    }
    // The FTimedOut test keeps a tolerated time-out from being logged as "Continuing" and from
    // running OnSucceeded.
    if (result && !FTimedOut.load()) {
      SendMessage(u"Continuing after " + elapsedText, TStatusTag::Information);
      if (HasScriptText(u"OnSucceeded") && !RunWaitScript(u"OnSucceeded", elapsed, nullptr)) {
        SendMessage(u"A script error occured executing OnSucceeded", TStatusTag::Error);
        result = false;
      }
    }
  } catch (const EWaitException& e) {
    if (!e.Message().empty()) SendMessage(e.Message(), TStatusTag::Error);
    result = false;
  } catch (const std::exception& e) {
    SendMessage(u"An error occured while waiting : ", TStatusTag::Error);
    SendMessage(ActionExceptionText(e), TStatusTag::Error);
    SendProgress(u"Error", 0);
    result = false;
  }
  return result;
}

void TBaseWaitAction::GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) {
  TZCAction::GetNextActionSource(state, next);
  // A time-out that did not fail the action goes on with the parent instead of entering the
  // children, which rely on the awaited condition.
  if (state == TZCNextActionSourceState::nsBeforeChildren && FEnableTimeout && FTimedOut.load())
    next = TZCNextAction::naDelegateToParent;
}

// Between polls there is no event to signal. The base is called before the lock is taken, so a
// request that finds no event is picked up when Wait tests the flags again under the same lock.
void TBaseWaitAction::StopSignalled() {
  TZCAction::StopSignalled();
  std::lock_guard<std::mutex> hold(FWaitLock);
  if (FWaitEvent) FWaitEvent->SetEvent();
}

void TBaseWaitAction::TerminateAction() {
  TZCAction::TerminateAction();
  std::lock_guard<std::mutex> hold(FWaitLock);
  if (FWaitEvent) FWaitEvent->SetEvent();
}

KX_REGISTER_CLASS(TBaseWaitAction, TZCAction) {
  c.Property(u"PollInterval", &T::FPollInterval);
  c.Property(u"EnableTimeout", &T::FEnableTimeout);
  c.Property(u"Timeout", &T::FTimeout);
  c.Property(u"FailIfTimedOut", &T::FFailIfTimedOut);
}
KX_ACTION_CLASS(TBaseWaitAction, {});

}  // namespace Kestrix
