/*
 * Exercises a tokeniser that moves a cursor, counted from 1, through a text. Skipping to a token
 * returns the text passed over and leaves the cursor on the delimiter; if there is none, it
 * returns the rest and ends past the text, where Token gives character 0. The tests also check
 * which calls drop leading blanks.
 */
#include "Core/Classes/Kestrix.Core.Classes.StringTokeniser.h"

#include "RTL/SysUtils.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

TEST(StringTokeniser, DelimiterSetCollectsUpToTheDelimiter) {
  auto t = CreateStringTokeniser(u"a,b");
  EXPECT_EQ(1, t->GetPosition());
  EXPECT_EQ(u"a", t->SkipToToken(StringView(u",")));
  EXPECT_EQ(u',', t->Token());
  EXPECT_EQ(u'b', t->NextToken());
  EXPECT_EQ(u"b", t->SkipToToken(StringView(u",")));  // no delimiter left: the rest, cursor past the end
  EXPECT_TRUE(t->EOL());

  auto blank = CreateStringTokeniser(u" ,x");
  // The leading blank is dropped and the delimiter follows at once, so the result is empty and the
  // cursor stands on position 2.
  EXPECT_EQ(u"", blank->SkipToToken(StringView(u",")));
  EXPECT_EQ(2, blank->GetPosition());

  auto several = CreateStringTokeniser(u"  ab;c");
  EXPECT_EQ(u"ab", several->SkipToToken(StringView(u",;")));
  EXPECT_EQ(u';', several->Token());
  EXPECT_EQ(u"", several->SkipToToken(StringView(u",;")));  // standing on a delimiter
  auto kept = CreateStringTokeniser(u"  ab;c");
  // Passing true keeps the leading blanks that SkipToToken dropped from the same text above.
  EXPECT_EQ(u"  ab", kept->SkipToTokenEx(StringView(u";"), true));
}

TEST(StringTokeniser, SingleTokenAndCheckToken) {
  auto t = CreateStringTokeniser(u"key = value");
  // Passing false drops leading blanks only; the one before the delimiter stays in the result.
  EXPECT_EQ(u"key ", t->SkipToTokenEx(u'=', false));
  EXPECT_EQ(u'=', t->Token());
  EXPECT_EQ(5, t->GetPosition());
  EXPECT_EQ(u"", t->SkipToToken(u'='));  // already on it
  EXPECT_EQ(u' ', t->PeekNextToken());
  // The comma operator makes NextToken run first. It steps from "=" to the blank, which SkipToEOL
  // then drops.
  EXPECT_EQ(u"value", (t->NextToken(), t->SkipToEOL()));
  EXPECT_TRUE(t->EOL());
  EXPECT_EQ(Char(0), t->Token());
  EXPECT_EQ(Char(0), t->PeekNextToken());

  t->Reset();
  t->SkipToToken(u' ');
  EXPECT_EQ(4, t->GetPosition());
  // CheckToken steps forward before it compares, here from position 4 to the "=" at 5. The next
  // call moves to the blank at 6, which is why the message ends in a blank.
  t->CheckToken(u'=');
  EXPECT_EQ(u'=', t->Token());
  try {
    t->CheckToken(u'x');
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(u"Expected: x but found :  ", e.Message());
  }

  auto missing = CreateStringTokeniser(u"  abc");
  EXPECT_EQ(u"abc", missing->SkipToToken(u';'));
  EXPECT_TRUE(missing->EOL());
}

TEST(StringTokeniser, SkipToStringAndRemaining) {
  auto t = CreateStringTokeniser(u"one--two--three");
  // Unlike a token, a found string is passed over: the cursor ends behind it.
  EXPECT_EQ(u"one", t->SkipToString(u"--", false));
  EXPECT_EQ(u"two--three", t->RemainingString());
  EXPECT_EQ(u"two--", t->SkipToString(u"--", true));
  EXPECT_EQ(u"three", t->RemainingString());
  // A string that is not found gives empty text rather than the rest, yet the cursor still goes to
  // the end.
  EXPECT_EQ(u"", t->SkipToString(u"TWO", false));
  EXPECT_TRUE(t->EOL());
  EXPECT_EQ(Char(0), t->Token());
  EXPECT_EQ(u"", t->RemainingString());
  EXPECT_EQ(u"", t->SkipToEOL());

  t->SetText(u"  line1\r\nline2");
  EXPECT_EQ(1, t->GetPosition());
  EXPECT_EQ(u"  line1\r\nline2", t->GetText());
  t->SkipBlanks();
  EXPECT_EQ(3, t->GetPosition());
  EXPECT_EQ(u"line1\r\nline2", t->SkipToEOL());  // line breaks are ordinary characters
}

}  // namespace
}  // namespace Kestrix
