// The variables object of one script engine ("ZCVariables", "LMVariables", "ZCVars", "LMVars"): the bound
// action's variables by name, and GetVariable, GetVariableByIndex and GetCount.
#pragma once

#include <unordered_map>

#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"
#include "RTL/Classes.h"

namespace Kestrix {

struct IVariableNameSpace;

class TZCVariablesScriptObject : public TDispatchObject, public virtual IVariablesScriptObject {
 public:
  static constexpr DISPID cGetVariable = 1;
  static constexpr DISPID cGetVariableByIndex = 2;
  static constexpr DISPID cGetCount = 3;
  // Variable ids start far above the fixed members, so the two ranges cannot meet: 1 to 3 are
  // methods, 1000 and up are variables.
  static constexpr DISPID cFirstVariable = 1000;

  void SetAction(const Ref<IZCAction>& action) override;
  // The range test needs the method ids to stay consecutive, with cGetVariable lowest and
  // cGetCount highest.
  bool IsMethod(DISPID dispID) override { return dispID >= cGetVariable && dispID <= cGetCount; }
  HRESULT GetIDsOfNames(const TGUID& iid, const String* names, Integer nameCount, LCID localeID,
                        DISPID* dispIDs) override;
  HRESULT Invoke(DISPID dispID, const TGUID& iid, LCID localeID, Word flags, TDispParams& params,
                 Variant* varResult, TExcepInfo* excepInfo, Cardinal* argErr) override;

 private:
  void RefreshNames();
  HRESULT Read(DISPID dispID, TDispParams& params, Variant* result);
  HRESULT Assign(DISPID dispID, TDispParams& params);

  Ref<IVariableNameSpace> FNameSpace;
  Ref<IZCAction> FAction;
  // Both maps hold lower-case names and are filled and cleared together, so each id has one key
  // and each key one id.
  std::unordered_map<DISPID, String> FIDToName;
  std::unordered_map<String, DISPID> FNameToID;
  TStringList FNames;
  // Offset of the next variable id from cFirstVariable; it goes back to 0 only in SetAction.
  Integer FCount = 0;
};

}  // namespace Kestrix
