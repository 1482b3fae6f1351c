// The VBScript language's rules over the class library's Variant: arithmetic with Integer -> Long -> Double
// promotion, "+" and "&" on texts, comparison with the literal rule, the logical operators with Null's rules,
// and numbers as text. Objects reach these only as their default values; errors are EVBScriptRuntimeError.
#pragma once

#include <cmath>
#include <limits>

#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Compiler.h"

namespace Kestrix {

// An integer result in the narrowest type the operands allow: Integer for rank 1 (Integer, Byte, Boolean or
// Empty operands), else Long, and a Double beyond Long.
inline Variant VBScriptFitInteger(Int64 value, Integer rank) {
  if (rank <= 1 && value >= -32768 && value <= 32767) return Variant(static_cast<std::int16_t>(value));
  if (value >= std::numeric_limits<Integer>::min() && value <= std::numeric_limits<Integer>::max())
    return Variant(static_cast<Integer>(value));
  return Variant(static_cast<double>(value));
}

// "+", "-", "*" and the comparisons of two Integers, Longs or Doubles, the values loops count and sum with,
// without the general functions' conversions; false (result untouched) for anything else, and for a Double
// result out of range, which the general functions decide (and fail). result may be one of the operands.
inline bool VBScriptTryQuick(TVBOp op, const Variant& a, const Variant& b, Variant& result) {
  const TVarType ta = a.VType(), tb = b.VType();
  const bool ia = ta == varSmallint || ta == varInteger, ib = tb == varSmallint || tb == varInteger;
  if (ia && ib) {
    const Int64 l = a.AsInt64(), r = b.AsInt64();
    const Integer rank = ta == varSmallint && tb == varSmallint ? 1 : 2;
    switch (op) {
      case TVBOp::Add: result = VBScriptFitInteger(l + r, rank); return true;
      case TVBOp::Sub: result = VBScriptFitInteger(l - r, rank); return true;
      case TVBOp::Mul: result = VBScriptFitInteger(l * r, rank); return true;  // within 2^62: exact
      case TVBOp::Eq: result = Variant(l == r); return true;
      case TVBOp::Ne: result = Variant(l != r); return true;
      case TVBOp::Lt: result = Variant(l < r); return true;
      case TVBOp::Gt: result = Variant(l > r); return true;
      case TVBOp::Le: result = Variant(l <= r); return true;
      case TVBOp::Ge: result = Variant(l >= r); return true;
      default: return false;
    }
  }
  if (!(ia || ta == varDouble) || !(ib || tb == varDouble)) return false;
  const double l = a.AsDouble(), r = b.AsDouble();
  double v;
  switch (op) {
    case TVBOp::Add: v = l + r; break;
    case TVBOp::Sub: v = l - r; break;
    case TVBOp::Mul: v = l * r; break;
    // Ordered as the general comparison orders: neither less than the other is equal.
    case TVBOp::Eq: result = Variant(!(l < r) && !(r < l)); return true;
    case TVBOp::Ne: result = Variant(l < r || r < l); return true;
    case TVBOp::Lt: result = Variant(l < r); return true;
    case TVBOp::Gt: result = Variant(r < l); return true;
    case TVBOp::Le: result = Variant(!(r < l)); return true;
    case TVBOp::Ge: result = Variant(!(l < r)); return true;
    default: return false;
  }
  if (!std::isfinite(v)) return false;
  result = Variant(v);
  return true;
}

// "+": two texts concatenate, a text and a number add (13 unless the text is numeric); Null propagates.
// maxLength bounds a text built here (7 beyond).
Variant VBScriptAdd(const Variant& a, const Variant& b, size_t maxLength);
// "&": texts of both; Null only when both are Null.
Variant VBScriptConcat(const Variant& a, const Variant& b, size_t maxLength);
// Sub, Mul, Div, IntDiv, Mod, Pow.
Variant VBScriptArith(TVBOp op, const Variant& a, const Variant& b);
// Eq ... Ge. A literal side (a number written in the text, or a constant) makes a text compare as a number;
// otherwise a number is less than any text.
Variant VBScriptCompare(TVBOp op, const Variant& a, const Variant& b, bool aLiteral, bool bLiteral);
// And, Or, Xor, Eqv, Imp: Booleans stay Booleans, anything else is bitwise on Long.
Variant VBScriptLogic(TVBOp op, const Variant& a, const Variant& b);
Variant VBScriptNot(const Variant& a);
Variant VBScriptNegate(const Variant& a);
// A condition: Null and Empty are false.
bool VBScriptTruth(const Variant& a);
// The value as text: Empty is "", Null is 94, numbers with 15 digits ("1E+20").
String VBScriptText(const Variant& a);
// The value as a number; 13 when it is none.
double VBScriptNumber(const Variant& a);
// Rounded to Long (halves to even); 6 outside its range.
Integer VBScriptLong(const Variant& a);
// A host value in the language's types: integer kinds the language lacks become Long when they fit, else
// Double.
Variant VBScriptFromHost(Variant value);

}  // namespace Kestrix
