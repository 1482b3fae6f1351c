/*
 * Checks how numbers, text and booleans are turned into strings and back, mainly by tables whose
 * rows hold an input and the exact result expected. A loop runs each table and in most cases
 * prints the input on failure, so a broken row can be found without a debugger. Expected texts
 * assume that the default format settings use a point for decimals, a comma for thousands and a
 * leading dollar sign for currency. Error cases compare the whole message, so a change of wording
 * breaks them too.
 */
#include <cmath>
#include <limits>
#include <vector>

#include "RTL/SysUtils.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

TEST(Format, Specifiers) {
  struct Case {
    // Width pads with blanks on the left, or on the right after a minus. Precision depends on the
    // specifier: least digits for integers, most characters for %s, decimals for %f, significant
    // digits for %e. So %6.4d turns 42 into 0042 and then pads it to six places, while %.3e turns
    // 1234.5 into 1.23E+003.
    String fmt;
    // Each value becomes a TVarRec by its C++ type, and that type matters: %u and %x read a
    // negative number at its own width, so -1 gives 4294967295 as an int and 18446744073709551615
    // as an Int64.
    std::vector<TVarRec> args;
    String out;
  };
  const String abc = u"abc";
  // Decimals are rounded from the exact binary value, with ties going away from zero: 0.125 is a
  // true tie and gives 0.13. A result that rounds to zero loses its minus sign, as -0.001 does. An
  // explicit index also moves the position for the specifiers after it: in "%s %0:s %s" the second
  // specifier goes back to a, so the third takes b. A star takes its width or precision from the
  // arguments, ahead of the value itself.
  const Case cases[] = {
      {u"plain", {}, u"plain"},
      {u"100%%", {}, u"100%"},
      {u"%d", {42}, u"42"},
      {u"%D", {-42}, u"-42"},
      {u"[%5d]", {42}, u"[   42]"},
      {u"[%-5d]", {42}, u"[42   ]"},
      {u"%.4d", {-42}, u"-0042"},
      {u"[%6.4d]", {42}, u"[  0042]"},
      {u"%d", {Int64(-9223372036854775807LL - 1)}, u"-9223372036854775808"},
      {u"%d", {UInt64(18446744073709551615ULL)}, u"18446744073709551615"},
      {u"%d", {static_cast<short>(-3)}, u"-3"},
      {u"%u", {-1}, u"4294967295"},
      {u"%u", {Int64(-1)}, u"18446744073709551615"},
      {u"%x", {255}, u"FF"},
      {u"%.4x", {255}, u"00FF"},
      {u"%x", {-1}, u"FFFFFFFF"},
      {u"%x", {Int64(-1)}, u"FFFFFFFFFFFFFFFF"},
      {u"%s", {abc}, u"abc"},
      {u"%s", {StringView(u"view")}, u"view"},
      {u"%s", {u"literal"}, u"literal"},
      {u"%s", {"utf8 \xC3\xA9"}, u"utf8 \u00E9"},
      {u"%s", {Char(u'\u00E9')}, u"\u00E9"},
      {u"%s", {static_cast<const char16_t*>(nullptr)}, u""},
      {u"[%5s]", {abc}, u"[  abc]"},
      {u"[%-5s]", {abc}, u"[abc  ]"},
      {u"%.2s", {abc}, u"ab"},
      {u"%e", {1234.5}, u"1.23450000000000E+003"},
      {u"%.3e", {1234.5}, u"1.23E+003"},
      {u"%e", {-0.00012}, u"-1.20000000000000E-004"},
      {u"%e", {0.0}, u"0.00000000000000E+000"},
      {u"%f", {3.14159}, u"3.14"},
      {u"%.3f", {2.5}, u"2.500"},
      {u"%.0f", {2.5}, u"3"},
      {u"%.2f", {0.125}, u"0.13"},
      {u"%.2f", {2.675}, u"2.67"},  // the double just below 2.675
      {u"%.2f", {-0.001}, u"0.00"},
      {u"%.1f", {-0.05}, u"-0.1"},
      {u"%f", {1234567.891}, u"1234567.89"},
      {u"%g", {3.14159}, u"3.14159"},
      {u"%g", {0.5}, u"0.5"},
      {u"%.3g", {3.14159}, u"3.14"},
      {u"%g", {1e20}, u"1E+020"},
      {u"%n", {1234567.891}, u"1,234,567.89"},
      {u"%.0n", {1234.5}, u"1,235"},
      {u"%n", {-1234.5}, u"-1,234.50"},
      {u"%n", {123.0}, u"123.00"},
      {u"%m", {1234.5}, u"$1,234.50"},
      {u"%m", {-5.0}, u"-$5.00"},
      {u"%f", {std::numeric_limits<double>::quiet_NaN()}, u"NAN"},
      {u"%f", {-std::numeric_limits<double>::infinity()}, u"-INF"},
      {u"%p", {nullptr}, u"0000000000000000"},
      {u"%p", {reinterpret_cast<const void*>(0xABCDEF)}, u"0000000000ABCDEF"},
      {u"%1:s %0:s", {u"a", u"b"}, u"b a"},
      {u"%s %0:s %s", {u"a", u"b"}, u"a a b"},
      {u"[%0:-3s]", {u"a"}, u"[a  ]"},
      {u"[%*d]", {5, 42}, u"[   42]"},
      {u"[%-*d]", {5, 42}, u"[42   ]"},
      {u"%.*f", {1, 2.25}, u"2.3"},
      {u"%d%%", {50}, u"50%"},
  };
  // The arguments sit in a vector, so this uses the overload that takes a pointer and a count; the
  // call after the loop takes a braced list.
  for (const auto& c : cases)
    EXPECT_EQ(c.out, Format(c.fmt, c.args.data(), c.args.size(), FormatSettings())) << StringToUTF8(c.fmt);
  EXPECT_EQ(u"7 items", Format(u"%d %s", {7, String(u"items")}));
}

TEST(Format, MismatchRaisesWithTheFormatText) {
  // Argument kinds are strict: %f refuses the integer 1, %s refuses numbers and booleans, and a
  // star needs an integer for its width. A missing argument has a message of its own. The quoted
  // format is cut after 31 characters, which is why the last row, 32 characters long, ends in
  // "her".
  struct Case {
    String fmt;
    std::vector<TVarRec> args;
    String message;
  } cases[] = {
      {u"%d", {u"x"}, u"Format '%d' invalid or incompatible with argument"},
      {u"%f", {1}, u"Format '%f' invalid or incompatible with argument"},
      {u"%s", {1}, u"Format '%s' invalid or incompatible with argument"},
      {u"%s", {true}, u"Format '%s' invalid or incompatible with argument"},
      {u"%x", {1.5}, u"Format '%x' invalid or incompatible with argument"},
      {u"%p", {1}, u"Format '%p' invalid or incompatible with argument"},
      {u"%k", {1}, u"Format '%k' invalid or incompatible with argument"},
      {u"%*d", {u"w", 1}, u"Format '%*d' invalid or incompatible with argument"},
      {u"50%", {}, u"Format '50%' invalid or incompatible with argument"},
      {u"%d %d", {1}, u"No argument for format '%d %d'"},
      {u"%2:s", {u"a"}, u"No argument for format '%2:s'"},
      {u"The value of the item is %d here", {u"x"},
       u"Format 'The value of the item is %d her' invalid or incompatible with argument"},
  };
  for (const auto& c : cases) {
    try {
      Format(c.fmt, c.args.data(), c.args.size(), FormatSettings());
      // Reached only when nothing was raised. Unlike FAIL it does not leave the test, so the
      // remaining rows still run.
      ADD_FAILURE() << StringToUTF8(c.fmt);
    } catch (const EConvertError& e) {
      EXPECT_EQ(c.message, e.Message());
    }
  }
}

TEST(Format, OwnSettings) {
  // A copy, so the changed separators do not leak into the default settings that other tests rely
  // on.
  TFormatSettings fs = FormatSettings();
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u'.';
  EXPECT_EQ(u"1.234,50", Format(u"%n", {1234.5}, fs));
  EXPECT_EQ(u"2,5", FloatToStr(2.5, fs));
  // Reading must use the same settings as writing; with the defaults a comma is refused, as the
  // StrToFloat test shows.
  EXPECT_DOUBLE_EQ(2.5, StrToFloat(u"2,5", fs));
}

TEST(FloatText, FloatToStr) {
  // Texts carry at most 15 significant digits, which hides binary noise: 0.1 + 0.2 gives 0.3, and
  // 999999999999999.9 needs 16 digits and rounds up to 1E15. Among these rows exponents appear
  // from 1E15 upwards and at 1E-6 and below, without plus sign or padding. Negative zero prints as
  // plain 0.
  struct Case {
    double in;
    String out;
  } cases[] = {
      {2.5, u"2.5"},
      {14.0, u"14"},
      {0.0, u"0"},
      {-0.0, u"0"},
      {-0.5, u"-0.5"},
      {100, u"100"},
      {1e20, u"1E20"},
      {1.5e-7, u"1.5E-7"},
      {-2.5e-10, u"-2.5E-10"},
      {0.1 + 0.2, u"0.3"},
      {1.0 / 3, u"0.333333333333333"},
      {2.0 / 3, u"0.666666666666667"},
      {1.23456789012345678, u"1.23456789012346"},
      {123456789012345.0, u"123456789012345"},
      {1e15, u"1E15"},
      {999999999999999.9, u"1E15"},
      {0.0001, u"0.0001"},
      {0.00001, u"0.00001"},
      {0.000001, u"1E-6"},
      {std::numeric_limits<double>::quiet_NaN(), u"NAN"},
      {std::numeric_limits<double>::infinity(), u"INF"},
      {-std::numeric_limits<double>::infinity(), u"-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, FloatToStr(c.in)) << c.in;
  // The last argument changes meaning with the format: least exponent digits for ffExponent,
  // decimals for ffNumber and ffFixed.
  EXPECT_EQ(u"1.23450000000000E+003", FloatToStrF(1234.5, TFloatFormat::ffExponent, 15, 3));
  EXPECT_EQ(u"1,234.50", FloatToStrF(1234.5, TFloatFormat::ffNumber, 15, 2));
  EXPECT_EQ(u"1234.5000", FloatToStrF(1234.5, TFloatFormat::ffFixed, 15, 4));
}

TEST(FloatText, StrToFloat) {
  // Blanks are accepted around a number but not inside it, and digits may be missing on one side
  // of the point but not on both. Too small a value becomes 0, while too large a one is refused.
  // INF and NAN are refused as well, so those outputs of FloatToStr cannot be read back.
  struct Case {
    String in;
    bool ok;
    double value;
  } cases[] = {
      {u"1.5", true, 1.5},     {u" 2 ", true, 2},     {u"-1e3", true, -1000}, {u"+3", true, 3},
      {u".5", true, 0.5},      {u"5.", true, 5},      {u"1E-2", true, 0.01},  {u"1e-400", true, 0},
      {u"1,5", false, 0},      {u"", false, 0},       {u"abc", false, 0},     {u"1e", false, 0},
      {u"1e400", false, 0},    {u"INF", false, 0},    {u"NAN", false, 0},     {u"1.2.3", false, 0},
      {u"$10", false, 0},      {u"1 000", false, 0},  {u".", false, 0},       {u"-", false, 0},
  };
  for (const auto& c : cases) {
    // No row expects -99, so a successful call that forgets to store its result is noticed.
    double v = -99;
    EXPECT_EQ(c.ok, TryStrToFloat(c.in, v)) << StringToUTF8(c.in);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(c.value, v) << StringToUTF8(c.in);
    }
  }
  EXPECT_DOUBLE_EQ(7, StrToFloatDef(u"x", 7));
  try {
    StrToFloat(u"1,5");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(u"'1,5' is not a valid floating point value", e.Message());
  }
  // Round trip of the 15-digit text.
  for (double d : {0.1, 123.456, 1e-300, 6.02214076e23}) EXPECT_EQ(FloatToStr(d), FloatToStr(StrToFloat(FloatToStr(d))));
}

TEST(BooleanText, Conversions) {
  // Without the second argument true is written as -1, not 1; passing true selects the words.
  EXPECT_EQ(u"-1", BoolToStr(true));
  EXPECT_EQ(u"0", BoolToStr(false));
  EXPECT_EQ(u"True", BoolToStr(true, true));
  EXPECT_EQ(u"False", BoolToStr(false, true));
  // Words match in any case but must not carry blanks, whereas numbers may: "True " fails and " 0
  // " is accepted. Any nonzero number in the table counts as true, even 2.5.
  struct Case {
    String in;
    bool ok;
    bool value;
  } cases[] = {
      {u"True", true, true},  {u"TRUE", true, true},  {u"false", true, false}, {u"1", true, true},
      {u"0", true, false},    {u"-1", true, true},    {u"2.5", true, true},    {u" 0 ", true, false},
      {u"yes", false, false}, {u"", false, false},    {u"T", false, false},    {u"True ", false, false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so a result that was never stored fails the
    // row.
    bool v = !c.value;
    EXPECT_EQ(c.ok, TryStrToBool(c.in, v)) << StringToUTF8(c.in);
    if (c.ok) {
      EXPECT_EQ(c.value, v) << StringToUTF8(c.in);
    }
  }
  try {
    StrToBool(u"yes");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(u"'yes' is not a valid boolean value", e.Message());
  }
}

}  // namespace
}  // namespace Kestrix
