/*
 * Feeds short YAML and JSON texts to the lexer and compares the tokens or the error message with a
 * written expectation. LexAll drains a new lexer into a vector, LexDescribe flattens that vector
 * into one line of kinds and values, and LexError runs LexAll and keeps the message, so the tables
 * can hold plain strings. The JSON flag of a case goes through LexOptions into the lexer and
 * switches its rules.
 */
#include <gtest/gtest.h>

#include "Libraries/YAML/Kestrix.YAML.Classes.h"
#include "Libraries/YAML/Kestrix.YAML.IO.h"
#include "Libraries/YAML/Kestrix.YAML.Lexer.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

using K = TYAMLTokenKind;

// Each call makes its own options object, so the mode of one case cannot leak into the next.
Ref<IYAMLParserOptions> LexOptions(bool json) {
  Ref<IYAMLParserOptions> o = Make<TYAMLParserOptions>();
  o->SetJSONMode(json);
  return o;
}

// The end-of-file token is kept as the last element, so the result is never empty and t[0] can be
// read for any text that lexes. A parse exception passes through, and the tokens gathered so far
// are lost with it.
std::vector<TYAMLToken> LexAll(const String& text, bool json = false) {
  TYAMLLexer lexer(TInputReaderFactory::CreateFromString(text), LexOptions(json));
  std::vector<TYAMLToken> out;
  for (;;) {
    out.push_back(lexer.NextToken());
    if (out.back().TokenKind == K::EOF_) return out;
  }
}

// Kinds and values, EOF left out: "Value:key Colon Value:v".
std::string LexDescribe(const std::vector<TYAMLToken>& tokens) {
  std::string s;
  for (const auto& t : tokens) {
    if (t.TokenKind == K::EOF_) break;
    if (!s.empty()) s += ' ';
    s += ToUTF8(YAMLTokenKindName(t.TokenKind));
    // A token with an empty value shows its kind alone, without a colon.
    if (!t.Value.empty()) s += ":" + ToUTF8(t.Value);
  }
  return s;
}

// Success is reported as the text "no error", so a row that expects a message also fails when the
// lexer accepts its input. Other exception types are not caught here and fail the calling test.
std::string LexError(const String& text, bool json = false) {
  try {
    LexAll(text, json);
  } catch (const EYAMLParseException& e) {
    return ToUTF8(e.Message());
  }
  return "no error";
}

// Whether a colon splits depends on what came before: "a:b" gives a key and a value, but in "a:
// a:b:c" everything after the first separator stays one value. Underscores in numbers are dropped,
// so 1_000 gives 1000. A line break inside brackets yields neither NewLine nor Indent, and a
// return to a smaller indent yields NewLine without a token of its own.
TEST(YAMLLexer, TokenStreams) {
  struct TCase {
    const char16_t* Text;
    bool JSON;
    const char* Tokens;
  } cases[] = {
      {u"key: value", false, "Value:key Colon Value:value"},
      {u"key:value", false, "Value:key Colon Value:value"},
      {u"a: a:b:c", false, "Value:a Colon Value:a:b:c"},
      {u"a:b", false, "Value:a Colon Value:b"},
      {u"n: 1_000", false, "Value:n Colon Value:1000"},
      {u"+5", false, "Value:+5"},
      {u"-.inf .NaN", false, "Value:-.inf Value:.NaN"},
      {u".nanx", false, "Value:.nanx"},
      {u"v: 123abc", false, "Value:v Colon Value:123abc"},
      {u"v: 1.2.3", false, "Value:v Colon Value:1.2.3"},
      {u"v: 12:30", false, "Value:v Colon Value:12:30"},
      {u"12:30", false, "Value:12 Colon Value:30"},
      {u"ip: 10.0.0.1", false, "Value:ip Colon Value:10.0.0.1"},
      {u"0x1F 0o17 0b101", false, "Value:0x1F Value:0o17 Value:0b101"},
      {u"t: 2001-12-14 21:59:43.10\nk: 1", false,
       "Value:t Colon Value:2001-12-14 21:59:43.10 NewLine Value:k Colon Value:1"},
      {u"a#c", false, "Value:a Comment:c"},
      {u"# note\n", false, "Comment:note NewLine"},
      {u"%YAML 1.2\n---\n...", false, "Directive:%YAML 1.2 NewLine DocStart NewLine DocEnd"},
      {u"[&a x, *a]", false, "LBracket Anchor:a Value:x Comma Alias:a RBracket"},
      {u"!!str !foo !e!bar !<tag:x>", false, "Tag:!!str Tag:!foo Tag:!e!bar Tag:!<tag:x>"},
      {u"? a", false, "SetItem Value:a"},
      {u"?a", false, "Value:?a"},
      {u"[1, {a: b}]", false, "LBracket Value:1 Comma LBrace Value:a Colon Value:b RBrace RBracket"},
      {u"[1\n   ]", false, "LBracket Value:1 RBracket"},
      {u"{\n\t\"a\": 1\n}", true, "LBrace QuotedString:a Colon Value:1 RBrace"},
      {u"a:\n  b: 1\nc: 2", false,
       "Value:a Colon NewLine Indent Value:b Colon Value:1 NewLine Value:c Colon Value:2"},
      {u"x: \"\\x41\\u00e9\"", false, "Value:x Colon QuotedString:A\xc3\xa9"},
      {u"'it''s'", false, "QuotedString:it's"},
      {u"\"a\nb\"", false, "QuotedString:a\nb"},
      {u"\"a\\\n   b\"", false, "QuotedString:ab"},
      {u"1.5e+3 -2", true, "Value:1.5e+3 Value:-2"},
  };
  for (const auto& c : cases) EXPECT_EQ(LexDescribe(LexAll(c.Text, c.JSON)), c.Tokens) << ToUTF8(c.Text);
}

// Lines and columns count from 1, indent levels from 0. The value a is the third character of its
// line, hence column 3, while its level is that of the line it stands on, 0.
TEST(YAMLLexer, Places) {
  auto t = LexAll(u"- a\n  - b");
  ASSERT_GE(t.size(), 3u);
  EXPECT_EQ(t[0].TokenKind, K::SequenceItem);
  EXPECT_EQ(t[0].IndentLevel, 0);
  EXPECT_EQ(t[1].IndentLevel, 0);
  EXPECT_EQ(t[1].Column, 3);
  EXPECT_EQ(t[3].TokenKind, K::Indent);
  EXPECT_EQ(t[4].TokenKind, K::SequenceItem);
  // The level is the number of columns in front of the dash, here 2, and not the nesting depth,
  // which would be 1.
  EXPECT_EQ(t[4].IndentLevel, 2);
  EXPECT_EQ(t[4].Line, 2);
}

// The escape names a code point above U+FFFF. A String holds 16-bit units, so this one escape must
// come out as the two units D83D and DE00.
TEST(YAMLLexer, SurrogatePairs) {
  auto t = LexAll(u"\"\\U0001F600\"");
  EXPECT_EQ(t[0].Value, String(u"\U0001F600"));
}

// Line breaks in the value come out as CR LF whichever kind the input used. With "+" the final
// break and both blank lines survive as three breaks, with "-" none is left, and without a sign
// one is. Folding turns "a" and "b" into "a b" and a blank line into one break, but keeps the
// breaks around a line that is indented further.
TEST(YAMLLexer, BlockScalars) {
  struct TCase {
    const char16_t* Text;
    const char16_t* Value;
  } cases[] = {
      {u"|+\n a\n b\n\n\n", u"a\r\nb\r\n\r\n\r\n"},
      {u"|-\n a\n b\n\n", u"a\r\nb"},
      {u"|\n a\n  b\n\n", u"a\r\n b\r\n"},
      {u"|\r\n a\r\n b\r\n", u"a\r\nb\r\n"},
      {u">\n a\n b\n\n c\n", u"a b\r\nc\r\n"},
      {u">\n a\n   more\n b\n", u"a\r\n  more\r\nb\r\n"},
  };
  for (const auto& c : cases) {
    auto t = LexAll(c.Text);
    EXPECT_EQ(t[0].Value, String(c.Value)) << ToUTF8(c.Text);
  }
  // Explicit indentation: the block stops at a key indented less.
  EXPECT_EQ(LexDescribe(LexAll(u"a: |2\n    x\n  y\nb: 1")), "Value:a Colon Literal:  x\r\ny\r\n Value:b Colon Value:1");
}

// The place in a message is where the lexer stopped, which need not be where the token began. For
// "\q" in quotes the quote is column 1, the backslash 2 and the reported q 3; the unterminated
// string of four characters is reported at column 5, just past its end.
TEST(YAMLLexer, Errors) {
  struct TCase {
    const char16_t* Text;
    bool JSON;
    const char* Message;
  } cases[] = {
      {u"\"\\q\"", false, "Invalid escape sequence: \\q at line 1, column 3"},
      {u"\"abc", false, "Unterminated quoted string at line 1, column 5"},
      {u"\"\\x4\"", false, "Invalid hex escape sequence: \\x requires 2 hex digits at line 1, column 5"},
      {u"'a'", true, "Single-quoted strings are not valid in JSON at line 1, column 1"},
      {u"012", true, "Numbers with leading zeros are not valid in JSON at line 1, column 2"},
      {u"1e", true, "Invalid number format in JSON: exponent must have at least one digit after e/E at line 1, column 3"},
      {u".5", true, "Decimal numbers must have a leading digit before the dot in JSON at line 1, column 1"},
      {u"\"a\nb\"", true, "Literal line breaks are not allowed in JSON strings. Use \\n for newlines. at line 1, column 3"},
      {u"\"\\x41\"", true, "Invalid escape sequence in JSON: \\x is not supported at line 1, column 3"},
      {u"\"\\U0001F600\"", true, "Invalid escape sequence in JSON: \\U is not supported, use \\u instead at line 1, column 3"},
      {u"\"\\a\"", true, "Invalid escape sequence in JSON: \\a is not supported at line 1, column 3"},
      {u"a:\n\tb: 1", false, "Tabs are not allowed for indentation in YAML at line 2, column 1"},
      {u"! x", false, "Invalid tag name at line 1, column 2"},
      {u"& x", false, "Invalid anchor name at line 1, column 2"},
      {u"* x", false, "Invalid alias name at line 1, column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(LexError(c.Text, c.JSON), c.Message) << ToUTF8(c.Text);
}

// Writes one key per line, each a space deeper than the one before, so 100 levels end with an
// indent of 99 spaces. That still lexes, and one level more must fail.
TEST(YAMLLexer, IndentationDepth) {
  auto nested = [](int levels) {
    String text;
    for (int i = 0; i < levels; ++i) text += String(static_cast<size_t>(i), u' ') + u"k:\n";
    return text;
  };
  EXPECT_EQ(LexError(nested(100)), "no error");
  // Searching backwards from position 0 can match at the very start alone, so this is a prefix
  // test that leaves the place at the end of the message open.
  EXPECT_EQ(LexError(nested(101)).rfind("Maximum nesting depth exceeded", 0), 0u);
  // A tab counts two columns in JSON mode.
  auto t = LexAll(u"[\n\t1]", true);
  EXPECT_EQ(LexDescribe(t), "LBracket Value:1 RBracket");
}

}  // namespace
}  // namespace Kestrix::Testing
