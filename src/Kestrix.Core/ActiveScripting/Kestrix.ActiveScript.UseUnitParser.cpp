/*
 * Scans a script's lines for include comments and collects the file names they carry; the
 * language, folded once in the constructor, decides which prefix marks such a line.
 */
#include "ActiveScripting/Kestrix.ActiveScript.UseUnitParser.h"

#include "RTL/Classes.h"

namespace Kestrix {

namespace {

// The characters of an unquoted file name. "/" and "-" belong to it too: without them every Linux path
// would end at its first folder.
bool UseUnitNameChar(Char c) {
  return c == u'.' || c == u':' || c == u'\\' || c == u'_' || c == u'/' || c == u'-' || (c >= u'0' && c <= u'9') ||
         (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

}  // namespace

TUseUnitParser::TUseUnitParser(const TStrings* script, const String& language)
    : FScript(script), FLanguage(LowerCase(language)) {}

String TUseUnitParser::GetUseUnitString() const {
  return FLanguage == u"vbscript" ? String(u"'USEUNIT ") : String(u"//USEUNIT ");
}

String TUseUnitParser::GetComment(const String& language) {
  return LowerCase(language) == u"vbscript" ? String(u"'") : String(u"//");
}

void TUseUnitParser::GetUsedUnits(TStrings* list) const {
  if (!FScript || !list) return;
  const String prefix = GetUseUnitString();
  for (Integer i = 0; i < FScript->Count(); ++i) {
    const String& line = FScript->Get(i);
    if (!StartsStr(prefix, line)) continue;
    const String rest = Trim(StringView(line).substr(prefix.size()));
    String name;
    if (!rest.empty() && rest[0] == u'"') {
      const size_t close = rest.find(u'"', 1);
      // Without a closing quote the name runs to the end of the line. For `"a b.vbs" x` the
      // closing quote is at 8, so 7 characters from index 1 are taken.
      name = rest.substr(1, close == String::npos ? String::npos : close - 1);
    } else {
      // Stops at the first character outside the set, so `my file.js` gives `my`; an empty rest
      // still adds an empty name.
      size_t n = 0;
      while (n < rest.size() && UseUnitNameChar(rest[n])) ++n;
      name = rest.substr(0, n);
    }
    list->Add(name);
  }
}

}  // namespace Kestrix
