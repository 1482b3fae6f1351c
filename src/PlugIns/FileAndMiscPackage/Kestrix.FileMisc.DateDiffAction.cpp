/*
 * Measures the time from one date variable to another, or to the present, and stores it in a third
 * variable. Execute resolves the names, takes both ends and splits on the result type: a formatted
 * result goes through FormatTimeSpan as a span rounded to milliseconds, a count comes from the
 * date library's Between functions on the unrounded dates. The result variable's type is tested
 * before it is set, so a mismatch fails the action and leaves the variable as it was.
 */
#include "Kestrix.FileMisc.DateDiffAction.h"

#include <cmath>

#include "RTL/Clock.h"
#include "RTL/DateUtils.h"
#include "RTL/Reflection.h"

namespace ZCFile {

namespace {
// Exactly 1 takes the singular, so 0 gives "0 hours".
String DateDiffUnits(Int64 n, const char16_t* unit) { return IntToStr(n) + u" " + unit + (n == 1 ? u"" : u"s"); }

// Days down to MSecs are remainders that add up to the span; the Total fields count it in one
// unit. 90061001 ms splits into 1 day, 1 hour, 1 minute, 1 second and 1 millisecond, with
// TotalHours 25.
struct TDateDiffParts {
  Int64 Days, Hours, Minutes, Seconds, MSecs;
  Int64 TotalHours;  // hours and 24 times the days
  double TotalMSecs, TotalSeconds;
};

// Works from the full span for each part, not from what the previous unit left; TotalHours alone
// builds on Hours and Days. Division truncates toward zero, so a negative span gives parts that
// are zero or negative.
TDateDiffParts DateDiffSplit(Int64 ms) {
  TDateDiffParts p{};
  p.Days = ms / MSecsPerDay;
  p.Hours = ms / 3600000 % 24;
  p.Minutes = ms / 60000 % 60;
  p.Seconds = ms / 1000 % 60;
  p.MSecs = ms % 1000;
  p.TotalHours = p.Hours + 24 * p.Days;
  p.TotalMSecs = static_cast<double>(ms);
  p.TotalSeconds = static_cast<double>(ms) / 1000.0;
  return p;
}
}  // namespace

String FormatTimeSpan(Int64 milliseconds, TTimeFormat layout) {
  const TDateDiffParts p = DateDiffSplit(milliseconds);
  const String d = DateDiffUnits(p.Days, u"day"), h = DateDiffUnits(p.Hours, u"hour"),
               m = DateDiffUnits(p.Minutes, u"minute"), s = DateDiffUnits(p.Seconds, u"second"),
               ms = DateDiffUnits(p.MSecs, u"millisecond");
  // Narrows to Integer for %d. The remainders stay below 1000; TotalHours is the argument that
  // grows with the span.
  auto i = [](Int64 v) { return TVarRec(static_cast<Integer>(v)); };
  switch (layout) {
    case TTimeFormat::Default:
      // The largest unit above zero picks the line and is shown with the next smaller one, even if
      // that is zero: 7200000 ms gives "2 hours, 0 minutes".
      if (p.Days > 0) return Format(u"%s, %s", {d, h});
      if (p.Hours > 0) return Format(u"%s, %s", {h, m});
      if (p.Minutes > 0) return Format(u"%s, %s", {m, s});
      if (p.Seconds > 0) return Format(u"%s, %s", {s, ms});
      return Format(u"%s ", {ms});
    case TTimeFormat::Full:
      if (p.Days > 0) return Format(u"%s, %s, %s, %s, %s", {d, h, m, s, ms});
      if (p.Hours > 0) return Format(u"%s, %s, %s, %s", {h, m, s, ms});
      if (p.Minutes > 0) return Format(u"%s, %s, %s", {m, s, ms});
      if (p.Seconds > 0) return Format(u"%s, %s", {s, ms});
      return Format(u"%s ", {ms});
    case TTimeFormat::ShortAbbreviated: {
      // The tests run from small to large and a later hit overwrites the text, so their order
      // matters: 3725004 ms ends as "1h 2m". A span of zero keeps "0 ms".
      String text = u"0 ms";
      if (p.TotalMSecs > 0) text = Format(u"%dms", {i(p.MSecs)});
      if (p.TotalSeconds > 0) text = Format(u"%ds %dms", {i(p.Seconds), i(p.MSecs)});
      if (p.Minutes > 0) text = Format(u"%dm %ds", {i(p.Minutes), i(p.Seconds)});
      if (p.TotalHours > 0) text = Format(u"%dh %dm", {i(p.TotalHours), i(p.Minutes)});
      return text;
    }
    case TTimeFormat::ShortColon:
    case TTimeFormat::ShortColonPadded: {
      const bool pad = layout == TTimeFormat::ShortColonPadded;
      // Overwrites in the same order: 3725004 ms gives "1:2:5.004", or "001:02:05.004" when
      // padded. The text stays empty unless the span is above zero.
      String text;
      if (p.TotalMSecs > 0) text = Format(u"0.%.3d", {i(p.MSecs)});
      if (p.TotalSeconds > 0) text = Format(pad ? u"%.2d.%.3d" : u"%1d.%.3d", {i(p.Seconds), i(p.MSecs)});
      if (p.Minutes > 0)
        text = Format(pad ? u"%.2d:%.2d.%.3d" : u"%1d:%1d.%.3d", {i(p.Minutes), i(p.Seconds), i(p.MSecs)});
      if (p.TotalHours > 0)
        text = Format(pad ? u"%.3d:%.2d:%.2d.%.3d" : u"%1d:%1d:%1d.%.3d",
                      {i(p.TotalHours), i(p.Minutes), i(p.Seconds), i(p.MSecs)});
      return text;
    }
    case TTimeFormat::FullTimeAbbreviated:
      if (p.TotalHours > 0)
        return Format(u"%dh %dm %ds %dms", {i(p.TotalHours), i(p.Minutes), i(p.Seconds), i(p.MSecs)});
      if (p.Minutes > 0) return Format(u"%dm %ds %dms", {i(p.Minutes), i(p.Seconds), i(p.MSecs)});
      if (p.Seconds > 0) return Format(u"%ds %dms", {i(p.Seconds), i(p.MSecs)});
      return Format(u"%dms", {i(p.MSecs)});
  }
  // Reached only by a value outside the enum, as every layout above returns.
  return String();
}

bool TDateDiffAction::Execute() {
  String startName;
  if (!TryExpandExpression(u"StartDateVariableName", FStartDateVariableName, startName, true)) return false;
  const TDateTime start = GetVariableValue(startName).AsDateTime();
  TDateTime end = 0;
  if (FEndDateSource == TEndDateSource::dsNow) {
    end = Clock().Now();
  } else {
    String endName;
    if (!TryExpandExpression(u"EndDateVariableName", FEndDateVariableName, endName, false)) return false;
    if (GetVariableType(endName) != TVariableType::btDateTime) {
      SendMessage(u"Variable [" + endName + u"] type is not DateTime", TStatusTag::Error);
      return false;
    }
    end = GetVariableValue(endName).AsDateTime();
  }
  String name;
  if (!TryExpandExpression(u"ResultVariableName", FResultVariableName, name, true)) return false;
  // Both ends rounded to the millisecond: a date's binary fraction lies just below or above it.
  const Int64 span = static_cast<Int64>(std::llround(end * MSecsPerDay)) -
                     static_cast<Int64>(std::llround(start * MSecsPerDay));
  // Read once for both branches: text fits a Variant or String variable, a count a Variant or
  // Integer one.
  const TVariableType type = GetVariableType(name);
  String text;
  if (FResultType == TResultType::Formatted) {
    try {
      text = FormatTimeSpan(span, FTimeFormat);
    } catch (const Exception& e) {
      SendMessage(e.Message(), TStatusTag::Error);
      return false;
    }
    if (type != TVariableType::btVariant && type != TVariableType::btString) {
      SendMessage(u"Variable [" + name + u"] type is not String or Variant", TStatusTag::Error);
      return false;
    }
    SetVariable(name, Variant(text));
  } else {
    // The counts use the dates themselves, end first; span serves the formatted text alone.
    Int64 units = 0;
    switch (FResultType) {
      case TResultType::Years: units = YearsBetween(end, start); break;
      case TResultType::Months: units = MonthsBetween(end, start); break;
      case TResultType::Days: units = DaysBetween(end, start); break;
      case TResultType::Hours: units = HoursBetween(end, start); break;
      case TResultType::Minutes: units = MinutesBetween(end, start); break;
      case TResultType::Seconds: units = SecondsBetween(end, start); break;
      default: units = MilliSecondsBetween(end, start); break;
    }
    if (type != TVariableType::btVariant && type != TVariableType::btInteger) {
      SendMessage(u"Variable [" + name + u"] type is not Integer or Variant", TStatusTag::Error);
      return false;
    }
    text = IntToStr(units);
    SetVariable(name, Variant(units));
  }
  SendMessage(u"Variable [" + name + u"] set to [" + text + u"].", TStatusTag::Success);
  return true;
}

// The defaults repeat the field initialisers in the header, so change both together.
KX_REGISTER_CLASS(TDateDiffAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.datetime.diff");
  c.Property(u"StartDateVariableName", &T::FStartDateVariableName);
  c.Property(u"EndDateVariableName", &T::FEndDateVariableName);
  c.Property(u"EndDateSource", &T::FEndDateSource).Default(TEndDateSource::dsNow);
  c.Property(u"ResultVariableName", &T::FResultVariableName);
  c.Property(u"ResultType", &T::FResultType).Default(TResultType::Formatted);
  c.Property(u"TimeFormat", &T::FTimeFormat).Default(TTimeFormat::Default);
}
KX_ACTION_CLASS(TDateDiffAction, {.ActionName = u"Get DateTime Difference"});

}  // namespace ZCFile
