#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Service.h"

#include "Core/Kestrix.Core.IoC.h"

namespace Kestrix {

Ref<IZCCustomActionServices> TCoreCustomActions::Services() { return TCoreIoC::Resolve<IZCCustomActionServices>(); }

}  // namespace Kestrix
