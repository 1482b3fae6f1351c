// Interfaces the engine's subsystems share.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

struct IProjectObjectService;
struct IPropertySetService;

// The project as the rest of the engine sees it. Only the operations that the run-time project objects and
// their services use are declared so far; the project model adds the others.
struct IZCProject : virtual IInterface {
  KX_INTERFACE(IZCProject, "{3B12441F-CE26-4D17-AFA7-708570206835}")
  virtual Ref<IProjectObjectService> GetProjectObjectService() = 0;
  virtual Ref<IPropertySetService> GetPropertySetService() = 0;
};

}  // namespace Kestrix
