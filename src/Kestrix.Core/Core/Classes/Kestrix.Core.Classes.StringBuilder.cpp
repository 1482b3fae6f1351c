/*
 * Replaces text regardless of case by giving the inherited ReplaceIn a comparison based on
 * AnsiSameText; the short overload covers the whole length, and both return the builder for
 * chaining.
 */
#include "Core/Classes/Kestrix.Core.Classes.StringBuilder.h"

namespace Kestrix {

TKestrixStringBuilder& TKestrixStringBuilder::ReplaceNoCase(StringView OldValue, StringView NewValue) {
  return ReplaceNoCase(OldValue, NewValue, 0, Length());
}

TKestrixStringBuilder& TKestrixStringBuilder::ReplaceNoCase(StringView OldValue, StringView NewValue,
                                                            Integer StartIndex, Integer Count) {
  ReplaceIn(OldValue, NewValue, StartIndex, Count, [](StringView a, StringView b) { return AnsiSameText(a, b); });
  return *this;
}

}  // namespace Kestrix
