// Get DateTime and Get DateTime Difference on a fixed clock and time zone.
#include <gtest/gtest.h>

#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "RTL/Clock.h"
#include "RTL/DateUtils.h"
#include "ZCFileTestSupport.h"

namespace ZCFile::Testing {
namespace {

using Lines = std::vector<String>;

// GoogleTest builds a new fixture for each test, so variables and messages never carry over from
// one test to another. The members are built in the order they are declared and destroyed in
// reverse: the clock must stand before the object that takes it, and the run comes last, so it
// works with zone and clock in place from its first moment to its end.
class DateActions : public ::testing::Test {
 protected:
  // The start value depends on the type: a DateTime gets the text of a date, an Integer gets 7,
  // and the others start empty. The 7 is relied on by the last test, which reads it back to show
  // that a refused action left the variable alone.
  Ref<IVariable> Add(const String& name, TVariableType type) {
    const String initial = type == TVariableType::btDateTime ? DateTimeToStr(45000)
                           : type == TVariableType::btInteger ? String(u"7")
                                                              : String();
    return run.Project->Variables->AddVariable(name, u"", type, u"", initial, false, false, false, u"", u"");
  }
  // The placeholder date set by Add is replaced through a Variant, so the value does not have to
  // survive a trip through text.
  void AddDate(const String& name, TDateTime value) { Add(name, TVariableType::btDateTime)->SetAsVariant(Variant::FromDateTime(value)); }
  // Properties are set in list order, and those not named keep the action's defaults, which
  // several tests rely on.
  Ref<IZCAction> Action(const String& name, std::initializer_list<std::pair<const char16_t*, String>> props) {
    Ref<IZCAction> a = NewAction(name);
    for (const auto& [property, value] : props) Set(a, property, value);
    return a;
  }
  // POSIX counts offsets westward, so CET-1 is one hour ahead of UTC. Summer time runs from the
  // last Sunday of March to the last Sunday of October, which makes 1 July 2024 +02:00.
  TScopedTimeZone zone{"CET-1CEST,M3.5.0,M10.5.0/3"};
  // The 31st is chosen because February has no such day, and the non-zero seconds and milliseconds
  // show up in the ISO text.
  TFakeClock clock{EncodeDateTime(2025, 3, 31, 9, 8, 7, 6)};
  TScopedClock scoped{clock};
  TActionRun run;
};

TEST_F(DateActions, GetDateTimeWritesFormattedTextOrTheDateItself) {
  Add(u"S", TVariableType::btString);
  AddDate(u"In", EncodeDateTime(2024, 7, 1, 8, 0, 0, 0));
  Add(u"D", TVariableType::btDateTime);
  // Here infos is the full list of Information messages, so an empty one means that none may
  // appear.
  struct Case {
    const char* name;
    std::vector<std::pair<const char16_t*, String>> props;
    String variable, value;
    Lines infos;
  };
  // Day 31, month 03 and year 2025 give 31032025 when no format is set. A month before 31 March
  // would be 31 February, so the day is cut to 28. Two weeks on is 31 + 14 = 45, less the 31 days
  // of March, so 14 April; that case leaves out ManipulationType and so also shows that adding is
  // the default.
  const Case cases[] = {
      {"a new action", {}, u"S", u"31032025", {}},
      {"ISO in UTC", {{u"DateFormat", u"O"}, {u"DateSource", u"UseUTC"}}, u"S", u"2025-03-31T09:08:07.006Z", {}},
      {"ISO of a local date",
       {{u"DateFormat", u"o"}, {u"DateSource", u"UseInputVariable"}, {u"InputVariable", u"In"}},
       u"S", u"2024-07-01T08:00:00.000+02:00", {}},
      {"a month less than 31 March",
       {{u"DateFormat", u"yyyy-mm-dd"}, {u"ManipulationType", u"Subtract"}, {u"ManipulationUnit", u"Months"},
        {u"ManipulationValue", u"1"}},
       u"S", u"2025-02-28", {u"Subtracted 1 months"}},
      {"two weeks on, separators kept",
       {{u"DateFormat", u"dd/mm hh:nn"}, {u"ForceSeparators", u"True"}, {u"ManipulationUnit", u"Weeks"},
        {u"ManipulationValue", u"2"}},
       u"S", u"14/04 09:08", {u"Added 2 weeks"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new action for each case keeps the properties of one case out of the next.
    Ref<IZCAction> a = NewAction(u"Get DateTime");
    Set(a, u"ZCVariable", c.variable);
    for (const auto& [property, value] : c.props) Set(a, property, value);
    ASSERT_TRUE(run.Run(a));
    EXPECT_EQ(c.value, run.Variable(c.variable));
    EXPECT_EQ(c.infos, run.Texts(TStatusTag::Information));
    EXPECT_EQ(run.Texts(TStatusTag::Success), Lines{u"Set Variable \"" + c.variable + u"\" to \"" + c.value + u"\""});
  }
  // A DateTime variable takes the date and ignores the format.
  ASSERT_TRUE(run.Run(Action(u"Get DateTime", {{u"ZCVariable", u"D"}, {u"DateFormat", u"yyyy"}})));
  // Compared as dates and not as text, so the milliseconds count too.
  EXPECT_EQ(clock.Now(), run.Project->Variables->GetVariable(u"D")->GetAsVariant().AsDateTime());
}

TEST_F(DateActions, GetDateTimeRefusesBadInputAndChangesNothing) {
  Add(u"S", TVariableType::btString)->SetAsString(u"old");
  struct Case {
    std::vector<std::pair<const char16_t*, String>> props;
    String error;
  };
  // A format of one space counts as missing, x1 is refused although it contains a digit, and S
  // holds the word old, which cannot be read as a date.
  const Case cases[] = {
      {{{u"ZCVariable", u"Nope"}}, u"Variable : Nope - does not exist!"},
      {{{u"ZCVariable", u"S"}, {u"DateFormat", u" "}}, u"A Date Format must be specified!"},
      {{{u"ZCVariable", u"S"}, {u"ManipulationValue", u"x1"}}, u"Error converting manipulation value to integer: x1"},
      {{{u"ZCVariable", u"S"}, {u"DateSource", u"UseInputVariable"}, {u"InputVariable", u"S"}},
       u"Error getting datetime from input variable : "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.error));
    Ref<IZCAction> a = NewAction(u"Get DateTime");
    for (const auto& [property, value] : c.props) Set(a, property, value);
    EXPECT_FALSE(run.Run(a));
    const Lines errors = run.Texts(TStatusTag::Error);
    ASSERT_EQ(1u, errors.size());
    // Only the start is compared, because the last message goes on after its colon with text that
    // is not fixed here.
    EXPECT_TRUE(errors[0].starts_with(c.error)) << StringToUTF8(errors[0]);
    EXPECT_EQ(u"old", run.Variable(u"S"));
  }
}

TEST_F(DateActions, DifferencesInEveryLayoutAndUnit) {
  const TDateTime start = EncodeDateTime(2025, 1, 1, 0, 0, 0, 0);
  AddDate(u"Start", start);
  Add(u"End", TVariableType::btDateTime);
  // A Variant can take both the formatted text and the whole numbers, so one variable serves every
  // case.
  Add(u"Out", TVariableType::btVariant);
  // One of each unit, added as fractions of a day. In milliseconds that is 86400000 + 3600000 +
  // 60000 + 1000 + 1 = 90061001, the figure the MilliSeconds case expects.
  const TDateTime dayHourMinSecMs = start + 1 + 1 / 24.0 + 1 / 1440.0 + 1 / 86400.0 + 1 / 86400000.0;
  struct Case {
    TDateTime end;
    const char16_t* type;
    const char16_t* layout;
    const char16_t* text;
  };
  // Default stops after the two largest units, while the abbreviated and colon layouts fold days
  // into hours: 24 + 1 = 25h. Single units are cut to whole numbers, so 48 hours and 5 minutes is
  // 48, and 400 days is 1 year or 13 months. An end before the start loses its sign in Days but
  // keeps it in FullTimeAbbreviated. The trailing space after a lone 500 milliseconds belongs to
  // the expected text.
  const Case cases[] = {
      {dayHourMinSecMs, u"Formatted", u"Default", u"1 day, 1 hour"},
      {dayHourMinSecMs, u"Formatted", u"Full", u"1 day, 1 hour, 1 minute, 1 second, 1 millisecond"},
      {dayHourMinSecMs, u"Formatted", u"FullTimeAbbreviated", u"25h 1m 1s 1ms"},
      {dayHourMinSecMs, u"Formatted", u"ShortColonPadded", u"025:01:01.001"},
      {start + 1.5 / SecsPerDay, u"Formatted", u"Default", u"1 second, 500 milliseconds"},
      {start + 0.5 / SecsPerDay, u"Formatted", u"ShortAbbreviated", u"0s 500ms"},
      {start + 0.5 / SecsPerDay, u"Formatted", u"ShortColon", u"0.500"},
      {start + 0.5 / SecsPerDay, u"Formatted", u"ShortColonPadded", u"00.500"},
      {start + 0.5 / SecsPerDay, u"Formatted", u"Default", u"500 milliseconds "},
      {start + 2 + 5 / 1440.0, u"Formatted", u"ShortAbbreviated", u"48h 5m"},
      {start - 0.5 / SecsPerDay, u"Formatted", u"FullTimeAbbreviated", u"-500ms"},
      {start - 0.5 / SecsPerDay, u"Formatted", u"ShortAbbreviated", u"0 ms"},
      {start + 2 + 5 / 1440.0, u"Hours", u"Default", u"48"},
      {start + 400, u"Years", u"Default", u"1"},
      {start + 400, u"Months", u"Default", u"13"},
      {start - 400, u"Days", u"Default", u"400"},
      {dayHourMinSecMs, u"MilliSeconds", u"Default", u"90061001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(String(c.type) + u" " + c.layout + u" " + c.text));
    run.Project->Variables->GetVariable(u"End")->SetAsVariant(Variant::FromDateTime(c.end));
    ASSERT_TRUE(run.Run(Action(u"Get DateTime Difference",
                               {{u"StartDateVariableName", u"Start"}, {u"EndDateSource", u"dsVariable"},
                                {u"EndDateVariableName", u"End"}, {u"ResultVariableName", u"Out"},
                                {u"ResultType", c.type}, {u"TimeFormat", c.layout}})));
    EXPECT_EQ(c.text, run.Variable(u"Out"));
    EXPECT_EQ(run.Texts(TStatusTag::Success), Lines{u"Variable [Out] set to [" + String(c.text) + u"]."});
  }
  // The end defaults to now on the clock.
  ASSERT_TRUE(run.Run(Action(u"Get DateTime Difference", {{u"StartDateVariableName", u"Start"},
                                                          {u"ResultVariableName", u"Out"}, {u"ResultType", u"Days"}})));
  // From 1 January to 31 March is 30 + 28 + 31 = 89 days; the nine hours of the last day are
  // dropped.
  EXPECT_EQ(u"89", run.Variable(u"Out"));
}

TEST_F(DateActions, DifferencesRefuseVariablesOfTheWrongType) {
  AddDate(u"Start", 45000);
  Add(u"Int", TVariableType::btInteger);
  Add(u"Str", TVariableType::btString);
  struct Case {
    std::vector<std::pair<const char16_t*, String>> props;
    String error;
  };
  // The first case sets no ResultType, and the default one produces text, so an Integer cannot
  // hold it. Hours produces a number, so a String is refused. In the third case the result
  // variable fits and the end date is at fault.
  const Case cases[] = {
      {{{u"ResultVariableName", u"Int"}}, u"Variable [Int] type is not String or Variant"},
      {{{u"ResultVariableName", u"Str"}, {u"ResultType", u"Hours"}}, u"Variable [Str] type is not Integer or Variant"},
      {{{u"ResultVariableName", u"Str"}, {u"EndDateSource", u"dsVariable"}, {u"EndDateVariableName", u"Int"}},
       u"Variable [Int] type is not DateTime"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.error));
    Ref<IZCAction> a = Action(u"Get DateTime Difference", {{u"StartDateVariableName", u"Start"}});
    for (const auto& [property, value] : c.props) Set(a, property, value);
    EXPECT_FALSE(run.Run(a));
    EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{c.error});
    EXPECT_EQ(u"7", run.Variable(u"Int"));
  }
}

}  // namespace
}  // namespace ZCFile::Testing
