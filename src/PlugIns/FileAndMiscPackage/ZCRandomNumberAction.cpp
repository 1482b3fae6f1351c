/*
 * Draws a random number and stores it in the named variable, as an integer between two bounds or
 * as a real number, depending on FRandInt. Validate checks only that a variable is named; the
 * order of the bounds is checked in Execute, and only for integers.
 */
#include "ZCRandomNumberAction.h"

#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

bool TZCRandomNumberAction::Execute() {
  if (FVariable.empty()) {
    SendMessage(u"Variable has not been set", TStatusTag::Error);
    return false;
  }
  // One generator for the process, seeded once: runs started within one clock tick still differ.
  if (!FRandInt) {
    // The bounds play no part in this branch, so a reversed range does not matter here.
    const double value = RandomReal();
    SetVariable(FVariable, Variant(value));
    SendMessage(FVariable + u" set to " + FloatToStr(value), TStatusTag::Success);
    return true;
  }
  // Equal bounds pass: 5 and 5 leave 5 as the only result. Reversed bounds stop the action before
  // the variable is changed.
  if (FLowerRange > FRange) {
    SendMessage(u"Lower range cannot be greater than Upper range", TStatusTag::Error);
    return false;
  }
  const auto value = static_cast<Integer>(RandomInRange(FLowerRange, FRange));
  SetVariable(FVariable, Variant(value));
  SendMessage(FVariable + u" set to " + IntToStr(value), TStatusTag::Success);
  return true;
}

bool TZCRandomNumberAction::Validate(const Ref<IZCActionValidationError>& error) {
  if (!FVariable.empty()) return true;
  error->AddError(u"Variable", u"Variable has not been specified", nullptr);
  return false;
}

String TZCRandomNumberAction::GetFormattedDescription() {
  // Shows the bounds that apply to the chosen mode, for example "0 to 100" with the initial
  // values.
  const String range = FRandInt ? IntToStr(FLowerRange) + u" to " + IntToStr(FRange) : String(u"0.0 to 1.0");
  return TZCAction::GetFormattedDescription() + u" [ " + range + u" -> " + FVariable + u" ]";
}

KX_REGISTER_CLASS(TZCRandomNumberAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.randomnumber.generate");
  c.Property(u"Variable", &T::FVariable);
  c.Property(u"RandInt", &T::FRandInt).Default(true);
  c.Property(u"LowerRange", &T::FLowerRange).Default(0);
  c.Property(u"Range", &T::FRange).Default(100);
}
KX_ACTION_CLASS(TZCRandomNumberAction, {.ActionName = u"Generate Random Number"});

}  // namespace ZCFile
