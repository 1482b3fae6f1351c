// The property-set base class: a serializable run-time project object whose published properties are its
// values, with lists of excluded and hidden names.
#pragma once

#include <memory>

#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"

namespace Kestrix {

class TStringList;

class KX_API TZCPropertySetObject : public TSerializableObject,
                             public virtual IPropertySetPrivate,
                             public virtual IPropertySet,
                             public virtual IDispatch {
  KX_REFLECT(TZCPropertySetObject)

 public:
  TZCPropertySetObject();
  ~TZCPropertySetObject() override;
  // Every set starts with its reset values.
  void AfterConstruction() override;

  const String& GetName() const { return FName; }
  void SetName(const String& value) { FName = value; }
  String GetCategory() const { return cPropertySetObjectCategory; }
  // Leaves name out of the property lists (it stays readable and writable).
  void HideProperty(const String& name);
  // The excluded names become exactly these (the list's interface can only add).
  void SetExcludedNames(const TStrings& names);

  // ISerializable and IPropertySetPrivate share this one.
  TObject* GetImplementation() override { return this; }
  Ref<IPropertyStore> GetPropertyStore() override;

  // IProjectObject
  HRESULT Get_Category(String& value) override;
  HRESULT Get_Name(String& value) override;
  HRESULT Set_Name(const String& value) override;
  HRESULT Reset() override;

  // IPropertySet
  String TypeName() override { return InternalGetTypeName(); }
  String GetPropertyAsString(const String& name, bool raiseExceptions) override;
  bool HasProperty(const String& name) override { return InternalHasProperty(name); }
  void SetPropertyAsString(const String& name, const String& value, bool raiseExceptions) override;
  Ref<IDispatch> GetObject() override;
  String GetPropertyList() override { return GetObjectPropertyList(); }
  bool CanAcceptValue(const String& name, const String& value, String& typeName) override;
  // The base has no text form: "ToString not implemented".
  String ToString() override;
  Ref<IStringsObject> Get_ExcludedProperties() override;
  Ref<IStringsObject> Get_GetMemberNames() override;
  String GetPropertyAlias(const String& name) override;
  String GetPropertyListEx(bool excludeOptions) override;

  // IDispatch: answered by the set's script object (GetDispatchObject).
  HRESULT GetTypeInfoCount(Integer& count) override;
  HRESULT GetTypeInfo(Integer index, LCID localeID, Ref<IInterface>& typeInfo) override;
  HRESULT GetIDsOfNames(const TGUID& iid, const String* names, Integer nameCount, LCID localeID,
                        DISPID* dispIDs) override;
  HRESULT Invoke(DISPID dispID, const TGUID& iid, LCID localeID, Word flags, TDispParams& params,
                 Variant* varResult, TExcepInfo* excepInfo, Cardinal* argErr) override;

  // The methods scripts reach under the names TypeName, GetPropertyAsString, HasProperty, SetPropertyAsString.
  String TypeNameForScripting() { return TypeName(); }
  String GetPropertyAsStringForScripting(const String& APropertyName, bool RaiseExceptions) {
    return GetPropertyAsString(APropertyName, RaiseExceptions);
  }
  bool HasPropertyForScripting(const String& APropertyName) { return HasProperty(APropertyName); }
  void SetPropertyAsStringForScripting(const String& AName, const String& Value, bool RaiseExceptions) {
    SetPropertyAsString(AName, Value, RaiseExceptions);
  }

 protected:
  // The listed property names as comma text: published properties sorted by name, without excluded and
  // hidden names.
  virtual String GetObjectPropertyList();
  virtual Ref<IDispatch> GetDispatchObject();
  virtual bool InternalCanAcceptValue(const String& name, const String& value, String& typeName);
  virtual String InternalGetTypeName() = 0;
  virtual bool InternalHasProperty(const String& name);
  virtual String InternalGetPropertyAsString(const String& name, bool raiseExceptions);
  virtual void InternalSetPropertyAsString(const String& name, const String& value, bool raiseExceptions);
  virtual void InternalReset();
  // Removes the names of option properties from list; the base removes nothing.
  virtual void ExcludeOptions(TStrings* list);

  bool IsExcluded(const String& name);
  // The published property of that name, nil when there is none.
  const TPropInfo* FindPublishedProperty(const String& name);
  // The published names without excluded and hidden ones, sorted; the caller owns the list.
  TStringList* ListedProperties();

 private:
  // call(script object), or E_NOTIMPL without one; an exception becomes a result code.
  template <class F>
  HRESULT ForwardToScriptObject(F&& call);

  String FName;
  Ref<IStringsObject> FExcludedProperties;
  std::unique_ptr<TStringList> FHiddenProperties;
};

// The list of property sets that the service hands to scripts.
class TZCPropertySetList : public TZCTableDispatchWrapper<TZCPropertySetList>,
                           public virtual IPropertySetList,
                           public virtual IZCPropertySetListPrivate {
 public:
  static const TDispatchTable<TZCPropertySetList>& DispatchMembers();
  Integer Get_Count() override { return static_cast<Integer>(FList.size()); }
  Ref<IPropertySet> FindPropertySetByName(const String& name) override;
  Ref<IPropertySet> PropertySets(Integer index) override;
  void Add(const Ref<IPropertySet>& propertySet) override { FList.push_back(propertySet); }

 private:
  std::vector<Ref<IPropertySet>> FList;
};

// The class record of a property-set class T (which has a static GetTypeName).
template <class T>
TZCPropertySetClass PropertySetClass() {
  static const TZCPropertySetClassData data{ClassInfo<T>(), &T::GetTypeName};
  return &data;
}

}  // namespace Kestrix
