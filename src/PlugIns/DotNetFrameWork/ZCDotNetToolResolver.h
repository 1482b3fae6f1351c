// Where a tool of the framework table really is on this machine.
#pragma once

#include "RTL/System.h"

namespace ZCDotNetFrameWork {

// The path itself when the file is there; else the same name in another case in its folder; else the name
// Mono gives that tool, in the same folder. The path unchanged when none exists, so that its absence is
// reported under the name asked for.
Kestrix::String ResolveDotNetTool(const Kestrix::String& path);

}  // namespace ZCDotNetFrameWork
