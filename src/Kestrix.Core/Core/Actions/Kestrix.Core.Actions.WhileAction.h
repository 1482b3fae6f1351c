// The While Loop runs its children for as long as its condition script holds; the runner tests the condition
// before every execution and skips the loop once it is false.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix {

class TWhileAction : public TZCAction, public virtual IZCIteratorAction {
  KX_REFLECT(TWhileAction)

 public:
  bool Execute() override;
  void GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) override;
  void ResetBuildStatus() override;
  String GetStatusText() override;
  String GetFormattedDescription() override;
  Integer GetHelpTopicID() override { return 509; }
  String GetQuickHelpFilename() override { return u"While.html"; }
  void ExitLoop() override { FExit = true; }
  bool IsLoopAction() override { return true; }
  Integer GetIterationCount() const { return FIterations; }

 private:
  // Executions in the current run; loops hold no locks, these live on the run's thread.
  Integer FIterations = 0;
  bool FExit = false;
};

void RegisterWhileAction();

}  // namespace Kestrix
