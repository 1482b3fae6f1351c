/*
 * Converts file times between seconds since 1970 in UTC and local TDateTime values, and reads or
 * sets them on files. Reading takes the times from statx and passes each through
 * FileTimeToLocalDateTime; setting goes the other way through ToTimespec and futimens. Both work
 * on a descriptor opened for the one call and closed before it returns.
 */
#include "Core/Utils/Kestrix.Core.Utils.FileDate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>

#include "RTL/DateUtils.h"
#include "RTL/LocalTime.h"

namespace Kestrix {

TDateTime FileTimeToLocalDateTime(Int64 Seconds, Int64 NanoSeconds) {
  // The offset is added before gmtime_r splits the value, so the UTC split yields local clock
  // fields. The offset is the one valid at that moment, not today's.
  const time_t t = static_cast<time_t>(Seconds + LocalOffset(Seconds));
  tm local{};
  if (!gmtime_r(&t, &local)) return 0;
  TDateTime result = 0;
  // A leap second is held at 59, and nanoseconds are cut to milliseconds: 987654321 becomes 987. A
  // date that cannot be encoded gives 0.
  if (!TryEncodeDateTime(static_cast<Word>(local.tm_year + 1900), static_cast<Word>(local.tm_mon + 1),
                         static_cast<Word>(local.tm_mday), static_cast<Word>(local.tm_hour),
                         static_cast<Word>(local.tm_min), static_cast<Word>(local.tm_sec > 59 ? 59 : local.tm_sec),
                         static_cast<Word>(NanoSeconds / 1000000), result))
    return 0;
  return result;
}

bool LocalDateTimeToFileTime(TDateTime DateTime, Int64& Seconds, Int64& NanoSeconds) {
  Word year, month, day, hour, min, sec, msec;
  DecodeDateTime(DateTime, year, month, day, hour, min, sec, msec);
  const Int64 wall = WallTimeSeconds(DateTime);
  // wall is local clock time, so the offset has to be looked up by local time, unlike in the
  // function above.
  Seconds = wall - LocalOffsetAtLocal(wall);
  NanoSeconds = static_cast<Int64>(msec) * 1000000;
  return true;
}

bool GetFileTimes(StringView FileName, TDateTime& Created, TDateTime& Modified, TDateTime& Accessed) {
  Created = Modified = Accessed = 0;
  const int fd = open(ToUTF8(FileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // AT_EMPTY_PATH with an empty name makes statx report on the descriptor itself.
  struct statx sx{};
  const bool ok = statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0;
  close(fd);
  if (!ok) return false;
  // stx_mask tells which fields were really filled in, so the creation time is used only when its
  // bit is set.
  const statx_timestamp created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
  Created = FileTimeToLocalDateTime(created.tv_sec, created.tv_nsec);
  Modified = FileTimeToLocalDateTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  Accessed = FileTimeToLocalDateTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
  return true;
}

bool GetFileTimes(StringView FileName, TDateTime& DateTime, TFileTimes Which) {
  TDateTime created, modified, accessed;
  DateTime = 0;
  if (!GetFileTimes(FileName, created, modified, accessed)) return false;
  DateTime = Which == TFileTimes::ftCreated ? created : Which == TFileTimes::ftModified ? modified : accessed;
  return true;
}

namespace {

// Sets the times given; UTIME_OMIT leaves one as it is.
bool SetTimes(StringView FileName, const timespec (&times)[2]) {
  // Needs write access to the file: a file that cannot be opened for writing keeps its times and
  // the result is false.
  const int fd = open(ToUTF8(FileName).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = futimens(fd, times) == 0;
  close(fd);
  return ok;
}

bool ToTimespec(TDateTime DateTime, timespec& ts) {
  Int64 sec = 0, nsec = 0;
  if (!LocalDateTimeToFileTime(DateTime, sec, nsec)) return false;
  ts.tv_sec = static_cast<time_t>(sec);
  ts.tv_nsec = static_cast<long>(nsec);
  return true;
}

}  // namespace

bool SetFileTimes(StringView FileName, TDateTime /*Created*/, TDateTime Modified, TDateTime Accessed) {
  timespec times[2]{};
  // futimens expects the access time at index 0 and the modification time at index 1.
  if (!ToTimespec(Accessed, times[0]) || !ToTimespec(Modified, times[1])) return false;
  return SetTimes(FileName, times);
}

bool SetFileTimes(StringView FileName, TDateTime DateTime, TFileTimes Which) {
  if (Which == TFileTimes::ftCreated) return false;
  timespec times[2]{};
  // Both entries start as "leave alone"; ToTimespec then overwrites the one that was asked for.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  if (!ToTimespec(DateTime, times[Which == TFileTimes::ftAccessed ? 0 : 1])) return false;
  return SetTimes(FileName, times);
}

}  // namespace Kestrix
