// Interfaces of the lexing framework: positions and ranges in UTF-16 text (1-based offsets, -1 for unset),
// the text reader, tokens and lexers. Token-bearing interfaces are templates over each language's token kind.
#pragma once

#include <memory>

#include "RTL/SysUtils.h"

namespace Kestrix {

// A position as plain values, for code that copies positions from tokens to nodes without making objects.
// (-1, -1, -1) is the empty position.
struct TTextPoint {
  // Brace initialisation fills the three in this order, offset, line, character, whereas
  // TTextPosition::Create takes offset, character, line. All are Integer, so a mix-up still
  // compiles.
  Integer Offset = -1;
  Integer Line = -1;
  Integer Character = -1;
};

struct ITextPosition;
struct ITextRange;
struct ITextPositionRange;
using ITextPositionRef = Ref<ITextPosition>;
using ITextRangeRef = Ref<ITextRange>;
using ITextPositionRangeRef = Ref<ITextPositionRange>;

struct ITextPosition : virtual IInterface {
  KX_INTERFACE_NOGUID(ITextPosition)
  virtual Integer GetCharacter() const = 0;
  virtual Integer GetLine() const = 0;
  virtual bool GetIsEmpty() const = 0;
  virtual Integer GetOffset() const = 0;
  virtual ITextPositionRef Clone() const = 0;
  // 1 when this position comes first, -1 when it comes later, 0 on the same line and character.
  virtual Integer CompareTo(const ITextPosition& other) const = 0;
  virtual bool IsEqualTo(const ITextPosition& other) const = 0;
  virtual String ToString() const = 0;
};

// The two offsets may stand in either order, so a caller that walks the text forwards must use the
// first and last offsets or a normalised copy.
struct ITextRange : virtual IInterface {
  KX_INTERFACE_NOGUID(ITextRange)
  virtual Integer GetAbsoluteLength() const = 0;
  virtual Integer GetEndOffset() const = 0;
  virtual Integer GetStartOffset() const = 0;
  virtual bool GetIsNormalised() const = 0;
  virtual Integer GetFirstOffset() const = 0;
  virtual Integer GetLastOffset() const = 0;
  virtual Integer GetLength() const = 0;
  virtual bool GetIsZeroLength() const = 0;
  virtual bool BordersOn(const ITextRange& range) const = 0;
  virtual bool BordersOn(Integer offset) const = 0;
  virtual ITextRangeRef Clone() const = 0;
  // The sign runs opposite to the usual compare convention, as it does for positions: 1 means that
  // this range starts first. A sort that expects a negative value for "less" must turn it round.
  virtual Integer CompareTo(const ITextRange& range) const = 0;
  virtual bool Contains(Integer offset) const = 0;
  virtual bool IsEqualTo(const ITextRange& range) const = 0;
  virtual bool IntersectsWith(const ITextRange& range) const = 0;
  virtual bool IntersectsWith(Integer offset) const = 0;
  virtual void Normalise() = 0;
  virtual ITextRangeRef NormalisedTextRange() const = 0;
  virtual bool OverlapsWith(const ITextRange& range) const = 0;
  virtual String ToString() const = 0;
};

// Order here goes by line and then character, while lengths come from the offsets, so the three
// values of each position must agree with one another.
struct ITextPositionRange : virtual IInterface {
  KX_INTERFACE_NOGUID(ITextPositionRange)
  virtual ITextPositionRef GetEndPosition() const = 0;
  virtual void SetEndPosition(const ITextPositionRef& value) = 0;
  virtual ITextPositionRef GetFirstPosition() const = 0;
  virtual bool GetIsEmpty() const = 0;
  virtual bool GetIsNormalised() const = 0;
  virtual bool GetIsZeroLength() const = 0;
  virtual ITextPositionRef GetLastPosition() const = 0;
  virtual Integer GetLines() const = 0;
  virtual ITextPositionRef GetStartPosition() const = 0;
  virtual void SetStartPosition(const ITextPositionRef& value) = 0;
  virtual Integer GetLength() const = 0;
  virtual ITextPositionRangeRef NormalisedTextPositionRange() const = 0;
  virtual bool BordersOn(const ITextPositionRange& range) const = 0;
  virtual bool BordersOn(const ITextPosition& position) const = 0;
  virtual ITextPositionRangeRef Clone() const = 0;
  virtual bool Contains(const ITextPosition& position) const = 0;
  virtual bool Contains(const ITextPositionRange& range) const = 0;
  virtual bool Contains(Integer offset) const = 0;
  virtual bool EqualTo(const ITextPositionRange& range) const = 0;
  virtual bool IntersectsWith(const ITextPosition& position) const = 0;
  virtual bool IntersectsWith(const ITextPositionRange& range) const = 0;
  virtual void Normalise() = 0;
  virtual bool OverlapsWith(const ITextPositionRange& range) const = 0;
  virtual String ToString() const = 0;
};

// The whole text a reader works on; tokens share it so that their text outlives the reader.
using TSharedText = std::shared_ptr<const String>;

struct ITextReader : virtual IInterface {
  KX_INTERFACE_NOGUID(ITextReader)
  virtual bool GetHasStackEntries() const = 0;
  virtual bool GetIsAtEnd() const = 0;
  virtual bool GetIsAtStart() const = 0;
  virtual Integer GetLength() const = 0;
  virtual Integer GetOffset() const = 0;
  virtual void SetOffset(Integer value) = 0;
  virtual Integer GetLine() const = 0;
  virtual void SetLine(Integer value) = 0;
  virtual String GetContent() const = 0;
  virtual void SetContent(const String& value) = 0;
  // TBaseLexer fetches this text in its Reset and reads the characters straight from it, so a
  // lexer stays with the text it took until it is reset. It treats null as an empty text.
  virtual TSharedText GetOrigin() const = 0;
  virtual String SubString(Integer index, Integer count) const = 0;
  virtual Char Peek() = 0;
  virtual Char Peek(Integer count) = 0;
  virtual Char PeekReverse(Integer count) const = 0;
  virtual Char PeekReverse() const = 0;
  virtual bool Pop() = 0;
  virtual bool PopAll() = 0;
  virtual void Push() = 0;
  virtual void Drop() = 0;
  virtual Char Current() const = 0;
  virtual Char Read() = 0;
  virtual Char ReadReverse() = 0;
  virtual bool ReadReverseTo(Char ch) = 0;
  virtual bool ReadReverseTo(Char ch, Char other) = 0;
  virtual bool ReadTo(Char ch) = 0;
  virtual bool ReadTo(Char ch, Char other) = 0;
};
using ITextReaderRef = Ref<ITextReader>;

template <class TKind>
struct IToken : virtual IInterface {
  KX_INTERFACE_NOGUID(IToken)
  virtual Integer GetStartOffset() const = 0;
  virtual Integer GetEndOffset() const = 0;
  virtual Integer GetLength() const = 0;
  virtual TKind GetTokenKind() const = 0;
  virtual String GetText() const = 0;
  // Counts from 1 in TBaseLexer. Going back with Pop restores the counter too, so a token that is
  // read again gets the same index.
  virtual Integer GetTokenIndex() const = 0;
  virtual Integer GetLine() const = 0;
  virtual Integer GetCharacter() const = 0;
  virtual ITextRangeRef GetTextRange() const = 0;
  virtual ITextPositionRangeRef GetTextPositionRange() const = 0;
  virtual String ToString() const = 0;
  virtual String ToDisplayString() const = 0;
  virtual bool IsKind(TKind kind) const = 0;
  virtual ITextPositionRef GetStartPosition() const = 0;
  virtual ITextPositionRef GetEndPosition() const = 0;
  virtual TTextPoint GetStartPoint() const = 0;
  virtual TTextPoint GetEndPoint() const = 0;
};

// A token as plain values, for parsers that read tokens without making objects. Display is what error messages
// show in place of the token's text (nil: the text itself).
template <class TKind>
struct TTokenData {
  Integer Index = 0;
  TKind Kind{};
  // As TBaseLexer fills them, End.Offset is one past the last character, while End.Character is
  // the column of the last character itself. For "abc" at the start of the text, Start is offset
  // 1, character 1 and End is offset 4, character 3; the next token starts at offset 4.
  TTextPoint Start, End;
  // A bare pointer that the token does not own, so it must point to text that outlives the token,
  // such as a literal.
  const char16_t* Display = nullptr;
};

template <class TKind>
struct ILexer : virtual IInterface {
  KX_INTERFACE_NOGUID(ILexer)
  using TokenRef = Ref<IToken<TKind>>;
  // Next and PeekNext as plain values.
  virtual TTokenData<TKind> NextData() = 0;
  // Does not move the lexer. In TBaseLexer the reference leads to its single look-ahead slot,
  // which a later read overwrites, so copy the token if it is needed beyond the next step.
  virtual const TTokenData<TKind>& PeekData() = 0;
  // TextPosition as plain values.
  virtual TTextPoint TextPoint() const = 0;
  virtual Integer GetCurrentLine() const = 0;
  // In TBaseLexer this is the number of characters between the line's start and the lexer's place:
  // 0 at the start of the text and 3 once "abc" has been read.
  virtual Integer GetCurrentChar() const = 0;
  virtual Integer GetOffset() const = 0;
  virtual TokenRef Next() = 0;
  virtual TokenRef PeekNext() = 0;
  virtual TKind PeekNextID() = 0;
  virtual TKind GetEndTokenID() const = 0;
  virtual bool IsAtEnd() const = 0;
  virtual bool IsAtStart() const = 0;
  virtual ITextPositionRef TextPosition() const = 0;
  virtual String SubString(Integer index, Integer count) const = 0;
  // Saves the lexer's place for backtracking. End each Push with one Pop, which returns to that
  // place and discards a token looked at ahead, or with one Drop, which forgets the saved place
  // and goes on from here.
  virtual void Push() = 0;
  virtual void Pop() = 0;
  virtual void Drop() = 0;
  virtual void Reset() = 0;
};

}  // namespace Kestrix
