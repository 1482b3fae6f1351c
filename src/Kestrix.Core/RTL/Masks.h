// File masks by the class library's rules: `*` any run of characters, `?` one character, `[...]` one
// character of a set with ranges (`[a-f]`) or, after `!`, not of it; letters compared without case; the whole
// name must match.
#pragma once

#include <vector>

#include "RTL/SysUtils.h"

namespace Kestrix {

KX_DECLARE_EXCEPTION(EMaskException)

// A mask compiled once and matched many times. An unclosed set raises EMaskException
// "'<mask>' is an invalid mask at (<position>)".
class KX_API TMask {
 public:
  explicit TMask(StringView mask);
  bool Matches(StringView name) const;

 private:
  enum class TKind : Byte { Literal, AnyChar, AnyRun, Set };
  struct TStep {
    TKind Kind = TKind::Literal;
    bool Negate = false;
    Char Ch = 0;                                // Literal: folded character
    std::vector<std::pair<Char, Char>> Ranges;  // Set: folded ranges
  };
  bool StepMatches(const TStep& step, Char folded) const;
  std::vector<TStep> FSteps;
};

bool MatchesMask(StringView name, StringView mask);

}  // namespace Kestrix
