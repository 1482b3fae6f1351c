// Property sets of types that user-defined action packages declare: their values live in a property store,
// set up from the package's definition, and are stored in project files as custom properties.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Base.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"

namespace Kestrix {

class TZCCustomPropertySetObject : public TZCPropertySetObject,
                                   public virtual ISerializeAs,
                                   public virtual ICustomPropertyObject,
                                   public virtual IHasPropertyStore,
                                   public virtual IZCCustomPropertySet {
  KX_REFLECT(TZCCustomPropertySetObject)

 public:
  TZCCustomPropertySetObject();
  // The class operation: a custom class has no type name of its own.
  static String GetTypeName() { return String(); }

  const String& GetCustomPropertySetTypeName() const { return FTypeName; }
  // Sets the type name and, when a loaded package defines that type, sets the store up from its definition.
  void SetTypeName(const String& name);

  // ISerializeAs
  String GetSerializeAs() override;
  // IZCCustomPropertySet: clears the store, adds the definition's properties with their defaults, and takes
  // the definition's type name and serialization name.
  void Setup(const Ref<IZCUserPropertySetDef>& definition) override;
  // ICustomPropertyObject. HasProperty also answers IPropertySet: whether the store has the property.
  bool HasProperty(const String& name) override;
  void UpdateProperty(const String& name, const String& value) override;
  void WriteProperties(const Ref<ICustomPropertyWriter>& writer) override;
  // IHasPropertyStore and IPropertySetPrivate
  Ref<IPropertyStore> GetPropertyStore() override { return FPropertyStore; }
  String ToString() override { return String(); }

 protected:
  // The store's names in store order, joined by commas as they are.
  String GetObjectPropertyList() override;
  Ref<IDispatch> GetDispatchObject() override;
  bool InternalCanAcceptValue(const String& name, const String& value, String& typeName) override;
  String InternalGetTypeName() override { return FTypeName; }
  bool InternalHasProperty(const String& name) override;
  String InternalGetPropertyAsString(const String& name, bool raiseExceptions) override;
  void InternalSetPropertyAsString(const String& name, const String& value, bool raiseExceptions) override;
  // Values keep their last state.
  void InternalReset() override {}

 private:
  [[noreturn]] void RaiseNotFound(const String& name);
  Ref<IPropertyStore> FPropertyStore;
  String FSerializationId;
  String FTypeName;
};

// The script object of a custom set: the store's operations and its properties by name.
// The fixed members come from the table; every property of the store is a member numbered 10 and up.
class TZCCustomPropertySetDispatchWrapper : public TZCTableDispatchWrapper<TZCCustomPropertySetDispatchWrapper> {
 public:
  static const TDispatchTable<TZCCustomPropertySetDispatchWrapper>& DispatchMembers();
  TZCCustomPropertySetDispatchWrapper(const Ref<IPropertyStore>& store, const String& typeName)
      : FPropertyStore(store), FTypeName(typeName) {}
  // The store's properties (10 and up) are read and written, never called.
  bool IsMethod(DISPID dispID) override { return dispID < 10 && TZCTableDispatchWrapper::IsMethod(dispID); }

 protected:
  DISPID GetIDOfName(const String& name) override;
  bool InvokeMethodOrGet(DISPID dispID, Variant& result, std::span<Variant> params) override;
  bool InvokePropertyPut(DISPID dispID, const Variant& value, std::span<const Variant> params) override;

 private:
  Ref<IPropertyStore> FPropertyStore;
  String FTypeName;
};

}  // namespace Kestrix
