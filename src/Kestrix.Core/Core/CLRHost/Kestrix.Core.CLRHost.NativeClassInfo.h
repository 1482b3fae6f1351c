// The bridge's copies of native class descriptions, as the managed factory reads them.
#pragma once

#include <vector>

#include "Core/CLRHost/Kestrix.Core.CLRHost.NativeBridge_TLB.h"

namespace Kestrix {

class TClassInfo;

// One list type serves methods, properties and parameters alike. It holds references, so the items
// live at least as long as the list.
class TBridgeCollection : public TInterfacedObject, public virtual IReadOnlyCollection {
 public:
  HRESULT Get_Count(Integer& count) override;
  HRESULT GetItem(Integer index, Variant& item) override;
  // Not part of IReadOnlyCollection, so whoever holds only that interface cannot change the list.
  // There is no lock: fill the list before sharing it.
  void Add(const Ref<IInterface>& item) { FList.push_back(item); }

 private:
  std::vector<Ref<IInterface>> FList;
};

// Set once by the constructor and only read afterwards, as are the method, property and class
// descriptions below.
class TNativeParameterInfo : public TInterfacedObject, public virtual INativeParameterInfo {
 public:
  // The two flags stand side by side with the same type, so swapping in and out would compile
  // unnoticed.
  TNativeParameterInfo(Cardinal cls, bool isIn, bool isOut, String typeName)
      : FClass(cls), FIsInParam(isIn), FIsOutParam(isOut), FTypeName(std::move(typeName)) {}
  HRESULT Get_TypeName(String& value) override;
  HRESULT Get_InParam(WordBool& value) override;
  HRESULT Get_OutParam(WordBool& value) override;
  HRESULT Get_ClassAddr(Cardinal& value) override;

 private:
  Cardinal FClass;
  bool FIsInParam;
  bool FIsOutParam;
  String FTypeName;
};

class TNativeMethodInfo : public TInterfacedObject, public virtual INativeMethodInfo {
 public:
  TNativeMethodInfo(String name, Ref<TBridgeCollection> params, String resultTypeName, Cardinal resultClass)
      : FName(std::move(name)), FParams(std::move(params)), FResultTypeName(std::move(resultTypeName)),
        FResultClass(resultClass) {}
  HRESULT Get_Name(String& value) override;
  HRESULT Get_ResultTypeName(String& value) override;
  HRESULT Get_Parameters(Ref<IReadOnlyCollection>& value) override;
  HRESULT Get_ResultClassAddr(Cardinal& value) override;

 private:
  String FName;
  // Shared with callers of Get_Parameters, so it must not change once the method is described.
  Ref<TBridgeCollection> FParams;
  // Empty when the method has no result; FResultClass is 0 then.
  String FResultTypeName;
  Cardinal FResultClass;
};

class TNativePropertyInfo : public TInterfacedObject, public virtual INativePropertyInfo {
 public:
  // The type name comes before the property name here, while TNativeMethodInfo takes its name
  // first. Both are Strings, so the compiler does not catch a mix-up.
  TNativePropertyInfo(Cardinal cls, String typeName, String name, bool canGet, bool canSet)
      : FClass(cls), FTypeName(std::move(typeName)), FPropertyName(std::move(name)), FCanGet(canGet),
        FCanSet(canSet) {}
  HRESULT Get_Name(String& value) override;
  HRESULT Get_TypeName(String& value) override;
  HRESULT Get_CanGet(WordBool& value) override;
  HRESULT Get_CanSet(WordBool& value) override;
  HRESULT Get_ClassAddr(Cardinal& value) override;

 private:
  Cardinal FClass;
  String FTypeName;
  String FPropertyName;
  bool FCanGet;
  bool FCanSet;
};

class TNativeClassInfo : public TInterfacedObject, public virtual INativeClassInfo {
 public:
  TNativeClassInfo(const TClassInfo* cls, Ref<TBridgeCollection> methods, Ref<TBridgeCollection> properties)
      : FClass(cls), FMethods(std::move(methods)), FProperties(std::move(properties)) {}
  HRESULT Get_Methods(Ref<IReadOnlyCollection>& value) override;
  HRESULT Get_Properties(Ref<IReadOnlyCollection>& value) override;
  HRESULT Get_ClassName(String& value) override;

 private:
  // A pointer to the class itself, not owned, unlike the 32-bit FClass of the parameter and
  // property descriptions. Get_ClassName reads through it.
  const TClassInfo* FClass;
  Ref<TBridgeCollection> FMethods;
  Ref<TBridgeCollection> FProperties;
};

// A new bridge description of the class; nil for no class.
Ref<INativeClassInfo> GetNativeClassInfo(const TClassInfo* cls);

}  // namespace Kestrix
