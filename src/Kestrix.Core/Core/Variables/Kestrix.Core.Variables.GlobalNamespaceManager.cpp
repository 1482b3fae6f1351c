/*
 * Looks the manager up in the service registry on each call and caches nothing here.
 */
#include "Core/Variables/Kestrix.Core.Variables.GlobalNamespaceManager.h"

#include "Core/Kestrix.Core.IoC.h"

namespace Kestrix {

Ref<IGlobalVariableNameSpaceManager> TCoreGlobalVariableNamespaceManager::Service() {
  return TCoreIoC::Resolve<IGlobalVariableNameSpaceManager>();
}

}  // namespace Kestrix
