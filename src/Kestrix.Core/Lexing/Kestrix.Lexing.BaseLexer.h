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

// Base of the hand-written lexers: a subclass reads characters with ReadChar and PeekChar in ReadToken() and
// ends each token with CreateToken. The characters are read straight from the reader's text; the reader is
// brought to the lexer's place after every token taken. Tokens are plain values; the token objects of Next and
// PeekNext are made from them. One token looked at ahead is kept, so a look followed by a step reads it once.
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
    if (FPeekValid) {
      FPeekValid = false;
      FCursor = FPeekCursor;
    } else {
      FPeek = ReadToken();
    }
    FReader->SetOffset(FCursor.Offset);
    FReader->SetLine(FCursor.Line);
    return FPeek;
  }
  const Token& PeekData() override {
    if (!FPeekValid) {
      const TCursor here = FCursor;
      FPeek = ReadToken();
      FPeekCursor = FCursor;
      FCursor = here;
      FPeekValid = true;
    }
    return FPeek;
  }
  // The characters before the first that stop accepts (or the end) as one token of kind, for a stretch the
  // parser only steps over; stop must accept every line end. A token looked at ahead, or a stop at once, is read
  // the normal way.
  template <class TStop>
  Token NextRun(TKind kind, TStop stop) {
    Integer offset = FCursor.Offset;
    if (!FPeekValid)
      while (offset >= 1 && offset <= FLength && !stop(FChars[offset - 1])) ++offset;
    if (offset == FCursor.Offset) return NextData();
    FCursor.Offset = offset;
    const Token token = CreateToken(kind, false);
    FReader->SetOffset(FCursor.Offset);
    FReader->SetLine(FCursor.Line);
    return token;
  }
  Integer GetCurrentLine() const override { return FCursor.State.CurrentLine; }
  Integer GetCurrentChar() const override { return FCursor.Offset - FCursor.State.CurrentLineStartOffset_1B; }
  Integer GetOffset() const override { return FCursor.Offset; }
  TokenRef PeekNext() override { return MakeToken(PeekData()); }
  TKind PeekNextID() override { return PeekData().Kind; }
  bool IsAtEnd() const override { return FLength < FCursor.Offset; }
  bool IsAtStart() const override { return FCursor.Offset < 2; }
  TTextPoint TextPoint() const override {
    return TTextPoint{FCursor.Offset, FCursor.State.CurrentLine,
                      FCursor.Offset - FCursor.State.CurrentLineStartOffset_1B};
  }
  ITextPositionRef TextPosition() const override { return TextPositionOf(TextPoint()); }
  String SubString(Integer index, Integer count) const override { return FReader->SubString(index, count); }
  void Push() override {
    FStack.push_back(FCursor);
    FReader->Push();
  }
  void Pop() override {
    if (FStack.empty()) return;
    FCursor = FStack.back();
    FStack.pop_back();
    FReader->Pop();
    FPeekValid = false;
  }
  // Keeps the progress: the reader's saved entry stays on its stack.
  void Drop() override {
    if (!FStack.empty()) FStack.pop_back();
  }
  void Reset() override {
    FText = FReader->GetOrigin();
    FChars = FText ? FText->data() : nullptr;
    FLength = FText ? static_cast<Integer>(FText->size()) : 0;
    FReader->SetOffset(1);
    FCursor = TCursor{TLexerState{}, 1, FReader->GetLine()};
    FPeekValid = false;
  }

 protected:
  // Reads one token.
  virtual Token ReadToken() = 0;

  // The character at the lexer's place and a step past it; 0 at the end, where no step is taken.
  Char ReadChar() {
    if (FCursor.Offset < 1 || FCursor.Offset > FLength) return 0;
    const Char c = FChars[FCursor.Offset - 1];
    ++FCursor.Offset;
    if (c == 13) ++FCursor.Line;
    return c;
  }
  Char PeekChar() const {
    return FCursor.Offset < 1 || FCursor.Offset > FLength ? Char(0) : FChars[FCursor.Offset - 1];
  }
  // The text read, its length and the 1-based place; a run of characters without line ends may be stepped over
  // by setting the place.
  const Char* Chars() const { return FChars; }
  Integer Length() const { return FLength; }
  Integer Offset() const { return FCursor.Offset; }
  void SetOffset(Integer offset) { FCursor.Offset = offset; }

  Token CreateToken(TKind kind, bool isLineEnd, const char16_t* display = nullptr) {
    TLexerState& state = FCursor.State;
    state.TokenEndOffset_1B = FCursor.Offset;
    const Integer startChar = state.TokenStartOffset_1B - state.TokenLineStartOffest_1B + 1;
    Integer endChar = FCursor.Offset - state.CurrentLineStartOffset_1B;
    if (isLineEnd) {
      ++state.CurrentLine;
      state.TokenLineStartOffest_1B = FCursor.Offset;
      endChar = 1;
    }
    Token token{state.TokenIndex, kind, TTextPoint{state.TokenStartOffset_1B, state.TokenLine, startChar},
                TTextPoint{state.TokenEndOffset_1B, state.CurrentLine, endChar}, display};
    ++state.TokenIndex;
    state.TokenStartOffset_1B = state.TokenEndOffset_1B;
    state.TokenLine = state.CurrentLine;
    if (FCursor.PendingLineStart > 0) {
      state.TokenLineStartOffest_1B = FCursor.PendingLineStart;
      FCursor.PendingLineStart = 0;
    }
    return token;
  }
  void IncTokenStart() { ++FCursor.State.TokenStartOffset_1B; }
  void IncLine() {
    ++FCursor.State.CurrentLine;
    FCursor.State.CurrentLineStartOffset_1B = FCursor.Offset;
  }
  // A line break inside a token (quoted text over several lines), just read: the lines count on, and the
  // columns of the tokens after this one count from the new line.
  void LineBreakInToken() {
    IncLine();
    FCursor.PendingLineStart = FCursor.Offset;
  }

 private:
  // The lexer's state with its place in the text (and the reader's line count, which steps at each CR).
  struct TCursor {
    TLexerState State;
    Integer Offset = 1;
    Integer Line = 1;
    Integer PendingLineStart = 0;  // set by LineBreakInToken until the token ends
  };

  TokenRef MakeToken(const Token& t) const {
    return TokenRef(New<TToken<TKind>>(t.Index, t.Start, t.End, t.Kind, FText, t.Display ? String(t.Display) : String()));
  }

  std::vector<TCursor> FStack;
  TCursor FCursor;
  ITextReaderRef FReader;
  TSharedText FText;
  const Char* FChars = nullptr;
  Integer FLength = 0;
  bool FPeekValid = false;
  Token FPeek;
  TCursor FPeekCursor;
};

}  // namespace Kestrix
