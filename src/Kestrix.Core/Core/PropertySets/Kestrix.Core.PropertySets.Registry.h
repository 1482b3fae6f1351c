// The registry of property-set types.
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

class KX_API TZCPropertySetTypeRegistry : public TWeakReferencedObject, public virtual IZCPropertySetTypeRegistry {
 public:
  TZCPropertySetTypeRegistry();
  ~TZCPropertySetTypeRegistry() override;

  void RegisterPropertySetClass(TZCPropertySetClass cls) override;
  void RegisterCustomPropertySet(const Ref<IZCUserPropertySetDef>& definition) override;
  void UnregisterCustomPropertySet(const Ref<IZCUserPropertySetDef>& definition) override;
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

struct KX_API TPropertySetServices {
  // The service registry's design service.
  static Ref<IPropertySetDesignService> DesignService();
  // The service registry's type registry.
  static Ref<IZCPropertySetTypeRegistry> TypeRegistry();
};

}  // namespace Kestrix
