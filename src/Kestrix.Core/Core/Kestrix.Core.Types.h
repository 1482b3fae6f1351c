// Enumerations that several subsystems share.
#pragma once

#include "RTL/Sets.h"
#include "RTL/TypInfo.h"

namespace Kestrix {

// What a run log export includes; the ordinals are fixed.
KX_ENUM(TZCLogExportOption, Byte, eoErrorActionsOnly, eoIncludeHiddedActions, eoIncludeActionOutput,
        eoIncludeActionType, eoIncludeActionStartTime, eoIncludeActionEndTime, eoIncludeActionRunTime,
        eoIncludeXMLRoot, eoIncludeSummary, eoIncludeHeading, eoExportFromRoot, eoExportFromTarget,
        eoIncludeLineNumbers, eoIncludeSearch)
using TZCLogExportOptions = TSet<TZCLogExportOption>;
KX_SET_TYPEINFO(TZCLogExportOptions)

// How a stepper target is entered, and the commands a waiting target receives.
KX_ENUM(TSteppingMode, Byte, None, SteppingInto, SteppingOver)
KX_ENUM(TSteppingCommand, Byte, Run, StepOver, StepInto, Pause, Stop, TerminateAction, SkipPauseInterval)

}  // namespace Kestrix
