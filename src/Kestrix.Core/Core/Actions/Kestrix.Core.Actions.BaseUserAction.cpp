#include "Core/Actions/Kestrix.Core.Actions.BaseUserAction.h"

#include "RTL/Reflection.h"

namespace Kestrix {

KX_REGISTER_CLASS(TZCBaseUserAction, TZCAction) {}
// Its name comes from each package definition.
KX_ACTION_CLASS(TZCBaseUserAction, {});

}  // namespace Kestrix
