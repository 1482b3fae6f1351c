/*
 * Checks how a set of small ordinals is turned into bracketed text and read back, driven by
 * run-time type information. Element n stands for bit n of a Cardinal mask, so ordinals 0 to 31
 * have a bit. The type info macros above the tests supply what the converters use to find element
 * names.
 */
#include "Core/Utils/Kestrix.Core.Utils.Sets.h"
#include "RTL/TypInfo.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

KX_ENUM(TSetsTestColor, Byte, tcRed, tcGreen, tcBlue)
using TSetsTestColors = TSet<TSetsTestColor>;
KX_SET_TYPEINFO(TSetsTestColors)

KX_ENUM(TSetsTestWide, Byte, w0, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12, w13, w14, w15, w16, w17, w18, w19,
        w20, w21, w22, w23, w24, w25, w26, w27, w28, w29, w30, w31, w32, w33)
using TSetsTestWides = TSet<TSetsTestWide>;
KX_SET_TYPEINFO(TSetsTestWides)

TEST(Sets, ToAndFromText) {
  const TTypeInfo* colors = TypeInfo<TSetsTestColors>();
  struct Case {
    Cardinal bits;
    const char16_t* text;
  } cases[] = {{0, u"[]"}, {1, u"[tcRed]"}, {5, u"[tcRed,tcBlue]"}, {7, u"[tcRed,tcGreen,tcBlue]"}};
  for (const auto& c : cases) {
    EXPECT_EQ(String(c.text), TSetUtils::SetToStringZC(colors, c.bits));
    EXPECT_EQ(c.bits, TSetUtils::StringToSetZC(colors, c.text)) << StringToUTF8(c.text);
  }
  // Reading is looser than writing: brackets may be missing or doubled, blanks and commas both
  // separate names, empty entries are skipped and ASCII case is ignored.
  struct ReadCase {
    const char16_t* text;
    Cardinal bits;
  } reads[] = {
      {u"[tcRed, tcBlue]", 5},
      {u"tcRed, tcBlue", 5},
      {u"  [ tcBlue ,, tcRed ]", 5},
      {u"TCRED", 1},
      {u"", 0},
      {u"[]", 0},
      {u"[tcGreen]]", 2},
      {u"tcGreen tcBlue", 6},
  };
  for (const auto& c : reads) EXPECT_EQ(c.bits, TSetUtils::StringToSetZC(colors, c.text)) << StringToUTF8(c.text);
  try {
    // An unknown name raises even after a valid one, so no partial mask comes back.
    TSetUtils::StringToSetZC(colors, u"[tcRed,tcPink]");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(u"Invalid Enum Value!", e.Message());
  }
}

TEST(Sets, OnlyTheFirst32MembersCount) {
  const TTypeInfo* wides = TypeInfo<TSetsTestWides>();
  EXPECT_EQ(u"[w0,w31]", TSetUtils::SetToStringZC(wides, 0x80000001u));
  // w32 and w33 are accepted as names but add no bit.
  EXPECT_EQ(0x80000001u, TSetUtils::StringToSetZC(wides, u"[w0,w31,w32,w33]"));
}

TEST(Sets, IntegerElementsAndOtherTypes) {
  static const TTypeInfo* const bytes = MakeSetTypeInfo(u"TSetsTestBytes", TypeInfo<Byte>());
  // Elements without names are written as numbers: 0xA is binary 1010, so bits 1 and 3 give
  // "[1,3]".
  EXPECT_EQ(u"[1,3]", TSetUtils::SetToStringZC(bytes, 0xA));
  EXPECT_EQ(0xAu, TSetUtils::StringToSetZC(bytes, u"[1, 3]"));
  EXPECT_EQ(u"", TSetUtils::SetToStringZC(TypeInfo<TSetsTestColor>(), 1));  // not a set
  EXPECT_EQ(u"", TSetUtils::SetToStringZC(nullptr, 1));
}

}  // namespace
}  // namespace Kestrix
