#include <algorithm>
#include <vector>

#include "Core/Utils/Kestrix.Core.Utils.NaturalSort.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

int Sign(Integer v) { return (v > 0) - (v < 0); }

TEST(NaturalSort, Order) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int sign;
  } cases[] = {
      {u"file2", u"file10", -1},
      {u"file01", u"file1", -1},  // equal values: more leading zeros first
      {u"file1", u"file01", 1},
      {u"file001", u"file01", -1},
      {u"a", u"B", -1},  // ASCII case folding
      {u"ABC", u"abc", 0},
      {u"abc", u"abc1", 1},  // exhaustion is seen at chunk boundaries only
      {u"a1", u"a1b", 1},
      {u"abc", u"abcd", -1},
      {u"x9", u"xa", -1},
      {u"1", u"a", -1},  // digits before other text
      {u"a", u"1", 1},
      {u"same", u"same", 0},
      {u"", u"", 0},
      {u"", u"a", 1},
      {u"a", u"", -1},
      {u"v1.10", u"v1.9", 1},
      {u"x0", u"x00", 1},
      {u"x00", u"x", -1},
      {u"123456789012345678901234567890", u"123456789012345678901234567891", -1},  // no overflow
      {u"\u0661", u"1", 1},                                                        // only 0-9 are digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.a) + " vs " + StringToUTF8(c.b));
    EXPECT_EQ(c.sign, Sign(XPSortCompareStrings(c.a, c.b)));
    EXPECT_EQ(-c.sign, Sign(XPSortCompareStrings(c.b, c.a)));
  }
  EXPECT_EQ(-1, XPSortCompareStrings(u"file01", u"file1"));  // the difference of the chunk lengths
  EXPECT_EQ(2, XPSortCompareStrings(u"x100", u"x1"));        // the difference of the digit counts
}

TEST(NaturalSort, SortsFileNames) {
  std::vector<String> names = {u"img12.png", u"IMG2.png", u"img1.png", u"img02.png", u"img.png", u"img10.png"};
  std::sort(names.begin(), names.end(),
            [](const String& a, const String& b) { return XPSortCompareStrings(a, b) < 0; });
  // "img." is a longer text chunk than "img", so the name without a number comes last.
  const std::vector<String> expected = {u"img1.png", u"img02.png", u"IMG2.png", u"img10.png", u"img12.png", u"img.png"};
  EXPECT_EQ(expected, names);
}

}  // namespace
}  // namespace Kestrix
