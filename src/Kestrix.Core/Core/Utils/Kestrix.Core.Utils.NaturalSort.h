// Natural order for file names and other texts that carry numbers: file2 before file10.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

// Negative, 0 or positive. Runs of the digits 0-9 compare by value and sort before other text; other text
// compares ignoring ASCII case.
KX_API Integer XPSortCompareStrings(StringView a, StringView b);

}  // namespace Kestrix
