// The project of a copied run (an asynchronous branch, a run of selected actions): everything goes to the
// root project behind it except the run-time project objects, which it keeps in a list of its own so that
// what the copied actions create disappears with the proxy while the root's objects stay visible.
#pragma once

#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Service.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"

namespace Kestrix {

class TProjectProxy : public TSerializableObject,
                      public virtual IGetProjectObjListPriv,
                      public virtual IZCFileSetService,
                      public virtual IZCProjectProxy,
                      public virtual IZCProject {

 public:
  explicit TProjectProxy(const Ref<IZCProject>& ARootProject);
  ~TProjectProxy() override;

  Ref<IProjectObjectService> ProjectObjectService() { return FProjectObjectService; }
  Ref<IPropertySetService> PropertySetService() { return FPropertySetService; }
  Ref<IFileSetService> FileSetService() { return FFileSetService; }

  // IGetProjectObjListPriv: the own list.
  Ref<IZCProjectObjectListPrvIntf> GetProjObjListPriv() override { return FProjObjList; }
  // IZCProjectProxy
  Ref<IZCProject> RootProject() override { return FProject; }

  // IZCFileSetService: the own objects first, then the root's; indexes of root objects come after the
  // merged list's, so an index from GetFileSetIndex gives the same file set back.
  Ref<IZCFileSetList> GetFileSetList() override;
  Ref<IZCFileSet> GetFileSetByName(const String& name) override;
  Integer GetFileSetIndex(const String& name) override;
  Ref<IZCFileSet> GetFileSetByIndex(Integer index) override;

  // Answered by the proxy itself.
  Ref<IProjectObjectService> GetProjectObjectService() override { return FProjectObjectService; }
  Ref<IPropertySetService> GetPropertySetService() override { return FPropertySetService; }
  Ref<IFileSetService> GetFileSetService() override { return FFileSetService; }
  Ref<IZCFileSetService> GetFileSetAPI() override { return Ref<IZCFileSetService>(this); }
  Integer GetMyRefCount() override { return RefCount(); }
  // A new list on every call: the own objects, then the root's of another name or category.
  Ref<IProjectObjectList> GetProjectObjectList() override;
  // The root's objects, then the own ones.
  void ResetProjectObjects() override;

  // Passed to the root project.
  String GetName() override;
  void SetName(const String& Value) override;
  String GetFileName() override;
  void SetFileName(const String& Value) override;
  void SetModified(bool Value) override;
  bool GetModified() override;
  void SetIsIncluded(bool Value) override;
  bool GetIsIncluded() override;
  void SetEditPassword(const String& Value) override;
  String GetEditPassword() override;
  Ref<IZCProjectGlobalScript> GetProjectGlobalScript(const String& scriptLanguage) override;
  Ref<IZCProjectGlobalScript> GetProjectGlobalScript(Integer index) override;
  Integer GetProjectGlobalScriptCount() override;
  std::unique_ptr<TStringList> ValidateProjectIDs() override;
  Ref<ITargetCollection> GetActionLists() override;
  Ref<IVariableNameSpace> GetVariables() override;
  Ref<IVariableNameSpace> GetRuntimeDefinedVariables() override;
  String GetProjectAuthor() override;
  String GetProjectNotes() override;
  void SetProjectAuthor(const String& Value) override;
  void SetProjectNotes(const String& Value) override;
  String GetProjectID() override;
  void SetProjectID(const String& value) override;
  TCryptoAlgorithm GetCryptoAlgorithm() override;
  void SetCryptoAlgorithm(TCryptoAlgorithm value) override;
  void ReloadAllCustomActionsFromPackageDefs() override;
  bool GetProjectHasActions() override;
  void ResetBuildStatus() override;
  Ref<IZCActionValidateErrorList> ValidateProject(const Ref<IZCApplicationInstance>& application) override;
  Ref<IZCActionValidateErrorList> ValidateSelectedActions(const Ref<IZCApplicationInstance>& application,
                                                          const TZCActionArray& selectedActions,
                                                          bool includeChildActions) override;
  void ResetLocalVariables() override;
  Ref<IProjectDebuggingInfo> ProjectDebuggingInfo() override;
  Ref<IZCAction> FindActionByOriginalID(const String& originalID) override;
  void AddRuntimeDefinedVariable(const String& AName, TVariableType AType, const String& AFormatString,
                                 const String& ADefaultValue, bool makeEnv, bool isMacro, bool isPersistent) override;
  void AddRuntimeDefinedVariable(const Ref<IVariable>& variable) override;
  void ProjectInfoGetWatchesList(TStrings* AList) override;
  void ProjectInfoSetWatchesList(TStrings* AList) override;
  void ProjectInfoUpdatePersistentVariables(const Ref<IVariableNameSpace>& variableNameSpace) override;
  void ProjectInfoSavePersistentVariables(const Ref<IVariableNameSpace>& variableNameSpace) override;
  void ProjectInfoLoadPersistentVariables(const Ref<IVariableNameSpace>& variableNameSpace) override;
  void ProjectInfoSetCollapsedNodeStates(TStrings* AList) override;
  void ProjectInfoGetCollapsedNodeStates(TStrings* AList) override;
  void ProjectInfoActionPersistValue(const String& AActionID, const String& AValueName, const String& AValue) override;
  String ProjectInfoActionRetrieveValue(const String& AActionID, const String& AValueName) override;
  void ProjectInfoActionClearPersistValues(const String& AActionID) override;
  void ProjectInfoPropertySetPersistValue(const String& APropSetName, const String& AValueName,
                                          const String& AValue) override;
  String ProjectInfoPropertySetRetrieveValue(const String& APropSetName, const String& AValueName) override;
  void ProjectInfoPropertySetClearValues(const String& APropSetName) override;
  bool ProjectInfoPropertySetSectionExists(const String& APropSetName) override;
  void ProjectInfoPropertySetGetNames(const String& APropSetName, TStrings* ANamesSL) override;
  void ProjectInfoApplyProjectProperties(TDateTime ALastBuildStart, TDateTime ALastBuildRun, bool ALastBuildState,
                                         const String& ALastBuildID) override;
  void SaveProjectInfo() override;
  void LoadProjectInfo(bool AttemptToUpgrade) override;
  String GetProjectInfoFilename() override;

 private:
  Ref<IZCProject> FProject;
  Ref<IProjectObjectService> FProjectObjectService;
  Ref<IPropertySetService> FPropertySetService;
  Ref<IFileSetService> FFileSetService;
  Ref<IZCProjectObjectListPrvIntf> FProjObjList;
};

}  // namespace Kestrix
