/*
 * Pins down the exact results of the string helpers: splitting, searching, cutting, quoting,
 * replacing, parsing times and dates, and the string list classes. Most tests walk a table of
 * inputs and expected results, and several run one row through two or more functions that have to
 * agree or differ in a known way. Positions count UTF-16 code units from 1. The later tests go
 * through real files and streams and compare bytes, since the lists have to remember the encoding
 * and byte order mark between a load and a save.
 */
#include <vector>

#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "RTL/DateUtils.h"
#include "RTL/Encoding.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

// Runs f and compares the whole message text, so the wording of an error is part of the contract.
// ADD_FAILURE records the missing error but does not leave the function, and anything thrown that
// is not an Exception passes through to the test framework.
void ExpectRaises(const std::function<void()>& f, const String& message) {
  try {
    f();
    ADD_FAILURE() << "no error, expected " << StringToUTF8(message);
  } catch (const Exception& e) {
    EXPECT_EQ(message, e.Message());
  }
}

TEST(Strings, TimeUnitTables) {
  EXPECT_EQ(String(u"millisecond"), TZCTimeUnitNaturalLanguage[tuMillisecond]);
  EXPECT_EQ(String(u"hours"), TZCTimeUnitNaturalLanguagePlural[tuHour]);
  EXPECT_EQ(86400, TZCTimeUnitToSeconds[tuDay]);
  // The table holds whole seconds, so a millisecond comes out as 0 and the entry cannot serve as a
  // divisor.
  EXPECT_EQ(0, TZCTimeUnitToSeconds[tuMillisecond]);
}

TEST(Strings, SplitStr) {
  struct Line {
    String text;
    bool isLast;
    Integer number, count;
    bool operator==(const Line&) const = default;
  };
  struct Case {
    const char16_t* text;
    std::vector<Line> lines;
  } cases[] = {
      {u"", {{u"", true, 0, 0}}},
      {u"a\r\nb\r\n", {{u"a", false, 1, 3}, {u"b", false, 2, 3}, {u"", true, 3, 3}}},
      {u"a\nb\n", {{u"a", false, 1, 1}, {u"b", true, 2, 1}}},
      {u"a\rb\r", {{u"a", false, 1, 1}, {u"b", true, 2, 1}}},
      {u"a\n\rb", {{u"a", false, 1, 1}, {u"", false, 2, 1}, {u"b", true, 3, 1}}},
      {u"one", {{u"one", true, 1, 1}}},
      {u"\r\n", {{u"", false, 1, 2}, {u"", true, 2, 2}}},
      {u"a\r\n\r\nb", {{u"a", false, 1, 3}, {u"", false, 2, 3}, {u"b", true, 3, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.text));
    std::vector<String> plain;
    SplitStr(c.text, [&](const String& line) { plain.push_back(line); });
    std::vector<Line> last, numbered;
    // The parameter list of the callback selects the overload. Values that an overload does not
    // deliver are stored as 0 or false here and in the expected Line below, so that one defaulted
    // comparison serves both forms.
    SplitStr(c.text, [&](const String& line, bool isLast) { last.push_back({line, isLast, 0, 0}); });
    SplitStr(c.text, [&](const String& line, Integer n, Integer count) {
      numbered.push_back({line, false, n, count});
    });
    // A wrong number of lines has to end the test here, because the loop below indexes the
    // collected lines by the size of the expected table.
    ASSERT_EQ(c.lines.size(), plain.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(c.lines[i].text, plain[i]);
      EXPECT_EQ((Line{c.lines[i].text, c.lines[i].isLast, 0, 0}), last[i]) << i;
      EXPECT_EQ((Line{c.lines[i].text, false, c.lines[i].number, c.lines[i].count}), numbered[i]) << i;
    }
  }
}

TEST(Strings, CountingAndCharacterPositions) {
  EXPECT_EQ(2, StrCountSubStr(u"aaaa", u"aa"));  // non-overlapping
  // Counting is case-sensitive: "Ab" at position 2 is passed over and "ab" at position 4 is
  // counted.
  EXPECT_EQ(1, StrCountSubStr(u"xAbab", u"ab"));
  EXPECT_EQ(0, StrCountSubStr(u"", u"a"));
  EXPECT_EQ(0, StrCountSubStr(u"abc", u""));
  EXPECT_EQ(3, StrOccurencesChar(u"a=b=c=", u'='));

  struct Case {
    const char16_t* text;
    Char ch;
    // The result is the position just after the wanted occurrence, not the occurrence itself: in
    // "a=b" the sign is at 2 and the result is 3. For "=" this gives 2, one past the end of the
    // text. An occurrence that does not exist gives -1, not 0.
    Integer occurrence, pos;
  } cases[] = {
      {u"a=b", u'=', 1, 3}, {u"a=b=c", u'=', 2, 5}, {u"a=b", u'=', 2, -1}, {u"=", u'=', 1, 2}, {u"", u'=', 1, -1}};
  for (const auto& c : cases) EXPECT_EQ(c.pos, StrPosChar(c.text, c.ch, c.occurrence)) << StringToUTF8(c.text);
  ExpectRaises([] { StrPosChar(u"a", u'=', 0); }, u"Occurance for StrOccurancePos can not be less than 1");
  ExpectRaises([] { StrPosChar(u"a", 0, 1); }, u"Char for StrOccurance can not be blank");

  // Finds the nearest of three characters at or after the start and returns its own position. In
  // "ab;c,d" the semicolon is at 3 and the comma at 5, so a start of 4 skips the first. No hit
  // gives 0, and a start of 0 works like 1.
  EXPECT_EQ(3, FastCharPos3(u"ab;c,d", u',', u';', u'|', 1));
  EXPECT_EQ(5, FastCharPos3(u"ab;c,d", u',', u';', u'|', 4));
  EXPECT_EQ(0, FastCharPos3(u"abcd", u',', u';', u'|', 1));
  EXPECT_EQ(1, FastCharPos3(u",", u',', u';', u'|', 0));
}

TEST(Strings, BeforeAndAfterACharacter) {
  struct Case {
    const char16_t* text;
    // Both functions cut at the same separator and leave it out of either part. Other separators
    // stay in the text: the second one in "a=b=c" gives "a=b" and "c". When there is no such
    // occurrence both parts are empty, so an empty result does not tell a missing separator from
    // an empty part, as "=b" shows.
    Integer occurrence;
    const char16_t* before;
    const char16_t* after;
  } cases[] = {
      {u"a=b", 1, u"a", u"b"},     {u"name=", 1, u"", u""},  // the last position does not count
      {u"a=b=c", 2, u"a=b", u"c"}, {u"a=b=c", 3, u"", u""},     {u"=b", 1, u"", u"b"},
      {u"abc", 1, u"", u""},       {u"k=v=w", 1, u"k", u"v=w"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.text));
    EXPECT_EQ(String(c.before), StrBeforeChar(c.text, u'=', c.occurrence));
    EXPECT_EQ(String(c.after), StrAfterChar(c.text, u'=', c.occurrence));
  }
  ExpectRaises([] { StrBeforeChar(u"a", u'=', 0); }, u"Occurance for StrBefore can not be less than 1");
  ExpectRaises([] { StrBeforeChar(u"a", 0, 1); }, u"Before for StrBefore can not be blank");
  ExpectRaises([] { StrAfterChar(u"a", u'=', 0); }, u"Occurance for StrAfter can not be less than 1");
  ExpectRaises([] { StrAfterChar(u"a", 0, 1); }, u"After for StrAfter can not be blank");

  // A separator in the final position is passed over here too, so "a=b=" is cut at its first sign,
  // giving "a" and "b=".
  struct LastCase {
    const char16_t* text;
    const char16_t* before;
    const char16_t* after;
  } last[] = {
      {u"a=b=c", u"a=b", u"c"}, {u"a=b=", u"a", u"b="}, {u"abc", u"", u""}, {u"=", u"", u""}, {u"=x", u"", u"x"}};
  for (const auto& c : last) {
    EXPECT_EQ(String(c.before), StrBeforeLastChar(c.text, u'=')) << StringToUTF8(c.text);
    EXPECT_EQ(String(c.after), StrAfterLastChar(c.text, u'=')) << StringToUTF8(c.text);
  }
}

TEST(Strings, Between) {
  struct Case {
    const char16_t* text;
    // Closers are counted from the chosen opener, not from the start of the text. In "a[b]c[d]e"
    // with 2 and 1 the search begins after the second opener, so the closer found is the one
    // behind "d", although it is the second in the text.
    Integer beforeOcc, afterOcc;
    const char16_t* result;
  } cases[] = {
      {u"a[b]c", 1, 1, u"b"}, {u"a[b]c[d]e", 2, 1, u"d"}, {u"a[b]c]d", 1, 2, u"b]c"},
      {u"ab]c", 0, 1, u"ab"},  // from the start
      {u"[ab]c", 0, 1, u""},   // ... which fails when the text begins with the opener
      {u"a[b]c", 1, 0, u""},   // after occurrence 0 never matches
      {u"a[b", 1, 1, u""},    {u"abc", 1, 1, u""},        {u"", 1, 1, u""},
  };
  // Each row runs through the character version and the text version with one-character marks, so
  // a change to the counting in one has to be made in the other as well.
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.text));
    EXPECT_EQ(String(c.result), StrBetweenChar(c.text, u'[', c.beforeOcc, u']', c.afterOcc));
    EXPECT_EQ(String(c.result), StrBetween(c.text, u"[", u"]", c.beforeOcc, c.afterOcc, false));
  }
  struct TextCase {
    const char16_t* text;
    const char16_t* before;
    const char16_t* after;
    Integer beforeOcc, afterOcc;
    const char16_t* result;
  } texts[] = {
      {u"x<<a>>y<<b>>z", u"<<", u">>", 1, 1, u"a"},
      {u"x<<a>>y<<b>>z", u"<<", u">>", 2, 1, u"b"},
      {u"x<<a>>y>>z", u"<<", u">>", 1, 2, u"a>>y"},
      {u"ab>>c", u"<<", u">>", 0, 1, u"ab"},
      {u"<<ab>>c", u"<<", u">>", 0, 1, u""},
      {u"x<<A>>", u"<<", u"a>>", 1, 1, u""},  // exact case
      {u"", u"<<", u">>", 1, 1, u""},
  };
  for (const auto& c : texts)
    EXPECT_EQ(String(c.result), StrBetween(c.text, c.before, c.after, c.beforeOcc, c.afterOcc, true))
        << StringToUTF8(c.text);

  // The arguments are checked in a fixed order: opener occurrence, opener, closer occurrence,
  // closer. Each call corrects one more argument than the call before it and leaves the later ones
  // bad, so the message shows which check came first.
  ExpectRaises([] { StrBetweenChar(u"a", u'[', -1, 0, -1); },
               u"BeforeOccurance for StrBetweenChar can not be less than 0");
  ExpectRaises([] { StrBetweenChar(u"a", 0, 1, 0, -1); }, u"Before for StrBetweenChar can not be blank");
  ExpectRaises([] { StrBetweenChar(u"a", u'[', 1, 0, -1); },
               u"AfterOccurance for StrBetweenChar can not be less than 0");
  ExpectRaises([] { StrBetweenChar(u"a", u'[', 1, 0, 1); }, u"After for StrBetweenChar can not be blank");
  ExpectRaises([] { StrBetween(u"a", u"[", u"", -1, -1, false); },
               u"BeforeOccurance for StrBetween can not be less than 0");
  ExpectRaises([] { StrBetween(u"a", u"", u"", 1, -1, false); }, u"Before for StrBetween can not be blank");
  ExpectRaises([] { StrBetween(u"a", u"[", u"", 1, -1, false); },
               u"AfterOccurance for StrBetween can not be less than 0");
  // The text is empty as well, yet the error still comes: the marks are checked before an empty
  // text is answered with an empty result.
  ExpectRaises([] { StrBetween(u"", u"[", u"", 1, 1, false); }, u"After for StrBetween can not be blank");

  struct CaseCase {
    const char16_t* text;
    bool ignoreCase;
    const char16_t* result;
  } cased[] = {
      {u"x<B>Mid</B>y", false, u""},   {u"x<b>Mid</b>y", false, u"Mid"},
      {u"x<B>Mid</B>y", true, u"Mid"},  // cut from the given text
      {u"x<b>Mid", true, u""},         {u"Mid</b>", true, u""},
  };
  for (const auto& c : cased)
    EXPECT_EQ(String(c.result), StrBetween(c.text, u"<b>", u"</b>", c.ignoreCase)) << StringToUTF8(c.text);
  // This search folds accented letters too, so the lower-case marks match the upper-case ones, and
  // the part between them keeps its own case.
  EXPECT_EQ(u"t\u00E9", StrBetween(u"<\u00C9>t\u00E9</\u00C9>", u"<\u00E9>", u"</\u00E9>", true));
}

TEST(Strings, EnsureBeginningsAndEnds) {
  EXPECT_EQ(u"dir/", StrEnsureLast(u"dir", u"/"));
  EXPECT_EQ(u"file.TXT", StrEnsureLast(u"file.TXT", u".txt"));  // ASCII case folding
  // Only ASCII letters fold, so the capital accented ending does not count as the wanted one and
  // the ending is added.
  EXPECT_EQ(u"file.\u00C9.\u00E9", StrEnsureLast(u"file.\u00C9", u".\u00E9"));
  EXPECT_EQ(u"file", StrEnsureLastIsnt(u"file.TXT", u".txt"));
  EXPECT_EQ(u"file", StrEnsureLastIsnt(u"file", u".txt"));
  // A beginning that matches apart from case is kept as written and not replaced by the wanted
  // spelling.
  EXPECT_EQ(u"HTTP://x", StrEnsureFirst(u"HTTP://x", u"http://"));
  EXPECT_EQ(u"http://x", StrEnsureFirst(u"x", u"http://"));

  struct Case {
    const char16_t* in;
    const char16_t* lastChar;
    const char16_t* firstChar;
    const char16_t* lastCharNot;
    const char16_t* firstCharNot;
  } cases[] = {
      {u"", u"", u"", u"", u""},  // an empty text stays empty
      {u"a", u"a/", u"/a", u"a", u"a"},
      {u"/a/", u"/a/", u"/a/", u"/a", u"a/"},
      {u"///", u"///", u"///", u"", u"/"},  // leading removal keeps the last character
      {u"//a//", u"//a//", u"//a//", u"//a", u"a//"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.in));
    // These four functions change their argument in place, so the text is set again before each
    // call. Adding puts in one slash at most, while removing takes off a whole run: "//a//"
    // becomes "//a" or "a//".
    String s = c.in;
    EnsureLastChar(s, u'/');
    EXPECT_EQ(String(c.lastChar), s);
    s = c.in;
    EnsureFirstChar(s, u'/');
    EXPECT_EQ(String(c.firstChar), s);
    s = c.in;
    EnsureLastCharNot(s, u'/');
    EXPECT_EQ(String(c.lastCharNot), s);
    s = c.in;
    EnsureFirstCharNot(s, u'/');
    EXPECT_EQ(String(c.firstCharNot), s);
  }
}

TEST(Strings, Quoting) {
  // Quoting strips a matching outer pair first and then adds its own, so quoted input is not
  // quoted twice and 'a b' can change to double quotes. Since the text "" is too short to be
  // stripped, it comes out as four quotes. With the last argument true, quotes are added only if
  // the stripped text holds a space, so "x" loses its quotes and gets none back.
  struct Case {
    const char16_t* in;
    const char16_t* stripped;
    const char16_t* dq;       // DoubleQuoteString (…, false)
    const char16_t* dqSpace;  // DoubleQuoteString (…, true)
    const char16_t* sqSpace;  // QuoteString (…, true)
  } cases[] = {
      {u"\"\"", u"\"\"", u"\"\"\"\"", u"\"\"", u"\"\""},  // two quotes are not stripped
      {u"\"/usr/bin\"", u"/usr/bin", u"\"/usr/bin\"", u"/usr/bin", u"/usr/bin"},
      {u"/my dir/x", u"/my dir/x", u"\"/my dir/x\"", u"\"/my dir/x\"", u"'/my dir/x'"},
      {u"'a b'", u"a b", u"\"a b\"", u"\"a b\"", u"'a b'"},
      {u"a\tb", u"a\tb", u"\"a\tb\"", u"a\tb", u"a\tb"},  // a tab is no space
      {u"\"a'", u"\"a'", u"\"\"a'\"", u"\"a'", u"\"a'"},
      {u"\"x\"", u"x", u"\"x\"", u"x", u"x"},
      {u"", u"", u"\"\"", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.in));
    EXPECT_EQ(String(c.stripped), StripQuotes(c.in));
    EXPECT_EQ(String(c.dq), DoubleQuoteString(c.in, false));
    EXPECT_EQ(String(c.dqSpace), DoubleQuoteString(c.in, true));
    EXPECT_EQ(String(c.sqSpace), QuoteString(c.in, true));
  }
  EXPECT_EQ(u"'x'", QuoteString(u"x", false));
}

TEST(Strings, PaddingAndWhitespace) {
  EXPECT_EQ(u"007", PadString(u"7", 3, true, u'0'));
  EXPECT_EQ(u"ab..", PadString(u"ab", 4, false, u'.'));
  // The width is a minimum: a longer text is returned whole and not cut.
  EXPECT_EQ(u"abcdef", PadString(u"abcdef", 3, true, u'0'));
  EXPECT_EQ(u"   ", SpaceString(3));
  EXPECT_EQ(u"", SpaceString(0));

  struct Case {
    const char16_t* text;
    // Multiline needs a line feed with something after it, so "a\n" is a single line but "\n\n" is
    // not. A lone carriage return counts as whitespace without making the text multiline, and the
    // no-break space is not whitespace here.
    bool whitespace, multiline;
  } cases[] = {
      {u"abc", false, false}, {u"a b", true, false}, {u"a\tb", true, false},
      {u"a\n", true, false},  {u"a\nb", true, true}, {u"\n\n", true, true},
      {u"a\rb", true, false}, {u"", false, false},   {u"a\u00A0b", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.whitespace, DoesStringHaveWhitespace(c.text)) << StringToUTF8(c.text);
    EXPECT_EQ(c.multiline, IsStringMultiline(c.text)) << StringToUTF8(c.text);
  }
}

TEST(Strings, SplitLongString) {
  struct Case {
    const char16_t* in;
    Integer max;
    const char16_t* head;
    const char16_t* rest;
  } cases[] = {
      {u"aa bb cc", 5, u"aa ", u"bb cc"},
      {u"aa bb cc", 6, u"aa bb ", u"cc"},
      {u"aabbcc dd", 4, u"aabb", u"cc dd"},  // no blank within the limit
      {u"ab cd", 10, u"ab ", u"cd"},
      {u"abc", 10, u"abc", u""},
      {u"abc", 0, u"", u"abc"},
  };
  for (const auto& c : cases) {
    // The call returns the head and leaves the rest in s. The cut comes after the last blank
    // within the limit: with 5, "aa bb" has its blank at 3, so the head is "aa ". A blank is used
    // even when the whole text would fit, as "ab cd" with 10 shows. A limit of 0 takes nothing, so
    // a loop that runs until the rest is empty needs at least 1.
    String s = c.in;
    EXPECT_EQ(String(c.head), SplitLongString(s, u' ', c.max)) << StringToUTF8(c.in);
    EXPECT_EQ(String(c.rest), s) << StringToUTF8(c.in);
  }
}

TEST(Strings, Searching) {
  struct Case {
    const char16_t* source;
    const char16_t* search;
    Integer start;
    // For the backward search the start is the lowest position a match may have, not where the
    // scan begins: in "abcabc" a start of 3 still finds 5, and a start of 6 finds nothing.
    // Backward matches may overlap earlier ones, so "aa" in "aaa" is found at 2.
    Integer pos, noCase, back;
  } cases[] = {
      {u"abcabc", u"bc", 1, 2, 2, 5},
      {u"abcabc", u"bc", 3, 5, 5, 5},
      {u"abcabc", u"bc", 6, 0, 0, 0},
      {u"abcABC", u"BC", 1, 5, 2, 5},
      {u"abcabc", u"x", 1, 0, 0, 0},
      {u"abc", u"", 1, 0, 0, 0},
      {u"abc", u"abcd", 1, 0, 0, 0},
      {u"aaa", u"aa", 0, 1, 1, 2},
      {u"\u00E9t\u00C9", u"\u00C9", 1, 3, 3, 3},  // only ASCII letters fold in FastPosNoCase
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.source) + " / " + StringToUTF8(c.search));
    const Integer sl = Length(c.source), fl = Length(c.search);
    EXPECT_EQ(c.pos, FastPos(c.source, c.search, sl, fl, c.start));
    EXPECT_EQ(c.noCase, FastPosNoCase(c.source, c.search, sl, fl, c.start));
    EXPECT_EQ(c.back, FastPosBack(c.source, c.search, sl, fl, c.start));
    // SmartPos takes the search text before the source, the reverse of FastPos. Its two flags
    // choose exact case and forward direction, and each combination tried here has to agree with
    // the matching Fast function.
    EXPECT_EQ(c.pos, SmartPos(c.search, c.source, true, c.start, true));
    EXPECT_EQ(c.noCase, SmartPos(c.search, c.source, false, c.start, true));
    EXPECT_EQ(c.back, SmartPos(c.search, c.source, true, c.start, false));
  }
  // Backward without case folds Unicode letters too.
  EXPECT_EQ(4, SmartPos(u"\u00C9X", u"\u00E9x\u00E0\u00E9X", false, 1, false));
  EXPECT_EQ(1, SmartPos(u"\u00C9X", u"\u00E9x\u00E0", false, 1, false));
  // The only match begins at 1, below the start of 2, so it does not count.
  EXPECT_EQ(0, SmartPos(u"\u00C9X", u"\u00E9x\u00E0", false, 2, false));
}

// The searches that ignore case map the text one character at a time: they must find what mapping the whole
// text would, at the positions of the text itself.
TEST(Strings, CaseIgnoringSearchesMapCharacterByCharacter) {
// These are macros because the table joins them to neighbouring literals, which works only between
// literals and not with constants.
#define DESERET_LOW u"\U00010428"  // upper case U+10400, a pair of code units
#define DESERET_UP u"\U00010400"
  // U+10400 is stored as the units D801 DC00 and U+10428 as D801 DC28. After upper-casing, the
  // second half of the pair in the source becomes DC00, so this single unit is found at position
  // 3.
  const String lowHalf(1, char16_t(0xDC00));
  struct Case {
    const char16_t* source;
    const char16_t* search;
    Integer start;
    // The two columns come from searches with different folding: the forward one folds ASCII
    // letters only, the backward one folds Unicode letters as well. That is why accented, dotless
    // and Deseret rows have 0 in the first column and a position in the second.
    Integer noCase, back;
  } cases[] = {
      {u"xxAb", u"aB", 1, 3, 3},
      {u"abA", u"a", 1, 1, 3},      // the last character
      {u"abA", u"A", 3, 3, 3},
      {u"\u00E9T\u00C9", u"\u00C9t\u00E9", 1, 0, 1},  // FastPosNoCase folds ASCII only
      {u"stra\u00DFe", u"STRASSE", 1, 0, 0},            // one character never becomes two
      {u"a\u0131b", u"IB", 1, 0, 2},                     // dotless i upper-cases to I
      {u"x" DESERET_LOW u"y", DESERET_UP u"Y", 1, 0, 2},
      {u"x" DESERET_LOW, DESERET_UP, 1, 0, 2},            // a pair at the very end
      {u"x" DESERET_LOW, lowHalf.c_str(), 1, 0, 3},            // the low half of the mapped pair, as in the mapped text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.source) + " / " + StringToUTF8(c.search));
    const Integer sl = Length(c.source), fl = Length(c.search);
    EXPECT_EQ(c.noCase, FastPosNoCase(c.source, c.search, sl, fl, c.start));
    EXPECT_EQ(c.back, SmartPos(c.search, c.source, false, c.start, false));
  }
  using F = TReplaceFlag;
  const TReplaceFlags allNoCase{F::ReplaceAll, F::IgnoreCase};
  // The search text matches units 1 to 3 and 5 to 7. The letter between them belongs to neither
  // match and is copied from the source with its case unchanged.
  EXPECT_EQ(u"<>\u00E9<>", SuperFastStringReplace(u"\u00C9T\u00C9\u00E9\u00E9t\u00E9", u"\u00E9t\u00C9", u"<>", allNoCase));
  // Both pairs match and each is replaced as a whole, two code units by one dash, so no half of a
  // pair is left behind.
  EXPECT_EQ(u"x--", SuperFastStringReplace(u"x" DESERET_LOW DESERET_UP, DESERET_UP, u"-", allNoCase));
  EXPECT_EQ(u"a-", SuperFastStringReplace(u"a\u0131", u"I", u"-", allNoCase));
  EXPECT_EQ(u"a-b", SuperFastStringReplace(u"aBb", u"b", u"-", {F::IgnoreCase}));
#undef DESERET_LOW
#undef DESERET_UP
}

TEST(Strings, GeneralReplace) {
  using F = TReplaceFlag;
  // Empty flags mean an exact-case search that replaces the first hit only.
  const TReplaceFlags all{F::ReplaceAll}, allNoCase{F::ReplaceAll, F::IgnoreCase}, first{}, firstNoCase{F::IgnoreCase};
  struct Case {
    const char16_t* source;
    const char16_t* old;
    const char16_t* with;
    // The rows cover replacements that are longer than, shorter than and as long as the old text,
    // and empty ones, since the result may grow or shrink. After a hit the search goes on behind
    // it, so "aaa" with "aa" gives "ba". An empty old text matches nothing and returns the source.
    TReplaceFlags flags;
    const char16_t* result;
  } cases[] = {
      {u"abab", u"ab", u"xyz", all, u"xyzxyz"},
      {u"abab", u"ab", u"xyz", first, u"xyzab"},
      {u"abab", u"ab", u"x", all, u"xx"},
      {u"abab", u"ab", u"", all, u""},
      {u"abab", u"ab", u"cd", all, u"cdcd"},
      {u"aaa", u"aa", u"b", all, u"ba"},  // non-overlapping
      {u"ABab", u"ab", u"x", all, u"ABx"},
      {u"ABab", u"ab", u"x", allNoCase, u"xx"},
      {u"ABab", u"aB", u"x", firstNoCase, u"xab"},
      {u"100%% %%", u"%%", u"%", allNoCase, u"100% %"},  // no letters: searched as it is
      {u"\u00C9t\u00E9", u"\u00E9", u"e", allNoCase, u"ete"},
      {u"stra\u00DFe STRASSE", u"\u00DF", u"ss", allNoCase, u"strasse STRASSE"},
      {u"", u"a", u"b", all, u""},
      {u"abc", u"", u"x", all, u"abc"},
      {u"abc", u"x", u"y", all, u"abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.source) + " / " + StringToUTF8(c.old));
    EXPECT_EQ(String(c.result), SuperFastStringReplace(c.source, c.old, c.with, c.flags));
  }
  // Many occurrences: the list of hits grows past its first size.
  String many, expected;
  for (int i = 0; i < 100; ++i) {
    many += u"a-";
    expected += u"bb-";
  }
  EXPECT_EQ(expected, SuperFastStringReplace(many, u"a", u"bb", all));
  // The last argument asks for exact case, so false is the setting that also replaces the capital
  // "A". Both calls replace throughout the text.
  EXPECT_EQ(u"xBx", FastReplace(u"aBA", u"a", u"x", false));
  EXPECT_EQ(u"xBA", FastReplace(u"aBA", u"a", u"x", true));
  String s = u"a.b.c";
  FastReplaceChar(s, u'.', u'/');
  EXPECT_EQ(u"a/b/c", s);
}

TEST(Strings, TagReplace) {
  // The callback receives the text between the tags by reference and overwrites it with the
  // replacement. The data value is handed through from the call, and here it is added as digits
  // unless it is 0.
  auto upper = [](String& tag, Cardinal data) { tag = AnsiUpperCase(tag) + (data ? IntToStr(data) : String()); };
  struct Case {
    const char16_t* source;
    const char16_t* start;
    const char16_t* end;
    const char16_t* result;
  } cases[] = {
      {u"a[x]b", u"[", u"]", u"aXb"},
      {u"a[x]b[y]", u"[", u"]", u"aXbY"},
      {u"a[x", u"[", u"]", u"a[x"},  // no end tag: the rest stays
      {u"a[x]b[y", u"[", u"]", u"aXb[y"},
      {u"a{{x}}b{{}}c", u"{{", u"}}", u"aXbc"},
      {u"a[]", u"[", u"]", u"a"},
      {u"ab[", u"[", u"]", u"ab["},
      {u"", u"[", u"]", u""},
      {u"a[x]", u"", u"]", u"a[x]"},
      {u"a[x]", u"[", u"", u"a[x]"},
      {u"a]x[b", u"[", u"]", u"a]x[b"},
  };
  // The tags themselves are dropped along with the text between them. A start tag without an end
  // tag stays with everything after it, while earlier pairs are still replaced, so "a[x]b[y" gives
  // "aXb[y". If either tag is empty, the source comes back unchanged.
  for (const auto& c : cases)
    EXPECT_EQ(String(c.result), FastTagReplace(c.source, c.start, c.end, upper, 0)) << StringToUTF8(c.source);
  EXPECT_EQ(u"<X7>", FastTagReplace(u"<[x]>", u"[", u"]", upper, 7));
  // The output outgrows the source several times over.
  EXPECT_EQ(u"a" + String(300, u'z') + u"b",
            FastTagReplace(
                u"a[]b", u"[", u"]", [](String& t, Cardinal) { t = String(300, u'z'); }, 0));
  // A null callback is refused with an assertion error instead of leaving the tags in place.
  EXPECT_THROW(FastTagReplace(u"a[x]", u"[", u"]", nullptr, 0), EAssertionFailed);
}

TEST(Strings, UTCTimeText) {
  struct Case {
    const char16_t* text;
    // Milliseconds since midnight: 01:02:03.456 is 3600000 + 120000 + 3000 + 456 = 3723456.
    // Fraction digits count by their place, so ".5" is 500, ".05" is 50 and ".007" is 7. A leading
    // T is accepted and an offset is not applied. Text that does not match gives 0, the same value
    // as midnight.
    Int64 ms;
  } cases[] = {
      {u"01:02:03.4567", 3723456},  // the fourth fraction digit is dropped
      {u"01:02:03.456", 3723456},
      {u"00:00:01.5", 1500},  // half a second
      {u"00:00:01.05", 1050},
      {u"00:00:00.007", 7},
      {u"23:59:59.999", 86399999},
      {u"T12:00:00.0+01:00", 43200000},
      {u"12:00:00", 0},  // no fraction: no match
      {u"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ms, StrUTCTimeToTime(c.text)) << StringToUTF8(c.text);
}

// Numbers are Booleans too for the class library (0 is false, any other number true).
TEST(Strings, TypeTests) {
  struct Case {
    const char16_t* text;
    // The tests are independent, and one text may pass several: "1" passes all four. "99999999999"
    // is too large for a 32-bit integer but still a valid float. The "$" prefix is understood for
    // integers only, and the character test needs a length of exactly one.
    bool isBool, isFloat, isInt, isChr;
  } cases[] = {
      {u"True", true, false, false, false},
      {u"false", true, false, false, false},
      {u"1", true, true, true, true},
      {u"1.5", true, true, false, false},
      {u"1,5", false, false, false, false},
      {u"$FF", false, false, true, false},
      {u"x", false, false, false, true},
      {u"", false, false, false, false},
      {u"99999999999", true, true, false, false},
      {u"-7", true, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.text));
    EXPECT_EQ(c.isBool, StrIsBool(c.text));
    EXPECT_EQ(c.isFloat, StrIsFloat(c.text));
    EXPECT_EQ(c.isInt, StrIsInt(c.text));
    EXPECT_EQ(c.isChr, StrIsChr(c.text));
  }
}

TEST(Strings, UTCDateText) {
  struct Case {
    const char16_t* text;
    Word y, mo, d, h, mi, s, ms;
  } cases[] = {
      {u"2024-05-17T13:45:30.123+02:00", 2024, 5, 17, 13, 45, 30, 123},  // the offset is not applied
      {u"2024-05-17T13:45:30.5+00:00", 2024, 5, 17, 13, 45, 30, 500},
      {u"2024-05-17T13:45:30.1234567+01:00", 2024, 5, 17, 13, 45, 30, 123},
      {u"on 1999-12-31T23:59:59.04+05:30 local", 1999, 12, 31, 23, 59, 59, 40},
  };
  // The date may stand anywhere inside a longer text. The fraction is read by place and cut to
  // three digits, so ".04" is 40 ms and ".1234567" is 123 ms.
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms), StrUTCDateToDateTime(c.text))
        << StringToUTF8(c.text);
  // The T, a fraction and a numeric offset are all needed: this text has a Z and no fraction, the
  // next has a blank in place of the T. Failure is reported as 0 and not as an error.
  EXPECT_EQ(0, StrUTCDateToDateTime(u"2024-05-17T13:45:30Z"));
  EXPECT_EQ(0, StrUTCDateToDateTime(u"2024-05-17 13:45:30.1+01:00"));
  EXPECT_EQ(0, StrUTCDateToDateTime(u""));
}

TEST(Strings, StringsHelpers) {
  TStringList list;
  list.Add(u"Alpha");
  list.Add(u"key=value");
  EXPECT_TRUE(TZCStringsHelper::Contains(list, u"alpha"));
  // Contains compares whole items, and the item is "key=value". ContainsName below looks only at
  // the part before the equals sign.
  EXPECT_FALSE(TZCStringsHelper::Contains(list, u"key"));
  EXPECT_TRUE(TZCStringsHelper::ContainsName(list, u"KEY"));
  TZCStringsHelper::EnsureInList(list, u"ALPHA");
  TZCStringsHelper::EnsureInList(list, u"Beta");
  // "ALPHA" equals the existing "Alpha" apart from case and is not added, while "Beta" is, so two
  // items become three.
  EXPECT_EQ(3, list.Count());

  // Objects are freed from the last item to the first, then the list; an owning list frees nothing twice.
  struct TTracked : TObject {
    TTracked(std::vector<int>& log, int id) : FLog(log), FId(id) {}
    ~TTracked() override { FLog.push_back(FId); }
    std::vector<int>& FLog;
    int FId;
  };
  std::vector<int> freed;
  // An owning list would free its objects itself, so both kinds have to leave the same log of 3,
  // 2, 1. The log is cleared for each round because both share it.
  for (bool owns : {false, true}) {
    freed.clear();
    auto* objects = New<TStringList>(owns);
    for (int i = 1; i <= 3; ++i) objects->AddObject(IntToStr(i), New<TTracked>(freed, i));
    // An item without an object checks that a null entry is passed over and adds nothing to the
    // log.
    objects->Add(u"no object");
    TZCStringsHelper::FreeObjectsAndNil(objects);
    EXPECT_EQ(nullptr, objects);
    EXPECT_EQ((std::vector<int>{3, 2, 1}), freed);
  }
}

TEST(Strings, SortedListsAndFastCompare) {
  for (TStringList* list : {TZCStringListHelper::CreateSorted(), TKestrixStringList::CreateSorted(),
                            TZCStringListFastCompare::CreateSorted()}) {
    EXPECT_TRUE(list->Sorted());
    EXPECT_EQ(0, list->Count());
    EXPECT_EQ(typeid(TStringList), typeid(*list));  // the plain class
    // The caller owns the list that CreateSorted returns and has to free it.
    list->Free();
  }
  // CompareText orders by code after folding ASCII letters only.
  TZCStringListFastCompare fast;
  fast.SetSorted(true);
  // The expected order shows that letters fold to upper case: "a" and "b" compare as 41 and 42
  // hex, below "_" at 5F. Folding to lower case would put "_" first. The accented letters are not
  // folded and stay apart as C9 and E9.
  for (const char16_t* s : {u"b", u"\u00E9", u"B", u"_", u"a", u"\u00C9"}) fast.Add(s);
  ASSERT_EQ(5, fast.Count());  // "B" is a duplicate of "b"; the accented letters differ
  EXPECT_EQ((TStringDynArray{u"a", u"b", u"_", u"\u00C9", u"\u00E9"}), fast.ToStringArray());
  Integer index;
  EXPECT_TRUE(fast.Find(u"A", index));
  EXPECT_EQ(0, index);
  EXPECT_EQ(-1, fast.IndexOf(u"\u00C8"));
}

TEST(Strings, KestrixStringListText) {
  struct Case {
    const char16_t* text;
    TStringDynArray lines;
  } cases[] = {
      {u"a\r\nb", {u"a", u"b"}},      {u"a\r\nb\r\n", {u"a", u"b", u""}},  // a final break gives a final empty line
      {u"a\rb\r", {u"a", u"b", u""}}, {u"a\nb\n", {u"a", u"b"}},           // ... but not a lone LF
      {u"a\n\nb", {u"a", u"", u"b"}}, {u"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.text));
    TKestrixStringList list;
    list.SetText(c.text);
    EXPECT_EQ(c.lines, list.ToStringArray());
  }
  TKestrixStringList list;
  list.SetText(u"a\r\nb\r\n");
  EXPECT_EQ(u"a\r\nb\r\n", list.Text());  // no break after the last line, so the text comes back as it was
  // Once a line break is set, it is the only separator. Two in a row give an empty line, a single
  // "|" stays in its line, and the CR LF in the text further down is kept inside one item.
  list.SetLineBreak(u"||");
  list.SetText(u"x||y||||z|");
  EXPECT_EQ((TStringDynArray{u"x", u"y", u"", u"z|"}), list.ToStringArray());
  EXPECT_EQ(u"x||y||||z|", list.Text());
  list.SetText(u"a\r\nb");
  EXPECT_EQ((TStringDynArray{u"a\r\nb"}), list.ToStringArray());
  list.Clear();
  EXPECT_EQ(u"", list.Text());
}

TEST(Strings, KestrixStringListKeepsItsEncoding) {
  using namespace std::string_literals;
  Testing::TempDir dir;
  const String file = dir.Text() + u"/list.txt";
  auto writeBytes = [&](const std::string& bytes) { Testing::WriteFileBytes(dir.Path() / "list.txt", bytes); };
  auto readBytes = [&] { return Testing::ReadFileBytes(dir.Path() / "list.txt"); };
  struct Case {
    // The s suffix keeps the zero bytes of the UTF-16 rows, which would otherwise end the string
    // early. The first literal is split before the "a" because that letter is a hex digit and
    // would be read as part of the escape.
    std::string bytes;
    // With no encoding given, a byte order mark decides. Without a mark, bytes that form valid
    // UTF-8 are taken as UTF-8 and others as ANSI, so a lone E9 is ANSI and C3 A9 is UTF-8. A
    // given encoding overrides this, and only its own mark is removed, so under ANSI a UTF-8 mark
    // stays as three characters of text.
    TEncoding* given;
    TEncoding* found;
    bool bom;
    const char16_t* text;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "a\xC3\xA9\r\nb"s,
       nullptr, TEncoding::UTF8(), true, u"a\u00E9\r\nb"},
      {"\xFF\xFEh\0i\0"s, nullptr, TEncoding::Unicode(), true, u"hi"},
      {"\xFE\xFF\0h\0i"s, nullptr, TEncoding::BigEndianUnicode(), true, u"hi"},
      {"caf\xE9", nullptr, TEncoding::ANSI(), false, u"caf\u00E9"},
      {"caf\xC3\xA9", nullptr, TEncoding::UTF8(), false, u"caf\u00E9"},
      {"\xEF\xBB\xBFx", TEncoding::UTF8(), TEncoding::UTF8(), true, u"x"},
      {"\xEF\xBB\xBFx", TEncoding::ANSI(), TEncoding::ANSI(), false, u"\u00EF\u00BB\u00BFx"},  // not its mark
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    writeBytes(c.bytes);
    TKestrixStringList list;
    list.LoadFromFile(file, c.given);
    EXPECT_EQ(c.found, list.Encoding());
    EXPECT_EQ(c.bom, list.HasBOM());
    EXPECT_EQ(String(c.text), list.Text());
    // With no encoding passed, saving uses the encoding and mark remembered from the load, so a
    // file without a mark does not gain one.
    list.SaveToFile(file);  // the same bytes come back
    EXPECT_EQ(c.bytes, readBytes());
  }
  TKestrixStringList list;
  list.SetText(u"\u00E9");
  list.SaveToFile(file, TEncoding::UTF8());
  EXPECT_EQ("\xEF\xBB\xBF\xC3\xA9", readBytes());
  // Saving with an explicit encoding wrote the mark, and the list now reports having one.
  EXPECT_TRUE(list.HasBOM());
  // Loading starts at the stream's position.
  TStringStream stream(u"skip|kept", TEncoding::UTF8());
  // "skip|" takes five bytes in UTF-8, so position 5 is the first byte of "kept".
  stream.SetPosition(5);
  list.LoadFromStream(&stream);
  EXPECT_EQ(u"kept", list.Text());
}

// The whole-text load and save make the same text and bytes as the lines would.
TEST(Strings, KestrixStringListWholeText) {
  using namespace std::string_literals;
  Testing::TempDir dir;
  const String file = dir.Text() + u"/list.txt";
  const char16_t* texts[] = {u"",        u"a",          u"a\r\nb",      u"a\r\nb\r\n", u"a\nb\n",  u"a\rb\r",
                             u"\n",      u"\r",         u"\r\n",        u"\n\r",     u"a\n\nb", u"\r\r\n\n",
                             u"x\r\ny\nz", u"x\r\ny\r\n\n", u"\u00E9\n\u20AC"};
  for (const char16_t* text : texts) {
    SCOPED_TRACE(StringToUTF8(text));
    TKestrixStringList lines;
    lines.SetText(text);
    String normal = text;
    // Works in place and has to give what splitting and joining gives. "a\nb\n" becomes "a\r\nb",
    // because a final lone LF adds no line, while "a\rb\r" becomes "a\r\nb\r\n".
    TKestrixStringList::NormalizeLineBreaks(normal);
    EXPECT_EQ(lines.Text(), normal);
    // Through a file in each encoding: what LoadFromFile's Text() is, and what SaveToStream writes.
    for (TEncoding* encoding : {TEncoding::UTF8(), TEncoding::Unicode()}) {
      TKestrixStringList writer;
      writer.SetText(text);
      writer.SaveToFile(file, encoding);
      TKestrixStringList whole, split;
      split.LoadFromFile(file);
      EXPECT_EQ(split.Text(), whole.LoadTextFromFile(file));
      // The whole-text load returns the text without filling the list, but it still records the
      // encoding and the mark. SaveTextToStream below relies on these to write the same bytes as
      // the other list.
      EXPECT_EQ(0, whole.Count());
      EXPECT_EQ(encoding, whole.Encoding());
      EXPECT_TRUE(whole.HasBOM());
      TStringStream a, b;
      // The raw text is set again so that both saves start from the same input and not from the
      // text as loaded. The encoding and mark from the load stay in force.
      split.SetText(text);
      split.SaveToStream(&a);
      whole.SaveTextToStream(text, &b);
      EXPECT_EQ(a.Bytes(), b.Bytes());
    }
  }
  // Another line break leaves the text as it is.
  Testing::WriteFileBytes(dir.Path() / "list.txt", "x||y\nz\r");
  TKestrixStringList other;
  other.SetLineBreak(u"||");
  EXPECT_EQ(u"x||y\nz\r", other.LoadTextFromFile(file));
  TStringStream out;
  other.SaveTextToStream(u"p\nq", &out);
  // The file loaded before had no mark, so none is written, and the LF is not widened to CR LF.
  EXPECT_EQ("p\nq"s, std::string(out.Bytes().begin(), out.Bytes().end()));
}

}  // namespace
}  // namespace Kestrix
