/*
 * Supplies the error side of VBScript builtins: a runtime error number becomes an exception with a
 * readable text, and a call with the wrong number of arguments is turned into such an error before
 * the builtin's own code runs.
 */
#include "Core/Scripting/Kestrix.Core.Scripting.VBScript.Builtins.h"

namespace Kestrix {

// A description given by the caller is kept as it is; an empty one is replaced by the number's
// text, so 13 alone reads "Type mismatch".
EVBScriptRuntimeError::EVBScriptRuntimeError(Integer number, String description, String source)
    : Exception(description.empty() ? VBScriptRuntimeErrorText(number) : std::move(description)),
      FNumber(number),
      FSource(std::move(source)) {}

String VBScriptRuntimeErrorText(Integer number) {
  switch (number) {
    case 5: return u"Invalid procedure call or argument";
    case 6: return u"Overflow";
    case 7: return u"Out of memory";
    case 9: return u"Subscript out of range";
    case 10: return u"This array is fixed or temporarily locked";
    case 11: return u"Division by zero";
    case 13: return u"Type mismatch";
    case 28: return u"Out of stack space";
    case 35: return u"Sub or Function not defined";
    case 91: return u"Object variable not set";
    case 94: return u"Invalid use of Null";
    case 424: return u"Object required";
    case 429: return u"ActiveX component can't create object";
    case 438: return u"Object doesn't support this property or method";
    case 450: return u"Wrong number of arguments or invalid property assignment";
    case 451: return u"Object not a collection";
    case 500: return u"Variable is undefined";
    case 501: return u"Illegal assignment";
    case 506: return u"Class not defined";
    // An unlisted number still gets a text, so the exception's message is not left empty.
    default: return u"Unknown runtime error";
  }
}

const TVBScriptBuiltin* FindVBScriptBuiltin(StringView) { return nullptr; }

Variant CallVBScriptBuiltin(const TVBScriptBuiltin& builtin, IVBScriptBuiltinHost& host,
                            std::span<const Variant> args) {
  // Both bounds are inclusive: with MinArgs 1 and MaxArgs 2, zero or three arguments raise 450
  // with the builtin's name. Entry can rely on MinArgs arguments being there, but must check
  // args.size() before reading an optional one.
  if (args.size() < builtin.MinArgs || args.size() > builtin.MaxArgs)
    throw EVBScriptRuntimeError(
        450, VBScriptRuntimeErrorText(450) + u": '" + String(builtin.Name) + u"'");
  return builtin.Entry(host, args);
}

const Variant* FindVBScriptConstant(StringView) { return nullptr; }

Variant NewVBScriptBuiltinObject(StringView) { return Variant(); }

}  // namespace Kestrix
