// Regular expressions against PCRE2 used directly with its JIT: the match loop over 50 MB of UTF-16 text (shared
// with the expression, searched again or once, and copied by it), replace-all over that text, IsMatch with a hit near the start of that
// text, and the static Replace on 10,000 small texts.
// Both sides must give the same figures before they are timed. Run from an optimised build folder.
#include <cstdio>

#include "BenchSupport.h"
#include "Libraries/RegularExpression/Kestrix.RegularExpression.h"
#include "RTL/SysUtils.h"
#include "RegexBenchText.h"

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace {

constexpr const char16_t* kPattern = u"%(\\w+)%";
constexpr const char16_t* kReplacement = u"[$1]";

const std::shared_ptr<const String>& Big() {
  static const auto text = std::make_shared<const String>(ReferenceLines(25'000'000));  // 50 MB of UTF-16
  return text;
}

// Sum of the positions and lengths of every match: what both match loops compute. A String subject is
// matched as a StringView, which the expression copies; a shared one is held as it is.
template <class Subject>
size_t OursMatchLoop(IRegularExpression& re, const Subject& text) {
  size_t sum = 0;
  for (Ref<IMatch> m = re.Match(text); m->Success(); m = m->NextMatch())
    sum += static_cast<size_t>(m->Index() - 1 + m->Length());
  return sum;
}

size_t ReferenceMatchLoop(TPcre& pcre, const String& text) {
  size_t sum = 0, start = 0;
  while (pcre.Match(text, start) > 0) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(pcre.Data);
    sum += ov[0] + (ov[1] - ov[0]);
    start = ov[1];
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  SetFilter(argc, argv);
  const auto& shared = Big();
  const String& text = *shared;
  auto re = RegEx::NewRegularExpression(kPattern);
  TPcre pcre(kPattern, PCRE2_NOTEMPTY);
  int failures = 0;
  auto same = [&](const char* what, bool ok) {
    if (!ok) {
      std::printf("%s: the two sides differ\n", what);
      ++failures;
    }
  };

  std::printf("subject: %zu UTF-16 code units\n\n", text.size());
  PrintHeader();

  size_t a = 0, b = 0;
  if (Wanted("match loop")) {
    const size_t expected = ReferenceMatchLoop(pcre, text);
    same("match loop", OursMatchLoop(*re, shared) == expected && OursMatchLoop(*re, text) == expected);
  }
  Compare("`TRegEx` match loop (`Match`/`NextMatch`), 50 MB, `%(\\w+)%`, shared subject", "PCRE2 JIT", 1.5, 5,
          [&] { a += OursMatchLoop(*re, shared); }, [&] { b += ReferenceMatchLoop(pcre, text); });
  // The expression checks a shared text for lone surrogates once while it holds it: two equal texts in turn show
  // the loop of a text searched once, check included.
  const char* once = "`TRegEx` match loop, 50 MB, `%(\\w+)%`, shared subject searched once";
  const auto other = Wanted(once) ? std::make_shared<const String>(text) : shared;
  int turn = 0;
  Compare(once, "PCRE2 JIT", 1.5, 5,
          [&] { a += OursMatchLoop(*re, ++turn % 2 ? other : shared); }, [&] { b += ReferenceMatchLoop(pcre, text); });
  Compare("`TRegEx` match loop, 50 MB, `%(\\w+)%`, subject copied by `Match(StringView)`", "PCRE2 JIT", 1.5, 5,
          [&] { a += OursMatchLoop(*re, text); }, [&] { b += ReferenceMatchLoop(pcre, text); });

  // A hit near the start: the work must not grow with the text behind it.
  const String nearStart = u"no reference in this first line\r\n" + text;
  if (Wanted("IsMatch")) same("IsMatch", re->IsMatch(nearStart) && pcre.Match(nearStart, 0) > 0);
  constexpr int kCalls = 10'000;
  Compare("`IsMatch`, first hit near the start of 50 MB (10,000 calls)", "PCRE2 JIT", 2.0, 7,
          [&] {
            for (int i = 0; i < kCalls; ++i) a += re->IsMatch(nearStart);
          },
          [&] {
            for (int i = 0; i < kCalls; ++i) b += pcre.Match(nearStart, 0) > 0;
          });

  if (Wanted("replace-all"))
    same("replace-all", re->Replace(text, kReplacement) == pcre.Substitute(text, kReplacement));
  Compare("replace-all over 50 MB", "`pcre2_substitute` JIT", 1.5, 5,
          [&] { a += re->Replace(text, kReplacement).size(); },
          [&] { b += pcre.Substitute(text, kReplacement).size(); });

  // Small texts through the static entry point, which compiles nothing it has compiled before.
  std::vector<String> small;
  for (int i = 0; i < 10'000; ++i) small.push_back(ReferenceLines(40 + i % 40));
  bool equal = true;
  for (const String& s : small)
    if (Wanted("static"))
      equal = equal && RegEx::Replace(s, kPattern, kReplacement) == pcre.Substitute(s, kReplacement);
  same("static Replace", equal);
  Compare("static `RegEx::Replace` on 10,000 small texts", "`pcre2_substitute` JIT, compiled once", 1.5, 9,
          [&] {
            for (const String& s : small) a += RegEx::Replace(s, kPattern, kReplacement).size();
          },
          [&] {
            for (const String& s : small) b += pcre.Substitute(s, kReplacement).size();
          });

  std::printf("\n(checksums %zu %zu)\n", a % 1000, b % 1000);
  return failures == 0 ? 0 : 1;
}
