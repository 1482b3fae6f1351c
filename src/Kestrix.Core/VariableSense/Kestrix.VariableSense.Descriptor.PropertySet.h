// A property set as a root object: its text form, and its properties as text members.
#pragma once

#include "VariableSense/Kestrix.VariableSense.Descriptor.Base.h"

namespace Kestrix {

class TPropertySetDescriptor : public TBaseDescriptor, public virtual IPropertySetDescriptor {
 public:
  explicit TPropertySetDescriptor(const Ref<IPropertySet>& propertySet);
  ~TPropertySetDescriptor() override;

  Ref<IPropertySet> PropertySet() override;
  String GetObjectTypeName() override { return u"propertyset"; }
  TStringDynArray GetMemberNames() override;
  Variant GetValue() override;
  bool TryGetMember(const String& name, IDescriptorRef& descriptor) override;

 protected:
  const char16_t* DescriptorClassName() const override { return u"TPropertySetDescriptor"; }

 private:
  Ref<IPropertySet> FPropertySet;
};

}  // namespace Kestrix
