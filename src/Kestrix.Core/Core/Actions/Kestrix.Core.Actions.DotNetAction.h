// User-defined actions whose behaviour is a .NET class: the definition names an assembly and a class, the
// action makes one object of that class through the assembly cache and calls it through the contract of its
// base kind (standard, execute-program, iterator, decision), exactly as the COM kind calls its object. The
// object lives until the engine's domain unloads, the action reloads or the action goes.
#pragma once

#include <mutex>

#include "Core/Actions/Kestrix.Core.Actions.BaseUserAction.h"
#include "Core/CLR/Kestrix.Core.CLR.AssemblyCache.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"

namespace Kestrix {

class TCLRObject;
class ECLRException;

KX_DECLARE_EXCEPTION(EAssemblyLoadException)

class TZCDotNetCustomAction : public TZCBaseUserAction,
                              public virtual IActionRenameVariableReferences,
                              public virtual IAppDomainUnloadNotify,
                              public virtual IZCActionNeedsRuntimeReset,
                              public virtual IStdIOCallback {
  KX_REFLECT(TZCDotNetCustomAction)

 public:
  TZCDotNetCustomAction();
  ~TZCDotNetCustomAction() override;

  // The script method: the named public method of the object called with the one parameter.
  Variant InvokeAssemblyMethod(const String& methodName, const Variant& param);

  String GetStatusText() override;
  // Also calls the object's Terminate while its Execute runs, when the object allows it.
  void TerminateAction() override;
  void ReloadFromActionDef() override;
  // IActionRenameVariableReferences
  void RenameVariableReference(TStrings* pairs) override;
  // IAppDomainUnloadNotify: waits for a running call, then lets go of the object.
  void NotifyUnloadPending() override;
  // IZCActionNeedsRuntimeReset
  void Reset() override;
  // IStdIOCallback
  bool RequiresSync() override { return false; }
  void OnStdOutData(IProcess* process, const String& text) override;
  void OnStdErrData(IProcess* process, const String& text) override;

 protected:
  void ActionDefLoaded(const Ref<IZCUserActionDef>& definition) override;
  bool DoCustomExecute(const Ref<ICustomActionExecuteContext>& context) override;
  bool DoCustomValidate(const Ref<ICustomActionValidateContext>& context) override;
  void DoCustomLoaded(const Ref<ICustomActionDesignTimeContext>& context) override;
  void DoCustomPropertiesChanged(const Ref<ICustomActionDesignTimeContext>& context) override;
  void DoCustomCleanUp(const Ref<ICustomActionDesignTimeContext>& context) override;
  void BeforeFirstIteration(const Ref<ICustomActionExecuteContext>& context) override;
  bool IsVariableCompulsory(const Ref<ICustomActionExecuteContext>& context) override;
  Variant GetCurrentValue(const Ref<ICustomActionExecuteContext>& context) override;
  // No OnAfterInitialisation script, as with COM objects.
  void InitialiseIterator(const Ref<ICustomActionExecuteContext>& context) override { InitialiseIteratorItems(context); }

 private:
  // The definition of the action's type; nil after "Unable to find ActionDef for action type " + id (Error).
  Ref<IZCUserActionDef> FindActionDef();
  // The cached object, made on first need; nil after "Failed to load Assembly " + name (Error).
  Ref<TCLRObject> GetActionObject(const Ref<IZCUserActionDef>& definition);
  void DropObject();
  bool RunProgram(const Ref<ICustomActionExecuteContext>& context, const Ref<IZCUserActionDef>& definition,
                  const Ref<TCLRObject>& object);
  void ForwardOutput(const String& text, bool stdErr);
  // A design-time hook's contract call; its failure raises prefix + its texts.
  void CallDesignTime(const Ref<ICustomActionDesignTimeContext>& context, const char* method, const String& prefix);

  // Guards the object, the interface references and the kept context: the stepper's TerminateAction and
  // the reader thread read them while the runner's thread runs a call.
  std::recursive_mutex FLock;
  // Held by every call into the object, so an unload notice waits for the call to end.
  std::recursive_mutex FCallLock;
  Ref<TCLRObject> FObject;
  Ref<ICustomAction> FStdAction;
  Ref<ICustomExecuteAction> FExecAction;
  Ref<ICustomIteratorAction> FIteratorAction;
  Ref<ICustomActionExecuteContext> FCustomActionContext;
  bool FLiveCapture = false;
  std::unique_ptr<TStringList> FOutPut;
  bool FRegistered = false;
  // The last GetActionObject found the assembly (a nil object then means the class is missing).
  bool FAssemblyLoaded = false;
};

}  // namespace Kestrix
