#include "Core/Actions/Kestrix.Core.Actions.FlowControlBase.h"

#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace Kestrix {

bool TZCFlowControlAction::GetCanHaveScripts() { return false; }
bool TZCFlowControlAction::GetCanIgnoreFailure() { return false; }
bool TZCFlowControlAction::GetIsErrorFatal() { return true; }

void TZCFlowControlAction::GetHiddenProperties(TStrings* list) {
  TZCAction::GetHiddenProperties(list);
  for (const char16_t* name : {u"MaxRetryAttempts", u"RetryCount", u"RetryPauseInterval"}) list->Add(name);
}

// A base users never see: no display name of its own, no stored id.
KX_REGISTER_CLASS(TZCFlowControlAction, TZCAction) {}
KX_ACTION_CLASS(TZCFlowControlAction, {});

}  // namespace Kestrix
