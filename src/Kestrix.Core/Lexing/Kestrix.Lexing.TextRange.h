#pragma once

#include "Lexing/Kestrix.Lexing.Interfaces.h"

namespace Kestrix {

// A pair of offsets; an end of -1 marks an open range (a start only). The pair may run backwards: operations
// that need order work on a normalised view and leave the stored pair as it was.
class TTextRange : public TInterfacedObject, public virtual ITextRange {
 public:
  TTextRange() : TTextRange(-1, -1) {}
  explicit TTextRange(Integer start) : TTextRange(start, -1) {}
  TTextRange(Integer start, Integer end) : FStartOffset(start), FEndOffset(end), FIsNormalised(start < end) {}

  static ITextRangeRef Create();
  static ITextRangeRef Create(Integer start);
  static ITextRangeRef Create(Integer start, Integer end);
  static ITextRangeRef CreateWithLength(Integer start, Integer length);
  static ITextRangeRef FromSpan(Integer start, Integer length);
  static ITextRangeRef Union(const ITextRange& a, const ITextRange& b);

  Integer GetAbsoluteLength() const override;
  Integer GetEndOffset() const override { return FEndOffset; }
  Integer GetStartOffset() const override { return FStartOffset; }
  bool GetIsNormalised() const override { return FIsNormalised; }
  Integer GetFirstOffset() const override;
  Integer GetLastOffset() const override;
  Integer GetLength() const override;
  bool GetIsZeroLength() const override { return GetAbsoluteLength() == 0; }
  bool BordersOn(const ITextRange& range) const override;
  bool BordersOn(Integer offset) const override;
  ITextRangeRef Clone() const override;
  Integer CompareTo(const ITextRange& range) const override;
  bool Contains(Integer offset) const override;
  bool IsEqualTo(const ITextRange& range) const override;
  bool IntersectsWith(const ITextRange& range) const override;
  bool IntersectsWith(Integer offset) const override;
  void Normalise() override;
  ITextRangeRef NormalisedTextRange() const override;
  bool OverlapsWith(const ITextRange& range) const override;
  String ToString() const override;

 private:
  bool IsOpen() const { return FEndOffset == -1; }
  // The pair in ascending order unless the range is already marked normalised.
  void View(Integer& start, Integer& end) const;
  Integer FStartOffset;
  Integer FEndOffset;
  bool FIsNormalised;
};

// The length of a position range from its two ends: end - start offset on the normalised view (on one line
// the ends are swapped when the end character is smaller, on different lines when the end line is).
Integer TextPointsLength(const TTextPoint& start, const TTextPoint& end);
TTextPoint TextPointOf(const ITextPositionRef& position);  // the empty point for nil
ITextPositionRef TextPositionOf(const TTextPoint& point);

// A pair of positions, each a private copy of what it was given.
class TTextPositionRange : public TInterfacedObject, public virtual ITextPositionRange {
 public:
  TTextPositionRange(const ITextPositionRef& start, const ITextPositionRef& end);
  // Keeps the two positions as they are, for positions made for this range alone.
  struct TAdopt {};
  TTextPositionRange(ITextPositionRef start, ITextPositionRef end, TAdopt)
      : FStartPosition(std::move(start)), FEndPosition(std::move(end)) {}

  static ITextPositionRangeRef Create(const ITextPositionRef& start);
  static ITextPositionRangeRef Create(const ITextPositionRef& start, const ITextPositionRef& end);
  static ITextPositionRangeRef Create(Integer startOffset, Integer startLine, Integer startChar, Integer endOffset,
                                      Integer endLine, Integer endChar);
  static ITextPositionRangeRef Union(const ITextPositionRange& a, const ITextPositionRange& b);

  ITextPositionRef GetEndPosition() const override { return FEndPosition; }
  void SetEndPosition(const ITextPositionRef& value) override;
  ITextPositionRef GetFirstPosition() const override;
  bool GetIsEmpty() const override;
  bool GetIsNormalised() const override { return FIsNormalised; }
  bool GetIsZeroLength() const override;
  ITextPositionRef GetLastPosition() const override;
  Integer GetLines() const override;
  ITextPositionRef GetStartPosition() const override { return FStartPosition; }
  void SetStartPosition(const ITextPositionRef& value) override;
  Integer GetLength() const override;
  ITextPositionRangeRef NormalisedTextPositionRange() const override;
  bool BordersOn(const ITextPositionRange& range) const override;
  bool BordersOn(const ITextPosition& position) const override;
  ITextPositionRangeRef Clone() const override;
  bool Contains(const ITextPosition& position) const override;
  bool Contains(const ITextPositionRange& range) const override;
  bool Contains(Integer offset) const override;
  bool EqualTo(const ITextPositionRange& range) const override;
  bool IntersectsWith(const ITextPosition& position) const override;
  bool IntersectsWith(const ITextPositionRange& range) const override;
  void Normalise() override;
  bool OverlapsWith(const ITextPositionRange& range) const override;
  String ToString() const override;

 private:
  ITextPositionRef FStartPosition;
  ITextPositionRef FEndPosition;
  bool FIsNormalised = false;
};

}  // namespace Kestrix
