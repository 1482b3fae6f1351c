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
// error collection. Errors never raise; they are gathered in the parse result. Tokens are read as plain values
// (TTokenData); position objects are made only for the errors.
template <class TTokenKind, class TNodeKind, class TErrorKind>
class TBaseParser : public TInterfacedObject, public virtual IParser<TNodeKind, TErrorKind> {
 public:
  using Token = TTokenData<TTokenKind>;
  using LexerRef = Ref<ILexer<TTokenKind>>;
  using DataRef = Ref<IParseData<TNodeKind, TErrorKind>>;
  using ResultRef = Ref<TParseResult<TNodeKind, TErrorKind>>;
  using TTokenTestProc = std::function<bool(TTokenKind)>;

  DataRef Parse(const ITextReaderRef& reader) override { return ParseResult(reader); }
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
  // The result object of one parse; a language may keep more in it.
  virtual ResultRef CreateParseData() { return ResultRef(New<TParseResult<TNodeKind, TErrorKind>>()); }

  ResultRef ParseResult(const ITextReaderRef& reader) {
    ResultRef result = CreateParseData();
    FParseData = result;
    const Integer start = reader->GetOffset();
    FHasCurrent = FHasPrev = false;
    FStack.clear();
    FText = reader->GetOrigin();
    FLexer = CreateLexer(reader);
    try {
      DoParse(DataRef(result));
    } catch (...) {
      FParseData = nullptr;
      throw;
    }
    result->SetRangeOffsets(start, reader->GetOffset());
    FParseData = nullptr;
    return result;
  }

  const LexerRef& Lexer() const { return FLexer; }
  bool HasCurrent() const { return FHasCurrent; }
  const Token& Current() const { return FCurrent; }
  bool HasPrev() const { return FHasPrev; }
  const Token& Prev() const { return FPrev; }
  const ResultRef& ParseData() const { return FParseData; }

  // The kind of the current token; the end token's kind before the first.
  TTokenKind CurrentKind() const { return FHasCurrent ? FCurrent.Kind : FLexer->GetEndTokenID(); }
  TTokenKind GetPrevTokenKind() const { return FHasPrev ? FPrev.Kind : FLexer->GetEndTokenID(); }
  // The token's text, read from the source.
  String TokenText(const Token& token) const {
    const Integer start = token.Start.Offset, length = TextPointsLength(token.Start, token.End);
    if (!FText || start < 1 || length <= 0 || static_cast<size_t>(start) > FText->size()) return {};
    return FText->substr(static_cast<size_t>(start - 1), static_cast<size_t>(length));
  }
  // What error messages show for the token: its display string, else its text.
  String TokenDisplay(const Token& token) const { return token.Display ? String(token.Display) : TokenText(token); }
  String CurrentText() const { return FHasCurrent ? TokenText(FCurrent) : String(); }
  // The whole text being parsed.
  const TSharedText& SourceText() const { return FText; }

  void Push() {
    FStack.push_back({FCurrent, FHasCurrent});
    FLexer->Push();
  }
  void Pop() {
    FLexer->Pop();
    if (!FStack.empty()) {
      FCurrent = FStack.back().first;
      FHasCurrent = FStack.back().second;
      FStack.pop_back();
    }
  }
  void Drop() {
    FLexer->Drop();
    if (!FStack.empty()) FStack.pop_back();
  }

  const Token& LookAhead() { return FLexer->PeekData(); }
  TTokenKind PeekKind() { return FLexer->PeekData().Kind; }

  bool AdvanceToNext() {
    AdvanceTo(FLexer->NextData());
    return true;
  }
  // Steps to a token the lexer was asked for directly.
  void AdvanceTo(const Token& next) {
    if (FHasCurrent) {
      FPrev = FCurrent;
      FHasPrev = true;
    }
    FCurrent = next;
    FHasCurrent = true;
  }
  bool AdvanceToNextIf(TTokenKind kind) {
    if (!Expect(kind)) return false;
    AdvanceToNext();
    return true;
  }
  bool AdvanceToNextIf(const TTokenTestProc& test) {
    if (!test || !test(PeekKind())) return false;
    AdvanceToNext();
    return true;
  }
  // Skips tokens until the next one is of kind; false when the text ends first.
  bool AdvanceToNext(TTokenKind kind) {
    while (!FLexer->IsAtEnd()) {
      if (PeekKind() == kind) return true;
      FCurrent = FLexer->NextData();
      FHasCurrent = true;
    }
    return false;
  }

  bool IsAtEnd() const { return FLexer->IsAtEnd(); }
  bool IsAtStart() const { return FLexer->IsAtStart(); }
  bool Expect(TTokenKind kind) const { return FHasCurrent && FCurrent.Kind == kind; }

  void ReportError(TErrorKind kind) { ReportError(kind, String()); }
  void ReportError(TErrorKind kind, const String& extraText) {
    ReportError(kind, FHasCurrent ? FCurrent.Start : FLexer->TextPoint(), FLexer->TextPoint(),
                FHasCurrent ? TokenDisplay(FCurrent) : String(), extraText);
  }
  void ReportError(TErrorKind kind, const TTextPoint& startPosition, const TTextPoint& endPosition,
                   const String& gotText, const String& extraText) {
    if (!FParseData) return;
    auto errors = FParseData->GetErrors();
    // One error per stretch of text: a report that starts inside the last one is dropped.
    if (errors->GetCount() > 0) {
      const Integer lastEnd =
          errors->GetError(errors->GetCount() - 1)->GetTextPositionRange()->GetEndPosition()->GetOffset();
      if (startPosition.Offset < lastEnd) return;
    }
    const String message = u"[Expression Error]: " + GetErrorString(kind, gotText, extraText) + u" " + Excerpt();
    errors->Add(Ref<IParseError<TErrorKind>>(New<TParseError<TErrorKind>>(message, startPosition, endPosition, kind)));
  }

 private:
  String Excerpt() const {
    const String prevText = FHasPrev ? TokenText(FPrev) : String();
    const String curText = FHasCurrent ? TokenText(FCurrent) : String();
    String before, after;
    const Integer d =
        (cErrorExcerptWidth - static_cast<Integer>(prevText.size()) - static_cast<Integer>(curText.size())) / 2;
    if (d > 0) {
      if (FHasPrev) {
        const Integer p = FPrev.Start.Offset;
        before = FLexer->SubString(std::max(1, p - d), std::min(p - 1, d));
      }
      if (FHasCurrent) after = FLexer->SubString(std::max(1, FCurrent.End.Offset), d);
    }
    return u"[" + before + prevText + cErrorCaret + curText + after + u"]";
  }

  ResultRef FParseData;
  LexerRef FLexer;
  TSharedText FText;
  Token FCurrent{}, FPrev{};
  bool FHasCurrent = false, FHasPrev = false;
  std::vector<std::pair<Token, bool>> FStack;
};

}  // namespace Kestrix
