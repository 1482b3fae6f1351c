// What the VBScript interpreter and its library share: the run-time error, the error texts, the built-in
// functions, constants and classes (one immutable table for every engine, so branches need no lock), and what
// a built-in may ask of the engine that calls it.
#pragma once

#include <span>

#include "RTL/SysUtils.h"
#include "RTL/Variants.h"

namespace Kestrix {

// A run-time error: the interpreter turns it into Err. An empty description reads the language's text of the
// number; an empty source reads the interpreter's own.
class EVBScriptRuntimeError : public Exception {
 public:
  explicit EVBScriptRuntimeError(Integer number, String description = {}, String source = {});
  const char16_t* ClassName() const noexcept override { return u"EVBScriptRuntimeError"; }
  Integer Number() const noexcept { return FNumber; }
  const String& Source() const noexcept { return FSource; }

 private:
  Integer FNumber;
  String FSource;
};

// The language's text of a run-time error number; "Unknown runtime error" for a number without one.
String VBScriptRuntimeErrorText(Integer number);

// The state of Rnd: one per engine, so branches share nothing.
struct TVBScriptRandom {
  Cardinal Seed = 0x50000;
};

// What a built-in asks of the engine that calls it.
class IVBScriptBuiltinHost {
 public:
  virtual ~IVBScriptBuiltinHost() = default;
  // Eval: the text in expression mode, in the scope of the call.
  virtual Variant Eval(const String& text) = 0;
  // Execute (in the scope of the call) and ExecuteGlobal (at script level); the procedures ExecuteGlobal
  // defines join the host's call by name.
  virtual void Execute(const String& text, bool global) = 0;
  // CreateObject of any ProgID but "VBScript.RegExp": the class registry, else 429 naming the ProgID.
  virtual Variant CreateObject(const String& progID) = 0;
  // The class of a script class instance; empty for any other value.
  virtual String ClassNameOf(const Variant& value) = 0;
  // The longest text (UTF-16 units) or array (elements) the engine builds; longer is error 7.
  virtual size_t MaxLength() const = 0;
  virtual TVBScriptRandom& Random() = 0;
  // Raises the interrupt when one was asked for; a built-in that loops long calls it.
  virtual void CheckInterrupt() = 0;
};

// The HRESULT that carries a run-time error number out of an automation call (as DISP_E_EXCEPTION's scode),
// and the number back from it; 0 for a code of another kind. A number outside 1..65535 (vbObjectError + n)
// already is an HRESULT and is carried as it is.
constexpr HRESULT VBScriptErrorHResult(Integer number) {
  return number > 0 && number <= 0xFFFF ? static_cast<HRESULT>(0x800A0000u | static_cast<Cardinal>(number))
                                        : static_cast<HRESULT>(number);
}
constexpr Integer VBScriptErrorNumberOf(HRESULT code) {
  return (static_cast<Cardinal>(code) & 0xFFFF0000u) == 0x800A0000u ? static_cast<Integer>(code & 0xFFFF) : 0;
}

// MaxArgs of a built-in that takes any number of arguments (Array).
constexpr Byte cVBScriptAnyArgCount = 255;

// One built-in function. An argument the script left out arrives as VarAsError(DISP_E_PARAMNOTFOUND).
using TVBScriptBuiltinEntry = Variant (*)(IVBScriptBuiltinHost& host, std::span<const Variant> args);
struct TVBScriptBuiltin {
  const char16_t* Name;
  Byte MinArgs;
  Byte MaxArgs;
  TVBScriptBuiltinEntry Entry;
};

// The built-in of a name, ignoring case; nil when there is none.
const TVBScriptBuiltin* FindVBScriptBuiltin(StringView name);
// Calls it: a wrong argument count is 450 naming the function, as the language reports it when the call runs.
Variant CallVBScriptBuiltin(const TVBScriptBuiltin& builtin, IVBScriptBuiltinHost& host,
                            std::span<const Variant> args);
// The value of a built-in constant, ignoring case; nil when there is none. Assigning one is 501.
const Variant* FindVBScriptConstant(StringView name);
// A new object of a built-in class ("RegExp") for New; Empty when the name is no built-in class.
Variant NewVBScriptBuiltinObject(StringView className);

}  // namespace Kestrix
