/*
 * Serves the YAML and JSON library with a table of character classes, JSON escaping and the
 * conversion between TDateTime and ISO 8601 text. The JSON functions share the EscapeInto
 * template, which cuts a text into untouched runs and escapes and passes both to a sink, so they
 * differ in the target and not in the rules. The four public date functions are thin calls of
 * DateToISO and ISOToDate with a flag that says whether the TDateTime is UTC or local. The class
 * table and the prepared space strings are built once, on first use; date results also depend on
 * the zone of the machine.
 */
#include "Libraries/YAML/Kestrix.YAML.Utils.h"

#include <unicode/uchar.h>

#include <array>
#include <cmath>
#include <ctime>

#include "Core/Utils/Kestrix.Core.Utils.DateTime.h"
#include "Libraries/YAML/Kestrix.YAML.StreamWriter.h"
#include "RTL/DateUtils.h"
#include "RTL/LocalTime.h"
#include "RTL/StringBuilder.h"

namespace Kestrix {

const Word* CharClassTable() {
  // 65536 entries cover every value of a 16-bit Char, so a lookup needs no range check. Units not
  // set below stay 0 and belong to no class, letters outside ASCII included.
  static const std::array<Word, 65536> table = [] {
    std::array<Word, 65536> t{};
    t[u' '] |= ccWhitespace;
    t[u'\t'] |= ccWhitespace;
    // Line breaks get a class of their own and not ccWhitespace, so code that skips both has to
    // test for both.
    t[u'\n'] |= ccLineBreak;
    t[u'\r'] |= ccLineBreak;
    // Classes add up by OR over the following loops: '7' ends as digit, hex digit, alphanumeric,
    // identifier and octal digit, and '1' as binary digit too.
    for (Char c = u'0'; c <= u'9'; ++c) t[c] |= ccDigit | ccHexDigit | ccAlphaNumeric | ccIdentifier;
    for (Char c = u'0'; c <= u'7'; ++c) t[c] |= ccOctalDigit;
    t[u'0'] |= ccBinaryDigit;
    t[u'1'] |= ccBinaryDigit;
    for (Char c = u'A'; c <= u'Z'; ++c) t[c] |= ccLetter | ccAlphaNumeric | ccIdentifier;
    for (Char c = u'a'; c <= u'z'; ++c) t[c] |= ccLetter | ccAlphaNumeric | ccIdentifier;
    for (Char c = u'A'; c <= u'F'; ++c) t[c] |= ccHexDigit;
    for (Char c = u'a'; c <= u'f'; ++c) t[c] |= ccHexDigit;
    t[u'_'] |= ccIdentifier;
    // '-' and '_' may stand in an identifier but are not alphanumeric in this table.
    t[u'-'] |= ccIdentifier;
    return t;
  }();
  return table.data();
}

// Sees one UTF-16 unit at a time. Half of a surrogate pair is no letter by its category, so
// letters beyond U+FFFF give false.
bool TYAMLCharUtils::IsAlpha(Char c) { return u_isalpha(c) != 0; }

// Counts '_' as alphanumeric, which ccAlphaNumeric of the table does not; the two tests are not
// interchangeable.
bool TYAMLCharUtils::IsAlphaNumeric(Char c) { return c == u'_' || u_isalnum(c) != 0; }

String TYAMLCharUtils::SpaceStr(Integer count) {
  // The index is the length, hence 33 entries for 0 to 32 spaces; longer strings are made on each
  // call.
  static const std::array<String, 33> prepared = [] {
    std::array<String, 33> a;
    for (Integer i = 0; i <= 32; ++i) a[static_cast<size_t>(i)] = String(static_cast<size_t>(i), u' ');
    return a;
  }();
  if (count < 1) return String();
  if (count <= 32) return prepared[static_cast<size_t>(count)];
  return String(static_cast<size_t>(count), u' ');
}

String TYAMLCharUtils::StringOfChar(Char c, Integer count) { return Kestrix::StringOfChar(c, count); }

namespace {
bool IsHigh(Char c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(Char c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendUnicodeEscape(String& out, Char c) {
  static const char16_t* digits = u"0123456789ABCDEF";
  out += u"\\u";
  out += digits[(c >> 12) & 15];
  out += digits[(c >> 8) & 15];
  out += digits[(c >> 4) & 15];
  out += digits[c & 15];
}

// Escapes text into out; the callers differ only in where the pieces go.
template <class Sink>
void EscapeInto(StringView text, Sink&& sink) {
  String piece;
  // text[runStart, i) is what has been passed over but not yet handed to the sink. For a"b the
  // sink gets a, then \", then b from the last flush.
  size_t runStart = 0;
  auto flushRun = [&](size_t end) {
    if (end > runStart) sink(text.substr(runStart, end - runStart));
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const Char c = text[i];
    // Everything from 32 up passes unchanged except the quote, the backslash and surrogates, so
    // DEL and other non-ASCII units stay as they are.
    if (c >= 32 && c != u'"' && c != u'\\' && !IsHigh(c) && !IsLow(c)) continue;
    flushRun(i);
    piece.clear();
    switch (c) {
      case u'"': piece = u"\\\""; break;
      case u'\\': piece = u"\\\\"; break;
      case 8: piece = u"\\b"; break;
      case 9: piece = u"\\t"; break;
      case 10: piece = u"\\n"; break;
      case 12: piece = u"\\f"; break;
      case 13: piece = u"\\r"; break;
      default:
        AppendUnicodeEscape(piece, c);
        if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
          ++i;
          AppendUnicodeEscape(piece, text[i]);
        }
    }
    // The sink receives a view of piece, which the next escape overwrites, so it must copy the
    // text at once.
    sink(StringView(piece));
    runStart = i + 1;
  }
  flushRun(text.size());
}
}  // namespace

String TYAMLCharUtils::EscapeStringForJSON(StringView text) {
  String out;
  out.reserve(text.size());
  EscapeInto(text, [&](StringView s) { out.append(s); });
  return out;
}

void TYAMLCharUtils::EscapeStringForJSON(StringView text, TStringBuilder& builder) {
  EscapeInto(text, [&](StringView s) { builder.Append(s); });
}

// Adds no surrounding quotes; the caller puts them around the result.
void TYAMLCharUtils::AppendStringForJSON(StringView text, String& out) {
  EscapeInto(text, [&](StringView s) { out.append(s); });
}

void TYAMLCharUtils::AppendStringForJSON(StringView text, std::string& out) {
  // Plain ASCII, most texts, is narrowed in one pass. Otherwise the escapes are ASCII and every surrogate is
  // escaped, so the runs convert to UTF-8 as they stand.
  size_t plain = 0;
  while (plain < text.size() && text[plain] >= 32 && text[plain] < 0x80 && text[plain] != u'"' &&
         text[plain] != u'\\')
    ++plain;
  if (plain == text.size()) {
    // Lossless, as each unit is below 0x80 here. An empty text ends here too and appends nothing.
    out.append(text.begin(), text.end());
    return;
  }
  EscapeInto(text, [&](StringView s) { AppendStringToUTF8(out, s); });
}

void TYAMLCharUtils::EscapeStringForJSONToWriter(StringView text, TYAMLStreamWriter& writer) {
  EscapeInto(text, [&](StringView s) { writer.Write(String(s)); });
}

void TStringBuilderHelper::Reset(TStringBuilder& builder) { builder.Clear(); }

// ---- ISO 8601 ---------------------------------------------------------------------------------------------

namespace {

// A TDateTime counts days, so minutes are divided by this: 90 minutes are 0.0625.
constexpr double MinutesPerDay = 1440.0;

// Expects local wall-clock time, whereas LocalOffsetAtUTC expects a UTC instant. Near a
// daylight-saving change the same number can give different offsets, so choose by what the value
// is.
Integer LocalOffsetAtLocal(TDateTime value) { return TDateTimeUtils::LocalOffsetMinutes(value); }

// The zone's offset in whole minutes at a UTC instant.
Integer LocalOffsetAtUTC(TDateTime value) { return static_cast<Integer>(LocalOffset(DateTimeToUnix(value)) / 60); }

String DateToISO(TDateTime value, bool utc) {
  // Zero stands for no date and gives an empty text, which ISOToDate turns back into zero.
  if (value == 0) return String();
  Word y, m, d, h, n, s, ms;
  DecodeDateTime(value, y, m, d, h, n, s, ms);
  const TFormatSettings& fs = FormatSettings();
  String text = ms != 0 ? Format(u"%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3d", {y, m, d, h, n, s, ms}, fs)
                        : Format(u"%.4d-%.2d-%.2dT%.2d:%.2d:%.2d", {y, m, d, h, n, s}, fs);
  // Adds the designator without shifting anything: the value must be in UTC already.
  if (utc) return text + u"Z";
  const Integer offset = LocalOffsetAtLocal(value);
  if (offset == 0) return text;
  // The sign is written apart from the magnitude, since / and % would both turn negative: -330
  // becomes 330 and then -05:30.
  const Integer a = offset < 0 ? -offset : offset;
  return Format(u"%s%s%.02d:%.02d", {text, offset > 0 ? u"+" : u"-", a / 60, a % 60}, fs);
}

Integer IntDef(StringView s, Integer def) { return StrToIntDef(s, def); }

// Cuts the zone off the end first, then splits date and time, checks the ranges and applies the
// zone last. Without a designator the text is taken as local time.
TDateTime ISOToDate(const String& input, bool toUTC) {
  if (input.empty()) return 0;
  String text = Trim(input);
  // The zone designator, scanning from the end.
  bool hasZone = false;
  Integer zoneMinutes = 0;
  for (size_t i = text.size(); i-- > 0;) {
    const Char c = text[i];
    // A '-' counts as a zone sign from index 10 on, past the dashes of the date: in 2024-05-06 the
    // last one is at 7, in 2024-05-06T10:00-05:00 the zone starts at 16.
    if (c == u'+' || c == u'Z' || (c == u'-' && i + 1 > 10)) {
      const String zone = text.substr(i);
      text.erase(i);
      hasZone = true;
      if (zone != u"Z") {
        const String rest = zone.substr(1);
        Integer hours = 0, minutes = 0;
        const size_t colon = rest.find(u':');
        if (colon != String::npos) {
          hours = IntDef(rest.substr(0, colon), 0);
          // Copy counts from 1 and find from 0: in 05:30 the colon is at 2, so the minutes start
          // at 4, and +05:30 gives 330.
          minutes = IntDef(Copy(rest, static_cast<Int64>(colon) + 2, 2), 0);
        } else {
          hours = IntDef(Copy(rest, 1, 2), 0);
          if (rest.size() >= 4) minutes = IntDef(Copy(rest, 3, 2), 0);
        }
        zoneMinutes = hours * 60 + minutes;
        if (zone[0] == u'-') zoneMinutes = -zoneMinutes;
      }
      break;
    }
  }
  String datePart = text, timePart;
  bool hasTime = false;
  size_t split = text.find_first_of(u"Tt");
  if (split == String::npos) split = text.find(u' ');
  if (split != String::npos) {
    datePart = text.substr(0, split);
    timePart = text.substr(split + 1);
    hasTime = true;
  }
  Integer year, month, day;
  // Without dashes the date must be exactly YYYYMMDD, as the fixed positions below rely on it.
  if (datePart.find(u'-') == String::npos) {
    if (datePart.size() != 8) throw Exception(u"Invalid ISO 8601 date format: " + input);
    year = IntDef(Copy(datePart, 1, 4), 0);
    month = IntDef(Copy(datePart, 5, 2), 1);
    day = IntDef(Copy(datePart, 7, 2), 1);
  } else {
    // A missing month or day falls back to 1, so 2024-05 means 1 May. An unreadable year becomes
    // 0, which the range check rejects.
    year = IntDef(Copy(datePart, 1, 4), 0);
    month = IntDef(Copy(datePart, 6, 2), 1);
    day = IntDef(Copy(datePart, 9, 2), 1);
  }
  Integer hour = 0, minute = 0, second = 0, msec = 0;
  if (hasTime) {
    size_t frac = timePart.find(u'.');
    if (frac == String::npos) frac = timePart.find(u',');
    if (frac != String::npos) {
      // Keeps at most three digits and cuts the rest without rounding: .12345 gives 123, while .5
      // is scaled from 5 to 500.
      String digits;
      for (size_t i = frac + 1; i < timePart.size() && digits.size() < 3 && timePart[i] >= u'0' && timePart[i] <= u'9';
           ++i)
        digits += timePart[i];
      if (!digits.empty()) {
        msec = IntDef(digits, 0);
        for (size_t k = digits.size(); k < 3; ++k) msec *= 10;
      }
      // The fraction has to go before the length tests below, which tell from the size whether
      // minutes and seconds are there.
      timePart.erase(frac);
    }
    const Int64 len = static_cast<Int64>(timePart.size());
    if (timePart.find(u':') == String::npos) {
      hour = IntDef(Copy(timePart, 1, 2), 0);
      if (len > 3) minute = IntDef(Copy(timePart, 3, 2), 0);
      if (len > 5) second = IntDef(Copy(timePart, 5, 2), 0);
    } else {
      hour = IntDef(Copy(timePart, 1, 2), 0);
      if (len > 4) minute = IntDef(Copy(timePart, 4, 2), 0);
      if (len > 7) second = IntDef(Copy(timePart, 7, 2), 0);
    }
  }
  // Checked before the casts to Word, where a negative number would wrap. A day such as 31 April
  // passes here and is left to EncodeDate, whose exception is wrapped with the input text.
  if (year <= 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
    throw Exception(u"Invalid date/time values in ISO 8601 string: " + input);
  TDateTime value;
  try {
    value = EncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day));
    if (hour != 0 || minute != 0 || second != 0 || msec != 0)
      value = ComposeDateTime(value, EncodeTime(static_cast<Word>(hour), static_cast<Word>(minute),
                                                static_cast<Word>(second), static_cast<Word>(msec)));
  } catch (const Exception& e) {
    throw Exception(u"Error creating datetime from ISO 8601 string \"" + input + u"\": " + e.Message());
  }
  if (hasZone) {
    // Subtracting the offset gives UTC: 12:00+02:00 is 10:00.
    if (toUTC) return value - zoneMinutes / MinutesPerDay;
    if (zoneMinutes != 0) {
      // Goes through UTC so that the local offset is the one in force at that instant, not the one
      // named in the text.
      const TDateTime utc = value - zoneMinutes / MinutesPerDay;
      return utc + LocalOffsetAtUTC(utc) / MinutesPerDay;
    }
    return value + LocalOffsetAtUTC(value) / MinutesPerDay;
  }
  if (toUTC) return value - LocalOffsetAtLocal(value) / MinutesPerDay;
  return value;
}

}  // namespace

String TYAMLDateUtils::LocalDateToISO8601Str(TDateTime value) { return DateToISO(value, false); }
String TYAMLDateUtils::UTCDateToISO8601Str(TDateTime value) { return DateToISO(value, true); }
TDateTime TYAMLDateUtils::ISO8601StrToLocalDateTime(const String& text) { return ISOToDate(text, false); }
TDateTime TYAMLDateUtils::ISO8601StrToUTCDateTime(const String& text) { return ISOToDate(text, true); }

}  // namespace Kestrix
