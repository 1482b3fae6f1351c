/*
 * Converts dates and times between day-count doubles, calendar parts and text. Encoding checks the
 * parts and joins date and time by the sign of the date; decoding goes through ToTimeStamp, so
 * date and time parts come from the same rounding to the millisecond. Formatting decodes the value
 * once and walks a pattern, expanding the settings' own formats inside it. Parsing moves a scanner
 * over the text and hands the numbers it finds to the same encoders. The Try functions return
 * false on bad input and leave their result untouched, while their counterparts throw
 * EConvertError.
 */
#include "RTL/DateUtils.h"

#include <cmath>

#include "RTL/Clock.h"

namespace Kestrix {

namespace {
// Row 0 is a common year, row 1 a leap year.
constexpr Word kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Days since 0001-01-01 plus one, and milliseconds of the day, of a value rounded to the millisecond.
void ToTimeStamp(TDateTime dt, Int64& date, Int64& time) {
  // A double seldom holds a time of day exactly; truncating instead of rounding could turn 08:00
  // into 07:59:59.999.
  const auto ms = static_cast<Int64>(std::nearbyint(dt * static_cast<double>(MSecsPerDay)));
  // The division truncates toward zero and the time uses the magnitude, which fits values below
  // zero: -1.25 is -108000000 ms, giving day 693594 - 1 = 693593 and 21600000 ms, 06:00.
  date = DateDelta + ms / MSecsPerDay;
  time = (ms < 0 ? -ms : ms) % MSecsPerDay;
}
}  // namespace

bool IsLeapYear(Word year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

Word DaysInAMonth(Word year, Word month) {
  if (month < 1 || month > 12) return 0;
  return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDate(Word year, Word month, Word day, TDateTime& date) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month)) return false;
  // d becomes the day of the year: the day plus the lengths of the months before it.
  Int64 d = day;
  for (Word m = 1; m < month; ++m) d += DaysInAMonth(year, m);
  const Int64 y = year - 1;
  // Whole years before this one, with their leap days, plus the day of the year. For 1899-12-30:
  // 1898 * 365 + 474 - 18 + 4 + 364 = 693594, and less DateDelta that is 0.
  date = static_cast<double>(y * 365 + y / 4 - y / 100 + y / 400 + d - DateDelta);
  return true;
}

TDateTime EncodeDate(Word year, Word month, Word day) {
  TDateTime d;
  if (!TryEncodeDate(year, month, day, d)) throw EConvertError(u"Invalid argument to date encode");
  return d;
}

bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& time) {
  // The parts are unsigned, so upper bounds are enough. 24:00 and a 60th second are refused.
  if (hour >= 24 || min >= 60 || sec >= 60 || msec >= 1000) return false;
  time = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / static_cast<double>(MSecsPerDay);
  return true;
}

TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec) {
  TDateTime t;
  if (!TryEncodeTime(hour, min, sec, msec, t)) throw EConvertError(u"Invalid argument to time encode");
  return t;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  // Below zero the time must be subtracted to keep the fraction running forward: day -1 at 06:00
  // is -1.25, while -0.75 would lose the day. Day 0 itself adds.
  return date < 0 ? date - std::fabs(time) : date + std::fabs(time);
}

bool TryEncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec, TDateTime& value) {
  TDateTime d, t;
  if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t)) return false;
  value = ComposeDateTime(d, t);
  return true;
}

TDateTime EncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec) {
  return ComposeDateTime(EncodeDate(year, month, day), EncodeTime(hour, min, sec, msec));
}

void DecodeDate(TDateTime dt, Word& year, Word& month, Word& day) {
  Int64 t, ms;
  ToTimeStamp(dt, t, ms);
  // 3652059 is 9999-12-31 in this count, where 0001-01-01 is 1. Outside that range all three parts
  // are 0, which callers must expect.
  if (t <= 0 || t > 3652059) {
    year = month = day = 0;
    return;
  }
  // Days in 1, 4, 100 and 400 years. A century is one day short of 25 four-year cycles, and four
  // centuries regain that day.
  constexpr Int64 D1 = 365, D4 = D1 * 4 + 1, D100 = D4 * 25 - 1, D400 = D100 * 4 + 1;
  // Zero-based from here, so the divisions split cleanly. 36585 gives 730178, then 1601 + 300 + 96
  // + 3 = 2000 with 59 days left: January takes 31, and 28 is the 29th of February.
  --t;
  Int64 y = 1 + (t / D400) * 400;
  t %= D400;
  Int64 i = t / D100, d = t % D100;
  // The last day of a 400-year cycle divides out as a fifth century. It belongs to the fourth, as
  // its day 36524.
  if (i == 4) {
    --i;
    d += D100;
  }
  y += i * 100;
  y += (d / D4) * 4;
  d %= D4;
  i = d / D1;
  d %= D1;
  // Likewise the last day of a leap year divides out as a fifth year; it is day 365, the 31st of
  // December, of the fourth.
  if (i == 4) {
    --i;
    d += D1;
  }
  y += i;
  Word m = 1;
  // d is less than the length of the year, so the loop ends by December and never reaches the 0
  // that DaysInAMonth gives for month 13.
  while (d >= DaysInAMonth(static_cast<Word>(y), m)) {
    d -= DaysInAMonth(static_cast<Word>(y), m);
    ++m;
  }
  year = static_cast<Word>(y);
  month = m;
  day = static_cast<Word>(d + 1);
}

void DecodeTime(TDateTime dt, Word& hour, Word& min, Word& sec, Word& msec) {
  Int64 d, t;
  ToTimeStamp(dt, d, t);
  msec = static_cast<Word>(t % 1000);
  t /= 1000;
  sec = static_cast<Word>(t % 60);
  t /= 60;
  min = static_cast<Word>(t % 60);
  hour = static_cast<Word>(t / 60);
}

void DecodeDateTime(TDateTime dt, Word& year, Word& month, Word& day, Word& hour, Word& min, Word& sec, Word& msec) {
  DecodeDate(dt, year, month, day);
  DecodeTime(dt, hour, min, sec, msec);
}

Integer DayOfWeek(TDateTime dt) {
  Int64 d, t;
  ToTimeStamp(dt, d, t);
  // Day 1, 0001-01-01, is a Monday and gives 2. Adding 7 keeps the remainder in 0..6 for negative
  // day counts, so the result is in 1..7 for dates DecodeDate turns into zeros too.
  return static_cast<Integer>(((d % 7) + 7) % 7 + 1);
}

TDateTime DateOf(TDateTime dt) { return std::trunc(dt); }
TDateTime TimeOf(TDateTime dt) { return std::fabs(dt - std::trunc(dt)); }

TDateTime Now() { return SystemClock().Now(); }

// Date and Time each read the clock; a caller needing both for one moment should split a single
// Now, or midnight may fall between the two.
TDateTime Date() { return std::trunc(Now()); }
TDateTime Time() { return TimeOf(Now()); }

Word CurrentYear() {
  Word y, m, d;
  DecodeDate(Now(), y, m, d);
  return y;
}

TDateTime IncMonth(TDateTime dt, Integer numberOfMonths) {
  Word y, m, d;
  DecodeDate(dt, y, m, d);
  // Months counted from year 0, so that adding carries into the year: 2023-01-31 plus 1 is 24277,
  // which is year 2023, month 2, and the day drops from 31 to 28.
  const Int64 months = static_cast<Int64>(y) * 12 + (m - 1) + numberOfMonths;
  // Keeps the year in 1..9999 before it is narrowed to Word. A date that decoded to zeros and
  // still passes this test has day 0, which EncodeDate refuses.
  if (months < 12 || months >= 10000 * 12) throw EConvertError(u"Invalid argument to date encode");
  const auto ny = static_cast<Word>(months / 12);
  const auto nm = static_cast<Word>(months % 12 + 1);
  const Word nd = std::min(d, DaysInAMonth(ny, nm));
  return ComposeDateTime(EncodeDate(ny, nm, nd), TimeOf(dt));
}

namespace {
// The moment in milliseconds: the whole part counts days (backwards before 1899-12-30), the fraction runs
// forward from that day's midnight.
Int64 DateUtilsMilliseconds(TDateTime dt) {
  const double days = std::trunc(dt);
  return static_cast<Int64>(days) * MSecsPerDay + static_cast<Int64>(std::nearbyint(std::fabs(dt - days) * MSecsPerDay));
}
Int64 DateUtilsSpan(TDateTime now, TDateTime then) {
  // Both moments are put on a continuous time line first. Subtracting the doubles would make -1.25
  // and 0 lie 30 hours apart; this way it is 18.
  const Int64 span = DateUtilsMilliseconds(now) - DateUtilsMilliseconds(then);
  return span < 0 ? -span : span;
}
}  // namespace

Int64 YearsBetween(TDateTime now, TDateTime then) {
  // An average year, not the calendar: 2023-01-01 to 2024-01-01 is 365 days and gives 0, while 366
  // days give 1.
  return static_cast<Int64>(static_cast<double>(DateUtilsSpan(now, then)) / (365.25 * MSecsPerDay));
}
Int64 MonthsBetween(TDateTime now, TDateTime then) {
  return static_cast<Int64>(static_cast<double>(DateUtilsSpan(now, then)) / (30.4375 * MSecsPerDay));
}
Int64 WeeksBetween(TDateTime now, TDateTime then) { return DateUtilsSpan(now, then) / (7 * MSecsPerDay); }
// Counts elapsed 24-hour spans, not midnights passed: 23:00 to 01:00 the next day is 0.
Int64 DaysBetween(TDateTime now, TDateTime then) { return DateUtilsSpan(now, then) / MSecsPerDay; }
Int64 HoursBetween(TDateTime now, TDateTime then) { return DateUtilsSpan(now, then) / (MSecsPerDay / 24); }
Int64 MinutesBetween(TDateTime now, TDateTime then) { return DateUtilsSpan(now, then) / 60000; }
Int64 SecondsBetween(TDateTime now, TDateTime then) { return DateUtilsSpan(now, then) / 1000; }
Int64 MilliSecondsBetween(TDateTime now, TDateTime then) { return DateUtilsSpan(now, then); }

Int64 DateTimeToUnix(TDateTime dt) {
  // Rounded to the nearest second, because the fraction of a whole second is inexact and
  // truncating could lose one. No time zone is applied, here or in UnixToDateTime.
  return static_cast<Int64>(std::nearbyint((dt - UnixDateDelta) * SecsPerDay));
}

TDateTime UnixToDateTime(Int64 seconds) {
  return static_cast<double>(seconds) / SecsPerDay + UnixDateDelta;
}

// ---- FormatDateTime -----------------------------------------------------------------------------------------

namespace {

// Used for one call: Append writes to FOut, which the caller then takes. The settings are held by
// reference and must outlive the object.
class TDateFormatter {
 public:
  TDateFormatter(TDateTime dt, const TFormatSettings& fs) : FDate(dt), FSettings(fs) {
    DecodeDateTime(dt, FYear, FMonth, FDay, FHour, FMin, FSec, FMSec);
  }

  void Append(StringView f, int level) {
    // Nested formats (ddddd inside a short date format ...) go two levels deep at most.
    if (level >= 2) return;
    ++level;
    Char lastToken = u' ';
    size_t i = 0;
    while (i < f.size()) {
      const Char starter = f[i++];
      Char token = UpCase(starter);
      if (token >= u'A' && token <= u'Z') {
        // m means minutes when the last pattern letter was an h; separators and quoted text do not
        // reset that. In hh:mm mm the second mm is a month again, since the first was recorded as
        // n.
        if (token == u'M' && lastToken == u'H') token = u'N';
        lastToken = token;
      }
      // Takes the rest of a run of the same character and returns its length. The case must match,
      // so yyYY is two runs.
      auto count = [&] {
        size_t c = 1;
        while (i < f.size() && f[i] == starter) {
          ++i;
          ++c;
        }
        return c;
      };
      switch (token) {
        case u'Y': {
          const size_t c = count();
          if (c <= 2)
            Number(FYear % 100, 2);
          else
            Number(FYear, 4);
          break;
        }
        case u'M': {
          const size_t c = count();
          if (c <= 2)
            Number(FMonth, c);
          else if (FMonth >= 1)
            FOut += c == 3 ? FSettings.ShortMonthNames[FMonth - 1] : FSettings.LongMonthNames[FMonth - 1];
          break;
        }
        case u'D': {
          const size_t c = count();
          const auto dow = static_cast<size_t>(DayOfWeek(FDate) - 1);
          switch (c) {
            case 1:
            case 2: Number(FDay, c); break;
            case 3: FOut += FSettings.ShortDayNames[dow]; break;
            case 4: FOut += FSettings.LongDayNames[dow]; break;
            case 5: Append(FSettings.ShortDateFormat, level); break;
            default: Append(FSettings.LongDateFormat, level); break;
          }
          break;
        }
        case u'H': {
          const size_t c = count();
          Word h = FHour;
          // i is already past the hour letters here. On the 12-hour clock 0 shows as 12 and 13 as
          // 1.
          if (TwelveHourAhead(f, i)) {
            if (h == 0)
              h = 12;
            else if (h > 12)
              h -= 12;
          }
          Number(h, std::min<size_t>(c, 2));
          break;
        }
        case u'N': Number(FMin, std::min<size_t>(count(), 2)); break;
        case u'S': Number(FSec, std::min<size_t>(count(), 2)); break;
        case u'Z': Number(FMSec, std::min<size_t>(count(), 3)); break;
        case u'T':
          Append(count() == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat, level);
          break;
        case u'C':
          count();
          Append(FSettings.ShortDateFormat, level);
          if (FHour || FMin || FSec || FMSec) {
            FOut.push_back(u' ');
            Append(FSettings.LongTimeFormat, level);
          }
          break;
        case u'A': {
          // Starts at the letter just read, so each branch below skips its marker's length less
          // one.
          const StringView rest = f.substr(i - 1);
          if (StartsText(u"AM/PM", rest)) {
            // Copied from the pattern, so its upper or lower case is kept; only ampm uses the
            // texts of the settings.
            FOut.append(rest.substr(FHour >= 12 ? 3 : 0, 2));
            i += 4;
          } else if (StartsText(u"A/P", rest)) {
            FOut.append(rest.substr(FHour >= 12 ? 2 : 0, 1));
            i += 2;
          } else if (StartsText(u"AMPM", rest)) {
            FOut += FHour < 12 ? FSettings.TimeAMString : FSettings.TimePMString;
            // Must be tested before AAA, which would match the same text.
            i += 3;
          } else if (StartsText(u"AAAA", rest)) {
            FOut += FSettings.LongDayNames[static_cast<size_t>(DayOfWeek(FDate) - 1)];
            i += 3;
          } else if (StartsText(u"AAA", rest)) {
            FOut += FSettings.ShortDayNames[static_cast<size_t>(DayOfWeek(FDate) - 1)];
            i += 2;
          } else {
            FOut.push_back(starter);
          }
          break;
        }
        case u'/':
          if (FSettings.DateSeparator) FOut.push_back(FSettings.DateSeparator);
          break;
        case u':':
          if (FSettings.TimeSeparator) FOut.push_back(FSettings.TimeSeparator);
          break;
        case u'\'':
        case u'"': {
          const size_t start = i;
          while (i < f.size() && f[i] != starter) ++i;
          FOut.append(f.substr(start, i - start));
          // Skips the closing quote; without one the text runs to the end of the pattern. The
          // other kind of quote inside is plain text.
          if (i < f.size()) ++i;
          break;
        }
        default:
          FOut.push_back(starter);
          break;
      }
    }
  }

  String FOut;

 private:
  void Number(Integer value, size_t digits) {
    String s = IntToStr(value);
    // Pads but never cuts: 7 ms is 7 with z and 007 with zzz, and 123 ms is 123 with both.
    if (s.size() < digits) s.insert(0, digits - s.size(), u'0');
    FOut += s;
  }

  // An hour shows on the 12-hour clock when an am/pm marker follows it before the next hour.
  static bool TwelveHourAhead(StringView f, size_t i) {
    bool quoted = false;
    for (; i < f.size(); ++i) {
      const Char c = f[i];
      if ((c == u'a' || c == u'A') && !quoted) {
        const StringView rest = f.substr(i);
        // The first a outside quotes decides, so a day name written as aaa before the marker
        // leaves the hour on the 24-hour clock.
        return StartsText(u"AM/PM", rest) || StartsText(u"A/P", rest) || StartsText(u"AMPM", rest);
      }
      if (c == u'h' || c == u'H') return false;
      if (c == u'\'' || c == u'"') quoted = !quoted;
    }
    return false;
  }

  TDateTime FDate;
  const TFormatSettings& FSettings;
  Word FYear = 0, FMonth = 0, FDay = 0, FHour = 0, FMin = 0, FSec = 0, FMSec = 0;
};

}  // namespace

String FormatDateTime(StringView format, TDateTime dt, const TFormatSettings& settings) {
  TDateFormatter f(dt, settings);
  f.Append(format.empty() ? StringView(u"C") : format, 0);
  // The move is needed: a member of a local object is not moved out by a plain return.
  return std::move(f.FOut);
}

String FormatDateTime(StringView format, TDateTime dt) { return FormatDateTime(format, dt, FormatSettings()); }
String DateTimeToStr(TDateTime dt) { return FormatDateTime(u"", dt); }
String DateToStr(TDateTime dt) { return FormatDateTime(FormatSettings().ShortDateFormat, dt); }
String TimeToStr(TDateTime dt) { return FormatDateTime(FormatSettings().LongTimeFormat, dt); }

// ---- Parsing ------------------------------------------------------------------------------------------------

namespace {

// Reads from Pos onward, skipping blanks before each item. A failed Date or TimeOfDay may leave
// Pos partway, so another attempt needs a new scanner.
class TDateScanner {
 public:
  TDateScanner(StringView s, const TFormatSettings& fs) : S(s), FS(fs) {}

  bool AtEnd() const { return Pos >= S.size(); }

  void Blanks() {
    while (Pos < S.size() && S[Pos] == u' ') ++Pos;
  }

  // Up to four digits (reading stops once the number reaches 1000).
  bool Number(Word& n, size_t& len) {
    Blanks();
    size_t i = Pos;
    Integer v = 0;
    while (i < S.size() && S[i] >= u'0' && S[i] <= u'9' && v < 1000) v = v * 10 + (S[i++] - u'0');
    if (i == Pos) return false;
    // Leading zeros count, so the year 0024 has length 4 and is not moved into the century window.
    len = i - Pos;
    Pos = i;
    n = static_cast<Word>(v);
    return true;
  }

  bool CharIs(Char c) {
    Blanks();
    if (Pos < S.size() && S[Pos] == c) {
      ++Pos;
      return true;
    }
    return false;
  }

  bool Text(StringView t) {
    Blanks();
    // An empty marker text in the settings must not match, or it would be found everywhere.
    if (t.empty() || !AnsiSameText(S.substr(Pos, t.size()), t)) return false;
    Pos += t.size();
    return true;
  }

  bool Date(TDateTime& value) {
    // The first day, month or year letter of the short date format settles the order: dd.mm.yyyy
    // is DMY. Without such a letter it stays MDY.
    enum { MDY, DMY, YMD } order = MDY;
    for (Char c : FS.ShortDateFormat) {
      const Char u = UpCase(c);
      if (u == u'D') {
        order = DMY;
        break;
      }
      if (u == u'M') break;
      if (u == u'Y' || u == u'E') {
        order = YMD;
        break;
      }
    }
    Word n1, n2, n3, y, m, d;
    size_t l1, l2, l3;
    if (!(Number(n1, l1) && CharIs(FS.DateSeparator) && Number(n2, l2))) return false;
    // A separator after the second number requires a third.
    if (CharIs(FS.DateSeparator)) {
      if (!Number(n3, l3)) return false;
      size_t yearLen;
      switch (order) {
        case MDY: y = n3, yearLen = l3, m = n1, d = n2; break;
        case DMY: y = n3, yearLen = l3, m = n2, d = n1; break;
        default: y = n1, yearLen = l1, m = n2, d = n3; break;
      }
      if (yearLen <= 2) {
        const Integer window = FS.TwoDigitYearCenturyWindow;
        // The window is the hundred years from base on. With a window of 50 in 2024 base is 1974:
        // 80 becomes 1980, and 30 becomes 1930, then 2030. A window of 0 keeps base's century.
        const Integer base = CurrentYear() - window;
        Integer full = y + base / 100 * 100;
        if (window > 0 && full < base) full += 100;
        y = static_cast<Word>(full);
      }
    } else {
      // Without a year the current one is used, and a year-first order reads month before day.
      y = CurrentYear();
      if (order == DMY)
        d = n1, m = n2;
      else
        m = n1, d = n2;
    }
    // Allows a separator after a complete date, as in 31.12.2024.
    CharIs(FS.DateSeparator);
    Blanks();
    return TryEncodeDate(y, m, d, value);
  }

  bool TimeOfDay(TDateTime& value) {
    Integer baseHour = -1;
    if (Text(FS.TimeAMString) || Text(u"AM"))
      baseHour = 0;
    else if (Text(FS.TimePMString) || Text(u"PM"))
      baseHour = 12;
    if (baseHour >= 0) Blanks();
    Word hour, min = 0, sec = 0, msec = 0;
    size_t len;
    if (!Number(hour, len)) return false;
    if (CharIs(FS.TimeSeparator)) {
      if (!Number(min, len)) return false;
      if (CharIs(FS.TimeSeparator)) {
        if (!Number(sec, len)) return false;
        // The digits are a number of milliseconds, not a decimal fraction: .5 is 5 ms.
        if (CharIs(FS.DecimalSeparator) && !Number(msec, len)) return false;
      }
    }
    // Looked for only when no marker came first; a second one stays unread and fails the caller's
    // AtEnd test.
    if (baseHour < 0) {
      if (Text(FS.TimeAMString) || Text(u"AM"))
        baseHour = 0;
      else if (Text(FS.TimePMString) || Text(u"PM"))
        baseHour = 12;
    }
    if (baseHour >= 0) {
      // With a marker the hour must be 1..12. 12 counts as 0 before the offset, so 12 AM is 0, 12
      // PM is 12 and 1 PM is 13.
      if (hour == 0 || hour > 12) return false;
      if (hour == 12) hour = 0;
      hour = static_cast<Word>(hour + baseHour);
    }
    Blanks();
    return TryEncodeTime(hour, min, sec, msec, value);
  }

  StringView S;
  const TFormatSettings& FS;
  size_t Pos = 0;
};

}  // namespace

bool TryStrToDate(StringView s, TDateTime& value, const TFormatSettings& settings) {
  TDateScanner sc(s, settings);
  TDateTime v;
  if (!sc.Date(v) || !sc.AtEnd()) return false;
  value = v;
  return true;
}

bool TryStrToTime(StringView s, TDateTime& value, const TFormatSettings& settings) {
  TDateScanner sc(s, settings);
  TDateTime v;
  if (!sc.TimeOfDay(v) || !sc.AtEnd()) return false;
  value = v;
  return true;
}

bool TryStrToDateTime(StringView s, TDateTime& value, const TFormatSettings& settings) {
  TDateScanner sc(s, settings);
  TDateTime d, t = 0;
  // A date, optionally followed by a time; text after the time is not accepted.
  if (sc.Date(d) && (sc.AtEnd() || (sc.TimeOfDay(t) && sc.AtEnd()))) {
    value = ComposeDateTime(d, t);
    return true;
  }
  // Starts again from the beginning of the text, so a time alone is accepted and gives a value on
  // day 0.
  return TryStrToTime(s, value, settings);
}

bool TryStrToDate(StringView s, TDateTime& value) { return TryStrToDate(s, value, FormatSettings()); }
bool TryStrToTime(StringView s, TDateTime& value) { return TryStrToTime(s, value, FormatSettings()); }
bool TryStrToDateTime(StringView s, TDateTime& value) { return TryStrToDateTime(s, value, FormatSettings()); }

TDateTime StrToDate(StringView s) {
  TDateTime v;
  if (!TryStrToDate(s, v)) throw EConvertError(u"'" + String(s) + u"' is not a valid date");
  return v;
}

TDateTime StrToTime(StringView s) {
  TDateTime v;
  if (!TryStrToTime(s, v)) throw EConvertError(u"'" + String(s) + u"' is not a valid time");
  return v;
}

TDateTime StrToDateTime(StringView s) {
  TDateTime v;
  if (!TryStrToDateTime(s, v)) throw EConvertError(u"'" + String(s) + u"' is not a valid date and time");
  return v;
}

}  // namespace Kestrix
