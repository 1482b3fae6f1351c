/*
 * Puts a date into a variable, either as formatted text or, for a DateTime variable, as the date
 * itself. Execute checks the variable and the format, picks the date from its source, shifts it
 * through ShiftDate when an amount is given, and writes the variable as its last step. Most
 * failures before that step send a message and leave the variable as it was. FormatActionDate and
 * ShiftDate use no action state, so they can be called on their own.
 */
#include "ZCDateTimeAction.h"

#include "Core/Utils/Kestrix.Core.Utils.DateTime.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/DateUtils.h"
#include "RTL/Reflection.h"

namespace ZCFile {

namespace {
// This table and the next are indexed by the ordinal of TManipulationUnit, so their entries must
// keep the order of that enum.
const char16_t* const kDateTimeUnitNames[] = {u"seconds", u"minutes", u"hours", u"days",
                                              u"weeks",   u"months",  u"years"};
// The leading space separates the unit from the amount placed directly before it, as in "(+ 3
// days) ".
const char16_t* const kDateTimeUnitShort[] = {u" sec",   u" min",    u" hrs",  u" days",
                                              u" weeks", u" months", u" years"};

}  // namespace

// The whole format must be "o" to choose ISO 8601; an "o" inside a longer format goes to
// FormatDateTime. utcSource matters for the ISO form alone.
String FormatActionDate(const String& format, TDateTime date, bool utcSource, bool forceSeparators,
                        const TFormatSettings& settings) {
  if (SameText(format, u"o")) return TDateTimeUtils::DateToISO8601(date, utcSource);
  return FormatDateTime(forceSeparators ? TDateTimeUtils::QuoteSeparators(format) : format, date, settings);
}

// A TDateTime counts in days, so fixed units become fractions or multiples of a day: 90 minutes
// are 90 / 1440 = 0.0625. The cast to double matters, because integer division would give 0.
// Months have no fixed length and go through IncMonth, with 2 years passed as 24 months. A
// negative amount moves the date back.
TDateTime ShiftDate(TDateTime date, TManipulationUnit unit, Integer amount) {
  switch (unit) {
    case TManipulationUnit::Seconds: return date + amount / double(SecsPerDay);
    case TManipulationUnit::Minutes: return date + amount / double(MinsPerDay);
    case TManipulationUnit::Hours: return date + amount / double(HoursPerDay);
    case TManipulationUnit::Days: return date + amount;
    case TManipulationUnit::Weeks: return date + 7.0 * amount;
    case TManipulationUnit::Months: return IncMonth(date, amount);
    case TManipulationUnit::Years: return IncMonth(date, amount * 12);
  }
  return date;
}

// The fixed date starts as the moment the action is created, in place of the header's 0.
TCustomDateTimeAction::TCustomDateTimeAction() : FTheDate(Clock().Now()) {}

// Each expansion or conversion has its own try block, so the message names the property that
// failed.
bool TCustomDateTimeAction::Execute() {
  String name;
  try {
    name = Trim(ExpandExpression(FZCVariable, true));
  } catch (const Exception& e) {
    SendMessage(u"Error Expanding String property (Variable) : " + e.Message(), TStatusTag::Error);
    return false;
  }
  if (!IsVariableDefined(name)) {
    SendMessage(u"Variable : " + name + u" - does not exist!", TStatusTag::Error);
    return false;
  }
  String format;
  try {
    format = ExpandExpression(FDateFormat, true);
  } catch (const Exception& e) {
    SendMessage(u"Error Expanding String property (DateFormat) : " + e.Message(), TStatusTag::Error);
    return false;
  }
  // Required even when the variable is a DateTime, although the format is not used for one.
  if (Trim(format).empty()) {
    SendMessage(u"A Date Format must be specified!", TStatusTag::Error);
    return false;
  }
  TDateTime date = 0;
  switch (FDateSource) {
    case TDateSource::UseCurrent: date = Clock().Now(); break;
    case TDateSource::UseSpecified: date = FTheDate; break;
    case TDateSource::UseUTC: date = Clock().UtcNow(); break;
    case TDateSource::UseInputVariable:
      // The variable's value may not convert to a date, which ends the action before anything is
      // written.
      try {
        date = GetVariableValue(FInputVariable).AsDateTime();
      } catch (const Exception& e) {
        SendMessage(u"Error getting datetime from input variable : " + e.Message(), TStatusTag::Error);
        return false;
      }
      break;
  }
  String amountText;
  if (!TryExpandExpression(u"Manipulation Value", FManipulationValue, amountText, false)) return false;
  // An empty amount means no shift and no message about one.
  if (!amountText.empty()) {
    Integer amount = 0;
    // Whole numbers are accepted, with spaces around them; "1.5" is refused.
    if (!TryStrToInt(Trim(amountText), amount)) {
      SendMessage(u"Error converting manipulation value to integer: " + amountText, TStatusTag::Error);
      return false;
    }
    // Subtract just turns the sign, so subtracting "-3" days adds 3, and the message below says
    // "Added 3 days".
    if (FManipulationType == TManipulationType::Subtract) amount = -amount;
    try {
      date = ShiftDate(date, FManipulationUnit, amount);
    } catch (const Exception& e) {
      SendMessage(e.Message(), TStatusTag::Error);
      return false;
    }
    const String unitName = kDateTimeUnitNames[static_cast<Integer>(FManipulationUnit)];
    // Widened before the sign is turned, because the lowest Integer has no positive counterpart of
    // its own width.
    SendMessage(amount < 0 ? u"Subtracted " + IntToStr(-static_cast<Int64>(amount)) + u" " + unitName
                           : u"Added " + IntToStr(amount) + u" " + unitName,
                TStatusTag::Information);
  }
  String text;
  // The type of the variable decides what is stored, so it is read before any text is made.
  const TVariableType type = GetVariableType(name);
  if (type == TVariableType::btDateTime) {
    try {
      SetVariable(name, Variant::FromDateTime(date));
      // Read back from the variable, so the final message shows the stored date as the variable
      // presents it.
      text = GetVariableAsString(name);
    } catch (const Exception& e) {
      SendMessage(Format(u"Error setting date time to variable [%s]. Reported error [%s].", {name, e.Message()}),
                  TStatusTag::Error);
      return false;
    }
  } else if (type != TVariableType::btPassword) {
    try {
      // The date counts as UTC for the UTC source alone; one from an input variable or a fixed
      // date is formatted as local.
      text = FormatActionDate(format, date, FDateSource == TDateSource::UseUTC, FForceSeparators, FormatSettings());
    } catch (const Exception& e) {
      SendMessage(u"Error formating datetime : " + e.Message(), TStatusTag::Error);
      return false;
    }
    // Kept apart from the formatting above, so a text the variable cannot take is reported along
    // with that text.
    try {
      SetVariable(name, Variant(text));
    } catch (const Exception& e) {
      SendMessage(Format(u"Error converting date time formatted string [%s] to variable [%s]. Reported error [%s].",
                         {text, name, e.Message()}),
                  TStatusTag::Error);
      return false;
    }
  }
  SendMessage(u"Set Variable \"" + name + u"\" to \"" + text + u"\"", TStatusTag::Success);
  return true;
}

// Shows the amount and the variable names as entered, not expanded. An amount of 3 days on the
// current date reads "Put current date/time (+ 3 days) into variable" and then the name.
String TCustomDateTimeAction::GetFormattedDescription() {
  String source;
  switch (FDateSource) {
    case TDateSource::UseCurrent: source = u"current"; break;
    case TDateSource::UseSpecified: source = u"specified"; break;
    case TDateSource::UseInputVariable: source = u"input variable " + FInputVariable; break;
    case TDateSource::UseUTC: source = u"utc"; break;
  }
  String shift;
  if (!FManipulationValue.empty())
    shift = String(FManipulationType == TManipulationType::Add ? u"(+ " : u"(- ") + FManipulationValue +
            kDateTimeUnitShort[static_cast<Integer>(FManipulationUnit)] + u") ";
  return u"Put " + source + u" date/time " + shift + u"into variable " + FZCVariable;
}

// UseNow is a second view of DateSource, so it is kept out of sight.
void TCustomDateTimeAction::GetHiddenProperties(TStrings* list) {
  TZCAction::GetHiddenProperties(list);
  list->Add(u"UseNow");
}

void TCustomDateTimeAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line :
       {u"[DateTime]", u"InputVariable=Input Variable", u"ZCVariable=Output Variable", u"DateFormat=Date Format",
        u"TheDate=The Date", u"UseNow=Use Now", u"ForceSeparators=ForceSeparators",
        u"ManipulationType=Manipulation Type", u"ManipulationUnit=Manipulation Unit",
        u"ManipulationValue=Manipulation Value"})
    list->Add(line);
}

void TCustomDateTimeAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"ZCVariable=Variable to set", u"DateFormat=Date Format - eg. dd/mm/yyyy, d mmm yy, etc.",
        u"TheDate=The Date to use", u"UseNow=Use the current date/time instead of The Date",
        u"ForceSeparators=Ignore regional settings for the separators and literally use the separators specified in "
        u"Date Format",
        u"ManipulationType=Add or Subtract a value to/from the date/time",
        u"ManipulationUnit=The date/time unit to add or subtract from the date/time",
        u"ManipulationValue=The amount of units to add or subtract from the date/time"})
    list->Add(line);
}

KX_REGISTER_CLASS(TCustomDateTimeAction, TZCAction) {
  c.Property(u"DateFormat", &T::FDateFormat);
  c.Property(u"DateSource", &T::FDateSource).Default(TDateSource::UseCurrent);
  c.Property(u"TheDate", &T::FTheDate).Type(TypeInfoDateTime());
  // Computed from DateSource, so storing it would save the same choice twice. Setting it to false
  // selects the fixed date, whichever source was chosen before.
  c.Property(u"UseNow", &T::GetUseNow, &T::SetUseNow).Stored(false);
  c.Property(u"ZCVariable", &T::FZCVariable);
  c.Property(u"ForceSeparators", &T::FForceSeparators).Default(false);
  c.Property(u"InputVariable", &T::FInputVariable);
  c.Property(u"ManipulationType", &T::FManipulationType).Default(TManipulationType::Add);
  c.Property(u"ManipulationUnit", &T::FManipulationUnit).Default(TManipulationUnit::Seconds);
  c.Property(u"ManipulationValue", &T::FManipulationValue);
}
KX_ACTION_CLASS(TCustomDateTimeAction, {});

// Adds nothing but its serialised name and display name; the properties and the behaviour come
// from the base class.
KX_REGISTER_CLASS(TDateTimeAction, TCustomDateTimeAction) {
  c.Attribute<SerializeAsAttribute>(u"action.datetime.get");
}
KX_ACTION_CLASS(TDateTimeAction, {.ActionName = u"Get DateTime"});

}  // namespace ZCFile
