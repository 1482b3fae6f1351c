// User-defined actions whose behaviour is package script. The packages come later; until then the class only
// takes its place in the class tree, so that the runner can ask whether an action is one.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.BaseUserAction.h"

namespace Kestrix {

class TZCScriptBasedAction : public TZCBaseUserAction {
  KX_REFLECT(TZCScriptBasedAction)
};

}  // namespace Kestrix
