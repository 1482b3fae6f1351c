// Dates and times as Delphi keeps them: a TDateTime is a double counting days from 1899-12-30, its fraction
// being the time of day. Before that day the whole part counts backwards and the fraction still runs forward
// (-1.25 is 1899-12-29 06:00). Texts follow the fixed format settings unless a settings object is passed.
#pragma once

#include "RTL/SysUtils.h"

namespace Kestrix {

constexpr Integer HoursPerDay = 24;
constexpr Integer MinsPerDay = 24 * 60;
constexpr Integer SecsPerDay = 24 * 60 * 60;
constexpr Int64 MSecsPerDay = 24LL * 60 * 60 * 1000;
constexpr Integer DateDelta = 693594;          // days from 0001-01-01 to 1899-12-30
constexpr double UnixDateDelta = 25569;        // 1970-01-01 as a TDateTime

bool IsLeapYear(Word year);
Word DaysInAMonth(Word year, Word month);  // 0 for a month outside 1..12

// EConvertError "Invalid argument to date encode" / "Invalid argument to time encode".
bool TryEncodeDate(Word year, Word month, Word day, TDateTime& date);
TDateTime EncodeDate(Word year, Word month, Word day);
bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& time);
TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec);
// Joins a date and a time of day the way the sign of the date asks.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);
KX_API bool TryEncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec, TDateTime& value);
KX_API TDateTime EncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec);

// The value is first rounded to the millisecond.
void DecodeDate(TDateTime dt, Word& year, Word& month, Word& day);
void DecodeTime(TDateTime dt, Word& hour, Word& min, Word& sec, Word& msec);
void DecodeDateTime(TDateTime dt, Word& year, Word& month, Word& day, Word& hour, Word& min, Word& sec, Word& msec);
// 1 = Sunday ... 7 = Saturday.
Integer DayOfWeek(TDateTime dt);
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);

// The local date and time of the machine.
KX_API TDateTime Now();
TDateTime Date();
TDateTime Time();
Word CurrentYear();

// Adds months, keeping the time of day; a day past the end of the new month becomes its last day.
KX_API TDateTime IncMonth(TDateTime dt, Integer numberOfMonths = 1);

// Whole units between two moments, never negative: the span is taken in milliseconds and truncated, a year
// counting 365.25 days and a month 30.4375.
KX_API Int64 YearsBetween(TDateTime now, TDateTime then);
KX_API Int64 MonthsBetween(TDateTime now, TDateTime then);
Int64 WeeksBetween(TDateTime now, TDateTime then);
KX_API Int64 DaysBetween(TDateTime now, TDateTime then);
KX_API Int64 HoursBetween(TDateTime now, TDateTime then);
KX_API Int64 MinutesBetween(TDateTime now, TDateTime then);
KX_API Int64 SecondsBetween(TDateTime now, TDateTime then);
KX_API Int64 MilliSecondsBetween(TDateTime now, TDateTime then);

Int64 DateTimeToUnix(TDateTime dt);
TDateTime UnixToDateTime(Int64 seconds);

// Delphi's pattern letters (case does not matter): c, d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes
// right after an hour), yy yyyy, h hh, n nn, s ss, z zzz, t tt, am/pm a/p ampm, / and : for the separators,
// text in quotes as it is. An empty pattern is "c".
KX_API String FormatDateTime(StringView format, TDateTime dt);
KX_API String FormatDateTime(StringView format, TDateTime dt, const TFormatSettings& settings);
KX_API String DateTimeToStr(TDateTime dt);  // short date, then the long time unless it is midnight
KX_API String DateToStr(TDateTime dt);
String TimeToStr(TDateTime dt);

// The short date format's order of day, month and year with the date separator; a year of one or two
// digits takes the century window; a time is hour[:min[:sec[.msec]]] with AM or PM before or after it.
bool TryStrToDate(StringView s, TDateTime& value);
bool TryStrToDate(StringView s, TDateTime& value, const TFormatSettings& settings);
bool TryStrToTime(StringView s, TDateTime& value);
bool TryStrToTime(StringView s, TDateTime& value, const TFormatSettings& settings);
KX_API bool TryStrToDateTime(StringView s, TDateTime& value);
KX_API bool TryStrToDateTime(StringView s, TDateTime& value, const TFormatSettings& settings);
TDateTime StrToDate(StringView s);      // EConvertError "'%s' is not a valid date"
TDateTime StrToTime(StringView s);      // "'%s' is not a valid time"
TDateTime StrToDateTime(StringView s);  // "'%s' is not a valid date and time"

}  // namespace Kestrix
