/*
 * Puts a separate list of project objects on top of a root project. The services built in the
 * constructor work on that list, FProjObjList, and are given the root as well. Lookups try the own
 * objects first and fall back to the root; GetProjectObjectList builds a merged copy, on which the
 * index-based file set methods rely. The remaining methods forward straight to FProject and need a
 * root, while the object and file set methods also allow for a null one.
 */
#include "Core/Project/Kestrix.Core.Project.Proxy.h"

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Service.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Project/Kestrix.Core.Project.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.List.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Service.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Service.h"
#include "RTL/Classes.h"

namespace Kestrix {

// The order matters: the list comes first because the three services are given it, and the project
// object service precedes the file set service, which takes it as an argument.
TProjectProxy::TProjectProxy(const Ref<IZCProject>& ARootProject) : FProject(ARootProject) {
  auto list = Make<TZCProjectObjectList>();
  FProjObjList = Ref<IZCProjectObjectListPrvIntf>(list.get());
  FProjectObjectService = Ref<IProjectObjectService>(Make<TZCProjectObjectServiceImpl>(FProjObjList, FProject).get());
  FPropertySetService = Ref<IPropertySetService>(Make<TZCPropertySetServiceImpl>(FProjObjList, FProject).get());
  FFileSetService =
      Ref<IFileSetService>(Make<TZCFileSetServiceImpl>(FProjObjList, FProject, FProjectObjectService).get());
}

// Releases the services before the project and the list they were built with, and the file set
// service before the project object service it was given. Spelling this out keeps the order
// independent of how the members are declared.
TProjectProxy::~TProjectProxy() {
  try {
    FFileSetService = nullptr;
    FPropertySetService = nullptr;
    FProjectObjectService = nullptr;
    FProject = nullptr;
    FProjObjList = nullptr;
  } catch (...) {
    // A destructor never throws.
  }
}

// Builds a new list on each call, so adding to the result does not change the proxy's own list,
// and a kept result does not follow later changes. With A in the own list, and A and B of the same
// category in the root, it holds the own A and then the root's B.
Ref<IProjectObjectList> TProjectProxy::GetProjectObjectList() {
  auto merged = Make<TZCProjectObjectList>();
  // AddObject leaves out a (name, category) already present, so the own objects shadow the root's.
  if (Ref<IProjectObjectList> own = Supports<IProjectObjectList>(FProjObjList)) {
    const Integer n = own->Get_Count();
    for (Integer i = 0; i < n; ++i) merged->AddObject(own->ProjectObjects(i));
  }
  if (FProject)
    if (Ref<IProjectObjectList> root = FProject->GetProjectObjectList()) {
      const Integer n = root->Get_Count();
      for (Integer i = 0; i < n; ++i) merged->AddObject(root->ProjectObjects(i));
    }
  return Ref<IProjectObjectList>(merged.get());
}

// Not confined to the proxy: the root's objects are reset too, and before the own ones.
void TProjectProxy::ResetProjectObjects() {
  if (FProject) FProject->ResetProjectObjects();
  FProjObjList->ResetObjects();
}

// ---- File sets ----------------------------------------------------------------------------------------------

Ref<IZCFileSetList> TProjectProxy::GetFileSetList() { return FileSetListOf(GetProjectObjectList()); }

// Searches the own list directly, without building the merged one. If the own list has no such
// file set the root is asked, and without a root the result is null.
Ref<IZCFileSet> TProjectProxy::GetFileSetByName(const String& name) {
  if (Ref<IZCFileSet> own = Supports<IZCFileSet>(FProjObjList->GetObjectByName(name, cFileSetObjectCategory)))
    return own;
  Ref<IZCFileSetService> root = FProject ? FProject->GetFileSetAPI() : nullptr;
  return root ? root->GetFileSetByName(name) : nullptr;
}

// The index is a position in the merged list, where objects that are not file sets count too. File
// sets found only through the root's service come after it, so their root index is raised by n:
// with 5 merged objects, root index 2 becomes 7.
Integer TProjectProxy::GetFileSetIndex(const String& name) {
  Ref<IProjectObjectList> objects = GetProjectObjectList();
  const Integer n = objects->Get_Count();
  for (Integer i = 0; i < n; ++i) {
    Ref<IProjectObject> object = objects->ProjectObjects(i);
    // Both tests are needed, since an object of another category may carry the same name.
    if (AnsiSameText(ProjectObjectName(object.get()), name) && Supports<IZCFileSet>(object)) return i;
  }
  Ref<IZCFileSetService> root = FProject ? FProject->GetFileSetAPI() : nullptr;
  const Integer index = root ? root->GetFileSetIndex(name) : -1;
  // -1 is passed on as it is; adding n would make "not found" look like a real index.
  return index == -1 ? -1 : index + n;
}

// Undoes GetFileSetIndex: with 5 merged objects, 7 asks the root for 7 - 5 = 2. The merged list is
// rebuilt here, so an index holds only as long as the own and root objects stay the same.
Ref<IZCFileSet> TProjectProxy::GetFileSetByIndex(Integer index) {
  Ref<IProjectObjectList> objects = GetProjectObjectList();
  const Integer n = objects->Get_Count();
  // A merged object that is not a file set gives null here, and the root is not asked.
  if (index >= 0 && index < n) return Supports<IZCFileSet>(objects->ProjectObjects(index));
  Ref<IZCFileSetService> root = FProject ? FProject->GetFileSetAPI() : nullptr;
  return root ? root->GetFileSetByIndex(index - n) : nullptr;
}

// ---- Passed to the root project -----------------------------------------------------------------------------

String TProjectProxy::GetName() { return FProject->GetName(); }
// The forwarded setters change the root itself, so their effect is not limited to users of this
// proxy.
void TProjectProxy::SetName(const String& Value) { FProject->SetName(Value); }
String TProjectProxy::GetFileName() { return FProject->GetFileName(); }
void TProjectProxy::SetFileName(const String& Value) { FProject->SetFileName(Value); }
void TProjectProxy::SetModified(bool Value) { FProject->SetModified(Value); }
bool TProjectProxy::GetModified() { return FProject->GetModified(); }
void TProjectProxy::SetIsIncluded(bool Value) { FProject->SetIsIncluded(Value); }
bool TProjectProxy::GetIsIncluded() { return FProject->GetIsIncluded(); }
void TProjectProxy::SetEditPassword(const String& Value) { FProject->SetEditPassword(Value); }
String TProjectProxy::GetEditPassword() { return FProject->GetEditPassword(); }
Ref<IZCProjectGlobalScript> TProjectProxy::GetProjectGlobalScript(const String& scriptLanguage) {
  return FProject->GetProjectGlobalScript(scriptLanguage);
}
Ref<IZCProjectGlobalScript> TProjectProxy::GetProjectGlobalScript(Integer index) {
  return FProject->GetProjectGlobalScript(index);
}
Integer TProjectProxy::GetProjectGlobalScriptCount() { return FProject->GetProjectGlobalScriptCount(); }
// Ownership of the list passes through to the caller.
std::unique_ptr<TStringList> TProjectProxy::ValidateProjectIDs() { return FProject->ValidateProjectIDs(); }
Ref<ITargetCollection> TProjectProxy::GetActionLists() { return FProject->GetActionLists(); }
// The proxy has no variables of its own, in contrast to project objects: changes made through this
// namespace reach the root's.
Ref<IVariableNameSpace> TProjectProxy::GetVariables() { return FProject->GetVariables(); }
Ref<IVariableNameSpace> TProjectProxy::GetRuntimeDefinedVariables() { return FProject->GetRuntimeDefinedVariables(); }
String TProjectProxy::GetProjectAuthor() { return FProject->GetProjectAuthor(); }
String TProjectProxy::GetProjectNotes() { return FProject->GetProjectNotes(); }
void TProjectProxy::SetProjectAuthor(const String& Value) { FProject->SetProjectAuthor(Value); }
void TProjectProxy::SetProjectNotes(const String& Value) { FProject->SetProjectNotes(Value); }
String TProjectProxy::GetProjectID() { return FProject->GetProjectID(); }
void TProjectProxy::SetProjectID(const String& value) { FProject->SetProjectID(value); }
TCryptoAlgorithm TProjectProxy::GetCryptoAlgorithm() { return FProject->GetCryptoAlgorithm(); }
void TProjectProxy::SetCryptoAlgorithm(TCryptoAlgorithm value) { FProject->SetCryptoAlgorithm(value); }
void TProjectProxy::ReloadAllCustomActionsFromPackageDefs() { FProject->ReloadAllCustomActionsFromPackageDefs(); }
bool TProjectProxy::GetProjectHasActions() { return FProject->GetProjectHasActions(); }
void TProjectProxy::ResetBuildStatus() { FProject->ResetBuildStatus(); }
Ref<IZCActionValidateErrorList> TProjectProxy::ValidateProject(const Ref<IZCApplicationInstance>& application) {
  return FProject->ValidateProject(application);
}
Ref<IZCActionValidateErrorList> TProjectProxy::ValidateSelectedActions(const Ref<IZCApplicationInstance>& application,
                                                                       const TZCActionArray& selectedActions,
                                                                       bool includeChildActions) {
  return FProject->ValidateSelectedActions(application, selectedActions, includeChildActions);
}
void TProjectProxy::ResetLocalVariables() { FProject->ResetLocalVariables(); }
Ref<IProjectDebuggingInfo> TProjectProxy::ProjectDebuggingInfo() { return FProject->ProjectDebuggingInfo(); }
Ref<IZCAction> TProjectProxy::FindActionByOriginalID(const String& originalID) {
  return FProject->FindActionByOriginalID(originalID);
}
// The variable is defined in the root, and nothing here removes it when the proxy goes away.
void TProjectProxy::AddRuntimeDefinedVariable(const String& AName, TVariableType AType, const String& AFormatString,
                                              const String& ADefaultValue, bool makeEnv, bool isMacro,
                                              bool isPersistent) {
  FProject->AddRuntimeDefinedVariable(AName, AType, AFormatString, ADefaultValue, makeEnv, isMacro, isPersistent);
}
void TProjectProxy::AddRuntimeDefinedVariable(const Ref<IVariable>& variable) {
  FProject->AddRuntimeDefinedVariable(variable);
}
void TProjectProxy::ProjectInfoGetWatchesList(TStrings* AList) { FProject->ProjectInfoGetWatchesList(AList); }
void TProjectProxy::ProjectInfoSetWatchesList(TStrings* AList) { FProject->ProjectInfoSetWatchesList(AList); }
void TProjectProxy::ProjectInfoUpdatePersistentVariables(const Ref<IVariableNameSpace>& variableNameSpace) {
  FProject->ProjectInfoUpdatePersistentVariables(variableNameSpace);
}
void TProjectProxy::ProjectInfoSavePersistentVariables(const Ref<IVariableNameSpace>& variableNameSpace) {
  FProject->ProjectInfoSavePersistentVariables(variableNameSpace);
}
void TProjectProxy::ProjectInfoLoadPersistentVariables(const Ref<IVariableNameSpace>& variableNameSpace) {
  FProject->ProjectInfoLoadPersistentVariables(variableNameSpace);
}
void TProjectProxy::ProjectInfoSetCollapsedNodeStates(TStrings* AList) {
  FProject->ProjectInfoSetCollapsedNodeStates(AList);
}
void TProjectProxy::ProjectInfoGetCollapsedNodeStates(TStrings* AList) {
  FProject->ProjectInfoGetCollapsedNodeStates(AList);
}
// Ids and value names are passed on unchanged, so two proxies of one root that use the same id
// address the same entry.
void TProjectProxy::ProjectInfoActionPersistValue(const String& AActionID, const String& AValueName,
                                                  const String& AValue) {
  FProject->ProjectInfoActionPersistValue(AActionID, AValueName, AValue);
}
String TProjectProxy::ProjectInfoActionRetrieveValue(const String& AActionID, const String& AValueName) {
  return FProject->ProjectInfoActionRetrieveValue(AActionID, AValueName);
}
void TProjectProxy::ProjectInfoActionClearPersistValues(const String& AActionID) {
  FProject->ProjectInfoActionClearPersistValues(AActionID);
}
void TProjectProxy::ProjectInfoPropertySetPersistValue(const String& APropSetName, const String& AValueName,
                                                       const String& AValue) {
  FProject->ProjectInfoPropertySetPersistValue(APropSetName, AValueName, AValue);
}
String TProjectProxy::ProjectInfoPropertySetRetrieveValue(const String& APropSetName, const String& AValueName) {
  return FProject->ProjectInfoPropertySetRetrieveValue(APropSetName, AValueName);
}
void TProjectProxy::ProjectInfoPropertySetClearValues(const String& APropSetName) {
  FProject->ProjectInfoPropertySetClearValues(APropSetName);
}
bool TProjectProxy::ProjectInfoPropertySetSectionExists(const String& APropSetName) {
  return FProject->ProjectInfoPropertySetSectionExists(APropSetName);
}
void TProjectProxy::ProjectInfoPropertySetGetNames(const String& APropSetName, TStrings* ANamesSL) {
  FProject->ProjectInfoPropertySetGetNames(APropSetName, ANamesSL);
}
// Author and notes are not part of this call; they are set through SetProjectAuthor and
// SetProjectNotes.
void TProjectProxy::ProjectInfoApplyProjectProperties(TDateTime ALastBuildStart, TDateTime ALastBuildRun,
                                                      bool ALastBuildState, const String& ALastBuildID) {
  FProject->ProjectInfoApplyProjectProperties(ALastBuildStart, ALastBuildRun, ALastBuildState, ALastBuildID);
}
void TProjectProxy::SaveProjectInfo() { FProject->SaveProjectInfo(); }
// Loads into the root's project info, so the result is shared with the root's other users.
void TProjectProxy::LoadProjectInfo(bool AttemptToUpgrade) { FProject->LoadProjectInfo(AttemptToUpgrade); }
String TProjectProxy::GetProjectInfoFilename() { return FProject->GetProjectInfoFilename(); }


}  // namespace Kestrix
