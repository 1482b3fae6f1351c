/*
 * Runs a script held by the action itself and turns the script's answer into the action's result.
 * Setup declares the OnExecute parameters that Execute later fills, so the names in both places
 * must agree. Values pass in and out through those parameters.
 */
#include "ZCRunScriptAction.h"

#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "RTL/Reflection.h"

namespace ZCFile {

void TZCCustomScriptAction::AddActionScripts() {
  TZCAction::AddActionScripts();
  InitialiseScriptParams(AddScript(u"OnExecute"));
}

void TZCCustomScriptAction::InitialiseScriptParams(const Ref<IZCActionScript>& script) {
  TZCAction::InitialiseScriptParams(script);
  // Other scripts keep just what the base class gave them.
  if (!AnsiSameText(script->GetName(), u"OnExecute")) return;
  script->GetParams()->Add(u"Action", TScriptParamType::ptConst);
  script->GetParams()->Add(u"ActionResult", TScriptParamType::ptVar);
}

bool TZCCustomScriptAction::Execute() {
  Ref<IZCActionScript> script = GetScriptByName(u"OnExecute");
  if (!script) return false;
  Ref<IZCActionScriptParams> params = script->GetParams();
  if (Ref<IZCActionScriptParameter> p = params->GetByName(u"Action")) {
    Ref<ICoreScriptingService> scripting = CoreScriptingService();
    p->SetValue(scripting ? scripting->GetDispatchWrapper(this, false) : Variant());
  }
  // Preset to true, so a script that never touches ActionResult succeeds.
  if (Ref<IZCActionScriptParameter> p = params->GetByName(u"ActionResult")) p->SetValue(Variant(true));
  Variant result;
  if (!ExecuteScript(u"OnExecute", result)) return false;
  Ref<IZCActionScriptParameter> p = params->GetByName(u"ActionResult");
  // Read after the run; a missing parameter counts as failure.
  return p && p->GetValue().AsBoolean();
}

KX_REGISTER_CLASS(TZCCustomScriptAction, TZCAction) {}
KX_ACTION_CLASS(TZCCustomScriptAction, {});

KX_REGISTER_CLASS(TZCScriptAction, TZCCustomScriptAction) {
  c.Attribute<SerializeAsAttribute>(u"action.script.run");
}
KX_ACTION_CLASS(TZCScriptAction, {.ActionName = u"Run Script"});

}  // namespace ZCFile
