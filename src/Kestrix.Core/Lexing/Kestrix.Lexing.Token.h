#pragma once

#include "Lexing/Kestrix.Lexing.TextPosition.h"
#include "Lexing/Kestrix.Lexing.TextRange.h"

namespace Kestrix {

// One token: its kind, number and place in the source text. The text is read from the shared source, so a
// token never copies it and stays valid after its reader is gone.
template <class TKind>
class TToken : public TInterfacedObject, public virtual IToken<TKind> {
 public:
  TToken(Integer index, const ITextPositionRangeRef& range, TKind kind, TSharedText text, String displayString)
      : FTokenIndex(index), FTokenKind(kind), FString(std::move(text)), FDisplayString(std::move(displayString)),
        FTextPositionRange(range) {}

  Integer GetStartOffset() const override { return FTextPositionRange->GetStartPosition()->GetOffset(); }
  Integer GetEndOffset() const override { return FTextPositionRange->GetEndPosition()->GetOffset(); }
  Integer GetLength() const override { return FTextPositionRange->GetLength(); }
  TKind GetTokenKind() const override { return FTokenKind; }
  String GetText() const override {
    const Integer start = GetStartOffset(), length = GetLength();
    if (!FString || start < 1 || length <= 0 || static_cast<size_t>(start) > FString->size()) return {};
    return FString->substr(static_cast<size_t>(start - 1), static_cast<size_t>(length));
  }
  Integer GetTokenIndex() const override { return FTokenIndex; }
  Integer GetLine() const override { return FTextPositionRange->GetStartPosition()->GetLine(); }
  Integer GetCharacter() const override { return FTextPositionRange->GetStartPosition()->GetCharacter(); }
  ITextRangeRef GetTextRange() const override { return TTextRange::Create(GetStartOffset(), GetEndOffset()); }
  ITextPositionRangeRef GetTextPositionRange() const override { return FTextPositionRange; }
  String ToString() const override { return GetText(); }
  String ToDisplayString() const override { return FDisplayString.empty() ? ToString() : FDisplayString; }
  bool IsKind(TKind kind) const override { return FTokenKind == kind; }
  ITextPositionRef GetStartPosition() const override { return FTextPositionRange->GetStartPosition(); }
  ITextPositionRef GetEndPosition() const override { return FTextPositionRange->GetEndPosition(); }

 private:
  Integer FTokenIndex;
  TKind FTokenKind;
  TSharedText FString;
  String FDisplayString;
  ITextPositionRangeRef FTextPositionRange;
};

}  // namespace Kestrix
