// The registry of property-set types and the start-up registrations of the property-set units.
#pragma once

#include <memory>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Types.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

class TStringList;

// One registered type.
class TZCPropertySetTypeReg : public TObject {
 public:
  TZCPropertySetClass AClass = nullptr;
  Ref<IZCUserPropertySetDef> APropertySetDef;  // nil for a built-in type
  String ATypeName;
};

class TZCPropertySetTypeRegistry : public TWeakReferencedObject, public virtual IZCPropertySetTypeRegistry {
 public:
  TZCPropertySetTypeRegistry();
  ~TZCPropertySetTypeRegistry() override;

  void RegisterPropertySetClass(TZCPropertySetClass cls) override;
  void RegisterCustomPropertySet(const Ref<IZCUserPropertySetDef>& definition) override;
  void GetPropertySetTypes(TStrings* list) override;
  // EPropertySetException "Invalid property set type : " and the name for a registration without a class.
  Ref<IPropertySet> CreatePropertySet(const String& typeName) override;
  Ref<IZCUserPropertySetDef> GetPropertySetDef(const String& typeName) override;

 private:
  TZCPropertySetTypeReg* Find(const String& typeName);
  void Add(TZCPropertySetClass cls, const Ref<IZCUserPropertySetDef>& definition, const String& typeName);
  // Type names to registrations (owned), in registration order, looked up ignoring case.
  std::unique_ptr<TStringList> FTypes;
  TCriticalSection FLock;
};

struct TPropertySetServices {
  // The service registry's type registry.
  static Ref<IZCPropertySetTypeRegistry> TypeRegistry();
};

namespace Core::PropertySets::Registry {
// The property-set classes with the serialization registry, and the type registry as a singleton.
void RegisterTypes();
// The four built-in types with the type registry: Win32 numbers, Win32 information, .NET numbers, .NET
// information.
void RegisterPropertySetTypes();
}  // namespace Core::PropertySets::Registry

}  // namespace Kestrix
