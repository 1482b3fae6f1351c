#include "Core/Classes/Kestrix.Core.Classes.StringBuilder.h"

#include "TestSupport.h"

namespace Kestrix {
namespace {

TEST(KestrixStringBuilder, ReplaceNoCase) {
  struct Case {
    String text, oldValue, newValue;
    Integer start, count;  // count -1: the whole text
    String expected;
  } cases[] = {
      {u"AbcAB", u"ab", u"XYZ", 0, -1, u"XYZcXYZ"},
      {u"aaaa", u"A", u"aa", 0, -1, u"aaaaaaaa"},  // the scan goes on after the inserted text
      {u"abab", u"AB", u"", 0, -1, u"",},
      {u"ab ab ab", u"AB", u"x", 2, 4, u"ab x ab"},  // only inside the range
      {u"ab ab ab", u"AB", u"x", 2, 2, u"ab ab ab"},  // "ab" at 3 does not fit before the range ends
      {u"\u00C9t\u00E9", u"\u00E9", u"e", 0, -1, u"ete"},  // Unicode case folding
      {u"abc", u"", u"x", 0, -1, u"abc"},
      {u"abc", u"b", u"x", -5, 0, u"abc"},  // nothing to do for a count of 0
  };
  for (const auto& c : cases) {
    TKestrixStringBuilder sb(c.text);
    if (c.count < 0)
      sb.ReplaceNoCase(c.oldValue, c.newValue);
    else
      sb.ReplaceNoCase(c.oldValue, c.newValue, c.start, c.count);
    EXPECT_EQ(c.expected, sb.ToString()) << StringToUTF8(c.text);
  }
  TKestrixStringBuilder sb(u"abc");
  try {
    sb.ReplaceNoCase(u"a", u"b", -1, 1);
    FAIL();
  } catch (const ERangeError& e) {
    EXPECT_EQ(u"Parameter StartIndex cannot be a negative value", e.Message());
  }
  EXPECT_THROW(sb.ReplaceNoCase(u"a", u"b", 0, -1), ERangeError);
  try {
    sb.ReplaceNoCase(u"a", u"b", 2, 2);
    FAIL();
  } catch (const ERangeError& e) {
    EXPECT_EQ(u"Input buffer exceeded for StartIndex = 2, Count = 2", e.Message());
  }
  EXPECT_EQ(u"xyz", sb.ReplaceNoCase(u"ABC", u"xyz").ToString());  // returns the builder
}

TEST(KestrixStringBuilder, ClassLibraryOperations) {
  TKestrixStringBuilder sb;
  sb.Append(u"ab").Append(u'c').Append(Int64{12}).AppendLine(u"!");
  EXPECT_EQ(u"abc12!\r\n", sb.ToString());
  sb.Insert(0, u">").Remove(1, 2).Replace(u"c", u"C");
  EXPECT_EQ(u">C12!\r\n", sb.ToString());
  EXPECT_EQ(u"C1", sb.ToString(1, 2));
  sb.SetLength(2);
  EXPECT_EQ(u'C', sb.Chars(1));
  EXPECT_THROW(sb.Chars(2), ERangeError);
  EXPECT_EQ(0, sb.Clear().Length());
}

}  // namespace
}  // namespace Kestrix
