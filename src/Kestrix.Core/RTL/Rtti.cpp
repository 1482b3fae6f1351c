/*
 * Builds TValue objects that pair a type pointer with a payload, and reads object properties into
 * them. Each factory sets the type and the one field that suits its storage, leaving the others at
 * their defaults. FromProperty picks the getter and factory by the storage class of the property's
 * type.
 */
#include "RTL/Rtti.h"

namespace Kestrix {

TValue TValue::FromOrdinal(const TTypeInfo* type, Int64 value) {
  TValue r;
  r.FType = type;
  r.FOrd = value;
  return r;
}

TValue TValue::FromFloat(const TTypeInfo* type, double value) {
  TValue r;
  r.FType = type;
  r.FFloat = value;
  return r;
}

TValue TValue::FromString(const TTypeInfo* type, const String& value) {
  TValue r;
  r.FType = type;
  r.FStr = value;
  return r;
}

TValue TValue::FromObject(const TTypeInfo* type, TObject* value) {
  TValue r;
  r.FType = type;
  r.FObj = value;
  return r;
}

TValue TValue::FromInterface(const TTypeInfo* type, const Ref<IInterface>& value) {
  TValue r;
  r.FType = type;
  r.FIntf = value;
  return r;
}

TValue TValue::FromVariant(const Variant& value) {
  TValue r;
  r.FType = TypeInfoVariant();
  r.FVar = value;
  return r;
}

TValue TValue::FromProperty(TObject* instance, const TPropInfo* prop) {
  const TTypeInfo* t = prop->PropType();
  switch (Reflection::StorageOfType(t)) {
    case Reflection::TStorage::Ord:
      return FromOrdinal(t, GetOrdProp(instance, prop));
    case Reflection::TStorage::Float:
      return FromFloat(t, GetFloatProp(instance, prop));
    case Reflection::TStorage::Str:
      return FromString(t, GetStrProp(instance, prop));
    case Reflection::TStorage::Obj:
      return FromObject(t, GetObjectProp(instance, prop));
    case Reflection::TStorage::Intf:
      return FromInterface(t, GetInterfaceProp(instance, prop));
    case Reflection::TStorage::Var: {
      Variant v;
      GetVariantProp(instance, prop, v);
      // FromVariant stamps the general Variant type, so the property's own declared type is put
      // back afterwards.
      TValue r = FromVariant(v);
      r.FType = t;
      return r;
    }
    default:
      // A storage class without a case yields a value with no type, which IsEmpty reports as
      // empty.
      return TValue();
  }
}

bool TValue::IsEmpty() const {
  if (!FType) return true;
  if (FType->Kind == TTypeKind::tkClass) return FObj == nullptr;
  if (FType->Kind == TTypeKind::tkInterface) return !FIntf;
  // Other kinds count as filled once they have a type, even when they hold 0 or an empty string.
  return false;
}

}  // namespace Kestrix
