// What the FxCop action reads from FxCopCmd's run: the flags of its exit code and its message count line.
#pragma once

#include <vector>

#include "RTL/System.h"

namespace ZCDotNetFrameWork {

using Kestrix::Int64;
using Kestrix::Integer;
using Kestrix::String;

// The lines FxCop's exit code stands for, in flag order; empty for 0.
std::vector<String> FxCopExitCodeLines(Integer exitCode);
// The count of a "Messages  : " line (0 when it is no number followed by a blank); false for any other line.
bool FxCopMessagesLine(const String& line, Int64& count);

}  // namespace ZCDotNetFrameWork
