/*
 * Resolves the action registry and returns its internal view as an owned reference, so callers
 * need no nil check.
 */
#include "Core/Actions/Kestrix.Core.Actions.Service.Internal.h"

namespace Kestrix {

Ref<IActionServiceInternal> ActionServiceInternal() {
  Ref<IActionServiceInternal> result = Supports<IActionServiceInternal>(ActionService().get());
  if (!result) throw EAssertionFailed(u"The action service does not support IActionServiceInternal");
  return result;
}

}  // namespace Kestrix
