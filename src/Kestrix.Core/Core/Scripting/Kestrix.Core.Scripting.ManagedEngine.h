// The base of the script engines hosted in the CLR (PowerShell, IronPython): a managed host object runs the
// script; the engine prepares the text and its parameters, hands them over, forwards the host's console
// output to the action and reads results back. One host serves one run; a further run makes a new one.
// An engine runs on its runner's thread, which the CLR host attaches on its first managed call.
#pragma once

#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"
#include "Libraries/KXPSHost/KXPSHost_TLB.h"

namespace Kestrix {

struct IVariableNameSpace;

class TZCManagedScriptEngine : public TZCScriptEngine, public virtual IKXScriptCallback {
 public:
  TZCManagedScriptEngine() = default;

  void SetAction(const Ref<IZCAction>& action) override;
  bool IsRunning() override { return FIsRunning.load(); }
  bool ExecuteScript(const String& scriptName, Variant& result, const String& globalScript,
                     String& errorText) override;
  bool ExecuteScript(const Ref<IZCUserScriptDef>& script, Variant& result, bool raise,
                     const String& actionCommonScript, const String& packageCommonScript) override;
  bool Evaluate(const String& scriptName) override;
  bool EvaluateScript(const String& name, const String& expression, const String& language) override;
  // No syntax check: the host reports errors when the script runs.
  bool CheckScriptSyntax(const String& script, Integer& errorLine, Integer& errorChar, String& errorMessage,
                         bool unused) override;
  void InterruptScript() override;
  void EngineReleased() override;
  void EngineAllocated() override {}
  void AddItem(const String& name, const Ref<IDispatch>& item, bool global) override;

  // The host's console output, to the bound action.
  HRESULT WriteProgress(const String& activity, const String& status, Integer percent, Integer seconds,
                        Integer parent, const String& operation) override;
  HRESULT WriteDebugLine(const String& text) override;
  HRESULT WriteErrorLine(const String& text) override;
  HRESULT WriteLine(const String& text) override;
  HRESULT WriteVerboseLine(const String& text) override;
  HRESULT WriteWarningLine(const String& text) override;

 protected:
  // Derived constructors call it: the host object with the registered script constants.
  void CreateHost();
  // The host object; the engine's own construction errors.
  virtual Ref<IKXScriptEngine> CreateScriptEngine() = 0;
  // What an evaluation puts before the expression.
  virtual String EvaluatePrefix() const = 0;

 private:
  bool RunActionScript(const Ref<IZCActionScript>& script, Variant& result, const String& globalScript,
                       String& errorText);
  bool EvaluateText(const String& expression);
  bool RunInHost(const String& text, const Ref<IKXScriptParamCollection>& params);
  Ref<IKXScriptParamCollection> NewParamCollection();
  void AddVariablesObject(const Ref<IKXScriptParamCollection>& params);
  Ref<IZCActionScript> BoundScript(const String& scriptName);

  std::atomic<bool> FIsRunning{false};
  Ref<IKXScriptEngine> FEngine;
  bool FErrorOccured = false;
  TEvent FTerminateEvent{true, false};
  Ref<IVariableNameSpace> FVariableNameSpace;
};

// A host interface call that failed: the result code becomes an error.
void CheckHostResult(HRESULT hr);

// The managed host object of a host assembly in the program folder, through the CLR (started first; a host
// file that is not there fails with notInstalled + where it was looked for) or the managed-object stand-in.
// A managed error while creating it fails with notInstalled + the managed error's text; an object without
// the host contract with "KXPSHost and the interface definitions are out of sync!".
Ref<IKXScriptEngine> CreateManagedScriptHost(const String& assemblyName, const String& typeName,
                                             const String& notInstalled, const String& loadError,
                                             bool addDLRPaths);
// Whether program folder + name + ".dll" exists.
bool ManagedHostInstalled(const String& assemblyName);

// The Boolean of a script's result: a Boolean gives its value, Empty and Null false, anything else true.
bool VarToBoolean(const Variant& value);

}  // namespace Kestrix
