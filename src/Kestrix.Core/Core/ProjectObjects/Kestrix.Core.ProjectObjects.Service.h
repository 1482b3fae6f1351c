// The scriptable service over a project-object list. A project proxy's service also asks the root project's
// service when its own list has no answer.
#pragma once

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"

namespace Kestrix {

class TZCProjectObjectServiceImpl : public TZCTableDispatchWrapper<TZCProjectObjectServiceImpl>,
                                    public virtual IProjectObjectService {
 public:
  static const TDispatchTable<TZCProjectObjectServiceImpl>& DispatchMembers();
  // rootProject is nil for a project's own service.
  TZCProjectObjectServiceImpl(const Ref<IZCProjectObjectListPrvIntf>& list, const Ref<IZCProject>& rootProject);

  // Registering and unregistering touch the own list only.
  void RegisterObject(const Ref<IProjectObject>& object) override;
  void UnRegisterObject(const Ref<IProjectObject>& object) override;
  Ref<IProjectObject> GetRegisteredObject(const String& name, const String& category) override;
  // The own list only.
  bool IsDuplicateObject(const String& name, const String& category) override;
  Ref<IProjectObject> AquireProjectObject(const String& name, const String& category) override;
  // The own list, then the root's (a list that does not hold the object ignores the release).
  void ReleaseObject(const Ref<IProjectObject>& object) override;

  const Ref<IZCProject>& RootProject() const { return FRootProject; }
  // The root project's project-object service; nil without a root project.
  Ref<IProjectObjectService> RootObjectSvc();

 private:
  Ref<IZCProjectObjectListPrvIntf> FProjObjList;
  Ref<IZCProject> FRootProject;
};

}  // namespace Kestrix
