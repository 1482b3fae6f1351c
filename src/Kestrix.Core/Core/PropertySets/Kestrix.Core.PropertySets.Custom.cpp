/*
 * Implements property sets whose properties are defined at run time and held in a property store
 * instead of published members. SetTypeName looks the type up in the registry and gives its
 * definition to Setup, which fills the store; reading, writing, checking and saving then all work
 * on that store. The script object shares the store with the set, so a value assigned by a script
 * changes the set itself.
 */
#include "Core/PropertySets/Kestrix.Core.PropertySets.Custom.h"

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Types.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Registry.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "RTL/DateUtils.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

String StoreNames(IPropertyStore* store) {
  String names;
  const Integer n = store->Get_Count();
  for (Integer i = 0; i < n; ++i) {
    // A comma goes before each name but the first: A and B give "A,B", and an empty store gives an
    // empty string.
    if (i > 0) names += u",";
    names += store->Get_Item(i)->Get_Name();
  }
  return names;
}

}  // namespace

KX_REGISTER_CLASS(TZCCustomPropertySetObject, TZCPropertySetObject) {
  // Assigning this property runs SetTypeName, which refills the store with defaults when the type
  // is known. The type name must therefore be assigned before the values.
  c.Property(u"CustomPropertySetTypeName", &T::GetCustomPropertySetTypeName, &T::SetTypeName);
}

// The store exists, empty, before any Setup, so the other methods need no nil test.
TZCCustomPropertySetObject::TZCCustomPropertySetObject() : FPropertyStore(CoPropertyStoreImpl::Create()) {}

void TZCCustomPropertySetObject::SetTypeName(const String& name) {
  // The name is kept even when the registry does not know the type; the store then stays as it
  // was.
  FTypeName = name;
  if (Ref<IZCUserPropertySetDef> definition = TPropertySetServices::TypeRegistry()->GetPropertySetDef(name))
    Setup(definition);
}

String TZCCustomPropertySetObject::GetSerializeAs() {
  // The id is empty until Setup has taken one from a definition; until then the name is derived
  // from the type name.
  return FSerializationId.empty() ? UserPropertySetSerializeAs(FTypeName) : FSerializationId;
}

void TZCCustomPropertySetObject::Setup(const Ref<IZCUserPropertySetDef>& definition) {
  if (!definition) return;
  if (Ref<IPropertyStoreBuilder> builder = Supports<IPropertyStoreBuilder>(FPropertyStore)) {
    // Without clearing, a second Setup would add to the properties of the previous type. Values
    // set earlier are lost here.
    builder->Clear();
    const Integer n = definition->GetPropertyCount();
    for (Integer i = 0; i < n; ++i) {
      Ref<IZCUserActionPropertyDef> prop = definition->GetProperty(i);
      // The definition's property type serves as an index into UserPropTypeToConst, so that table
      // needs an entry for each type a definition can use.
      builder->AddProperty(prop->GetName(), UserPropTypeToConst[static_cast<Byte>(prop->GetPropertyType())],
                           Variant(prop->GetDefaultValue()));
    }
  }
  FTypeName = definition->GetTypeName();
  FSerializationId = definition->GetSerializeAs();
}

bool TZCCustomPropertySetObject::HasProperty(const String& name) { return InternalHasProperty(name); }

bool TZCCustomPropertySetObject::InternalHasProperty(const String& name) {
  // The store alone decides. The excluded names of the base class are not consulted here or in the
  // value methods below.
  return FPropertyStore->IndexOf(name) >= 0;
}

void TZCCustomPropertySetObject::UpdateProperty(const String& name, const String& value) {
  // Names that the store does not have are ignored, so a value for a property the definition lacks
  // causes no error.
  if (Ref<IProperty> prop = FPropertyStore->Get_ItemByName(name)) prop->Set_ValueAsString(value);
}

void TZCCustomPropertySetObject::WriteProperties(const Ref<ICustomPropertyWriter>& writer) {
  const Integer n = FPropertyStore->Get_Count();
  for (Integer i = 0; i < n; ++i) {
    Ref<IProperty> prop = FPropertyStore->Get_Item(i);
    const Integer code = prop->Get_PropType();
    // The table is read only for codes 0 to 7. Any other code, such as -1 or 8, is written as a
    // string property.
    const TCustomPropType type = code >= 0 && code < 8 ? ConstToXMLPropType[code] : TCustomPropType::ptString;
    writer->WriteProperty(prop->Get_Name(), type, prop->Get_ValueAsString());
  }
}

String TZCCustomPropertySetObject::GetObjectPropertyList() { return StoreNames(FPropertyStore.get()); }

Ref<IDispatch> TZCCustomPropertySetObject::GetDispatchObject() {
  // The script object gets the store and a copy of the type name, not the set, so it does not keep
  // the set alive. A later change of type name does not reach a script object made earlier.
  return Make<TZCCustomPropertySetDispatchWrapper>(FPropertyStore, FTypeName);
}

void TZCCustomPropertySetObject::RaiseNotFound(const String& name) {
  throw EPropertySetException(u"Property :" + name + u" not found on PropertySet : " + GetName());
}

String TZCCustomPropertySetObject::InternalGetPropertyAsString(const String& name, bool raiseExceptions) {
  if (Ref<IProperty> prop = FPropertyStore->Get_ItemByName(name)) return prop->Get_ValueAsString();
  // With the flag off, a missing property and an empty value both give an empty string;
  // HasProperty tells them apart.
  if (raiseExceptions) RaiseNotFound(name);
  return String();
}

void TZCCustomPropertySetObject::InternalSetPropertyAsString(const String& name, const String& value,
                                                             bool raiseExceptions) {
  // Unlike the base version, this one honours raiseExceptions for an unknown name.
  if (Ref<IProperty> prop = FPropertyStore->Get_ItemByName(name))
    prop->Set_ValueAsString(value);
  else if (raiseExceptions)
    RaiseNotFound(name);
}

bool TZCCustomPropertySetObject::InternalCanAcceptValue(const String& name, const String& value, String& typeName) {
  // Left empty for an unknown name or property type; otherwise it names the expected type even if
  // the value is refused.
  typeName.clear();
  Ref<IProperty> prop = FPropertyStore->Get_ItemByName(name);
  if (!prop) return false;
  switch (prop->Get_PropType()) {
    case cPropTypeString:
      typeName = u"String";
      return true;
    case cPropTypeStrings:
      // A list of texts is read and written as text everywhere, so any text will do.
      typeName = u"Strings";
      return true;
    case cPropTypeInteger:
      typeName = u"Integer";
      return StrIsInt(value);
    case cPropTypeBoolean:
      typeName = u"Boolean";
      return value.empty() || StrIsBool(value);
    case cPropTypeDateTime: {
      typeName = u"DateTime";
      // Only needed to receive the parsed date; whether the text parses is the answer.
      TDateTime d = 0;
      return TryStrToDateTime(value, d);
    }
    case cPropTypeDouble:
      typeName = u"Float";
      return StrIsFloat(value);
    default:
      return false;
  }
}

// ---- The script object ----------------------------------------------------------------------------------------

namespace {
[[noreturn]] void RaisePropertyNotFound(const String& name) {
  throw EPropertySetException(u"Property :" + name + u" not found");
}
}  // namespace

const TDispatchTable<TZCCustomPropertySetDispatchWrapper>& TZCCustomPropertySetDispatchWrapper::DispatchMembers() {
  using S = TZCCustomPropertySetDispatchWrapper;
  using A = std::span<Variant>;
  // Names are in lower case because GetIDOfName lowers the script's spelling before searching
  // here. Ids must stay below 10, where the numbers of the store's properties begin.
  static const TDispatchTable<S> table{
      {u"hasproperty", 0, dkMethod, 1, [](S& s, A a) { return Variant(s.FPropertyStore->IndexOf(VarToStr(a[0])) >= 0); }},
      {u"getpropertyasstring", 1, dkMethod, 1,
       [](S& s, A a) {
         const String name = VarToStr(a[0]);
         Ref<IProperty> prop = s.FPropertyStore->Get_ItemByName(name);
         // Scripts have no flag to pass here, so an unknown name raises an error on reading and on
         // writing.
         if (!prop) RaisePropertyNotFound(name);
         return Variant(prop->Get_ValueAsString());
       }},
      {u"setpropertyasstring", 2, dkMethod, 2,
       [](S& s, A a) {
         const String name = VarToStr(a[0]);
         Ref<IProperty> prop = s.FPropertyStore->Get_ItemByName(name);
         if (!prop) RaisePropertyNotFound(name);
         prop->Set_ValueAsString(VarToStr(a[1]));
         return Variant();
       }},
      {u"getpropertylist", 3, dkMethod, 0, [](S& s, A) { return Variant(StoreNames(s.FPropertyStore.get())); }},
      {u"typename", 4, dkMethod, 0, [](S& s, A) { return Variant(s.FTypeName); }},
  };
  return table;
}

DISPID TZCCustomPropertySetDispatchWrapper::GetIDOfName(const String& name) {
  // The fixed members are searched first, so a store property named like one of them, such as
  // "typename", cannot be reached as a member.
  const DISPID id = TZCTableDispatchWrapper::GetIDOfName(AnsiLowerCase(name));
  if (id >= 0) return id;
  const Integer index = FPropertyStore->IndexOf(name);
  // The property at index 2 becomes member 12; a name found nowhere gives -1. The number is a
  // position in the store, so it holds only while the store keeps its order.
  return index >= 0 ? 10 + index : -1;
}

bool TZCCustomPropertySetDispatchWrapper::InvokeMethodOrGet(DISPID dispID, Variant& result,
                                                            std::span<Variant> params) {
  if (dispID < 10) return TZCTableDispatchWrapper::InvokeMethodOrGet(dispID, result, params);
  // With three properties the valid ids are 10 to 12, and 13 is reported as not handled. The count
  // is read on each call because Setup can change it.
  if (dispID >= 10 + FPropertyStore->Get_Count()) return false;
  result = FPropertyStore->Get_Item(dispID - 10)->Get_Value();
  return true;
}

bool TZCCustomPropertySetDispatchWrapper::InvokePropertyPut(DISPID dispID, const Variant& value,
                                                            std::span<const Variant>) {
  // The fixed members are methods and cannot be assigned, so ids below 10 are refused along with
  // those past the last property.
  if (dispID < 10 || dispID >= 10 + FPropertyStore->Get_Count()) return false;
  FPropertyStore->Get_Item(dispID - 10)->Set_Value(value);
  return true;
}

}  // namespace Kestrix
