// The subject text of the regular expression benchmarks: property-like lines with one %Var% reference each,
// accented letters and now and then a character outside the BMP.
#pragma once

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

}  // namespace Kestrix::Bench
