#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Service.h"

namespace Kestrix {

TZCProjectObjectServiceImpl::TZCProjectObjectServiceImpl(const Ref<IZCProjectObjectListPrvIntf>& list,
                                                         const Ref<IZCProject>& rootProject)
    : FProjObjList(list), FRootProject(rootProject) {}

Ref<IProjectObjectService> TZCProjectObjectServiceImpl::RootObjectSvc() {
  return FRootProject ? FRootProject->GetProjectObjectService() : nullptr;
}

void TZCProjectObjectServiceImpl::RegisterObject(const Ref<IProjectObject>& object) { FProjObjList->AddObject(object); }

void TZCProjectObjectServiceImpl::UnRegisterObject(const Ref<IProjectObject>& object) {
  if (!object) return;
  FProjObjList->DeleteObject(ProjectObjectName(object.get()), ProjectObjectCategory(object.get()));
}

Ref<IProjectObject> TZCProjectObjectServiceImpl::GetRegisteredObject(const String& name, const String& category) {
  Ref<IProjectObject> result = FProjObjList->GetObjectByName(name, category);
  if (!result && FRootProject)
    if (Ref<IProjectObjectService> root = RootObjectSvc()) result = root->GetRegisteredObject(name, category);
  return result;
}

bool TZCProjectObjectServiceImpl::IsDuplicateObject(const String& name, const String& category) {
  return FProjObjList->IsDuplicateObject(name, category);
}

Ref<IProjectObject> TZCProjectObjectServiceImpl::AquireProjectObject(const String& name, const String& category) {
  Ref<IProjectObject> result = FProjObjList->AquireObject(name, category);
  if (!result && FRootProject)
    if (Ref<IProjectObjectService> root = RootObjectSvc()) result = root->AquireProjectObject(name, category);
  return result;
}

void TZCProjectObjectServiceImpl::ReleaseObject(const Ref<IProjectObject>& object) {
  FProjObjList->ReleaseObject(object);
  if (FRootProject)
    if (Ref<IProjectObjectService> root = RootObjectSvc()) root->ReleaseObject(object);
}

DISPID TZCProjectObjectServiceImpl::GetIDOfName(const String& name) {
  return FindDispatchName(name, {{u"RegisterObject", 201},
                                 {u"UnRegisterObject", 202},
                                 {u"GetRegisteredObject", 203},
                                 {u"IsDuplicateObject", 204},
                                 {u"AquireProjectObject", 205},
                                 {u"ReleaseObject", 206}});
}

bool TZCProjectObjectServiceImpl::InvokeMethodOrGet(DISPID dispID, Variant& result, std::span<Variant> params) {
  switch (dispID) {
    case 201:
    case 202:
    case 206: {
      // These take a project object; anything else is not a call this object handles.
      Ref<IProjectObject> object = params.empty() ? nullptr : Supports<IProjectObject>(VariantInterface(params[0]));
      if (!object) return false;
      if (dispID == 201)
        RegisterObject(object);
      else if (dispID == 202)
        UnRegisterObject(object);
      else
        ReleaseObject(object);
      result = Variant();
      return true;
    }
    case 203:
    case 204:
    case 205: {
      if (params.size() < 2) return false;
      const String name = VarToStr(params[0]);
      const String category = VarToStr(params[1]);
      if (dispID == 203)
        result = Variant(GetRegisteredObject(name, category));
      else if (dispID == 204)
        result = Variant(IsDuplicateObject(name, category));
      else
        result = Variant(AquireProjectObject(name, category));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace Kestrix
