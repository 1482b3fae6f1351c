#include "Core/Utils/Kestrix.Core.Utils.NaturalSort.h"

#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

inline bool IsDigit(Char c) { return c >= u'0' && c <= u'9'; }

// The chunk at i: a maximal run of digits or of other characters.
StringView Chunk(StringView s, size_t i) {
  const bool digits = IsDigit(s[i]);
  size_t j = i + 1;
  while (j < s.size() && IsDigit(s[j]) == digits) ++j;
  return s.substr(i, j - i);
}

StringView SkipZeros(StringView s) {
  size_t k = 0;
  while (k < s.size() && s[k] == u'0') ++k;
  return s.substr(k);
}

}  // namespace

Integer XPSortCompareStrings(StringView a, StringView b) {
  size_t i = 0, j = 0;
  for (;;) {
    // Exhaustion is only seen at chunk boundaries.
    const bool endA = i >= a.size(), endB = j >= b.size();
    if (endA && endB) return 0;
    if (endA) return 1;
    if (endB) return -1;
    const StringView ca = Chunk(a, i), cb = Chunk(b, j);
    const bool da = IsDigit(ca[0]), db = IsDigit(cb[0]);
    if (da != db) return da ? -1 : 1;
    if (!da) {
      if (const Integer r = CompareText(ca, cb)) return r;
    } else {
      const StringView va = SkipZeros(ca), vb = SkipZeros(cb);
      if (va.size() != vb.size()) return static_cast<Integer>(va.size()) - static_cast<Integer>(vb.size());
      if (const Integer r = CompareText(va, vb)) return r;
      // Equal values: more leading zeros first.
      if (ca.size() != cb.size()) return static_cast<Integer>(cb.size()) - static_cast<Integer>(ca.size());
    }
    i += ca.size();
    j += cb.size();
  }
}

}  // namespace Kestrix
