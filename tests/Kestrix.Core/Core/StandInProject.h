// The project the unit tests put actions, lists and services into until the project model exists: a
// serialization root that answers the project operations with plain values the test sets.
#pragma once

#include <vector>

#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"

namespace Kestrix::Testing {

class TStandInProject : public TSerializableObject, public virtual IZCProject {
 public:
  Ref<IProjectObjectService> GetProjectObjectService() override { return nullptr; }
  Ref<IPropertySetService> GetPropertySetService() override { return nullptr; }
  String GetName() override { return String(); }
  String GetFileName() override { return String(); }
  Ref<IZCFileSetService> GetFileSetAPI() override { return nullptr; }
  Ref<IVariableNameSpace> GetVariables() override { return Variables; }
  void ProjectInfoActionClearPersistValues(const String& actionID) override { ClearedActions.push_back(actionID); }

  Ref<IVariableNameSpace> Variables;
  std::vector<String> ClearedActions;  // the action ids whose persisted values were dropped, in order
};

}  // namespace Kestrix::Testing
