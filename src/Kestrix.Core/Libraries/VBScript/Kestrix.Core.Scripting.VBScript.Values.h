// The VBScript language's rules over the class library's Variant: arithmetic with Integer -> Long -> Double
// promotion, "+" and "&" on texts, comparison with the literal rule, the logical operators with Null's rules,
// and numbers as text. Objects reach these only as their default values; errors are EVBScriptRuntimeError.
#pragma once

#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Compiler.h"

namespace Kestrix {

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
