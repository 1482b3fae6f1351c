// The creation, last-write and last-access times of a file, as local times.
#pragma once

#include "RTL/SysUtils.h"

namespace Kestrix {

enum class TFileTimes { ftCreated, ftModified, ftAccessed };

// A file time (seconds and nanoseconds since 1970 UTC) as a local TDateTime with milliseconds, and back.
KX_API TDateTime FileTimeToLocalDateTime(Int64 Seconds, Int64 NanoSeconds);
KX_API bool LocalDateTimeToFileTime(TDateTime DateTime, Int64& Seconds, Int64& NanoSeconds);

// All three 0 and false when the file cannot be opened. A file system that keeps no creation time gives
// the last-write time for it.
KX_API bool GetFileTimes(StringView FileName, TDateTime& Created, TDateTime& Modified, TDateTime& Accessed);
KX_API bool GetFileTimes(StringView FileName, TDateTime& DateTime, TFileTimes Which);
// The creation time of a file cannot be changed here: the three-time form sets the other two, and setting
// only ftCreated fails.
bool SetFileTimes(StringView FileName, TDateTime Created, TDateTime Modified, TDateTime Accessed);
bool SetFileTimes(StringView FileName, TDateTime DateTime, TFileTimes Which);

}  // namespace Kestrix
