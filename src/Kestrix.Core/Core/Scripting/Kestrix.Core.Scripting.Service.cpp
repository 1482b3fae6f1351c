#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"

#include "Core/Kestrix.Core.IoC.h"
#include "RTL/Reflection.h"

namespace Kestrix {

KX_REGISTER_CLASS(TGlobalWrapper, TObject) {}

Ref<ICoreScriptingService> CoreScriptingService() { return TCoreIoC::Resolve<ICoreScriptingService>(); }

}  // namespace Kestrix
