/*
 * Stores, converts, compares and adds values whose type is a run-time tag, and builds arrays out
 * of them. Text and arrays live in reference-counted records that copies share; an array is
 * duplicated just before a change, through MutableArr. Conversions branch on the source tag, read
 * the payload through VariantAccess, and leave the range check to a thin wrapper for each kind of
 * target. Comparison and addition first settle arrays, interfaces, error codes, Null and Empty,
 * and then pick a common kind for what remains. In arrays, the size of Items must stay equal to
 * the product of Count, since FlatIndex checks indices against Count and not against Items.
 */
#include "RTL/Variants.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "RTL/DateUtils.h"

namespace Kestrix {


struct Variant::StrRec {
  // Starts at 1 because the variant that creates the record is its first owner.
  std::atomic<Integer> Refs{1};
  String Value;
};

// Low and Count have one entry per dimension and grow together. ElemType is the bare element code;
// MakeArr adds the varArray flag to the variant's tag.
struct Variant::ArrRec {
  std::atomic<Integer> Refs{1};
  TVarType ElemType = varVariant;
  std::vector<Integer> Low;    // per dimension
  std::vector<Integer> Count;  // per dimension
  std::vector<Variant> Items;  // the first index varies fastest
};

// The free functions reach the storage through this class.
class VariantAccess {
 public:
  using StrRec = Variant::StrRec;
  using ArrRec = Variant::ArrRec;

  // An empty text has no record, so a null FStr reads as the static empty string and callers get a
  // valid reference either way.
  static const String& Str(const Variant& v) {
    static const String kEmpty;
    return v.FStr ? v.FStr->Value : kEmpty;
  }
  static Variant MakeStr(String s, TVarType type) {
    Variant r;
    // No record is allocated for empty text; the tag alone says that this is a string.
    if (!s.empty()) {
      r.FStr = new StrRec;
      r.FStr->Value = std::move(s);
    }
    r.FType = type;
    return r;
  }
  // Shares the text of v under another string code.
  static Variant Retype(const Variant& v, TVarType type) {
    // The copy holds its own reference to the same record, so changing its tag leaves v as it was.
    Variant r(v);
    r.FType = type;
    return r;
  }
  static Int64 I64(const Variant& v) { return v.FI64; }
  static UInt64 U64(const Variant& v) { return v.FU64; }
  static double Dbl(const Variant& v) { return v.FDbl; }
  static float Sgl(const Variant& v) { return v.FSgl; }
  static bool Bool(const Variant& v) { return v.FBool; }
  static HRESULT Err(const Variant& v) { return v.FErr; }
  static IInterface* Intf(const Variant& v) { return v.FIntf; }
  static const ArrRec* Arr(const Variant& v) { return v.FArr; }
  // The array of v, unshared first so that a change reaches no other copy.
  static ArrRec* MutableArr(Variant& v) {
    // A count of 1 means v is the sole owner and may be changed in place. The acquire load pairs
    // with the release in ReleasePayload, so writes made by a former owner are visible here.
    if (v.FArr->Refs.load(std::memory_order_acquire) != 1) {
      auto* copy = new ArrRec;
      copy->ElemType = v.FArr->ElemType;
      copy->Low = v.FArr->Low;
      copy->Count = v.FArr->Count;
      copy->Items = v.FArr->Items;
      // Comes after the copying: if the other owners let go in the meantime, this call drops the
      // last reference and deletes the old record.
      v.ReleasePayload();
      v.FArr = copy;
    }
    return v.FArr;
  }
  // Takes over the reference that rec was created with, so the count isn't raised. ElemType must
  // already be set, because the tag is computed from it here.
  static Variant MakeArr(ArrRec* rec) {
    Variant r;
    r.FType = static_cast<TVarType>(varArray | rec->ElemType);
    r.FArr = rec;
    return r;
  }
  static Variant MakeIntf(IInterface* p, TVarType type) {
    Variant r;
    r.FType = type;
    r.FIntf = p;
    // Balances the _Release that ReleasePayload makes for interface tags; a nil interface is
    // counted in neither place.
    if (p) p->_AddRef();
    return r;
  }
  static Variant MakeInt(Int64 value, TVarType type) {
    Variant r;
    r.FType = type;
    r.FI64 = value;
    return r;
  }
  static Variant MakeUInt(UInt64 value, TVarType type) {
    Variant r;
    r.FType = type;
    r.FU64 = value;
    return r;
  }
};

using VA = VariantAccess;

// ---- storage ------------------------------------------------------------------------------------------------

Variant::Variant(String&& value) : FType(varUString), FI64(0) {
  // Null stands for empty text, which Str turns back into an empty string.
  FStr = nullptr;
  if (!value.empty()) {
    FStr = new StrRec;
    FStr->Value = std::move(value);
  }
}

Variant::Variant(StringView value) : FType(varUString), FI64(0) {
  FStr = nullptr;
  if (!value.empty()) {
    FStr = new StrRec;
    FStr->Value = String(value);  // a shared text never grows: its buffer is made to its length
  }
}

Variant::Variant(const Ref<IInterface>& value) noexcept : FType(varUnknown), FI64(0) {
  FIntf = value.get();
  if (FIntf) FIntf->_AddRef();
}

Variant Variant::Null() noexcept {
  Variant r;
  r.FType = varNull;
  return r;
}

// A date has the same double payload as varDouble; just the tag differs, and ToStr, operator+ and
// the comparisons act on it.
Variant Variant::FromDateTime(TDateTime value) noexcept {
  Variant r(value);
  r.FType = varDate;
  return r;
}

Variant Variant::FromError(HRESULT code) noexcept {
  Variant r;
  r.FType = varError;
  r.FErr = code;
  return r;
}

Variant Variant::FromDispatch(const Ref<IInterface>& value) noexcept {
  return VA::MakeIntf(value.get(), varDispatch);
}

void Variant::AddRefPayload() const noexcept {
  // The last branch doesn't look at the tag: whatever is neither an array nor an interface is
  // taken to hold a string record or null. Relaxed order is enough for adding, as the caller
  // already holds a reference that keeps the record alive.
  if (FType & varArray)
    FArr->Refs.fetch_add(1, std::memory_order_relaxed);
  else if (FType == varUnknown || FType == varDispatch) {
    if (FIntf) FIntf->_AddRef();
  } else if (FStr)
    FStr->Refs.fetch_add(1, std::memory_order_relaxed);
}

// Leaves the tag and the pointer as they were, so the caller must overwrite them or be done with
// the variant, as MutableArr does by storing the new record at once.
void Variant::ReleasePayload() noexcept {
  if (FType & varArray) {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last owner. The
    // acquire half makes the other owners' earlier work visible before the delete.
    if (FArr->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete FArr;
  } else if (FType == varUnknown || FType == varDispatch) {
    if (FIntf) FIntf->_Release();
  } else if (FStr) {
    if (FStr->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete FStr;
  }
}

// ---- type classes and errors ---------------------------------------------------------------------------------

namespace {

bool IsSignedType(TVarType t) {
  return t == varSmallint || t == varInteger || t == varShortInt || t == varInt64;
}
bool IsUnsignedType(TVarType t) { return t == varByte || t == varWord || t == varLongWord || t == varUInt64; }
bool IsIntType(TVarType t) { return IsSignedType(t) || IsUnsignedType(t); }
bool IsStrType(TVarType t) { return t == varOleStr || t == varString || t == varUString; }
bool IsIntfType(TVarType t) { return t == varUnknown || t == varDispatch; }
// Everything that takes part in arithmetic as a number.
bool IsNumberLike(TVarType t) {
  // Strings, Empty and Null are left out; operator+ deals with those before it asks this question.
  return IsIntType(t) || t == varBoolean || t == varSingle || t == varDouble || t == varCurrency || t == varDate;
}

[[noreturn]] void CastError(TVarType from, TVarType to) {
  throw EVariantTypeCastError(u"Could not convert variant of type (" + VarTypeAsText(from) + u") into type (" +
                              VarTypeAsText(to) + u")");
}
[[noreturn]] void OverflowError(TVarType from, TVarType to) {
  throw EVariantOverflowError(u"Overflow while converting variant of type (" + VarTypeAsText(from) +
                              u") into type (" + VarTypeAsText(to) + u")");
}
[[noreturn]] void ArithmeticOverflow() { throw EVariantOverflowError(u"Variant overflow"); }
[[noreturn]] void InvalidOp() { throw EVariantInvalidOpError(u"Invalid variant operation"); }
[[noreturn]] void BadIndex() { throw EVariantBadIndexError(u"Variant or safe array index out of bounds"); }
[[noreturn]] void NotAnArray() { throw EVariantNotAnArrayError(u"Variant is not an array"); }
[[noreturn]] void ArrayCreateError() { throw EVariantArrayCreateError(u"Error creating variant or safe array"); }

// Round to the nearest integer, ties to the even one (Delphi's Round).
double RoundHalfEven(double x) {
  double r = std::round(x);
  // std::round takes ties away from zero, so a tie is redone on half the value. For 2.5,
  // round(1.25) is 1 and the result is 2; for 3.5, round(1.75) is 2 and the result is 4.
  if (std::fabs(x - std::trunc(x)) == 0.5) r = 2.0 * std::round(x / 2.0);
  return r;
}

// Both powers of two are exact as doubles, while INT64_MAX and UINT64_MAX are not. Range checks
// therefore use "less than" against these instead of "at most" against the integer limits.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// The integer a float rounds to, as a 128-bit value so that one range check serves every target.
__int128 FloatToWide(double x, TVarType from, TVarType to) {
  const double r = RoundHalfEven(x);
  // Written as a negated condition so that NaN, which fails both comparisons, is reported as
  // overflow too instead of reaching an undefined cast.
  if (!(r >= -kTwo63 && r < kTwo64)) OverflowError(from, to);
  // Values from 2^63 up don't fit Int64 and go through UInt64 on the next line.
  if (r < kTwo63) return static_cast<Int64>(r);
  return static_cast<__int128>(static_cast<UInt64>(r));
}

// Currency to integer, ties to the even one.
Int64 CurrencyToInteger(Int64 scaled) {
  Int64 q = scaled / 10000;
  const Int64 rem = scaled % 10000;
  const Int64 arem = rem < 0 ? -rem : rem;
  // The direction comes from the remainder because q has lost its sign when it is 0: -7000 (-0.7)
  // gives q 0 and rem -7000, hence -1. Ties look at the parity of q: 25000 (2.5) stays 2, 35000
  // (3.5) becomes 4.
  if (arem > 5000 || (arem == 5000 && (q & 1))) q += rem < 0 ? -1 : 1;
  return q;
}


// The integer value of v as a 128-bit number (enough for every Int64 and UInt64); unsignedBool makes True
// all bits set, as an unsigned target reads -1.
__int128 ToWideInteger(const Variant& v, TVarType to, bool unsignedBool, UInt64 allBits) {
  const TVarType t = v.VType();
  if (IsSignedType(t)) return VA::I64(v);
  if (IsUnsignedType(t)) return VA::U64(v);
  switch (t) {
    case varEmpty:
      return 0;
    case varBoolean:
      if (!VA::Bool(v)) return 0;
      // allBits is the target's highest value, so True becomes 255 for varByte, while a signed
      // target gets -1.
      return unsignedBool ? static_cast<__int128>(allBits) : -1;
    case varSingle:
      return FloatToWide(VA::Sgl(v), t, to);
    case varDouble:
    case varDate:
      return FloatToWide(VA::Dbl(v), t, to);
    case varCurrency:
      return CurrencyToInteger(VA::I64(v));
    case varOleStr:
    case varString:
    case varUString: {
      // Integer text (decimal or hexadecimal), else a float rounded, else True or False.
      const String& s = VA::Str(v);
      Int64 i;
      UInt64 u;
      double d;
      bool b;
      // Integer parsing comes before float parsing so that long numbers keep every digit:
      // 9007199254740993 has no exact double. The unsigned attempt then picks up values above
      // INT64_MAX, and text such as "2.5" falls through to the float and rounds to 2.
      if (TryStrToInt64(s, i)) return i;
      if (TryStrToUInt64(s, u)) return u;
      if (TryStrToFloat(s, d)) return FloatToWide(d, t, to);
      if (TryStrToBool(s, b)) return !b ? 0 : (unsignedBool ? static_cast<__int128>(allBits) : -1);
      CastError(t, to);
    }
    default:
      // Null, error codes, interfaces and arrays end here, so Null is never read as 0, unlike
      // Empty.
      CastError(t, to);
  }
}

// lo and hi are the limits of the target type. The 128-bit value makes this one comparison right
// for UInt64 sources too, which would turn negative in an Int64.
Int64 ToSigned(const Variant& v, TVarType to, Int64 lo, Int64 hi) {
  const __int128 w = ToWideInteger(v, to, false, 0);
  if (w < lo || w > hi) OverflowError(v.VType(), to);
  return static_cast<Int64>(w);
}

// hi serves twice: as the upper limit, and as the value that True takes. Negative numbers overflow
// instead of wrapping, so -1 can't become a Byte although True can.
UInt64 ToUnsigned(const Variant& v, TVarType to, UInt64 hi) {
  const __int128 w = ToWideInteger(v, to, true, hi);
  if (w < 0 || w > static_cast<__int128>(hi)) OverflowError(v.VType(), to);
  return static_cast<UInt64>(w);
}

double ToDouble(const Variant& v, TVarType to) {
  const TVarType t = v.VType();
  if (IsSignedType(t)) return static_cast<double>(VA::I64(v));
  if (IsUnsignedType(t)) return static_cast<double>(VA::U64(v));
  switch (t) {
    case varEmpty:
      return 0;
    case varBoolean:
      return VA::Bool(v) ? -1.0 : 0.0;
    case varSingle:
      return VA::Sgl(v);
    case varDouble:
    case varDate:
      return VA::Dbl(v);
    case varCurrency:
      return static_cast<double>(VA::I64(v)) / 10000.0;
    case varOleStr:
    case varString:
    case varUString: {
      // Float text, else integer text (hexadecimal included), else True or False.
      const String& s = VA::Str(v);
      double d;
      Int64 i;
      UInt64 u;
      bool b;
      // Float text goes first here, the reverse of ToWideInteger, since the result is a double
      // anyway; the integer attempts remain for forms such as hexadecimal.
      if (TryStrToFloat(s, d)) return d;
      if (TryStrToInt64(s, i)) return static_cast<double>(i);
      if (TryStrToUInt64(s, u)) return static_cast<double>(u);
      if (TryStrToBool(s, b)) return b ? -1.0 : 0.0;
      CastError(t, to);
    }
    default:
      CastError(t, to);
  }
}

// Scales to ten-thousandths before rounding, so 1.5 becomes 15000. As in FloatToWide, the negated
// check turns NaN and infinity into an overflow error.
Int64 DoubleToScaled(double value, TVarType from, TVarType to) {
  const double r = RoundHalfEven(value * 10000.0);
  if (!(r >= -kTwo63 && r < kTwo63)) OverflowError(from, to);
  return static_cast<Int64>(r);
}

// Integers are scaled without passing through a double and so stay exact. Strings and floats take
// the double path and are rounded to four decimals.
Int64 ToScaledCurrency(const Variant& v) {
  const TVarType t = v.VType();
  if (t == varCurrency) return VA::I64(v);
  if (IsIntType(t) || t == varBoolean || t == varEmpty) {
    // The multiplication is done in 128 bits, where the largest UInt64 times 10000 still fits, so
    // the check below sees the true product. True counts as -1 and gives -10000.
    const __int128 w = ToWideInteger(v, varCurrency, false, 0) * 10000;
    if (w < INT64_MIN || w > INT64_MAX) OverflowError(t, varCurrency);
    return static_cast<Int64>(w);
  }
  return DoubleToScaled(ToDouble(v, varCurrency), t, varCurrency);
}

TDateTime ToDate(const Variant& v) {
  const TVarType t = v.VType();
  if (IsStrType(t)) {
    TDateTime d;
    if (TryStrToDateTime(VA::Str(v), d)) return d;
    CastError(t, varDate);
  }
  return ToDouble(v, varDate);
}

bool ToBool(const Variant& v) {
  const TVarType t = v.VType();
  if (IsSignedType(t)) return VA::I64(v) != 0;
  if (IsUnsignedType(t)) return VA::U64(v) != 0;
  switch (t) {
    case varEmpty:
      return false;
    case varBoolean:
      return VA::Bool(v);
    case varSingle:
      return VA::Sgl(v) != 0;
    case varDouble:
    case varDate:
      return VA::Dbl(v) != 0;
    case varCurrency:
      return VA::I64(v) != 0;
    case varOleStr:
    case varString:
    case varUString: {
      bool b;
      // Text is judged by TryStrToBool alone, with no numeric attempt after it in this function.
      if (TryStrToBool(VA::Str(v), b)) return b;
      CastError(t, varBoolean);
    }
    default:
      CastError(t, varBoolean);
  }
}

// Empty becomes an empty string but Null raises a cast error, which is why VarToStr and
// VarToStrDef test for Null before they convert.
String ToStr(const Variant& v) {
  const TVarType t = v.VType();
  if (IsSignedType(t)) return IntToStr(VA::I64(v));
  if (IsUnsignedType(t)) return UIntToStr(VA::U64(v));
  switch (t) {
    case varEmpty:
      return String();
    case varBoolean:
      return VA::Bool(v) ? u"True" : u"False";
    case varSingle:
      return FloatToStr(VA::Sgl(v));
    case varDouble:
      return FloatToStr(VA::Dbl(v));
    case varDate:
      return DateTimeToStr(VA::Dbl(v));
    case varCurrency:
      return CurrToStr(Currency::FromScaled(VA::I64(v)));
    case varOleStr:
    case varString:
    case varUString:
      return VA::Str(v);
    default:
      CastError(t, varUString);
  }
}

}  // namespace

// ---- Currency -----------------------------------------------------------------------------------------------

Currency DoubleToCurrency(double value) { return Currency::FromScaled(DoubleToScaled(value, varDouble, varCurrency)); }

String CurrToStr(Currency value) {
  const bool negative = value.Scaled < 0;
  // Negating after the cast to unsigned also works for INT64_MIN, whose magnitude doesn't fit in
  // Int64.
  const UInt64 mag = negative ? 0 - static_cast<UInt64>(value.Scaled) : static_cast<UInt64>(value.Scaled);
  String r = UIntToStr(mag / 10000);
  UInt64 frac = mag % 10000;
  if (frac) {
    String digits = UIntToStr(frac);
    // The padding restores zeros that UIntToStr drops: for 10500 the fraction 500 becomes "0500",
    // is trimmed to "05", and the result is "1.05". The trimming stops before the text is empty
    // because frac isn't 0.
    digits.insert(0, 4 - digits.size(), u'0');
    while (digits.back() == u'0') digits.pop_back();
    r += u'.';
    r += digits;
  }
  return negative ? u"-" + r : r;
}

// ---- conversions --------------------------------------------------------------------------------------------

bool Variant::ConvertToBoolean() const { return ToBool(*this); }
Integer Variant::ConvertToInteger() const {
  return static_cast<Integer>(ToSigned(*this, varInteger, INT32_MIN, INT32_MAX));
}
Int64 Variant::ConvertToInt64() const { return ToSigned(*this, varInt64, INT64_MIN, INT64_MAX); }
UInt64 Variant::AsUInt64() const { return ToUnsigned(*this, varUInt64, UINT64_MAX); }
double Variant::ConvertToDouble() const { return ToDouble(*this, varDouble); }
float Variant::AsSingle() const {
  const double d = ToDouble(*this, varSingle);
  // Infinity and NaN pass through as they are; a finite value outside the Single range raises an
  // error instead of becoming infinity.
  if (std::isfinite(d) && std::fabs(d) > FLT_MAX) OverflowError(FType, varSingle);
  return static_cast<float>(d);
}
Currency Variant::AsCurrency() const { return Currency::FromScaled(ToScaledCurrency(*this)); }
TDateTime Variant::AsDateTime() const { return ToDate(*this); }
String Variant::AsString() const { return ToStr(*this); }

Ref<IInterface> Variant::AsInterface() const {
  // Empty reads as a nil interface, but Null doesn't and raises the cast error below.
  if (FType == varEmpty) return nullptr;
  if (IsIntfType(FType)) return Ref<IInterface>(FIntf);
  CastError(FType, varUnknown);
}

HRESULT Variant::AsError() const {
  if (FType == varError) return FErr;
  CastError(FType, varError);
}

Variant VarAsType(const Variant& v, TVarType type) {
  const TVarType t = v.VType();
  // The early return also lets an array or an error code be "converted" to its own type, which the
  // code below would refuse. varVariant accepts whatever v holds.
  if (type == t || type == varVariant) return v;
  // Targets with the array or by-reference flag are refused; the switch below handles bare type
  // codes.
  if (type & ~varTypeMask) CastError(t, type);
  switch (type) {
    case varEmpty:
      return Variant();
    case varNull:
      return Variant::Null();
    case varSmallint:
      // In these cases the C++ type of the returned value selects the Variant constructor and with
      // it the resulting tag, so the casts must match the target code.
      return static_cast<int16_t>(ToSigned(v, type, INT16_MIN, INT16_MAX));
    case varInteger:
      return static_cast<int32_t>(ToSigned(v, type, INT32_MIN, INT32_MAX));
    case varShortInt:
      return static_cast<int8_t>(ToSigned(v, type, INT8_MIN, INT8_MAX));
    case varInt64:
      return ToSigned(v, type, INT64_MIN, INT64_MAX);
    case varByte:
      return static_cast<uint8_t>(ToUnsigned(v, type, UINT8_MAX));
    case varWord:
      return static_cast<uint16_t>(ToUnsigned(v, type, UINT16_MAX));
    case varLongWord:
      return static_cast<uint32_t>(ToUnsigned(v, type, UINT32_MAX));
    case varUInt64:
      return ToUnsigned(v, type, UINT64_MAX);
    case varSingle:
      return v.AsSingle();
    case varDouble:
      return v.AsDouble();
    case varCurrency:
      return v.AsCurrency();
    case varDate:
      return Variant::FromDateTime(v.AsDateTime());
    case varBoolean:
      return v.AsBoolean();
    case varOleStr:
    case varString:
    case varUString:
      // Between string codes the text is shared and just the tag changes, so no characters are
      // copied.
      if (IsStrType(t)) return VA::Retype(v, type);
      return VA::MakeStr(ToStr(v), type);
    case varUnknown:
      // An automation object is also a plain interface, so this direction needs no check; MakeIntf
      // adds a reference for the new variant.
      if (t == varDispatch) return VA::MakeIntf(VA::Intf(v), varUnknown);
      if (t == varEmpty) return Variant(Ref<IInterface>());
      CastError(t, type);
    case varDispatch:
      // Only a nil reference can become an automation object: nothing here can tell that an interface is one.
      if (t == varEmpty || (t == varUnknown && !VA::Intf(v))) return Variant::FromDispatch(nullptr);
      CastError(t, type);
    case varError:
      CastError(t, type);
    default:
      throw EVariantBadVarTypeError(u"Invalid variant type");
  }
}

Variant VarAsError(HRESULT code) noexcept { return Variant::FromError(code); }
Variant VarFromDateTime(TDateTime value) noexcept { return Variant::FromDateTime(value); }
TDateTime VarToDateTime(const Variant& v) { return v.AsDateTime(); }

String VarToStr(const Variant& v) { return v.IsNull() ? String() : v.AsString(); }
String VarToStrDef(const Variant& v, StringView defaultValue) {
  return v.IsNull() ? String(defaultValue) : v.AsString();
}
// No conversion is tried: a number returns false and leaves text untouched.
bool VarTryViewString(const Variant& v, StringView& text) noexcept {
  const TVarType t = v.VType();
  if (t != varOleStr && t != varString && t != varUString) return false;
  text = VA::Str(v);
  return true;
}

// ---- tests --------------------------------------------------------------------------------------------------

TVarType VarType(const Variant& v) noexcept { return v.VType(); }

String VarTypeAsText(TVarType type) {
  // The position in the table is the type code, so the "$0F" entry must stay to keep ShortInt and
  // the names after it in place.
  static const char16_t* const kNames[] = {u"Empty",   u"Null",     u"Smallint", u"Integer", u"Single",
                                           u"Double",  u"Currency", u"Date",     u"OleStr",  u"Dispatch",
                                           u"Error",   u"Boolean",  u"Variant",  u"Unknown", u"Decimal",
                                           u"$0F",     u"ShortInt", u"Byte",     u"Word",    u"LongWord",
                                           u"Int64",   u"UInt64"};
  const TVarType base = type & varTypeMask;
  String r;
  if (base <= varUInt64)
    r = kNames[base];
  else if (base == varString)
    r = u"String";
  else if (base == varUString)
    r = u"UnicodeString";
  else if (base == varAny)
    r = u"Any";
  else
    r = u"$" + IntToHex(base, 4);
  // ByRef is added last and so stands first: a by-reference array of Integer reads "ByRef Array
  // Integer".
  if (type & varArray) r = u"Array " + r;
  if (type & varByRef) r = u"ByRef " + r;
  return r;
}

bool VarIsEmpty(const Variant& v) noexcept { return v.VType() == varEmpty; }
bool VarIsNull(const Variant& v) noexcept { return v.VType() == varNull; }
// A nil interface counts as clear, but Null doesn't.
bool VarIsClear(const Variant& v) noexcept {
  return v.VType() == varEmpty || (IsIntfType(v.VType()) && !VA::Intf(v));
}
bool VarIsOrdinal(const Variant& v) noexcept { return IsIntType(v.VType()) || v.VType() == varBoolean; }
// Currency counts as a float here although it is stored as a scaled integer. A date doesn't, which
// also keeps it out of VarIsNumeric.
bool VarIsFloat(const Variant& v) noexcept {
  const TVarType t = v.VType();
  return t == varSingle || t == varDouble || t == varCurrency;
}
bool VarIsNumeric(const Variant& v) noexcept { return VarIsOrdinal(v) || VarIsFloat(v); }
bool VarIsType(const Variant& v, TVarType type) noexcept { return v.VType() == type; }
bool VarIsType(const Variant& v, std::initializer_list<TVarType> types) noexcept {
  for (TVarType t : types)
    if (v.VType() == t) return true;
  return false;
}
bool VarIsArray(const Variant& v) noexcept { return v.IsArray(); }
bool VarIsByRef(const Variant& v) noexcept { return (v.VType() & varByRef) != 0; }
bool VarIsError(const Variant& v) noexcept { return v.VType() == varError; }
bool VarIsError(const Variant& v, HRESULT& code) noexcept {
  if (v.VType() != varError) return false;
  code = VA::Err(v);
  return true;
}

// ---- comparison ---------------------------------------------------------------------------------------------

namespace {

// Unordered covers a NaN as well as two different interfaces or error codes, which can be unequal
// without one being lower.
enum class Order { Less, Equal, Greater, Unordered };

template <class T>
Order OrderOf(const T& a, const T& b) {
  if (a < b) return Order::Less;
  if (b < a) return Order::Greater;
  if (a == b) return Order::Equal;
  return Order::Unordered;  // NaN
}

// Integer value of an integer or Boolean variant.
__int128 WideOf(const Variant& v) {
  const TVarType t = v.VType();
  if (IsSignedType(t)) return VA::I64(v);
  if (IsUnsignedType(t)) return VA::U64(v);
  // True is -1 as in the conversions, so True equals the integer -1 and not 1.
  return VA::Bool(v) ? -1 : 0;
}

// Used for mixed numeric kinds, for example an Int64 against a Double. Where long double is wider
// than double, large integers lose less precision than a conversion to double would cost.
long double LongDoubleOf(const Variant& v) {
  const TVarType t = v.VType();
  if (IsIntType(t) || t == varBoolean) return static_cast<long double>(WideOf(v));
  if (t == varCurrency) return static_cast<long double>(VA::I64(v)) / 10000.0L;
  if (t == varSingle) return VA::Sgl(v);
  return VA::Dbl(v);
}

// Neither side is Null.
Order CompareValues(const Variant& a, const Variant& b) {
  const TVarType ta = a.VType(), tb = b.VType();
  if ((ta | tb) & varArray) InvalidOp();
  if (ta == varEmpty && tb == varEmpty) return Order::Equal;
  // Empty takes the other side's type: 0 beside a number, an empty text beside a string, nil
  // beside an interface. The recursion goes one level deep, as neither side is Empty after it.
  // Beside an error code, VarAsType throws.
  if (ta == varEmpty) return CompareValues(VarAsType(a, tb), b);
  if (tb == varEmpty) return CompareValues(a, VarAsType(b, ta));
  if (IsIntfType(ta) || IsIntfType(tb)) {
    if (!IsIntfType(ta) || !IsIntfType(tb)) InvalidOp();
    const IInterface* pa = VA::Intf(a);
    const IInterface* pb = VA::Intf(b);
    // Casting to void pointer finds the start of the complete object, so two different interfaces
    // of one object compare equal.
    const void* ia = pa ? dynamic_cast<const void*>(pa) : nullptr;
    const void* ib = pb ? dynamic_cast<const void*>(pb) : nullptr;
    return ia == ib ? Order::Equal : Order::Unordered;
  }
  if (ta == varError || tb == varError) {
    if (ta != tb) InvalidOp();
    return VA::Err(a) == VA::Err(b) ? Order::Equal : Order::Unordered;
  }
  const bool sa = IsStrType(ta), sb = IsStrType(tb);
  if (sa && sb) {
    const Integer c = AnsiCompareStr(VA::Str(a), VA::Str(b));
    return c < 0 ? Order::Less : (c > 0 ? Order::Greater : Order::Equal);
  }
  // Two Booleans compare as 0 and 1, so False is lower than True. Against an integer, the WideOf
  // path below makes True -1 and therefore lower than False.
  if (ta == varBoolean && tb == varBoolean) return OrderOf<int>(VA::Bool(a), VA::Bool(b));
  if (sa || sb) {
    // A text meets the other side's kind: Boolean, date, or else a number.
    const TVarType other = sa ? tb : ta;
    if (other == varBoolean) return OrderOf<int>(a.AsBoolean(), b.AsBoolean());
    if (other == varDate) return OrderOf(a.AsDateTime(), b.AsDateTime());
    // "10" against the integer 9 is compared as 10.0 and 9.0. Text that can't be read as the other
    // side's kind throws instead of counting as unequal.
    return OrderOf(a.AsDouble(), b.AsDouble());
  }
  const bool ia = IsIntType(ta) || ta == varBoolean, ib = IsIntType(tb) || tb == varBoolean;
  // In 128 bits an Int64 of -1 stays below each UInt64 value; a plain mixed comparison in C++
  // would turn it into a huge unsigned number.
  if (ia && ib) return OrderOf(WideOf(a), WideOf(b));
  if (ta == varCurrency && tb == varCurrency) return OrderOf(VA::I64(a), VA::I64(b));
  return OrderOf(LongDoubleOf(a), LongDoubleOf(b));
}

// The order for <, >, <=, >=: Null is lower than any other value.
Order MagnitudeOrder(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) {
    if (a.IsNull() && b.IsNull()) return Order::Equal;
    return a.IsNull() ? Order::Less : Order::Greater;
  }
  const Order o = CompareValues(a, b);
  // Two different interfaces or error codes aren't numeric, so asking which is lower throws. A NaN
  // beside a number passes, and then all four operators return false.
  if (o == Order::Unordered && !(VarIsNumeric(a) || VarIsNumeric(b) || a.VType() == varDate)) InvalidOp();
  return o;
}

}  // namespace

// Null equals just Null and is settled here because CompareValues expects neither side to be Null.
// Empty does go through it, so Empty == 0 is true.
bool operator==(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  return CompareValues(a, b) == Order::Equal;
}
bool operator<(const Variant& a, const Variant& b) { return MagnitudeOrder(a, b) == Order::Less; }
bool operator>(const Variant& a, const Variant& b) { return MagnitudeOrder(a, b) == Order::Greater; }
bool operator<=(const Variant& a, const Variant& b) {
  const Order o = MagnitudeOrder(a, b);
  return o == Order::Less || o == Order::Equal;
}
bool operator>=(const Variant& a, const Variant& b) {
  const Order o = MagnitudeOrder(a, b);
  return o == Order::Greater || o == Order::Equal;
}

// Stricter than the operators about Empty and Null: each matches just itself, so Empty against 0
// is vrNotEqual. Different interfaces give vrNotEqual instead of throwing, but arrays still throw.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  const TVarType ta = a.VType(), tb = b.VType();
  auto truth = [](bool same) { return same ? TVariantRelationship::vrEqual : TVariantRelationship::vrNotEqual; };
  if (ta == varEmpty) return truth(tb == varEmpty);
  if (ta == varNull) return truth(tb == varNull);
  if (tb == varEmpty || tb == varNull) return TVariantRelationship::vrNotEqual;
  switch (CompareValues(a, b)) {
    case Order::Equal:
      return TVariantRelationship::vrEqual;
    case Order::Less:
      return TVariantRelationship::vrLessThan;
    case Order::Greater:
      return TVariantRelationship::vrGreaterThan;
    default:
      return TVariantRelationship::vrNotEqual;
  }
}

// Like ==, except that Empty isn't taken for 0 or an empty text.
bool VarSameValue(const Variant& a, const Variant& b) {
  const TVarType ta = a.VType(), tb = b.VType();
  if (ta == varEmpty) return tb == varEmpty;
  if (ta == varNull) return tb == varNull;
  if (tb == varEmpty || tb == varNull) return false;
  return a == b;
}

// ---- addition -----------------------------------------------------------------------------------------------

Variant operator+(const Variant& a, const Variant& b) {
  const TVarType ta = a.VType(), tb = b.VType();
  if ((ta | tb) & varArray) InvalidOp();
  // Comes before the Null test, so Null plus an interface or an error code throws instead of
  // giving Null.
  if (IsIntfType(ta) || IsIntfType(tb) || ta == varError || tb == varError) InvalidOp();
  if (ta == varNull || tb == varNull) return Variant::Null();
  // Empty is neutral: the other operand is returned with its type unchanged, and Empty plus Empty
  // stays Empty.
  if (ta == varEmpty) return b;
  if (tb == varEmpty) return a;
  const bool sa = IsStrType(ta), sb = IsStrType(tb);
  if (sa && sb) return Variant(VA::Str(a) + VA::Str(b));
  if (sa || sb) {
    // A text added to a number is read as a number.
    const double sum = a.AsDouble() + b.AsDouble();
    return (ta == varDate || tb == varDate) ? Variant::FromDateTime(sum) : Variant(sum);
  }
  if (!IsNumberLike(ta) || !IsNumberLike(tb)) InvalidOp();
  const bool ia = IsIntType(ta) || ta == varBoolean, ib = IsIntType(tb) || tb == varBoolean;
  if (ia && ib) {
    const __int128 sum = WideOf(a) + WideOf(b);
    // With a UInt64 operand a sum that isn't negative stays UInt64, and a negative one falls back
    // to Int64: UInt64 3 plus -5 gives Int64 -2. The 128-bit sum can't wrap before these checks.
    if (ta == varUInt64 || tb == varUInt64) {
      if (sum >= 0 && sum <= static_cast<__int128>(UINT64_MAX)) return static_cast<UInt64>(sum);
      if (sum >= INT64_MIN && sum <= INT64_MAX) return static_cast<Int64>(sum);
      ArithmeticOverflow();
    }
    if (sum < INT64_MIN || sum > INT64_MAX) ArithmeticOverflow();
    // Narrow operands give an Integer while the sum fits: Byte 200 + Byte 100 is 300. 2147483647 +
    // 1 widens to Int64, and an Int64 operand keeps the result Int64 even when it is small.
    if (ta != varInt64 && tb != varInt64 && sum >= INT32_MIN && sum <= INT32_MAX) return static_cast<Integer>(sum);
    return static_cast<Int64>(sum);
  }
  // Tested before Currency so that a date plus any number remains a date.
  if (ta == varDate || tb == varDate) return Variant::FromDateTime(a.AsDouble() + b.AsDouble());
  if ((ta == varCurrency || ia) && (tb == varCurrency || ib)) {
    // Adding the scaled values keeps the sum exact: 1.25 + 2 is 12500 + 20000 = 32500, or 3.25. At
    // least one side is Currency here, because two integers have returned already.
    const __int128 sum = static_cast<__int128>(ToScaledCurrency(a)) + ToScaledCurrency(b);
    if (sum < INT64_MIN || sum > INT64_MAX) ArithmeticOverflow();
    return Currency::FromScaled(static_cast<Int64>(sum));
  }
  // Reached when a Single or Double is involved; even two Singles add up to a Double.
  return Variant(a.AsDouble() + b.AsDouble());
}

// ---- arrays -------------------------------------------------------------------------------------------------

namespace {

// Of the string codes just varOleStr passes, so arrays of text must use that one.
bool IsValidElementType(TVarType t) {
  return (t >= varSmallint && t <= varUnknown && t != varNull) || (t >= varShortInt && t <= varUInt64);
}

// The starting value of new elements: Empty converted to the element type, hence 0, False or nil.
// varError has its own case because VarAsType refuses to make an error code from Empty.
Variant ZeroOf(TVarType t) {
  switch (t) {
    case varVariant:
      return Variant();
    case varError:
      return Variant::FromError(S_OK);
    case varOleStr:
      return VA::MakeStr(String(), varOleStr);
    default:
      return VarAsType(Variant(), t);
  }
}

// Turns one index per dimension into a position in Items. With bounds 0..2 and 1..4, the indices
// (2, 3) have offsets 2 and 2 and strides 1 and 3, so the position is 2 + 2 * 3 = 8.
size_t FlatIndex(const VariantAccess::ArrRec& a, std::span<const Integer> indices) {
  if (indices.size() != a.Low.size()) BadIndex();
  size_t flat = 0, stride = 1, dim = 0;
  for (Integer i : indices) {
    // Subtracted in 64 bits, since an index and a low bound of opposite sign could overflow an
    // Integer.
    const Int64 off = static_cast<Int64>(i) - a.Low[dim];
    if (off < 0 || off >= a.Count[dim]) BadIndex();
    flat += static_cast<size_t>(off) * stride;
    stride *= static_cast<size_t>(a.Count[dim]);
    ++dim;
  }
  return flat;
}

size_t FlatIndex(const VariantAccess::ArrRec& a, std::initializer_list<Integer> indices) {
  return FlatIndex(a, std::span<const Integer>(indices.begin(), indices.size()));
}

}  // namespace

// bounds holds low and high pairs, one per dimension: {0, 2, 1, 4} makes 3 by 4, or 12 elements.
Variant VarArrayCreate(const std::vector<Integer>& bounds, TVarType elementType) {
  if (bounds.empty() || bounds.size() % 2 || !IsValidElementType(elementType)) ArrayCreateError();
  auto* rec = new VariantAccess::ArrRec;
  rec->ElemType = elementType;
  Variant result = VA::MakeArr(rec);  // owns rec from here on
  size_t total = 1;
  for (size_t i = 0; i < bounds.size(); i += 2) {
    // A high bound one below the low bound gives a count of 0, which is a valid empty array;
    // anything lower is an error.
    const Int64 count = static_cast<Int64>(bounds[i + 1]) - bounds[i] + 1;
    if (count < 0 || count > INT32_MAX) ArrayCreateError();
    rec->Low.push_back(bounds[i]);
    rec->Count.push_back(static_cast<Integer>(count));
    total *= static_cast<size_t>(count);
    // Checked after each dimension and not just at the end: total stays at or below 2^28, so the
    // next product, with a count below 2^31, can't overflow a 64-bit size_t.
    if (total > (size_t{1} << 28)) ArrayCreateError();
  }
  rec->Items.assign(total, ZeroOf(elementType));
  return result;
}

Variant VarArrayCreate(std::initializer_list<Integer> bounds, TVarType elementType) {
  return VarArrayCreate(std::vector<Integer>(bounds), elementType);
}

Variant VarArrayOf(const std::vector<Variant>& values) {
  // An empty list gives the bounds 0 and -1, which VarArrayCreate accepts as an empty array.
  Variant result = VarArrayCreate({0, static_cast<Integer>(values.size()) - 1}, varVariant);
  // The new list has exactly the count just created, so Items and Count still agree.
  VA::MutableArr(result)->Items = values;
  return result;
}

Variant VarArrayOf(std::initializer_list<Variant> values) { return VarArrayOf(std::vector<Variant>(values)); }

Integer VarArrayDimCount(const Variant& v) noexcept {
  return v.IsArray() ? static_cast<Integer>(VA::Arr(v)->Low.size()) : 0;
}

Integer VarArrayLowBound(const Variant& v, Integer dim) {
  if (!v.IsArray()) NotAnArray();
  const auto* a = VA::Arr(v);
  if (dim < 1 || dim > static_cast<Integer>(a->Low.size())) BadIndex();
  return a->Low[dim - 1];
}

Integer VarArrayHighBound(const Variant& v, Integer dim) {
  if (!v.IsArray()) NotAnArray();
  const auto* a = VA::Arr(v);
  if (dim < 1 || dim > static_cast<Integer>(a->Low.size())) BadIndex();
  // For an empty dimension this is one below the low bound, so a loop from low to high runs zero
  // times.
  return a->Low[dim - 1] + a->Count[dim - 1] - 1;
}

Variant VarArrayGet(const Variant& v, std::initializer_list<Integer> indices) {
  if (!v.IsArray()) NotAnArray();
  const auto* a = VA::Arr(v);
  return a->Items[FlatIndex(*a, indices)];
}

void VarArrayPut(Variant& v, const Variant& value, std::initializer_list<Integer> indices) {
  if (!v.IsArray()) NotAnArray();
  // The index check and the conversion both come before MutableArr, so a failed put neither
  // changes v nor duplicates a shared array.
  const size_t at = FlatIndex(*VA::Arr(v), indices);
  const TVarType elem = VA::Arr(v)->ElemType;
  // Holding a separate copy matters when value is v itself: the extra reference makes MutableArr
  // duplicate the array, so the old one is stored as an element and no array ends up containing
  // itself.
  Variant stored = elem == varVariant ? value : VarAsType(value, elem);
  VA::MutableArr(v)->Items[at] = std::move(stored);
}

// Unshares the array even if the caller just reads. The reference points into Items, so
// VarArrayRedim may invalidate it, and what is assigned through it isn't converted to the element
// type as VarArrayPut would do.
Variant& VarArrayItem(Variant& v, std::span<const Integer> indices) {
  if (!v.IsArray()) NotAnArray();
  const size_t at = FlatIndex(*VA::Arr(v), indices);
  return VA::MutableArr(v)->Items[at];
}

// Reading through a const variant leaves a shared array shared; the reference lasts as long as the
// record does.
const Variant& VarArrayItem(const Variant& v, std::span<const Integer> indices) {
  if (!v.IsArray()) NotAnArray();
  const auto* a = VA::Arr(v);
  return a->Items[FlatIndex(*a, indices)];
}

// Changes the high bound of the last dimension and keeps its low bound. Existing elements stay
// where they are, because the strides depend on the earlier dimensions alone.
void VarArrayRedim(Variant& v, Integer highBound) {
  if (!v.IsArray()) NotAnArray();
  auto* a = VA::MutableArr(v);
  const Int64 count = static_cast<Int64>(highBound) - a->Low.back() + 1;
  if (count < 0 || count > INT32_MAX) ArrayCreateError();
  // The last dimension varies slowest, so its elements are one block at the end.
  size_t inner = 1;
  for (size_t d = 0; d + 1 < a->Count.size(); ++d) inner *= static_cast<size_t>(a->Count[d]);
  // Growing a 3 by 4 array to six in the last dimension gives 3 * 6 = 18 elements; the first 12
  // keep their positions and the last six are new.
  const size_t total = inner * static_cast<size_t>(count);
  if (total > (size_t{1} << 28)) ArrayCreateError();
  // Runs before Count is updated, so if the allocation throws, Count still describes the elements
  // that are there.
  a->Items.resize(total, ZeroOf(a->ElemType));
  a->Count.back() = static_cast<Integer>(count);
}

// Counts the elements of all dimensions together; a variant that isn't an array gives 0 instead of
// an error.
size_t VarArrayElementCount(const Variant& v) noexcept { return v.IsArray() ? VA::Arr(v)->Items.size() : 0; }

}  // namespace Kestrix
