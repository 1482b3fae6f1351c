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

String FreeProjectObjectName(const Ref<IProjectObjectService>& service, const String& name, const String& category,
                             const IProjectObject* self) {
  String result = name;
  for (;;) {
    Ref<IProjectObject> held = service->GetRegisteredObject(result, category);
    if (!held || held.get() == self) return result;
    result = u"Copy_of_" + result;
  }
}

}  // namespace Kestrix
