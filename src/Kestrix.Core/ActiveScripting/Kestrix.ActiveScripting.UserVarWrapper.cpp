/*
 * Lets a script reach the host's variables as late-bound members: GetIDsOfNames turns a name into
 * the number the control gives it, and Invoke reads or assigns the variable by that number.
 * Without a control no name is found and no call succeeds.
 */
#include "ActiveScripting/Kestrix.ActiveScripting.UserVarWrapper.h"

namespace Kestrix {

HRESULT TUserVarWrapper::GetIDsOfNames(const TGUID&, const String* names, Integer nameCount, LCID, DISPID* dispIDs) {
  if (nameCount < 1 || !names || !dispIDs) return E_INVALIDARG;
  HRESULT hr = S_OK;
  for (Integer i = 0; i < nameCount; ++i) {
    dispIDs[i] = FScripter ? FScripter->GetUserVarID(names[i]) : -1;
    // One unknown name fails the call, yet the other IDs are still filled in.
    if (dispIDs[i] == -1) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT TUserVarWrapper::Invoke(DISPID dispID, const TGUID&, LCID, Word flags, TDispParams& params,
                                Variant* varResult, TExcepInfo*, Cardinal*) {
  if (dispID == -1 || !FScripter) return DISP_E_MEMBERNOTFOUND;
  switch (InvokeKindOf(flags)) {
    case TInvokeKind::ikRead:
      if (varResult) *varResult = FScripter->GetUserVar(dispID);
      return S_OK;
    case TInvokeKind::ikAssign:
      if (params.cArgs < 1) return DISP_E_BADPARAMCOUNT;
      return FScripter->SetUserVar(dispID, params.Arg(0));
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

}  // namespace Kestrix
