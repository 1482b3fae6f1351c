// The RegExp class of VBScript: Pattern, IgnoreCase, Global and Multiline; Test, Execute and Replace, with the
// Matches, Match and SubMatches objects they hand out. Patterns run on the engine's regular expressions in
// their script dialect; positions are 0-based UTF-16 units.
#pragma once

#include "RTL/Variants.h"

namespace Kestrix {

// A new RegExp object (varDispatch), as New RegExp and CreateObject("VBScript.RegExp") make it.
Variant NewVBScriptRegExp();

}  // namespace Kestrix
