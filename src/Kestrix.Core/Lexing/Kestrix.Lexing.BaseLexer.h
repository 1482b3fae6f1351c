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

// Base of the hand-written lexers: a subclass reads characters from Reader() in Next() and ends each token
// with CreateToken.
template <class TKind>
class TBaseLexer : public TInterfacedObject, public virtual ILexer<TKind> {
 public:
  using TokenRef = Ref<IToken<TKind>>;

  explicit TBaseLexer(const ITextReaderRef& reader) : FReader(reader) { Reset(); }
  explicit TBaseLexer(const String& text) : TBaseLexer(TTextReader::Create(text)) {}

  virtual bool IsNewLineToken(TKind kind) const = 0;

  Integer GetCurrentLine() const override { return FState.CurrentLine; }
  Integer GetCurrentChar() const override { return FReader->GetOffset() - FState.CurrentLineStartOffset_1B; }
  Integer GetOffset() const override { return FReader->GetOffset(); }
  TokenRef PeekNext() override {
    Push();
    TokenRef t = this->Next();
    Pop();
    return t;
  }
  TKind PeekNextID() override {
    TokenRef t = PeekNext();
    return t ? t->GetTokenKind() : TKind(0);
  }
  bool IsAtEnd() const override { return FReader->GetIsAtEnd(); }
  bool IsAtStart() const override { return FReader->GetIsAtStart(); }
  ITextPositionRef TextPosition() const override {
    const Integer offset = FReader->GetOffset();
    return TTextPosition::Create(offset, offset - FState.CurrentLineStartOffset_1B, FState.CurrentLine);
  }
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
  }
  // Keeps the progress: the reader's saved entry stays on its stack.
  void Drop() override {
    if (!FStack.empty()) FStack.pop_back();
  }
  void Reset() override {
    FReader->SetOffset(1);
    FState = TLexerState{};
  }

 protected:
  ITextReader& Reader() const { return *FReader; }

  TokenRef CreateToken(TKind kind, bool isLineEnd, const String& displayString = String()) {
    FState.TokenEndOffset_1B = FReader->GetOffset();
    const Integer startChar = FState.TokenStartOffset_1B - FState.TokenLineStartOffest_1B + 1;
    Integer endChar = FReader->GetOffset() - FState.CurrentLineStartOffset_1B;
    if (isLineEnd) {
      ++FState.CurrentLine;
      FState.TokenLineStartOffest_1B = FReader->GetOffset();
      endChar = 1;
    }
    TokenRef token(New<TToken<TKind>>(FState.TokenIndex,
                                      TTextPoint{FState.TokenStartOffset_1B, FState.TokenLine, startChar},
                                      TTextPoint{FState.TokenEndOffset_1B, FState.CurrentLine, endChar}, kind,
                                      FReader->GetOrigin(), displayString));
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
  std::vector<TLexerState> FStack;
  TLexerState FState;
  ITextReaderRef FReader;
};

}  // namespace Kestrix
