// The descriptor of a date-time value: calendar members, conversions between local time and UTC, and
// formatting with the class library's patterns.
#pragma once

#include "VariableSense/Kestrix.VariableSense.Descriptor.Base.h"

namespace Kestrix {

struct IDateTimeDescriptor : virtual IDescriptor {
  KX_INTERFACE(IDateTimeDescriptor, "{7DD3EB27-80F1-4CFC-9EF1-B0D88E2C36C9}")
  virtual TDateTime DateTimeValue() = 0;
};

class TDateTimeDescriptor : public TBaseDescriptor, public virtual IDateTimeDescriptor {
 public:
  // 0001-01-01 00:00, what TryGetValue gives for a descriptor that is not a date-time.
  static constexpr TDateTime cMinDateTime = -693593.0;

  explicit TDateTimeDescriptor(TDateTime value) : FValue(value) {}
  static bool TryGetValue(const IDescriptorRef& descriptor, TDateTime& value);

  TDateTime DateTimeValue() override { return FValue; }
  String GetObjectTypeName() override { return u"datetime"; }
  TStringDynArray GetMemberNames() override;
  Variant GetValue() override { return Variant::FromDateTime(FValue); }
  // The short date, then the long time unless it is midnight.
  String ToString() override;
  // ToUTC and ToLocal follow the process's time zone (TZ, read by the C library).
  bool TryGetMember(const String& name, IDescriptorRef& descriptor) override;

 protected:
  const char16_t* DescriptorClassName() const override { return u"TDateTimeDescriptor"; }

 private:
  const TDateTime FValue;
};

}  // namespace Kestrix
