/*
 * Steps an iterator through its items one Execute at a time. The first Execute initialises and
 * sets the loop variable to the first item; each later one closes the iteration just done and
 * moves to the next. Between executions the walk asks GetNextActionSource whether to enter the
 * children, come back to the iterator or go on to the parent. The flags for initialised, finished
 * and exit called are shared by both sides, and an error met during the walk is stored for the
 * next Execute to report. The free functions hold the parts that do not depend on the class, so
 * that other iterator-type actions can follow the same cycle.
 */
#include "Core/Actions/Kestrix.Core.Actions.BaseIterator.h"

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

const char16_t* const cOnFirstRun = u"OnFirstRun";
const char16_t* const cOnAfterInitialisation = u"OnAfterInitialisation";
const char16_t* const cOnAfterEachIteration = u"OnAfterEachIteration";
const char16_t* const cOnBeforeEachIteration = u"OnBeforeEachIteration";
const String cHyphens(54, u'-');

// Runs one iteration script; a failure is reported between two hyphen lines and raised.
void CallIteratorScript(TZCAction* action, const char16_t* name, const char16_t* counterName, Integer counter) {
  // A script that is absent or has no text counts as success, so an action without event code goes
  // straight on.
  Ref<IZCActionScript> script = action->GetScriptByName(name);
  if (!script || script->GetScript().empty()) return;
  Ref<IZCActionScriptParams> params = script->GetParams();
  if (Ref<IZCActionScriptParameter> p = params->GetByName(u"Action")) {
    // The wrapper is asked for only when a scripting service is registered; without one the
    // parameter is still set, to an empty Variant, so no value from an earlier run stays behind.
    Variant self;
    if (TCoreIoC::RegistrationSerial<ICoreScriptingService>() != 0)
      self = CoreScriptingService()->GetDispatchWrapper(action, false);
    p->SetValue(self);
  }
  // OnFirstRun passes no counter name. For the others a script without that parameter still runs,
  // only without the number.
  if (counterName)
    if (Ref<IZCActionScriptParameter> p = params->GetByName(counterName)) p->SetValue(Variant(counter));
  Variant result;
  if (action->ExecuteScript(name, result)) return;
  action->SendMessage(cHyphens, TStatusTag::Error);
  action->SendMessage(u"Error in " + String(name) + u" : " + script->GetScriptLanguage(), TStatusTag::Error);
  // Only the per-iteration scripts use the name "Iteration", so a failure in OnFirstRun or
  // OnAfterInitialisation gives no count of iterations.
  if (counterName && String(counterName) == u"Iteration")
    action->SendMessage(u"Iterator stopped after " + IntToStr(counter) + u" iterations", TStatusTag::Error);
  action->SendMessage(cHyphens, TStatusTag::Error);
  // A plain Exception rather than an EIteratorException, so callers put their generic line in
  // front. The details have already been sent as messages above.
  throw Exception(u"Script error : ");
}

}  // namespace

void AddIteratorScriptsInConstructor(TZCAction* action) {
  // The scripts are added in this order, and each gets its parameters at once from the name it was
  // added under.
  for (const char16_t* name : {cOnFirstRun, cOnAfterInitialisation, cOnAfterEachIteration, cOnBeforeEachIteration})
    InitialiseIteratorScriptParams(action->AddScript(name));
}

void InitialiseIteratorScriptParams(const Ref<IZCActionScript>& script) {
  const String name = script->GetName();
  // Null means the name is none of the four, and such a script is left untouched. An empty string
  // means a known script that takes only Action, which is the case for OnFirstRun.
  const char16_t* second = nullptr;
  if (SameText(name, cOnFirstRun))
    second = u"";
  else if (SameText(name, cOnAfterInitialisation))
    second = u"IterationCount";
  else if (SameText(name, cOnAfterEachIteration) || SameText(name, cOnBeforeEachIteration))
    second = u"Iteration";
  else
    return;
  Ref<IZCActionScriptParams> params = script->GetParams();
  // Clearing first makes a repeated call harmless: the list ends up with one or two parameters
  // however often it is set up.
  params->Clear();
  params->Add(u"Action", TScriptParamType::ptConst);
  if (*second) params->Add(second, TScriptParamType::ptConst);
}

void CallOnFirstRunScriptEvent(TZCAction* action) { CallIteratorScript(action, cOnFirstRun, nullptr, 0); }
void CallOnAfterInitialisationEvent(TZCAction* action, Integer count) {
  CallIteratorScript(action, cOnAfterInitialisation, u"IterationCount", count);
}
void CallOnAfterEachIterationScript(TZCAction* action, Integer iteration) {
  CallIteratorScript(action, cOnAfterEachIteration, u"Iteration", iteration);
}
void CallOnBeforeEachIterationScript(TZCAction* action, Integer iteration) {
  CallIteratorScript(action, cOnBeforeEachIteration, u"Iteration", iteration);
}

String GetIteratorStatusText(bool done, Integer current, bool countKnown, Integer count) {
  // When the items run out the counter stands one past the last, so the smaller number is shown:
  // with 3 items current is 4 and the text is "Completed x 3". With no items, current 1 and count
  // 0 give "Completed x 0".
  if (done) return u"Completed x " + IntToStr(std::min(current, count));
  String text = u"Iteration " + IntToStr(current);
  if (countKnown) text += u" of " + IntToStr(count);
  // "Iteration 1 of 50" has exactly 17 characters and stays; "Iteration 10 of 50" has 18 and
  // becomes "10/50".
  if (text.size() <= 17) return text;
  text = IntToStr(current);
  if (countKnown) text += u"/" + IntToStr(count);
  return text;
}

// ---- The class ----------------------------------------------------------------------------------------------

TZCBaseIterator::TZCBaseIterator() = default;

void TZCBaseIterator::AddActionScripts() {
  TZCAction::AddActionScripts();
  AddIteratorScriptsInConstructor(this);
}

void TZCBaseIterator::InitialiseScriptParams(const Ref<IZCActionScript>& script) {
  // The base goes first, as the iterator part clears the list of the four scripts it knows and
  // must have the last word on them.
  TZCAction::InitialiseScriptParams(script);
  InitialiseIteratorScriptParams(script);
}

void TZCBaseIterator::Inject(const Ref<IZCAction>& action) {
  TZCAction::Inject(action);
  // Null when the action does not offer the interface; the setters below then change only this
  // object.
  FInjectedIterator = Supports<IZCInjectedIterator>(action);
}

void TZCBaseIterator::SetIterationCount(Integer value) {
  FIterationCount = value;
  // Kept apart from the number, so that a count of 0 is a known count and means no items, while an
  // unset count means the subclass decides in its own NoMoreIterations.
  FIterationCountSet = true;
  if (FInjectedIterator) FInjectedIterator->SetIterationCount(value);
}

void TZCBaseIterator::SetCurrentIteration(Integer value) {
  FCurrentIteration = value;
  if (FInjectedIterator) FInjectedIterator->SetCurrentIteration(value);
}

void TZCBaseIterator::SetInitialised(bool value) {
  FInitialised = value;
  if (FInjectedIterator) FInjectedIterator->SetInitialised(value);
}

void TZCBaseIterator::SetInternalRunCount(Integer value) {
  FInternalRunCount = value;
  if (FInjectedIterator) FInjectedIterator->SetInternalRunCount(value);
}

void TZCBaseIterator::SetExitLoopCalled(bool value) {
  FExitLoopCalled = value;
  if (FInjectedIterator) FInjectedIterator->SetExitLoopCalled(value);
}

void TZCBaseIterator::Reset() {
  // An iterator that has not been initialised has nothing to undo, and its mirror is not called
  // either. The fields are set directly here because the mirror clears its own in a single Reset.
  if (!FInitialised) return;
  FExitLoopCalled = false;
  FIterationCountSet = false;
  FInitialised = false;
  FFinished = false;
  if (FInjectedIterator) FInjectedIterator->Reset();
}

bool TZCBaseIterator::NoMoreIterations() {
  // The exit flag wins over everything, even before initialisation. Otherwise, with a count of 3,
  // iteration 3 still has an item and 4 has none. Once initialised without a count the answer is
  // true, so a subclass that sets no count must override this.
  if (FExitLoopCalled) return true;
  if (!FInitialised) return false;
  return !(FIterationCountSet && FIterationCount >= FCurrentIteration);
}

void TZCBaseIterator::AssignCurrentValue() {
  Variant value;
  // The value is fetched before the variable is looked at, so the subclass is asked for each item
  // even when no variable is named.
  GetCurrentValue(value);
  if (FZCVariable.empty()) return;
  SetVariable(FZCVariable, value);
  SendMessage(u"Variable " + FZCVariable + u" set to " + value.AsString(), TStatusTag::Information);
}

void TZCBaseIterator::InitialiseIterator() {
  // An exit left from an earlier run would make NoMoreIterations answer true at once, so it is
  // cleared before anything else runs.
  SetExitLoopCalled(false);
  CallOnFirstRunScriptEvent(this);
  // The empty message makes Execute show just its generic line; the hook is expected to send any
  // details itself.
  if (!BeforeFirstIteration()) throw Exception(u"");
  // The counter and the initialised flag must be set before the checks below, since
  // NoMoreIterations answers false for as long as the iterator is not initialised.
  SetCurrentIteration(1);
  SetInitialised(true);
  if (FFailIfNoIterations && NoMoreIterations())
    throw EIteratorException(u"Failing because there are no iterations to perform.");
  if (FZCVariable.empty() && !FVariableNotCompulsory)
    throw EIteratorException(u"No variable has been set for the iterator.");
  if (!FZCVariable.empty() && !IsVariableDefined(FZCVariable))
    throw EIteratorException(u"Iterator variable " + FZCVariable + u" has not been defined.");
  // The first item is assigned before OnAfterInitialisation runs, so that script already finds the
  // variable filled.
  if (!NoMoreIterations()) AssignCurrentValue();
  CallOnAfterInitialisationEvent(this, FIterationCount);
}

void TZCBaseIterator::DoIteratorTail() {
  // The script and the hook both run before the counter moves, so they still see the iteration
  // that has just ended.
  CallOnAfterEachIterationScript(this, FCurrentIteration);
  AfterEachIteration();
  SetCurrentIteration(FCurrentIteration + 1);
  if (NoMoreIterations()) {
    SendMessage(u"No more items found - iteration ended", TStatusTag::Success);
    // With the flag set, the walk that follows passes the children by and marks the loop finished.
    SetExitLoopCalled(true);
    return;
  }
  try {
    AssignCurrentValue();
  } catch (const EIteratorException& e) {
    // Caught ahead of the general handler so that the message keeps its own wording, without the
    // prefix.
    throw EIteratorException(e.Message());
  } catch (const Exception& e) {
    throw Exception(u"Error Setting Variable: " + e.Message());
  }
}

bool TZCBaseIterator::Execute() {
  // The walk cannot fail an action itself. It stores the message and sends the runner back here,
  // and swapping it out makes sure it is reported once.
  if (!FPendingError.empty()) {
    String error;
    std::swap(error, FPendingError);
    SendMessage(error, TStatusTag::Error);
    return false;
  }
  const Integer runCount = GetRunCount();
  // The count goes up by one, but falls back when the action's own run count is lower: with a run
  // count of 0 and an old value of 5 it becomes 1, not 6.
  SetInternalRunCount(runCount < FInternalRunCount ? runCount + 1 : FInternalRunCount + 1);
  // The loop had ended before this execution, so the children start from a fresh state.
  if (FFinished) ResetChildrenAtRuntime(true);
  auto report = [this](const String& text) {
    if (!text.empty()) SendMessage(text, TStatusTag::Error);
  };
  if (!FInitialised) {
    try {
      InitialiseIterator();
      // InitialiseIterator sets the flag itself, so this is reached only if something it called
      // afterwards turned the flag off again.
      if (!FInitialised) throw Exception(u"An unknown error prevented initialisation.");
    } catch (const EIteratorException& e) {
      report(e.Message());
      return false;
    } catch (const Exception& e) {
      SendMessage(u"The iterator could not be initialised.", TStatusTag::Error);
      report(e.Message());
      return false;
    }
  } else {
    try {
      DoIteratorTail();
    } catch (const EIteratorException& e) {
      report(e.Message());
      return false;
    } catch (const Exception& e) {
      SendMessage(u"Error updating iterator status after iteration #" + IntToStr(FCurrentIteration) + u" : ",
                  TStatusTag::Error);
      report(e.Message());
      return false;
    }
  }
  if (!NoMoreIterations()) return true;
  // This execution reached no item, so its count is taken back. Three items need four executions,
  // and the last one only finds the end.
  SetInternalRunCount(FInternalRunCount - 1);
  try {
    AfterLastIteration();
  } catch (const EIteratorException& e) {
    report(e.Message());
    return false;
  } catch (const Exception& e) {
    SendMessage(u"Error cleaning up after iterator : ", TStatusTag::Error);
    report(e.Message());
    return false;
  }
  return true;
}

void GetNextActionSourceEx(TZCAction* action, TZCNextActionSourceState state, TZCNextAction& next, bool initialised,
                           bool noMore, Integer currentIteration, bool& finished, String& error) {
  const bool before = state == TZCNextActionSourceState::nsBeforeChildren;
  try {
    if (!initialised) {
      // Not initialised means no Execute has set up the items, so there is nothing to enter.
      next = TZCNextAction::naDelegateToParent;
    } else if (before && !noMore) {
      // The script must run before the answer is set: if it throws, the handler below sends the
      // runner back to the iterator instead of into the children.
      CallOnBeforeEachIterationScript(action, currentIteration);
      next = TZCNextAction::naFirstChild;
    } else if (before) {
      next = TZCNextAction::naDelegateToParent;
      finished = true;
    } else if (!noMore) {
      next = TZCNextAction::naSelf;
    } else {
      // The iterator is not executed again on this path, for instance after ExitLoop, so its final
      // status is set here.
      action->SetActionStatus(TZCActionStatus::bsCompleted);
      next = TZCNextAction::naDelegateToParent;
      finished = true;
    }
  } catch (const Exception& e) {
    error = e.Message();
    next = TZCNextAction::naSelf;
  }
}

void TZCBaseIterator::GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) {
  bool noMore = false;
  try {
    noMore = NoMoreIterations();
  } catch (const Exception& e) {
    FPendingError = e.Message();
    next = TZCNextAction::naSelf;
    if (state == TZCNextActionSourceState::nsAfterChildren) SetExitLoopCalled(false);
    return;
  }
  GetNextActionSourceEx(this, state, next, FInitialised, noMore, FCurrentIteration, FFinished, FPendingError);
  // Cleared only after the decision above has used it, so that an exit ends this loop and does not
  // carry over into the next run.
  if (state == TZCNextActionSourceState::nsAfterChildren) SetExitLoopCalled(false);
}

Ref<IZCAction> TZCBaseIterator::GetNextAction(const Ref<IZCActionContext>& context, const Ref<IZCAction>& action) {
  Ref<IZCAction> next = TZCAction::GetNextAction(context, action);
  Ref<IZCAction> self(this);
  // Without runnable children the iterator still steps through its items.
  if (FInitialised && action == self && FPendingError.empty() && !NoMoreIterations() &&
      !GetFirstExcutableChildAction())
    return self;
  return next;
}

String TZCBaseIterator::GetStatusText() {
  String text = TZCAction::GetStatusText();
  // Only texts that begin with "Completed" are reworded, so a status such as a failure passes
  // through as the base gave it.
  if (text.compare(0, 9, u"Completed") != 0) return text;
  return GetIteratorStatusText(NoMoreIterations() || !FInitialised, FCurrentIteration, FIterationCountSet,
                               FIterationCount);
}

void TZCBaseIterator::GetHiddenProperties(TStrings* list) {
  TZCAction::GetHiddenProperties(list);
  for (const char16_t* name : {u"IterationCount", u"CurrentIteration", u"VariableNotCompulsory"}) list->Add(name);
}

void TZCBaseIterator::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  // The name in brackets opens the group for this action, and the Property=text lines after it
  // belong to it.
  list->Add(u"[" + GetActionName() + u"]");
  list->Add(u"ZCVariable=Loop Value Variable");
  list->Add(u"FailIfNoIterations=Fail if no iterations");
}

void TZCBaseIterator::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  list->Add(u"ZCVariable=The name of the variable that is set to the loop value for each iteration");
  list->Add(u"FailIfNoIterations=Fail the action if no iterations will be performed");
}

KX_REGISTER_CLASS(TZCBaseIterator, TZCAction) {
  c.Property(u"ZCVariable", &T::GetZCVariable, &T::SetZCVariable);
  // Written through the setter, so that assigning the property also marks the count as known and
  // passes it to the mirror.
  c.Property(u"IterationCount", &T::GetIterationCount, &T::SetIterationCount).Stored(false);
  c.ReadOnly(u"CurrentIteration", &T::GetCurrentIteration).Stored(false);
  c.Property(u"VariableNotCompulsory", &T::FVariableNotCompulsory).Stored(false);
  c.Property(u"FailIfNoIterations", &T::FFailIfNoIterations);
}
KX_ACTION_CLASS(TZCBaseIterator, {});

}  // namespace Kestrix
