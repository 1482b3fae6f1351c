// The "Python" script engine: scripts run by the IronPython host of "KXDLRHost".
#pragma once

#include "Core/Scripting/Kestrix.Core.Scripting.DLREngine.h"

namespace Kestrix {

class TZCIronPythonScriptEngine : public TZCDLRScriptEngine {
 public:
  TZCIronPythonScriptEngine();
  TZCScriptEngineClass EngineClass() const override;
  String GetHostTypeName() const override { return u"Kestrix.DLRHost.IronPythonHost"; }
  String GetHostAssemblyName() const override { return u"KXDLRHost"; }

  static String EngineLanguage() { return u"Python"; }
  static bool CanBeCached() { return false; }
  static String GetScriptFooter() { return String(); }
  static String GetScriptFunctionFooter() { return String(); }
  static String GetScriptHeader(const String& procName, const Ref<IZCActionScriptParams>& params,
                                bool disguiseVarParams);
  // "def " + prefix + name + "(" + the parameter names + "):".
  static String GetActionDefScriptProcHeader(const String& procName, const String& methodPrefix,
                                             const TStrings* params);
  static String GetActionDefScriptFunctionHeader(const String& procName, const String& methodPrefix,
                                                 const TStrings* params);
  static String GetCommentToken() { return u"#"; }

 protected:
  // Also gives the host the Python library folder of the script options.
  Ref<IKXScriptEngine> CreateScriptEngine() override;
  String EvaluatePrefix() const override { return u"Result = "; }
};

// Registers the engine with the engine pool; the CLR start-up's registration calls it.
void RegisterIronPythonScriptEngine();

}  // namespace Kestrix
