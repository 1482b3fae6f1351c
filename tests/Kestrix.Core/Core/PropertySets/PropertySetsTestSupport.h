// What the property-set tests share: a type registry of their own, and a package definition of a custom
// property-set type.
#pragma once

#include <vector>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Types.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Registry.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "RTL/Classes.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

// For one test: a copy of the registered type registry (the built-in types the start-up put there) in its
// place, so that the types the test registers, and their serialization names, go when the scope ends.
class TScopedPropertySetTypes {
 public:
  TScopedPropertySetTypes() : FOverride(true, [copy = CopyOfRegistered()] { return copy; }) {}

 private:
  static Ref<IZCPropertySetTypeRegistry> CopyOfRegistered() {
    Ref<IZCPropertySetTypeRegistry> copy = Make<TZCPropertySetTypeRegistry>();
    TStringList types;
    TPropertySetServices::TypeRegistry()->GetPropertySetTypes(&types);
    for (Integer i = 0; i < types.Count(); ++i) {
      auto* reg = static_cast<TZCPropertySetTypeReg*>(types.Objects(i));
      if (reg->APropertySetDef)
        copy->RegisterCustomPropertySet(reg->APropertySetDef);
      else
        copy->RegisterPropertySetClass(reg->AClass);
    }
    return copy;
  }
  TSerializationRegistry::TScopedRegistrations FNames;
  TCoreIoC::TScopedOverride<IZCPropertySetTypeRegistry> FOverride;
};

class TTestPropertyDef : public TWeakReferencedObject, public virtual IZCUserActionPropertyDef {
 public:
  TTestPropertyDef(String name, TZCUserActionPropertyType type, String defaultValue)
      : FName(std::move(name)), FType(type), FDefault(std::move(defaultValue)) {}
  String GetName() override { return FName; }
  String GetDefaultValue() override { return FDefault; }
  TZCUserActionPropertyType GetPropertyType() override { return FType; }
  bool GetEncrypted() override { return false; }

 private:
  String FName;
  TZCUserActionPropertyType FType;
  String FDefault;
};

class TTestPropertySetDef : public TWeakReferencedObject, public virtual IZCUserPropertySetDef {
 public:
  explicit TTestPropertySetDef(String typeName) : FTypeName(std::move(typeName)) {}
  TTestPropertySetDef* Add(const String& name, TZCUserActionPropertyType type, const String& defaultValue) {
    FProps.push_back(Make<TTestPropertyDef>(name, type, defaultValue));
    return this;
  }
  Integer GetPropertyCount() override { return static_cast<Integer>(FProps.size()); }
  Ref<IZCUserActionPropertyDef> GetProperty(Integer index) override { return FProps.at(static_cast<size_t>(index)); }
  String GetTypeName() override { return FTypeName; }
  String GetSerializeAs() override { return UserPropertySetSerializeAs(FTypeName); }

 private:
  String FTypeName;
  std::vector<Ref<IZCUserActionPropertyDef>> FProps;
};

}  // namespace Kestrix::Testing
