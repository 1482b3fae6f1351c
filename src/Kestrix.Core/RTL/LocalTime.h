// The local zone's offset from UTC: the one place the engine asks the system for it, so that every conversion
// between UTC and local wall time (file dates, the clock, script dates, the date descriptor, YAML) follows the
// same rule.
#pragma once

#include "RTL/DateUtils.h"
#include "RTL/System.h"

namespace Kestrix {

// The offset east of UTC, in seconds, at the instant unixSeconds (UTC seconds since 1970); 0 where the system
// cannot tell.
Int64 LocalOffset(Int64 unixSeconds);

// A wall time's fields to the second (milliseconds dropped), counted as seconds since 1970 as if they were UTC.
Int64 WallTimeSeconds(TDateTime wallTime);

// The offset in force at the instant that a local wall time names, its fields counted as seconds since 1970 as
// if they were UTC: local - LocalOffsetAtLocal(local) is that instant. A wall time that a change of summer time
// skips or repeats takes one of the offsets on either side of the change.
Int64 LocalOffsetAtLocal(Int64 localSeconds);

}  // namespace Kestrix
