/*
 * Offers scripts the registered classes by name: the constructor numbers them, IDOfName finds the
 * number, and Read turns it into a class-level object, fetched on first read and reused
 * afterwards.
 */
#include "ActiveScripting/Kestrix.ActiveScripting.ClassWrapper.h"

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Data.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Registry.h"

namespace Kestrix {

TClassDispatchWrapper::TClassDispatchWrapper() {
  DISPID id = 0;
  // For a repeated folded name the first class stays; the failed emplace uses up no id.
  for (TClass cls : TDispatchWrapperData::RegisteredClasses())
    if (FDispIDS.emplace(AnsiFoldCase(cls->ClassName()), id).second) FClasses[id++] = cls;
}

Ref<IDispatch> TClassDispatchWrapper::Instance() {
  static std::once_flag once;
  static Ref<IDispatch>* instance = nullptr;
  std::call_once(once, [] { instance = new Ref<IDispatch>(Make<TClassDispatchWrapper>().get()); });
  return *instance;
}

DISPID TClassDispatchWrapper::IDOfName(const String& name) {
  auto it = FDispIDS.find(AnsiFoldCase(name));
  return it == FDispIDS.end() ? -1 : it->second;
}

HRESULT TClassDispatchWrapper::Read(DISPID dispID, Variant& result) {
  auto it = FClasses.find(dispID);
  if (it == FClasses.end()) return DISP_E_MEMBERNOTFOUND;
  Ref<IDispatch> wrapper;
  {
    // Lookup and creation share the lock, so engines reading one class at once get the same
    // wrapper. A null result is tried again on the next read.
    std::lock_guard g(FLock);
    Ref<IDispatch>& slot = FWrappers[it->second];
    if (!slot) slot = TDispatchWrapperRegistry::GetClassDispatchWrapper(it->second);
    wrapper = slot;
  }
  if (!wrapper) return E_FAIL;
  result = Variant::FromDispatch(Ref<IInterface>(wrapper.get()));
  return S_OK;
}

}  // namespace Kestrix
