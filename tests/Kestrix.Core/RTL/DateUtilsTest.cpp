/*
 * Checks date and time values held as doubles, whose whole part counts days from 1899-12-30 and
 * whose fraction is the time of day. Tables of fields, texts and expected numbers go through
 * encoding, decoding, formatting and parsing, then through the units between two moments. The last
 * tests turn to the local clock: they set a time zone for a scope and compare offsets, in seconds
 * east of UTC, with what the zone's rule gives. The zone is state of the whole process, so the
 * calls under test must run inside that scope.
 */
#include <cmath>

#include "RTL/DateUtils.h"
#include "RTL/LocalTime.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

TEST(DateUtils, EncodeAndDecode) {
  struct Case {
    Word y, m, d;
    double value;
  } cases[] = {
      {1899, 12, 30, 0}, {1899, 12, 29, -1}, {1900, 1, 1, 2},       {2024, 1, 1, 45292},
      {2024, 3, 1, 45352}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465}, {2000, 2, 29, 36585},
  };
  // The day numbers tie the rows together: 45292 for 1 January 2024 plus 31 and 29 days gives
  // 45352 for 1 March, so the leap day is counted.
  for (const auto& c : cases) {
    EXPECT_EQ(c.value, EncodeDate(c.y, c.m, c.d)) << c.y << "-" << c.m << "-" << c.d;
    Word y, m, d;
    DecodeDate(c.value, y, m, d);
    EXPECT_EQ(c.y, y);
    EXPECT_EQ(c.m, m);
    EXPECT_EQ(c.d, d);
  }
  // Every few days across the whole range decode back to themselves.
  for (Int64 day = -693593; day <= 2958465; day += 97) {
    Word y, m, d;
    DecodeDate(static_cast<double>(day), y, m, d);
    // An assertion that stops the test, since one broken calendar rule would otherwise be reported
    // for thousands of days.
    ASSERT_EQ(static_cast<double>(day), EncodeDate(y, m, d)) << day;
  }
  EXPECT_EQ(0.5, EncodeTime(12, 0, 0, 0));
  EXPECT_EQ(0.25, EncodeTime(6, 0, 0, 0));
  Word h, n, s, ms;
  // 45352.5 is noon on 1 March 2024, so adding 1:02:03.004 has to read as 13:02:03.004; the day
  // number plays no part in the time.
  DecodeTime(45352.5 + EncodeTime(1, 2, 3, 4), h, n, s, ms);
  EXPECT_EQ((std::array<Word, 4>{13, 2, 3, 4}), (std::array<Word, 4>{h, n, s, ms}));
  // Before 1899-12-30 the fraction still counts forward from the start of the day.
  Word y, m, d;
  DecodeDate(-1.25, y, m, d);
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ((std::array<Word, 4>{1899, 12, 29, 6}), (std::array<Word, 4>{y, m, d, h}));
  // On a negative day the time is taken away from the day number: -1 - 0.25 is -1.25. Adding it
  // would give -0.75, which reads as 18:00 on 1899-12-30.
  EXPECT_EQ(-1.25, EncodeDateTime(1899, 12, 29, 6, 0, 0, 0));
  // Rounding to the millisecond carries into the next day.
  DecodeDateTime(45352 + 0.9999999999999, y, m, d, h, n, s, ms);
  EXPECT_EQ((std::array<Word, 4>{2, 0, 0, 0}), (std::array<Word, 4>{d, h, n, s}));
}

TEST(DateUtils, InvalidEncodingsRaise) {
  TDateTime v;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, v));
  EXPECT_TRUE(TryEncodeDate(2024, 2, 29, v));
  // 1900 divides by 100 but not by 400, so it has no 29 February; 2000, in the table of the test
  // above, has one.
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1, v));
  // Each time field must stay below its full unit: 24 hours, 60 minutes and 1000 milliseconds are
  // refused, not carried over.
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, v));
  try {
    EncodeDate(2023, 2, 29);
    // Reached only when nothing was thrown. The exception is caught by hand because its message is
    // compared too.
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(u"Invalid argument to date encode", e.Message());
  }
  try {
    EncodeTime(25, 0, 0, 0);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(u"Invalid argument to time encode", e.Message());
  }
}

TEST(DateUtils, DayOfWeekAndIncMonth) {
  EXPECT_EQ(7, DayOfWeek(0));                          // 1899-12-30 was a Saturday
  EXPECT_EQ(6, DayOfWeek(EncodeDate(2024, 3, 1)));     // Friday
  // Days are numbered from 1 for Sunday to 7 for Saturday, and a time of day, here 0.9, must not
  // push the answer to the next day.
  EXPECT_EQ(1, DayOfWeek(EncodeDate(2024, 3, 3) + 0.9));  // Sunday
  // A day the target month lacks becomes that month's last day, forwards from 31 January and
  // backwards from 31 March alike.
  EXPECT_EQ(EncodeDate(2024, 2, 29), IncMonth(EncodeDate(2024, 1, 31)));
  EXPECT_EQ(EncodeDate(2024, 2, 29), IncMonth(EncodeDate(2024, 3, 31), -1));
  EXPECT_EQ(EncodeDate(2025, 3, 1), IncMonth(EncodeDate(2024, 3, 1), 12));
  EXPECT_EQ(EncodeDate(2023, 12, 15), IncMonth(EncodeDate(2024, 1, 15), -1));
  EXPECT_EQ(EncodeDate(2024, 4, 1) + 0.75, IncMonth(EncodeDate(2024, 3, 1) + 0.75));
  EXPECT_EQ(0, DateTimeToUnix(UnixDateDelta));
  // 1709251200 seconds are 19783 whole days of 86400; with the 25569 days from 1899-12-30 to
  // 1970-01-01 that makes 45352, which is 1 March 2024.
  EXPECT_EQ(EncodeDate(2024, 3, 1), UnixToDateTime(1709251200));
}

TEST(DateUtils, FormatDateTimePatterns) {
  // The one moment behind the whole table. Hour 13 tells the 24-hour clock from the 12-hour one,
  // and the one-digit month, day, minute and second show whether a pattern pads with zeros.
  const TDateTime dt = EncodeDateTime(2024, 3, 1, 13, 5, 9, 45);
  struct Case {
    String fmt;
    String out;
  } cases[] = {
      {u"yyyy-mm-dd hh:nn:ss.zzz", u"2024-03-01 13:05:09.045"},
      {u"YYYY-MM-DD HH:NN:SS", u"2024-03-01 13:05:09"},
      {u"d/m/yy", u"1/3/24"},
      {u"y", u"24"},
      {u"dddd, mmmm d", u"Friday, March 1"},
      {u"ddd mmm", u"Fri Mar"},
      {u"hh:mm", u"13:05"},  // minutes right after an hour
      {u"mm", u"03"},
      {u"h:mm am/pm", u"1:05 pm"},
      {u"hh:mm AM/PM", u"01:05 PM"},
      {u"h a/p", u"1 p"},
      {u"h ampm", u"1 PM"},
      {u"h:n:s z", u"13:5:9 45"},
      {u"\"Date:\" yyyy", u"Date: 2024"},
      {u"'h' h", u"h 13"},
      {u"c", u"3/1/2024 1:05:09 PM"},
      {u"", u"3/1/2024 1:05:09 PM"},
      {u"ddddd", u"3/1/2024"},
      {u"dddddd", u"Friday, March 1, 2024"},
      {u"t", u"1:05 PM"},
      {u"tt", u"1:05:09 PM"},
      {u"aaaa aaa", u"Friday Fri"},
      {u"x.", u"x."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, FormatDateTime(c.fmt, dt)) << StringToUTF8(c.fmt);
  // With no time of day the general pattern gives the date alone, while the same pattern in the
  // table adds the time.
  EXPECT_EQ(u"3/1/2024", FormatDateTime(u"c", EncodeDate(2024, 3, 1)));
  EXPECT_EQ(u"12 am", FormatDateTime(u"h am/pm", EncodeDate(2024, 3, 1)));
  EXPECT_EQ(u"12 pm", FormatDateTime(u"h am/pm", EncodeDate(2024, 3, 1) + 0.5));
  EXPECT_EQ(u"0005", FormatDateTime(u"yyyy", EncodeDate(5, 1, 1)));
  EXPECT_EQ(u"3/1/2024 1:05:09 PM", DateTimeToStr(dt));
  EXPECT_EQ(u"3/1/2024", DateToStr(dt));
  EXPECT_EQ(u"1:05:09 PM", TimeToStr(dt));
  // A copy, so changing the separators here leaves the settings used by other calls as they were.
  TFormatSettings fs = FormatSettings();
  fs.DateSeparator = u'-';
  fs.TimeSeparator = u'.';
  // The slash and colon in a pattern stand for the separators of the settings passed in, so they
  // come out as a hyphen and a dot.
  EXPECT_EQ(u"2024-03-01 13.05", FormatDateTime(u"yyyy/mm/dd hh:nn", dt, fs));
}

TEST(DateUtils, StrToDateTime) {
  struct Case {
    String in;
    bool ok;
    TDateTime value;
  } cases[] = {
      {u"3/1/2024", true, EncodeDate(2024, 3, 1)},
      {u"3/1/2024 1:05:09 PM", true, EncodeDateTime(2024, 3, 1, 13, 5, 9, 0)},
      {u"3/1/2024 13:05", true, EncodeDateTime(2024, 3, 1, 13, 5, 0, 0)},
      {u" 3 / 1 / 2024  pm 1:05 ", true, EncodeDateTime(2024, 3, 1, 13, 5, 0, 0)},
      {u"3/1/2024 12:30 am", true, EncodeDateTime(2024, 3, 1, 0, 30, 0, 0)},
      {u"3/1/24", true, EncodeDate(2024, 3, 1)},
      {u"3/1/99", true, EncodeDate(1999, 3, 1)},
      {u"3/1/2024 1:05:09.250", true, EncodeDateTime(2024, 3, 1, 1, 5, 9, 250)},
      {u"13:05", true, EncodeTime(13, 5, 0, 0)},
      {u"1:05 PM", true, EncodeTime(13, 5, 0, 0)},
      {u"2/30/2024", false, 0},
      {u"3/1/2024 25:00", false, 0},
      {u"3/1/2024 1:05 junk", false, 0},
      {u"13 PM", false, 0},
      {u"0:30 AM", false, 0},
      {u"2024-03-01", false, 0},
      {u"abc", false, 0},
      {u"", false, 0},
  };
  for (const auto& c : cases) {
    // A start value that no accepted row expects, so a call that reports success without storing a
    // result is caught.
    TDateTime v = -1;
    EXPECT_EQ(c.ok, TryStrToDateTime(c.in, v)) << StringToUTF8(c.in);
    if (c.ok) {
      // The tolerance is in days: 1e-9 of a day is about 0.09 milliseconds, well below the
      // smallest unit the texts carry.
      EXPECT_NEAR(c.value, v, 1e-9) << StringToUTF8(c.in);
    }
  }
  TDateTime v;
  // A date without a year takes the current one, so the expected year is asked for at run time.
  ASSERT_TRUE(TryStrToDate(u"3/1", v));
  Word y, m, d;
  DecodeDate(v, y, m, d);
  EXPECT_EQ(CurrentYear(), y);
  // The narrower parsers refuse text that holds the other half as well, instead of ignoring it.
  EXPECT_FALSE(TryStrToDate(u"3/1/2024 13:00", v));
  EXPECT_FALSE(TryStrToTime(u"3/1/2024", v));
  // The round trip of the default text.
  const TDateTime dt = EncodeDateTime(2031, 12, 24, 23, 59, 58, 0);
  // Exact equality holds only for a moment in whole seconds, because the default text carries no
  // milliseconds.
  EXPECT_EQ(dt, StrToDateTime(DateTimeToStr(dt)));
  struct Err {
    // The three functions share a signature, so one loop can check that each names its own kind of
    // value in its message.
    TDateTime (*fn)(StringView);
    String message;
  } errs[] = {
      {StrToDate, u"'x' is not a valid date"},
      {StrToTime, u"'x' is not a valid time"},
      {StrToDateTime, u"'x' is not a valid date and time"},
  };
  for (const auto& e : errs) {
    try {
      e.fn(u"x");
      ADD_FAILURE();
    } catch (const EConvertError& ex) {
      EXPECT_EQ(e.message, ex.Message());
    }
  }
}

TEST(DateUtils, NowIsLocalTime) {
  // Under a fixed zone the local clock is the UTC clock moved by the zone's offset.
  Int64 unixNow = 0;
  TDateTime local = 0;
  {
    Testing::TScopedTimeZone zone("UTC+05");  // POSIX sign: five hours west of UTC
    // Both clocks are read while the zone is in force; the comparison below needs no zone and can
    // wait until it is undone.
    unixNow = static_cast<Int64>(::time(nullptr));
    local = Now();
  }
  // Five hours west means 18000 seconds less than UTC. The margin is five seconds written in days,
  // which covers the cut to whole seconds and the time between the two readings.
  EXPECT_NEAR(UnixToDateTime(unixNow - 5 * 3600), local, 5.0 / SecsPerDay);
  EXPECT_EQ(DateOf(local), std::trunc(local));
}

}  // namespace
}  // namespace Kestrix

namespace Kestrix {
namespace {

// Whole units of the span, either way round; years of 365.25 days and months of 30.4375.
TEST(DateUtils, UnitsBetweenTwoMoments) {
  // Starting in a leap year separates calendar years from average ones: 31 December is 365 days
  // on, and 365 / 365.25 is still 0 whole years, while 366.25 days are 1 year and, divided by
  // 30.4375, 12 months.
  const TDateTime start = EncodeDateTime(2024, 1, 1, 0, 0, 0, 0);
  struct Case {
    TDateTime end;
    Int64 years, months, days, hours, minutes, seconds, ms;
  } cases[] = {
      {start + 1 + 1 / 24.0 + 1 / 1440.0 + 1 / 86400.0 + 1 / 86400000.0, 0, 0, 1, 25, 1501, 90061, 90061001},
      {EncodeDateTime(2024, 12, 31, 0, 0, 0, 0), 0, 11, 365, 8760, 525600, 31536000, 31536000000},
      {EncodeDateTime(2025, 1, 1, 6, 0, 0, 0), 1, 12, 366, 8790, 527400, 31644000, 31644000000},
      {start - 0.5, 0, 0, 0, 12, 720, 43200, 43200000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    // Both orders of the arguments must give the same counts, so the results carry no sign.
    for (const auto& [end, then] : {std::pair{c.end, start}, std::pair{start, c.end}}) {
      EXPECT_EQ(c.years, YearsBetween(end, then));
      EXPECT_EQ(c.months, MonthsBetween(end, then));
      EXPECT_EQ(c.days, DaysBetween(end, then));
      EXPECT_EQ(c.hours, HoursBetween(end, then));
      EXPECT_EQ(c.minutes, MinutesBetween(end, then));
      EXPECT_EQ(c.seconds, SecondsBetween(end, then));
      EXPECT_EQ(c.ms, MilliSecondsBetween(end, then));
    }
  }
  // Before 1899-12-30 the day counts backwards and the time of day forwards.
  EXPECT_EQ(18, HoursBetween(-1.25, 0));
}

}  // namespace
}  // namespace Kestrix

// ---- The local zone's offset ---------------------------------------------------------------------------------

namespace Kestrix {
namespace {

// Fields counted as seconds since 1970, as if they were UTC.
Int64 WallSeconds(int year, int month, int day, int hour, int minute) {
  // The 999 milliseconds have to be dropped, not rounded up: a result one second later would move
  // the rows set one second before a clock change onto the change itself.
  return WallTimeSeconds(EncodeDateTime(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day),
                                        static_cast<Word>(hour), static_cast<Word>(minute), 0, 999));
}

TEST(LocalTime, TheOffsetAtAnInstantFollowsTheZoneAndItsChanges) {
  // The instants are in UTC seconds. The central European rule changes at 2:00 standard time,
  // which is 1:00 UTC, and the eastern one at 2:00, which is 7:00 UTC. The two NST rows must stay
  // next to each other, as the second asks about the same instant under another offset.
  struct TCase {
    const char* Zone;
    Int64 Instant;
    Int64 Offset;
  } cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", WallSeconds(2024, 1, 15, 12, 0), 3600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", WallSeconds(2024, 7, 1, 12, 0), 7200},
      {"CET-1CEST,M3.5.0,M10.5.0/3", WallSeconds(2024, 3, 31, 1, 0) - 1, 3600},  // the second before summer time
      {"CET-1CEST,M3.5.0,M10.5.0/3", WallSeconds(2024, 3, 31, 1, 0), 7200},
      {"EST5EDT,M3.2.0,M11.1.0", WallSeconds(2024, 3, 10, 7, 0) - 1, -18000},
      {"EST5EDT,M3.2.0,M11.1.0", WallSeconds(2024, 3, 10, 7, 0), -14400},
      {"UTC+05", WallSeconds(2024, 7, 1, 12, 0), -18000},  // POSIX sign: west of UTC
      {"NST3:30", WallSeconds(2024, 7, 1, 12, 0), -12600},
      // The instant asked just before, under a zone of the same name: the zone the system read last counts.
      {"NST-1", WallSeconds(2024, 7, 1, 12, 0), 3600},
      {"UTC0", WallSeconds(1969, 12, 31, 23, 0), 0},
  };
  for (const TCase& c : cases) {
    // Made anew for each row, so the zone changes between two questions within one process.
    Testing::TScopedTimeZone zone(c.Zone);
    EXPECT_EQ(LocalOffset(c.Instant), c.Offset) << c.Zone << " " << c.Instant;
  }
}

// A wall time names the instant that shows it; one that a change skips falls on either side of the change, and
// one that a change repeats names one of its two instants.
TEST(LocalTime, AWallTimeNamesTheInstantThatShowsIt) {
  struct TCase {
    const char* Zone;
    Int64 Wall;
    bool Skipped;
  } cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", WallSeconds(2024, 1, 15, 13, 0), false},
      {"CET-1CEST,M3.5.0,M10.5.0/3", WallSeconds(2024, 7, 1, 14, 0), false},
      {"CET-1CEST,M3.5.0,M10.5.0/3", WallSeconds(2024, 3, 31, 2, 30), true},
      {"CET-1CEST,M3.5.0,M10.5.0/3", WallSeconds(2024, 10, 27, 2, 30), false},
      {"EST5EDT,M3.2.0,M11.1.0", WallSeconds(2024, 3, 10, 2, 30), true},
      {"EST5EDT,M3.2.0,M11.1.0", WallSeconds(2024, 11, 3, 1, 30), false},
      {"EST5EDT,M3.2.0,M11.1.0", WallSeconds(2024, 7, 1, 8, 0), false},
      {"IST-5:30", WallSeconds(2024, 3, 1, 12, 0), false},
  };
  for (const TCase& c : cases) {
    Testing::TScopedTimeZone zone(c.Zone);
    const Int64 offset = LocalOffsetAtLocal(c.Wall);
    // The offset turns the clock's reading into an instant: 14:00 on 1 July less 7200 seconds is
    // 12:00 UTC.
    const Int64 instant = c.Wall - offset;
    if (c.Skipped) {
      // One day to each side lies clear of the change and gives the two offsets it switches
      // between, such as 3600 and 7200.
      const Int64 before = LocalOffset(instant - 86400), after = LocalOffset(instant + 86400);
      EXPECT_TRUE(offset == before || offset == after) << c.Zone << " " << c.Wall;
      // For 2:30 on 31 March neither offset leads back: 3600 gives 1:30 UTC, which shows as 3:30,
      // and 7200 gives 0:30 UTC, which shows as 1:30.
      EXPECT_NE(instant + LocalOffset(instant), c.Wall) << "no instant shows a skipped time";
    } else {
      // A repeated time passes with either offset: 2:30 on 27 October is shown at 0:30 UTC and
      // again at 1:30 UTC.
      EXPECT_EQ(instant + LocalOffset(instant), c.Wall) << c.Zone << " " << c.Wall;
    }
  }
}

}  // namespace
}  // namespace Kestrix
