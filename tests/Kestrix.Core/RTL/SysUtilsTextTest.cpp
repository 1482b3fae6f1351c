/*
 * Checks text conversion between UTF-16 strings, UTF-8 and Windows-1252, then case rules,
 * trimming, searching and integer parsing. Calls are compared with fixed results, mostly at the
 * edges: broken encodings, characters without a counterpart, positions outside the text and
 * numbers at the limit of their type. Functions with and without the Ansi prefix are set side by
 * side, because they differ in how they treat non-ASCII letters.
 */
#include "RTL/SysUtils.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

TEST(Text, Utf8InvalidBecomesReplacement) {
  // Bad input is replaced, never refused. In these rows each rejected byte gives one U+FFFD: two
  // for the overlong pair, three for the encoded surrogate. A valid byte after a cut sequence is
  // kept, as the & shows.
  struct Case {
    std::string in;
    String out;
  } cases[] = {
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xFF", u"\uFFFD"},
      {"a\xC3", u"a\uFFFD"},              // cut sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"a\xC3&b", u"a\uFFFD&b"},            // cut sequence before an ASCII run
      {"x\xC3\xA9y\xF0\x9F\x98\x80z", u"x\u00E9y\U0001F600z"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, UTF8ToString(c.in)) << c.in;
  EXPECT_EQ("\xF0\x9F\x98\x80", StringToUTF8(u"\U0001F600"));
  // Built from a number because a literal cannot name a lone surrogate. It is written as the UTF-8
  // form of U+FFFD.
  EXPECT_EQ("\xEF\xBF\xBD", StringToUTF8(String(1, char16_t(0xD800))));
}

TEST(Text, Utf8AppendKeepsWhatTheTargetHeld) {
  String wide = u"\u00E9:";
  AppendUTF8ToString(wide, "a\xF0\x9F\x98\x80\xFF");
  EXPECT_EQ(u"\u00E9:a\U0001F600\uFFFD", wide);
  std::string narrow = "x\xC3\xA9:";
  AppendStringToUTF8(narrow, u"b\u00E9\U0001F600" + String(1, char16_t(0xDC00)));
  EXPECT_EQ("x\xC3\xA9:b\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD", narrow);
}

TEST(Text, Windows1252) {
  EXPECT_EQ(u"\u20AC\u00E9", AnsiToString("\x80\xE9"));
  // U+4E00 has no place in the code page and becomes a question mark.
  EXPECT_EQ("\x80\xE9?", StringToAnsi(u"\u20AC\u00E9\u4E00"));
  // A surrogate pair is one character, so it gives one question mark, not two.
  EXPECT_EQ("?", StringToAnsi(u"\U0001F600"));
}

TEST(Text, CaseRules) {
  EXPECT_EQ(u"ABC\u00E9", UpperCase(u"abc\u00E9"));  // ASCII only
  EXPECT_EQ(u"ABC\u00C9", AnsiUpperCase(u"abc\u00E9"));
  EXPECT_TRUE(SameText(u"Hello", u"hELLO"));
  EXPECT_FALSE(SameText(u"\u00E9", u"\u00C9"));
  EXPECT_TRUE(AnsiSameText(u"\u00E9", u"\u00C9"));
  // Case is folded before comparing: C sorts before D, whereas by raw codes the lower-case a would
  // come after A.
  EXPECT_LT(CompareText(u"abc", u"ABD"), 0);
  EXPECT_EQ(0, CompareText(u"abc", u"ABC"));
}

// Unicode equality ignoring case answers as the full comparison does, whichever character first tells the texts
// apart: an ASCII one, an end, or a non-ASCII one that folds to ASCII or to more than one character.
TEST(Text, AnsiSameTextAgreesWithTheFullComparison) {
  // Equal texts may differ in length: ß folds to ss, so six letters match seven.
  struct Case {
    const char16_t* A;
    const char16_t* B;
    bool Same;
  } cases[] = {
      {u"OnExecute", u"onexecute", true},    {u"OnExecute", u"OnExecutes", false}, {u"", u"", true},
      {u"", u"a", false},                    {u"abc", u"abd", false},              {u"K", u"k", true},
      {u"xKelvin", u"XKELVIN", true},   {u"Straße", u"STRASSE", true},   {u"ab", u"abß", false},
      {u"été", u"ÉTÉ", true}, {u"aé", u"bÉ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.Same, AnsiSameText(c.A, c.B)) << ToUTF8(c.A) << " / " << ToUTF8(c.B);
    // Both orders are tried, since either side may be the shorter one or hold the non-ASCII
    // character.
    EXPECT_EQ(c.Same, AnsiSameText(c.B, c.A)) << ToUTF8(c.B) << " / " << ToUTF8(c.A);
    EXPECT_EQ(c.Same, AnsiCompareText(c.A, c.B) == 0) << ToUTF8(c.A) << " / " << ToUTF8(c.B);
  }
}

TEST(Text, TrimCopyPos) {
  EXPECT_EQ(u"a b", Trim(u" \t a b\r\n"));
  EXPECT_EQ(u"a ", TrimLeft(u"  a "));
  // Trimming removes control characters as well as blanks.
  EXPECT_EQ(u" a", TrimRight(u" a\x01"));
  EXPECT_EQ(u"bc", Copy(u"abcd", 2, 2));
  // Positions count from 1. A start of 0 still yields the whole text, and a count beyond the end
  // is cut to what is there.
  EXPECT_EQ(u"abcd", Copy(u"abcd", 0, 100));
  EXPECT_EQ(u"", Copy(u"abcd", 5, 1));
  EXPECT_EQ(3, Pos(u"c", u"abcabc"));
  // The result counts from the start of the text, not from the offset. 0 means not found, which is
  // also the answer for an empty search text.
  EXPECT_EQ(6, Pos(u"c", u"abcabc", 4));
  EXPECT_EQ(0, Pos(u"", u"abc"));
}

TEST(Text, IntegerConversions) {
  // Hex may start with $ or 0x, and a sign goes before the prefix. One above the largest Int64 is
  // refused rather than wrapped.
  struct Case {
    String in;
    bool ok;
    Int64 value;
  } cases[] = {
      {u"42", true, 42},      {u"  -7", true, -7},  {u"$FF", true, 255},
      {u"0x1F", true, 31},    {u"-$10", true, -16}, {u"12a", false, 0},
      {u"", false, 0},        {u"+", false, 0},     {u"9223372036854775807", true, INT64_MAX},
      {u"9223372036854775808", false, 0},
  };
  for (const auto& c : cases) {
    Int64 v = 0;
    EXPECT_EQ(c.ok, TryStrToInt64(c.in, v)) << StringToUTF8(c.in);
    if (c.ok) {
      EXPECT_EQ(c.value, v);
    }
  }
  Integer i;
  // One above the largest 32-bit value, 2147483647.
  EXPECT_FALSE(TryStrToInt(u"2147483648", i));
  try {
    StrToInt(u"x1");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(u"'x1' is not a valid integer value", e.Message());
  }
  // This value has no positive counterpart in Int64, so printing must not rely on plain negation.
  EXPECT_EQ(u"-9223372036854775808", IntToStr(INT64_MIN));
  EXPECT_EQ(u"00FF", IntToHex(255, 4));
}

}  // namespace
}  // namespace Kestrix
