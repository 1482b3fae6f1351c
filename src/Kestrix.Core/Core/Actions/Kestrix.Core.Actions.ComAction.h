// User-defined actions whose behaviour is a class of a COM server, named by the definition's ProgID. Every
// run and every validation makes a new object of the class and talks to it through the interface of the
// definition's kind (ZC80CustomActionInterfaces_TLB.h): nothing kept inside an object lasts from one call to
// the next, and only an iterator's item list stays with the action.
#pragma once

#include <memory>
#include <condition_variable>
#include <mutex>

#include "Core/Actions/Kestrix.Core.Actions.BaseUserAction.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"

namespace Kestrix {

struct ICustomAction;
struct ICustomExecuteAction;
struct ICustomIteratorAction;
class TStringList;

class KX_API TZCComBasedAction : public TZCBaseUserAction,
                          public virtual IZCActionNeedsRuntimeReset,
                          public virtual IStdIOCallback {
  KX_REFLECT(TZCComBasedAction)

 public:
  TZCComBasedAction();
  ~TZCComBasedAction() override;

  // Also calls the object's Terminate while its Execute runs and it allows that; callable from any thread.
  void TerminateAction() override;
  void ReloadFromActionDef() override;
  // IZCActionNeedsRuntimeReset
  void Reset() override;
  // IStdIOCallback: live output goes to the object line by line, from the process's delivery thread.
  bool RequiresSync() override { return false; }
  void OnStdOutData(IProcess* process, const String& text) override;
  void OnStdErrData(IProcess* process, const String& text) override;

 protected:
  void ActionDefLoaded(const Ref<IZCUserActionDef>& definition) override;
  bool DoCustomExecute(const Ref<ICustomActionExecuteContext>& context) override;
  bool DoCustomValidate(const Ref<ICustomActionValidateContext>& context) override;
  void DoCustomLoaded(const Ref<ICustomActionDesignTimeContext>&) override {}
  void DoCustomPropertiesChanged(const Ref<ICustomActionDesignTimeContext>&) override {}
  // The iteration steps the base's pass calls; this kind runs no OnAfterInitialisation script.
  void InitialiseIterator(const Ref<ICustomActionExecuteContext>& context) override;
  void BeforeFirstIteration(const Ref<ICustomActionExecuteContext>& context) override;
  bool IsVariableCompulsory(const Ref<ICustomActionExecuteContext>& context) override;
  Variant GetCurrentValue(const Ref<ICustomActionExecuteContext>& context) override;

 private:
  // A new object of the class; raises what creation raises.
  Ref<IInterface> CreateObject();
  bool ExecuteStandard(const Ref<ICustomAction>& standard, const Ref<ICustomActionExecuteContext>& context);
  bool ExecuteProgram(const Ref<IInterface>& object, const Ref<ICustomActionExecuteContext>& context);
  bool RunProgramSteps(const Ref<ICustomExecuteAction>& execute, const Ref<ICustomActionExecuteContext>& context);
  void DeliverOutputLines(bool stdErr, const String& text);
  void HoldObject(const Ref<ICustomAction>& standard, const Ref<ICustomExecuteAction>& execute,
                  const Ref<ICustomActionExecuteContext>& context, bool canTerminate);

  String FProgID;
  std::unique_ptr<TStringList> FOutPut;
  Ref<ICustomIteratorAction> FIteratorAction;
  bool FLiveCapture = false;
  // Set and cleared on the runner's thread, read by TerminateAction on another: kept under FObjectLock.
  std::mutex FObjectLock;
  Ref<ICustomAction> FStdAction;
  Ref<ICustomExecuteAction> FExecAction;
  Ref<ICustomActionExecuteContext> FCustomActionContext;
  bool FStdCanTerminate = false;
  // Terminate calls into the object still under way: the action does not end before they are, so that what
  // they report still reaches the run.
  int FTerminating = 0;
  std::condition_variable FTerminated;
};

}  // namespace Kestrix
