/*
 * Pins down the ordering, containment and text forms of text positions, offset ranges and ranges
 * between two positions. A range keeps its ends in the order given, and queries such as the
 * absolute length, Contains and Union work on an ordered view. Normalise is the call that swaps
 * the stored ends, so the tests look at a range both before and after it.
 */
#include "Lexing/Kestrix.Lexing.TextPosition.h"
#include "Lexing/Kestrix.Lexing.TextRange.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

TEST(TextPosition, OrderIgnoresOffset) {
  auto a = TTextPosition::Create(10, 3, 1), b = TTextPosition::Create(99, 3, 1), c = TTextPosition::Create(5, 1, 2);
  EXPECT_EQ(0, a->CompareTo(*b));
  EXPECT_TRUE(a->IsEqualTo(*b));
  EXPECT_EQ(1, a->CompareTo(*c));   // a comes first
  EXPECT_EQ(-1, c->CompareTo(*a));
  EXPECT_EQ(a.get(), TTextPosition::First(a, b).get());  // tie: a
  EXPECT_EQ(b.get(), TTextPosition::Last(a, b).get());   // tie: b
  EXPECT_EQ(a.get(), TTextPosition::First(c, a).get());
  EXPECT_EQ(c.get(), TTextPosition::Last(c, a).get());
  EXPECT_EQ(u"( Char :3, Line:1, Offset:10) ", a->ToString());
  EXPECT_TRUE(TTextPosition::Empty()->GetIsEmpty());
  EXPECT_FALSE(TTextPosition::Zero()->GetIsEmpty());
}

TEST(TextRange, BackwardsPairUsesANormalisedView) {
  auto r = TTextRange::Create(5, 2);
  EXPECT_FALSE(r->GetIsNormalised());
  // The length is end minus start, 2 - 5 = -3, so its sign shows a backwards pair.
  EXPECT_EQ(-3, r->GetLength());
  EXPECT_EQ(3, r->GetAbsoluteLength());
  EXPECT_TRUE(r->Contains(3));
  EXPECT_FALSE(r->Contains(6));
  EXPECT_EQ(u"(5,2)", r->ToString());  // stored pair unchanged
  EXPECT_EQ(2, r->GetFirstOffset());
  EXPECT_EQ(5, r->GetLastOffset());
  EXPECT_EQ(u"(2,5)", r->NormalisedTextRange()->ToString());
  r->Normalise();
  EXPECT_TRUE(r->GetIsNormalised());
  EXPECT_EQ(u"(2,5)", r->ToString());
}

TEST(TextRange, Forms) {
  auto equal = TTextRange::Create(4, 4);
  // Two equal offsets are in order, yet such a range does not count as normalised.
  EXPECT_FALSE(equal->GetIsNormalised());
  EXPECT_TRUE(equal->GetIsZeroLength());
  auto open = TTextRange::Create(7);
  // A single offset leaves the end at -1, which marks an open range: its length is 0, and it
  // contains 7 but not 6.
  EXPECT_EQ(u"(7,-1)", open->ToString());
  EXPECT_EQ(0, open->GetLength());
  EXPECT_TRUE(open->Contains(7));
  EXPECT_FALSE(open->Contains(6));
  EXPECT_EQ(u"(-1,-1)", TTextRange::Create()->ToString());
  EXPECT_EQ(u"(3,8)", TTextRange::CreateWithLength(3, 5)->ToString());
  EXPECT_EQ(u"(3,8)", TTextRange::FromSpan(3, 5)->ToString());
  EXPECT_TRUE(TTextRange::Create(1, 5)->IsEqualTo(*TTextRange::Create(5, 1)));
  EXPECT_EQ(u"(1,9)", TTextRange::Union(*TTextRange::Create(5, 1), *TTextRange::Create(9, 3))->ToString());
  // The order depends on the lower offset alone. (6,2) starts at 2 like (2,4), so the different
  // ends 6 and 4 do not matter.
  EXPECT_EQ(0, TTextRange::Create(2, 4)->CompareTo(*TTextRange::Create(6, 2)));
  EXPECT_EQ(1, TTextRange::Create(1, 4)->CompareTo(*TTextRange::Create(2, 6)));
  EXPECT_EQ(-1, TTextRange::Create(3, 4)->CompareTo(*TTextRange::Create(2, 6)));
  EXPECT_TRUE(TTextRange::Create(1, 4)->BordersOn(*TTextRange::Create(4, 9)));
  EXPECT_TRUE(TTextRange::Create(1, 4)->BordersOn(1));
  EXPECT_FALSE(TTextRange::Create(1, 4)->BordersOn(2));
}

TEST(TextPositionRange, NormaliseLengthAndText) {
  // Same line: ordered by character; different lines: by line.
  auto r = TTextPositionRange::Create(9, 1, 9, 3, 1, 3);
  EXPECT_EQ(6, r->GetLength());  // measured on a normalised copy
  EXPECT_FALSE(r->GetIsNormalised());
  r->Normalise();
  EXPECT_TRUE(r->GetIsNormalised());
  EXPECT_EQ(3, r->GetStartPosition()->GetOffset());
  auto lines = TTextPositionRange::Create(20, 4, 1, 2, 1, 2);
  EXPECT_EQ(3, lines->GetLines());
  lines->Normalise();
  EXPECT_EQ(1, lines->GetStartPosition()->GetLine());
  r->SetEndPosition(TTextPosition::Create(12, 12, 1));
  // Offsets 3 to 12 are in order, but replacing an end means the range no longer reports itself as
  // normalised.
  EXPECT_FALSE(r->GetIsNormalised());
  EXPECT_EQ(u"[( Char :3, Line:1, Offset:3) ,( Char :12, Line:1, Offset:12) )", r->ToString());
  // The end offset belongs to the range, although the text form closes with a round bracket.
  EXPECT_TRUE(r->Contains(12));
  EXPECT_FALSE(r->Contains(13));
  auto open = TTextPositionRange::Create(TTextPosition::Create(4, 4, 1));
  EXPECT_TRUE(open->Contains(4));
  EXPECT_TRUE(TTextPositionRange::Create(TTextPosition::Empty(), TTextPosition::Empty())->GetIsEmpty());
  auto u = TTextPositionRange::Union(*TTextPositionRange::Create(5, 1, 5, 2, 1, 2),
                                     *TTextPositionRange::Create(8, 1, 8, 11, 1, 11));
  EXPECT_EQ(2, u->GetStartPosition()->GetOffset());
  EXPECT_EQ(11, u->GetEndPosition()->GetOffset());
}

TEST(TextPositionRange, PositionsAreCopies) {
  auto p = TTextPosition::Create(1, 1, 1);
  auto r = TTextPositionRange::Create(p, p);
  EXPECT_NE(p.get(), r->GetStartPosition().get());
}

TEST(TextPositionRange, UnimplementedOperationsSaySo) {
  auto r = TTextPositionRange::Create(1, 1, 1, 2, 1, 2);
  auto p = TTextPosition::Create(1, 1, 1);
  try {
    r->Contains(*p);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(u"Not Implemented", e.Message());
  }
  EXPECT_THROW(r->OverlapsWith(*r), Exception);
  EXPECT_THROW(r->GetFirstPosition(), Exception);
}

}  // namespace
}  // namespace Kestrix
