// A character cursor over one text with skip and collect operations. The cursor is 1-based; it is at the
// end (EOL) once it is past the last character. Line breaks are ordinary characters.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

struct IStringTokeniser : virtual IInterface {
  KX_INTERFACE_NOGUID(IStringTokeniser)
  virtual String GetText() = 0;
  virtual void SetText(StringView S) = 0;
  virtual void Reset() = 0;
  virtual void SkipBlanks() = 0;
  virtual String SkipToToken(Char AToken) = 0;
  virtual String SkipToToken(StringView ATokens) = 0;
  virtual String SkipToEOL() = 0;
  virtual Char NextToken() = 0;
  virtual Char Token() = 0;
  virtual void CheckToken(Char AToken) = 0;
  virtual bool EOL() = 0;
  virtual String RemainingString() = 0;
  virtual Integer GetPosition() = 0;
  virtual Char PeekNextToken() = 0;
  virtual String SkipToTokenEx(Char AToken, bool PreserveWhitespace) = 0;
  virtual String SkipToTokenEx(StringView ATokens, bool PreserveWhitespace) = 0;
  virtual String SkipToString(StringView s, bool includeStr) = 0;
};

Ref<IStringTokeniser> CreateStringTokeniser(StringView AString);

}  // namespace Kestrix
