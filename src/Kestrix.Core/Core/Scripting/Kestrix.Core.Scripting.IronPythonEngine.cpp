/*
 * Adapts the shared DLR engine to Python: it writes "def" headers, adds the library folder to each
 * host it creates, and registers its class with the pool. Running the scripts is left to the base
 * classes.
 */
#include "Core/Scripting/Kestrix.Core.Scripting.IronPythonEngine.h"

#include "Core/Options/Kestrix.Core.Options.General.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Types.h"

namespace Kestrix {

// The host is made here and not in a base constructor, because virtual calls reach this class's
// CreateScriptEngine only once its own constructor runs.
TZCIronPythonScriptEngine::TZCIronPythonScriptEngine() { CreateHost(); }

TZCScriptEngineClass TZCIronPythonScriptEngine::EngineClass() const {
  return ScriptEngineClassOf<TZCIronPythonScriptEngine>();
}

String TZCIronPythonScriptEngine::GetScriptHeader(const String& procName, const Ref<IZCActionScriptParams>& params,
                                                  bool) {
  String names;
  const Integer count = params ? params->GetCount() : 0;
  for (Integer i = 0; i < count; ++i) names += (i ? u", " : u"") + params->GetItem(i)->GetName();
  // The note follows the colon as a Python comment, so the line remains a valid header.
  return u"def " + procName + u"(" + names + u"):" +
         u" #NOTE : Iron Python causes memory leaks, we recommend not using Python until further notice";
}

String TZCIronPythonScriptEngine::GetActionDefScriptProcHeader(const String& procName, const String& methodPrefix,
                                                               const TStrings* params) {
  return Format(u"def %s%s(%s):", {methodPrefix, procName, GenerateParameterString(params, u", ")});
}

String TZCIronPythonScriptEngine::GetActionDefScriptFunctionHeader(const String& procName,
                                                                   const String& methodPrefix,
                                                                   const TStrings* params) {
  // Python uses "def" for procedures and functions alike.
  return GetActionDefScriptProcHeader(procName, methodPrefix, params);
}

// A failing SetLibraryPath raises, so no half-prepared host is returned. Without script options
// the host keeps whatever path it has.
Ref<IKXScriptEngine> TZCIronPythonScriptEngine::CreateScriptEngine() {
  Ref<IKXScriptEngine> host = TZCDLRScriptEngine::CreateScriptEngine();
  if (Ref<IZCScriptOptions> options = ScriptOptions()) CheckHostResult(host->SetLibraryPath(options->GetPythonLibraryDir()));
  return host;
}

void RegisterIronPythonScriptEngine() {
  TCoreScripting::Provider()->RegisterScriptEngine(ScriptEngineClassOf<TZCIronPythonScriptEngine>());
}

}  // namespace Kestrix
