/*
 * Fetches the action service's view for registering custom actions, raising instead of returning
 * null when it is not offered.
 */
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Register.h"

namespace Kestrix {

Ref<ICoreCustomActionRegister> CustomActionRegister() {
  Ref<ICoreCustomActionRegister> result = Supports<ICoreCustomActionRegister>(ActionService().get());
  if (!result) throw EAssertionFailed(u"The action service does not support ICoreCustomActionRegister");
  return result;
}

}  // namespace Kestrix
