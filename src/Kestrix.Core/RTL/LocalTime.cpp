#include "RTL/LocalTime.h"

#include <ctime>

namespace Kestrix {

namespace {

// The last answer of this thread, with what the system's zone was then: a run stamps thousands of records in
// the same second, and each look-up takes the C library's zone lock. The zone the C library uses changes only
// when tzset reads it again, which sets these globals.
struct TKnownOffset {
  Int64 Second = 0;
  Int64 Offset = 0;
  const char* Names[2] = {nullptr, nullptr};
  long Zone = 0;
  int Daylight = 0;
  bool Known = false;

  bool Holds(Int64 second) const {
    return Known && Second == second && Names[0] == tzname[0] && Names[1] == tzname[1] && Zone == timezone &&
           Daylight == daylight;
  }
};

}  // namespace

Int64 LocalOffset(Int64 unixSeconds) {
  thread_local TKnownOffset known;
  if (known.Holds(unixSeconds)) return known.Offset;
  const time_t t = static_cast<time_t>(unixSeconds);
  tm local{};
  if (!localtime_r(&t, &local)) return 0;
  known = {unixSeconds, static_cast<Int64>(local.tm_gmtoff), {tzname[0], tzname[1]}, timezone, daylight, true};
  return known.Offset;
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
