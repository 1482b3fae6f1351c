// Command lines as Windows programs read them. Projects give a program's parameters as one text; here it is
// split into argv the way a Windows program's C runtime splits its command line, and the program is started
// without a shell.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

// Splits parameter text into arguments. Blanks and tabs separate arguments outside double quotes; 2n
// backslashes before a quote give n backslashes and the quote opens or closes a quoted part; 2n+1 backslashes
// before a quote give n backslashes and a literal quote; backslashes not before a quote are literal; inside a
// quoted part two quotes give one literal quote and the part goes on; "" alone is an empty argument.
KX_API TStringDynArray SplitCommandLineArgs(StringView params);

// Splits a whole command line: the first item is the program name, which ends at the next blank or, when it
// starts with a quote, at the next quote (backslashes are not special there); the rest as above.
TStringDynArray SplitCommandLine(StringView commandLine);

// The inverse of SplitCommandLineArgs for one argument: quoted only when needed.
KX_API String QuoteCommandLineArg(StringView arg);

}  // namespace Kestrix
