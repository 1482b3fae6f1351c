#pragma once

#include "RTL/System.h"

namespace Kestrix {

class TUnicodeUtils {
 public:
  TUnicodeUtils() = delete;
  // The part inside the parentheses of the code page's name ("ANSI - Latin I" for 1252); "unknown" for a
  // code page we do not know, an empty text when the name has no parentheses.
  static String CodePageToString(Cardinal CodePage);
};

}  // namespace Kestrix
