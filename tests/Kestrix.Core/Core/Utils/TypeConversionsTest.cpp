/*
 * Checks the text forms of booleans and characters and the way back. Only the word "true", in any
 * case and without extra spaces, reads as true.
 */
#include "Core/Utils/Kestrix.Core.Utils.TypeConversions.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

TEST(TypeConversions, Booleans) {
  EXPECT_EQ(u"True", BooleanToString(true));
  EXPECT_EQ(u"False", BooleanToText(false));
  EXPECT_EQ(u"+", BooleanToPlusMinus(true));
  EXPECT_EQ(u"-", BooleanToPlusMinus(false));
  struct Case {
    const char16_t* text;
    bool value;
  } cases[] = {{u"true", true}, {u"TRUE", true},   {u"TrUe", true}, {u"1", false},
               {u"yes", false}, {u" true", false}, {u"", false},    {u"False", false}};
  for (const auto& c : cases) EXPECT_EQ(c.value, StringToBoolean(c.text)) << StringToUTF8(c.text);
}

TEST(TypeConversions, Hex) {
  EXPECT_EQ(u"41", CharToHex(u'A'));
  EXPECT_EQ(u"0A", CharToHex(u'\n'));
  EXPECT_EQ(u"20AC", CharToHex(u'\u20AC'));
  EXPECT_EQ(u'A', HexToChar(u"41"));
  EXPECT_EQ(u'\u00FF', HexToChar(u"ff"));
  // HexToChar takes exactly two digits, so one, three or none are refused.
  for (const char16_t* bad : {u"4", u"414", u""}) {
    try {
      HexToChar(bad);
      ADD_FAILURE() << StringToUTF8(bad);
    } catch (const Exception& e) {
      EXPECT_EQ(u"Bad format of HexStr : " + String(bad), e.Message());
      // The class name is compared because the catch would accept a derived class too. Two
      // characters that are not hex digits raise EConvertError instead.
      EXPECT_EQ(String(u"Exception"), e.ClassName());
    }
  }
  EXPECT_THROW(HexToChar(u"zz"), EConvertError);
}

}  // namespace
}  // namespace Kestrix
