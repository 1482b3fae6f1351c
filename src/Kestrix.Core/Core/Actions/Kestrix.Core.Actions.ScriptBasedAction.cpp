#include "Core/Actions/Kestrix.Core.Actions.ScriptBasedAction.h"

#include "RTL/Reflection.h"

namespace Kestrix {

KX_REGISTER_CLASS(TZCScriptBasedAction, TZCBaseUserAction) {}
KX_ACTION_CLASS(TZCScriptBasedAction, {});

}  // namespace Kestrix
