/*
 * Counts a loop value from a start to an inclusive end, up or down by the sign of the step.
 * BeforeFirstIteration has to run first, since it reads the bounds and writes the start value;
 * NoMoreIterations then tests the current value, GetCurrentValue reports it and AfterEachIteration
 * moves it on. The value lives in the loop variable, with FShadow holding the last value written
 * here as a fallback. Bounds are read again after each iteration, so variables changed inside the
 * loop count for the next test.
 */
#include "Core/Actions/Kestrix.Core.Actions.ForLoopAction.h"

#include <cmath>
#include <limits>

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.Startup.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace Kestrix {

TZCForLoop::TZCForLoop() { FVariableNotCompulsory = true; }

// A variable's text is trimmed and parsed as 64-bit; an undefined variable, or text that is no
// integer, raises an exception instead of falling back to the fixed value.
Int64 TZCForLoop::ReadBound(bool useVariable, const String& variable, Integer value) {
  if (!useVariable) return value;
  if (!IsVariableDefined(variable)) throw Exception(u"Variable not defined : " + variable);
  return StrToInt64(Trim(GetVariableAsString(variable)));
}

void TZCForLoop::CacheBounds() {
  FEnd = ReadBound(FUseToVariable, FToVariable, FToValue);
  // Turns a count into a last zero-based index: with the variable at 5 the end is 4, so a loop
  // from 0 by 1 runs five times. A fixed To value is not reduced.
  if (FUseToVariable && FSubtractOneFromVar) --FEnd;
  FStart = ReadBound(FUseFromVariable, FFromVariable, FFromValue);
  FStep = ReadBound(FUseStepVariable, FStepVariable, FStepValue);
}

// Without a loop variable, or when its text is no integer or reading it throws, the loop goes on
// from the last value written.
Int64 TZCForLoop::ReadLoopValue() {
  const String variable = GetZCVariable();
  if (variable.empty()) return FShadow;
  try {
    Int64 value;
    if (TryStrToInt64(GetVariableAsString(variable), value)) return value;
  } catch (const Exception&) {
  }
  return FShadow;
}

void TZCForLoop::WriteLoopValue(Int64 value) {
  const String variable = GetZCVariable();
  if (!variable.empty()) SetVariable(variable, Variant(value));
  FShadow = value;
}

bool TZCForLoop::BeforeFirstIteration() {
  CacheBounds();
  // A zero step would divide by zero below, so no count is set for it.
  if (FStep != 0) {
    // From 1 to 10 by 4 gives floor(9 / 4) + 1 = 3, for the values 1, 5 and 9; from 10 to 1 by -3
    // gives floor(-9 / -3) + 1 = 4.
    const double count = std::floor(static_cast<double>(FEnd - FStart) / static_cast<double>(FStep)) + 1;
    // Not clamped to 0 (a loop that never runs shows a negative count); only kept inside the counter's range.
    constexpr double lo = std::numeric_limits<Integer>::min(), hi = std::numeric_limits<Integer>::max();
    SetIterationCount(static_cast<Integer>(std::clamp(count, lo, hi)));
  }
  WriteLoopValue(FStart);
  return true;
}

bool TZCForLoop::NoMoreIterations() {
  if (GetExitLoopCalled()) return true;
  const Int64 value = ReadLoopValue();
  // Both tests are strict, so the end value itself still gets its iteration.
  return FStep < 0 ? value < FEnd : FEnd < value;
}

void TZCForLoop::GetCurrentValue(Variant& value) {
  const Int64 current = ReadLoopValue();
  value = Variant(current);
  const String variable = GetZCVariable();
  SendMessage(u"Looping with " + variable + u" set to " + IntToStr(current), TStatusTag::Success);
  if (FLoopValueInLogTitle)
    if (Ref<IZCActionContext> context = GetActionContext())
      context->SendSetActionLogTitleMessage(
          Ref<IZCAction>(this), GetActionLogTitle() + u"  [ " + variable + u" = " + IntToStr(current) + u" ]");
}

void TZCForLoop::AfterEachIteration() {
  // The bounds come first, so a step variable changed in the loop body already applies to the
  // addition below. If the body set the loop variable to 7 and the step is 2, the next value is 9.
  CacheBounds();
  WriteLoopValue(ReadLoopValue() + FStep);
}

String TZCForLoop::GetFormattedDescription() {
  // Made for every step's start record: one text that grows in place.
  String text;
  text.reserve(64);
  // Shows the variable's name and not its value, so the text can be built while the variable is
  // undefined.
  auto key = [&text](bool useVariable, const String& variable, Integer value) {
    if (useVariable)
      text += variable;
    else
      text += IntToStr(value);
  };
  text += u"For [ ";
  text += GetZCVariable();
  text += u" ] = [ ";
  key(FUseFromVariable, FFromVariable, FFromValue);
  text += u" ] To [ ";
  key(FUseToVariable, FToVariable, FToValue);
  text += u" ]";
  if (FUseStepVariable || FStepValue != 1) {
    text += u" Step [ ";
    key(FUseStepVariable, FStepVariable, FStepValue);
    text += u" ]";
  }
  return text;
}

void TZCForLoop::GetPropertyAlias(TStrings* list) {
  TZCBaseIterator::GetPropertyAlias(list);
  for (const char16_t* line :
       {u"[For Loop]", u"FromValue=From Value", u"ToValue=To Value", u"StepValue=Step Value",
        u"UseFromVariable=Use From Variable", u"UseToVariable=Use To Variable", u"UseStepVariable=Use Step Variable",
        u"FromVariable=From Variable", u"ToVariable=To Variable", u"StepVariable=Step Variable",
        u"SubtractOneFromVar=Subtract One From To Variable"})
    list->Add(line);
}

void TZCForLoop::GetPropertyHelp(TStrings* list) {
  TZCBaseIterator::GetPropertyHelp(list);
  for (const char16_t* line : {u"FromValue=From Value (integer)", u"ToValue=To Value (integer)",
                               u"StepValue=Step Value (integer)",
                               u"UseFromVariable=Use From Variable (instead of the From value)",
                               u"UseToVariable=Use To Variable (instead of the To value)",
                               u"UseStepVariable=Use Step Variable (instead of the Step value)",
                               u"FromVariable=Variable representing the From value",
                               u"ToVariable=Variable representing the To value",
                               u"StepVariable=Variable respresenting the Step value",
                               u"SubtractOneFromVar=Subtracts 1 From the value of the To variable"})
    list->Add(line);
}

// Only the settings are registered; the cached bounds and FShadow are run state that
// BeforeFirstIteration sets afresh.
KX_REGISTER_CLASS(TZCForLoop, TZCBaseIterator) {
  c.Attribute<SerializeAsAttribute>(u"action.forloop");
  c.Property(u"FromValue", &T::FFromValue);
  c.Property(u"ToValue", &T::FToValue);
  c.Property(u"StepValue", &T::FStepValue);
  c.Property(u"UseFromVariable", &T::FUseFromVariable);
  c.Property(u"UseToVariable", &T::FUseToVariable);
  c.Property(u"UseStepVariable", &T::FUseStepVariable);
  c.Property(u"FromVariable", &T::FFromVariable);
  c.Property(u"ToVariable", &T::FToVariable);
  c.Property(u"StepVariable", &T::FStepVariable);
  c.Property(u"SubtractOneFromVar", &T::FSubtractOneFromVar);
  c.Property(u"LoopValueInLogTitle", &T::FLoopValueInLogTitle);
}
KX_ACTION_CLASS(TZCForLoop, {.ActionName = u"For Loop"});

void RegisterForLoopAction() { ActionService()->RegisterAction(u"Flow Control", ActionClassOf<TZCForLoop>(), u"FORLOOPACTION"); }

}  // namespace Kestrix
