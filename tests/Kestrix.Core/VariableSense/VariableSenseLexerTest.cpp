/*
 * Pins how text is split into tokens and how a parser built on those tokens words its errors. The
 * lexer tests drain or step a TVariableSenseLexer directly and check kinds, texts, positions and
 * backtracking. The parser tests run a TPercentParser over a text, most of them through Errors,
 * which collects the descriptions; the base class calls back into DoParse, which walks the tokens
 * of that same lexer. Offsets, lines, characters and token indexes are expected to count from 1.
 */
#include <vector>

#include "Parsing/Kestrix.Parsing.ASTNode.h"
#include "Parsing/Kestrix.Parsing.BaseParser.h"
#include "TestSupport.h"
#include "VariableSense/Kestrix.VariableSense.Lexer.h"

namespace Kestrix {
namespace {

using K = TTokenKind;

struct Tok {
  K kind;
  String text;
};

std::vector<Tok> Lex(const String& text) {
  TVariableSenseLexer lexer(text);
  std::vector<Tok> out;
  // The bound ends the loop should the lexer never give tkEOF; the list then lacks its last token
  // and the comparison fails instead of hanging.
  for (int guard = 0; guard < 1000; ++guard) {
    auto t = lexer.Next();
    out.push_back({t->GetTokenKind(), t->GetText()});
    if (t->IsKind(K::tkEOF)) break;
  }
  return out;
}

// EXPECT_EQ on vectors of Tok needs this operator and prints with PrintTo; both are found through
// Tok's namespace, so they have to stay in it.
bool operator==(const Tok& a, const Tok& b) { return a.kind == b.kind && a.text == b.text; }
void PrintTo(const Tok& t, std::ostream* os) { *os << int(t.kind) << ":" << StringToUTF8(t.text); }

// The exclamation mark depends on its place: after a percent sign it is a token, inside a text, as
// in a!b, it belongs to the text. A CR LF pair is one line end, while LF and CR alone are one
// each.
TEST(VariableSenseLexer, TokenTable) {
  struct Case {
    String text;
    std::vector<Tok> tokens;
  } cases[] = {
      {u"", {{K::tkEOF, u""}}},
      {u"100%%", {{K::tkText, u"100"}, {K::tkPercent, u"%"}, {K::tkPercent, u"%"}, {K::tkEOF, u""}}},
      {u"$$(", {{K::tkDollar, u"$"}, {K::tkDollar, u"$"}, {K::tkOpenParenthesis, u"("}, {K::tkEOF, u""}}},
      {u"%!b%", {{K::tkPercent, u"%"}, {K::tkExclamation, u"!"}, {K::tkText, u"b"}, {K::tkPercent, u"%"},
                 {K::tkEOF, u""}}},
      {u"a!b", {{K::tkText, u"a!b"}, {K::tkEOF, u""}}},
      {u" \t x", {{K::tkWhiteSpace, u" \t "}, {K::tkText, u"x"}, {K::tkEOF, u""}}},
      {u"\r\n\n\r", {{K::tkLineEnd, u"\r\n"}, {K::tkLineEnd, u"\n"}, {K::tkLineEnd, u"\r"}, {K::tkEOF, u""}}},
      {u"$(A.B[1],'x\"')\\",
       {{K::tkDollar, u"$"}, {K::tkOpenParenthesis, u"("}, {K::tkText, u"A"}, {K::tkDot, u"."}, {K::tkText, u"B"},
        {K::tkOpenBracket, u"["}, {K::tkText, u"1"}, {K::tkCloseBracket, u"]"}, {K::tkComma, u","},
        {K::tkSingleQuote, u"'"}, {K::tkText, u"x"}, {K::tkDoubleQuote, u"\""}, {K::tkSingleQuote, u"'"},
        {K::tkCloseParenthesis, u")"}, {K::tkEscape, u"\\"}, {K::tkEOF, u""}}},
      {u"\u00E9\U0001F600%", {{K::tkText, u"\u00E9\U0001F600"}, {K::tkPercent, u"%"}, {K::tkEOF, u""}}},
      {String(u"a\0b", 3), {{K::tkText, u"a"}, {K::tkEOF, String(1, u'\0')}}},  // a NUL ends the token stream
      {u"%", {{K::tkPercent, u"%"}, {K::tkEOF, u""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.tokens, Lex(c.text)) << StringToUTF8(c.text);
}

TEST(VariableSenseLexer, PositionsAndDisplayStrings) {
  TVariableSenseLexer lexer(u"ab\ncd \U0001F600%");
  auto ab = lexer.Next();
  EXPECT_EQ(1, ab->GetTokenIndex());
  // The end offset is exclusive: ab covers 1 and 2, so it ends at 3.
  EXPECT_EQ(1, ab->GetStartOffset());
  EXPECT_EQ(3, ab->GetEndOffset());
  EXPECT_EQ(1, ab->GetLine());
  EXPECT_EQ(1, ab->GetCharacter());
  auto lf = lexer.Next();
  EXPECT_EQ(u"CRLF", lf->ToDisplayString());
  EXPECT_EQ(1, lf->GetLine());
  EXPECT_EQ(3, lf->GetCharacter());
  EXPECT_EQ(2, lf->GetEndPosition()->GetLine());
  EXPECT_EQ(1, lf->GetEndPosition()->GetCharacter());
  auto cd = lexer.Next();
  EXPECT_EQ(2, cd->GetLine());
  EXPECT_EQ(1, cd->GetCharacter());
  // The lexer never moves the line start, so end characters on later lines count from the text's start.
  EXPECT_EQ(5, cd->GetEndPosition()->GetCharacter());
  auto ws = lexer.Next();
  EXPECT_EQ(u" ", ws->ToDisplayString());
  auto emoji = lexer.Next();
  // The letters, the LF and the space take offsets 1 to 6, so the emoji starts at 7 and, being a
  // surrogate pair, pushes the percent sign to 9.
  EXPECT_EQ(7, emoji->GetStartOffset());
  EXPECT_EQ(2, emoji->GetLength());  // two UTF-16 units
  auto pct = lexer.Next();
  EXPECT_EQ(9, pct->GetStartOffset());
  EXPECT_EQ(u"%", pct->ToDisplayString());
  auto eof = lexer.Next();
  EXPECT_EQ(u"EOF", eof->ToDisplayString());
  // Line ends and white space are counted too: ab, LF, cd, space, emoji, percent, EOF.
  EXPECT_EQ(7, eof->GetTokenIndex());
  EXPECT_TRUE(lexer.IsAtEnd());
}

TEST(VariableSenseLexer, PeekAndBacktrack) {
  TVariableSenseLexer lexer(u"a%b");
  EXPECT_EQ(K::tkText, lexer.PeekNextID());
  EXPECT_EQ(1, lexer.GetOffset());
  lexer.Next();
  // Saves the place after a; Pop returns there, so the percent sign is read a second time.
  lexer.Push();
  lexer.Next();
  lexer.Next();
  lexer.Pop();
  EXPECT_EQ(K::tkPercent, lexer.Next()->GetTokenKind());
  lexer.Reset();
  EXPECT_EQ(1, lexer.Next()->GetTokenIndex());
}

TEST(VariableSenseLexer, TokenTextOutlivesTheLexer) {
  // Held outside the block, so the text is read after the lexer is gone.
  IVariableSenseTokenRef token;
  {
    TVariableSenseLexer lexer(u"hello world");
    token = lexer.Next();
  }
  EXPECT_EQ(u"hello", token->GetText());
}

// A small parser over the reference tokens that reports an error at every percent sign: enough to pin the
// framework's error collection and its excerpts.
enum class TNode { Root };
enum class TErr { Unexpected };

class TRoot : public TASTNodeBase<TNode> {
 public:
  TNode GetNodeType() const override { return TNode::Root; }
};

class TPercentParser : public TBaseParser<K, TNode, TErr> {
 public:
  bool Twice = false;

 protected:
  LexerRef CreateLexer(const ITextReaderRef& reader) override { return LexerRef(New<TVariableSenseLexer>(reader)); }
  void DoParse(const DataRef& data) override {
    // Set before the loop, so the tree is there even when errors are reported.
    data->SetAST(Make<TRoot>());
    // Expect tests the current token without moving on; AdvanceToNext does the moving.
    while (AdvanceToNext() && !Expect(K::tkEOF)) {
      if (Expect(K::tkPercent)) {
        ReportError(TErr::Unexpected);
        if (Twice) ReportError(TErr::Unexpected, u"again");
      }
    }
  }
  String GetErrorString(TErr, const String& got, const String& extra) override {
    return u"Got '" + got + u"'" + extra;
  }
};

std::vector<String> Errors(const String& text, bool twice = false) {
  auto parser = Make<TPercentParser>();
  parser->Twice = twice;
  auto data = parser->Parse(text);
  std::vector<String> out;
  for (Integer i = 0; i < data->GetErrors()->GetCount(); ++i)
    out.push_back(data->GetErrors()->GetError(i)->GetErrorDescription());
  return out;
}

TEST(BaseParser, ErrorExcerpts) {
  EXPECT_EQ(std::vector<String>{u"[Expression Error]: Got '%' [abc \u2038%def]"}, Errors(u"abc %def"));
  // No previous token: no text before the caret.
  EXPECT_EQ(std::vector<String>{u"[Expression Error]: Got '%' [\u2038%x]"}, Errors(u"%x"));
  // Each percent sign of an escape is its own report here: the second starts where the first ends.
  EXPECT_EQ((std::vector<String>{u"[Expression Error]: Got '%' [\u2038%%]", u"[Expression Error]: Got '%' [%\u2038%]"}),
            Errors(u"%%"));
}

TEST(BaseParser, LongTokensLeaveNoContext) {
  // A previous token of 49 characters and the current one leave nothing for the surroundings.
  const String text = u"x." + String(30, u'a') + String(19, u'b') + u"%tail";
  auto errors = Errors(text);
  // The leading x. and the trailing tail are cut from the excerpt: 30 + 19 + 1 characters are all
  // it shows beside the caret.
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(u"[Expression Error]: Got '%' [" + String(30, u'a') + String(19, u'b') + u"\u2038%]", errors[0]);
}

TEST(BaseParser, OverlappingReportsAreDropped) {
  // The second report at the same token starts before the first one ends; the next token's report is kept.
  auto errors = Errors(u"a%b%", true);
  // Four reports are made, two at each percent sign, and the ones with the extra text "again" are
  // the two dropped.
  ASSERT_EQ(2u, errors.size());
  EXPECT_EQ(u"[Expression Error]: Got '%' [a\u2038%b%]", errors[0]);
  EXPECT_EQ(u"[Expression Error]: Got '%' [a%b\u2038%]", errors[1]);
}

TEST(BaseParser, ResultRangeAndTree) {
  auto parser = Make<TPercentParser>();
  auto data = parser->Parse(u"abc");
  EXPECT_FALSE(data->GetHasErrors());
  ASSERT_TRUE(data->GetAST());
  EXPECT_TRUE(data->GetAST()->IsType(TNode::Root));
  // Three characters from 1, with an exclusive end: 1 + 3 = 4.
  EXPECT_EQ(u"(1,4)", data->GetRange()->ToString());
}

}  // namespace
}  // namespace Kestrix
