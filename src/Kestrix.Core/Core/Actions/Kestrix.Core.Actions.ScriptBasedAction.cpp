#include "Core/Actions/Kestrix.Core.Actions.ScriptBasedAction.h"

#include "RTL/Reflection.h"

namespace Kestrix {

bool TZCScriptBasedAction::DoCustomExecute(const Ref<ICustomActionExecuteContext>&) {
  RaiseNotBuiltYet(u"Running script-based user actions");
}

KX_REGISTER_CLASS(TZCScriptBasedAction, TZCBaseUserAction) {}
KX_ACTION_CLASS(TZCScriptBasedAction, {});

}  // namespace Kestrix
