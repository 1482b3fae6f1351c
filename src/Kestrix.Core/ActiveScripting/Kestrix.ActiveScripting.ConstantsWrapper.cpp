/*
 * Answers script reads in two steps: GetIDsOfNames turns one name into an id through IDOfName,
 * then Invoke hands that id to Read. The constants object serves both from one shared table, so
 * its ids stay valid for its whole life.
 */
#include "ActiveScripting/Kestrix.ActiveScripting.ConstantsWrapper.h"

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Data.h"

namespace Kestrix {

HRESULT TSingleNameReadDispatch::GetIDsOfNames(const TGUID&, const String* names, Integer nameCount, LCID,
                                               DISPID* dispIDs) {
  if (nameCount < 1 || !names || !dispIDs) return E_INVALIDARG;
  if (nameCount > 1) return DISP_E_UNKNOWNNAME;
  dispIDs[0] = IDOfName(names[0]);
  return dispIDs[0] == -1 ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT TSingleNameReadDispatch::Invoke(DISPID dispID, const TGUID&, LCID, Word flags, TDispParams&,
                                        Variant* varResult, TExcepInfo*, Cardinal*) {
  // The flags must match exactly: a put, or a method call without get, is refused before Read
  // runs.
  if (flags != DISPATCH_PROPERTYGET && flags != (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  Variant result;
  const HRESULT hr = Read(dispID, result);
  if (hr == S_OK && varResult) *varResult = std::move(result);
  return hr;
}

TConstantsWrapper::TConstantsWrapper() : FTable(TDispatchWrapperData::ConstantTable()) {}

TConstantsWrapper::~TConstantsWrapper() = default;

DISPID TConstantsWrapper::IDOfName(const String& name) {
  auto it = FTable->Index.find(AnsiFoldCase(name));
  return it == FTable->Index.end() ? -1 : static_cast<DISPID>(it->second);
}

HRESULT TConstantsWrapper::Read(DISPID dispID, Variant& result) {
  // With 3 values only ids 0 to 2 pass; testing the sign first keeps -1 from turning into a huge
  // index in the cast.
  if (dispID < 0 || static_cast<size_t>(dispID) >= FTable->Values.size()) return DISP_E_MEMBERNOTFOUND;
  result = FTable->Values[static_cast<size_t>(dispID)];
  return S_OK;
}

}  // namespace Kestrix
