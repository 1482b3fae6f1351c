// What the property-set tests share: a type registry of their own, and a package definition of a custom
// property-set type.
#pragma once

#include <vector>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.OptionsDefs.h"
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

// A property-set type as a package declares it.
class TTestPropertySetDef : public TZCUserPropertySetDef {
 public:
  explicit TTestPropertySetDef(const String& typeName) { SetTypeName(typeName); }
  TTestPropertySetDef* Add(const String& name, TZCUserActionPropertyType type, const String& defaultValue) {
    NewProperty(name, type, false)->SetDefaultValue(defaultValue);
    return this;
  }
};

}  // namespace Kestrix::Testing
