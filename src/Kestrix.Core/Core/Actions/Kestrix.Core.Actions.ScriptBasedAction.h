// User-defined actions whose behaviour is the package's scripts: each kind picks its scripts by name, runs each
// on a copy of its definition in an engine of the definition's language from the pool, and combines their
// answers. A standard or decision action runs one script, an execute-program action builds and runs a program
// from a chain of them, an iterator takes its items from them.
#pragma once

#include <initializer_list>
#include <mutex>
#include <utility>

#include "Core/Actions/Kestrix.Core.Actions.BaseUserAction.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"

namespace Kestrix {

struct IZCActionScriptEngine;
struct IZCUserScriptDef;
struct IZCApplicationInstance;

class TZCScriptBasedAction : public TZCBaseUserAction,
                             public virtual IActionRenameVariableReferences,
                             public virtual IZCActionNeedsRuntimeReset,
                             public virtual IStdIOCallback {
  KX_REFLECT(TZCScriptBasedAction)

 public:
  TZCScriptBasedAction();
  ~TZCScriptBasedAction() override;

  void SetScriptDebuggerEnable(bool value) { FScriptDebuggerEnable = value; }
  bool GetScriptDebuggerEnable() const { return FScriptDebuggerEnable; }
  Ref<IZCApplicationInstance> ApplicationInstance();

  String GetStatusText() override;
  void ResetBuildStatus() override;
  // Also interrupts the definition script that runs on the runner's thread.
  void TerminateAction() override;
  // IActionRenameVariableReferences
  void RenameVariableReference(TStrings* pairs) override;
  // IZCActionNeedsRuntimeReset
  void Reset() override;
  // IStdIOCallback
  bool RequiresSync() override { return false; }
  void OnStdOutData(IProcess* process, const String& text) override;
  void OnStdErrData(IProcess* process, const String& text) override;

  // The definition script of that name run on a copy whose parameters get the values of args; a missing one
  // raises name + " Script not found!" when required, else answers false.
  using TScriptArgs = std::initializer_list<std::pair<const char16_t*, Variant>>;
  bool ExecuteActionScript(const String& name, const Ref<IInterface>& context, bool required, Variant& result,
                           TScriptArgs args = {});
  bool ExecuteAScript(const Ref<IZCUserScriptDef>& script, const String& language, bool setCurrent,
                      Variant& result, const Ref<IInterface>& context);
  Ref<IZCUserScriptDef> GetActionScriptDef(const String& name, bool required);

 protected:
  bool KeepsExecuteContext() const override { return true; }
  void ActionDefLoaded(const Ref<IZCUserActionDef>& definition) override;
  bool DoCustomExecute(const Ref<ICustomActionExecuteContext>& context) override;
  bool DoCustomValidate(const Ref<ICustomActionValidateContext>& context) override;
  void DoCustomLoaded(const Ref<ICustomActionDesignTimeContext>& context) override;
  void DoCustomPropertiesChanged(const Ref<ICustomActionDesignTimeContext>& context) override;
  // The iteration steps the base's pass calls.
  void BeforeFirstIteration(const Ref<ICustomActionExecuteContext>& context) override;
  bool IsVariableCompulsory(const Ref<ICustomActionExecuteContext>& context) override;
  Variant GetCurrentValue(const Ref<ICustomActionExecuteContext>& context) override;

 private:
  Ref<IZCActionScriptEngine> GetScriptEngine(const String& language);
  // The engine a terminate interrupts (nil: none).
  void SetCurrentScriptEngine(const Ref<IZCActionScriptEngine>& engine);
  void ReleaseScriptEngine(const Ref<IZCActionScriptEngine>& engine, bool setCurrent) noexcept;
  // After a run that went well: the engine stays bound for the next run when the runner keeps engines and the
  // engine is fit for it; otherwise it goes back.
  void FinishWithScriptEngine(const Ref<IZCActionScriptEngine>& engine, bool setCurrent) noexcept;
  // The execute-program run and its steps.
  bool DoCustomExecuteProcess(const Ref<ICustomActionExecuteContext>& context, const Ref<IZCUserActionDef>& def);
  bool DoGetExePath(const Ref<ICustomActionExecuteContext>& context);
  bool DoGetStartDir(const Ref<ICustomActionExecuteContext>& context);
  bool DoGetEnvironmentVars(const Ref<ICustomActionExecuteContext>& context, const Ref<IInterface>& block);
  bool DoGetCommandLine(const Ref<ICustomActionExecuteContext>& context, const Ref<IInterface>& builder);
  bool DoBeforeExecute(const Ref<ICustomActionExecuteContext>& context, const Ref<IInterface>& builder,
                       IProcess* process);
  bool DoInterpretResult(const Ref<ICustomActionExecuteContext>& context, Cardinal exitCode);
  bool DoResultScript(const String& name, const Ref<ICustomActionExecuteContext>& context, Cardinal exitCode);
  void DoOnStdOut_OnStdOut(const Ref<IZCUserScriptDef>& script, const String& text);
  void DeliverOutputLines(const Ref<IZCUserScriptDef>& script, const String& text);
  // A design-time script; its failure raises prefix + message.
  void RunDesignTimeScript(const String& name, const Ref<IInterface>& context, const String& prefix);

  bool FLiveCapture = false;
  String FExePath;
  String FStartDir;
  bool FStartDirFromPath = false;  // GetStartDir gave nothing: the folder of the executable path
  std::unique_ptr<TStringList> FOutPut;
  Ref<ICustomActionExecuteContext> FContext;
  Ref<IZCUserScriptDef> FStdOutScriptDef;
  Ref<IZCUserScriptDef> FStdErrScriptDef;
  String FScriptLanguage;
  String FActionCommonScript;
  String FGlobalCommonScript;
  // Set and cleared on the runner's thread and read by TerminateAction on another: kept under FEngineLock.
  Ref<IZCActionScriptEngine> FCurrentScriptEngine;
  std::mutex FEngineLock;
  bool FScriptDebuggerEnable = false;
};

}  // namespace Kestrix
