#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"

#include <vector>

#include "Core/Classes/Kestrix.Core.Classes.WeakReference.h"
#include "RTL/DateUtils.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

namespace {

[[noreturn]] void RaiseIndex(Integer index) { RaiseListIndexError(index); }

// Values are kept as text, so whatever was stored reads back unchanged; the typed form is made on request.
// A lock per object: scripts of parallel branches may share a set.
class TStringsObject : public TWeakReferencedObject, public virtual IStringsObject {
 public:
  Integer Get_Count() override {
    TLockGuard g(FLock);
    return static_cast<Integer>(FItems.size());
  }
  String Get_Item(Integer index) override {
    TLockGuard g(FLock);
    if (index < 0 || index >= static_cast<Integer>(FItems.size())) RaiseIndex(index);
    return FItems[static_cast<size_t>(index)];
  }
  void Add(const String& value) override {
    TLockGuard g(FLock);
    FItems.push_back(value);
  }
  Integer IndexOf(const String& value) override {
    TLockGuard g(FLock);
    for (size_t i = 0; i < FItems.size(); ++i)
      if (AnsiSameText(FItems[i], value)) return static_cast<Integer>(i);
    return -1;
  }

 private:
  TCriticalSection FLock;
  std::vector<String> FItems;
};

class TStoreProperty : public TWeakReferencedObject, public virtual IProperty {
 public:
  TStoreProperty(String name, Integer propType, String value)
      : FName(std::move(name)), FPropType(propType), FValue(std::move(value)) {}
  String Get_Name() override { return FName; }
  Integer Get_PropType() override { return FPropType; }
  String Get_ValueAsString() override {
    TLockGuard g(FLock);
    return FValue;
  }
  void Set_ValueAsString(const String& value) override {
    TLockGuard g(FLock);
    FValue = value;
  }
  Variant Get_Value() override {
    const String text = Get_ValueAsString();
    if (text.empty()) return FPropType == cPropTypeString || FPropType == cPropTypeStrings ? Variant(text) : Variant();
    switch (FPropType) {
      case cPropTypeInteger: {
        Integer i = 0;
        if (TryStrToInt(text, i)) return Variant(i);
        break;
      }
      case cPropTypeBoolean: {
        bool b = false;
        if (TryStrToBool(text, b)) return Variant(b);
        break;
      }
      case cPropTypeDateTime: {
        TDateTime d = 0;
        if (TryStrToDateTime(text, d)) return VarFromDateTime(d);
        break;
      }
      case cPropTypeDouble: {
        double d = 0;
        if (TryStrToFloat(text, d)) return Variant(d);
        break;
      }
      default:
        break;
    }
    return Variant(text);
  }
  void Set_Value(const Variant& value) override { Set_ValueAsString(VarToStr(value)); }

 private:
  const String FName;
  const Integer FPropType;
  TCriticalSection FLock;
  String FValue;
};

class TPropertyStore : public TWeakReferencedObject,
                       public virtual IPropertyStore,
                       public virtual IPropertyStoreBuilder {
 public:
  Integer Get_Count() override {
    TLockGuard g(FLock);
    return static_cast<Integer>(FItems.size());
  }
  Ref<IProperty> Get_Item(Integer index) override {
    TLockGuard g(FLock);
    if (index < 0 || index >= static_cast<Integer>(FItems.size())) RaiseIndex(index);
    return FItems[static_cast<size_t>(index)];
  }
  Ref<IProperty> Get_ItemByName(const String& name) override {
    TLockGuard g(FLock);
    const Integer i = Find(name);
    return i < 0 ? nullptr : FItems[static_cast<size_t>(i)];
  }
  Integer IndexOf(const String& name) override {
    TLockGuard g(FLock);
    return Find(name);
  }
  void Clear() override {
    TLockGuard g(FLock);
    FItems.clear();
  }
  Ref<IProperty> AddProperty(const String& name, Integer propType, const Variant& defaultValue) override {
    Ref<IProperty> p = Make<TStoreProperty>(name, propType, VarToStr(defaultValue));
    TLockGuard g(FLock);
    FItems.push_back(p);
    return p;
  }

 private:
  Integer Find(const String& name) const {
    for (size_t i = 0; i < FItems.size(); ++i)
      if (AnsiSameText(FItems[i]->Get_Name(), name)) return static_cast<Integer>(i);
    return -1;
  }
  TCriticalSection FLock;
  std::vector<Ref<IProperty>> FItems;
};

}  // namespace

// The two objects this library makes in process; the other creators are in ZC80ActionCtx_TLB.cpp.
Ref<IStringsObject> CoStringsImpl::Create() { return Make<TStringsObject>(); }

Ref<IPropertyStore> CoPropertyStoreImpl::Create() { return Make<TPropertyStore>(); }

}  // namespace Kestrix
