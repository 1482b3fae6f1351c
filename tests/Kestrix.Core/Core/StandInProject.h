// A project for unit tests that must watch or steer single project operations (the ids whose persisted values
// are dropped, a namespace of the test's own): a serialization root that answers with plain values. Tests of
// project behaviour take the real project (resolve IZCProject).
#pragma once

#include <memory>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Service.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "RTL/Classes.h"

namespace Kestrix::Testing {

// Stands in for a project with two points that a test can use: the Variables field, which it
// fills, and the ClearedActions list, which it reads back. Setters discard their argument, so a
// getter answers the same before and after its setter is called. The methods are virtual
// overrides, so a test that needs one more real answer can derive from this class and override
// that one.
class TStandInProject : public TSerializableObject, public virtual IZCProject {
 public:
  // Code under test gets a null Ref here, so it has to check the service before using it or the
  // test must supply one in a subclass.
  Ref<IProjectObjectService> GetProjectObjectService() override { return nullptr; }
  Ref<IPropertySetService> GetPropertySetService() override { return nullptr; }
  String GetName() override { return String(); }
  String GetFileName() override { return String(); }
  Ref<IZCFileSetService> GetFileSetAPI() override { return nullptr; }
  // Hands out whatever the test assigned to the field; until then the answer is a null Ref, not an
  // empty name space.
  Ref<IVariableNameSpace> GetVariables() override { return Variables; }
  // Appends without looking for duplicates, so clearing the same id twice leaves two entries and a
  // test can count calls as well as check their order.
  void ProjectInfoActionClearPersistValues(const String& actionID) override { ClearedActions.push_back(actionID); }

  // The rest answer empty values and change nothing.
  void SetName(const String&) override {}
  // A name set here is lost: GetFileName still returns the empty string afterwards.
  void SetFileName(const String&) override {}
  // SetModified(true) leaves GetModified at false, so this class cannot show whether code marked
  // the project as changed.
  void SetModified(bool) override {}
  bool GetModified() override { return false; }
  void SetIsIncluded(bool) override {}
  bool GetIsIncluded() override { return false; }
  void SetEditPassword(const String&) override {}
  String GetEditPassword() override { return String(); }
  Ref<IZCProjectGlobalScript> GetProjectGlobalScript(const String&) override { return nullptr; }
  Ref<IZCProjectGlobalScript> GetProjectGlobalScript(Integer) override { return nullptr; }
  Integer GetProjectGlobalScriptCount() override { return 0; }
  // Returns an empty list owned by the caller, not null, so reading its Count gives 0 without a
  // null check.
  std::unique_ptr<TStringList> ValidateProjectIDs() override { return std::make_unique<TStringList>(); }
  Ref<ITargetCollection> GetActionLists() override { return nullptr; }
  Ref<IProjectObjectList> GetProjectObjectList() override { return nullptr; }
  Ref<IFileSetService> GetFileSetService() override { return nullptr; }
  Ref<IVariableNameSpace> GetRuntimeDefinedVariables() override { return nullptr; }
  String GetProjectAuthor() override { return String(); }
  String GetProjectNotes() override { return String(); }
  void SetProjectAuthor(const String&) override {}
  void SetProjectNotes(const String&) override {}
  String GetProjectID() override { return String(); }
  void SetProjectID(const String&) override {}
  // An enum has no empty value, so a fixed one is returned; SetCryptoAlgorithm does not change it.
  TCryptoAlgorithm GetCryptoAlgorithm() override { return TCryptoAlgorithm::Blowfish; }
  void SetCryptoAlgorithm(TCryptoAlgorithm) override {}
  void ReloadAllCustomActionsFromPackageDefs() override {}
  bool GetProjectHasActions() override { return false; }
  void ResetBuildStatus() override {}
  // Unlike its neighbours this is a live answer: the object's current reference count, which
  // changes as Refs are taken and released.
  Integer GetMyRefCount() override { return RefCount(); }
  // The result is null and not an empty list, in contrast to ValidateProjectIDs, so a caller has
  // to test the Ref before reading errors from it.
  Ref<IZCActionValidateErrorList> ValidateProject(const Ref<IZCApplicationInstance>&) override { return nullptr; }
  Ref<IZCActionValidateErrorList> ValidateSelectedActions(const Ref<IZCApplicationInstance>&, const TZCActionArray&,
                                                          bool) override {
    return nullptr;
  }
  void ResetProjectObjects() override {}
  void ResetLocalVariables() override {}
  Ref<IProjectDebuggingInfo> ProjectDebuggingInfo() override { return nullptr; }
  Ref<IZCAction> FindActionByOriginalID(const String&) override { return nullptr; }
  void AddRuntimeDefinedVariable(const String&, TVariableType, const String&, const String&, bool, bool,
                                 bool) override {}
  void AddRuntimeDefinedVariable(const Ref<IVariable>&) override {}
  // The list passed in is not even cleared: entries it held before the call are still there
  // afterwards.
  void ProjectInfoGetWatchesList(TStrings*) override {}
  void ProjectInfoSetWatchesList(TStrings*) override {}
  void ProjectInfoUpdatePersistentVariables(const Ref<IVariableNameSpace>&) override {}
  void ProjectInfoSavePersistentVariables(const Ref<IVariableNameSpace>&) override {}
  void ProjectInfoLoadPersistentVariables(const Ref<IVariableNameSpace>&) override {}
  void ProjectInfoSetCollapsedNodeStates(TStrings*) override {}
  void ProjectInfoGetCollapsedNodeStates(TStrings*) override {}
  // Nothing is stored, so ProjectInfoActionRetrieveValue returns the empty string even for a value
  // persisted just before; only the clearing of an action's values leaves a trace.
  void ProjectInfoActionPersistValue(const String&, const String&, const String&) override {}
  String ProjectInfoActionRetrieveValue(const String&, const String&) override { return String(); }
  void ProjectInfoPropertySetPersistValue(const String&, const String&, const String&) override {}
  String ProjectInfoPropertySetRetrieveValue(const String&, const String&) override { return String(); }
  void ProjectInfoPropertySetClearValues(const String&) override {}
  bool ProjectInfoPropertySetSectionExists(const String&) override { return false; }
  void ProjectInfoPropertySetGetNames(const String&, TStrings*) override {}
  void ProjectInfoApplyProjectProperties(TDateTime, TDateTime, bool, const String&) override {}
  void SaveProjectInfo() override {}
  void LoadProjectInfo(bool) override {}
  String GetProjectInfoFilename() override { return String(); }

  // Public so that a test can assign it directly; the Ref keeps the name space alive as long as
  // this project holds it.
  Ref<IVariableNameSpace> Variables;
  std::vector<String> ClearedActions;  // the action ids whose persisted values were dropped, in order
};

}  // namespace Kestrix::Testing
