// Text and console helpers of the command-line library.
#pragma once

#include "RTL/System.h"

namespace Kestrix::CommandLine {

class KX_API TStringUtils {
 public:
  TStringUtils() = delete;
  // The pieces between occurrences of separator, empty pieces dropped, plus the text after the last one.
  static TStringDynArray Split(StringView text, StringView separator);
};

// The column count of the terminal on standard output, or 2147483647 (no wrapping) when it is none.
Integer GetConsoleWidth();

}  // namespace Kestrix::CommandLine
