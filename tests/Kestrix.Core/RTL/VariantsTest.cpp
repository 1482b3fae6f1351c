/*
 * Drives Variant through tables of cases: a row holds an input and the type code, number, text or
 * error it must give, and a loop checks the rows one after another. Type codes and their names
 * come first, then conversions to integers, text, Booleans and floats, because the later tests
 * read their results through VarType, VarToStr and AsInteger. Failures are compared as one string
 * of exception class and message, so a changed wording fails as well. Comparison, addition,
 * copying and arrays follow. The tests share no state and can run in any order.
 */
#include "RTL/Variants.h"

#include "RTL/DateUtils.h"

#include <cmath>
#include <functional>

#include "TestSupport.h"

namespace Kestrix {
namespace {

using Testing::MessageOf;
using enum Testing::TMessageForm;

// A printable form of any variant for failure messages.
std::string Show(const Variant& v) {
  // Some variants have no text form, an interface for instance. Then the type name alone must do,
  // so that building a failure message does not itself end the test with an exception.
  try {
    return ToUTF8(VarTypeAsText(VarType(v))) + " " + ToUTF8(VarToStr(v));
  } catch (const Exception&) {
    return ToUTF8(VarTypeAsText(VarType(v)));
  }
}

// Adds nothing to its base. The tests need distinct objects to compare by identity and one whose
// RefCount they can read.
class TCounted : public TInterfacedObject {};

// The codes are written as plain numbers, not as the var constants, so a constant that changes its
// value fails here even though code using its name still compiles. An array's code is its element
// code plus 0x2000: VarArrayOf holds variants and gives 0x200C, an array of varInteger (3) gives
// 0x2003. A literal, a String and a single character share the code 0x102.
TEST(Variant, TypeCodes) {
  struct Case {
    Variant v;
    TVarType type;
  } cases[] = {
      {Variant(), 0},
      {Null(), 1},
      {Variant(int16_t(1)), 2},
      {Variant(1), 3},
      {Variant(1.5f), 4},
      {Variant(1.5), 5},
      {Variant(Currency::FromScaled(15000)), 6},
      {VarFromDateTime(2.0), 7},
      {Variant(Ref<IInterface>()), 13},
      {Variant::FromDispatch(nullptr), 9},
      {VarAsError(5), 10},
      {Variant(true), 11},
      {Variant(int8_t(-1)), 16},
      {Variant(uint8_t(1)), 17},
      {Variant(uint16_t(1)), 18},
      {Variant(uint32_t(1)), 19},
      {Variant(Int64(1)), 20},
      {Variant(UInt64(1)), 21},
      {Variant(u"text"), 0x102},
      {Variant(String(u"text")), 0x102},
      {Variant(u'c'), 0x102},
      {VarAsType(u"x", varOleStr), 8},
      {VarAsType(u"x", varString), 0x100},
      {VarArrayOf({1, 2}), 0x200C},
      {VarArrayCreate({0, 1}, varInteger), 0x2003},
  };
  for (const auto& c : cases) EXPECT_EQ(c.type, VarType(c.v)) << ToUTF8(VarTypeAsText(c.type));
}

// The array and by-reference flags are split off and become a prefix to the element's name, so
// varArray | varVariant reads "Array Variant". A code without a name is shown as a dollar sign and
// four hexadecimal digits instead of raising, which lets error messages name any code.
TEST(Variant, TypeNames) {
  struct Case {
    TVarType type;
    String text;
  } cases[] = {
      {varEmpty, u"Empty"},       {varNull, u"Null"},          {varSmallint, u"Smallint"},
      {varInteger, u"Integer"},   {varSingle, u"Single"},      {varDouble, u"Double"},
      {varCurrency, u"Currency"}, {varDate, u"Date"},          {varOleStr, u"OleStr"},
      {varDispatch, u"Dispatch"}, {varError, u"Error"},        {varBoolean, u"Boolean"},
      {varVariant, u"Variant"},   {varUnknown, u"Unknown"},    {varShortInt, u"ShortInt"},
      {varByte, u"Byte"},         {varWord, u"Word"},          {varLongWord, u"LongWord"},
      {varInt64, u"Int64"},       {varUInt64, u"UInt64"},      {varString, u"String"},
      {varUString, u"UnicodeString"},
      {varArray | varVariant, u"Array Variant"},
      {varByRef | varInteger, u"ByRef Integer"},
      {0x0050, u"$0050"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, VarTypeAsText(c.type));
}

// Fractions round to the nearest integer with ties to even, and text follows the same rule: "2.5"
// gives 2 and "3.5" gives 4. Currency is held in ten-thousandths, so 25000 is 2.5 and gives 2,
// while -25001 is -2.5001, just past the tie, and gives -3. True counts as -1, also when it is
// spelled as text in any case.
TEST(Variant, ToInteger) {
  struct Case {
    Variant v;
    Int64 value;
  } cases[] = {
      {Variant(), 0},
      {Variant(true), -1},
      {Variant(false), 0},
      {Variant(0.5), 0},  // ties go to the even neighbour
      {Variant(1.5), 2},
      {Variant(2.5), 2},
      {Variant(-0.5), 0},
      {Variant(-1.5), -2},
      {Variant(2.4999), 2},
      {Variant(2.5f), 2},
      {Variant(Currency::FromScaled(25000)), 2},
      {Variant(Currency::FromScaled(35000)), 4},
      {Variant(Currency::FromScaled(-25001)), -3},
      {VarFromDateTime(3.5), 4},
      {Variant(u"42"), 42},
      {Variant(u" -7"), -7},
      {Variant(u"$FF"), 255},
      {Variant(u"0x10"), 16},
      {Variant(u"2.5"), 2},
      {Variant(u"3.5"), 4},
      {Variant(u"1E3"), 1000},
      {Variant(u"true"), -1},
      {Variant(u"False"), 0},
      {Variant(uint32_t(4000000000u)), 4000000000LL},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, c.v.AsInt64()) << Show(c.v);
  EXPECT_EQ(-1, Variant(u"True").AsInteger());
  // True sets every bit of an unsigned target: UINT64_MAX here and 255 for a Byte. This is an
  // exception for Booleans, since an Integer of -1 converted to LongWord raises an overflow in
  // ConversionFailures.
  EXPECT_EQ(UINT64_MAX, Variant(true).AsUInt64());
  EXPECT_EQ(255, VarAsType(true, varByte).AsInteger());
  EXPECT_EQ(varByte, VarType(VarAsType(true, varByte)));
}

// Floats are printed with at most 15 significant digits and no trailing zeros, so 1.0 / 3 stops
// after fifteen threes. Small values switch to exponent form between two rows: 0.00001 is still
// written out, 0.000001 becomes 1E-6. Currency goes by its scaled integer, so -1 is exactly
// -0.0001. The two 64-bit limits check that integers do not pass through a double, which would
// lose their last digits.
TEST(Variant, ToText) {
  struct Case {
    Variant v;
    String text;
  } cases[] = {
      {Variant(), u""},
      {Variant(true), u"True"},
      {Variant(false), u"False"},
      {Variant(-12), u"-12"},
      {Variant(UInt64(18446744073709551615ull)), u"18446744073709551615"},
      {Variant(Int64(INT64_MIN)), u"-9223372036854775808"},
      {Variant(1.5), u"1.5"},
      {Variant(0.1), u"0.1"},
      {Variant(1.0 / 3), u"0.333333333333333"},
      {Variant(1e20), u"1E20"},
      {Variant(0.000001), u"1E-6"},
      {Variant(0.00001), u"0.00001"},
      {Variant(0.0001), u"0.0001"},
      {Variant(0.1f), u"0.100000001490116"},  // the single's exact value, to 15 digits
      {Variant(Currency::FromScaled(15000)), u"1.5"},
      {Variant(Currency::FromScaled(-1)), u"-0.0001"},
      {Variant(Currency::FromScaled(1000000)), u"100"},
      {Variant(u"\u00E9t\u00E9"), u"\u00E9t\u00E9"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, VarToStr(c.v));
  // VarToStr accepts Null, whereas AsString on Null raises (see ConversionFailures). VarToStrDef
  // puts its default in place of Null only; an Empty variant does not get "none".
  EXPECT_EQ(u"", VarToStr(Null()));
  EXPECT_EQ(u"none", VarToStrDef(Null(), u"none"));
  EXPECT_EQ(u"", VarToStrDef(Variant(), u"none"));
}

// A number is true when it is not zero, and no rounding comes first: -0.25 is true although it
// would round to the integer 0. Text may be a Boolean word or a decimal number, with blanks around
// it, and the number is then tested the same way, so "0" is false and "-3" is true. Read as a
// double, a true Boolean or its word gives -1, not 1.
TEST(Variant, ToBooleanAndFloat) {
  struct Case {
    Variant v;
    bool b;
    double d;
  } cases[] = {
      {Variant(), false, 0},          {Variant(2), true, 2},
      {Variant(0.0), false, 0},       {Variant(-0.25), true, -0.25},
      {Variant(true), true, -1},      {Variant(u"TRUE"), true, -1},
      {Variant(u"false"), false, 0},  {Variant(u"0"), false, 0},
      {Variant(u"2.5"), true, 2.5},   {Variant(u" 1e-2 "), true, 0.01},
      {Variant(u"-3"), true, -3},    {Variant(Currency::FromScaled(1)), true, 0.0001},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.b, c.v.AsBoolean()) << Show(c.v);
    EXPECT_DOUBLE_EQ(c.d, c.v.AsDouble()) << Show(c.v);
  }
  EXPECT_DOUBLE_EQ(16, Variant(u"$10").AsDouble());  // hexadecimal reads as a number, not as a Boolean
  EXPECT_THROW(Variant(u"$10").AsBoolean(), EVariantTypeCastError);
  EXPECT_EQ(Currency::FromScaled(12346), Variant(1.23455).AsCurrency());  // 12345.5 rounds to even
  EXPECT_EQ(Currency::FromScaled(-20000), Variant(-2).AsCurrency());
}

// Two kinds of failure are kept apart. A cast error means the value has no meaning in the target
// type; an overflow error means it has one but does not fit. So "abc" to Integer is a cast error,
// while "99999" to Smallint is first read as a number and then overflows, its limit being 32767.
// NaN to an integer counts as overflow. The message names the variant's own type, hence OleStr and
// not UnicodeString for converted text. An unknown target code raises an error that names no
// types.
TEST(Variant, ConversionFailures) {
  // Gives back the exception's class and message as one string, so one comparison per row covers
  // both.
  auto cast = [](const Variant& v, TVarType t) { return MessageOf([&] { VarAsType(v, t); }, ClassAndMessage); };
  struct Case {
    Variant v;
    TVarType to;
    String error;
  } cases[] = {
      {Variant(u"abc"), varInteger,
       u"EVariantTypeCastError: Could not convert variant of type (UnicodeString) into type (Integer)"},
      {Variant(u"abc"), varDouble,
       u"EVariantTypeCastError: Could not convert variant of type (UnicodeString) into type (Double)"},
      {Variant(u"yes"), varBoolean,
       u"EVariantTypeCastError: Could not convert variant of type (UnicodeString) into type (Boolean)"},
      {VarAsType(u"1x", varOleStr), varInt64,
       u"EVariantTypeCastError: Could not convert variant of type (OleStr) into type (Int64)"},
      {Null(), varInteger, u"EVariantTypeCastError: Could not convert variant of type (Null) into type (Integer)"},
      {Null(), varUString,
       u"EVariantTypeCastError: Could not convert variant of type (Null) into type (UnicodeString)"},
      {VarArrayOf({1}), varInteger,
       u"EVariantTypeCastError: Could not convert variant of type (Array Variant) into type (Integer)"},
      {Variant(Ref<IInterface>()), varUString,
       u"EVariantTypeCastError: Could not convert variant of type (Unknown) into type (UnicodeString)"},
      {VarAsError(1), varInteger,
       u"EVariantTypeCastError: Could not convert variant of type (Error) into type (Integer)"},
      {Variant(1), varUnknown,
       u"EVariantTypeCastError: Could not convert variant of type (Integer) into type (Unknown)"},
      {Variant(300), varByte,
       u"EVariantOverflowError: Overflow while converting variant of type (Integer) into type (Byte)"},
      {Variant(-1), varLongWord,
       u"EVariantOverflowError: Overflow while converting variant of type (Integer) into type (LongWord)"},
      {Variant(Int64(1) << 40), varInteger,
       u"EVariantOverflowError: Overflow while converting variant of type (Int64) into type (Integer)"},
      {Variant(1e300), varInt64,
       u"EVariantOverflowError: Overflow while converting variant of type (Double) into type (Int64)"},
      {Variant(std::nan("")), varInteger,
       u"EVariantOverflowError: Overflow while converting variant of type (Double) into type (Integer)"},
      {Variant(u"99999"), varSmallint,
       u"EVariantOverflowError: Overflow while converting variant of type (UnicodeString) into type (Smallint)"},
      {Variant(1e300), varSingle,
       u"EVariantOverflowError: Overflow while converting variant of type (Double) into type (Single)"},
      {Variant(1e300), varCurrency,
       u"EVariantOverflowError: Overflow while converting variant of type (Double) into type (Currency)"},
      {Variant(1), 0x0050, u"EVariantBadVarTypeError: Invalid variant type"},
      {Variant(1), varArray | varInteger,
       u"EVariantTypeCastError: Could not convert variant of type (Integer) into type (Array Integer)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error, cast(c.v, c.to)) << Show(c.v);
  // The As... methods must report failures in the same words as VarAsType, with the type they
  // return as the target.
  EXPECT_EQ(u"EVariantTypeCastError: Could not convert variant of type (Null) into type (UnicodeString)",
            MessageOf([] { Null().AsString(); }, ClassAndMessage));
  EXPECT_EQ(u"EVariantTypeCastError: Could not convert variant of type (UnicodeString) into type (Integer)",
            MessageOf([] { Variant(u"").AsInteger(); }, ClassAndMessage));
}

// The result carries the very code that was asked for. 65535 needs all 16 bits, so as a Word it
// must read back as 65535 and not as the -1 that a signed 16-bit value would give.
TEST(Variant, AsTypeKeepsTargetCode) {
  const Variant big = VarAsType(u"65535", varWord);
  EXPECT_EQ(varWord, VarType(big));
  EXPECT_EQ(65535, big.AsInteger());
  EXPECT_EQ(varDate, VarType(VarAsType(Variant(2), varDate)));
  EXPECT_EQ(u"True", VarToStr(VarAsType(true, varUString)));
  // Empty and Null accept any convertible source and simply drop its value, here the 3.
  EXPECT_EQ(varEmpty, VarType(VarAsType(Variant(3), varEmpty)));
  EXPECT_EQ(varNull, VarType(VarAsType(Variant(3), varNull)));
  // Empty can become an interface, although an Integer cannot. The result has the type Unknown but
  // holds nil, and VarIsClear counts that as clear.
  EXPECT_EQ(varUnknown, VarType(VarAsType(Variant(), varUnknown)));
  EXPECT_TRUE(VarIsClear(VarAsType(Variant(), varUnknown)));
}

// A date is a double counting days, with the time of day as its fraction: 45352 is 1 March 2024
// and 45352.5 is noon on that day. The text form puts the month first and uses a 12-hour clock, so
// hour 13 appears as 1 PM.
TEST(Variant, Dates) {
  const TDateTime dt = EncodeDateTime(2024, 3, 1, 13, 5, 9, 0);
  EXPECT_EQ(u"3/1/2024 1:05:09 PM", VarToStr(VarFromDateTime(dt)));
  EXPECT_EQ(u"3/1/2024", VarToStr(VarFromDateTime(EncodeDate(2024, 3, 1))));  // midnight shows no time
  // Reading the text back restores the value down to the second. The comparison allows for the
  // last bits, as the fraction is computed anew from hours, minutes and seconds.
  EXPECT_DOUBLE_EQ(dt, Variant(u"3/1/2024 1:05:09 PM").AsDateTime());
  EXPECT_EQ(varDate, VarType(VarAsType(u"3/1/2024", varDate)));
  EXPECT_DOUBLE_EQ(EncodeDate(2024, 3, 1), VarToDateTime(u"3/1/2024"));
  // A plain number needs no parsing and is taken as the day count itself.
  EXPECT_DOUBLE_EQ(45352.5, Variant(45352.5).AsDateTime());
  EXPECT_EQ(45352, VarFromDateTime(45352.5).AsInteger());  // ties to the even day
  // 45353 is odd, so the same half day goes up here, where the line before went down.
  EXPECT_EQ(45354, VarFromDateTime(45353.5).AsInteger());
  EXPECT_EQ(u"EVariantTypeCastError: Could not convert variant of type (UnicodeString) into type (Date)",
            MessageOf([] { Variant(u"not a date").AsDateTime(); }, ClassAndMessage));
  EXPECT_TRUE(Variant(u"3/1/2024") == VarFromDateTime(EncodeDate(2024, 3, 1)));  // the text is read as a date
  // Adding a number to a date moves it by days and keeps the type Date. If it became Double,
  // VarToStr would print a day count.
  EXPECT_EQ(varDate, VarType(VarFromDateTime(dt) + Variant(1)));
}

// The groups do not follow from how a value is stored. A Boolean is both ordinal and numeric, and
// Currency counts as a float. A date is neither float nor numeric although it holds a double, and
// text is not numeric even when it spells a number.
TEST(Variant, TypeTests) {
  EXPECT_TRUE(VarIsEmpty(Variant()));
  EXPECT_TRUE(VarIsNull(Null()));
  EXPECT_FALSE(VarIsNull(Variant()));
  EXPECT_TRUE(VarIsStr(VarAsType(u"a", varOleStr)));
  EXPECT_TRUE(VarIsStr(Variant(u"")));
  // A null character pointer must be accepted and not read through.
  EXPECT_EQ(u"", VarToStr(Variant(static_cast<const char16_t*>(nullptr))));
  EXPECT_FALSE(VarIsStr(Variant(1)));
  EXPECT_TRUE(VarIsOrdinal(Variant(true)));
  EXPECT_TRUE(VarIsNumeric(Variant(true)));
  EXPECT_TRUE(VarIsNumeric(Variant(UInt64(1))));
  EXPECT_TRUE(VarIsFloat(Variant(Currency{})));
  EXPECT_FALSE(VarIsFloat(VarFromDateTime(1)));
  EXPECT_FALSE(VarIsNumeric(VarFromDateTime(1)));
  EXPECT_FALSE(VarIsNumeric(Variant(u"1")));
  EXPECT_TRUE(VarIsType(Variant(1), {varSmallint, varInteger}));
  EXPECT_TRUE(VarIsArray(VarArrayOf(std::vector<Variant>{})));
  // Clear is wider than Empty: a nil interface is clear although its type is Unknown.
  EXPECT_TRUE(VarIsClear(Variant(Ref<IInterface>())));
  // Starts at zero, so that E_FAIL below can only have come from VarIsError, which also hands out
  // the stored code.
  HRESULT code = 0;
  EXPECT_TRUE(VarIsError(VarAsError(E_FAIL), code));
  EXPECT_EQ(E_FAIL, code);
}

// Both sides are brought to a common type before they are compared. Empty stands for 0 beside a
// number, which makes it greater than -1. Int64(-1) and UINT64_MAX share a bit pattern, so they
// must be compared by value and not by bits. True equals -1 as a number, yet between two Booleans
// False still comes before True, the reverse of their numeric order.
TEST(Variant, Comparison) {
  struct Case {
    Variant a, b;
    // The other three operators are derived from these: != is the reverse of eq, <= is lt or eq,
    // and >= is gt or eq. One row thus checks all six.
    bool eq, lt, gt;
  } cases[] = {
      {Variant(1), Variant(2), false, true, false},
      {Variant(2), Variant(2.0), true, false, false},
      {Variant(Int64(-1)), Variant(UInt64(UINT64_MAX)), false, true, false},
      {Variant(u"10"), Variant(9), false, false, true},  // text against number compares as numbers
      {Variant(u"abc"), Variant(u"abd"), false, true, false},
      {Variant(u"abc"), Variant(u"ABC"), false, false, true},  // texts compare case-sensitively
      {Variant(), Variant(0), true, false, false},
      {Variant(), Variant(u""), true, false, false},
      {Variant(), Variant(), true, false, false},
      {Variant(), Variant(-1), false, false, true},
      {Null(), Null(), true, false, false},
      {Null(), Variant(), false, true, false},  // Null is lower than anything
      {Variant(-5), Null(), false, false, true},
      {Variant(true), Variant(-1), true, false, false},
      {Variant(false), Variant(true), false, true, false},
      {Variant(u"True"), Variant(true), true, false, false},
      {Variant(Currency::FromScaled(5000)), Variant(0.5), true, false, false},
      {VarFromDateTime(1.5), Variant(1.5), true, false, false},
  };
  for (const auto& c : cases) {
    // Unlike a message streamed to EXPECT_EQ, this text is built for passing rows too, so Show
    // must cope with every value in the table.
    SCOPED_TRACE(Show(c.a) + " vs " + Show(c.b));
    EXPECT_EQ(c.eq, c.a == c.b);
    EXPECT_EQ(!c.eq, c.a != c.b);
    EXPECT_EQ(c.lt, c.a < c.b);
    EXPECT_EQ(c.gt, c.a > c.b);
    EXPECT_EQ(c.lt || c.eq, c.a <= c.b);
    EXPECT_EQ(c.gt || c.eq, c.a >= c.b);
  }
  // Text beside a number is converted to Double first, so even a test for equality raises when the
  // text is no number; it does not just answer false.
  EXPECT_EQ(u"EVariantTypeCastError: Could not convert variant of type (UnicodeString) into type (Double)",
            MessageOf([] { (void)(Variant(u"abc") == Variant(1)); }, ClassAndMessage));
  EXPECT_EQ(u"EVariantInvalidOpError: Invalid variant operation",
            MessageOf([] { (void)(VarArrayOf({1}) == VarArrayOf({1})); }, ClassAndMessage));
  // Interfaces can be equal, by identity, but have no order. Two objects are needed, as one object
  // compared with itself would not show that different ones are unequal.
  Ref<IInterface> x = Make<TCounted>(), y = Make<TCounted>();
  EXPECT_EQ(u"EVariantInvalidOpError: Invalid variant operation",
            MessageOf([&] { (void)(Variant(x) < Variant(y)); }, ClassAndMessage));
  EXPECT_TRUE(Variant(x) == Variant(x));
  EXPECT_FALSE(Variant(x) == Variant(y));
}

// VarCompareValue has a fourth answer, vrNotEqual, for pairs without an order: Empty or Null
// beside anything else, and NaN. The operators treat some of these differently, for < puts Null
// below 1. VarSameValue is true just where the relation is vrEqual, and text still compares with a
// number by value, so "3" and 3 are the same.
TEST(Variant, CompareValueAndSameValue) {
  using R = TVariantRelationship;
  struct Case {
    Variant a, b;
    R rel;
    bool same;
  } cases[] = {
      {Variant(), Variant(), R::vrEqual, true},
      {Variant(), Variant(0), R::vrNotEqual, false},  // unlike =, Empty equals only Empty
      {Variant(0), Variant(), R::vrNotEqual, false},
      {Null(), Null(), R::vrEqual, true},
      {Null(), Variant(), R::vrNotEqual, false},
      {Variant(1), Null(), R::vrNotEqual, false},
      {Variant(1), Variant(2), R::vrLessThan, false},
      {Variant(u"b"), Variant(u"a"), R::vrGreaterThan, false},
      {Variant(u"3"), Variant(3), R::vrEqual, true},
      {Variant(std::nan("")), Variant(1), R::vrNotEqual, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.rel, VarCompareValue(c.a, c.b)) << Show(c.a) << " " << Show(c.b);
    EXPECT_EQ(c.same, VarSameValue(c.a, c.b));
  }
}

// The operand types choose the result type. Two texts are joined, but text beside a number is read
// as a Double. Small integers add as Integer and widen when the sum does not fit: INT32_MAX + 1
// gives 2147483648 as Int64. Currency survives an integer but turns to Double beside a Double.
// Empty yields the other operand unchanged, and Null makes the result Null even beside text. True
// + 1 is -1 + 1, so 0. Date 1 plus 1 is day 2, counted from 30 December 1899, hence 1/1/1900.
TEST(Variant, Addition) {
  struct Case {
    Variant a, b;
    // Checked apart from the text, since "3" could come from an Integer, an Int64 or a Double.
    TVarType type;
    String text;
  } cases[] = {
      {Variant(u"1"), Variant(u"2"), varUString, u"12"},
      {Variant(u"1"), Variant(2), varDouble, u"3"},
      {Variant(2), Variant(u"1.5"), varDouble, u"3.5"},
      {Variant(1), Variant(2), varInteger, u"3"},
      {Variant(int16_t(1)), Variant(uint8_t(2)), varInteger, u"3"},
      {Variant(INT32_MAX), Variant(1), varInt64, u"2147483648"},
      {Variant(Int64(1)), Variant(2), varInt64, u"3"},
      {Variant(UInt64(UINT64_MAX - 1)), Variant(1), varUInt64, u"18446744073709551615"},
      {Variant(UInt64(1)), Variant(-3), varInt64, u"-2"},
      {Variant(true), Variant(1), varInteger, u"0"},
      {Variant(1.5), Variant(1), varDouble, u"2.5"},
      {Variant(1.5f), Variant(1), varDouble, u"2.5"},
      {Variant(Currency::FromScaled(15000)), Variant(1), varCurrency, u"2.5"},
      {Variant(Currency::FromScaled(15000)), Variant(0.25), varDouble, u"1.75"},
      {VarFromDateTime(1), Variant(1), varDate, u"1/1/1900"},
      {Variant(), Variant(5), varInteger, u"5"},
      {Variant(u"a"), Variant(), varUString, u"a"},
      {Variant(), Variant(), varEmpty, u""},
      {Null(), Variant(1), varNull, u""},
      {Variant(u"a"), Null(), varNull, u""},
  };
  for (const auto& c : cases) {
    const Variant r = c.a + c.b;
    EXPECT_EQ(c.type, VarType(r)) << Show(c.a) << " + " << Show(c.b);
    EXPECT_EQ(c.text, VarToStr(r));
  }
  Variant s = u"a";
  s += u"b";
  EXPECT_EQ(u"ab", VarToStr(s));
  // The error names Double although the other operand is an Integer, because text in a sum is read
  // as a Double whatever the number's type.
  EXPECT_EQ(u"EVariantTypeCastError: Could not convert variant of type (UnicodeString) into type (Double)",
            MessageOf([] { Variant(u"x") + Variant(1); }, ClassAndMessage));
  // Int64 has no wider integer to move to, so the sum raises and does not wrap round. The class is
  // the one conversions use, but the message names no types.
  EXPECT_EQ(u"EVariantOverflowError: Variant overflow",
            MessageOf([] { Variant(INT64_MAX) + Variant(1); }, ClassAndMessage));
  EXPECT_EQ(u"EVariantInvalidOpError: Invalid variant operation",
            MessageOf([] { VarArrayOf(std::vector<Variant>{}) + Variant(1); }, ClassAndMessage));
}

// A copied text must not change when the copy is extended, whether or not the two share storage at
// first. For interfaces the reference count shows what copies and moves do.
TEST(Variant, CopiesAreIndependent) {
  Variant a = String(u"a fairly long text that would not fit in place");
  Variant b = a;
  b += u"!";
  EXPECT_EQ(u"a fairly long text that would not fit in place", VarToStr(a));
  EXPECT_EQ(u"a fairly long text that would not fit in place!", VarToStr(b));

  Ref<TCounted> obj = Make<TCounted>();
  {
    // One reference is held by obj, one by v and one by its copy w, which makes 3.
    Variant v = obj;
    Variant w = v;
    EXPECT_EQ(3, obj->RefCount());
    EXPECT_TRUE(w.AsInterface() == obj);
    // Moving hands over w's reference, so the count stays at 3 and w is left Empty. At the end of
    // the block only v and moved release, and obj's own reference remains.
    Variant moved = std::move(w);
    EXPECT_EQ(3, obj->RefCount());
    EXPECT_TRUE(VarIsEmpty(w));
  }
  EXPECT_EQ(1, obj->RefCount());
}

TEST(Variant, Arrays) {
  // The bounds come in pairs of low and high, one pair per dimension: 1 to 3 and 0 to 1, six
  // elements in all, which start at zero. Dimensions are numbered from 1 in the bound functions.
  Variant a = VarArrayCreate({1, 3, 0, 1}, varInteger);
  EXPECT_EQ(2, VarArrayDimCount(a));
  EXPECT_EQ(1, VarArrayLowBound(a, 1));
  EXPECT_EQ(3, VarArrayHighBound(a, 1));
  EXPECT_EQ(0, VarArrayLowBound(a, 2));
  EXPECT_EQ(1, VarArrayHighBound(a, 2));
  EXPECT_EQ(varInteger, VarType(VarArrayGet(a, {2, 1})));
  EXPECT_EQ(0, VarArrayGet(a, {2, 1}).AsInteger());

  VarArrayPut(a, u"42", {2, 1});  // converted to the element type
  EXPECT_EQ(varInteger, VarType(VarArrayGet(a, {2, 1})));
  EXPECT_EQ(42, VarArrayGet(a, {2, 1}).AsInteger());
  // A neighbour in the same column must still be zero; an error in working out the element's
  // position would show up here.
  EXPECT_EQ(0, VarArrayGet(a, {1, 1}).AsInteger());

  // Copying the variant copies the elements as well, so a write to the copy must not reach the
  // first array.
  Variant copy = a;
  VarArrayPut(copy, 7, {3, 0});
  EXPECT_EQ(0, VarArrayGet(a, {3, 0}).AsInteger());
  EXPECT_EQ(7, VarArrayGet(copy, {3, 0}).AsInteger());

  // The elements are variants and keep their own types side by side. Indexes start at 0, so three
  // elements end at 2.
  const Variant of = VarArrayOf({1, u"two", Null()});
  EXPECT_EQ(0, VarArrayLowBound(of, 1));
  EXPECT_EQ(2, VarArrayHighBound(of, 1));
  EXPECT_EQ(u"two", VarToStr(VarArrayGet(of, {1})));
  EXPECT_TRUE(VarIsNull(VarArrayGet(of, {2})));
  // The high bound is the number of elements less one, so an empty array gives -1 and a loop from
  // 0 up to it does not run.
  EXPECT_EQ(-1, VarArrayHighBound(VarArrayOf(std::vector<Variant>{}), 1));
  // An element nobody has written already has the array's element type.
  EXPECT_EQ(varOleStr, VarType(VarArrayGet(VarArrayCreate({0, 0}, varOleStr), {0})));

  const String outOfBounds = u"EVariantBadIndexError: Variant or safe array index out of bounds";
  // Three mistakes give the same error: an index past the high bound 3, one index for an array of
  // two dimensions, and a dimension number above 2.
  EXPECT_EQ(outOfBounds, MessageOf([&] { VarArrayGet(a, {4, 0}); }, ClassAndMessage));
  EXPECT_EQ(outOfBounds, MessageOf([&] { VarArrayGet(a, {1}); }, ClassAndMessage));
  EXPECT_EQ(outOfBounds, MessageOf([&] { VarArrayLowBound(a, 3); }, ClassAndMessage));
  EXPECT_EQ(u"EVariantNotAnArrayError: Variant is not an array",
            MessageOf([] { VarArrayGet(Variant(1), {0}); }, ClassAndMessage));
  // Asking for the number of dimensions does not raise on a plain value, unlike reading an
  // element, so it can serve as a test for an array.
  EXPECT_EQ(0, VarArrayDimCount(Variant(1)));
  const String createError = u"EVariantArrayCreateError: Error creating variant or safe array";
  // Creation is refused for UnicodeString elements (OleStr is the text type that works), for a
  // bound without its partner, and for a high bound below the low one.
  EXPECT_EQ(createError, MessageOf([] { VarArrayCreate({0, 1}, varUString); }, ClassAndMessage));
  EXPECT_EQ(createError, MessageOf([] { VarArrayCreate({0}, varInteger); }, ClassAndMessage));
  EXPECT_EQ(createError, MessageOf([] { VarArrayCreate({2, 0}, varInteger); }, ClassAndMessage));
  // Storing converts just as VarAsType does and fails with the same message. 256 is the first
  // value beyond a Byte.
  EXPECT_EQ(u"EVariantOverflowError: Overflow while converting variant of type (Integer) into type (Byte)",
            MessageOf([] {
              Variant b = VarArrayCreate({0, 0}, varByte);
              VarArrayPut(b, 256, {0});
            }, ClassAndMessage));
}

}  // namespace
}  // namespace Kestrix
