// Date and time helpers of the engine: the current time in UTC, ISO 8601 texts, and an exact parser of date
// text against a date format.
#pragma once

#include "RTL/DateUtils.h"

namespace Kestrix {

struct KX_API TDateTimeUtils {
  // The system clock in UTC, with milliseconds.
  static TDateTime UtcNow();
  static TDateTime UtcToday();

  // "yyyy-mm-ddThh:nn:ss.zzzZ". A local time (aInputIsUTC false) ends in the machine's offset from UTC at
  // that date ("+01:00", "-03:30") instead of the "Z", unless that offset is 0.
  static String DateToISO8601(TDateTime aDate, bool aInputIsUTC = true);
  // The format with every ":" and "/" quoted (those quoted already first unquoted), so that formatting writes
  // them as they stand instead of the settings' separators.
  static String QuoteSeparators(StringView format);
  // The machine's offset from UTC in whole minutes for a local date and time, summer time included.
  static Integer LocalOffsetMinutes(TDateTime aLocal);

  // Reads s exactly as dateFormat says (letters M d h n s y, see TokenizeFormat); no names of months or
  // days. A two-digit or one-digit year is placed by pivotYear (0..99 counts from the current year).
  static bool TryStrToDateExact(StringView s, StringView dateFormat, Integer pivotYear, TDateTime& value);

  // Runs of one repeated format letter (M d h n s y, case-sensitive) and runs of other characters.
  static TStringDynArray TokenizeFormat(StringView format);

  // Reads minLength..maxLength digits at the 1-based pos; the longest reading within minValue..maxValue
  // wins and moves pos past it.
  static bool ReadDigitString(StringView s, Integer& pos, Integer minLength, Integer maxLength, Integer minValue,
                              Integer maxValue, Integer& value);
};

}  // namespace Kestrix
