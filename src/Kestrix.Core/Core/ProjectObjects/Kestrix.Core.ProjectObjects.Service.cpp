/*
 * Looks up, registers and releases project objects through one list, and offers the same
 * operations to scripts through a dispatch table. Lookups and acquisitions ask the own list first
 * and go to the root project's service only when that list returns nil and a root project is set.
 * The caller is not told which of the two supplied an object, so a release is passed to both.
 */
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Service.h"

namespace Kestrix {

TZCProjectObjectServiceImpl::TZCProjectObjectServiceImpl(const Ref<IZCProjectObjectListPrvIntf>& list,
                                                         const Ref<IZCProject>& rootProject)
    : FProjObjList(list), FRootProject(rootProject) {}

Ref<IProjectObjectService> TZCProjectObjectServiceImpl::RootObjectSvc() {
  // Fetched again on each call and not kept. The result can be nil even with a root project, so
  // callers test it as well as FRootProject.
  return FRootProject ? FRootProject->GetProjectObjectService() : nullptr;
}

void TZCProjectObjectServiceImpl::RegisterObject(const Ref<IProjectObject>& object) { FProjObjList->AddObject(object); }

void TZCProjectObjectServiceImpl::UnRegisterObject(const Ref<IProjectObject>& object) {
  if (!object) return;
  // The list receives only the name and category the object has now, so that pair, not the
  // object's identity, decides which entry goes.
  FProjObjList->DeleteObject(ProjectObjectName(object.get()), ProjectObjectCategory(object.get()));
}

Ref<IProjectObject> TZCProjectObjectServiceImpl::GetRegisteredObject(const String& name, const String& category) {
  Ref<IProjectObject> result = FProjObjList->GetObjectByName(name, category);
  // An own object hides a root object with the same name and category; the root's one is returned
  // only while the own list has none.
  if (!result && FRootProject)
    if (Ref<IProjectObjectService> root = RootObjectSvc()) result = root->GetRegisteredObject(name, category);
  return result;
}

bool TZCProjectObjectServiceImpl::IsDuplicateObject(const String& name, const String& category) {
  // A name taken only in the root project does not count as a duplicate here.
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

namespace {
// 201, 202 and 206 take a project object; anything else is not a call this object handles.
Ref<IProjectObject> ProjectObjectArgument(const Variant& value) {
  Ref<IProjectObject> object = Supports<IProjectObject>(VariantInterface(value));
  if (!object) DispatchNotHandled();
  return object;
}
}  // namespace

const TDispatchTable<TZCProjectObjectServiceImpl>& TZCProjectObjectServiceImpl::DispatchMembers() {
  using S = TZCProjectObjectServiceImpl;
  using A = std::span<Variant>;
  // Built once, on the first call, and shared by all instances, which is why each handler receives
  // its object as s. The fourth column is the argument count and must cover the indexes used: 2
  // goes with a[0] and a[1]. Handlers without a result return an empty Variant.
  static const TDispatchTable<S> table{
      {u"RegisterObject", 201, dkMethod, 1, [](S& s, A a) { s.RegisterObject(ProjectObjectArgument(a[0])); return Variant(); }},
      {u"UnRegisterObject", 202, dkMethod, 1,
       [](S& s, A a) { s.UnRegisterObject(ProjectObjectArgument(a[0])); return Variant(); }},
      {u"GetRegisteredObject", 203, dkMethod, 2,
       [](S& s, A a) { return Variant(s.GetRegisteredObject(VarToStr(a[0]), VarToStr(a[1]))); }},
      {u"IsDuplicateObject", 204, dkMethod, 2,
       [](S& s, A a) { return Variant(s.IsDuplicateObject(VarToStr(a[0]), VarToStr(a[1]))); }},
      {u"AquireProjectObject", 205, dkMethod, 2,
       [](S& s, A a) { return Variant(s.AquireProjectObject(VarToStr(a[0]), VarToStr(a[1]))); }},
      {u"ReleaseObject", 206, dkMethod, 1, [](S& s, A a) { s.ReleaseObject(ProjectObjectArgument(a[0])); return Variant(); }},
  };
  return table;
}

}  // namespace Kestrix
