// The action-context library's strings object and property store, as the property sets use them: a list of
// names that can be added to, searched and read back in order, and an ordered store of named, typed values.
// They are made by CoStringsImpl and CoPropertyStoreImpl (ZC80ActionCtx_TLB.h).
#pragma once

#include "Libraries/ZC80ActionCtx/ZC80ActionCtx_TLB.h"
#include "RTL/Variants.h"

namespace Kestrix {

// Type codes of store properties.
constexpr Integer cPropTypeString = 0;
constexpr Integer cPropTypeStrings = 1;
constexpr Integer cPropTypeInteger = 2;
constexpr Integer cPropTypeBoolean = 3;
constexpr Integer cPropTypeDateTime = 4;
constexpr Integer cPropTypeDouble = 5;

struct IStringsObject : virtual IInterface {
  KX_INTERFACE(IStringsObject, "{744A67B8-42FD-4D8D-B251-078EA288810A}")
  virtual Integer Get_Count() = 0;
  // EListError for an index out of range.
  virtual String Get_Item(Integer index) = 0;
  virtual void Add(const String& value) = 0;
  // The first position of value, compared ignoring case; -1 when absent.
  virtual Integer IndexOf(const String& value) = 0;
};

struct IProperty : virtual IInterface {
  KX_INTERFACE(IProperty, "{A8C6129E-923C-4B8D-B9D2-4901C2C86FD4}")
  virtual String Get_Name() = 0;
  virtual Integer Get_PropType() = 0;
  virtual String Get_ValueAsString() = 0;
  virtual void Set_ValueAsString(const String& value) = 0;
  // The value typed by the type code when the text converts (an empty text is Empty), else the text.
  virtual Variant Get_Value() = 0;
  virtual void Set_Value(const Variant& value) = 0;
};

struct IPropertyStore : virtual IInterface {
  KX_INTERFACE(IPropertyStore, "{AEF39A7D-3246-4B4B-8C79-7382B24E2067}")
  virtual Integer Get_Count() = 0;
  // EListError for an index out of range.
  virtual Ref<IProperty> Get_Item(Integer index) = 0;
  // Names compare ignoring case; nil / -1 when absent.
  virtual Ref<IProperty> Get_ItemByName(const String& name) = 0;
  virtual Integer IndexOf(const String& name) = 0;
};

struct IPropertyStoreBuilder : virtual IInterface {
  KX_INTERFACE(IPropertyStoreBuilder, "{28D87A40-BA0F-4342-8407-46DF7B48D45D}")
  virtual void Clear() = 0;
  // Appends a property; its value starts as the default's text.
  virtual Ref<IProperty> AddProperty(const String& name, Integer propType, const Variant& defaultValue) = 0;
};

// The interfaces above are the type libraries' own.
static_assert(IStringsObject::IID == IID_IStringsObject);
static_assert(IProperty::IID == IID_IProperty);
static_assert(IPropertyStore::IID == IID_IPropertyStore);
static_assert(IPropertyStoreBuilder::IID == IID_IPropertyStoreBuilder);

}  // namespace Kestrix
