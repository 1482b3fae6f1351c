// Where action packages register the option groups they declare.
#pragma once

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"

namespace Kestrix {

// The options service as ICustomOptionsService.
Ref<ICustomOptionsService> CustomOptionsService();

}  // namespace Kestrix
