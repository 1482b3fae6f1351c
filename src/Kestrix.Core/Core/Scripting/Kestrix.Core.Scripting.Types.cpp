/*
 * Compares script language names and reduces a list of name=value entries to its names.
 */
#include "Core/Scripting/Kestrix.Core.Scripting.Types.h"

#include "RTL/Classes.h"

namespace Kestrix {

bool IsScriptLanguage(StringView a, StringView b) { return SameText(a, b); }

String GenerateParameterString(const TStrings* params, const String& separator) {
  String result;
  if (!params) return result;
  for (Integer i = 0; i < params->GetCount(); ++i) {
    const String& entry = params->Get(i);
    // Only the first "=" cuts: "A=1=2" and "B" joined by ", " give "A, B".
    const size_t eq = entry.find(u'=');
    if (i > 0) result += separator;
    result += eq == String::npos ? entry : entry.substr(0, eq);
  }
  return result;
}

}  // namespace Kestrix
