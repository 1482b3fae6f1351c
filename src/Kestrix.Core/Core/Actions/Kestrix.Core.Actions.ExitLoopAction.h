// The Exit Loop ends the innermost loop around it: it tells the loop to end and keeps what follows the loop,
// which the runner asks for next.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix {

class TExitLoopAction : public TZCAction,
                        public virtual IZCExitLoopAction,
                        public virtual IZCActionNeedsRuntimeReset {
  KX_REFLECT(TExitLoopAction)

 public:
  bool Execute() override;
  TZCActionType GetActionType() override { return TZCActionType::atExitLoop; }
  using TZCAction::GetNextAction;
  Ref<IZCAction> GetNextAction(const Ref<IZCActionContext>& context, const Ref<IZCAction>& action) override;
  Ref<IZCAction> GetLoopAction() override;
  void Reset() override { FNext = nullptr; }

 private:
  Ref<IZCAction> FNext;  // what follows the loop, from Execute until the runner asks
};

void RegisterExitLoopAction();

}  // namespace Kestrix
