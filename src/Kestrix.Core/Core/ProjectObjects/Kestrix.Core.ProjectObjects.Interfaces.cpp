#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"

#include "RTL/SyncObjs.h"

namespace Kestrix {

namespace {
// Editors on the host thread replace it while parallel branches read it.
TLockedValue<Ref<IProjectObjectDesignService>>& DesignServiceSlot() {
  static TLockedValue<Ref<IProjectObjectDesignService>> slot;
  return slot;
}
}  // namespace

Ref<IProjectObjectDesignService> ZCProjectObjectDesignServices() { return DesignServiceSlot().Get(); }

void SetZCProjectObjectDesignServices(const Ref<IProjectObjectDesignService>& service) {
  // The previous service is released outside the slot's lock: its project may have much to free.
  Ref<IProjectObjectDesignService> previous = DesignServiceSlot().Exchange(service);
}

}  // namespace Kestrix
