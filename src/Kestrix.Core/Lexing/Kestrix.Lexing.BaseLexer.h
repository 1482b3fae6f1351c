#pragma once

#include <vector>

#include "Lexing/Kestrix.Lexing.TextReader.h"
#include "Lexing/Kestrix.Lexing.Token.h"

namespace Kestrix {

// Where the lexer stands; saved whole for backtracking. (The field name is the system's own spelling.)
struct TLexerState {
  Integer TokenIndex = 1;
  Integer TokenEndOffset_1B = 0;
  Integer TokenStartOffset_1B = 1;
  Integer TokenLine = 1;
  Integer TokenLineStartOffest_1B = 1;
  Integer CurrentLine = 1;
  Integer CurrentLineStartOffset_1B = 1;
};

// Base of the hand-written lexers: a subclass reads characters from Reader() in ReadToken() and ends each
// token with CreateToken. Tokens are plain values; the token objects of Next and PeekNext are made from them.
// One token looked at ahead is kept, so a look followed by a step reads it once.
template <class TKind>
class TBaseLexer : public TInterfacedObject, public virtual ILexer<TKind> {
 public:
  using TokenRef = Ref<IToken<TKind>>;
  using Token = TTokenData<TKind>;

  explicit TBaseLexer(const ITextReaderRef& reader) : FReader(reader) { Reset(); }
  explicit TBaseLexer(const String& text) : TBaseLexer(TTextReader::Create(text)) {}

  virtual bool IsNewLineToken(TKind kind) const = 0;

  TokenRef Next() override { return MakeToken(NextData()); }
  Token NextData() override {
    if (!FPeekValid) return ReadToken();
    FPeekValid = false;
    FState = FPeekState;
    FReader->SetOffset(FPeekOffset);
    FReader->SetLine(FPeekLine);
    return FPeek;
  }
  const Token& PeekData() override {
    if (!FPeekValid) {
      const TLexerState state = FState;
      const Integer offset = FReader->GetOffset(), line = FReader->GetLine();
      FPeek = ReadToken();
      FPeekState = FState;
      FPeekOffset = FReader->GetOffset();
      FPeekLine = FReader->GetLine();
      FState = state;
      FReader->SetOffset(offset);
      FReader->SetLine(line);
      FPeekValid = true;
    }
    return FPeek;
  }
  Integer GetCurrentLine() const override { return FState.CurrentLine; }
  Integer GetCurrentChar() const override { return FReader->GetOffset() - FState.CurrentLineStartOffset_1B; }
  Integer GetOffset() const override { return FReader->GetOffset(); }
  TokenRef PeekNext() override { return MakeToken(PeekData()); }
  TKind PeekNextID() override { return PeekData().Kind; }
  bool IsAtEnd() const override { return FReader->GetIsAtEnd(); }
  bool IsAtStart() const override { return FReader->GetIsAtStart(); }
  TTextPoint TextPoint() const override {
    const Integer offset = FReader->GetOffset();
    return TTextPoint{offset, FState.CurrentLine, offset - FState.CurrentLineStartOffset_1B};
  }
  ITextPositionRef TextPosition() const override { return TextPositionOf(TextPoint()); }
  String SubString(Integer index, Integer count) const override { return FReader->SubString(index, count); }
  void Push() override {
    FStack.push_back(FState);
    FReader->Push();
  }
  void Pop() override {
    if (FStack.empty()) return;
    FState = FStack.back();
    FStack.pop_back();
    FReader->Pop();
    FPeekValid = false;
  }
  // Keeps the progress: the reader's saved entry stays on its stack.
  void Drop() override {
    if (!FStack.empty()) FStack.pop_back();
  }
  void Reset() override {
    FReader->SetOffset(1);
    FState = TLexerState{};
    FPeekValid = false;
  }

 protected:
  ITextReader& Reader() const { return *FReader; }
  // Reads one token from the reader.
  virtual Token ReadToken() = 0;

  Token CreateToken(TKind kind, bool isLineEnd, const char16_t* display = nullptr) {
    FState.TokenEndOffset_1B = FReader->GetOffset();
    const Integer startChar = FState.TokenStartOffset_1B - FState.TokenLineStartOffest_1B + 1;
    Integer endChar = FReader->GetOffset() - FState.CurrentLineStartOffset_1B;
    if (isLineEnd) {
      ++FState.CurrentLine;
      FState.TokenLineStartOffest_1B = FReader->GetOffset();
      endChar = 1;
    }
    Token token{FState.TokenIndex, kind, TTextPoint{FState.TokenStartOffset_1B, FState.TokenLine, startChar},
                TTextPoint{FState.TokenEndOffset_1B, FState.CurrentLine, endChar}, display};
    ++FState.TokenIndex;
    FState.TokenStartOffset_1B = FState.TokenEndOffset_1B;
    FState.TokenLine = FState.CurrentLine;
    return token;
  }
  void IncTokenStart() { ++FState.TokenStartOffset_1B; }
  void IncLine() {
    ++FState.CurrentLine;
    FState.CurrentLineStartOffset_1B = FReader->GetOffset();
  }

 private:
  TokenRef MakeToken(const Token& t) const {
    return TokenRef(New<TToken<TKind>>(t.Index, t.Start, t.End, t.Kind, FReader->GetOrigin(),
                                       t.Display ? String(t.Display) : String()));
  }

  std::vector<TLexerState> FStack;
  TLexerState FState;
  ITextReaderRef FReader;
  bool FPeekValid = false;
  Token FPeek;
  TLexerState FPeekState;
  Integer FPeekOffset = 0, FPeekLine = 0;
};

}  // namespace Kestrix
