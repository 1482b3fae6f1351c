// Variant: the dynamically typed value of the class library, with Delphi's type codes, conversion rules,
// comparison and addition. A Variant is a value: copies are independent. Strings and arrays are shared
// between copies through a count (arrays are copied when one copy changes), so copying never allocates.
#pragma once

#include <compare>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <vector>

#include "RTL/SysUtils.h"

namespace Kestrix {

using TVarType = Word;

constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008;
constexpr TVarType varDispatch = 0x0009;
constexpr TVarType varError = 0x000A;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;
constexpr TVarType varUnknown = 0x000D;
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varUInt64 = 0x0015;
constexpr TVarType varString = 0x0100;
constexpr TVarType varAny = 0x0101;
constexpr TVarType varUString = 0x0102;
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;
constexpr TVarType varByRef = 0x4000;

KX_DECLARE_EXCEPTION(EVariantInvalidOpError)
KX_DECLARE_EXCEPTION(EVariantOverflowError)
KX_DECLARE_EXCEPTION(EVariantBadVarTypeError)
KX_DECLARE_EXCEPTION(EVariantBadIndexError)
KX_DECLARE_EXCEPTION(EVariantNotAnArrayError)
KX_DECLARE_EXCEPTION(EVariantArrayCreateError)
KX_DECLARE_EXCEPTION(EVariantInvalidArgError)

// Delphi's Currency: a fixed-point number with four decimals, held as the value times 10000.
struct Currency {
  Int64 Scaled = 0;
  static constexpr Currency FromScaled(Int64 scaled) { return Currency{scaled}; }
  double ToDouble() const { return static_cast<double>(Scaled) / 10000.0; }
  auto operator<=>(const Currency&) const = default;
};
// Rounds to four decimals, ties to the even one; EVariantOverflowError outside the range.
Currency DoubleToCurrency(double value);
// Shortest decimal form, no exponent ("1.5", "-0.0001", "100").
String CurrToStr(Currency value);

class KX_API Variant {
 public:
  Variant() noexcept : FType(varEmpty), FI64(0) {}
  Variant(const Variant& o) noexcept : FType(o.FType), FI64(o.FI64) {
    if (IsCounted()) AddRefPayload();
  }
  Variant(Variant&& o) noexcept : FType(o.FType), FI64(o.FI64) {
    o.FType = varEmpty;
    o.FI64 = 0;
  }
  Variant& operator=(const Variant& o) noexcept {
    Variant(o).Swap(*this);
    return *this;
  }
  Variant& operator=(Variant&& o) noexcept {
    Variant(std::move(o)).Swap(*this);
    return *this;
  }
  ~Variant() {
    if (IsCounted()) ReleasePayload();
  }

  Variant(bool value) noexcept : FType(varBoolean), FI64(0) { FBool = value; }
  // Integers keep their size and sign: int8 ShortInt, uint8 Byte, int16 Smallint, uint16 Word, int32 Integer,
  // uint32 LongWord, int64 Int64, uint64 UInt64.
  template <class T,
            std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                                 !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> &&
                                 !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t>,
                             int> = 0>
  Variant(T value) noexcept : FType(IntegerType<T>()), FI64(0) {
    if constexpr (std::is_signed_v<T>)
      FI64 = static_cast<Int64>(value);
    else
      FU64 = static_cast<UInt64>(value);
  }
  Variant(float value) noexcept : FType(varSingle), FI64(0) { FSgl = value; }
  Variant(double value) noexcept : FType(varDouble), FI64(0) { FDbl = value; }
  Variant(Currency value) noexcept : FType(varCurrency), FI64(value.Scaled) {}
  Variant(const String& value) : Variant(StringView(value)) {}
  Variant(String&& value);
  Variant(StringView value);
  Variant(const char16_t* value) : Variant(value ? StringView(value) : StringView()) {}
  Variant(Char value) : Variant(StringView(&value, 1)) {}
  // An interface becomes varUnknown.
  Variant(const Ref<IInterface>& value) noexcept;
  template <class T, std::enable_if_t<std::is_convertible_v<T*, IInterface*>, int> = 0>
  Variant(const Ref<T>& value) noexcept : Variant(Ref<IInterface>(static_cast<IInterface*>(value.get()))) {}
  // No accidental pointers or narrow text: they would silently become Booleans.
  template <class T>
  Variant(T*) = delete;
  Variant(char) = delete;

  static Variant Null() noexcept;
  static Variant FromDateTime(TDateTime value) noexcept;
  static Variant FromError(HRESULT code) noexcept;
  // The interface as varDispatch (an automation object).
  static Variant FromDispatch(const Ref<IInterface>& value) noexcept;

  TVarType VType() const noexcept { return FType; }
  bool IsEmpty() const noexcept { return FType == varEmpty; }
  bool IsNull() const noexcept { return FType == varNull; }
  bool IsArray() const noexcept { return (FType & varArray) != 0; }

  // Conversions by Delphi's rules. Failures raise EVariantTypeCastError "Could not convert variant of type
  // (%s) into type (%s)"; values out of the target's range raise EVariantOverflowError. A value that is
  // already of the target's kind is read in place: interpreters convert in their inner loops.
  bool AsBoolean() const { return FType == varBoolean ? FBool : ConvertToBoolean(); }
  Integer AsInteger() const {
    return FType == varInteger || FType == varSmallint || FType == varShortInt ? static_cast<Integer>(FI64)
                                                                             : ConvertToInteger();
  }
  Int64 AsInt64() const { return HoldsSignedInteger() ? FI64 : ConvertToInt64(); }
  UInt64 AsUInt64() const;
  float AsSingle() const;
  double AsDouble() const {
    return FType == varDouble ? FDbl : HoldsSignedInteger() ? static_cast<double>(FI64) : ConvertToDouble();
  }
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  String AsString() const;
  Ref<IInterface> AsInterface() const;
  HRESULT AsError() const;

  void Clear() noexcept { Variant().Swap(*this); }
  void Swap(Variant& o) noexcept {
    std::swap(FType, o.FType);
    std::swap(FI64, o.FI64);
  }

 private:
  friend class VariantAccess;
  struct StrRec;
  struct ArrRec;

  template <class T>
  static constexpr TVarType IntegerType() {
    if constexpr (sizeof(T) == 1) return std::is_signed_v<T> ? varShortInt : varByte;
    else if constexpr (sizeof(T) == 2) return std::is_signed_v<T> ? varSmallint : varWord;
    else if constexpr (sizeof(T) == 4) return std::is_signed_v<T> ? varInteger : varLongWord;
    else return std::is_signed_v<T> ? varInt64 : varUInt64;
  }
  // Asked at every copy and destruction, so the small types (numbers above all) are told by one mask:
  // varOleStr, varDispatch and varUnknown are its bits.
  bool IsCounted() const noexcept {
    if (FType < 0x20) return (0x2300u >> FType) & 1u;
    return (FType & varArray) || FType == varString || FType == varUString;
  }
  void AddRefPayload() const noexcept;
  void ReleasePayload() noexcept;
  // ShortInt, Smallint, Integer and Int64: FI64 holds the value.
  bool HoldsSignedInteger() const noexcept {
    return FType == varSmallint || FType == varInteger || FType == varShortInt || FType == varInt64;
  }
  bool ConvertToBoolean() const;
  Integer ConvertToInteger() const;
  Int64 ConvertToInt64() const;
  double ConvertToDouble() const;

  TVarType FType;
  union {
    Int64 FI64;   // signed integers, currency (scaled)
    UInt64 FU64;  // unsigned integers
    double FDbl;  // double, date
    float FSgl;
    bool FBool;
    HRESULT FErr;
    StrRec* FStr;  // nullptr for the empty text
    IInterface* FIntf;
    ArrRec* FArr;
  };
};

inline Variant Null() noexcept { return Variant::Null(); }
inline Variant Unassigned() noexcept { return Variant(); }

TVarType VarType(const Variant& v) noexcept;
String VarTypeAsText(TVarType type);

bool VarIsEmpty(const Variant& v) noexcept;
bool VarIsNull(const Variant& v) noexcept;
// Empty, or an interface variant holding nothing.
bool VarIsClear(const Variant& v) noexcept;
inline bool VarIsStr(const Variant& v) noexcept {
  const TVarType t = v.VType();
  return t == varOleStr || t == varString || t == varUString;
}
// The integer types and Boolean.
bool VarIsOrdinal(const Variant& v) noexcept;
// Single, Double and Currency.
bool VarIsFloat(const Variant& v) noexcept;
bool VarIsNumeric(const Variant& v) noexcept;
bool VarIsType(const Variant& v, TVarType type) noexcept;
bool VarIsType(const Variant& v, std::initializer_list<TVarType> types) noexcept;
bool VarIsArray(const Variant& v) noexcept;
bool VarIsByRef(const Variant& v) noexcept;
bool VarIsError(const Variant& v) noexcept;
bool VarIsError(const Variant& v, HRESULT& code) noexcept;

Variant VarAsType(const Variant& v, TVarType type);
Variant VarAsError(HRESULT code) noexcept;
Variant VarFromDateTime(TDateTime value) noexcept;
TDateTime VarToDateTime(const Variant& v);
// Null gives the empty text; everything else converts as AsString.
KX_API String VarToStr(const Variant& v);
String VarToStrDef(const Variant& v, StringView defaultValue);
// True for a text variant: text then views its characters, valid while a copy of v lives (texts are shared,
// never changed in place).
bool VarTryViewString(const Variant& v, StringView& text) noexcept;

// Comparison: Null equals only Null and is lower than any other value; Empty takes the other side's type
// (0, '', False); a text against a number is compared as a number.
enum class TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
// Empty equals only Empty and Null only Null; everything else as the operators.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
bool VarSameValue(const Variant& a, const Variant& b);
bool operator==(const Variant& a, const Variant& b);
bool operator<(const Variant& a, const Variant& b);
inline bool operator!=(const Variant& a, const Variant& b) { return !(a == b); }
bool operator>(const Variant& a, const Variant& b);
bool operator<=(const Variant& a, const Variant& b);
bool operator>=(const Variant& a, const Variant& b);

// Addition: texts concatenate; a text with a number adds as numbers; Null gives Null; integers widen to
// Int64 rather than overflow.
Variant operator+(const Variant& a, const Variant& b);
inline Variant& operator+=(Variant& a, const Variant& b) {
  a = a + b;
  return a;
}

// ---- Variant arrays -----------------------------------------------------------------------------------------

// bounds holds low and high bound pairs, one pair per dimension.
KX_API Variant VarArrayCreate(std::initializer_list<Integer> bounds, TVarType elementType);
KX_API Variant VarArrayCreate(const std::vector<Integer>& bounds, TVarType elementType);
// A one-dimensional array of variants from 0.
KX_API Variant VarArrayOf(std::initializer_list<Variant> values);
KX_API Variant VarArrayOf(const std::vector<Variant>& values);
Integer VarArrayDimCount(const Variant& v) noexcept;
KX_API Integer VarArrayLowBound(const Variant& v, Integer dim);
KX_API Integer VarArrayHighBound(const Variant& v, Integer dim);
KX_API Variant VarArrayGet(const Variant& v, std::initializer_list<Integer> indices);
// Converts value to the array's element type.
KX_API void VarArrayPut(Variant& v, const Variant& value, std::initializer_list<Integer> indices);
// The element at indices (one per dimension), the array unshared first so that a change reaches no other
// copy. The reference holds until the array is resized or released.
Variant& VarArrayItem(Variant& v, std::span<const Integer> indices);
const Variant& VarArrayItem(const Variant& v, std::span<const Integer> indices);
// Gives the last dimension the high bound, keeping the elements that stay; new ones are the element type's
// zero.
void VarArrayRedim(Variant& v, Integer highBound);
// The number of elements of all dimensions.
size_t VarArrayElementCount(const Variant& v) noexcept;

}  // namespace Kestrix
