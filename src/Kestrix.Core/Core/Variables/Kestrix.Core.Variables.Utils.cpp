/*
 * Parses the text of a value as a 32-bit integer, then a double, then a Boolean, and keeps the
 * value itself when none fits.
 */
#include "Core/Variables/Kestrix.Core.Variables.Utils.h"

namespace Kestrix {

Variant CreateDefaultValue(const Variant& value) {
  Variant result = value;
  // A value that has no text form (an object, an array) is left as it is.
  const TVarType vt = VarType(value);
  const bool hasText = !((vt & varArray) || vt == varUnknown || vt == varDispatch || vt == varError);
  if (hasText) {
    const String t = VarToStr(value);
    const String l = AnsiLowerCase(t);
    // This test runs before the parsers, so "$10", "x10" and "0x10" keep their text whatever the
    // number parsers would accept.
    const bool looksHex = StartsStr(u"0x", l) || (!l.empty() && (l[0] == u'x' || l[0] == u'$'));
    if (!looksHex) {
      Integer i;
      double d;
      if (t.find(u'.') == String::npos && TryStrToInt(t, i))
        result = Variant(i);
      else if (TryStrToFloat(t, d))
        result = Variant(d);
      else if (AnsiSameText(t, u"TRUE"))
        result = Variant(true);
      else if (AnsiSameText(t, u"FALSE"))
        result = Variant(false);
    }
  }
  if (VarIsEmpty(result) || VarIsNull(result) || (VarIsStr(result) && VarToStr(result).empty())) return Variant(String());
  return result;
}

}  // namespace Kestrix
