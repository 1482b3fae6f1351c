/*
 * Answers a script engine's late-bound calls with the variables of the bound action. GetIDsOfNames
 * turns a name into a DISPID, and Invoke passes that id to Read or Assign. SetAction has to run
 * first, because without a name space no name resolves. Variables get their ids at first lookup
 * and keep them in two maps until the next SetAction.
 */
#include "Core/Scripting/Kestrix.Core.Scripting.VariablesCollection.h"

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"

namespace Kestrix {

// Numbering starts again at cFirstVariable, so an id obtained before a rebinding must not be used
// after it.
void TZCVariablesScriptObject::SetAction(const Ref<IZCAction>& action) {
  FAction = action;
  FNameSpace = action ? action->GetVariableNameSpace() : nullptr;
  FIDToName.clear();
  FNameToID.clear();
  FCount = 0;
}

// Takes a snapshot of the names for GetVariableByIndex and GetCount. It is rebuilt when a script
// looks up either member, not when the member is invoked.
void TZCVariablesScriptObject::RefreshNames() {
  FNames.Clear();
  if (!FNameSpace) return;
  using S = TVariableScope;
  for (const Ref<IVariable>& v : FNameSpace->AllVariables(TVariableScopes{S::vtLocal, S::vtParameters, S::vtProject}))
    if (v) FNames.Add(v->GetName());
}

HRESULT TZCVariablesScriptObject::GetIDsOfNames(const TGUID&, const String* names, Integer nameCount, LCID,
                                                DISPID* dispIDs) {
  if (nameCount < 1 || !names || !dispIDs) return DISP_E_UNKNOWNNAME;
  // Only names[0] is resolved; further names, which in a dispatch call stand for arguments, stay
  // at -1.
  for (Integer i = 0; i < nameCount; ++i) dispIDs[i] = -1;
  if (!FNameSpace) return DISP_E_UNKNOWNNAME;
  const String& name = names[0];
  static const std::pair<const char16_t*, DISPID> kMembers[] = {
      {u"GetVariable", cGetVariable}, {u"GetVariableByIndex", cGetVariableByIndex}, {u"GetCount", cGetCount}};
  for (const auto& [member, id] : kMembers)
    if (AnsiSameText(name, member)) {
      if (id != cGetVariable) RefreshNames();
      dispIDs[0] = id;
      return S_OK;
    }
  // The lower-case key lets "Path" and "PATH" share one id.
  const String key = AnsiLowerCase(name);
  auto it = FNameToID.find(key);
  if (it != FNameToID.end()) {
    dispIDs[0] = it->second;
    return S_OK;
  }
  // The name is checked before an id is spent on it. The first variable looked up gets 1000, the
  // next new one 1001.
  if (!FNameSpace->IsVariableDefined(name)) return DISP_E_UNKNOWNNAME;
  const DISPID id = cFirstVariable + FCount++;
  FNameToID[key] = id;
  FIDToName[id] = key;
  dispIDs[0] = id;
  return S_OK;
}

HRESULT TZCVariablesScriptObject::Invoke(DISPID dispID, const TGUID&, LCID, Word flags, TDispParams& params,
                                         Variant* varResult, TExcepInfo*, Cardinal*) {
  if (dispID == -1) return DISP_E_MEMBERNOTFOUND;
  switch (InvokeKindOf(flags)) {
    case TInvokeKind::ikRead:
      return Read(dispID, params, varResult);
    case TInvokeKind::ikAssign:
      return Assign(dispID, params);
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

HRESULT TZCVariablesScriptObject::Read(DISPID dispID, TDispParams& params, Variant* result) {
  Variant value = Variant::Null();
  try {
    const Cardinal n = params.cArgs;
    if (dispID == cGetVariable) {
      if (n < 1 || !FNameSpace) return E_INVALIDARG;
      // Dispatch arguments are stored last to first, so the script's first argument sits at n - 1.
      const String name = VarToStr(params.Arg(n - 1));
      if (!FNameSpace->IsVariableDefined(name)) return E_INVALIDARG;
      value = FNameSpace->GetVariableValue(name);
    } else if (dispID == cGetVariableByIndex) {
      if (n < 1) return E_FAIL;
      const Integer index = params.Arg(n - 1).AsInteger();
      if (index < 0 || index >= FNames.Count()) return E_FAIL;
      value = Variant(FNames[index]);
    } else if (dispID == cGetCount) {
      value = Variant(FNames.Count());
    } else {
      auto it = FIDToName.find(dispID);
      // The id may outlive its variable, so the definition is checked again at each read.
      if (it == FIDToName.end() || !FNameSpace || !FNameSpace->IsVariableDefined(it->second)) return E_FAIL;
      value = FNameSpace->GetVariableValue(it->second);
    }
  } catch (const std::exception&) {
    return E_FAIL;
  }
  if (result) *result = std::move(value);
  return S_OK;
}

HRESULT TZCVariablesScriptObject::Assign(DISPID dispID, TDispParams& params) {
  try {
    // FIDToName holds variable ids only, so an assignment to one of the three fixed members ends
    // in E_FAIL.
    auto it = FIDToName.find(dispID);
    if (it == FIDToName.end() || !FNameSpace || params.cArgs < 1) return E_FAIL;
    Ref<IVariable> variable;
    // The map knows just the lower-case key; the resolved variable supplies the name in its own
    // spelling for the write.
    if (!FNameSpace->TryResolveVariable(it->second, variable) || !variable) return E_FAIL;
    FNameSpace->SetVariableValue(variable->GetName(), params.Arg(0));
    return S_OK;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

namespace {
void RegisterVariablesScriptObject() {
  TCoreIoCRegister::RegisterType<IVariablesScriptObject, TZCVariablesScriptObject>(false);
}
KX_STARTUP_STEP(TStartupStep::UnitRegistrations, RegisterVariablesScriptObject);
}  // namespace

}  // namespace Kestrix
