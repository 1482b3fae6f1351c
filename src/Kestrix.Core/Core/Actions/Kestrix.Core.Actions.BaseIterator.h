// The base of actions that repeat their children once per item: it owns the iteration cycle (initialisation,
// the four iteration scripts, the counters, the loop variable, the early exit and the status text). A subclass
// supplies the items: BeforeFirstIteration, NoMoreIterations (or an IterationCount) and GetCurrentValue.
//
// No iterator runs its children itself: after the last child it answers naSelf, the runner executes it again,
// and that execution advances to the next item.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix {

// An iterator failure whose message stands alone, without the generic prefixes.
KX_DECLARE_EXCEPTION(EIteratorException)

// The counters of an iterator, mirrored onto the action it was injected into so that it shows the live ones.
struct IZCInjectedIterator : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCInjectedIterator)
  virtual void SetIterationCount(Integer value) = 0;
  virtual void SetCurrentIteration(Integer value) = 0;
  virtual void SetInitialised(bool value) = 0;
  virtual void SetInternalRunCount(Integer value) = 0;
  virtual void SetExitLoopCalled(bool value) = 0;
  virtual void Reset() = 0;
};

class KX_API TZCBaseIterator : public TZCAction,
                        public virtual IZCInjectedIterator,
                        public virtual IZCActionNeedsRuntimeReset,
                        public virtual IZCIteratorAction {
  KX_REFLECT(TZCBaseIterator)

 public:
  TZCBaseIterator();

  bool Execute() override;
  TZCActionType GetActionType() override { return TZCActionType::atIteratorAction; }
  String GetStatusText() override;
  void GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) override;
  using TZCAction::GetNextAction;
  Ref<IZCAction> GetNextAction(const Ref<IZCActionContext>& context, const Ref<IZCAction>& action) override;
  void GetHiddenProperties(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  void GetPropertyAlias(TStrings* list) override;
  void Inject(const Ref<IZCAction>& action) override;

  // IZCInjectedIterator and IZCActionNeedsRuntimeReset
  void SetIterationCount(Integer value) override;
  void SetCurrentIteration(Integer value) override;
  void SetInitialised(bool value) override;
  void SetInternalRunCount(Integer value) override;
  void SetExitLoopCalled(bool value) override;
  void Reset() override;
  // IZCIteratorAction
  void ExitLoop() override { SetExitLoopCalled(true); }
  bool IsLoopAction() override { return true; }

  Integer GetIterationCount() const { return FIterationCount; }
  Integer GetCurrentIteration() const { return FCurrentIteration; }
  Integer GetInternalRunCount() const { return FInternalRunCount; }
  bool GetInitialised() const { return FInitialised; }
  bool GetExitLoopCalled() const { return FExitLoopCalled; }
  TVariableName GetZCVariable() const { return FZCVariable; }
  virtual void SetZCVariable(const TVariableName& name) { FZCVariable = name; }

  // The hooks a subclass supplies.
  virtual void GetCurrentValue(Variant& value) = 0;
  virtual bool NoMoreIterations();
  virtual bool BeforeFirstIteration() { return true; }
  virtual void AfterLastIteration() {}
  virtual void AfterEachIteration() {}

 protected:
  void AddActionScripts() override;
  void InitialiseScriptParams(const Ref<IZCActionScript>& script) override;
  bool FVariableNotCompulsory = false;
  bool FFailIfNoIterations = false;

 private:
  void InitialiseIterator();
  void DoIteratorTail();
  void AssignCurrentValue();
  TVariableName FZCVariable;
  Integer FIterationCount = 0;
  Integer FCurrentIteration = 0;
  String FPendingError;
  bool FInitialised = false;
  Integer FInternalRunCount = 0;
  bool FIterationCountSet = false;
  bool FFinished = false;
  bool FExitLoopCalled = false;
  Ref<IZCInjectedIterator> FInjectedIterator;  // the action this copy was injected into
};

// The routines the iterators and the iterator-type user actions share.
void AddIteratorScriptsInConstructor(TZCAction* action);
void InitialiseIteratorScriptParams(const Ref<IZCActionScript>& script);
void CallOnFirstRunScriptEvent(TZCAction* action);
void CallOnAfterInitialisationEvent(TZCAction* action, Integer count);
void CallOnAfterEachIterationScript(TZCAction* action, Integer iteration);
void CallOnBeforeEachIterationScript(TZCAction* action, Integer iteration);
// The walk's decision for an iterator from its state: naFirstChild while items are left (running
// OnBeforeEachIteration), naSelf after the children while items are left, else naDelegateToParent (finished);
// an exception of the class library answers naSelf and leaves its message in error for the next Execute.
void GetNextActionSourceEx(TZCAction* action, TZCNextActionSourceState state, TZCNextAction& next, bool initialised,
                           bool noMore, Integer currentIteration, bool& finished, String& error);
// "Completed x N" when done, else "Iteration N of M" (or "N/M" when that is longer than 17 characters).
String GetIteratorStatusText(bool done, Integer current, bool countKnown, Integer count);

}  // namespace Kestrix
