// What the regular expression benchmarks share: their subject text (property-like lines with one %Var%
// reference each, accented letters and now and then a character outside the BMP) and their reference, PCRE2
// used directly with its JIT.
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <stdexcept>

#include "RTL/SysUtils.h"

namespace Kestrix::Bench {

inline String ReferenceLines(size_t units) {
  String s;
  s.reserve(units + 64);
  for (int i = 0; s.size() < units; ++i) {
    s += u"Line " + IntToStr(i) + u" refers to %Var" + IntToStr(i % 100) + u"% and \u00E9t\u00E9 text";
    if (i % 100 == 0) s += u" \U0001F600";
    s += u"\r\n";
  }
  return s;
}

// The pattern compiled once with the options our side gives it, and JIT-compiled. matchOptions go to every
// match (PCRE2_NOTEMPTY where our side finds no empty matches); compileOptions and extraOptions are added to
// the UTF mode.
struct TPcre {
  pcre2_code* Code = nullptr;
  pcre2_match_data* Data = nullptr;
  uint32_t MatchOptions = 0;
  explicit TPcre(const char16_t* pattern, uint32_t matchOptions, uint32_t compileOptions = 0,
                 uint32_t extraOptions = 0)
      : MatchOptions(matchOptions) {
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(cc, PCRE2_NEWLINE_ANY);
    if (extraOptions) pcre2_set_compile_extra_options(cc, extraOptions);
    int error = 0;
    PCRE2_SIZE offset = 0;
    const String p(pattern);
    Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.data()), p.size(),
                         PCRE2_UTF | PCRE2_NEVER_BACKSLASH_C | compileOptions, &error, &offset, cc);
    pcre2_compile_context_free(cc);
    if (!Code) throw std::runtime_error("pattern");
    pcre2_jit_compile(Code, PCRE2_JIT_COMPLETE);
    Data = pcre2_match_data_create_from_pattern(Code, nullptr);
  }
  TPcre(const TPcre&) = delete;
  TPcre& operator=(const TPcre&) = delete;
  ~TPcre() {
    pcre2_match_data_free(Data);
    pcre2_code_free(Code);
  }
  int Match(StringView s, size_t start) {
    return pcre2_match(Code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), start,
                       MatchOptions | PCRE2_NO_UTF_CHECK, Data, nullptr);
  }
  String Substitute(StringView s, StringView replacement) {
    String out(s.size() + s.size() / 4, u'\0');
    for (;;) {
      PCRE2_SIZE len = out.size();
      const int rc = pcre2_substitute(
          Code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0,
          PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | MatchOptions | PCRE2_NO_UTF_CHECK, Data,
          nullptr, reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(),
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

}  // namespace Kestrix::Bench
