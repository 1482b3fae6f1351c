/*
 * Builds, orders and measures stretches of text, held either as two plain offsets or as two
 * line/character/offset positions. Both kinds may be stored back to front: code that needs them in
 * order uses View or a normalised copy, and only Normalise reorders the stored pair. Positions
 * handed in by callers are cloned, and null becomes the empty position, so the other methods
 * follow them without a null check. Lengths of position ranges are worked out on plain points.
 */
#include "Lexing/Kestrix.Lexing.TextRange.h"

#include <algorithm>
#include <cstdlib>

#include "Lexing/Kestrix.Lexing.TextPosition.h"

namespace Kestrix {

// ---- TTextRange ---------------------------------------------------------------------------------------------

ITextRangeRef TTextRange::Create() { return ITextRangeRef(New<TTextRange>()); }
ITextRangeRef TTextRange::Create(Integer start) { return ITextRangeRef(New<TTextRange>(start)); }
ITextRangeRef TTextRange::Create(Integer start, Integer end) { return ITextRangeRef(New<TTextRange>(start, end)); }
ITextRangeRef TTextRange::CreateWithLength(Integer start, Integer length) { return Create(start, start + length); }
ITextRangeRef TTextRange::FromSpan(Integer start, Integer length) { return Create(start, start + length); }

// The smallest range that covers both, with any gap between them: (1,3) and (10,8) give (1,10).
// Without normalising first, the stored end 8 would be taken and the result would stop short.
ITextRangeRef TTextRange::Union(const ITextRange& a, const ITextRange& b) {
  const ITextRangeRef na = a.NormalisedTextRange(), nb = b.NormalisedTextRange();
  return Create(std::min(na->GetStartOffset(), nb->GetStartOffset()), std::max(na->GetEndOffset(), nb->GetEndOffset()));
}

// Gives the offsets in ascending order and leaves the stored ones alone, so const queries can use
// it. A set FIsNormalised is taken as proof of order, so code that changes an offset must clear
// the flag.
void TTextRange::View(Integer& start, Integer& end) const {
  start = FStartOffset;
  end = FEndOffset;
  if (!FIsNormalised && end < start) std::swap(start, end);
}

Integer TTextRange::GetAbsoluteLength() const {
  if (IsOpen()) return 0;
  Integer s, e;
  View(s, e);
  return e - s;
}

// Signed, unlike GetAbsoluteLength: (9,4) gives -5 here and 5 there.
Integer TTextRange::GetLength() const { return IsOpen() ? 0 : FEndOffset - FStartOffset; }
Integer TTextRange::GetFirstOffset() const { return std::min(FStartOffset, FEndOffset); }
Integer TTextRange::GetLastOffset() const { return std::max(FStartOffset, FEndOffset); }

bool TTextRange::BordersOn(const ITextRange& range) const {
  return range.GetStartOffset() == FEndOffset || range.GetEndOffset() == FStartOffset;
}

bool TTextRange::BordersOn(Integer offset) const { return offset == FStartOffset || offset == FEndOffset; }

ITextRangeRef TTextRange::Clone() const { return Create(FStartOffset, FEndOffset); }

// Only the starts count, so 0 does not mean equal ranges: (2,5) and (2,9) compare as 0.
Integer TTextRange::CompareTo(const ITextRange& range) const {
  Integer s, e;
  View(s, e);
  const Integer other = range.NormalisedTextRange()->GetStartOffset();
  if (s == other) return 0;
  return s < other ? 1 : -1;
}

bool TTextRange::Contains(Integer offset) const {
  // An open range contains only its start, so this test has to come before the offsets are
  // ordered. Otherwise both ends are included: (2,5) contains 2 and 5.
  if (IsOpen()) return offset == FStartOffset;
  Integer s, e;
  View(s, e);
  return s <= offset && offset <= e;
}

bool TTextRange::IsEqualTo(const ITextRange& range) const {
  const Integer s = range.GetStartOffset(), e = range.GetEndOffset();
  return (FStartOffset == s && FEndOffset == e) || (FStartOffset == e && FEndOffset == s);
}

// Nothing relies on these two; they have their ordinary meaning: the ranges share an offset.
bool TTextRange::IntersectsWith(const ITextRange& range) const {
  Integer s, e;
  View(s, e);
  const ITextRangeRef other = range.NormalisedTextRange();
  return s <= other->GetEndOffset() && other->GetStartOffset() <= e;
}

bool TTextRange::IntersectsWith(Integer offset) const { return Contains(offset); }

bool TTextRange::OverlapsWith(const ITextRange& range) const {
  Integer s, e;
  View(s, e);
  const ITextRangeRef other = range.NormalisedTextRange();
  // Strict comparisons, where IntersectsWith includes the ends: (1,4) and (4,8) share offset 4, so
  // they intersect but do not overlap.
  return s < other->GetEndOffset() && other->GetStartOffset() < e;
}

void TTextRange::Normalise() {
  if (FEndOffset < FStartOffset) std::swap(FStartOffset, FEndOffset);
  FIsNormalised = true;
}

ITextRangeRef TTextRange::NormalisedTextRange() const {
  Integer s, e;
  View(s, e);
  return Create(s, e);
}

String TTextRange::ToString() const { return u"(" + IntToStr(FStartOffset) + u"," + IntToStr(FEndOffset) + u")"; }

// ---- TTextPositionRange -------------------------------------------------------------------------------------

Integer TextPointsLength(const TTextPoint& start, const TTextPoint& end) {
  const bool swap = start.Line == end.Line ? end.Character < start.Character : end.Line < start.Line;
  return swap ? start.Offset - end.Offset : end.Offset - start.Offset;
}

TTextPoint TextPointOf(const ITextPositionRef& position) {
  if (!position) return TTextPoint{};
  return TTextPoint{position->GetOffset(), position->GetLine(), position->GetCharacter()};
}

ITextPositionRef TextPositionOf(const TTextPoint& point) {
  return TTextPosition::Create(point.Offset, point.Character, point.Line);
}

namespace {
[[noreturn]] void NotImplemented() { throw Exception(u"Not Implemented"); }
ITextPositionRef CloneOrEmpty(const ITextPositionRef& p) { return p ? p->Clone() : TTextPosition::Empty(); }
}  // namespace

TTextPositionRange::TTextPositionRange(const ITextPositionRef& start, const ITextPositionRef& end)
    : FStartPosition(CloneOrEmpty(start)), FEndPosition(CloneOrEmpty(end)) {}

ITextPositionRangeRef TTextPositionRange::Create(const ITextPositionRef& start) {
  return Create(start, TTextPosition::Empty());
}

ITextPositionRangeRef TTextPositionRange::Create(const ITextPositionRef& start, const ITextPositionRef& end) {
  return ITextPositionRangeRef(New<TTextPositionRange>(start, end));
}

ITextPositionRangeRef TTextPositionRange::Create(Integer startOffset, Integer startLine, Integer startChar,
                                                 Integer endOffset, Integer endLine, Integer endChar) {
  // Both positions are made on the spot and nobody else holds them, so TAdopt selects a
  // constructor other than the cloning one. Line precedes character in this parameter list but
  // follows it in TTextPosition::Create.
  return ITextPositionRangeRef(New<TTextPositionRange>(TTextPosition::Create(startOffset, startChar, startLine),
                                                       TTextPosition::Create(endOffset, endChar, endLine), TAdopt{}));
}

// Runs from the earlier end of a to the later end of b. The two ranges are not compared with each
// other, so a must be the one that starts first and b the one that ends last.
ITextPositionRangeRef TTextPositionRange::Union(const ITextPositionRange& a, const ITextPositionRange& b) {
  return Create(a.NormalisedTextPositionRange()->GetStartPosition(),
                b.NormalisedTextPositionRange()->GetEndPosition());
}

void TTextPositionRange::SetEndPosition(const ITextPositionRef& value) {
  FEndPosition = CloneOrEmpty(value);
  FIsNormalised = false;
}

void TTextPositionRange::SetStartPosition(const ITextPositionRef& value) {
  FStartPosition = CloneOrEmpty(value);
  FIsNormalised = false;
}

bool TTextPositionRange::GetIsEmpty() const { return FStartPosition->GetIsEmpty() && FEndPosition->GetIsEmpty(); }

bool TTextPositionRange::GetIsZeroLength() const {
  return FStartPosition->GetLine() == FEndPosition->GetLine() &&
         FStartPosition->GetCharacter() == FEndPosition->GetCharacter();
}

Integer TTextPositionRange::GetLines() const { return std::abs(FEndPosition->GetLine() - FStartPosition->GetLine()); }

Integer TTextPositionRange::GetLength() const {
  return TextPointsLength(TextPointOf(FStartPosition), TextPointOf(FEndPosition));
}

ITextPositionRangeRef TTextPositionRange::NormalisedTextPositionRange() const {
  ITextPositionRangeRef c = Clone();
  c->Normalise();
  return c;
}

ITextPositionRangeRef TTextPositionRange::Clone() const { return Create(FStartPosition, FEndPosition); }

bool TTextPositionRange::Contains(Integer offset) const {
  const ITextPositionRangeRef n = NormalisedTextPositionRange();
  const Integer s = n->GetStartPosition()->GetOffset(), e = n->GetEndPosition()->GetOffset();
  if (e == -1) return offset == s;
  return s <= offset && offset <= e;
}

void TTextPositionRange::Normalise() {
  const bool sameLine = FStartPosition->GetLine() == FEndPosition->GetLine();
  const bool swap = sameLine ? FEndPosition->GetCharacter() < FStartPosition->GetCharacter()
                             : FEndPosition->GetLine() < FStartPosition->GetLine();
  if (swap) std::swap(FStartPosition, FEndPosition);
  FIsNormalised = true;
}

String TTextPositionRange::ToString() const {
  return u"[" + FStartPosition->ToString() + u"," + FEndPosition->ToString() + u")";
}

ITextPositionRef TTextPositionRange::GetFirstPosition() const { NotImplemented(); }
ITextPositionRef TTextPositionRange::GetLastPosition() const { NotImplemented(); }
bool TTextPositionRange::BordersOn(const ITextPositionRange&) const { NotImplemented(); }
bool TTextPositionRange::BordersOn(const ITextPosition&) const { NotImplemented(); }
bool TTextPositionRange::Contains(const ITextPosition&) const { NotImplemented(); }
bool TTextPositionRange::Contains(const ITextPositionRange&) const { NotImplemented(); }
bool TTextPositionRange::EqualTo(const ITextPositionRange&) const { NotImplemented(); }
bool TTextPositionRange::IntersectsWith(const ITextPosition&) const { NotImplemented(); }
bool TTextPositionRange::IntersectsWith(const ITextPositionRange&) const { NotImplemented(); }
bool TTextPositionRange::OverlapsWith(const ITextPositionRange&) const { NotImplemented(); }

}  // namespace Kestrix
