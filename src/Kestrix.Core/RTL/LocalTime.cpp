#include "RTL/LocalTime.h"

#include <ctime>

namespace Kestrix {

Int64 LocalOffset(Int64 unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  tm local{};
  return localtime_r(&t, &local) ? static_cast<Int64>(local.tm_gmtoff) : 0;
}

Int64 LocalOffsetAtLocal(Int64 localSeconds) {
  // The offset at the guessed instant, corrected once when the guess lies across a change of summer time.
  return LocalOffset(localSeconds - LocalOffset(localSeconds));
}

}  // namespace Kestrix
