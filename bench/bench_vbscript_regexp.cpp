// The VBScript RegExp object's Global Replace over 10 MB of UTF-16 text, called as a script calls it (through
// its automation interface), against PCRE2's own pcre2_substitute with JIT and the same pattern options. Both
// sides must give the same text before they are timed. Run from an optimised build folder.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <cstdio>
#include <stdexcept>

#include "BenchSupport.h"
#include "Core/Scripting/Kestrix.Core.Scripting.DispatchBase.h"
#include "Core/Scripting/Kestrix.Core.Scripting.VBScript.Builtins.h"
#include "RTL/SysUtils.h"
#include "RegexBenchText.h"

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace {

constexpr const char16_t* kPattern = u"%(\\w+)%";
constexpr const char16_t* kReplacement = u"[$1]";

// The reference: the pattern in the same dialect, compiled once and JIT-compiled.
struct TSubstitute {
  pcre2_code* Code = nullptr;
  pcre2_match_data* Data = nullptr;
  TSubstitute() {
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(cc, PCRE2_NEWLINE_ANY);
    pcre2_set_compile_extra_options(cc, PCRE2_EXTRA_ALT_BSUX);
    int error = 0;
    PCRE2_SIZE offset = 0;
    const String p(kPattern);
    Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.data()), p.size(),
                         PCRE2_UTF | PCRE2_NEVER_BACKSLASH_C | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                             PCRE2_MATCH_UNSET_BACKREF,
                         &error, &offset, cc);
    pcre2_compile_context_free(cc);
    if (!Code) throw std::runtime_error("pattern");
    pcre2_jit_compile(Code, PCRE2_JIT_COMPLETE);
    Data = pcre2_match_data_create_from_pattern(Code, nullptr);
  }
  ~TSubstitute() {
    pcre2_match_data_free(Data);
    pcre2_code_free(Code);
  }
  String Run(StringView s) {
    const String replacement(kReplacement);
    String out(s.size() + s.size() / 4, u'\0');
    for (;;) {
      PCRE2_SIZE len = out.size();
      const int rc = pcre2_substitute(
          Code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0,
          PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_NO_UTF_CHECK, Data, nullptr,
          reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(),
          reinterpret_cast<PCRE2_UCHAR*>(out.data()), &len);
      if (rc == PCRE2_ERROR_NOMEMORY) {
        out.resize(len);
        continue;
      }
      if (rc < 0) throw std::runtime_error("substitute");
      out.resize(len);
      return out;
    }
  }
};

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
  TSubstitute reference;
  std::printf("subject: %zu UTF-16 code units\n\n", text.size());
  if (ours.Run(textArg) != reference.Run(text)) {
    std::printf("Global Replace: the two sides differ\n");
    return 1;
  }
  PrintHeader();
  size_t a = 0, b = 0;
  Compare("VBScript `RegExp.Replace`, Global, 10 MB, `%(\\w+)%` -> `[$1]`", "`pcre2_substitute` JIT", 1.5, 7,
          [&] { a += ours.Run(textArg).size(); }, [&] { b += reference.Run(text).size(); });
  std::printf("\n(checksums %zu %zu)\n", a % 1000, b % 1000);
  return 0;
}
