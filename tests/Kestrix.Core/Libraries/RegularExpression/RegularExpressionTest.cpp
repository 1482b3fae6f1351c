#include "Libraries/RegularExpression/Kestrix.RegularExpression.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace Kestrix {
namespace {

using O = RegExOption;

// "😀" is one character of two UTF-16 code units.
#define SMILE u"\U0001F600"

TEST(RegularExpression, MatchPositionsAreUtf16) {
  struct Case {
    const char16_t* pattern;
    const char16_t* input;
    RegExOptions options;
    Integer startAt;
    bool success;
    Integer index, length;
    const char16_t* value;
  } cases[] = {
      {u"b+", u"aabbb", {}, 1, true, 3, 3, u"bbb"},
      {u"\u00E9+", u"x\u00E9\u00E9y", {}, 1, true, 2, 2, u"\u00E9\u00E9"},
      {u"b", SMILE SMILE u"abc", {}, 1, true, 6, 1, u"b"},
      {SMILE u"(.)", u"a" SMILE u"b", {}, 1, true, 2, 3, SMILE u"b"},
      {u".", SMILE, {}, 1, true, 1, 2, SMILE},
      {u"[^a]+", u"a\u4E2D" SMILE u"\u00E9a", {}, 1, true, 2, 4, u"\u4E2D" SMILE u"\u00E9"},
      {u"^$", u"", {}, 1, false, 0, 0, u""},  // empty matches are never reported
      {u"x*", u"abc", {}, 1, false, 0, 0, u""},
      {u"ABC", u"xabc", O::IgnoreCase, 1, true, 2, 3, u"abc"},
      {u"ABC", u"xabc", {}, 1, false, 0, 0, u""},
      {u"\u00C9T\u00C9", u"\u00E9t\u00E9", O::IgnoreCase, 1, true, 1, 3, u"\u00E9t\u00E9"},
      {u"^b", u"a\nb", O::MultiLine, 1, true, 3, 1, u"b"},
      {u"^b", u"a\nb", {}, 1, false, 0, 0, u""},
      {u"^b", u"a\rb", O::MultiLine, 1, true, 3, 1, u"b"},  // any line break ends a line
      {u"a$", u"a\u2028b", O::MultiLine, 1, true, 1, 1, u"a"},
      {u"a.b", u"a\nb", O::SingleLine, 1, true, 1, 3, u"a\nb"},
      {u"a.b", u"a\nb", {}, 1, false, 0, 0, u""},
      {u"a b # letters", u"xab", O::IgnorePatternSpace, 1, true, 2, 2, u"ab"},
      {u"a", u"abca", {}, 2, true, 4, 1, u"a"},
      {u"a", u"abca", {}, 5, false, 0, 0, u""},
      {u"a", u"abca", {}, 99, false, 0, 0, u""},
      // A start inside a surrogate pair moves behind the pair.
      {u".", u"x" SMILE u"y", {}, 3, true, 4, 1, u"y"},
      {u"(?<=" SMILE u")y", u"x" SMILE u"y", {}, 2, true, 4, 1, u"y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.pattern) + " on " + StringToUTF8(c.input));
    auto re = RegEx::NewRegularExpression(c.pattern, c.options);
    const Ref<IMatch> m = re->Match(c.input, c.startAt);
    EXPECT_EQ(c.success, m->Success());
    EXPECT_EQ(c.index, m->Index());
    EXPECT_EQ(c.length, m->Length());
    EXPECT_EQ(String(c.value), m->Value());
    EXPECT_EQ(c.success, re->IsMatch(c.input, c.startAt));
  }
}

TEST(RegularExpression, MatchWithinARange) {
  auto re = RegEx::NewRegularExpression(u"b+");
  auto m = re->Match(u"abbbbb", 2, 2);
  EXPECT_EQ(2, m->Index());
  EXPECT_EQ(u"bb", m->Value());
  EXPECT_FALSE(re->Match(u"aaab", 1, 3)->Success());
  EXPECT_TRUE(re->Match(u"aaab", 1, 4)->Success());
  // The end of the range stays valid text: a cut through a pair takes the whole pair.
  m = RegEx::NewRegularExpression(u"x.+")->Match(u"x" SMILE u"z", 1, 2);
  EXPECT_EQ(u"x" SMILE, m->Value());
}

TEST(RegularExpression, FailedMatchHasNoGroups) {
  auto m = RegEx::Match(u"abc", u"(x)(y)");
  EXPECT_FALSE(m->Success());
  EXPECT_EQ(0, m->Groups()->Count());
  EXPECT_EQ(nullptr, m->Groups()->Item(0));
}

TEST(RegularExpression, Groups) {
  auto m = RegEx::Match(u"on " SMILE u"2024-05", u"(?<year>\\d{4})-(\\d\\d)(x)?");
  ASSERT_TRUE(m->Success());
  auto g = m->Groups();
  ASSERT_EQ(4, g->Count());
  struct Case {
    Integer n;
    Integer index, length;
    const char16_t* value;
  } cases[] = {{0, 6, 7, u"2024-05"}, {1, 6, 4, u"2024"}, {2, 11, 2, u"05"}, {3, 0, 0, u""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    auto group = g->Item(c.n);
    ASSERT_NE(nullptr, group);
    EXPECT_TRUE(group->Success());  // a group that took no part still reports Success
    EXPECT_EQ(c.index, group->Index());
    EXPECT_EQ(c.length, group->Length());
    EXPECT_EQ(String(c.value), group->Value());
  }
  EXPECT_EQ(nullptr, g->Item(-1));
  EXPECT_EQ(nullptr, g->Item(4));
  ASSERT_NE(nullptr, g->Item(u"year"));
  EXPECT_EQ(u"2024", g->Item(u"year")->Value());
  EXPECT_EQ(nullptr, g->Item(u"month"));
  EXPECT_EQ(nullptr, g->Item(u"YEAR"));

  // Enumerators: before the first item until MoveNext; Reset goes back there.
  auto e = g->GetEnumerator();
  EXPECT_EQ(nullptr, e->Current());
  Integer seen = 0;
  while (e->MoveNext()) ++seen;
  EXPECT_EQ(4, seen);
  EXPECT_EQ(nullptr, e->Current());
  e->Reset();
  ASSERT_TRUE(e->MoveNext());
  EXPECT_EQ(u"2024-05", e->Current()->Value());
}

TEST(RegularExpression, ExplicitCaptureKeepsOnlyNamedGroups) {
  auto m = RegEx::Match(u"ab", u"(a)(?<n>b)", O::ExplicitCapture);
  ASSERT_EQ(2, m->Groups()->Count());
  EXPECT_EQ(u"b", m->Groups()->Item(1)->Value());
  EXPECT_EQ(u"b", m->Groups()->Item(u"n")->Value());
}

TEST(RegularExpression, NextMatchFollowsTheExpressionsSubject) {
  auto re = RegEx::NewRegularExpression(u"\\d+");
  auto first = re->Match(u"1 " SMILE u" 22 333");
  EXPECT_EQ(u"1", first->Value());
  auto second = first->NextMatch();
  EXPECT_EQ(u"22", second->Value());
  EXPECT_EQ(6, second->Index());
  // The search state is the expression's: after a match on another subject, NextMatch continues there.
  re->Match(u"7 8 9");
  EXPECT_EQ(u"8", first->NextMatch()->Value());
  EXPECT_EQ(u"9", second->NextMatch()->Value());
  auto none = second->NextMatch();
  EXPECT_FALSE(none->Success());
  EXPECT_FALSE(none->NextMatch()->Success());
}

TEST(RegularExpression, MatchesCollectsEveryMatch) {
  auto re = RegEx::NewRegularExpression(u"[a-z]+");
  auto all = re->Matches(u"ab " SMILE u"cd\u00E9ef g");
  ASSERT_EQ(4, all->Count());
  const Integer expected[][2] = {{1, 2}, {6, 2}, {9, 2}, {12, 1}};
  Integer i = 0;
  for (const Ref<IMatch>& m : all) {
    EXPECT_EQ(expected[i][0], m->Index()) << i;
    EXPECT_EQ(expected[i][1], m->Length()) << i;
    ++i;
  }
  EXPECT_EQ(nullptr, all->Item(4));
  // The items stay as they were when the expression moves on.
  re->Match(u"zzz");
  EXPECT_EQ(u"ef", all->Item(2)->Value());
  EXPECT_EQ(2, re->Matches(u"ab cd ef", 4)->Count());
  EXPECT_EQ(u"b", re->Matches(u"ab cd ef", 2)->Item(0)->Value());
  EXPECT_EQ(0, RegEx::Matches(u"123", u"[a-z]")->Count());
}

TEST(RegularExpression, ReplacementReferences) {
  struct Case {
    const char16_t* pattern;
    const char16_t* input;
    const char16_t* replacement;
    const char16_t* expected;
  } cases[] = {
      {u"(a)(b)", u"xaby", u"$2$1", u"xbay"},
      {u"(a)(b)", u"xaby", u"\\2\\1", u"xbay"},
      {u"(a)(b)", u"xaby", u"[$0]", u"x[ab]y"},
      {u"(a)(b)(c)(d)(e)", u"abcde", u"$12", u"a2"},  // no group 12: group 1 then the digit
      {u"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)", u"abcdefghijkl", u"$12", u"l"},
      {u"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)", u"abcdefghijkl", u"\\12-$1", u"l-a"},
      {u"(a)", u"a", u"$5", u""},  // above the group count: removed
      {u"(a)", u"a", u"${1}${1}", u"aa"},
      {u"(a)", u"a", u"${0001}", u"a"},
      {u"(?<x>a)", u"a", u"<${x}>", u"<a>"},
      {u"(?<x>a)", u"a", u"<${y}>", u"<${y}>"},  // unknown name: literal
      {u"(a)", u"a", u"${}", u"${}"},
      {u"(a)", u"a", u"${1", u"${1"},
      {u"(?<x>a)", u"a", u"<\\g<x>>", u"<a>"},
      {u"(?<x>a)", u"a", u"<\\g<y>>", u"<>"},  // unknown name: removed
      {u"(?<x>a)", u"a", u"\\g<1x>", u"\\g<1x>"},
      {u"b", u"abc", u"[$&]", u"a[b]c"},
      {u"b", u"abc", u"[\\&]", u"a[b]c"},
      {u"b", u"abc", u"[$`]", u"a[a]c"},
      {u"b", u"abc", u"[\\`]", u"a[a]c"},
      {u"b", u"abc", u"[$']", u"a[c]c"},
      {u"b", u"abc", u"[\\']", u"a[c]c"},
      {u"b", u"abc", u"[$_]", u"a[abc]c"},
      {u"(a)|(b)", u"b", u"[$+]", u"[b]"},  // the highest group that took part
      {u"(a)|(b)", u"b", u"[\\+]", u"[b]"},
      {u"b", u"abc", u"$$", u"a$c"},
      {u"b", u"abc", u"\\$\\\\", u"a$\\c"},
      {u"b", u"abc", u"x$", u"ax$c"},  // the last character is literal
      {u"b", u"abc", u"x\\", u"ax\\c"},
      {u"b", u"abc", u"\\n\\t", u"a\\n\\tc"},  // no control-character escapes
      {u"b", u"abc", u"$x\\q", u"a$x\\qc"},
      {u"(\\w+)", u"hello", u"\\U1", u"HELLO"},
      {u"(\\S+)", u"\u00E9t\u00E9", u"\\U1", u"\u00C9T\u00C9"},  // Unicode case rules
      {u"(\\w+)", u"HeLLo", u"\\L1", u"hello"},
      {u"(\\w+)", u"hELLO", u"\\F1", u"Hello"},
      {u"(.+)", u"the QUICK o'neil-fox.x\u00B7y[z", u"\\I1", u"The Quick O'neil-Fox.X\u00B7Y[Z"},
      {u"(.+)", u"'tis", u"\\I1", u"'Tis"},
      {u"(a)", u"a", u"\\U", u"\\U"},
      {u"(a)", u"a", u"\\U5", u""},
      {u"(\u00E9)", SMILE u"\u00E9", u"<$1>", SMILE u"<\u00E9>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.pattern) + " / " + StringToUTF8(c.replacement));
    EXPECT_EQ(String(c.expected), RegEx::Replace(c.input, c.pattern, c.replacement));
  }
}

TEST(RegularExpression, ReplaceCountsAndResumes) {
  auto re = RegEx::NewRegularExpression(u"a");
  EXPECT_EQ(u"xxx", re->Replace(u"aaa", u"x"));
  EXPECT_EQ(u"xaa", re->Replace(u"aaa", u"x", 1));
  EXPECT_EQ(u"xxa", re->Replace(u"aaa", u"x", 2));
  EXPECT_EQ(u"xxx", re->Replace(u"aaa", u"x", 0));
  EXPECT_EQ(u"bcd", re->Replace(u"bcd", u"x"));  // no match: the input
  // Matching resumes behind each replacement in the changed text: a look-behind sees the new text.
  EXPECT_EQ(u"aaa", RegEx::Replace(u"abb", u"(?<=a)b", u"a"));
  EXPECT_EQ(u"x" SMILE u"yy", RegEx::Replace(u"x" SMILE u"bb", u"(?<=" SMILE u"|y)b", u"y"));
  EXPECT_EQ(u"aaaaaaaaa", RegEx::Replace(u"abbbbbbbb", u"(?<=aaa|^a|^aa)b", u"a"));
  // Removing a leading match does not make the following text the start of the subject.
  EXPECT_EQ(u"aa", RegEx::Replace(u"aaa", u"^a", u""));
  EXPECT_EQ(u"-b\n-d", RegEx::Replace(u"ab\ncd", u"^.", u"-", O::MultiLine));
  // Long output in front of the rest of the subject.
  EXPECT_EQ(u"LONGLONGb", RegEx::Replace(u"aab", u"(?<=G|^)a", u"LONG"));
}

TEST(RegularExpression, ReplaceWithEvaluator) {
  auto re = RegEx::NewRegularExpression(u"(\\d)");
  std::vector<Integer> indexes;
  const String r = re->Replace(u"1" SMILE u"2 3", [&](const Ref<IMatch>& m) {
    indexes.push_back(m->Index());
    EXPECT_TRUE(m->Success());
    return u"<" + m->Groups()->Item(1)->Value() + m->Result(u"$1") + u">";
  });
  EXPECT_EQ(u"<11>" SMILE u"<22> <33>", r);
  // Positions are in the changed text.
  EXPECT_EQ((std::vector<Integer>{1, 7, 12}), indexes);
  const MatchEvaluator bracket = [](const Ref<IMatch>& m) { return u"[" + m->Value() + u"]"; };
  EXPECT_EQ(u"[a][b][c]", RegEx::Replace(u"abc", u"\\w", bracket));
  EXPECT_EQ(u"[a]aa", RegEx::NewRegularExpression(u"a")->Replace(u"aaa", bracket, 1));
}

TEST(RegularExpression, ResultNeedsACurrentMatch) {
  auto re = RegEx::NewRegularExpression(u"(b)");
  auto m = re->Match(u"abc");
  EXPECT_EQ(u"[b|a|c]", m->Result(u"[$1|$`|$']"));
  auto none = re->Match(u"xyz");
  try {
    none->Result(u"$1");
    FAIL();
  } catch (const ERegularExpressionError& e) {
    EXPECT_EQ(u"Successful match required", e.Message());
  }
  // Result belongs to the expression's current match, not to the match it is asked on.
  re->Match(u"xbx");
  EXPECT_EQ(u"x", m->Result(u"$`"));
}

TEST(RegularExpression, Split) {
  struct Case {
    const char16_t* pattern;
    const char16_t* input;
    Integer count, startAt;
    std::vector<String> expected;
  } cases[] = {
      {u"[,;]", u"a,b;c", 100, 1, {u"a", u"b", u"c"}},
      {u"([,;])", u"a,b;c", 100, 1, {u"a", u",", u"b", u";", u"c"}},
      {u"(,)|(;)", u"a,b;c", 100, 1, {u"a", u",", u"b", u";", u"c"}},
      {u",", u"a,b,c,d", 2, 1, {u"a", u"b,c,d"}},
      {u"(,)", u"a,b,c,d", 2, 1, {u"a", u",", u"b,c,d"}},  // group texts do not count
      {u",", u"a,b,c,d", 0, 1, {u"a", u"b", u"c", u"d"}},
      {u",", u"a,b,c,d", -1, 1, {u"a", u"b", u"c", u"d"}},
      {u",", u"a,b,c,d", 1, 1, {u"a,b,c,d"}},
      {u",", u"a,b,c,d", 100, 3, {u"a,b", u"c", u"d"}},
      {u",", u"abc", 100, 1, {u"abc"}},
      {u",", u",a,", 100, 1, {u"", u"a", u""}},
      {u",", u"" SMILE u",\u00E9," SMILE, 100, 1, {SMILE, u"\u00E9", SMILE}},
      {u"\u00E9", u"a\u00E9" SMILE u"\u00E9b", 100, 1, {u"a", SMILE, u"b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.pattern) + " on " + StringToUTF8(c.input));
    EXPECT_EQ(c.expected, RegEx::NewRegularExpression(c.pattern)->Split(c.input, c.count, c.startAt));
  }
  // Split without a count stops at 100 pieces.
  String many;
  for (int i = 0; i < 150; ++i) many += u"x,";
  const auto pieces = RegEx::Split(many, u",");
  ASSERT_EQ(100u, pieces.size());
  EXPECT_EQ(u"x", pieces[98]);
  String rest;
  for (int i = 0; i < 51; ++i) rest += u"x,";
  EXPECT_EQ(rest, pieces[99]);
}

TEST(RegularExpression, Escape) {
  struct Case {
    const char16_t* in;
    bool wild;
    const char16_t* out;
  } cases[] = {
      {u"a.b", false, u"a\\.b"},
      {u"\\[]^$.|?*+(){}", false, u"\\\\\\[\\]\\^\\$\\.\\|\\?\\*\\+\\(\\)\\{\\}"},
      {u"line1\r\nline2\n", false, u"line1\\r\\nline2\n"},
      {u"*.txt", true, u"(.*)\\.txt"},
      {u"file?.*", true, u"file(.)\\.(.*)"},
      {u"*.txt", false, u"\\*\\.txt"},
      {u"\\*", true, u"\\\\(.*)"},
      {u"\u00E9" SMILE, false, u"\u00E9" SMILE},
  };
  for (const auto& c : cases) EXPECT_EQ(String(c.out), RegEx::Escape(c.in, c.wild)) << StringToUTF8(c.in);
  // A mask made into a pattern matches what the mask means.
  auto m = RegEx::Match(u"report.2024.txt", RegEx::Escape(u"report*.txt", true));
  ASSERT_TRUE(m->Success());
  EXPECT_EQ(u".2024", m->Groups()->Item(1)->Value());
  EXPECT_FALSE(RegEx::IsMatch(u"reportXtxt", u"^" + RegEx::Escape(u"report.txt") + u"$"));
}

TEST(RegularExpression, Errors) {
  auto expectError = [](const std::function<void()>& f, const String& message) {
    try {
      f();
      ADD_FAILURE() << "no error";
    } catch (const ERegularExpressionError& e) {
      EXPECT_EQ(message, e.Message());
    }
  };
  const String required = u"A regular expression specified in RegEx is required";
  expectError([] { RegEx::NewRegularExpression(u"", O::Compiled); }, required);
  auto lazy = RegEx::NewRegularExpression(u"");  // raised at the first use only
  expectError([&] { lazy->IsMatch(u"a"); }, required);
  expectError([] { RegEx::IsMatch(u"a", u"ab("); },
              u"Error in regular expression at offset 3: missing closing parenthesis");
  // The offset counts bytes of the pattern's UTF-8 form.
  expectError([] { RegEx::NewRegularExpression(u"\u00E9" SMILE u"(", O::Compiled); },
              u"Error in regular expression at offset 7: missing closing parenthesis");
  auto bad = RegEx::NewRegularExpression(u"a[");
  expectError([&] { bad->Match(u"a"); },
              u"Error in regular expression at offset 2: missing terminating ] for character class");
}

TEST(RegularExpression, LoneSurrogatesAreSafe) {
  const String subject = String(u"a") + char16_t(0xD800) + u"b" + char16_t(0xDC00);
  auto m = RegEx::Match(subject, u"b");
  EXPECT_EQ(3, m->Index());
  EXPECT_EQ(4, RegEx::Match(subject, u"\uFFFD$")->Index());
  EXPECT_EQ(2, RegEx::Matches(subject, u".")->Item(1)->Index());
  EXPECT_TRUE(RegEx::IsMatch(u"x\uFFFD", String(u"x") + char16_t(0xDBFF)));
  EXPECT_EQ(u"a\uFFFDc\uFFFD", RegEx::Replace(subject, u"b", u"c"));
}

TEST(RegularExpression, CatastrophicPatternIsStopped) {
  const String subject = String(40, u'a') + u"!";
  const auto start = std::chrono::steady_clock::now();
  try {
    RegEx::IsMatch(subject, u"^(a+)+$");
    FAIL() << "the pattern ran to its end";
  } catch (const ERegularExpressionError& e) {
    EXPECT_EQ(u"Error in regular expression while matching: match limit exceeded", e.Message());
  }
  // Not a timing test: it guards against the limit being lost, which would run for hours.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  // Ordinary deep patterns on long texts still work.
  const String longText = String(200000, u'a') + u"b";
  EXPECT_EQ(200001, RegEx::Match(longText, u"(?:a|c)*b")->Length());
}

}  // namespace
}  // namespace Kestrix

namespace Kestrix {
namespace {

// Subjects longer than the part IsMatch looks at first, with the deciding text at several distances from the
// start; a fresh expression (nothing holds its subject) and one with a match taken from it must agree.
TEST(RegularExpression, IsMatchOnLongSubjectsAgreesWithMatch) {
  const String pad(300, u'x');
  const String longPad(5000, u'x');
  struct Case {
    const char16_t* pattern;
    String subject;
    bool expected;
  } cases[] = {
      {u"ab", pad + u"ab", true},
      {u"ab", longPad + u"a", false},
      {u"^ab", pad + u"ab", false},
      {u"\\Gx+b", longPad + u"b", true},
      {u"(*COMMIT)ab", pad + u"ab", true},
      {u"x(*COMMIT)ab", pad + u"ab", false},  // committed at the start: nothing later may match
      {u"x(?!.*b)", longPad + u"b", false},  // every x has the b after it, far behind the first part
      {u"x(?!.*b)", longPad + u"bx", true},
      {u"b$", longPad + u"b", true},
      {u"b$", longPad + u"bx", false},
      {u"x\\z", longPad, true},
      {u".\\z", longPad + SMILE, true},                            // a match that starts at the last character
      {SMILE u"y", pad.substr(0, 255) + SMILE u"y", true},          // a pair across the first part's end
      {u"\uFFFD$", longPad + String(1, char16_t(0xD800)), true},  // a lone surrogate far behind the start
      {u"[^x]", longPad + String(1, char16_t(0xDC00)) + u"x", true},
      {u"x{300}", pad, true},
      {u"x{301}", pad, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.pattern) + " on " + std::to_string(c.subject.size()) + " units");
    EXPECT_EQ(c.expected, RegEx::NewRegularExpression(c.pattern)->IsMatch(c.subject));
    auto re = RegEx::NewRegularExpression(c.pattern);
    const Ref<IMatch> held = re->Match(c.subject);
    EXPECT_EQ(c.expected, held->Success());
    EXPECT_EQ(c.expected, re->IsMatch(c.subject));
  }
}

// With a match alive, IsMatch makes the subject the expression's current one, as every operation does.
TEST(RegularExpression, IsMatchMovesTheSearchOfLiveMatches) {
  auto re = RegEx::NewRegularExpression(u"\\d");
  const Ref<IMatch> first = re->Match(u"1 2");
  EXPECT_TRUE(re->IsMatch(u"7 8 9"));
  EXPECT_EQ(u"8", first->NextMatch()->Value());
  EXPECT_EQ(u"[9]", first->NextMatch()->Result(u"[$&]"));
}

TEST(RegularExpression, EmptyMatchesAndTheEndOfTheSubject) {
  struct Case {
    const char16_t* pattern;
    const char16_t* input;
    const char16_t* replacement;
    const char16_t* expected;
  } cases[] = {
      {u"x*", u"abc", u"-", u"abc"},  // only empty matches: none is reported
      {u"a\\K", u"aa", u"-", u"aa"},     // what \K leaves is empty, so not a match either
      {u"c\\K", u"abc", u"-", u"abc"},   // not even at the very end
      {u".$", u"ab" SMILE, u"<$&>", u"ab<" SMILE u">"},
      {u"(?<=" SMILE u")$", u"a" SMILE, u"!", u"a" SMILE},
      {u"\\b", u"ab", u"|", u"ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.pattern) + " on " + StringToUTF8(c.input));
    EXPECT_EQ(String(c.expected), RegEx::Replace(c.input, c.pattern, c.replacement));
  }
  auto m = RegEx::Match(u"ab" SMILE, u".$");
  EXPECT_EQ(3, m->Index());
  EXPECT_EQ(2, m->Length());
  EXPECT_FALSE(m->NextMatch()->Success());
}

// A match loop over subjects long enough for the copy's wide steps, one of them past the size where the copy
// bypasses the cache: pairs across a step's edge, lone halves at the start, in the middle and as the very last
// unit keep their UTF-16 positions, and a lone half is seen as U+FFFD.
TEST(RegularExpression, MatchLoopKeepsPositionsAroundSurrogates) {
  for (const size_t n : {size_t(40), size_t(64), (size_t(1) << 20) + 37}) {
    SCOPED_TRACE(std::to_string(n) + " units");
    String subject(n, u'x');
    subject[0] = 0xDC00;                            // a lone low half first
    subject[15] = 0xD83D, subject[16] = 0xDE00;     // a pair across the edge of a step
    subject[31] = 0xD800;                           // a lone high half before an x
    subject[33] = 0xDFFF;                           // a lone low half after an x
    subject[n - 3] = 0xD83D, subject[n - 2] = 0xDE00;  // a pair, then a lone high half as the last unit
    subject[n - 1] = 0xD83D;
    struct Found {
      Integer index, length;
      String value;
    };
    const std::vector<Found> expected = {{1, 1, u"\uFFFD"},
                                         {16, 2, SMILE},
                                         {32, 1, u"\uFFFD"},
                                         {34, 1, u"\uFFFD"},
                                         {static_cast<Integer>(n) - 2, 2, SMILE},
                                         {static_cast<Integer>(n), 1, u"\uFFFD"}};
    auto re = RegEx::NewRegularExpression(u"[^x]");
    size_t i = 0;
    for (Ref<IMatch> m = re->Match(subject); m->Success(); m = m->NextMatch(), ++i) {
      ASSERT_LT(i, expected.size());
      EXPECT_EQ(expected[i].index, m->Index());
      EXPECT_EQ(expected[i].length, m->Length());
      EXPECT_EQ(expected[i].value, m->Value());
    }
    EXPECT_EQ(expected.size(), i);
    EXPECT_EQ(subject[0], 0xDC00);  // the caller's text stays as it is
  }
  // Empty matches between and after the words are never reported; the last match starts at the last character.
  auto words = RegEx::NewRegularExpression(u"\\w*|" SMILE);
  std::vector<String> seen;
  for (Ref<IMatch> m = words->Match(u"ab cd " SMILE); m->Success(); m = m->NextMatch()) seen.push_back(m->Value());
  EXPECT_EQ((std::vector<String>{u"ab", u"cd", SMILE}), seen);
}

// Groups are cut from the subject only when asked for, after the expression has moved on.
TEST(RegularExpression, GroupsOutliveTheNextSubject) {
  auto re = RegEx::NewRegularExpression(u"(?<n>\\w)(\\d)?");
  const Ref<IMatch> m = re->Match(SMILE u"a1");
  re->Match(u"zz");
  re->Replace(u"qq", u"$1");
  EXPECT_EQ(u"a1", m->Value());
  EXPECT_EQ(3, m->Groups()->Item(1)->Index());
  EXPECT_EQ(u"1", m->Groups()->Item(2)->Value());
  EXPECT_EQ(u"a", m->Groups()->Item(u"n")->Value());
}

// A loop reuses the match objects it lets go of: one still held, or let go of elsewhere, keeps what it found.
TEST(RegularExpression, MatchesOfALoopKeepWhatTheyFound) {
  auto re = RegEx::NewRegularExpression(u"(\\d)(\\d)?");
  const char16_t* firsts[] = {u"1", u"2", u"4", u"5", u"7"};
  const char16_t* seconds[] = {u"", u"3", u"", u"6", u""};
  std::vector<Ref<IMatch>> kept;
  int i = 0;
  for (Ref<IMatch> m = re->Match(u"1 23 4 56 7"); m->Success(); m = m->NextMatch(), ++i) {
    ASSERT_LT(i, 5);
    EXPECT_EQ(String(firsts[i]), m->Groups()->Item(1)->Value());  // groups of a reused match are its own
    EXPECT_EQ(String(seconds[i]), m->Groups()->Item(2)->Value());
    if (i % 2 == 0) kept.push_back(m);
  }
  EXPECT_EQ(5, i);
  ASSERT_EQ(3u, kept.size());
  EXPECT_EQ(u"1", kept[0]->Value());
  EXPECT_EQ(6, kept[1]->Index());
  EXPECT_EQ(u"7", kept[2]->Groups()->Item(1)->Value());

  // A loop left half way, then a new subject: the match of the old one keeps its text.
  Ref<IMatch> m = re->Match(u"11 22 33")->NextMatch()->NextMatch();
  const Ref<IMatch> other = re->Match(u"9");
  EXPECT_EQ(u"33", m->Value());
  EXPECT_EQ(7, m->Index());
  EXPECT_EQ(u"9", other->Value());
  EXPECT_FALSE(other->NextMatch()->Success());

  // A match let go of on another thread, while the loop goes on here.
  Ref<IMatch> first = re->Match(u"1 2 3 4");
  Ref<IMatch> second = first->NextMatch();
  std::thread([held = std::move(first)]() mutable { held = nullptr; }).join();
  Ref<IMatch> third = second->NextMatch();
  second = nullptr;
  EXPECT_EQ(u"3", third->Value());
  EXPECT_EQ(u"4", third->NextMatch()->Value());
  EXPECT_EQ(u"3", third->Value());

  // An expression held by its matches alone, and a second expression's loop in between.
  Ref<IMatch> lone = RegEx::Match(u"a b c", u"\\w")->NextMatch();
  auto words = RegEx::NewRegularExpression(u"\\d+");
  Ref<IMatch> w = words->Match(u"10 20");
  w = w->NextMatch();
  EXPECT_EQ(u"20", w->Value());
  EXPECT_EQ(u"c", lone->NextMatch()->Value());
  EXPECT_EQ(u"b", lone->Value());
}

// A match, its groups and its NextMatch chain keep their subject whichever way it was given: copied from a
// string the caller then changes and destroys, or shared by a caller that then lets go of it; the expression
// too may be gone.
TEST(RegularExpression, MatchesOutliveTheCallersText) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "copied");
    auto re = RegEx::NewRegularExpression(u"(?<k>\\w)(\\d)?");
    auto text = std::make_unique<String>(SMILE u"a1 b c3");
    std::shared_ptr<const String> sharedText = shared ? std::make_shared<const String>(*text) : nullptr;
    const Ref<IMatch> first = shared ? re->Match(sharedText) : re->Match(*text);
    const Ref<IMatch> second = first->NextMatch();
    (*text)[2] = u'z';
    text.reset();
    sharedText.reset();
    re = nullptr;
    EXPECT_EQ(u"a1", first->Value());
    EXPECT_EQ(3, first->Index());
    EXPECT_EQ(u"a", first->Groups()->Item(u"k")->Value());
    EXPECT_EQ(u"1", first->Groups()->Item(2)->Value());
    EXPECT_EQ(u"b", second->Value());
    EXPECT_EQ(6, second->Groups()->Item(1)->Index());
    EXPECT_EQ(0, second->Groups()->Item(2)->Length());
    const Ref<IMatch> third = second->NextMatch();
    EXPECT_EQ(u"c3", third->Value());
    EXPECT_EQ(8, third->Index());
    EXPECT_EQ(u"<3>", third->Result(u"<$2>"));
    EXPECT_FALSE(third->NextMatch()->Success());
    EXPECT_EQ(u"a1", first->Value());
  }
}

// A shared subject is held, not copied, and never written: a later copied subject gets a buffer of its own. One
// with a lone surrogate is copied after all, as the other operations do, and positions stay UTF-16 ones.
TEST(RegularExpression, SharedSubjectIsHeldAsItIs) {
  auto re = RegEx::NewRegularExpression(u"[^a ]+");
  const auto text = std::make_shared<const String>(u"a" SMILE u" bb ccc");
  Ref<IMatch> m = re->Match(text);
  EXPECT_GT(text.use_count(), 1);
  EXPECT_EQ(SMILE, m->Value());
  EXPECT_EQ(2, m->Index());
  const String other = String(u"a") + char16_t(0xD800) + u"b dd eee";  // as long as the shared text
  ASSERT_EQ(text->size(), other.size());
  Ref<IMatch> o = re->Match(other);
  EXPECT_EQ(u"\uFFFDb", o->Value());
  EXPECT_EQ(u"a" SMILE u" bb ccc", *text);
  EXPECT_EQ(SMILE, m->Value());
  EXPECT_EQ(u"dd", o->NextMatch()->Value());
  m = re->Match(text)->NextMatch();
  EXPECT_EQ(u"bb", m->Value());
  EXPECT_EQ(5, m->Index());
  m = m->NextMatch();
  EXPECT_EQ(u"ccc", m->Value());
  EXPECT_FALSE(m->NextMatch()->Success());
  m = o = nullptr;
  re = nullptr;
  EXPECT_EQ(1, text.use_count());  // nothing kept behind once the loop is over and its holders are gone

  const auto lone = std::make_shared<const String>(String(u"a") + char16_t(0xDC00) + u"b");
  auto valid = RegEx::NewRegularExpression(u"[^a]");
  m = valid->Match(lone);
  EXPECT_EQ(1, lone.use_count());
  EXPECT_EQ(2, m->Index());
  EXPECT_EQ(u"\uFFFD", m->Value());
  EXPECT_EQ(u"b", m->NextMatch()->Value());
  EXPECT_EQ(char16_t(0xDC00), (*lone)[1]);
  EXPECT_FALSE(valid->Match(std::shared_ptr<const String>())->Success());
  EXPECT_FALSE(valid->Match(std::shared_ptr<const String>())->NextMatch()->Success());

  // The match limits hold for shared subjects too.
  auto runaway = RegEx::NewRegularExpression(u"^(a+)+$");
  EXPECT_THROW(runaway->Match(std::make_shared<const String>(String(40, u'a') + u"!")), ERegularExpressionError);
}

// A shared subject searched again by the same expression, after a loop that ran to its end, one left at its first
// match and a copied subject in between, finds what a copied subject does: groups (one that took no part), empty
// matches, a match at the very end, and lone surrogates seen as U+FFFD each time, from a copy each time.
TEST(RegularExpression, SharedSubjectSearchedAgain) {
  struct Case {
    const char16_t* pattern;
    RegExOptions options;
    String subject;
    bool lone;
  } cases[] = {
      {u"(\\d)(x)?", {}, u"1x 2 3x", false},
      {u"b*", O::ScriptDialect, u"abb" SMILE, false},  // empty matches, the last one at the end
      {u"\\w+$", {}, u"ab cd" SMILE u"ef", false},
      {u"[^a]", {}, String(u"a") + char16_t(0xDC00) + u"a" + char16_t(0xD800), true},
  };
  // Every group of every match as index:value, in order.
  const auto finds = [](const Ref<IMatch>& first) {
    String all;
    for (Ref<IMatch> m = first; m->Success(); m = m->NextMatch())
      for (const Ref<IGroup>& g : m->Groups()) all += IntToStr(g->Index()) + u":" + g->Value() + u" ";
    return all;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.pattern));
    const String expected = finds(RegEx::NewRegularExpression(c.pattern, c.options)->Match(c.subject));
    ASSERT_FALSE(expected.empty());
    auto re = RegEx::NewRegularExpression(c.pattern, c.options);
    const auto text = std::make_shared<const String>(c.subject);
    EXPECT_EQ(expected, finds(re->Match(text)));
    EXPECT_EQ(expected, finds(re->Match(text)));
    {
      const Ref<IMatch> first = re->Match(text);
      EXPECT_EQ(c.lone, text.use_count() == 1);  // held as it is unless it had to be copied
      EXPECT_EQ(expected, finds(re->Match(text)));
      EXPECT_EQ(expected.substr(0, expected.find(u' ') + 1), IntToStr(first->Index()) + u":" + first->Value() + u" ");
    }
    re->Match(u"zz");
    EXPECT_EQ(expected, finds(re->Match(text)));
    EXPECT_EQ(c.subject, *text);
  }
}

// One shared subject searched by an expression in each of several threads: its count of holders is the only
// thing they share, and it is back at one when they are done.
TEST(RegularExpressionConcurrency, OneSharedSubjectInManyThreads) {
  String s;
  for (int i = 0; i < 2000; ++i) s += u"%v" + IntToStr(i) + u"% ";
  const auto text = std::make_shared<const String>(std::move(s));
  std::vector<Ref<IMatch>> lasts(4);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < lasts.size(); ++t)
    threads.emplace_back([&, t] {
      auto re = RegEx::NewRegularExpression(u"%(\\w+)%");
      int count = 0;
      for (Ref<IMatch> m = re->Match(text); m->Success(); m = m->NextMatch()) {
        if (m->Groups()->Item(1)->Value() != u"v" + IntToStr(count)) ++wrong;
        ++count;
        lasts[t] = m;
      }
      if (count != 2000) ++wrong;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, wrong.load());
  for (const auto& m : lasts) EXPECT_EQ(u"%v1999%", m->Value());
  lasts.clear();
  EXPECT_EQ(1, text.use_count());
}

// Compiled patterns are shared between expressions and threads; a pattern that fails is reported each time.
TEST(RegularExpressionConcurrency, SharedPatternsFromManyThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      const String text = u"Line " + IntToStr(t) + u" refers to %Var% and \u00E9t\u00E9\r\n";
      for (int i = 0; i < 300; ++i) {
        if (RegEx::Replace(text, u"%(\\w+)%", u"[$1]") != u"Line " + IntToStr(t) + u" refers to [Var] and \u00E9t\u00E9\r\n")
          ++wrong;
        if (!RegEx::IsMatch(String(5000, u'a') + u"b", u"a+b")) ++wrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, wrong.load());
  for (int i = 0; i < 2; ++i) {
    try {
      RegEx::IsMatch(u"a", u"ab(");
      ADD_FAILURE() << "no error";
    } catch (const ERegularExpressionError& e) {
      EXPECT_EQ(u"Error in regular expression at offset 3: missing closing parenthesis", e.Message());
    }
  }
}

}  // namespace
}  // namespace Kestrix
