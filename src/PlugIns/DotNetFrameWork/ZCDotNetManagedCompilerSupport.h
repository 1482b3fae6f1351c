// Text helpers the managed compiler units share.
#pragma once

#include <vector>

#include "RTL/System.h"

namespace ZCDotNetFrameWork {

// A Windows path of a project or a field made a path of this system: every "\" becomes "/".
Kestrix::String CompilerSlashes(const Kestrix::String& path);
// The text in double quotes when it holds a blank (one pair of quotes around it is not doubled).
Kestrix::String CompilerQuoteIfBlank(const Kestrix::String& text);
// The parts between any of the delimiters, empty ones included.
std::vector<Kestrix::String> CompilerSplit(const Kestrix::String& text, const Kestrix::String& delimiters);
// Appends separator + item to the list, or item alone to an empty list.
void CompilerAppendList(Kestrix::String& list, const Kestrix::String& item, const char16_t* separator);

}  // namespace ZCDotNetFrameWork
