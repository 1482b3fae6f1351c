/*
 * Finds a language's engine class in the pool and lets that class write the text, so no engine is
 * created. A language without a class gives an empty string rather than an error.
 */
#include "Core/Scripting/Kestrix.Core.Scripting.Helper.h"

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"

namespace Kestrix {

String TZCScriptEngineHelper::GetScriptFooter(const String& language) {
  TZCScriptEngineClass engineClass = TCoreScripting::Provider()->GetEngineClass(language);
  return engineClass ? engineClass->GetScriptFooter() : String();
}

// For "Python", procName "Run" and parameters A and B, the answer begins with "def Run(A, B):".
String TZCScriptEngineHelper::GetScriptHeader(const String& language, const String& procName,
                                              const Ref<IZCActionScriptParams>& params, bool disguiseVarParams) {
  TZCScriptEngineClass engineClass = TCoreScripting::Provider()->GetEngineClass(language);
  return engineClass ? engineClass->GetScriptHeader(procName, params, disguiseVarParams) : String();
}

namespace {
void RegisterTypes() { TCoreIoCRegister::RegisterType<IZCScriptEngineHelper, TZCScriptEngineHelper>(true); }
}  // namespace
KX_STARTUP_STEP(TStartupStep::ScriptEngineHelper, RegisterTypes);

}  // namespace Kestrix
