// Searches that ignore case against folding the text once and searching the folded copy: FastPosNoCase
// advancing over 200 hits in 10 MB, SmartPos backwards over 10 MB and SuperFastStringReplace ignoring case
// over 10 MB. Both sides must find the same before they are timed. Run from an optimised build folder.
#include <unicode/uchar.h>

#include <cstdio>

#include "BenchSupport.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "RTL/SysUtils.h"

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace {

constexpr size_t kUnits = 5'000'000;  // 10 MB of UTF-16

// Property-like lines with accented letters; every line holds a %Var% reference.
String Lines(size_t units) {
  String s;
  s.reserve(units + 64);
  for (int i = 0; s.size() < units; ++i)
    s += u"Line " + IntToStr(i) + u" refers to %Var% and \u00E9t\u00E9 text, Stra\u00DFe " + IntToStr(i % 7) + u"\r\n";
  return s;
}

// The references fold the whole text once, as a user would: ASCII letters only, or every character with ICU
// (one code unit at a time, so that positions stay those of the text).
String AsciiUpper(StringView s) {
  String r(s);
  for (char16_t& c : r)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return r;
}

String UnicodeUpper(StringView s) {
  String r(s);
  for (size_t i = 0; i < r.size(); ++i) {
    const char16_t c = r[i];
    if (c < 0x80) {
      if (c >= u'a' && c <= u'z') r[i] = static_cast<char16_t>(c - 32);
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < r.size() && r[i + 1] >= 0xDC00 && r[i + 1] <= 0xDFFF) {
      const UChar32 m = u_toupper(0x10000 + ((UChar32(c) - 0xD800) << 10) + (r[i + 1] - 0xDC00));
      if (m >= 0x10000) {
        r[i] = static_cast<char16_t>(0xD800 + ((m - 0x10000) >> 10));
        r[i + 1] = static_cast<char16_t>(0xDC00 + ((m - 0x10000) & 0x3FF));
      }
      ++i;
    } else {
      const UChar32 m = u_toupper(c);
      if (m < 0x10000) r[i] = static_cast<char16_t>(m);
    }
  }
  return r;
}

String ReferenceReplace(StringView source, StringView old, StringView with) {
  const String folded = UnicodeUpper(source), needle = UnicodeUpper(old);
  String r;
  r.reserve(source.size());
  size_t from = 0;
  for (size_t at = folded.find(needle); at != String::npos; at = folded.find(needle, from)) {
    r.append(source.substr(from, at - from));
    r.append(with);
    from = at + needle.size();
  }
  r.append(source.substr(from));
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  SetFilter(argc, argv);
  int failures = 0;
  auto same = [&](const char* what, bool ok) {
    if (!ok) {
      std::printf("%s: the two sides differ\n", what);
      ++failures;
    }
  };
  PrintHeader();
  size_t a = 0, b = 0;

  // 200 hits spread over the text, written in mixed case.
  String text = Lines(kUnits);
  for (size_t k = 1; k <= 200; ++k) text.replace(k * (text.size() / 201), 8, u"NeEdLe-X");
  const String needle = u"needle-x";
  auto ours = [&] {
    std::vector<Integer> hits;
    for (Integer p = FastPosNoCase(text, needle, 0, 0, 1); p; p = FastPosNoCase(text, needle, 0, 0, p + 1))
      hits.push_back(p);
    return hits;
  };
  auto reference = [&] {
    std::vector<Integer> hits;
    const String folded = AsciiUpper(text), n = AsciiUpper(needle);
    for (size_t p = folded.find(n); p != String::npos; p = folded.find(n, p + 1))
      hits.push_back(static_cast<Integer>(p) + 1);
    return hits;
  };
  if (Wanted("FastPosNoCase")) same("FastPosNoCase", ours() == reference() && ours().size() == 200);
  Compare("`FastPosNoCase` advancing over 200 hits in 10 MB", "fold once, then find", 2.0, 9,
          [&] { a += ours().size(); }, [&] { b += reference().size(); });

  // The only hit is at the start: both sides go through the whole text from its end.
  const String back = u"STRA\u00DFE-HIT " + Lines(kUnits);
  const String what = u"stra\u00DFe-hit";
  auto backReference = [&] {
    const size_t p = UnicodeUpper(back).rfind(UnicodeUpper(what));
    return p == String::npos ? 0 : static_cast<Integer>(p) + 1;
  };
  if (Wanted("SmartPos")) same("SmartPos", SmartPos(what, back, false, 1, false) == 1 && backReference() == 1);
  Compare("`SmartPos` backwards ignoring case, 10 MB", "fold once, then rfind", 1.5, 9,
          [&] { a += static_cast<size_t>(SmartPos(what, back, false, 1, false)); },
          [&] { b += static_cast<size_t>(backReference()); });

  const String source = Lines(kUnits);
  const TReplaceFlags flags{TReplaceFlag::ReplaceAll, TReplaceFlag::IgnoreCase};
  if (Wanted("SuperFastStringReplace"))
    same("SuperFastStringReplace",
         SuperFastStringReplace(source, u"%var%", u"value", flags) == ReferenceReplace(source, u"%var%", u"value"));
  Compare("`SuperFastStringReplace` ignoring case, 10 MB", "fold once, find, build", 1.5, 9,
          [&] { a += SuperFastStringReplace(source, u"%var%", u"value", flags).size(); },
          [&] { b += ReferenceReplace(source, u"%var%", u"value").size(); });

  std::printf("\n(checksums %zu %zu)\n", a % 1000, b % 1000);
  return failures == 0 ? 0 : 1;
}
