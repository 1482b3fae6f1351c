// Turning a default text into the best-fitting typed value.
#pragma once

#include "RTL/Variants.h"

namespace Kestrix {

// Hexadecimal-looking texts stay texts; then a 32-bit integer (no "."), a double, a Boolean (True/False in any
// case), else the value unchanged; an empty or null result is the empty text.
Variant CreateDefaultValue(const Variant& value);

}  // namespace Kestrix
