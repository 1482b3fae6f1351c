// The design-time project-object service: what the host installs in the design-service slot for the project
// being edited, so that editors find its file sets, property sets and XML objects without a run.
#pragma once

#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

class TZCProjectObjectDesignServiceImpl : public TZCTableDispatchWrapper<TZCProjectObjectDesignServiceImpl>,
                                          public virtual IZCProjectObjectServiceImpl,
                                          public virtual IProjectObjectDesignService {
 public:
  static const TDispatchTable<TZCProjectObjectDesignServiceImpl>& DispatchMembers();
  explicit TZCProjectObjectDesignServiceImpl(const Ref<IZCProject>& project = nullptr);
  ~TZCProjectObjectDesignServiceImpl() override;

  void SetProject(const Ref<IZCProject>& project) override;
  // Nil without a project as well.
  Ref<IProjectObject> GetRegisteredObject(const String& name, const String& category) override;
  // Raises "FProject is nil in TZCProjectObjectDesignServiceImpl.GetObjectList" without a project.
  Ref<IProjectObjectList> GetObjectList(const String& category) override;

 private:
  Ref<IZCProject> Project();
  // The host moves the service to another project while editors on other threads read it.
  TLockedValue<Ref<IZCProject>> FProject;
};

}  // namespace Kestrix
