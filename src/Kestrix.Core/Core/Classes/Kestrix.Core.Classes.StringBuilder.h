#pragma once

#include "RTL/StringBuilder.h"

namespace Kestrix {

// The class library's string builder with a replace that ignores case.
class TKestrixStringBuilder : public TStringBuilder {
 public:
  using TStringBuilder::TStringBuilder;
  TKestrixStringBuilder& ReplaceNoCase(StringView OldValue, StringView NewValue);
  // Only within the Count characters from StartIndex (0-based).
  TKestrixStringBuilder& ReplaceNoCase(StringView OldValue, StringView NewValue, Integer StartIndex, Integer Count);
};

}  // namespace Kestrix
