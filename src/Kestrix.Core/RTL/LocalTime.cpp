#include "RTL/LocalTime.h"

#include <ctime>

namespace Kestrix {

Int64 LocalOffset(Int64 unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  tm local{};
  return localtime_r(&t, &local) ? static_cast<Int64>(local.tm_gmtoff) : 0;
}

Int64 WallTimeSeconds(TDateTime wallTime) {
  Word y, m, d, h, n, s, ms;
  DecodeDateTime(wallTime, y, m, d, h, n, s, ms);
  tm fields{};
  fields.tm_year = y - 1900;
  fields.tm_mon = m - 1;
  fields.tm_mday = d;
  fields.tm_hour = h;
  fields.tm_min = n;
  fields.tm_sec = s;
  return static_cast<Int64>(timegm(&fields));
}

Int64 LocalOffsetAtLocal(Int64 localSeconds) {
  // The offset at the guessed instant, corrected once when the guess lies across a change of summer time.
  return LocalOffset(localSeconds - LocalOffset(localSeconds));
}

}  // namespace Kestrix
