// The descriptors of plain values: text, floating-point number, 64-bit integer and Boolean, with the members
// that references call on them (Name.ToUpper, Name.SubString(2,3), Count.Round).
#pragma once

#include "VariableSense/Kestrix.VariableSense.Descriptor.Base.h"

namespace Kestrix {

struct ITextDescriptor : virtual IDescriptor {
  KX_INTERFACE(ITextDescriptor, "{6AEF3D8B-778F-46F7-8065-E25ED06AA360}")
  virtual String TextValue() = 0;
  virtual void SetTextValue(const String& value) = 0;
};

struct INumericDescriptor : virtual IDescriptor {
  KX_INTERFACE(INumericDescriptor, "{B7468D91-641B-44D5-AE70-BE2B20CBB723}")
  virtual double NumericValue() = 0;
};

struct IIntegerDescriptor : virtual IDescriptor {
  KX_INTERFACE(IIntegerDescriptor, "{E7952045-E327-4285-A286-66796BC9B897}")
  virtual Int64 IntegerValue() = 0;
};

struct IBooleanDescriptor : virtual IDescriptor {
  KX_INTERFACE(IBooleanDescriptor, "{626B771E-01B6-4C61-B3F5-28999F7E291D}")
  virtual bool BoolValue() = 0;
};

class TTextDescriptor : public TBaseDescriptor, public virtual ITextDescriptor {
 public:
  explicit TTextDescriptor(String value = String()) : FValue(std::move(value)) {}
  // The value of a descriptor that is a text; else false and the empty text.
  static bool TryGetValue(const IDescriptorRef& descriptor, String& value);

  String TextValue() override { return FValue; }
  void SetTextValue(const String& value) override { FValue = value; }
  String GetObjectTypeName() override { return u"string"; }
  TStringDynArray GetMemberNames() override;
  Variant GetValue() override { return Variant(FValue); }
  String ToString() override { return FValue; }
  // Length counts UTF-16 units; the case and trim functions touch ASCII letters and codes up to 32 only.
  bool TryGetMember(const String& name, IDescriptorRef& descriptor) override;

 protected:
  const char16_t* DescriptorClassName() const override { return u"TTextDescriptor"; }

 private:
  String FValue;
};

class TNumericDescriptor : public TBaseDescriptor, public virtual INumericDescriptor {
 public:
  explicit TNumericDescriptor(double value) : FValue(value) {}
  static bool TryGetValue(const IDescriptorRef& descriptor, double& value);

  double NumericValue() override { return FValue; }
  String GetObjectTypeName() override { return u"float"; }
  TStringDynArray GetMemberNames() override { return {u"Round", u"Floor", u"Ceil"}; }
  Variant GetValue() override { return Variant(NumericValue()); }
  String ToString() override;
  // Round halves to even; Floor and Ceil give 64 bits. A value outside the 64-bit range, or not a number,
  // raises EConvertError naming it.
  bool TryGetMember(const String& name, IDescriptorRef& descriptor) override;

 protected:
  const char16_t* DescriptorClassName() const override { return u"TNumericDescriptor"; }

 private:
  const double FValue;
};

class TIntegerDescriptor : public TBaseDescriptor, public virtual IIntegerDescriptor {
 public:
  explicit TIntegerDescriptor(Int64 value) : FValue(value) {}
  static bool TryGetValue(const IDescriptorRef& descriptor, Int64& value);

  Int64 IntegerValue() override { return FValue; }
  String GetObjectTypeName() override { return u"integer"; }
  TStringDynArray GetMemberNames() override { return {}; }
  Variant GetValue() override { return Variant(FValue); }
  String ToString() override { return IntToStr(FValue); }
  bool TryGetMember(const String&, IDescriptorRef& descriptor) override {
    descriptor = nullptr;
    return false;
  }

 protected:
  const char16_t* DescriptorClassName() const override { return u"TIntegerDescriptor"; }

 private:
  const Int64 FValue;
};

class TBooleanDescriptor : public TBaseDescriptor, public virtual IBooleanDescriptor {
 public:
  explicit TBooleanDescriptor(bool value) : FValue(value) {}
  static bool TryGetValue(const IDescriptorRef& descriptor, bool& value);

  bool BoolValue() override { return FValue; }
  String GetObjectTypeName() override { return u"boolean"; }
  TStringDynArray GetMemberNames() override { return {}; }
  Variant GetValue() override { return Variant(FValue); }
  String ToString() override { return FValue ? u"True" : u"False"; }
  bool TryGetMember(const String&, IDescriptorRef& descriptor) override {
    descriptor = nullptr;
    return false;
  }

 protected:
  const char16_t* DescriptorClassName() const override { return u"TBooleanDescriptor"; }

 private:
  const bool FValue;
};

}  // namespace Kestrix
