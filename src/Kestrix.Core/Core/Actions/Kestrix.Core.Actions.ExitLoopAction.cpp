#include "Core/Actions/Kestrix.Core.Actions.ExitLoopAction.h"

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.Startup.h"
#include "RTL/Reflection.h"

namespace Kestrix {

Ref<IZCAction> TExitLoopAction::GetLoopAction() {
  for (Ref<IZCAction> p = GetParent(); p && !p->GetIsRootAction(); p = p->GetParent()) {
    // A branch of a parallel group runs on its own: a loop outside the group is not its to end.
    if (p->GetActionType() == TZCActionType::atAsyncAction) return nullptr;
    if (Ref<IZCIteratorAction> loop = Supports<IZCIteratorAction>(p); loop && loop->IsLoopAction()) return p;
  }
  return nullptr;
}

bool TExitLoopAction::Execute() {
  FNext = nullptr;
  Ref<IZCAction> loop = GetLoopAction();
  if (!loop) {
    SendMessage(u"No loop found.. the Exit Loop action must be inside a loop or iterator.", TStatusTag::Error);
    return false;
  }
  Supports<IZCIteratorAction>(loop)->ExitLoop();
  // Asked after its last child, the loop now ends and answers what follows it.
  const Integer count = loop->GetChildActionCount();
  FNext = loop->GetNextAction(GetActionContext(), loop->GetChildAction(count - 1));
  return true;
}

Ref<IZCAction> TExitLoopAction::GetNextAction(const Ref<IZCActionContext>& context, const Ref<IZCAction>& action) {
  Ref<IZCAction> next;
  std::swap(next, FNext);
  const TZCActionStatus status = GetActionStatus();
  // Skipped by its condition, or failed with the failure ignored: the loop goes on after it.
  if (status == TZCActionStatus::bsSkipped || status == TZCActionStatus::bsErrorIgnored)
    return TZCAction::GetNextAction(context, action);
  return next;
}

KX_REGISTER_CLASS(TExitLoopAction, TZCAction) { c.Attribute<SerializeAsAttribute>(u"action.loop.exit"); }
KX_ACTION_CLASS(TExitLoopAction, {.ActionName = u"Exit Loop"});

void RegisterExitLoopAction() { ActionService()->RegisterAction(u"Flow Control", ActionClassOf<TExitLoopAction>(), u"HEXITLOOP"); }

}  // namespace Kestrix
