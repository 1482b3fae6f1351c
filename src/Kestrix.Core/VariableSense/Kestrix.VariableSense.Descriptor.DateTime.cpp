/*
 * Lets a date-time value answer member names: its parts as numbers, ToUTC and ToLocal as new
 * date-time descriptors, and Format as a function. TryGetMember leads to the helpers above it,
 * which decode the value into fields, shift them as seconds since 1970 and encode them again. A
 * value that cannot be converted is returned unchanged.
 */
#include "VariableSense/Kestrix.VariableSense.Descriptor.DateTime.h"

#include <cmath>
#include <ctime>

#include "RTL/DateUtils.h"
#include "RTL/LocalTime.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Func.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Values.h"

namespace Kestrix {

namespace {

// Year 0 marks a value that could not be decoded, as valid years start at 1.
struct TFields {
  Word Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

// Values outside the years 1 to 9999 (or not a number) decode to zeros, as the class library's own decoding
// does for its range, without handing it a value it cannot convert.
TFields Decode(TDateTime value) {
  TFields f;
  // The upper bound is the midnight that begins year 10000, so times during the last day of 9999
  // still pass.
  if (std::isfinite(value) && value >= TDateTimeDescriptor::cMinDateTime && value < 2958466.0)
    DecodeDateTime(value, f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second, f.MSec);
  return f;
}

// The fields taken as UTC, in seconds since 1970.
time_t AsUtcSeconds(const TFields& f) {
  tm t{};
  // tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2. timegm applies no
  // time zone.
  t.tm_year = f.Year - 1900;
  t.tm_mon = f.Month - 1;
  t.tm_mday = f.Day;
  t.tm_hour = f.Hour;
  t.tm_min = f.Minute;
  t.tm_sec = f.Second;
  return timegm(&t);
}

// A conversion that leaves the years 1 to 9999 keeps the value as it was: it is looked up while a text is
// parsed, where it must not raise.
TDateTime FromTm(const tm& t, Word msec, TDateTime original) {
  TDateTime result;
  // The range is tested before the casts to Word, where a negative year would wrap to a large one.
  // A leap second of 60 is cut to 59.
  if (t.tm_year < 1 - 1900 || t.tm_year > 9999 - 1900 ||
      !TryEncodeDateTime(static_cast<Word>(t.tm_year + 1900), static_cast<Word>(t.tm_mon + 1),
                         static_cast<Word>(t.tm_mday), static_cast<Word>(t.tm_hour), static_cast<Word>(t.tm_min),
                         static_cast<Word>(std::min(t.tm_sec, 59)), msec, result))
    return original;
  return result;
}

TDateTime LocalToUtc(TDateTime value) {
  const TFields f = Decode(value);
  if (f.Year == 0) return value;
  const time_t asUtc = AsUtcSeconds(f);
  // The local fields were read as if they were UTC, so the offset is taken off: 14:00 at two hours
  // ahead gives 12:00.
  const time_t t = static_cast<time_t>(asUtc - LocalOffsetAtLocal(asUtc));
  tm utc{};
  if (!gmtime_r(&t, &utc)) return value;
  // Milliseconds are carried over separately, since time_t holds whole seconds here.
  return FromTm(utc, f.MSec, value);
}

TDateTime UtcToLocal(TDateTime value) {
  const TFields f = Decode(value);
  if (f.Year == 0) return value;
  const time_t t = AsUtcSeconds(f);
  const time_t shifted = static_cast<time_t>(t + LocalOffset(t));
  tm local{};
  // The offset is already added, so gmtime_r only splits the seconds; localtime_r would shift them
  // twice.
  if (!gmtime_r(&shifted, &local)) return value;
  return FromTm(local, f.MSec, value);
}

Variant FormatValue(const IDescriptorRef& owner, const TStringDynArray& params) {
  // Without a format the owner's own text is used; parameters after the first are ignored.
  if (params.empty()) return Variant(owner ? owner->ToString() : String());
  TDateTime value;
  TDateTimeDescriptor::TryGetValue(owner, value);
  return Variant(FormatDateTime(params[0], value));
}

}  // namespace

bool TDateTimeDescriptor::TryGetValue(const IDescriptorRef& descriptor, TDateTime& value) {
  if (auto dt = Supports<IDateTimeDescriptor>(descriptor)) {
    value = dt->DateTimeValue();
    return true;
  }
  // The value is set on failure too, so FormatValue can ignore the result and format the minimum
  // date.
  value = cMinDateTime;
  return false;
}

TStringDynArray TDateTimeDescriptor::GetMemberNames() {
  return {u"Day", u"Month", u"Year", u"Hour", u"Minute", u"Second", u"ToUTC", u"ToLocal", u"Format"};
}

String TDateTimeDescriptor::ToString() { return DateTimeToStr(FValue); }

bool TDateTimeDescriptor::TryGetMember(const String& name, IDescriptorRef& descriptor) {
  // Cleared first, so an unknown name leaves null behind along with false.
  descriptor = nullptr;
  static const char16_t* const kParts[] = {u"Day", u"Month", u"Year", u"Hour", u"Minute", u"Second"};
  for (size_t i = 0; i < std::size(kParts); ++i)
    if (SameMemberName(name, kParts[i])) {
      const TFields f = Decode(FValue);
      // Must keep the order of kParts, whose index picks the value; an undecodable date gives 0
      // for each part.
      const Word parts[] = {f.Day, f.Month, f.Year, f.Hour, f.Minute, f.Second};
      descriptor = Make<TNumericDescriptor>(static_cast<double>(parts[i]));
      return true;
    }
  if (SameMemberName(name, u"ToUTC")) {
    descriptor = Make<TDateTimeDescriptor>(LocalToUtc(FValue));
    return true;
  }
  if (SameMemberName(name, u"ToLocal")) {
    descriptor = Make<TDateTimeDescriptor>(UtcToLocal(FValue));
    return true;
  }
  if (SameMemberName(name, u"Format")) {
    // FormatValue reads the date from its owner, so this object is passed along instead of its
    // value.
    descriptor = Make<TFunctionDescriptor>(IDescriptorRef(this), u"string", &FormatValue);
    return true;
  }
  return false;
}

}  // namespace Kestrix
