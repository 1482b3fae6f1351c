// Exit Action List leaves the list it runs in; Stop Run stops the whole run with a chosen result. Both only
// report and answer: the runner runs the Finally and End actions of the enclosing blocks and ends the list.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.FlowControlBase.h"

namespace Kestrix {

// A plain action, not a flow-control one: it keeps event scripts, IgnoreFailure and the retry properties.
class TZCExitActionListAction : public TZCAction {
  KX_REFLECT(TZCExitActionListAction)

 public:
  TZCActionType GetActionType() override;
  // The walk never goes past it by itself; the runner chooses what follows.
  void GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) override;
  String GetQuickHelpFilename() override;
  Integer GetHelpTopicID() override;

 protected:
  bool Execute() override;
};

class TZCStopBuildAction : public TZCFlowControlAction {
  KX_REFLECT(TZCStopBuildAction)

 public:
  TZCActionType GetActionType() override;
  bool GetCanIgnoreFailure() override;
  // Not fatal: a Stop Run that fails is routed through the enclosing blocks.
  bool GetIsErrorFatal() override;
  void GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override;
  Integer GetHelpTopicID() override;
  // The result the run stops with.
  bool GetBuildResult() { return FBuildResult; }
  void SetBuildResult(bool value);

 protected:
  bool Execute() override;

 private:
  bool FBuildResult = false;
};

namespace ExitActionListAction {
// Registers Exit Action List, then Stop Run, under "Flow Control".
void RegisterAction();
}  // namespace ExitActionListAction

}  // namespace Kestrix
