/*
 * Holds a whole project in memory: action lists, variables, project objects, global scripts,
 * author data and the encrypted edit password. Loading feeds stored children in through
 * AddChildObject, and GetChildren hands them out again for saving and for the id check. The
 * property set, file set and project object services all work on one shared object list, so the
 * constructor builds that list before them. Work on settings kept outside the project file is
 * passed on to the project info object, which follows the project's file name. Scripts and
 * debugging info have a mutex each, while the other members rely on the caller for synchronisation
 * unless they are atomic.
 */
#include "Core/Project/Kestrix.Core.Project.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Service.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Project/Kestrix.Core.Project.DebuggingInfo.h"
#include "Core/Project/Kestrix.Core.Project.Info.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.List.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Service.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Service.h"
#include "Core/Utils/Kestrix.Core.Utils.System.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace Kestrix {

KX_REGISTER_CLASS(TZCProjectGlobalScript, TSerializableObject) {
  c.Attribute<SerializeAsAttribute>(u"project.globalscript");
  c.Property(
      u"Script", [](T& t) { return TScriptProperty(t.GetScript()); },
      [](T& t, const TScriptProperty& v) { t.SetScript(v); });
  c.Property(u"ScriptLanguage", &T::GetScriptLanguage, &T::SetScriptLanguage);
}

// Private to this unit: the rest of the engine sees IZCProject.
class TZCProject : public TSerializableObject,
                   public virtual IGetProjectObjListPriv,
                   public virtual IZCFileSetService,
                   public virtual IZCProject {
  KX_REFLECT(TZCProject)

 public:
  TZCProject();
  ~TZCProject() override;

  // ISerializable
  void GetChildren(const TSerializeChildProc& proc) override;
  void AddChildObject(const Ref<ISerializable>& child) override;
  void Loaded() override;

  // IGetProjectObjListPriv
  Ref<IZCProjectObjectListPrvIntf> GetProjObjListPriv() override { return FProjObjList; }

  // IZCFileSetService
  Ref<IZCFileSetList> GetFileSetList() override;
  Ref<IZCFileSet> GetFileSetByName(const String& name) override;
  Integer GetFileSetIndex(const String& name) override;
  Ref<IZCFileSet> GetFileSetByIndex(Integer index) override;

  // IZCProject
  String GetName() override { return FName; }
  // Leaves FModified as it is, as do the setters for the id, author, notes and password. Whoever
  // changes such a value reports it through SetModified.
  void SetName(const String& Value) override { FName = Value; }
  String GetFileName() override { return FFileName; }
  void SetFileName(const String& Value) override;
  void SetModified(bool Value) override { FModified = Value; }
  bool GetModified() override;
  void SetIsIncluded(bool Value) override { FIsIncluded = Value; }
  bool GetIsIncluded() override { return FIsIncluded; }
  void SetEditPassword(const String& Value) override;
  String GetEditPassword() override;
  Ref<IZCProjectGlobalScript> GetProjectGlobalScript(const String& scriptLanguage) override;
  Ref<IZCProjectGlobalScript> GetProjectGlobalScript(Integer index) override;
  Integer GetProjectGlobalScriptCount() override;
  std::unique_ptr<TStringList> ValidateProjectIDs() override;
  Ref<ITargetCollection> GetActionLists() override { return FActionLists; }
  Ref<IVariableNameSpace> GetVariables() override { return FVariables; }
  Ref<IProjectObjectService> GetProjectObjectService() override { return FProjectObjectService; }
  Ref<IProjectObjectList> GetProjectObjectList() override { return Supports<IProjectObjectList>(FProjObjList); }
  Ref<IPropertySetService> GetPropertySetService() override { return FPropertySetService; }
  Ref<IFileSetService> GetFileSetService() override { return FFileSetService; }
  // A counted reference to the project itself, so holding this interface keeps the project alive.
  Ref<IZCFileSetService> GetFileSetAPI() override { return Ref<IZCFileSetService>(this); }
  Ref<IVariableNameSpace> GetRuntimeDefinedVariables() override { return FRuntimeDefinedVariable; }
  String GetProjectAuthor() override { return FProjectAuthor; }
  String GetProjectNotes() override { return FProjectNotes; }
  void SetProjectAuthor(const String& Value) override { FProjectAuthor = Value; }
  void SetProjectNotes(const String& Value) override { FProjectNotes = Value; }
  String GetProjectID() override { return FProjectID; }
  // An empty value keeps the id generated in Reset. A converted ZC1 project, for example, carries
  // an empty ProjectID and must not end up without one.
  void SetProjectID(const String& value) override {
    if (!value.empty()) FProjectID = value;
  }
  TCryptoAlgorithm GetCryptoAlgorithm() override { return FCryptoAlgorithm; }
  void SetCryptoAlgorithm(TCryptoAlgorithm value) override;
  void ReloadAllCustomActionsFromPackageDefs() override;
  bool GetProjectHasActions() override;
  void ResetBuildStatus() override;
  // A snapshot: the count can change as soon as another holder takes or drops a reference.
  Integer GetMyRefCount() override { return RefCount(); }
  Ref<IZCActionValidateErrorList> ValidateProject(const Ref<IZCApplicationInstance>& application) override;
  Ref<IZCActionValidateErrorList> ValidateSelectedActions(const Ref<IZCApplicationInstance>& application,
                                                          const TZCActionArray& selectedActions,
                                                          bool includeChildActions) override;
  void ResetProjectObjects() override { FProjObjList->ResetObjects(); }
  void ResetLocalVariables() override;
  Ref<IProjectDebuggingInfo> ProjectDebuggingInfo() override;
  Ref<IZCAction> FindActionByOriginalID(const String& originalID) override;
  void AddRuntimeDefinedVariable(const String& AName, TVariableType AType, const String& AFormatString,
                                 const String& ADefaultValue, bool makeEnv, bool isMacro, bool isPersistent) override;
  void AddRuntimeDefinedVariable(const Ref<IVariable>& variable) override { FRuntimeDefinedVariable->AddVariable(variable); }
  void ProjectInfoGetWatchesList(TStrings* AList) override { FProjectInfo->GetWatchesList(AList); }
  void ProjectInfoSetWatchesList(TStrings* AList) override { FProjectInfo->SetWatchesList(AList); }
  // The current algorithm is passed with the call, here and in the save and load below, so the
  // info object need not be told when SetCryptoAlgorithm changes it.
  void ProjectInfoUpdatePersistentVariables(const Ref<IVariableNameSpace>& ns) override {
    FProjectInfo->UpdatePersistentVariables(FCryptoAlgorithm, ns);
  }
  void ProjectInfoSavePersistentVariables(const Ref<IVariableNameSpace>& ns) override {
    FProjectInfo->SavePersistentVariables(FCryptoAlgorithm, ns);
  }
  void ProjectInfoLoadPersistentVariables(const Ref<IVariableNameSpace>& ns) override {
    FProjectInfo->LoadPersistentVariables(FCryptoAlgorithm, ns);
  }
  void ProjectInfoSetCollapsedNodeStates(TStrings* AList) override { FProjectInfo->SetCollapsedNodeStates(AList); }
  void ProjectInfoGetCollapsedNodeStates(TStrings* AList) override { FProjectInfo->GetCollapsedNodeStates(AList); }
  void ProjectInfoActionPersistValue(const String& AActionID, const String& AValueName,
                                     const String& AValue) override {
    FProjectInfo->ActionPersistValue(AActionID, AValueName, AValue);
  }
  String ProjectInfoActionRetrieveValue(const String& AActionID, const String& AValueName) override {
    return FProjectInfo->ActionRetrieveValue(AActionID, AValueName);
  }
  void ProjectInfoActionClearPersistValues(const String& AActionID) override {
    FProjectInfo->ActionClearPersistValues(AActionID);
  }
  void ProjectInfoPropertySetPersistValue(const String& APropSetName, const String& AValueName,
                                          const String& AValue) override {
    FProjectInfo->PropertySetPersistValue(APropSetName, AValueName, AValue);
  }
  String ProjectInfoPropertySetRetrieveValue(const String& APropSetName, const String& AValueName) override {
    return FProjectInfo->PropertySetRetrieveValue(APropSetName, AValueName);
  }
  void ProjectInfoPropertySetClearValues(const String& APropSetName) override {
    FProjectInfo->PropertySetClearValues(APropSetName);
  }
  bool ProjectInfoPropertySetSectionExists(const String& APropSetName) override {
    return FProjectInfo->PropertySetSectionExists(APropSetName);
  }
  void ProjectInfoPropertySetGetNames(const String& APropSetName, TStrings* ANamesSL) override {
    FProjectInfo->PropertySetGetNames(APropSetName, ANamesSL);
  }
  // Author and notes come from the project's own fields; the caller supplies just the build data.
  void ProjectInfoApplyProjectProperties(TDateTime ALastBuildStart, TDateTime ALastBuildRun, bool ALastBuildState,
                                         const String& ALastBuildID) override {
    FProjectInfo->ApplyProjectProperties(FProjectAuthor, FProjectNotes, ALastBuildStart, ALastBuildRun,
                                         ALastBuildState, ALastBuildID);
  }
  void SaveProjectInfo() override { FProjectInfo->Save(); }
  void LoadProjectInfo(bool AttemptToUpgrade) override { FProjectInfo->Load(AttemptToUpgrade); }
  String GetProjectInfoFilename() override { return FProjectInfo->GetProjectInfoFilename(); }

  // Stored properties.
  Integer GetCryptoLevel() { return static_cast<Integer>(FCryptoAlgorithm); }
  // Readers set this before EncryptedEditPassword arrives, so nothing is re-encrypted here.
  void SetCryptoLevel(Integer value) {
    // Any value but 1 selects Blowfish, so an unknown level does not make loading fail here.
    FCryptoAlgorithm = value == 1 ? TCryptoAlgorithm::AES256 : TCryptoAlgorithm::Blowfish;
  }
  // Blowfish is what the constructor sets, so leaving the property out of the file still reads
  // back correctly.
  bool IsCryptoLevelStored() { return FCryptoAlgorithm == TCryptoAlgorithm::AES256; }
  // Cipher text made with FCryptoAlgorithm, empty when there is no password. The two belong
  // together: changing one without the other makes the password unreadable.
  String FEncryptedEditPassword;

 private:
  void Reset();
  std::vector<Ref<ITarget>> ActionLists();

  // Not fixed for the project's lifetime: AddChildObject replaces it when a stored collection
  // arrives.
  Ref<ITargetCollection> FActionLists;
  Ref<IVariableNameSpace> FVariables;
  String FName;
  String FProjectID;
  std::atomic<bool> FModified{false};
  String FFileName;
  // The one object list behind the three services below, so an object added through one is visible
  // to the others.
  Ref<IZCProjectObjectListPrvIntf> FProjObjList;
  std::mutex FScriptsLock;  // parallel branches find or create the script of their language
  std::vector<Ref<IZCProjectGlobalScript>> FGlobalScripts;
  std::vector<Ref<ISerializable>> FOtherChildren;  // under FScriptsLock: read children of no known kind
  String FProjectAuthor;
  String FProjectNotes;
  Ref<IProjectObjectService> FProjectObjectService;
  Ref<IPropertySetService> FPropertySetService;
  Ref<IFileSetService> FFileSetService;
  std::unique_ptr<TZCProjectInfo> FProjectInfo;
  std::mutex FDebuggingInfoLock;  // its lazy creation and its reset
  Ref<TProjectDebuggingInfo> FProjectDebuggingInfo;
  std::atomic<bool> FIsIncluded{false};
  // Kept apart from FVariables, and GetChildren does not visit it, so these variables are not
  // saved with the project.
  Ref<IVariableNameSpace> FRuntimeDefinedVariable;
  TCryptoAlgorithm FCryptoAlgorithm = TCryptoAlgorithm::Blowfish;
};

// The order is binding: Reset uses the action lists, the variables, the object list and the info
// object, so all four must exist before it is called.
TZCProject::TZCProject() {
  FActionLists = TCoreIoC::Resolve<ITargetCollection>();
  FActionLists->SetProject(Ref<IZCProject>(this));
  FVariables = TCoreIoC::Resolve<IVariableNameSpace>();
  FVariables->SetName(u"Project");
  FVariables->SetNameSpaceScope(TVariableScope::vtProject);
  FVariables->SetProject(Ref<IInterface>(static_cast<IZCProject*>(this)));
  FProjectInfo = std::make_unique<TZCProjectInfo>();
  FProjectID = GetObjectID();
  auto list = Make<TZCProjectObjectList>();
  // Taking a second reference from the raw pointer works because the count lives in the object;
  // "list" keeps it alive until then.
  FProjObjList = Ref<IZCProjectObjectListPrvIntf>(list.get());
  FCryptoAlgorithm = TCryptoAlgorithm::Blowfish;
  FProjectObjectService = Ref<IProjectObjectService>(Make<TZCProjectObjectServiceImpl>(FProjObjList, nullptr).get());
  FPropertySetService = Ref<IPropertySetService>(Make<TZCPropertySetServiceImpl>(FProjObjList, nullptr).get());
  // Built last of the three because it also takes the project object service.
  FFileSetService =
      Ref<IFileSetService>(Make<TZCFileSetServiceImpl>(FProjObjList, nullptr, FProjectObjectService).get());
  Reset();
  FRuntimeDefinedVariable = TCoreIoC::Resolve<IVariableNameSpace>();
}

TZCProject::~TZCProject() {
  try {
    // Another holder can keep the action lists alive beyond the project, so their link back to it
    // is cut before the reference is dropped.
    if (FActionLists) FActionLists->SetProject(nullptr);
    FActionLists = nullptr;
    if (FVariables) {
      FVariables->Clear();
      FVariables->SetParentNamespace(nullptr);
    }
    FVariables = nullptr;
    // The services are released before the object list they were built on.
    FFileSetService = nullptr;
    FPropertySetService = nullptr;
    FProjectObjectService = nullptr;
    FProjObjList = nullptr;
    FRuntimeDefinedVariable = nullptr;
    FProjectInfo.reset();
    FProjectDebuggingInfo = nullptr;
    FGlobalScripts.clear();
  } catch (...) {
    // A destructor never throws; what could not be released is left to the process.
  }
}

// Gives a blank project with a new identity; the constructor is its one caller. The name, the
// global scripts and the runtime variables are not touched, so it would not be enough to empty a
// project already in use.
void TZCProject::Reset() {
  FActionLists->Reset();
  FVariables->Clear();
  FProjObjList->Clear();
  FProjectAuthor.clear();
  FProjectNotes.clear();
  FFileName.clear();
  SetObjectID(TSystemUtils::NewGUIDString());
  // Follows the fresh object id, so a new project starts with both ids equal. A stored ProjectID
  // replaces this one later.
  FProjectID = GetObjectID();
  // A new project counts as changed until someone calls SetModified(false).
  FModified = true;
  FProjectInfo->SetProjectFilename(String());
  std::lock_guard<std::mutex> g(FDebuggingInfoLock);
  FProjectDebuggingInfo = nullptr;
}

// Returns a copy with counted references, so callers can loop over it without depending on later
// changes to the collection.
std::vector<Ref<ITarget>> TZCProject::ActionLists() {
  std::vector<Ref<ITarget>> lists;
  const Integer n = FActionLists->GetCount();
  for (Integer i = 0; i < n; ++i) lists.push_back(FActionLists->GetListByIndex(i));
  return lists;
}

// ---- Serialization ------------------------------------------------------------------------------------------

void TZCProject::GetChildren(const TSerializeChildProc& proc) {
  // The collections themselves are not handed out, only their children, so action lists and
  // variables appear as direct children of the project. AddChildObject accepts this flat form as
  // well as whole collections.
  if (auto lists = Supports<ISerializable>(FActionLists)) lists->GetChildren(proc);
  if (auto variables = Supports<ISerializable>(FVariables)) variables->GetChildren(proc);
  std::vector<Ref<IZCProjectGlobalScript>> scripts;
  std::vector<Ref<ISerializable>> others;
  {
    // Copied so that proc runs without the lock. A callback that asked for a global script would
    // otherwise block on the same mutex, which is not recursive.
    std::lock_guard<std::mutex> g(FScriptsLock);
    scripts = FGlobalScripts;
    others = FOtherChildren;
  }
  // GetProjectGlobalScript creates an empty script for a language that is merely asked for;
  // skipping blank ones keeps such leftovers out of the saved file.
  for (const auto& script : scripts)
    if (!Trim(script->GetScript()).empty())
      if (auto child = Supports<ISerializable>(script)) proc(child);
  for (const auto& other : others) proc(other);
}

// The interfaces are tried in order and the first match decides. Single lists and variables join
// the existing collections, while a whole collection takes the place of their contents.
void TZCProject::AddChildObject(const Ref<ISerializable>& child) {
  if (Supports<ITarget>(child)) {
    Supports<ISerializable>(FActionLists)->AddChildObject(child);
  } else if (Ref<ITargetCollection> lists = Supports<ITargetCollection>(child)) {
    FActionLists = lists;
    // The new collection has not met this project yet, so the link made in the constructor must be
    // made again.
    FActionLists->SetProject(Ref<IZCProject>(this));
  } else if (Ref<IVariableNameSpace> ns = Supports<IVariableNameSpace>(child)) {
    // Only the contents are taken over. The existing namespace stays, because it carries the name
    // "Project", the project scope and the link set in the constructor.
    FVariables->Clear();
    for (const Ref<IVariable>& v : ns->Variables()) FVariables->AddVariable(v);
  } else if (Ref<IVariable> variable = Supports<IVariable>(child)) {
    FVariables->AddVariable(variable);
  } else if (Ref<IZCProjectGlobalScript> script = Supports<IZCProjectGlobalScript>(child)) {
    std::lock_guard<std::mutex> g(FScriptsLock);
    FGlobalScripts.push_back(script);
  } else if (child) {
    // Kept as the action base keeps children of other kinds (an object of a package that is not installed).
    std::lock_guard<std::mutex> g(FScriptsLock);
    FOtherChildren.push_back(child);
  }
}

// Passes on whatever file name is set at this moment; a name that arrives later reaches the info
// object through SetFileName.
void TZCProject::Loaded() { FProjectInfo->SetProjectFilename(FFileName); }

// ---- File sets ----------------------------------------------------------------------------------------------

Ref<IZCFileSetList> FileSetListOf(const Ref<IProjectObjectList>& objects) {
  // One list seen through two interfaces: it is filled through the private one and returned
  // through the public one.
  Ref<IZCFileSetList> result = TCoreIoC::Resolve<IZCFileSetList>();
  Ref<IZCFileSetListPrivate> target = Supports<IZCFileSetListPrivate>(result);
  const Integer n = objects->Get_Count();
  for (Integer i = 0; i < n; ++i) {
    Ref<IProjectObject> object = objects->ProjectObjects(i);
    // Both tests must pass: the category has to be the file set category and the object has to
    // implement the interface.
    if (AnsiSameText(ProjectObjectCategory(object.get()), cFileSetObjectCategory))
      if (Ref<IZCFileSet> fileSet = Supports<IZCFileSet>(object)) target->Add(fileSet);
  }
  return result;
}

Ref<IZCFileSetList> TZCProject::GetFileSetList() { return FileSetListOf(GetProjectObjectList()); }

Ref<IZCFileSet> TZCProject::GetFileSetByName(const String& name) {
  return Supports<IZCFileSet>(FProjObjList->GetObjectByName(name, cFileSetObjectCategory));
}

// The index counts all project objects, not just file sets. With a property set followed by file
// sets A and B, "B" gives 2 here, although it is at position 1 in GetFileSetList.
// GetFileSetByIndex uses the same numbering.
Integer TZCProject::GetFileSetIndex(const String& name) {
  Ref<IProjectObjectList> objects = GetProjectObjectList();
  const Integer n = objects->Get_Count();
  for (Integer i = 0; i < n; ++i) {
    Ref<IProjectObject> object = objects->ProjectObjects(i);
    if (AnsiSameText(ProjectObjectName(object.get()), name) && Supports<IZCFileSet>(object)) return i;
  }
  return -1;
}

// An index out of range gives null, and so does a valid index that holds another kind of object; a
// loop over the positions must expect gaps.
Ref<IZCFileSet> TZCProject::GetFileSetByIndex(Integer index) {
  Ref<IProjectObjectList> objects = GetProjectObjectList();
  if (index < 0 || index >= objects->Get_Count()) return nullptr;
  return Supports<IZCFileSet>(objects->ProjectObjects(index));
}

// ---- Project operations -------------------------------------------------------------------------------------

void TZCProject::SetFileName(const String& Value) {
  FFileName = Value;
  // Keeps the info object on the same file as the project.
  FProjectInfo->SetProjectFilename(Value);
}

// Three sources can report a change, and SetModified(false) clears just the first. The lock is
// taken only when the other two report nothing, and debugging info that was never created is not
// created here.
bool TZCProject::GetModified() {
  if (FModified || FProjectInfo->GetModified()) return true;
  std::lock_guard<std::mutex> g(FDebuggingInfoLock);
  return FProjectDebuggingInfo && FProjectDebuggingInfo->GetModified();
}

// An empty password is stored as empty text rather than encrypted, so an empty field means that
// there is no password.
void TZCProject::SetEditPassword(const String& Value) {
  FEncryptedEditPassword = Value.empty() ? String() : TCryptoUtils::EncryptString(FCryptoAlgorithm, Value);
}

String TZCProject::GetEditPassword() {
  return FEncryptedEditPassword.empty() ? String()
                                        : TCryptoUtils::DecryptString(FCryptoAlgorithm, FEncryptedEditPassword);
}

void TZCProject::SetCryptoAlgorithm(TCryptoAlgorithm value) {
  // The stored password follows the algorithm, or it would no longer decrypt.
  if (value != FCryptoAlgorithm && !FEncryptedEditPassword.empty())
    FEncryptedEditPassword =
        TCryptoUtils::EncryptString(value, TCryptoUtils::DecryptString(FCryptoAlgorithm, FEncryptedEditPassword));
  // Assigned last: if decrypting or encrypting raises, the old password and the old algorithm are
  // still in place and still match.
  FCryptoAlgorithm = value;
}

Ref<IZCProjectGlobalScript> TZCProject::GetProjectGlobalScript(const String& scriptLanguage) {
  // Held over both the search and the creation, so two threads asking for the same language get
  // the same script.
  std::lock_guard<std::mutex> g(FScriptsLock);
  for (const auto& script : FGlobalScripts)
    if (script && AnsiSameText(script->GetScriptLanguage(), scriptLanguage)) return script;
  auto script = Make<TZCProjectGlobalScript>();
  script->SetScriptLanguage(scriptLanguage);
  FGlobalScripts.emplace_back(script.get());
  return FGlobalScripts.back();
}

Ref<IZCProjectGlobalScript> TZCProject::GetProjectGlobalScript(Integer index) {
  std::lock_guard<std::mutex> g(FScriptsLock);
  if (index < 0 || index >= static_cast<Integer>(FGlobalScripts.size())) RaiseListIndexError(index);
  return FGlobalScripts[static_cast<size_t>(index)];
}

// Scripts are added but not removed while the project lives, so an index below a returned count
// stays valid.
Integer TZCProject::GetProjectGlobalScriptCount() {
  std::lock_guard<std::mutex> g(FScriptsLock);
  return static_cast<Integer>(FGlobalScripts.size());
}

namespace {

using TRenames = std::vector<std::pair<String, String>>;

// The new id of a renamed list; the collection compares target ids ignoring case, and so does this.
const String* RenamedTo(const TRenames& renames, const String& id) {
  // The pointer returned leads into the vector, so it is good only as long as the vector is not
  // changed. Null means that the id was not renamed.
  for (const auto& [oldId, newId] : renames)
    if (AnsiSameText(oldId, id)) return &newId;
  return nullptr;
}

// Walks the action and all its descendants. An action is tested for both interfaces, since having
// one does not rule out the other.
void RenameReferences(const Ref<IZCAction>& action, const TRenames& renames) {
  if (!action) return;
  if (Ref<IZCRunActionListAction> run = Supports<IZCRunActionListAction>(action)) {
    if (const String* to = RenamedTo(renames, run->GetActionListID())) run->SetActionListID(*to);
  }
  if (Ref<IZCExportLogFragment> exportLog = Supports<IZCExportLogFragment>(action)) {
    // The list id is changed only when the fragment to export is an action list.
    if (exportLog->GetExportFragment() == TExportFragment::expActionList)
      if (const String* to = RenamedTo(renames, exportLog->GetActionListID())) exportLog->SetActionListID(*to);
  }
  const Integer n = action->GetChildActionCount();
  for (Integer i = 0; i < n; ++i) RenameReferences(action->GetChildAction(i), renames);
}

}  // namespace

// Makes ids unique in two passes and returns one message per change, so an empty result means that
// nothing was altered. List ids come first and are compared ignoring case; object ids of the whole
// tree follow and are compared exactly.
std::unique_ptr<TStringList> TZCProject::ValidateProjectIDs() {
  auto messages = std::make_unique<TStringList>();
  std::vector<String> seenTargets;
  TRenames renames;
  const std::vector<Ref<ITarget>> lists = ActionLists();
  for (const Ref<ITarget>& list : lists) {
    // Read before GenerateNewID replaces it, as the rename table and the message need both ids.
    const String oldId = list->GetTargetID();
    bool seen = false;
    for (const String& id : seenTargets)
      if (AnsiSameText(id, oldId)) {
        seen = true;
        break;
      }
    if (seen) {
      list->GenerateNewID();
      const String newId = list->GetTargetID();
      renames.emplace_back(oldId, newId);
      messages->Add(Format(u"Duplicate target id [%s] found. Updated to [%s] so that it is unique.", {oldId, newId}));
    }
    // Records the id the list has now, so a generated one counts as taken too. For lists "1", "2",
    // "1" the third gets a new id, and one rename and one message result.
    seenTargets.push_back(list->GetTargetID());
  }
  if (!renames.empty()) {
    FActionLists->FixUpIds();
    // Runs after the first pass is complete, because a list can refer to one that comes after it.
    for (const Ref<ITarget>& list : lists) {
      if (Ref<ITargetDependencies> deps = list->GetDependencies())
        for (const Ref<ITargetDependency>& dep : deps->GetItems())
          if (const String* to = RenamedTo(renames, dep->GetTargetID())) dep->SetTargetID(*to);
      RenameReferences(list->GetRootAction(), renames);
    }
  }
  // Starts with the project's own id, so a child that shares it is the one to be renumbered.
  std::set<String> seenObjects{GetObjectID()};
  // A std::function rather than a plain lambda, because the visitor passes itself to GetChildren
  // to go down the tree.
  std::function<void(const Ref<ISerializable>&)> visit = [&](const Ref<ISerializable>& object) {
    if (!object) return;
    const String oldId = object->GetObjectID();
    if (seenObjects.count(oldId)) {
      object->ResetID();
      messages->Add(Format(u"Duplicate action id [%s] found. Updated to [%s] so that it is unique.",
                           {oldId, object->GetObjectID()}));
    }
    // Entered before the children are visited, so a child with the id of its own parent is caught.
    seenObjects.insert(object->GetObjectID());
    object->GetChildren(visit);
  };
  // Blank global scripts are not checked, since GetChildren leaves them out.
  GetChildren(visit);
  return messages;
}

void TZCProject::ReloadAllCustomActionsFromPackageDefs() {
  for (const Ref<ITarget>& list : ActionLists()) list->ReloadAllCustomActionsFromPackageDefs();
}

bool TZCProject::GetProjectHasActions() {
  // Looks at the start list alone: a project whose actions are all in other lists reports false.
  Ref<ITarget> start = FActionLists->GetStartActionList();
  return start && start->HasActions();
}

void TZCProject::ResetBuildStatus() {
  for (const Ref<ITarget>& list : ActionLists()) list->Reset();
}

Ref<IZCActionValidateErrorList> TZCProject::ValidateProject(const Ref<IZCApplicationInstance>& application) {
  Ref<IZCActionValidateErrorList> errors = TCoreIoC::Resolve<IZCActionValidateErrorList>();
  Ref<IProjectObjectList> objects = GetProjectObjectList();
  const Integer n = objects->Get_Count();
  for (Integer i = 0; i < n; ++i) {
    Ref<IProjectObject> object = objects->ProjectObjects(i);
    const String name = ProjectObjectName(object.get());
    // Project objects and project variables must not share a name; the other checks are left to
    // the lists below.
    if (!FVariables->IsVariableDefined(name)) continue;
    // Such a clash belongs to no action, so it is attached to the root action of the first list,
    // or to null when the project has no list.
    Ref<ITarget> first = FActionLists->GetListByIndex(0);
    Ref<IZCActionValidationError> entry = errors->AddActionValidationError(first ? first->GetRootAction() : nullptr);
    const String quoted = u"\"" + name + u"\"";
    entry->AddError(quoted,
                    ProjectObjectCategory(object.get()) + u" " + quoted + u"  has the same name as a Lumacron variable.",
                    nullptr);
  }
  for (const Ref<ITarget>& list : ActionLists()) {
    // Set before the list is validated, so that the id and name are in place when its errors are
    // added.
    errors->SetActionList(list->GetTargetID(), list->GetListName());
    list->ValidateActionList(application, errors);
  }
  return errors;
}

Ref<IZCActionValidateErrorList> TZCProject::ValidateSelectedActions(const Ref<IZCApplicationInstance>& application,
                                                                    const TZCActionArray& selectedActions,
                                                                    bool includeChildActions) {
  Ref<IZCActionValidateErrorList> errors = TCoreIoC::Resolve<IZCActionValidateErrorList>();
  // Null entries in the selection are skipped. Unlike ValidateProject, this neither sets an action
  // list on the errors nor looks for name clashes.
  for (const Ref<IZCAction>& action : selectedActions)
    if (action) action->InternalValidate(application, errors, includeChildActions);
  return errors;
}

void TZCProject::ResetLocalVariables() {
  for (const Ref<ITarget>& list : ActionLists()) list->ResetLocalVariablesForDesignTime();
}

Ref<IProjectDebuggingInfo> TZCProject::ProjectDebuggingInfo() {
  std::lock_guard<std::mutex> g(FDebuggingInfoLock);
  // Created on the first request, with the file name the project has at that time. The lock keeps
  // two callers from creating one each.
  if (!FProjectDebuggingInfo) FProjectDebuggingInfo = Make<TProjectDebuggingInfo>(FFileName);
  return Ref<IProjectDebuggingInfo>(FProjectDebuggingInfo.get());
}

Ref<IZCAction> TZCProject::FindActionByOriginalID(const String& originalID) {
  // The lists are searched in collection order and the first hit is returned; null means that no
  // list has the action.
  for (const Ref<ITarget>& list : ActionLists())
    if (Ref<IZCAction> action = list->FindActionByOriginalID(originalID)) return action;
  return nullptr;
}

void TZCProject::AddRuntimeDefinedVariable(const String& AName, TVariableType AType, const String& AFormatString,
                                           const String& ADefaultValue, bool makeEnv, bool isMacro,
                                           bool isPersistent) {
  // SetIsIncluded(true) must have been called beforehand, as the flag starts out false.
  if (!FIsIncluded)
    throw Exception(u"AddRuntimeDefinedVariable should not be called on a project which is not include another project.");
  FRuntimeDefinedVariable->AddVariable(AName, u"Runtime Defined", AType, AFormatString, ADefaultValue, makeEnv, isMacro,
                                       isPersistent, String(), String());
}

KX_REGISTER_CLASS(TZCProject, TSerializableObject) {
  c.Attribute<SerializeAsAttribute>(u"project");
  c.Property(u"Name", &T::GetName, &T::SetName);
  c.Property(u"CryptoLevel", &T::GetCryptoLevel, &T::SetCryptoLevel).Stored(&T::IsCryptoLevelStored);
  c.Property(u"ProjectID", &T::GetProjectID, &T::SetProjectID);
  // Bound to the field itself, so the cipher text is stored and read as it stands. Going through
  // SetEditPassword would encrypt it a second time.
  c.Property(u"EncryptedEditPassword", &T::FEncryptedEditPassword);
  c.Property(u"ProjectAuthor", &T::GetProjectAuthor, &T::SetProjectAuthor);
  c.Property(u"ProjectNotes", &T::GetProjectNotes, &T::SetProjectNotes);
  c.Property(u"EditPassword", &T::GetEditPassword, &T::SetEditPassword).Public();
}

namespace Core::Project {
// The project and its scripts for the readers; a new project on every resolve.
void RegisterTypes() {
  // The serializer and the container are told separately: one creates the classes while reading a
  // file, the other when code resolves IZCProject.
  TSerializationRegistry::RegisterClasses({ClassInfo<TZCProject>(), ClassInfo<TZCProjectGlobalScript>()});
  TCoreIoCRegister::RegisterType<IZCProject, TZCProject>(false);
}
// Ties the registration to the Project start-up step, so code that resolves a project has to run
// after that step.
KX_STARTUP_STEP(TStartupStep::Project, RegisterTypes);
}  // namespace Core::Project

}  // namespace Kestrix
