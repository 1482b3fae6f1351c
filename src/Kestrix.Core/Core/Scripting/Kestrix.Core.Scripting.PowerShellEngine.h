// The "PowerShell" script engine: scripts run by the managed PowerShell host of "KXPSHost".
#pragma once

#include "Core/Scripting/Kestrix.Core.Scripting.ManagedEngine.h"

namespace Kestrix {

class TZCPowerShellScriptEngine : public TZCManagedScriptEngine {
 public:
  TZCPowerShellScriptEngine();
  TZCScriptEngineClass EngineClass() const override;

  static String EngineLanguage() { return u"PowerShell"; }
  static bool CanBeCached() { return false; }
  static String GetScriptFooter() { return String(); }
  static String GetScriptFunctionFooter() { return String(); }
  // "Parameters : $A, $B"; empty without parameters.
  static String GetScriptHeader(const String& procName, const Ref<IZCActionScriptParams>& params,
                                bool disguiseVarParams);
  static String GetActionDefScriptProcHeader(const String&, const String&, const TStrings*) { return String(); }
  static String GetActionDefScriptFunctionHeader(const String&, const String&, const TStrings*) { return String(); }
  static String GetCommentToken() { return u"#"; }

 protected:
  Ref<IKXScriptEngine> CreateScriptEngine() override;
  String EvaluatePrefix() const override { return u"$Result = "; }
};

// Registers the engine with the engine pool; the CLR start-up's registration calls it.
void RegisterPowerShellScriptEngine();

}  // namespace Kestrix
