/*
 * Supplies the current time in UTC, writes dates as ISO 8601 text and parses date text strictly
 * against a format. The parser cuts the format into tokens with TokenizeFormat and walks one
 * 1-based position through the text: a letter token reads its digits through ReadDigitString,
 * other tokens must match literally. Nothing is kept between calls, but the clock and the
 * machine's time zone influence the results.
 */
#include "Core/Utils/Kestrix.Core.Utils.DateTime.h"

#include <cmath>
#include <ctime>

#include "RTL/Clock.h"
#include "RTL/LocalTime.h"

namespace Kestrix {

TDateTime TDateTimeUtils::UtcNow() { return Clock().UtcNow(); }

// The whole part of a TDateTime counts days and the fraction is the time of day, so cutting the
// fraction leaves midnight.
TDateTime TDateTimeUtils::UtcToday() { return std::trunc(UtcNow()); }

Integer TDateTimeUtils::LocalOffsetMinutes(TDateTime aLocal) {
  return static_cast<Integer>(LocalOffsetAtLocal(WallTimeSeconds(aLocal)) / 60);
}

// The text is built with its "Z" first; a local time with an offset then has that letter exchanged
// for sign, hours and minutes. The clock fields are written as given and are not shifted to UTC.
String TDateTimeUtils::DateToISO8601(TDateTime aDate, bool aInputIsUTC) {
  Word y, m, d, h, n, s, ms;
  DecodeDateTime(aDate, y, m, d, h, n, s, ms);
  String result = Format(u"%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3dZ", {y, m, d, h, n, s, ms});
  if (aInputIsUTC) return result;
  const long minutes = LocalOffsetMinutes(aDate);
  if (minutes == 0) return result;
  // The sign is written on its own, so both parts come from the absolute value: -210 gives "-",
  // 210 / 60 = 3 and 210 % 60 = 30, hence "-03:30".
  const long absMinutes = minutes < 0 ? -minutes : minutes;
  result.pop_back();
  return Format(u"%s%s%.02d:%.02d",
                {result, minutes > 0 ? u"+" : u"-", static_cast<Integer>(absMinutes / 60),
                 static_cast<Integer>(absMinutes % 60)});
}

String TDateTimeUtils::QuoteSeparators(StringView format) {
  String text(format);
  // Unquoting comes first, otherwise a separator that is quoted already would get a second pair of
  // quotes. quoted[1] is the separator between the two quote characters.
  for (const char16_t* quoted : {u"\":\"", u"':'", u"\"/\"", u"'/'"})
    text = StringReplaceAll(text, quoted, String(1, quoted[1]));
  text = StringReplaceAll(text, u":", u"\":\"");
  return StringReplaceAll(text, u"/", u"\"/\"");
}

namespace {
bool IsFormatLetter(Char c) {
  return c == u'M' || c == u'd' || c == u'h' || c == u'n' || c == u's' || c == u'y';
}
}  // namespace

// "yyyy-MM-dd" gives "yyyy", "-", "MM", "-", "dd". Joined together the tokens are the format
// again, as each character lands in exactly one of them.
TStringDynArray TDateTimeUtils::TokenizeFormat(StringView format) {
  TStringDynArray tokens;
  size_t i = 0;
  while (i < format.size()) {
    const Char c = format[i];
    size_t j = i + 1;
    if (IsFormatLetter(c)) {
      while (j < format.size() && format[j] == c) ++j;
    } else {
      while (j < format.size() && !IsFormatLetter(format[j])) ++j;
    }
    tokens.emplace_back(format.substr(i, j - i));
    i = j;
  }
  return tokens;
}

// Tries the lengths from short to long and remembers the last one in range. With 1..2 digits and a
// range of 1..12, "05" is 0 at length 1 (too small, go on) and 5 at length 2; "31" is 3 and then
// 31, too large, so 3 is read and the "1" stays. On failure pos and value are unchanged.
bool TDateTimeUtils::ReadDigitString(StringView s, Integer& pos, Integer minLength, Integer maxLength,
                                     Integer minValue, Integer maxValue, Integer& value) {
  if (pos < 1) return false;
  Integer found = -1, foundLength = 0;
  const auto start = static_cast<size_t>(pos - 1);
  for (Integer len = minLength; len <= maxLength; ++len) {
    if (len < 1 || start + static_cast<size_t>(len) > s.size()) break;
    Int64 v = 0;
    bool digits = true;
    for (size_t k = start; k < start + static_cast<size_t>(len); ++k) {
      if (s[k] < u'0' || s[k] > u'9') {
        digits = false;
        break;
      }
      v = v * 10 + (s[k] - u'0');
    }
    // More digits can neither repair a non-digit nor make the number smaller, so longer readings
    // are not tried.
    if (!digits || v > maxValue) break;
    if (v >= minValue) {
      found = static_cast<Integer>(v);
      foundLength = len;
    }
  }
  if (found < 0) return false;
  pos += foundLength;
  value = found;
  return true;
}

bool TDateTimeUtils::TryStrToDateExact(StringView s, StringView dateFormat, Integer pivotYear, TDateTime& value) {
  if (s.empty() || dateFormat.empty()) return false;
  // -1 marks a field that was not read, which keeps it apart from a real 0 such as midnight.
  Integer year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;
  Integer pos = 1;
  const Integer thisYear = CurrentYear();
  // The pivot step of the one- and two-digit years.
  auto applyPivot = [&] {
    // With 2024 as the current year, a pivotYear of 20 becomes 2044: "30" stays 2030, while "50"
    // is first 2050, lies past the pivot and becomes 1950.
    if (pivotYear >= 0 && pivotYear <= 99) pivotYear += thisYear;
    if (pivotYear < year) year -= 100;
  };
  for (const String& t : TokenizeFormat(dateFormat)) {
    bool ok;
    Integer v = 0;
    if (t == u"h") {
      ok = ReadDigitString(s, pos, 1, 2, 0, 23, hour);
    } else if (t == u"hh") {
      ok = ReadDigitString(s, pos, 2, 2, 0, 23, hour);
    } else if (t == u"n") {
      ok = ReadDigitString(s, pos, 1, 2, 0, 59, minute);
    } else if (t == u"nn") {
      ok = ReadDigitString(s, pos, 2, 2, 0, 59, minute);
    } else if (t == u"s") {
      ok = ReadDigitString(s, pos, 1, 2, 0, 59, second);
    } else if (t == u"ss") {
      ok = ReadDigitString(s, pos, 2, 2, 0, 59, second);
    } else if (t == u"M") {
      ok = ReadDigitString(s, pos, 1, 2, 1, 12, month);
    } else if (t == u"MM") {
      ok = ReadDigitString(s, pos, 2, 2, 1, 12, month);
    } else if (t == u"d" || t == u"dd") {
      Integer bound = 31;
      // The day's limit depends on what was read before it. Without a month it is 31, and
      // TryEncodeDate below has the last word; without a year the leap year 2000 stands in, so
      // that 29 February gets through.
      if (month > 0) bound = DaysInAMonth(static_cast<Word>(year >= 0 ? year : 2000), static_cast<Word>(month));
      ok = ReadDigitString(s, pos, t.size() == 1 ? 1 : 2, 2, 1, bound, day);
    } else if (t == u"yyyy" || t == u"yyyyy") {
      ok = ReadDigitString(s, pos, 4, 4, 0, 9999, year);
    } else if (t == u"yy") {
      ok = ReadDigitString(s, pos, 2, 2, 0, 99, v);
      if (ok) {
        year = thisYear / 100 * 100 + v;
        applyPivot();
      }
    } else if (t == u"y") {
      ok = ReadDigitString(s, pos, 1, 1, 0, 9, v);
      if (ok) {
        year = thisYear / 10 * 10 + v;
        applyPivot();
      }
    } else if (t == u"MMM" || t == u"MMMM" || t == u"ddd" || t == u"dddd" || t == u"yyy") {
      ok = false;  // names of months and days are not read
    } else {
      // pos is at most one past the end of s, so substr cannot throw here; it gives a short or
      // empty piece, which does not match.
      ok = s.substr(static_cast<size_t>(pos - 1), t.size()) == t;
      if (ok) pos += static_cast<Integer>(t.size());
    }
    if (!ok) return false;
  }
  // Text left over after the last token makes the parse fail.
  if (static_cast<size_t>(pos) != s.size() + 1) return false;
  // Year, month and day are all required, so a format with only a time part fails.
  if (year < 0 || month < 0 || day < 0) return false;
  TDateTime date;
  if (!TryEncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day), date)) return false;
  if (hour < 0) {
    value = date;
    return true;
  }
  TDateTime time;
  const Word h = static_cast<Word>(hour);
  const Word n = static_cast<Word>(minute >= 0 ? minute : 0);
  // Seconds count only when minutes were read too; a missing minute or second becomes 0.
  const Word sec = static_cast<Word>(minute >= 0 && second >= 0 ? second : 0);
  if (!TryEncodeTime(h, n, sec, 0, time)) return false;
  // Before 1899-12-30 the time counts away from zero, as everywhere else.
  value = ComposeDateTime(date, time);
  return true;
}

}  // namespace Kestrix
