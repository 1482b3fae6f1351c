// The user-variable object of the Windows script engines: the names the host wrapper resolves (project
// variables as bare global names), read and assigned through the wrapper.
#pragma once

#include <vector>

#include "ActiveScripting/Kestrix.ActiveScripting.Backend.h"

namespace Kestrix {

// What the Active Scripting site needs from its host wrapper.
struct IKestrixActiveScriptingControl : virtual IInterface {
  KX_INTERFACE_NOGUID(IKestrixActiveScriptingControl)
  // The full text to parse.
  virtual String InternalGetScriptText() = 0;
  virtual String GetLanguage() = 0;
  // A compile or run error of the back-end, 0-based.
  virtual void ScriptError(const TScriptErrorInfo& error) = 0;
  virtual Variant GetUserVar(Integer id) = 0;
  virtual HRESULT SetUserVar(Integer id, const Variant& value) = 0;
  // -1 for a name that is no user variable.
  virtual Integer GetUserVarID(const String& name) = 0;
  virtual std::vector<Integer> GetBreakPoints() = 0;
};

class TUserVarWrapper : public TDispatchObject {
 public:
  // The host wrapper outlives this object; it is held without a counted reference.
  explicit TUserVarWrapper(IKestrixActiveScriptingControl* scripter) : FScripter(scripter) {}
  bool IsMethod(DISPID) override { return false; }
  HRESULT GetIDsOfNames(const TGUID& iid, const String* names, Integer nameCount, LCID localeID,
                        DISPID* dispIDs) override;
  HRESULT Invoke(DISPID dispID, const TGUID& iid, LCID localeID, Word flags, TDispParams& params,
                 Variant* varResult, TExcepInfo* excepInfo, Cardinal* argErr) override;

 private:
  IKestrixActiveScriptingControl* FScripter;
};

}  // namespace Kestrix
