/*
 * Converts booleans and characters to and from text without keeping any state.
 */
#include "Core/Utils/Kestrix.Core.Utils.TypeConversions.h"

#include "RTL/SysUtils.h"

namespace Kestrix {

String BooleanToString(bool b) { return b ? u"True" : u"False"; }

String BooleanToText(bool b) { return BooleanToString(b); }

bool StringToBoolean(StringView text) { return AnsiUpperCase(text) == u"TRUE"; }

String BooleanToPlusMinus(bool b) { return b ? u"+" : u"-"; }

// Two digits are a minimum: 0x20AC gives "20AC", which HexToChar rejects for its length.
String CharToHex(Char ch) { return IntToHex(ch, 2); }

Char HexToChar(StringView text) {
  if (text.size() != 2) throw Exception(u"Bad format of HexStr : " + String(text));
  // The "$" prefix makes StrToInt read hexadecimal, so "1F" gives 31.
  return static_cast<Char>(StrToInt(u"$" + String(text)));
}

}  // namespace Kestrix
