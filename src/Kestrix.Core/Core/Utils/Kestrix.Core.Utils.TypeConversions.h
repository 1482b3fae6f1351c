// Booleans and characters as text.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

String BooleanToString(bool b);  // "True" or "False"
String BooleanToText(bool b);
bool StringToBoolean(StringView text);  // only "TRUE" in any case is true
String BooleanToPlusMinus(bool b);
String CharToHex(Char ch);        // upper case, at least two digits
Char HexToChar(StringView text);  // exactly two hexadecimal digits

}  // namespace Kestrix
