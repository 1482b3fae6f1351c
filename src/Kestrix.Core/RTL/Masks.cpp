/*
 * Compiles a file mask into a list of steps and matches whole names against it. The constructor
 * folds literals and set bounds with FoldNameChar, and Matches folds each name character the same
 * way, so both sides compare in one form. Matching keeps its position in locals and changes
 * nothing in the mask.
 */
#include "RTL/Masks.h"

#include "RTL/NameFold.h"

namespace Kestrix {

namespace {

[[noreturn]] void InvalidMask(StringView mask, size_t index) {
  // The index counts from 0 and the message from 1: "ab[c" reports position 3, its opening
  // bracket.
  throw EMaskException(u"'" + String(mask) + u"' is an invalid mask at (" + IntToStr(static_cast<Int64>(index) + 1) +
                       u")");
}

}  // namespace

TMask::TMask(StringView mask) {
  for (size_t i = 0; i < mask.size(); ++i) {
    const Char c = mask[i];
    TStep step;
    if (c == u'*') {
      // Runs of stars are one star.
      if (!FSteps.empty() && FSteps.back().Kind == TKind::AnyRun) continue;
      step.Kind = TKind::AnyRun;
    } else if (c == u'?') {
      step.Kind = TKind::AnyChar;
    } else if (c == u'[') {
      const size_t start = i;
      step.Kind = TKind::Set;
      ++i;
      // Only directly after the bracket does the mark negate; later in the set it is an ordinary
      // member.
      if (i < mask.size() && mask[i] == u'!') {
        step.Negate = true;
        ++i;
      }
      bool closed = false;
      while (i < mask.size()) {
        // The first bracket closes the set, even at once: "[]" matches no character and "[!]"
        // matches any one.
        if (mask[i] == u']') {
          closed = true;
          break;
        }
        const Char lo = mask[i];
        // A dash just before the closing bracket is a plain member: "[a-]" holds "a" and "-".
        if (i + 2 < mask.size() && mask[i + 1] == u'-' && mask[i + 2] != u']') {
          Char a = FoldNameChar(lo), b = FoldNameChar(mask[i + 2]);
          // Reversed bounds are accepted: "[f-a]" equals "[a-f]".
          if (a > b) std::swap(a, b);
          step.Ranges.emplace_back(a, b);
          i += 3;
        } else {
          step.Ranges.emplace_back(FoldNameChar(lo), FoldNameChar(lo));
          ++i;
        }
      }
      if (!closed) InvalidMask(mask, start);
    } else {
      step.Kind = TKind::Literal;
      step.Ch = FoldNameChar(c);
    }
    FSteps.push_back(std::move(step));
  }
}

bool TMask::StepMatches(const TStep& step, Char folded) const {
  switch (step.Kind) {
    case TKind::Literal:
      return step.Ch == folded;
    case TKind::AnyChar:
      return true;
    case TKind::Set: {
      bool in = false;
      for (const auto& r : step.Ranges)
        if (folded >= r.first && folded <= r.second) {
          in = true;
          break;
        }
      return in != step.Negate;
    }
    case TKind::AnyRun:
      // Matches handles stars itself before calling here.
      break;
  }
  return false;
}

bool TMask::Matches(StringView name) const {
  // Every step but the star takes one character, so the last star is the only place to go back to.
  size_t n = 0, s = 0;
  size_t starStep = SIZE_MAX, starName = 0;
  while (n < name.size()) {
    if (s < FSteps.size() && FSteps[s].Kind == TKind::AnyRun) {
      // The star first takes nothing; its place is kept for retries.
      starStep = s++;
      starName = n;
    } else if (s < FSteps.size() && StepMatches(FSteps[s], FoldNameChar(name[n]))) {
      ++s;
      ++n;
    } else if (starStep != SIZE_MAX) {
      // The star takes one more character and the steps after it start again: "*ab" on "aab" fails
      // at the second "a", then matches from there.
      s = starStep + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (s < FSteps.size() && FSteps[s].Kind == TKind::AnyRun) ++s;
  // Steps left over need characters the name no longer has, so "ab?" rejects "ab".
  return s == FSteps.size();
}

bool MatchesMask(StringView name, StringView mask) { return TMask(mask).Matches(name); }

}  // namespace Kestrix
