/*
 * Implements VBScript's conversions and operators on Variants. An operator first settles Null,
 * then text, and then brings the remaining operands to numbers whose ranks decide whether the work
 * is done in Int64 or Double and which type comes back. Integer results go through
 * VBScriptFitInteger and floating ones through VBValueFitDouble, so range checks sit in few
 * places. The functions keep no state, and failures are raised as EVBScriptRuntimeError with the
 * language's error number.
 */
#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Values.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Builtins.h"

namespace Kestrix {

namespace {

[[noreturn]] void VBValueError(Integer number) { throw EVBScriptRuntimeError(number); }

// Where an operand stands in the promotion order: 1 Integer, 2 Long, 3 Single, 4 Double, 5 Date.
Integer VBValueRank(const Variant& v) {
  switch (v.VType()) {
    case varEmpty:
    case varBoolean:
    case varByte:
    case varSmallint:
      return 1;
    case varInteger:
    case varShortInt:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
      return 2;
    case varSingle:
      return 3;
    case varDate:
      return 5;
    default:
      return 4;
  }
}

bool VBValueIsText(const Variant& v) { return VarIsStr(v); }

// True for Empty and Boolean as well, since both have rank 1; VBValueInt reads them as 0 and as -1
// or 0.
bool VBValueIsIntegral(const Variant& v) { return VBValueRank(v) <= 2 && !VarIsStr(v) && !v.IsNull(); }

// For values of rank 1 or 2. True is -1, so True + 1 is 0.
Int64 VBValueInt(const Variant& v) {
  switch (v.VType()) {
    case varEmpty:
      return 0;
    case varBoolean:
      return v.AsBoolean() ? -1 : 0;
    default:
      return v.AsInt64();
  }
}

// Infinity and NaN become error 6 here. A Single result too large for a float widens to Double
// instead of failing.
Variant VBValueFitDouble(double value, bool single) {
  if (!std::isfinite(value)) VBValueError(6);
  if (single && std::fabs(value) <= std::numeric_limits<float>::max()) return Variant(static_cast<float>(value));
  return Variant(value);
}

String VBValueCheckLength(String text, size_t maxLength) {
  if (text.size() > maxLength) VBValueError(7);
  return text;
}

// Rounds halves to the even neighbour, where std::round alone goes away from zero. For 2.5, 2 *
// round(1.25) is 2; for 3.5, 2 * round(1.75) is 4.
double VBValueRoundEven(double x) {
  double r = std::round(x);
  if (std::fabs(x - std::trunc(x)) == 0.5) r = 2.0 * std::round(x / 2.0);
  return r;
}

// Returns false for text that is no number and leaves the choice of error to the caller.
// Surrounding blanks are ignored.
bool VBValueTryNumber(StringView text, double& value) {
  const String t = Trim(text);
  if (t.empty()) return false;
  // The size test asks for at least one digit after the prefix.
  if (t.size() > 2 && t[0] == u'&' && (t[1] == u'H' || t[1] == u'h' || t[1] == u'O' || t[1] == u'o')) {
    const int base = (t[1] == u'H' || t[1] == u'h') ? 16 : 8;
    Int64 n = 0;
    for (size_t i = 2; i < t.size(); ++i) {
      const char16_t c = t[i];
      int d = -1;
      if (c >= u'0' && c <= u'9') d = c - u'0';
      else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
      if (d < 0 || d >= base || n > 0xFFFFFFFFLL) return false;
      n = n * base + d;
    }
    // Short hex texts are read as signed 16-bit values and longer ones as signed 32-bit values:
    // &HFFFF has six characters and gives -1, &H10000 gives 65536, and &HFFFFFFFF gives -1 again.
    value = static_cast<double>(n <= 0xFFFF && t.size() <= 6 ? static_cast<std::int16_t>(n)
                                                               : static_cast<Integer>(static_cast<Cardinal>(n)));
    return true;
  }
  return TryStrToFloat(t, value);
}

// A text that takes part in arithmetic: as a Double.
Variant VBValueNumeric(const Variant& v) {
  // Text thus has rank 4, so "2" + 3 is the Double 5.
  if (VBValueIsText(v)) return Variant(VBScriptNumber(v));
  if (v.VType() == varCurrency) return Variant(v.AsDouble());
  // Objects, error values and arrays have no number, so they stop here with error 13 before a rank
  // is taken. Empty and Boolean pass through unchanged.
  if (v.VType() == varDispatch || v.VType() == varUnknown || v.VType() == varError || v.IsArray()) VBValueError(13);
  return v;
}

Variant VBValueAddNumbers(TVBOp op, const Variant& x, const Variant& y) {
  const Variant a = VBValueNumeric(x), b = VBValueNumeric(y);
  const Integer rank = std::max(VBValueRank(a), VBValueRank(b));
  // Sums and differences of Longs are formed in Int64, where they cannot overflow, and are fitted
  // afterwards: 2147483647 + 1 is held exactly as 2147483648.
  if (rank <= 2) {
    const Int64 l = VBValueInt(a), r = VBValueInt(b);
    Int64 v = 0;
    switch (op) {
      case TVBOp::Add: v = l + r; break;
      case TVBOp::Sub: v = l - r; break;
      default: {
        // Two Longs can pass Int64 only through a Double.
        const double d = static_cast<double>(l) * static_cast<double>(r);
        // Beyond this size the product is returned as a Double, and the Int64 multiplication,
        // which could overflow, is not run.
        if (std::fabs(d) > 9.0e15) return Variant(d);
        v = l * r;
      }
    }
    return VBScriptFitInteger(v, rank);
  }
  const double l = a.AsDouble(), r = b.AsDouble();
  double v = op == TVBOp::Add ? l + r : op == TVBOp::Sub ? l - r : l * r;
  // Adding to or subtracting from a date gives a date again, while a product with a date goes on
  // to the plain Double below.
  if (rank == 5 && op != TVBOp::Mul) {
    if (!std::isfinite(v)) VBValueError(6);
    // Date minus Date is a number of days.
    if (op == TVBOp::Sub && a.VType() == varDate && b.VType() == varDate) return Variant(v);
    return Variant::FromDateTime(v);
  }
  return VBValueFitDouble(v, rank == 3);
}

}  // namespace

// Null raises error 94 here, so operators that let Null through must test for it before calling.
String VBScriptText(const Variant& a) {
  switch (a.VType()) {
    case varEmpty:
      return String();
    case varNull:
      VBValueError(94);
    case varBoolean:
      return a.AsBoolean() ? u"True" : u"False";
    case varSingle:
    case varDouble: {
      const double d = a.AsDouble();
      // Also catches negative zero, which the format would print as -0.
      if (d == 0) return u"0";
      char buf[40];
      // Seven digits for Single and fifteen for Double hide binary rounding noise: 0.1 + 0.2
      // prints as 0.3.
      std::snprintf(buf, sizeof buf, a.VType() == varSingle ? "%.7G" : "%.15G", d);
      return String(buf, buf + std::char_traits<char>::length(buf));
    }
    case varDispatch:
    case varUnknown:
    case varError:
      VBValueError(13);
    default:
      if (a.IsArray()) VBValueError(13);
      if (VarIsStr(a)) {
        // Copies directly from the text where a view can be had; other strings go through
        // VarToStr.
        StringView view;
        if (VarTryViewString(a, view)) return String(view);
      }
      return VarToStr(a);
  }
}

// The strict conversion: Null is error 94, text that is no number is error 13, Empty is 0 and True
// is -1.
double VBScriptNumber(const Variant& a) {
  if (a.IsNull()) VBValueError(94);
  if (VarIsStr(a)) {
    StringView view;
    String owned;
    // The view may point into owned, so owned has to live until the parsing is done.
    if (!VarTryViewString(a, view)) {
      owned = VarToStr(a);
      view = owned;
    }
    double d = 0;
    if (!VBValueTryNumber(view, d)) VBValueError(13);
    return d;
  }
  if (a.IsEmpty()) return 0;
  if (a.VType() == varBoolean) return a.AsBoolean() ? -1 : 0;
  if (a.VType() == varDispatch || a.VType() == varUnknown || a.VType() == varError || a.IsArray()) VBValueError(13);
  return a.AsDouble();
}

Integer VBScriptLong(const Variant& a) {
  // Integral values are range-checked in Int64 without a detour through Double.
  if (VBValueIsIntegral(a)) {
    const Int64 v = VBValueInt(a);
    if (v < std::numeric_limits<Integer>::min() || v > std::numeric_limits<Integer>::max()) VBValueError(6);
    return static_cast<Integer>(v);
  }
  const double d = VBValueRoundEven(VBScriptNumber(a));
  // The test comes after rounding: 2147483647.4 becomes 2147483647 and passes, while 2147483647.5
  // rounds to 2147483648 and is error 6. Written as a negation, it also rejects NaN, which would
  // make the cast undefined.
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) VBValueError(6);
  return static_cast<Integer>(d);
}

// Null counts as false, so a condition that compares with Null takes the false path instead of
// raising an error.
bool VBScriptTruth(const Variant& a) {
  switch (a.VType()) {
    case varNull:
    case varEmpty:
      return false;
    case varBoolean:
      return a.AsBoolean();
    default:
      if (VarIsStr(a)) {
        // The words True and False are accepted as text; other text must be a number, so "0" is
        // false and "abc" raises error 13.
        const String t = Trim(VBScriptText(a));
        if (SameText(t, u"True")) return true;
        if (SameText(t, u"False")) return false;
      }
      return VBScriptNumber(a) != 0;
  }
}

Variant VBScriptAdd(const Variant& a, const Variant& b, size_t maxLength) {
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  const bool ta = VBValueIsText(a), tb = VBValueIsText(b);
  // Text with text, or text with Empty, is joined. Text with a number is added, so "2" + "3" is
  // "23" but "2" + 3 is 5.
  if ((ta && tb) || (ta && b.IsEmpty()) || (tb && a.IsEmpty()))
    return Variant(VBValueCheckLength(VBScriptText(a) + VBScriptText(b), maxLength));
  return VBValueAddNumbers(TVBOp::Add, a, b);
}

// Unlike +, a single Null counts as empty text, and the result is Null only when both sides are.
Variant VBScriptConcat(const Variant& a, const Variant& b, size_t maxLength) {
  if (a.IsNull() && b.IsNull()) return Variant::Null();
  String text = a.IsNull() ? String() : VBScriptText(a);
  if (!b.IsNull()) {
    StringView view;
    if (VarTryViewString(b, view)) {
      // Tested before appending, so an oversized text is not built first.
      if (text.size() + view.size() > maxLength) VBValueError(7);
      text.append(view);
    } else {
      text += VBScriptText(b);
    }
  }
  return Variant(VBValueCheckLength(std::move(text), maxLength));
}

Variant VBScriptArith(TVBOp op, const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  switch (op) {
    case TVBOp::Sub:
    case TVBOp::Mul:
      return VBValueAddNumbers(op, a, b);
    case TVBOp::Div: {
      // The divisor is converted and tested first, so "abc" / 0 raises error 11, not 13.
      const double r = VBScriptNumber(b);
      if (r == 0) VBValueError(11);
      return VBValueFitDouble(VBScriptNumber(a) / r, false);
    }
    case TVBOp::IntDiv:
    case TVBOp::Mod: {
      const Integer l = VBScriptLong(a), r = VBScriptLong(b);
      if (r == 0) VBValueError(11);
      const Int64 v = op == TVBOp::IntDiv ? static_cast<Int64>(l) / r : static_cast<Int64>(l) % r;
      // Rank 2 is the ceiling here, so operands that were Doubles or dates still give a whole
      // number.
      return VBScriptFitInteger(v, std::max(VBValueRank(VBValueNumeric(a)), VBValueRank(VBValueNumeric(b))) <= 1 ? 1 : 2);
    }
    case TVBOp::Pow: {
      const double l = VBScriptNumber(a), r = VBScriptNumber(b);
      // A negative base with a fractional exponent has no real result; std::pow would return NaN.
      if (l < 0 && r != std::trunc(r)) VBValueError(5);
      return VBValueFitDouble(std::pow(l, r), false);
    }
    default:
      VBValueError(5);
  }
}

// The operands are reduced to c, which is -1, 0 or 1, and the operator then reads its answer from
// c. The literal flags matter only when one side is text and the other is not.
Variant VBScriptCompare(TVBOp op, const Variant& a, const Variant& b, bool aLiteral, bool bLiteral) {
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  const bool ta = VBValueIsText(a), tb = VBValueIsText(b);
  Integer c = 0;
  auto order = [](auto l, auto r) { return l < r ? -1 : (r < l ? 1 : 0); };
  if ((ta && tb) || (ta && b.IsEmpty()) || (tb && a.IsEmpty())) {
    const String l = VBScriptText(a), r = VBScriptText(b);
    c = order(l, r);
  } else if (ta != tb) {
    // A text against a number: as numbers when the number was written in the text, else the number is less.
    const bool numberIsLiteral = ta ? bLiteral : aLiteral;
    // With a literal, "10" > 9 compares 10 with 9. With the number in a variable the text is
    // greater whatever it says, so "5" > n holds even when n is 10.
    if (numberIsLiteral) {
      c = order(VBScriptNumber(a), VBScriptNumber(b));
    } else {
      c = ta ? 1 : -1;
    }
  } else {
    const Variant l = VBValueNumeric(a), r = VBValueNumeric(b);
    // Whole numbers are compared as Int64, so no digits are lost in a Double.
    if (std::max(VBValueRank(l), VBValueRank(r)) <= 2)
      c = order(VBValueInt(l), VBValueInt(r));
    else
      c = order(l.IsEmpty() ? 0.0 : l.VType() == varBoolean ? (l.AsBoolean() ? -1.0 : 0.0) : l.AsDouble(),
                r.IsEmpty() ? 0.0 : r.VType() == varBoolean ? (r.AsBoolean() ? -1.0 : 0.0) : r.AsDouble());
  }
  switch (op) {
    case TVBOp::Eq: return Variant(c == 0);
    case TVBOp::Ne: return Variant(c != 0);
    case TVBOp::Lt: return Variant(c < 0);
    case TVBOp::Gt: return Variant(c > 0);
    case TVBOp::Le: return Variant(c <= 0);
    default: return Variant(c >= 0);
  }
}

Variant VBScriptLogic(TVBOp op, const Variant& a, const Variant& b) {
  const bool na = a.IsNull(), nb = b.IsNull();
  if (na || nb) {
    // Null's rules: False And Null is False, True Or Null is True, anything else with Null is Null.
    const Variant& other = na ? b : a;
    // Must come first: other would be Null too, and VBScriptLong raises error 94 on that.
    if (na && nb) return Variant::Null();
    if (op == TVBOp::And && VBScriptLong(other) == 0) return VBValueIsIntegral(other) && other.VType() != varBoolean ? Variant(0) : Variant(false);
    if (op == TVBOp::Or && VBScriptLong(other) == -1) return other.VType() == varBoolean ? Variant(true) : Variant(-1);
    // Imp is decided by one side alone in two cases: Null Imp True and False Imp Null are both
    // true.
    if (op == TVBOp::Imp && na && VBScriptLong(other) == -1) return other.VType() == varBoolean ? Variant(true) : Variant(-1);
    if (op == TVBOp::Imp && nb && VBScriptLong(other) == 0) return other.VType() == varBoolean ? Variant(true) : Variant(-1);
    return Variant::Null();
  }
  // True is -1, with all bits set, so the bitwise operators give the logical answers for Booleans
  // too, while 5 And 3 is 1.
  const Integer l = VBScriptLong(a), r = VBScriptLong(b);
  Integer v = 0;
  switch (op) {
    case TVBOp::And: v = l & r; break;
    case TVBOp::Or: v = l | r; break;
    case TVBOp::Xor: v = l ^ r; break;
    case TVBOp::Eqv: v = ~(l ^ r); break;
    // Imp, written as Not l Or r.
    default: v = ~l | r; break;
  }
  if (a.VType() == varBoolean && b.VType() == varBoolean) return Variant(v != 0);
  const Integer rank = std::max(VBValueRank(VBValueNumeric(a)), VBValueRank(VBValueNumeric(b)));
  return VBScriptFitInteger(v, rank <= 1 ? 1 : 2);
}

Variant VBScriptNot(const Variant& a) {
  if (a.IsNull()) return Variant::Null();
  if (a.VType() == varBoolean) return Variant(!a.AsBoolean());
  const Variant n = VBValueNumeric(a);
  // Flips all bits, so Not 5 is -6. Booleans are answered above and stay Boolean.
  return VBScriptFitInteger(~static_cast<Int64>(VBScriptLong(n)), VBValueRank(n) <= 1 ? 1 : 2);
}

Variant VBScriptNegate(const Variant& a) {
  if (a.IsNull()) return Variant::Null();
  const Variant n = VBValueNumeric(a);
  const Integer rank = VBValueRank(n);
  // Negated in Int64, so the lowest Long, -2147483648, gives 2147483648 without overflow. For True
  // the result is 1.
  if (rank <= 2) return VBScriptFitInteger(-VBValueInt(n), rank);
  if (rank == 5) return Variant::FromDateTime(-n.AsDouble());
  return VBValueFitDouble(-n.AsDouble(), rank == 3);
}

// Narrows integer types the language does not have to Integer, or to Double when the value is too
// large: a varLongWord of 3000000000 becomes a Double. Other types pass through unchanged.
Variant VBScriptFromHost(Variant value) {
  switch (value.VType()) {
    case varInt64:
    case varLongWord:
    case varWord:
    case varShortInt:
    case varUInt64: {
      // Read unsigned, because the upper half of the UInt64 range does not fit Int64.
      if (value.VType() == varUInt64) {
        const UInt64 u = value.AsUInt64();
        return u <= static_cast<UInt64>(std::numeric_limits<Integer>::max()) ? Variant(static_cast<Integer>(u))
                                                                              : Variant(static_cast<double>(u));
      }
      const Int64 v = value.AsInt64();
      if (v >= std::numeric_limits<Integer>::min() && v <= std::numeric_limits<Integer>::max())
        return Variant(static_cast<Integer>(v));
      return Variant(static_cast<double>(v));
    }
    default:
      return value;
  }
}

}  // namespace Kestrix
