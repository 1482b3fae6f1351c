// The base of every flow-control action (Try and its block, Stop Run, Raise Exception, and the If, Switch and
// loop actions): what sets them apart from work actions, which the runner relies on.
//
// A flow-control action:
// - has no event scripts (GetCanHaveScripts false), so the property pages offer none;
// - cannot ignore a failure (GetCanIgnoreFailure false): a failing flow action always counts;
// - is error-fatal by default (GetIsErrorFatal true): when it fails, the action list ends even inside a Try
//   block, because a broken block or a failing branch decision leaves nothing sound to continue with. A class
//   whose failure should be routed through the enclosing blocks (Stop Run, Raise Exception) answers false;
// - hides the retry properties (MaxRetryAttempts, RetryCount, RetryPauseInterval): retrying a decision makes
//   no sense. The Try publishes MaxRetryAttempts again with a meaning of its own.
//
// A derived class declares itself like any action (see Kestrix.Core.Actions.Base.h): KX_REGISTER_CLASS with
// TZCFlowControlAction as parent, KX_ACTION_CLASS, and registration from its unit's RegisterActions. The walk
// is steered with GetNextActionSource (naSelf to run again, naDelegateToParent to skip the children...); the
// kind the runner dispatches on comes from GetActionType.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix {

class TZCFlowControlAction : public TZCAction {
  KX_REFLECT(TZCFlowControlAction)

 public:
  bool GetCanHaveScripts() override;
  bool GetCanIgnoreFailure() override;
  bool GetIsErrorFatal() override;
  void GetHiddenProperties(TStrings* list) override;
};

}  // namespace Kestrix
