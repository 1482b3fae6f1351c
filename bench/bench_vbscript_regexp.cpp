// The VBScript RegExp object's Global Replace over 10 MB of UTF-16 text, called as a script calls it (through
// its automation interface), against PCRE2's own pcre2_substitute with JIT and the same pattern options. Both
// sides must give the same text before they are timed. Run from an optimised build folder.
#include <cstdio>
#include <stdexcept>

#include "BenchSupport.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Builtins.h"
#include "RTL/SysUtils.h"
#include "RegexBenchText.h"

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace {

constexpr const char16_t* kPattern = u"%(\\w+)%";
constexpr const char16_t* kReplacement = u"[$1]";

// Our side: a Global RegExp and its Replace member, as the interpreter calls them.
struct TScriptRegExp {
  Ref<IDispatch> Object;
  DISPID ReplaceID = DISPID_UNKNOWN;
  TScriptRegExp() {
    Object = Supports<IDispatch>(VariantInterface(NewVBScriptBuiltinObject(u"RegExp")));
    DISPID id;
    DispatchGetIDOfName(Object.get(), u"Pattern", id);
    DispatchInvoke(Object.get(), id, DISPATCH_PROPERTYPUT, {Variant(kPattern)}, nullptr);
    DispatchGetIDOfName(Object.get(), u"Global", id);
    DispatchInvoke(Object.get(), id, DISPATCH_PROPERTYPUT, {Variant(true)}, nullptr);
    DispatchGetIDOfName(Object.get(), u"Replace", ReplaceID);
  }
  String Run(const Variant& text) {
    Variant result;
    if (DispatchInvoke(Object.get(), ReplaceID, DISPATCH_METHOD, {text, Variant(kReplacement)}, &result) != S_OK)
      throw std::runtime_error("Replace");
    return result.AsString();
  }
};

}  // namespace

int main(int argc, char** argv) {
  SetFilter(argc, argv);
  const String text = ReferenceLines(5'000'000);  // 10 MB of UTF-16
  const Variant textArg(text);
  TScriptRegExp ours;
  // The reference reads the pattern in the same dialect.
  TPcre reference(kPattern, 0, PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF,
                  PCRE2_EXTRA_ALT_BSUX);
  std::printf("subject: %zu UTF-16 code units\n\n", text.size());
  if (ours.Run(textArg) != reference.Substitute(text, kReplacement)) {
    std::printf("Global Replace: the two sides differ\n");
    return 1;
  }
  PrintHeader();
  size_t a = 0, b = 0;
  Compare("VBScript `RegExp.Replace`, Global, 10 MB, `%(\\w+)%` -> `[$1]`", "`pcre2_substitute` JIT", 1.5, 7,
          [&] { a += ours.Run(textArg).size(); }, [&] { b += reference.Substitute(text, kReplacement).size(); });
  std::printf("\n(checksums %zu %zu)\n", a % 1000, b % 1000);
  return 0;
}
