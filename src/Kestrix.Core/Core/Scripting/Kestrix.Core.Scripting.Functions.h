// What the engine offers a host program around scripts and runs: for now the two hooks through which actions
// hand the host an estimated progress total and a run status line.
#pragma once

#include <atomic>

#include "Core/Utils/Kestrix.Core.Utils.System.h"
#include "RTL/System.h"

namespace Kestrix {

using TSetEstimatedProgressTotalMethod = void (*)(Integer value);
using TSetBuildStatusMethodEx = void (*)(const String& value, bool setColour, TColor colour, bool setBold,
                                         bool isBold);

// Unset until a host sets them, before its first run; run threads read them, hence atomic. They are called on
// the run thread: a host that updates a user interface from them hands the call to its own thread.
extern std::atomic<TSetEstimatedProgressTotalMethod> SetEstimatedProgressTotalMethod;
extern std::atomic<TSetBuildStatusMethodEx> SetBuildStatusMethodEx;

}  // namespace Kestrix
