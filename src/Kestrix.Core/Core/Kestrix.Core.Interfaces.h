// Interfaces the engine's subsystems share.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

struct IProjectObjectService;
struct IPropertySetService;
struct IZCFileSetService;

// The project as the rest of the engine sees it. Only the operations that the run-time project objects, their
// services and the expression language's root table use are declared so far; the project model adds the others.
struct IZCProject : virtual IInterface {
  KX_INTERFACE(IZCProject, "{3B12441F-CE26-4D17-AFA7-708570206835}")
  virtual Ref<IProjectObjectService> GetProjectObjectService() = 0;
  virtual Ref<IPropertySetService> GetPropertySetService() = 0;
  virtual String GetName() = 0;
  virtual String GetFileName() = 0;
  virtual Ref<IZCFileSetService> GetFileSetAPI() = 0;
};

// The trigger files of the run: the files (with the user, the action and a comment) that started it.
struct IZCTriggerFileInfo : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCTriggerFileInfo)
  virtual String GetFileName() = 0;
  virtual String GetUserName() = 0;
  virtual String GetAction() = 0;
  virtual String GetComment() = 0;
};

struct IZCTriggerFiles : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCTriggerFiles)
  virtual Integer GetCount() = 0;
  // Nil for an index outside 0 .. count - 1.
  virtual Ref<IZCTriggerFileInfo> GetItem(Integer index) = 0;
  // The file the list was loaded from; empty when it was not loaded from one.
  virtual String GetFileName() = 0;
};

}  // namespace Kestrix
