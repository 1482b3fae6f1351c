// A project as the project-object and property-set services see it: its own list and project-object service.
#pragma once

#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.List.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Service.h"
#include "Kestrix.Core/Core/StandInProject.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

// Ties a list to a service over it, so a test can act through one and check the result in the
// other. Names come back empty, and the property set and file set services are null.
class TTestProject : public TStandInProject, public virtual IGetProjectObjListPriv {
 public:
  // The list has to exist before the service that is built on it. The null root makes this project
  // stand alone.
  TTestProject() : List(Make<TZCProjectObjectList>()) {
    Service = Make<TZCProjectObjectServiceImpl>(Ref<IZCProjectObjectListPrvIntf>(List), nullptr);
  }
  Ref<IProjectObjectService> GetProjectObjectService() override { return Service; }
  Ref<IPropertySetService> GetPropertySetService() override { return nullptr; }
  Ref<IZCProjectObjectListPrvIntf> GetProjObjListPriv() override { return List; }
  String GetName() override { return String(); }
  String GetFileName() override { return String(); }
  Ref<IZCFileSetService> GetFileSetAPI() override { return nullptr; }
  // Goes straight to the list, past the service.
  void Add(const Ref<IProjectObject>& object) { List->AddObject(object); }
  Ref<TZCProjectObjectList> List;
  Ref<IProjectObjectService> Service;
};

}  // namespace Kestrix::Testing
