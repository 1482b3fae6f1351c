#pragma once

#include <algorithm>
#include <functional>
#include <vector>

#include "Lexing/Kestrix.Lexing.BaseLexer.h"
#include "Parsing/Kestrix.Parsing.ParseData.h"

namespace Kestrix {

// The marker placed between the previous and the current token in an error excerpt.
inline constexpr const char16_t* cErrorCaret = u"\u2038";
// The width the excerpt aims for, tokens included.
inline constexpr Integer cErrorExcerptWidth = 50;

// Base of the recursive-descent parsers: current and previous token, advancing, expecting, backtracking and
// error collection. Errors never raise; they are gathered in the parse result.
template <class TTokenKind, class TNodeKind, class TErrorKind>
class TBaseParser : public TInterfacedObject, public virtual IParser<TNodeKind, TErrorKind> {
 public:
  using TokenRef = Ref<IToken<TTokenKind>>;
  using LexerRef = Ref<ILexer<TTokenKind>>;
  using DataRef = Ref<IParseData<TNodeKind, TErrorKind>>;
  using TTokenTestProc = std::function<bool(TTokenKind)>;

  DataRef Parse(const ITextReaderRef& reader) override {
    DataRef result(New<TParseResult<TNodeKind, TErrorKind>>());
    FParseData = result;
    const Integer start = reader->GetOffset();
    FCurrentToken = nullptr;
    FPrevToken = nullptr;
    FStack.clear();
    FLexer = CreateLexer(reader);
    try {
      DoParse(result);
    } catch (...) {
      FParseData = nullptr;
      throw;
    }
    result->SetRange(TTextRange::Create(start, reader->GetOffset()));
    FParseData = nullptr;
    return result;
  }
  DataRef Parse(const ITextReaderRef& reader, Integer line, Integer offset) override {
    reader->SetOffset(offset);
    reader->SetLine(line);
    return Parse(reader);
  }
  DataRef Parse(const String& text) override { return Parse(TTextReader::Create(text)); }

 protected:
  virtual LexerRef CreateLexer(const ITextReaderRef& reader) = 0;
  virtual void DoParse(const DataRef& parseData) = 0;
  virtual String GetErrorString(TErrorKind kind, const String& gotText, const String& extraText) = 0;

  const LexerRef& Lexer() const { return FLexer; }
  const TokenRef& CurrentToken() const { return FCurrentToken; }
  const TokenRef& PrevToken() const { return FPrevToken; }
  const DataRef& ParseData() const { return FParseData; }

  TTokenKind GetPrevTokenKind() const { return FPrevToken ? FPrevToken->GetTokenKind() : FLexer->GetEndTokenID(); }

  void Push() {
    FStack.push_back(FCurrentToken);
    FLexer->Push();
  }
  void Pop() {
    FLexer->Pop();
    if (!FStack.empty()) {
      FCurrentToken = FStack.back();
      FStack.pop_back();
    }
  }
  void Drop() {
    FLexer->Drop();
    if (!FStack.empty()) FStack.pop_back();
  }

  TokenRef LookAheadToken() { return FLexer->PeekNext(); }

  TokenRef AdvanceToNext() {
    if (FCurrentToken) FPrevToken = FCurrentToken;
    FCurrentToken = FLexer->Next();
    return FCurrentToken;
  }
  bool AdvanceToNextIf(TTokenKind kind) {
    if (!Expect(kind)) return false;
    AdvanceToNext();
    return true;
  }
  bool AdvanceToNextIf(const TTokenTestProc& test) {
    if (!test) return false;
    TokenRef next = FLexer->PeekNext();
    if (!next || !test(next->GetTokenKind())) return false;
    AdvanceToNext();
    return true;
  }
  // Skips tokens until the next one is of kind; false when the text ends first.
  bool AdvanceToNext(TTokenKind kind) {
    while (!FLexer->IsAtEnd()) {
      TokenRef next = FLexer->PeekNext();
      if (next && next->IsKind(kind)) return true;
      FCurrentToken = FLexer->Next();
    }
    return false;
  }

  bool IsAtEnd() const { return FLexer->IsAtEnd(); }
  bool IsAtStart() const { return FLexer->IsAtStart(); }
  bool Expect(TTokenKind kind) const { return FCurrentToken && FCurrentToken->IsKind(kind); }
  String TokenString(const TokenRef& token) const {
    return token ? FLexer->SubString(token->GetStartOffset(), token->GetLength()) : String();
  }

  void ReportError(TErrorKind kind) { ReportError(kind, String()); }
  void ReportError(TErrorKind kind, const String& extraText) {
    ITextPositionRef start = FCurrentToken ? FCurrentToken->GetStartPosition() : FLexer->TextPosition();
    ReportError(kind, start, FLexer->TextPosition(), FCurrentToken ? FCurrentToken->ToDisplayString() : String(),
                extraText);
  }
  void ReportError(TErrorKind kind, const ITextPositionRef& startPosition, const ITextPositionRef& endPosition,
                   const String& gotText, const String& extraText) {
    if (!FParseData) return;
    auto errors = FParseData->GetErrors();
    // One error per stretch of text: a report that starts inside the last one is dropped.
    if (errors->GetCount() > 0) {
      const Integer lastEnd =
          errors->GetError(errors->GetCount() - 1)->GetTextPositionRange()->GetEndPosition()->GetOffset();
      if (startPosition->GetOffset() < lastEnd) return;
    }
    const String message = u"[Expression Error]: " + GetErrorString(kind, gotText, extraText) + u" " + Excerpt();
    errors->Add(Ref<IParseError<TErrorKind>>(New<TParseError<TErrorKind>>(message, startPosition, endPosition, kind)));
  }

 private:
  String Excerpt() const {
    const String prevText = FPrevToken ? FPrevToken->ToString() : String();
    const String curText = FCurrentToken ? FCurrentToken->ToString() : String();
    String before, after;
    const Integer d =
        (cErrorExcerptWidth - static_cast<Integer>(prevText.size()) - static_cast<Integer>(curText.size())) / 2;
    if (d > 0) {
      if (FPrevToken) {
        const Integer p = FPrevToken->GetStartOffset();
        before = FLexer->SubString(std::max(1, p - d), std::min(p - 1, d));
      }
      if (FCurrentToken) after = FLexer->SubString(std::max(1, FCurrentToken->GetEndOffset()), d);
    }
    return u"[" + before + prevText + cErrorCaret + curText + after + u"]";
  }

  DataRef FParseData;
  LexerRef FLexer;
  TokenRef FCurrentToken;
  TokenRef FPrevToken;
  std::vector<TokenRef> FStack;
};

}  // namespace Kestrix
