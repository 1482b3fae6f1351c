// Include lines of VBScript and JScript texts: a comment line "'USEUNIT " or "//USEUNIT " in column 1 names a
// script file whose lines the host wrapper appends to the text it parses.
#pragma once

#include "RTL/SysUtils.h"

namespace Kestrix {

class TStrings;

class TUseUnitParser {
 public:
  // The list is scanned, not owned.
  TUseUnitParser(const TStrings* script, const String& language);
  // "'USEUNIT " for VBScript, "//USEUNIT " for any other language.
  String GetUseUnitString() const;
  // The line-comment token of the language: "'" for VBScript, else "//".
  static String GetComment(const String& language);
  // Appends the file name of every include line, in line order; duplicates stay.
  void GetUsedUnits(TStrings* list) const;

 private:
  const TStrings* FScript;
  String FLanguage;  // lower-cased
};

}  // namespace Kestrix
