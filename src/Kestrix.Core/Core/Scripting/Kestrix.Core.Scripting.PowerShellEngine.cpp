/*
 * Ties the PowerShell language to the managed host in KXPSHost: the pool is given the engine
 * class, and each engine built from it sets up its own host object during construction.
 */
#include "Core/Scripting/Kestrix.Core.Scripting.PowerShellEngine.h"

namespace Kestrix {

// Called here because a virtual call from the base constructor would not yet reach this class's
// CreateScriptEngine.
TZCPowerShellScriptEngine::TZCPowerShellScriptEngine() { CreateHost(); }

TZCScriptEngineClass TZCPowerShellScriptEngine::EngineClass() const {
  return ScriptEngineClassOf<TZCPowerShellScriptEngine>();
}

String TZCPowerShellScriptEngine::GetScriptHeader(const String&, const Ref<IZCActionScriptParams>& params, bool) {
  // Null params count as none, so the loop is skipped and the header stays empty.
  const Integer count = params ? params->GetCount() : 0;
  String header;
  for (Integer i = 0; i < count; ++i) header += (i ? u", $" : u"Parameters : $") + params->GetItem(i)->GetName();
  return header;
}

Ref<IKXScriptEngine> TZCPowerShellScriptEngine::CreateScriptEngine() {
  return CreateManagedScriptHost(u"KXPSHost", u"Kestrix.PowershellHost.KXPSEngine",
                                 u"Microsoft PowerShell is not installed or is not accessible.\r\n",
                                 u"Error loading KXPSHost assembly!", false);
}

void RegisterPowerShellScriptEngine() {
  TCoreScripting::Provider()->RegisterScriptEngine(ScriptEngineClassOf<TZCPowerShellScriptEngine>());
}

}  // namespace Kestrix
