// Feeds arbitrary text, as UTF-8 and as raw UTF-16 units, to the VBScript built-ins that parse text (CDate,
// IsDate, DateValue, TimeValue, CDbl, IsNumeric) and to a RegExp as pattern and as replacement template. A
// crash, a hang, an error other than a run-time error, or IsNumeric and CDbl disagreeing is a finding.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Builtins.h"
#include "FuzzTexts.h"

using namespace Kestrix;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

class TFuzzHost : public IVBScriptBuiltinHost {
 public:
  Variant Eval(const String&) override { return Variant(); }
  void Execute(const String&, bool) override {}
  Variant CreateObject(const String&) override { throw EVBScriptRuntimeError(429); }
  String ClassNameOf(const Variant&) override { return String(); }
  size_t MaxLength() const override { return 1 << 20; }
  TVBScriptRandom& Random() override { return FRandom; }
  void CheckInterrupt() override {}

 private:
  TVBScriptRandom FRandom;
};

// The error number of a call, 0 when it returned.
Integer Run(TFuzzHost& host, const char16_t* name, std::vector<Variant> args, Variant* result = nullptr) {
  try {
    const Variant r = CallVBScriptBuiltin(*FindVBScriptBuiltin(name), host, args);
    if (result) *result = r;
    return 0;
  } catch (const EVBScriptRuntimeError& e) {
    return e.Number();
  } catch (...) {
    std::abort();
  }
}

HRESULT Invoke(IDispatch* object, const char16_t* name, Word flags, std::vector<Variant> args) {
  DISPID id = DISPID_UNKNOWN;
  Check(DispatchGetIDOfName(object, name, id) == S_OK);
  Variant result;
  TExcepInfo info;
  const HRESULT hr = DispatchInvoke(object, id, flags, std::move(args), &result, &info);
  Check(hr == S_OK || (hr == DISP_E_EXCEPTION && VBScriptErrorNumberOf(info.scode) != 0));
  return hr;
}

void Shake(const String& text) {
  TFuzzHost host;
  const Variant v(text);
  for (const char16_t* name : {u"CDate", u"DateValue", u"TimeValue"}) Run(host, name, {v});
  Variant isDate, isNumeric;
  Check(Run(host, u"IsDate", {v}, &isDate) == 0);
  Check(Run(host, u"IsNumeric", {v}, &isNumeric) == 0);
  Check(isNumeric.AsBoolean() == (Run(host, u"CDbl", {v}) == 0));
  if (isDate.AsBoolean()) Check(Run(host, u"CDate", {v}) == 0);

  // The text as a pattern, and as a template for a pattern that always matches.
  Variant re;
  Check(Run(host, u"CreateObject", {Variant(u"VBScript.RegExp")}, &re) == 0);
  const Ref<IDispatch> d = Supports<IDispatch>(VariantInterface(re));
  Check(d != nullptr);
  Invoke(d.get(), u"Global", DISPATCH_PROPERTYPUT, {Variant(true)});
  Invoke(d.get(), u"Pattern", DISPATCH_PROPERTYPUT, {v});
  Invoke(d.get(), u"Execute", DISPATCH_METHOD, {Variant(u"abc 123 \u00E9\U0001F600 abc")});
  Invoke(d.get(), u"Pattern", DISPATCH_PROPERTYPUT, {Variant(u"(b)(c)?")});
  Invoke(d.get(), u"Replace", DISPATCH_METHOD, {Variant(u"abc ab"), v});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const String& text : FuzzInputTexts(data, size)) Shake(text);
  return 0;
}
