// Small helpers of the script engines.
#pragma once

#include "RTL/SysUtils.h"

namespace Kestrix {

class TStrings;

// Two language names are the same language: equal ignoring ASCII case.
bool IsScriptLanguage(StringView a, StringView b);
// The names of the entries (the part before "=", or the whole entry) joined by separator; "" for none.
String GenerateParameterString(const TStrings* params, const String& separator);

}  // namespace Kestrix
