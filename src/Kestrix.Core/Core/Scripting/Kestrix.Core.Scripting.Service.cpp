#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"

#include "Core/Kestrix.Core.IoC.h"

namespace Kestrix {

Ref<ICoreScriptingService> CoreScriptingService() { return TCoreIoC::Resolve<ICoreScriptingService>(); }

}  // namespace Kestrix
