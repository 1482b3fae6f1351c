// The token level of VBScript: names (keywords ignoring case, [bracketed names], any word after "." a member
// name), numbers, strings, #date# literals, operators, "'" and Rem comments, " _" continuations, ":" and
// line ends (CR, LF and CR LF). Characters outside the language are tokens of their own for the parser to
// report.
#pragma once

#include "Lexing/Kestrix.Lexing.BaseLexer.h"

namespace Kestrix {

enum class TVBTokenKind : Byte {
  tkEOF,
  tkNewLine,
  tkColon,
  tkComment,
  tkContinuation,
  tkIdentifier,
  tkBracketName,  // [name]
  tkInteger,
  tkHex,          // &H..
  tkOctal,        // &O.. or &..
  tkFloat,
  tkString,
  tkDate,
  tkInvalidChar,
  tkUnterminatedString,
  tkUnterminatedBracket,
  tkLParen, tkRParen, tkComma, tkDot,
  tkPlus, tkMinus, tkStar, tkSlash, tkBackslash, tkCaret, tkAmp,
  tkEq, tkNe, tkLt, tkGt, tkLe, tkGe,
  // Keywords.
  kwAnd, kwByRef, kwByVal, kwCall, kwCase, kwClass, kwConst, kwDim, kwDo, kwEach, kwElse, kwElseIf, kwEmpty,
  kwEnd, kwEqv, kwErase, kwExit, kwFalse, kwFor, kwFunction, kwIf, kwImp, kwIn, kwIs, kwLet, kwLoop, kwMe,
  kwMod, kwNew, kwNext, kwNot, kwNothing, kwNull, kwOn, kwOption, kwOr, kwPrivate, kwProperty, kwPublic,
  kwReDim, kwSelect, kwSet, kwStop, kwSub, kwThen, kwTo, kwTrue, kwUntil, kwWend, kwWhile, kwWith, kwXor,
};

// The keyword a word is (ASCII case ignored), tkIdentifier for any other word.
TVBTokenKind VBScriptKeyword(StringView word);
// The text a keyword is written with ("End"); nil for other kinds.
const char16_t* VBScriptKeywordText(TVBTokenKind kind);

class TVBScriptLexer : public TBaseLexer<TVBTokenKind> {
 public:
  using TBaseLexer<TVBTokenKind>::TBaseLexer;

  bool IsNewLineToken(TVBTokenKind kind) const override { return kind == TVBTokenKind::tkNewLine; }
  TVBTokenKind GetEndTokenID() const override { return TVBTokenKind::tkEOF; }

 protected:
  Token ReadToken() override;

 private:
  Token ReadWord();
  Token ReadNumber();
  Token ReadString();
  Token ReadDate();
  Token ReadAmpersand();
  void SkipToLineEnd();
  TVBTokenKind FLast = TVBTokenKind::tkNewLine;
};

// A letter that may start or continue a name.
bool IsVBScriptLetter(Char c);

}  // namespace Kestrix
