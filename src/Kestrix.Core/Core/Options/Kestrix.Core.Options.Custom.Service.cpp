/*
 * Returns the current options service through its interface for package-defined options, or throws
 * when it does not support that interface.
 */
#include "Core/Options/Kestrix.Core.Options.Custom.Service.h"

namespace Kestrix {

Ref<ICustomOptionsService> CustomOptionsService() {
  Ref<ICustomOptionsService> service = Supports<ICustomOptionsService>(OptionsService().get());
  if (!service) throw EInvalidCast(u"The options service in place takes no package-defined options");
  return service;
}

}  // namespace Kestrix
