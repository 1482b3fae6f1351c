/*
 * Gives engines their shared base behaviour: construction collects the objects offered to scripts,
 * SetAction binds engine and variables object to one action, and log text goes to that action. The
 * pool and helper are looked up in the service registry.
 */
#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.TriggerFiles.h"

namespace Kestrix {

TZCScriptEngine::TZCScriptEngine() : FTriggerFilesDisp(Core::TriggerFiles::TriggerFiles()) {
  // The variables object is registered new-per-resolve, so every engine gets its own; until the scripting
  // objects are registered an engine has none.
  if (TCoreIoC::RegistrationSerial<IVariablesScriptObject>() != 0)
    FVariablesDisp = TCoreIoC::Resolve<IVariablesScriptObject>();
}

TZCScriptEngine::~TZCScriptEngine() = default;

void TZCScriptEngine::Lock() {
  TLockGuard hold(FLock);
  FLocked = true;
}

void TZCScriptEngine::UnLock() {
  TLockGuard hold(FLock);
  FLocked = false;
}

bool TZCScriptEngine::GetLocked() {
  TLockGuard hold(FLock);
  return FLocked;
}

// A nil action unbinds both, so the variables object does not keep serving the previous action.
void TZCScriptEngine::SetAction(const Ref<IZCAction>& action) {
  FAction.Exchange(action);
  if (FVariablesDisp) FVariablesDisp->SetAction(action);
}

// The local reference keeps the action alive during the call, even if another thread unbinds it
// meanwhile.
void TZCScriptEngine::SendLogMessage(const String& text, TStatusTag tag) {
  if (Ref<IZCAction> action = GetAction()) action->SendMessage(text, tag);
}

Ref<IZCScriptEngineProvider> TCoreScripting::Provider() { return TCoreIoC::Resolve<IZCScriptEngineProvider>(); }

Ref<IZCScriptEngineHelper> TCoreScripting::Helper() { return TCoreIoC::Resolve<IZCScriptEngineHelper>(); }

}  // namespace Kestrix
