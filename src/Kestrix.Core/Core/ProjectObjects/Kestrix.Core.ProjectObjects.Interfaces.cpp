/*
 * Holds the process-wide design service and the rules by which a define action's object gets,
 * changes and gives up its registration. TProjectObjectRegistration sets FService only after
 * registering, so a non-nil FService tells Unregister that there is something to undo. Rename
 * picks a free name and then goes through SetObject, while Loaded keeps the name as it was read.
 * TAcquiredProjectObject pairs one acquire with one release.
 */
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
  // With "Files" and "Copy_of_Files" both held by other objects, asking for "Files" takes three
  // lookups and gives "Copy_of_Copy_of_Files".
  for (;;) {
    Ref<IProjectObject> held = service->GetRegisteredObject(result, category);
    if (!held || held.get() == self) return result;
    result = u"Copy_of_" + result;
  }
}

void TProjectObjectRegistration::Unregister() {
  if (!FService || !FObject) return;
  Ref<IProjectObject> held = FService->GetRegisteredObject(ProjectObjectName(FObject.get()), FCategory);
  if (held.get() == FObject.get()) FService->UnRegisterObject(FObject);
  FService = nullptr;
}

void TProjectObjectRegistration::SetObject(const Ref<IProjectObject>& object, const String& name,
                                           const Ref<IProjectObjectService>& service) {
  // Must come before Set_Name: Unregister looks the object up by its current name, and Rename
  // passes in the very object that is registered.
  Unregister();
  FObject = object;
  if (!FObject || name.empty()) return;
  FObject->Set_Name(name);
  if (!service) return;
  service->RegisterObject(FObject);
  FService = service;
}

String TProjectObjectRegistration::Rename(const String& value, const String& current,
                                          const Ref<IProjectObjectService>& service) {
  if (!service || !FObject) {
    if (FObject) FObject->Set_Name(value);
    return value;
  }
  const String name = value == current ? value : FreeProjectObjectName(service, value, FCategory, FObject.get());
  SetObject(Ref<IProjectObject>(FObject), name, service);
  return name;
}

void TProjectObjectRegistration::Loaded(const String& name, const Ref<IProjectObjectService>& service) {
  if (!FObject || name.empty()) return;
  FObject->Set_Name(name);
  // When another object holds the name, FService stays nil, so a later Unregister leaves that
  // object alone.
  if (FService || !service || service->IsDuplicateObject(name, FCategory)) return;
  service->RegisterObject(FObject);
  FService = service;
}

TAcquiredProjectObject::TAcquiredProjectObject(const Ref<IProjectObjectService>& service, const String& name,
                                               const String& category)
    : FService(service), FObject(service ? service->AquireProjectObject(name, category) : nullptr) {}

TAcquiredProjectObject::~TAcquiredProjectObject() {
  // FObject is non-nil only when a service supplied it, so FService needs no check. The release
  // belongs on the thread that acquired.
  if (FObject) FService->ReleaseObject(FObject);
}

}  // namespace Kestrix
