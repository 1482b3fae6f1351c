// TValue: one run-time value of any reflected type, with its type information.
#pragma once

#include "RTL/Reflection.h"
#include "RTL/Variants.h"

namespace Kestrix {

class TValue {
 public:
  TValue() = default;

  template <class V>
  static TValue From(const V& v) {
    TValue r;
    r.FType = ::Kestrix::TypeInfo<V>();
    constexpr auto storage = Reflection::StorageOf<V>();
    if constexpr (storage == Reflection::TStorage::Ord)
      r.FOrd = Reflection::ToOrd(v);
    else if constexpr (storage == Reflection::TStorage::Float)
      r.FFloat = static_cast<double>(v);
    else if constexpr (storage == Reflection::TStorage::Str)
      r.FStr = v;
    else if constexpr (storage == Reflection::TStorage::Obj)
      r.FObj = v;
    else if constexpr (storage == Reflection::TStorage::Intf)
      r.FIntf = Ref<IInterface>(v.get());
    else if constexpr (storage == Reflection::TStorage::Var)
      r.FVar = v;
    else
      static_assert(sizeof(V) == 0, "no TValue for this type");
    return r;
  }
  // A value of the given type built from the storage of its kind.
  static TValue FromOrdinal(const TTypeInfo* type, Int64 value);
  static TValue FromFloat(const TTypeInfo* type, double value);
  static TValue FromString(const TTypeInfo* type, const String& value);
  static TValue FromObject(const TTypeInfo* type, TObject* value);
  static TValue FromInterface(const TTypeInfo* type, const Ref<IInterface>& value);
  static TValue FromVariant(const Variant& value);
  // The value of a property of an instance.
  static TValue FromProperty(TObject* instance, const TPropInfo* prop);

  // True without a type, and for a nil object or interface.
  bool IsEmpty() const;
  const TTypeInfo* TypeInfo() const { return FType; }
  TTypeKind Kind() const { return FType ? FType->Kind : TTypeKind::tkUnknown; }
  Int64 AsOrdinal() const { return FOrd; }
  double AsExtended() const { return FFloat; }
  const String& AsString() const { return FStr; }
  TObject* AsObject() const { return FObj; }
  const Ref<IInterface>& AsInterface() const { return FIntf; }
  const Variant& AsVariant() const { return FVar; }

 private:
  const TTypeInfo* FType = nullptr;
  Int64 FOrd = 0;
  double FFloat = 0;
  String FStr;
  TObject* FObj = nullptr;
  Ref<IInterface> FIntf;
  Variant FVar;
};

}  // namespace Kestrix
