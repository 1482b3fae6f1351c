// The base of actions defined in user-defined action packages. The packages come later; until then the class
// only takes its place in the class tree.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix {

class TZCBaseUserAction : public TZCAction {
  KX_REFLECT(TZCBaseUserAction)
};

}  // namespace Kestrix
