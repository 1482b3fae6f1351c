/*
 * Checks the parsing and formatting of dates by explicit patterns. TokenizeFormat cuts a pattern
 * into pieces, ReadDigitString reads a number within limits, and TryStrToDateExact is tested for
 * the parse of a whole text, including how short years find their century. The remaining tests
 * cover ISO 8601 output, the UTC clock and separators that ignore the format settings. Results
 * that depend on the local zone are tested inside a TZone scope, so the machine's own zone doesn't
 * matter.
 */
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "Core/Utils/Kestrix.Core.Utils.DateTime.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using TZone = Testing::TScopedTimeZone;

// A run of one pattern letter becomes a token, and everything up to the next pattern letter stays
// together as one literal. Thus "yyyyMMdd" splits without separators, while ".mm.YYYY" is a single
// piece.
TEST(DateTimeUtils, TokenizeFormat) {
  struct Case {
    String format;
    TStringDynArray tokens;
  } cases[] = {
      {u"", {}},
      {u"y", {u"y"}},
      {u"yyyy-MM-dd", {u"yyyy", u"-", u"MM", u"-", u"dd"}},
      {u"yyyyMMdd hh:nn:ss", {u"yyyy", u"MM", u"dd", u" ", u"hh", u":", u"nn", u":", u"ss"}},
      {u"dd.mm.YYYY", {u"dd", u".mm.YYYY"}},  // m, H, D, Y are ordinary characters
      {u"MMd", {u"MM", u"d"}},
      {u"at h", {u"at ", u"h"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.tokens, TDateTimeUtils::TokenizeFormat(c.format)) << StringToUTF8(c.format);
}

// Positions count from 1. The longest reading up to maxLen is tried first, then shorter ones down
// to minLen. On success the position moves past the digits, and on failure it stays where it was.
TEST(DateTimeUtils, ReadDigitString) {
  struct Case {
    String s;
    Integer pos, minLen, maxLen, minVal, maxVal;
    bool ok;
    Integer value, newPos;
  } cases[] = {
      {u"2024", 1, 4, 4, 0, 9999, true, 2024, 5},
      {u"7x", 1, 1, 2, 0, 23, true, 7, 2},
      {u"23", 1, 1, 2, 0, 23, true, 23, 3},
      {u"24", 1, 1, 2, 0, 23, true, 2, 2},    // 24 is too big: the shorter reading wins
      {u"0", 1, 1, 2, 1, 12, false, 0, 1},    // below the minimum
      {u"12", 2, 2, 2, 0, 99, false, 0, 2},   // too few characters left
      {u"a1", 1, 1, 2, 0, 99, false, 0, 1},
      {u"x05", 2, 1, 2, 1, 31, true, 5, 4},
  };
  for (const auto& c : cases) {
    Integer pos = c.pos, value = -1;
    EXPECT_EQ(c.ok, TDateTimeUtils::ReadDigitString(c.s, pos, c.minLen, c.maxLen, c.minVal, c.maxVal, value))
        << StringToUTF8(c.s);
    EXPECT_EQ(c.newPos, pos) << StringToUTF8(c.s);
    // After a failure only the position is checked, so the 0 in the value column of those rows
    // means nothing.
    if (c.ok) {
      EXPECT_EQ(c.value, value) << StringToUTF8(c.s);
    }
  }
}

// The text must match to its last character, name the whole date and exist in the calendar, so
// "12:30" and 29 February 2023 both fail. Patterns with month or day names are refused. A single
// letter takes one or two digits ("yyyy-M-d" reads both 2 and 12), while a doubled one needs
// exactly two.
TEST(DateTimeUtils, TryStrToDateExact) {
  struct Case {
    String s, format;
    bool ok;
    TDateTime value;
  } cases[] = {
      {u"2024-02-29", u"yyyy-MM-dd", true, EncodeDate(2024, 2, 29)},
      {u"2023-02-29", u"yyyy-MM-dd", false, 0},
      {u"2024-2-9", u"yyyy-MM-dd", false, 0},
      {u"2024-2-9", u"yyyy-M-d", true, EncodeDate(2024, 2, 9)},
      {u"2024-12-31", u"yyyy-M-d", true, EncodeDate(2024, 12, 31)},
      {u"31/04/2024", u"dd/MM/yyyy", false, 0},
      {u"29/02/2023", u"dd/MM/yyyy", false, 0},
      {u"02/29/2023", u"MM/dd/yyyy", false, 0},
      {u"2024-01-01 7", u"yyyy-MM-dd h", true, EncodeDateTime(2024, 1, 1, 7, 0, 0, 0)},
      {u"2024-01-01 7 ", u"yyyy-MM-dd h", false, 0},
      {u"2024-01-01x", u"yyyy-MM-dd", false, 0},
      {u"2024-01-01 07:08", u"yyyy-MM-dd hh:nn", true, EncodeDateTime(2024, 1, 1, 7, 8, 0, 0)},
      {u"20240101T235958", u"yyyyMMddThhnnss", true, EncodeDateTime(2024, 1, 1, 23, 59, 58, 0)},
      {u"2024-01-01 24", u"yyyy-MM-dd hh", false, 0},
      {u"12:30", u"hh:nn", false, 0},
      {u"01-Jan-2024", u"dd-MMM-yyyy", false, 0},
      {u"Friday 01/03/2024", u"dddd dd/MM/yyyy", false, 0},
      {u"0000-01-01", u"yyyy-MM-dd", false, 0},
      {u"1850-06-15 18", u"yyyy-MM-dd h", true, EncodeDateTime(1850, 6, 15, 18, 0, 0, 0)},
      {u"", u"yyyy", false, 0},
      {u"2024", u"", false, 0},
  };
  for (const auto& c : cases) {
    // An unlikely start value, so a success that never sets the result can't pass by chance.
    TDateTime v = -12345;
    EXPECT_EQ(c.ok, TDateTimeUtils::TryStrToDateExact(c.s, c.format, 50, v))
        << StringToUTF8(c.s) << " / " << StringToUTF8(c.format);
    if (c.ok) {
      EXPECT_EQ(c.value, v) << StringToUTF8(c.s);
    }
  }
}

TEST(DateTimeUtils, PivotYears) {
  const Integer year = CurrentYear();
  auto yearOf = [](StringView s, StringView f, Integer pivot) {
    TDateTime v;
    EXPECT_TRUE(TDateTimeUtils::TryStrToDateExact(s, f, pivot, v)) << StringToUTF8(s);
    Word y, m, d;
    DecodeDate(v, y, m, d);
    return static_cast<Integer>(y);
  };
  // A pivot of 0..99 counts from this year: a year past this year + pivot goes back a century.
  auto twoDigits = [](Integer y) { return Format(u"%.2d-01-01", {y % 100}); };
  EXPECT_EQ(year, yearOf(twoDigits(year), u"yy-MM-dd", 0));
  // In 2025, for instance, "26" would first mean 2026. That is past 2025 + 0, so it becomes 1926,
  // which is 2025 - 99.
  EXPECT_EQ(year - 99, yearOf(twoDigits(year + 1), u"yy-MM-dd", 0));
  // In a year such as 2099 the next year's digits are "00", which are read as 2000 and not 2100,
  // so the expectation wouldn't hold.
  if (year % 100 != 99) {
    EXPECT_EQ(year + 1, yearOf(twoDigits(year + 1), u"yy-MM-dd", 1));
  }
  // A larger pivot is an absolute year.
  EXPECT_EQ(1980, yearOf(u"80-01-01", u"yy-MM-dd", 1990));
  // 2080 doesn't exceed 2100 and stays, while with the pivot 1990 above it fell back to 1980.
  EXPECT_EQ(2080, yearOf(u"80-01-01", u"yy-MM-dd", 2100));
  // One digit: the decade rule.
  const Integer decade = year / 10 * 10;
  EXPECT_EQ(decade + 3, yearOf(u"3-01-01", u"y-MM-dd", 9999));
  // Past the pivot a single digit goes back a full century, not a decade: in the 2020s "3" becomes
  // 1923.
  EXPECT_EQ(decade + 3 - 100, yearOf(u"3-01-01", u"y-MM-dd", decade + 2));
}

TEST(DateTimeUtils, DateToISO8601) {
  const TDateTime dt = EncodeDateTime(2024, 3, 1, 12, 0, 0, 250);
  {
    // POSIX zone strings count hours west of Greenwich, so "CET-1" is one hour ahead of UTC, and
    // "EST5" below is five behind.
    TZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // With true the value is taken as UTC already, and the zone has no effect. With false the
    // digits stay the same too, and only the offset is added.
    EXPECT_EQ(u"2024-03-01T12:00:00.250Z", TDateTimeUtils::DateToISO8601(dt, true));
    EXPECT_EQ(u"2024-03-01T12:00:00.250+01:00", TDateTimeUtils::DateToISO8601(dt, false));
    // The offset is the one in force at that date.
    EXPECT_EQ(u"2024-07-01T08:09:10.000+02:00",
              TDateTimeUtils::DateToISO8601(EncodeDateTime(2024, 7, 1, 8, 9, 10, 0), false));
  }
  {
    TZone zone("EST5");
    EXPECT_EQ(u"2024-03-01T12:00:00.250-05:00", TDateTimeUtils::DateToISO8601(dt, false));
  }
  {
    // The sign must hold for hours and minutes together: -03:30 is three and a half hours behind.
    TZone zone("NST3:30");
    EXPECT_EQ(u"2024-03-01T12:00:00.250-03:30", TDateTimeUtils::DateToISO8601(dt, false));
  }
  {
    TZone zone("IST-5:30");
    EXPECT_EQ(u"2024-03-01T12:00:00.250+05:30", TDateTimeUtils::DateToISO8601(dt, false));
  }
  {
    // A zero offset is written as Z, not as +00:00.
    TZone zone("UTC0");
    EXPECT_EQ(u"2024-03-01T12:00:00.250Z", TDateTimeUtils::DateToISO8601(dt, false));
  }
  // No zone is set here and the second argument is left out, yet Z is expected. The year is padded
  // to four digits.
  EXPECT_EQ(u"0999-12-31T23:59:59.999Z", TDateTimeUtils::DateToISO8601(EncodeDateTime(999, 12, 31, 23, 59, 59, 999)));
}

TEST(DateTimeUtils, UtcNow) {
  // A zone without daylight saving keeps the difference at five hours all year.
  TZone zone("EST5");
  const auto before = static_cast<Int64>(::time(nullptr));
  const TDateTime utc = TDateTimeUtils::UtcNow();
  const TDateTime local = Now();
  const auto after = static_cast<Int64>(::time(nullptr));
  EXPECT_GE(utc, UnixToDateTime(before));
  // time() is whole seconds of a coarse clock, which lags the precise one by up to a tick.
  EXPECT_LE(utc, UnixToDateTime(after + 2));
  // TDateTime counts days, so five hours are 5/24. The two clocks are read one after the other,
  // hence the margin of two seconds.
  EXPECT_NEAR(5.0 / 24, utc - local, 2.0 / SecsPerDay);
  EXPECT_EQ(std::trunc(TDateTimeUtils::UtcNow()), TDateTimeUtils::UtcToday());
}

}  // namespace
}  // namespace Kestrix

namespace Kestrix {
namespace {

// In a format, "/" and ":" stand for the separators of the settings, as the first check shows.
// QuoteSeparators makes them literal. Ones already quoted, with either kind of quote, must not be
// quoted again, and a format without separators gives its usual result.
TEST(DateTimeUtils, QuotedSeparatorsStandWhateverTheSettingsSay) {
  TFormatSettings settings = FormatSettings();
  settings.DateSeparator = u'-';
  settings.TimeSeparator = u'.';
  const TDateTime dt = EncodeDateTime(2026, 12, 16, 10, 30, 0, 0);
  EXPECT_EQ(u"16-12-2026 10.30", FormatDateTime(u"dd/mm/yyyy hh:nn", dt, settings));
  struct Case {
    const char16_t* format;
    const char16_t* text;
  };
  for (const Case& c : {Case{u"dd/mm/yyyy hh:nn", u"16/12/2026 10:30"}, Case{u"dd'/'mm hh\":\"nn", u"16/12 10:30"},
                        Case{u"yyyymmdd", u"20261216"}}) {
    SCOPED_TRACE(StringToUTF8(c.format));
    EXPECT_EQ(c.text, FormatDateTime(TDateTimeUtils::QuoteSeparators(c.format), dt, settings));
  }
}

}  // namespace
}  // namespace Kestrix
