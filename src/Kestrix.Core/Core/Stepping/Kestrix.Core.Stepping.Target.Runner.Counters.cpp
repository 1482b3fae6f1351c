#include "Core/Stepping/Kestrix.Core.Stepping.Target.Runner.h"

// The action-list runner: its call stack and its error counters.

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Kestrix.Core.Utils.h"

namespace Kestrix {

// ---- Call stack and error counters --------------------------------------------------------------------------

void TTargetRunner::UpdateCallStack(const Ref<IZCAction>& action) {
  auto popTop = [this] {
    Ref<IZCAction> top = FCallStack.back();
    FCallStack.pop_back();
    // A group, Try or loop ends after its children: its group-end record carries the group's result (it and
    // none of its children failed).
    if (top->GetChildActionCount() > 0)
      SendActionGroupEndMessage(top, top->GetActionStatus() != TZCActionStatus::bsError && !top->GetHasChildErrors());
    SendChildrenDoneMessage(top, top->GetActionStatus() != TZCActionStatus::bsError);
  };
  if (!action) {
    while (!FCallStack.empty()) popTop();
    return;
  }
  while (!FCallStack.empty() && FCallStack.back() != action && !FCallStack.back()->IsChildAction(action)) popTop();
  if (FCallStack.empty() || FCallStack.back() != action) FCallStack.push_back(action);
}

namespace {

// Adds one to the variable in the namespace that holds it, read and written under that namespace's lock so
// parallel branches lose no count. Only that namespace is locked: locks go child before parent.
void IncrementVariable(const Ref<IZCAction>& action, const String& name, bool emptyCountsAsZero) {
  for (Ref<IVariableNameSpace> ns = action->GetVariableNameSpace(); ns; ns = ns->GetParentNamespace()) {
    ns->Lock();
    struct TUnlock {
      IVariableNameSpace* Ns;
      ~TUnlock() { Ns->Unlock(); }
    } unlock{ns.get()};
    Ref<IVariable> variable = ns->GetVariable(name);
    if (!variable) continue;
    const Variant value = variable->GetAsVariant();
    if (VarIsNull(value)) return;
    const String text = VarIsEmpty(value) ? String() : VarToStr(value);
    if (text.empty() && !emptyCountsAsZero) return;
    ns->SetVariableValue(name, Variant(StrToIntDef(text, 0) + 1));
    return;
  }
}

}  // namespace

void TTargetRunner::IncrementErrorCount(const Ref<IZCAction>& action) {
  IncrementVariable(action, u"ERRORCOUNT", false);
  IncrementVariable(action, u"LMRUNERRORS", false);
}

void TTargetRunner::IncrementIgnoredErrors(const Ref<IZCAction>& action) {
  IncrementVariable(action, u"IGNOREDERRORS", true);
  IncrementVariable(action, u"LMIGNOREDRUNERRORS", true);
}

}  // namespace Kestrix
