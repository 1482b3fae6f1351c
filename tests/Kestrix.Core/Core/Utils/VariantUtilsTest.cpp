/*
 * Checks how variants are named, tested for emptiness and converted. Type codes map to Delphi type
 * names through a table of cases, while the second test looks at the values themselves. Empty and
 * null variants count as zero and as convertible to text; arrays and objects have no text form.
 */
#include "Core/Utils/Kestrix.Core.Utils.Variants.h"

#include "RTL/WeakReference.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

TEST(VariantUtils, TypeNames) {
  // Several codes share a name, and the array and by-reference flags do not affect it: varArray |
  // varInteger is still "Integer". A code with no name of its own, such as 0x0FFF, ends as
  // "OleVariant".
  struct Case {
    TVarType code;
    const char16_t* name;
  } cases[] = {
      {varEmpty, u"Integer"},      {varNull, u"Integer"},          {varSmallint, u"Integer"},
      {varInteger, u"Integer"},    {varSingle, u"Single"},         {varDouble, u"Double"},
      {varCurrency, u"Currency"},  {varDate, u"Date"},             {varOleStr, u"String"},
      {varDispatch, u"Object"},    {varError, u"Error"},           {varBoolean, u"Boolean"},
      {varVariant, u"Variant"},    {varUnknown, u"Variant"},       {14, u"Double"},
      {15, u"Integer"},            {varShortInt, u"Integer"},      {varByte, u"Byte"},
      {varWord, u"Word"},          {varLongWord, u"Cardinal"},     {varInt64, u"Int64"},
      {varString, u"String"},      {varUString, u"String"},        {varAny, u"OleVariant"},
      {21, u"OleVariant"},         {varArray | varInteger, u"Integer"},
      {varByRef | varUString, u"String"}, {0x0FFF, u"OleVariant"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.name, TVariantUtils::VarTypeName(c.code)) << c.code;
}

class TPlain : public TWeakReferencedObject {};

TEST(VariantUtils, TestsAndConversions) {
  EXPECT_TRUE(TVariantUtils::VarIsEmptyOrNull(Variant()));
  EXPECT_TRUE(TVariantUtils::VarIsEmptyOrNull(Null()));
  // A variant holding 0 has a value, so it is neither empty nor null.
  EXPECT_FALSE(TVariantUtils::VarIsEmptyOrNull(Variant(0)));

  EXPECT_EQ(0, VarToInt(Null()));
  EXPECT_EQ(0, VarToInt(Variant()));
  EXPECT_EQ(42, VarToInt(Variant(u"42")));
  EXPECT_EQ(7, VarToInt(Variant(7.0)));
  // Text is parsed, so "42" converts, but text that is not a number raises and does not turn into
  // 0.
  EXPECT_THROW(VarToInt(Variant(u"seven")), EVariantTypeCastError);

  EXPECT_TRUE(TVariantUtils::VarCanConvertToString(Variant(u"x")));
  EXPECT_TRUE(TVariantUtils::VarCanConvertToString(Variant(3)));
  EXPECT_TRUE(TVariantUtils::VarCanConvertToString(Null()));
  EXPECT_FALSE(TVariantUtils::VarCanConvertToString(VarArrayOf({Variant(1), Variant(2)})));
  // Held by a reference for the rest of the test, so both variants below wrap a live object.
  Ref<IInterface> obj = Make<TPlain>();
  EXPECT_FALSE(TVariantUtils::VarCanConvertToString(Variant(obj)));
  EXPECT_FALSE(TVariantUtils::VarCanConvertToString(Variant::FromDispatch(obj)));  // no text form
}

}  // namespace
}  // namespace Kestrix
