#pragma once

#include "Lexing/Kestrix.Lexing.TextPosition.h"
#include "Lexing/Kestrix.Lexing.TextRange.h"

namespace Kestrix {

// One token: its kind, number and place in the source text. The text is read from the shared source, so a
// token never copies it and stays valid after its reader is gone. The place is kept as plain values; the
// position objects are made when first asked for, since most tokens are never asked.
template <class TKind>
class TToken : public TInterfacedObject, public virtual IToken<TKind> {
 public:
  TToken(Integer index, const TTextPoint& start, const TTextPoint& end, TKind kind, TSharedText text,
         String displayString)
      : FTokenIndex(index), FTokenKind(kind), FString(std::move(text)), FDisplayString(std::move(displayString)),
        FStart(start), FEnd(end) {}
  TToken(Integer index, const ITextPositionRangeRef& range, TKind kind, TSharedText text, String displayString)
      : TToken(index, TextPointOf(range->GetStartPosition()), TextPointOf(range->GetEndPosition()), kind,
               std::move(text), std::move(displayString)) {
    FTextPositionRange = range;
  }

  Integer GetStartOffset() const override { return FStart.Offset; }
  Integer GetEndOffset() const override { return FEnd.Offset; }
  Integer GetLength() const override { return TextPointsLength(FStart, FEnd); }
  TKind GetTokenKind() const override { return FTokenKind; }
  String GetText() const override {
    const Integer start = GetStartOffset(), length = GetLength();
    if (!FString || start < 1 || length <= 0 || static_cast<size_t>(start) > FString->size()) return {};
    return FString->substr(static_cast<size_t>(start - 1), static_cast<size_t>(length));
  }
  Integer GetTokenIndex() const override { return FTokenIndex; }
  Integer GetLine() const override { return FStart.Line; }
  Integer GetCharacter() const override { return FStart.Character; }
  ITextRangeRef GetTextRange() const override { return TTextRange::Create(GetStartOffset(), GetEndOffset()); }
  ITextPositionRangeRef GetTextPositionRange() const override {
    if (!FTextPositionRange)
      FTextPositionRange = TTextPositionRange::Create(FStart.Offset, FStart.Line, FStart.Character, FEnd.Offset,
                                                      FEnd.Line, FEnd.Character);
    return FTextPositionRange;
  }
  String ToString() const override { return GetText(); }
  String ToDisplayString() const override { return FDisplayString.empty() ? ToString() : FDisplayString; }
  bool IsKind(TKind kind) const override { return FTokenKind == kind; }
  ITextPositionRef GetStartPosition() const override { return GetTextPositionRange()->GetStartPosition(); }
  ITextPositionRef GetEndPosition() const override { return GetTextPositionRange()->GetEndPosition(); }
  TTextPoint GetStartPoint() const override { return FStart; }
  TTextPoint GetEndPoint() const override { return FEnd; }

 private:
  Integer FTokenIndex;
  TKind FTokenKind;
  TSharedText FString;
  String FDisplayString;
  TTextPoint FStart, FEnd;
  mutable ITextPositionRangeRef FTextPositionRange;
};

}  // namespace Kestrix
