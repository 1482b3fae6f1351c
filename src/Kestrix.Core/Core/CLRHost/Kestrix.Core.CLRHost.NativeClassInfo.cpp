/*
 * Copies the description of a native class from the scripting class-info cache into bridge objects
 * that managed code can query. GetNativeClassInfo builds them from the inside out, parameters
 * before methods and both before the class, so a collection is full before its owner gets it. The
 * getters mostly hand out what was stored then, each through BridgeAnswer, which turns an
 * exception into a result code.
 */
#include "Core/CLRHost/Kestrix.Core.CLRHost.NativeClassInfo.h"

#include "Core/Scripting/Kestrix.Core.Scripting.DispatchWrapper.RTTI.h"
#include "RTL/TypInfo.h"
#include "RTL/Variants.h"

namespace Kestrix {

namespace {

// Nothing raises into managed code: a failure inside becomes E_UNEXPECTED.
template <class F>
HRESULT BridgeAnswer(F&& body) noexcept {
  // The function is noexcept, so an exception that got past this block would end the process; even
  // copying a String inside the body can raise.
  try {
    body();
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// True has to become -1, all bits set; a plain cast of the bool would give 1.
WordBool BridgeBool(bool value) { return value ? cWordTrue : cWordFalse; }

}  // namespace

HRESULT TBridgeCollection::Get_Count(Integer& count) {
  return BridgeAnswer([&] { count = static_cast<Integer>(FList.size()); });
}

HRESULT TBridgeCollection::GetItem(Integer index, Variant& item) {
  // at() checks the range. An index of -1 becomes a huge size_t and raises just as an index equal
  // to the count does; the caller gets E_UNEXPECTED and item is left as it was.
  return BridgeAnswer([&] { item = Variant(FList.at(static_cast<size_t>(index))); });
}

HRESULT TNativeParameterInfo::Get_TypeName(String& value) {
  return BridgeAnswer([&] { value = FTypeName; });
}
HRESULT TNativeParameterInfo::Get_InParam(WordBool& value) {
  return BridgeAnswer([&] { value = BridgeBool(FIsInParam); });
}
HRESULT TNativeParameterInfo::Get_OutParam(WordBool& value) {
  return BridgeAnswer([&] { value = BridgeBool(FIsOutParam); });
}
HRESULT TNativeParameterInfo::Get_ClassAddr(Cardinal& value) {
  return BridgeAnswer([&] { value = FClass; });
}

HRESULT TNativeMethodInfo::Get_Name(String& value) {
  return BridgeAnswer([&] { value = FName; });
}
HRESULT TNativeMethodInfo::Get_ResultTypeName(String& value) {
  return BridgeAnswer([&] { value = FResultTypeName; });
}
HRESULT TNativeMethodInfo::Get_Parameters(Ref<IReadOnlyCollection>& value) {
  // Hands out the collection itself, not a copy, so callers of the same method object share one
  // list.
  return BridgeAnswer([&] { value = FParams; });
}
HRESULT TNativeMethodInfo::Get_ResultClassAddr(Cardinal& value) {
  return BridgeAnswer([&] { value = FResultClass; });
}

HRESULT TNativePropertyInfo::Get_Name(String& value) {
  return BridgeAnswer([&] { value = FPropertyName; });
}
HRESULT TNativePropertyInfo::Get_TypeName(String& value) {
  return BridgeAnswer([&] { value = FTypeName; });
}
HRESULT TNativePropertyInfo::Get_CanGet(WordBool& value) {
  return BridgeAnswer([&] { value = BridgeBool(FCanGet); });
}
HRESULT TNativePropertyInfo::Get_CanSet(WordBool& value) {
  return BridgeAnswer([&] { value = BridgeBool(FCanSet); });
}
HRESULT TNativePropertyInfo::Get_ClassAddr(Cardinal& value) {
  return BridgeAnswer([&] { value = FClass; });
}

HRESULT TNativeClassInfo::Get_Methods(Ref<IReadOnlyCollection>& value) {
  return BridgeAnswer([&] { value = FMethods; });
}
HRESULT TNativeClassInfo::Get_Properties(Ref<IReadOnlyCollection>& value) {
  return BridgeAnswer([&] { value = FProperties; });
}
HRESULT TNativeClassInfo::Get_ClassName(String& value) {
  // Asks the native class at the time of the call instead of a stored copy, so the class must
  // still exist then.
  return BridgeAnswer([&] { value = FClass->ClassName(); });
}

// Not wrapped in BridgeAnswer: a failure while building raises to the caller, and no half-filled
// description is returned.
Ref<INativeClassInfo> GetNativeClassInfo(const TClassInfo* cls) {
  Ref<IClassInfo> info = ClassInfoCache()->GetClassInfo(cls);
  if (!info) return nullptr;
  auto methods = Make<TBridgeCollection>();
  for (const Ref<IMethodInfo>& m : info->GetMethods()) {
    // A new collection for each method, since the method object keeps the reference.
    auto params = Make<TBridgeCollection>();
    for (const Ref<IParameterInfo>& p : m->GetParameters())
      params->Add(Make<TNativeParameterInfo>(p->GetClassAddress(), p->GetInParam(), p->GetOutParam(),
                                             p->GetTypeName()));
    // A method without a result has no return type here; it is described by an empty type name and
    // class address 0.
    Ref<ITypeInfo> result = m->GetReturnType();
    methods->Add(Make<TNativeMethodInfo>(m->GetName(), params, result ? result->GetName() : String(),
                                         result ? result->GetClassAddress() : 0));
  }
  auto properties = Make<TBridgeCollection>();
  for (const Ref<IPropertyInfo>& p : info->GetProperties())
    properties->Add(Make<TNativePropertyInfo>(p->GetClassAddress(), p->GetTypeName(), p->GetName(), p->GetCanGet(),
                                              p->GetCanSet()));
  return Make<TNativeClassInfo>(cls, methods, properties);
}

}  // namespace Kestrix
