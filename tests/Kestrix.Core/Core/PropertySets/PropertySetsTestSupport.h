// What the property-set tests share: the start-up registrations once per process, and a package definition
// of a custom property-set type.
#pragma once

#include <mutex>
#include <vector>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Types.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Registry.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

inline void RegisterPropertySets() {
  static std::once_flag once;
  std::call_once(once, [] {
    Core::PropertySets::Registry::RegisterTypes();
    Core::PropertySets::Registry::RegisterPropertySetTypes();
  });
}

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
