// The engine's INI file: the profile rules of TIniFile, whose reads have no length limit, so values, key
// lists and section lists of any length are read whole.
#pragma once

#include "RTL/IniFiles.h"

namespace Kestrix {

class TKestrixIniFile : public TIniFile {
 public:
  explicit TKestrixIniFile(StringView FileName) : TIniFile(FileName) {}
};

}  // namespace Kestrix
