// Interfaces the engine's subsystems share: the project with its side files and proxy, the application object
// of a run, and the action lists with their parameters and dependencies.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Core/Kestrix.Core.Types.h"
#include "Core/Logging/Kestrix.Core.Logging.UpgradeScripts.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"

namespace Kestrix {

class TStrings;
class TStringList;
struct IProjectObjectService;
struct IProjectObjectList;
struct IPropertySetService;
struct IFileSetService;
struct IZCFileSetService;
struct IZCAction;
struct IZCActionValidateErrorList;
struct IActionBreakPointList;
struct ITargetCollection;
struct ITargetParamValueList;
struct IZCApplicationInstance;
struct IMessageChannel;
struct IProjectObject;
struct IZCLogArchive;
struct IZCLogReceiver;
struct IZCBuildHistoryCollection;
class TXMLDocument;
enum class TProjectFileVersion : Byte;
enum TExportFormat : Byte;
enum class TLogExportHTMLStyle : Byte;
enum class TLogExportHtmlTheme : Byte;
struct ICancellationTokenManage;
struct ISteppingTargetState;

using TZCActionArray = std::vector<Ref<IZCAction>>;

// A project-wide script: one per language, run ahead of the action scripts of that language.
struct IZCProjectGlobalScript : virtual IInterface {
  KX_INTERFACE(IZCProjectGlobalScript, "{06A3D301-0085-428C-A537-CACA1D2A1031}")
  virtual String GetScriptLanguage() = 0;
  virtual String GetScript() = 0;
  virtual void SetScriptLanguage(const String& value) = 0;
  virtual void SetScript(const String& value) = 0;
};

// The breakpoints side file of a project (".lmpbrk" beside the project file).
struct IProjectDebuggingInfo : virtual IInterface {
  KX_INTERFACE(IProjectDebuggingInfo, "{1D063C9D-8898-4C7F-B1D6-0EA8252B1106}")
  virtual void Save() = 0;
  // A missing file or an empty path changes nothing.
  virtual void Load() = 0;
  virtual void SetProjectFilename(const String& AFilename) = 0;
  virtual bool GetModified() = 0;
  // Our list then holds the given list's breakpoints themselves.
  virtual void SetBreakpoints(const Ref<IActionBreakPointList>& ABreakPoints) = 0;
  // The same list every time; changing it directly does not mark the file modified.
  virtual Ref<IActionBreakPointList> GetBreakpoints() = 0;
};

// The project as the rest of the engine sees it. A project proxy answers the same operations for a copied run.
struct IZCProject : virtual IInterface {
  KX_INTERFACE(IZCProject, "{3B12441F-CE26-4D17-AFA7-708570206835}")
  virtual String GetName() = 0;
  virtual void SetName(const String& Value) = 0;
  virtual String GetFileName() = 0;
  // Also moves the information side file beside the new name.
  virtual void SetFileName(const String& Value) = 0;
  virtual void SetModified(bool Value) = 0;
  // True as well when a side file has unsaved changes.
  virtual bool GetModified() = 0;
  virtual void SetIsIncluded(bool Value) = 0;
  virtual bool GetIsIncluded() = 0;
  virtual void SetEditPassword(const String& Value) = 0;
  virtual String GetEditPassword() = 0;
  // Finds the script of that language (ignoring case), making it when there is none.
  virtual Ref<IZCProjectGlobalScript> GetProjectGlobalScript(const String& scriptLanguage) = 0;
  // EListError for an index out of range.
  virtual Ref<IZCProjectGlobalScript> GetProjectGlobalScript(Integer index) = 0;
  virtual Integer GetProjectGlobalScriptCount() = 0;
  // Gives duplicate action-list and object ids new ones; one message line for each repair.
  virtual std::unique_ptr<TStringList> ValidateProjectIDs() = 0;
  virtual Ref<ITargetCollection> GetActionLists() = 0;
  // The project's variables: the parent of every action list's parameters.
  virtual Ref<IVariableNameSpace> GetVariables() = 0;
  virtual Ref<IProjectObjectService> GetProjectObjectService() = 0;
  virtual Ref<IProjectObjectList> GetProjectObjectList() = 0;
  virtual Ref<IPropertySetService> GetPropertySetService() = 0;
  virtual Ref<IFileSetService> GetFileSetService() = 0;
  virtual Ref<IZCFileSetService> GetFileSetAPI() = 0;
  virtual Ref<IVariableNameSpace> GetRuntimeDefinedVariables() = 0;
  virtual String GetProjectAuthor() = 0;
  virtual String GetProjectNotes() = 0;
  virtual void SetProjectAuthor(const String& Value) = 0;
  virtual void SetProjectNotes(const String& Value) = 0;
  virtual String GetProjectID() = 0;
  // An empty value keeps the current id.
  virtual void SetProjectID(const String& value) = 0;
  virtual TCryptoAlgorithm GetCryptoAlgorithm() = 0;
  virtual void SetCryptoAlgorithm(TCryptoAlgorithm value) = 0;
  virtual void ReloadAllCustomActionsFromPackageDefs() = 0;
  virtual bool GetProjectHasActions() = 0;
  virtual void ResetBuildStatus() = 0;
  virtual Integer GetMyRefCount() = 0;
  virtual Ref<IZCActionValidateErrorList> ValidateProject(const Ref<IZCApplicationInstance>& application) = 0;
  virtual Ref<IZCActionValidateErrorList> ValidateSelectedActions(const Ref<IZCApplicationInstance>& application,
                                                                  const TZCActionArray& selectedActions,
                                                                  bool includeChildActions) = 0;
  virtual void ResetProjectObjects() = 0;
  virtual void ResetLocalVariables() = 0;
  // Made for the current file name on first use and kept.
  virtual Ref<IProjectDebuggingInfo> ProjectDebuggingInfo() = 0;
  virtual Ref<IZCAction> FindActionByOriginalID(const String& originalID) = 0;
  // Only for a project that runs included in another one.
  virtual void AddRuntimeDefinedVariable(const String& AName, TVariableType AType, const String& AFormatString,
                                         const String& ADefaultValue, bool makeEnv, bool isMacro,
                                         bool isPersistent) = 0;
  virtual void AddRuntimeDefinedVariable(const Ref<IVariable>& variable) = 0;
  // The operations below go to the information side file (".lmpInf" beside the project file).
  virtual void ProjectInfoGetWatchesList(TStrings* AList) = 0;
  virtual void ProjectInfoSetWatchesList(TStrings* AList) = 0;
  // Persistent variables of the namespace; passwords are kept encrypted with the project's algorithm.
  virtual void ProjectInfoUpdatePersistentVariables(const Ref<IVariableNameSpace>& variableNameSpace) = 0;
  virtual void ProjectInfoSavePersistentVariables(const Ref<IVariableNameSpace>& variableNameSpace) = 0;
  virtual void ProjectInfoLoadPersistentVariables(const Ref<IVariableNameSpace>& variableNameSpace) = 0;
  virtual void ProjectInfoSetCollapsedNodeStates(TStrings* AList) = 0;
  virtual void ProjectInfoGetCollapsedNodeStates(TStrings* AList) = 0;
  virtual void ProjectInfoActionPersistValue(const String& AActionID, const String& AValueName,
                                             const String& AValue) = 0;
  // Empty when there is no such value.
  virtual String ProjectInfoActionRetrieveValue(const String& AActionID, const String& AValueName) = 0;
  // Drops every value the information side file keeps for the action of that original id.
  virtual void ProjectInfoActionClearPersistValues(const String& AActionID) = 0;
  virtual void ProjectInfoPropertySetPersistValue(const String& APropSetName, const String& AValueName,
                                                  const String& AValue) = 0;
  virtual String ProjectInfoPropertySetRetrieveValue(const String& APropSetName, const String& AValueName) = 0;
  virtual void ProjectInfoPropertySetClearValues(const String& APropSetName) = 0;
  virtual bool ProjectInfoPropertySetSectionExists(const String& APropSetName) = 0;
  virtual void ProjectInfoPropertySetGetNames(const String& APropSetName, TStrings* ANamesSL) = 0;
  virtual void ProjectInfoApplyProjectProperties(TDateTime ALastBuildStart, TDateTime ALastBuildRun,
                                                 bool ALastBuildState, const String& ALastBuildID) = 0;
  virtual void SaveProjectInfo() = 0;
  virtual void LoadProjectInfo(bool AttemptToUpgrade) = 0;
  virtual String GetProjectInfoFilename() = 0;
};

// Marks the project proxy of a copied run; RootProject is the project behind it (possibly another proxy).
struct IZCProjectProxy : virtual IInterface {
  KX_INTERFACE(IZCProjectProxy, "{10CAD021-9AEC-491A-BB7E-EF71BDE04181}")
  virtual Ref<IZCProject> RootProject() = 0;
};

// The trigger files of the run: the files (with the user, the action and a comment) that started it.
struct IZCTriggerFileInfo : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCTriggerFileInfo)
  virtual String GetFileName() = 0;
  virtual String GetVersion() = 0;
  virtual String GetUserName() = 0;
  virtual String GetAction() = 0;
  virtual String GetComment() = 0;
  // File name, action, user name and comment joined by "|".
  virtual String ToString() = 0;
  // The entry as one FileModificationItem element of the trigger-file format.
  virtual String ToXMLString() = 0;
};

struct IAmbrelContext;

struct IZCTriggerFiles : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCTriggerFiles)
  virtual Integer GetCount() = 0;
  // Nil for an index outside 0 .. count - 1.
  virtual Ref<IZCTriggerFileInfo> GetItem(Integer index) = 0;
  // The file the list was loaded from; empty when it was not loaded from one.
  virtual String GetFileName() = 0;
  virtual String GetTriggerName() = 0;
  // False for a missing file (nothing changes) and for one that is no XML (the list is then empty).
  virtual bool LoadFromFile(const String& fileName) = 0;
  // The changed files of the build's change sets; false when the context has none.
  virtual bool LoadFromAmbrelContext(IAmbrelContext* context) = 0;
  virtual void Add(const String& fileName, const String& version, const String& userName, const String& action,
                   const String& comment) = 0;
  // Each entry's text followed by CR LF.
  virtual String ToString() = 0;
};

// How a project load opens the run log.
enum class TProjectLogMode : Byte { DontLoad, Load, UseTemp, UseConfig };

// Asked when a user-defined action has no package definition; setting raiseException fails the load.
using TZCAPDefnNotFoundProc = std::function<void(const String& AActionDesc, bool& raiseException)>;

KX_DECLARE_EXCEPTION(EZCProjectLoadException)
KX_DECLARE_EXCEPTION(EDefinitionNotFound)

// The engine object of one project: the project, its run log and the channels and namespaces of its runs.
struct IZCApplicationInstance : virtual IInterface {
  KX_INTERFACE(IZCApplicationInstance, "{F71B9321-25DD-45BD-AADA-E7A29224AC3C}")
  // False without a project.
  virtual bool GetModified() = 0;
  virtual void SetModified(bool value) = 0;
  virtual Ref<IZCProject> GetProject() = 0;
  virtual Ref<IZCLogArchive> GetLogFile() = 0;
  virtual bool LoadProject(const String& AFilename, TProjectLogMode ALoadLog, const Ref<IZCApplicationInstance>& parent,
                           bool hookNamespace, const TDBProgressCallback& dbProgressCallback) = 0;
  // False at once when called from inside a save.
  virtual bool SaveProject(const String& AFilename, bool AttachToNewProject) = 0;
  virtual void SaveProjectInfo() = 0;
  virtual void LoadProjectInfo() = 0;
  virtual void NewProject() = 0;
  virtual void CloseProject() = 0;
  virtual String GetProjectFileName() = 0;
  virtual void SetProjectFileName(const String& value) = 0;
  virtual TStringList* GetWatchList() = 0;
  virtual void SetWatchList(const TStrings* value) = 0;
  virtual void LoadWatchList() = 0;
  virtual void SaveWatchList() = 0;
  virtual TProjectFileVersion GetProjectFileVersion() = 0;
  virtual Ref<IZCLogReceiver> GetLogReceiver() = 0;
  virtual void SetLogReceiver(const Ref<IZCLogReceiver>& value) = 0;
  // Every run record of the project is posted on the action channel, variable changes on the other.
  virtual Ref<IMessageChannel> GetActionMessageChannel() = 0;
  virtual Ref<IMessageChannel> GetVariableMessageChannel() = 0;
  // The project's namespace, else the Application namespace.
  virtual Ref<IVariableNameSpace> GetVariableNameSpace() = 0;
  virtual bool GetIsConsole() = 0;
  virtual bool GetIsInteractive() = 0;
  virtual void SetIsInteractive(bool value) = 0;
  virtual bool GetProjectIsReadOnly() = 0;
  virtual bool GetLogIsReadOnly() = 0;
  virtual Ref<IZCBuildHistoryCollection> GetBuildHistoryCollection() = 0;
  virtual bool ExportCurrentLog(const Ref<IStringExpand>& AExpander, const String& AFileName, TExportFormat AFormat,
                                TLogExportHTMLStyle AHTMLStyle, TLogExportHtmlTheme AHTMLTheme,
                                TZCLogExportOptions AExportOptions, const TStrings* AOtherXMLParameters,
                                const String& ATemplateFile, const String& ASourceID, bool AWaitForCompletion) = 0;
  virtual bool ExportTargetLog(const Ref<IStringExpand>& AExpander, const String& ATargetID, const String& AFileName,
                               TExportFormat AFormat, TLogExportHTMLStyle AHTMLStyle, TLogExportHtmlTheme AHTMLTheme,
                               TZCLogExportOptions AExportOptions, const TStrings* AOtherXMLParameters,
                               const String& ATemplateFile, const String& ASourceID) = 0;
  virtual bool ExportActionLog(const Ref<IStringExpand>& AExpander, const String& AActionID, bool ARecursive,
                               const String& AFileName, TExportFormat AFormat, TLogExportHTMLStyle AHTMLStyle,
                               TLogExportHtmlTheme AHTMLTheme, TZCLogExportOptions AExportOptions,
                               const TStrings* AOtherXMLParameters, const String& ATemplateFile,
                               const String& ASourceID) = 0;
  // The project as a KXXML document.
  virtual Ref<TXMLDocument> ExportProjectAsXML(bool includeEnvirVars, bool includeSystemVars) = 0;
  // Runs of this object are not written to its log archive; the log receiver reads it at each run start.
  virtual bool GetDisableSaveLogtoArchive() = 0;
  // Takes effect at the next LoadProject.
  virtual void SetDisableSaveLogtoArchive(bool value) = 0;
  // Every variable back to its default before a run.
  virtual void ResetVariables() = 0;
  virtual void ResetNonProxyVariables() = 0;
  virtual TZCAPDefnNotFoundProc GetZCAPDefnNotFoundProc() = 0;
  virtual void SetZCAPDefnNotFoundProc(const TZCAPDefnNotFoundProc& Value) = 0;
  virtual Integer GetRefCount() = 0;
  virtual bool GetProjectLoaded() = 0;
  // A new list every time, empty without a project.
  virtual Ref<IProjectObjectList> GetObjectList(const String& ACategory) = 0;
  virtual Ref<IProjectObject> GetRegisteredObject(const String& Name, const String& Category) = 0;
  virtual String GetEntryActionListID() = 0;
  virtual void SetEntryActionListID(const String& value) = 0;
  // A parent makes the object included; nil makes it stand-alone.
  virtual void SetParentApplication(const Ref<IZCApplicationInstance>& parent, bool hookNamespace) = 0;
  virtual Ref<IZCApplicationInstance> GetParent() = 0;
  // With the variables' default values.
  virtual String ExpandExpression(const String& value, const Ref<IVariableNameSpace>& variableNamespace,
                                  bool raiseExceptions) = 0;
  virtual void ReloadSystemVariables() = 0;
};

// What the action context hands an action of its run; the execution engine declares their operations.
struct IStepperTarget;
struct ITaskControl;

// Host callbacks for included projects; the stepper runs them on the main thread.
using TOnOpenProject = std::function<Ref<IZCApplicationInstance>(
    const String& AProjectFile, const Ref<IZCApplicationInstance>& AParentInstance, bool AUseLogFile,
    bool hookNamespace)>;
using TOnReleaseProject = std::function<bool(const String& AProjectFile, const String& AParentProjectFile)>;
using TOnProjectReady = std::function<void(const Ref<IZCApplicationInstance>& AAppInstance)>;

// The stepper that drives a run's stack of stepper targets.
struct IStepper : virtual IInterface {
  KX_INTERFACE(IStepper, "{7DC19847-1999-4C1C-8703-B42E795480B8}")
  // Raises on nil.
  virtual void PushTarget(const Ref<IStepperTarget>& value) = 0;
  // Hands a finished nested target's results to the target now on top.
  virtual void UpdateStackTarget(bool ARunResult, bool AIsPaused, bool AIsBuildStopped, bool ABuildStoppedResult,
                                 bool AInterupted, const String& AErrorMsg, const String& AErrorActionDesc) = 0;
  // Runs the target's command loop on the calling thread with the target on top of the stack.
  virtual void ProcessCommands(const Ref<IStepperTarget>& ADebugTarget, TSteppingMode AStepMode,
                               const Ref<IZCAction>& AFirstAction) = 0;
  // Nil when the stack is empty.
  virtual Ref<IStepperTarget> PopTarget() = 0;
  virtual Ref<IStepperTarget> PeekTarget() = 0;
  virtual Integer TargetCount() = 0;
  virtual void Init(const Ref<IStepperTarget>& ABaseTarget) = 0;
  virtual void TargetUpdated() = 0;
  virtual void Reset() = 0;
  // Signalled when the run is to stop; shared with the command-processing task.
  virtual Ref<ICancellationTokenManage> GetCancellationToken() = 0;
  virtual bool OpenProject(Ref<IZCApplicationInstance>& AProjectInstance, const String& AProjectFile,
                           const Ref<IZCApplicationInstance>& AParentInstance, bool AUseLogFile,
                           bool hookNamespace) = 0;
  virtual bool ReleaseProject(const Ref<IZCApplicationInstance>& AAppInstance,
                              const Ref<IZCApplicationInstance>& AParentInstance) = 0;
  virtual void ProjectReady(const Ref<IZCApplicationInstance>& AAppInstance) = 0;
  // The mode set by the last command the stepper accepted.
  virtual TSteppingMode GetStepMode() = 0;
  virtual TOnOpenProject GetOnOpenProject() = 0;
  virtual void SetOnOpenProject(const TOnOpenProject& AValue) = 0;
  virtual TOnReleaseProject GetOnReleaseProject() = 0;
  virtual void SetOnReleaseProject(const TOnReleaseProject& AValue) = 0;
  virtual TOnProjectReady GetOnProjectReady() = 0;
  virtual void SetOnProjectReady(const TOnProjectReady& AValue) = 0;
  // Runs the method on the main thread and waits for it.
  virtual void InternalSync(const std::function<void()>& AMethod) = 0;
  // The stepper's task, unstarted, with its 100 ms timer.
  virtual Ref<ITaskControl> CreateOmniTask(const String& AName) = 0;
};
// How many runs of each action list are active; one object is shared along a call chain.
struct ITargetsRunning : virtual IInterface {
  KX_INTERFACE_NOGUID(ITargetsRunning)
  // True when a run of the list was already active.
  virtual bool MarkAsRunning(const String& listID) = 0;
  // An id that is not running is ignored.
  virtual void MarkAsStopped(const String& listID) = 0;
};
// The chain of action lists that led to the running one, through which cycles are refused.
struct ITargetDependencyChain : virtual IInterface {
  KX_INTERFACE_NOGUID(ITargetDependencyChain)
  // Target ids compare ignoring case, as list look-ups do.
  virtual bool HasRun(const String& ATargetID) = 0;
  virtual void MarkAsRun(const String& ATargetID) = 0;
  // Starts an empty set, keeping the current one for Restore.
  virtual void Reset() = 0;
  // Takes back the set Reset kept; nothing without one.
  virtual void Restore() = 0;
};

// Where a stepper target is in its run.
KX_ENUM(TTargetState, Byte, asInteruptStopping, asInteruptStopped, asStopped, asStopping, asPausing, asPaused,
        asStepping, asRunning)

// ---- Action-list parameters ---------------------------------------------------------------------------------

// The type of a parameter; it fixes the variable type (string, integer, double, Boolean, date and time).
KX_ENUM(TTargetParamType, Byte, paString, paInteger, paFloat, paBoolean, paDateTime)

struct ITargetParameter : virtual IVariable {
  KX_INTERFACE_NOGUID(ITargetParameter)
  virtual TTargetParamType GetParamType() = 0;
  virtual void SetParamType(TTargetParamType value) = 0;
  virtual String GetReturnValueToVariable() = 0;
  virtual void SetReturnValueToVariable(const String& value) = 0;
  virtual Integer GetDisplayOrder() = 0;
  virtual void SetDisplayOrder(Integer value) = 0;
};

using TTargetParameterList = std::vector<Ref<ITargetParameter>>;

struct ITargetParametersCollection : virtual IVariableNameSpace {
  KX_INTERFACE_NOGUID(ITargetParametersCollection)
  virtual Ref<ITargetParameter> AddNewParameter(const String& AName) = 0;
  // The parameter's scope becomes vtParameters.
  virtual void AddExistingParameter(const Ref<ITargetParameter>& value) = 0;
  virtual void RemoveParam(const Ref<ITargetParameter>& value) = 0;
  // Nil when the variable of that name is no parameter.
  virtual Ref<ITargetParameter> GetParamByName(const String& name) = 0;
  // The namespace's parameters in its order.
  virtual TTargetParameterList ToList() = 0;
  // A copy of every parameter in a new namespace without a parent.
  virtual Ref<ITargetParametersCollection> Clone() = 0;
};

// ---- Dependencies -------------------------------------------------------------------------------------------

// One action list that must run before the list holding the record, with values for its parameters.
struct ITargetDependency : virtual IInterface {
  KX_INTERFACE_NOGUID(ITargetDependency)
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool value) = 0;
  virtual bool GetResetDependencyChain() = 0;
  virtual void SetResetDependencyChain(bool value) = 0;
  virtual String GetTargetID() = 0;
  virtual void SetTargetID(const String& value) = 0;
  virtual Ref<ITargetParamValueList> GetParams() = 0;
  // Our values become AParams' items, shared.
  virtual void SetParams(const Ref<ITargetParamValueList>& AParams) = 0;
  // The same target id and flags, and a value list holding the same items.
  virtual Ref<ITargetDependency> Clone() = 0;
};

using TTargetDependencyList = std::vector<Ref<ITargetDependency>>;

struct ITargetDependencies : virtual IInterface {
  KX_INTERFACE_NOGUID(ITargetDependencies)
  virtual Integer GetCount() = 0;
  virtual const TTargetDependencyList& GetItems() = 0;
  virtual Ref<ITargetDependency> GetItem(Integer AIndex) = 0;
  virtual void SetItem(Integer AIndex, const Ref<ITargetDependency>& ATargetDependency) = 0;
  // Our records become the source's, shared, in order.
  virtual void Assign(const Ref<ITargetDependencies>& ATargetDependencies) = 0;
  // The first record whose target id equals AKey ignoring case; -1 when none.
  virtual Integer IndexOf(const String& AKey) = 0;
  virtual void Clear() = 0;
  virtual void Delete(const Ref<ITargetDependency>& ATargetDependency) = 0;
  virtual Ref<ITargetDependency> Add(const String& ATargetID, const Ref<ITargetParamValueList>& AParams,
                                     bool AResetDependencyChain, bool AEnabled) = 0;
  // A new list holding a clone of every record.
  virtual Ref<ITargetDependencies> Clone() = 0;
};

// ---- Action lists -------------------------------------------------------------------------------------------

// A named tree of actions below one root action, with its parameters and dependencies.
struct ITarget : virtual ISerializable {
  KX_INTERFACE(ITarget, "{F6A20433-B2D7-4C0B-B1E1-6ED1DCAA0676}")
  virtual String GetID() = 0;
  virtual void SetID(const String& value) = 0;
  virtual String GetTargetID() = 0;
  virtual void SetTargetID(const String& value) = 0;
  virtual String GetListName() = 0;
  virtual void SetListName(const String& value) = 0;
  virtual Ref<IZCAction> GetRootAction() = 0;
  virtual bool GetIsMain() = 0;
  virtual void SetIsMain(bool value) = 0;
  virtual bool ValidateActionList(const Ref<IZCApplicationInstance>& application,
                                  const Ref<IZCActionValidateErrorList>& errorList) = 0;
  virtual Integer GetRunInstance() = 0;
  virtual void SetRunInstance(Integer value) = 0;
  virtual void IncRunInstance() = 0;
  virtual void Reset() = 0;
  virtual bool GetIsPseudoActionList() = 0;
  virtual bool GetIsIncluded() = 0;
  virtual void SetIsIncluded(bool value) = 0;
  // A copy for one run: same target id, new action ids; newRoot nil means the root action's root object.
  virtual Ref<ITarget> Clone(const Ref<ISerializable>& newRoot, const Ref<IVariableNameSpace>& variableNS) = 0;
  virtual Ref<ITargetDependencies> GetDependencies() = 0;
  virtual TTargetState GetStatus() = 0;
  virtual void SetStatus(TTargetState value) = 0;
  // Actions below the root at every depth.
  virtual Integer GetActionCount() = 0;
  virtual String GetParentID() = 0;
  virtual void SetParentID(const String& value) = 0;
  virtual String GetParentInstanceID() = 0;
  virtual void SetParentInstanceID(const String& value) = 0;
  virtual void ReloadAllCustomActionsFromPackageDefs() = 0;
  virtual Ref<ITargetParametersCollection> GetParameters() = 0;
  virtual bool HasActions() = 0;
  // Depth first, root included, exact comparison; nil when none.
  virtual Ref<IZCAction> FindActionByID(const String& id) = 0;
  virtual Ref<IZCAction> FindActionByOriginalID(const String& id) = 0;
  virtual void GenerateNewID() = 0;
  virtual void ResetLocalVariablesForDesignTime() = 0;
  virtual Ref<IZCAction> FindActionByDescription(const String& text) = 0;
  virtual void Clear() = 0;
  virtual void SetProject(const Ref<IZCProject>& project) = 0;
};

// A project's action lists in order; "Default", the main list, stands at index 0.
struct ITargetCollection : virtual IInterface {
  KX_INTERFACE(ITargetCollection, "{7715BB4A-CA0D-4229-84A1-409846166171}")
  // Puts target in place of the entry with its target id until PopTarget.
  virtual void PushTarget(const Ref<ITarget>& target) = 0;
  virtual void PopTarget(const Ref<ITarget>& target) = 0;
  virtual Integer GetCount() = 0;
  // Raises "Action List : [name] already exists" when a list of that name (any case) is there.
  virtual Ref<ITarget> AddNewActionList(const String& AName) = 0;
  virtual void Insert(const Ref<ITarget>& value, Integer index) = 0;
  virtual void RemoveActionList(const Ref<ITarget>& value) = 0;
  virtual Ref<ITarget> GetListByIndex(Integer index) = 0;
  virtual Ref<ITarget> GetListByName(const String& name) = 0;
  virtual Ref<ITarget> GetListByTargetID(const String& id) = 0;
  virtual Ref<ITarget> GetStartActionList() = 0;
  virtual void Swap(Integer index1, Integer index2) = 0;
  virtual void Reset() = 0;
  virtual void SetProject(const Ref<IZCProject>& project) = 0;
  virtual void FixUpIds() = 0;
  virtual void Add(const Ref<ITarget>& value) = 0;
};

// ---- Stepper targets ----------------------------------------------------------------------------------------

// Anything the stepper drives: its command loop runs on the command-processing thread, while the send and
// interrupt operations arrive from the stepper's own thread.
struct IStepperTarget : virtual IInterface {
  KX_INTERFACE_NOGUID(IStepperTarget)
  virtual Ref<ITargetParamValueList> GetParamValues() = 0;
  virtual void SetParamValues(const Ref<ITargetParamValueList>& value) = 0;
  virtual Ref<ISteppingTargetState> GetStepState() = 0;
  virtual bool GetRunResult() = 0;
  virtual Ref<ITarget> GetTarget() = 0;
  virtual Ref<IVariableNameSpace> GetVariableNamespace() = 0;
  virtual void SetVariableNamespace(const Ref<IVariableNameSpace>& value) = 0;
  virtual void SendRunCommand() = 0;
  virtual void SendStepOverCommand() = 0;
  virtual void SendStepIntoCommand() = 0;
  virtual void HandleInteruptWithStop(const Ref<IStepper>& AStepper) = 0;
  virtual void InteruptWithPause() = 0;
  virtual void InteruptWithStop() = 0;
  virtual void InteruptWithTerminateAction() = 0;
  virtual void InteruptWithSkipPauseInterval() = 0;
  virtual TSteppingCommand WaitForCommand() = 0;
  virtual bool TrySetNextActionToFirstAction() = 0;
  virtual void ProcessCommands(const Ref<IStepper>& AStepper, TSteppingMode AInitialStepMode,
                               const Ref<IZCAction>& AFirstAction) = 0;
  // Takes over the results of a nested target that has finished.
  virtual void UpdateRunState(bool ARunResult, bool isPaused, bool buildStopped, bool buildStoppedResult,
                              bool AInterupted, const String& AErrorMsg, const String& AErrorActionDesc) = 0;
};

// ---- Exception blocks ---------------------------------------------------------------------------------------

// The part of a Try block that is executing.
KX_ENUM(TZCExceptionBlockType, Byte, ebNone, ebTry, ebCatch, ebFinally)

// A Try action's own exception flag; the engine does not call it.
struct IZCTryAction : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCTryAction)
  virtual bool GetException() = 0;
  // Clears the flag whatever value is given.
  virtual void SetException(bool value) = 0;
};

// Marks a Finally action.
struct IZCFinallyAction : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCFinallyAction)
};

// A Catch action keeps the error that brought the run to it.
struct IZCCatchAction : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCCatchAction)
  virtual void SetException(bool value) = 0;
  virtual bool GetException() = 0;
  virtual void SetErrors(const String& errorActionDesc, const String& errorMsg) = 0;
};

// An End action keeps the outcome of its block.
struct IZCEndAction : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCEndAction)
  virtual void SetRunResult(bool value) = 0;
  virtual bool GetRunResult() = 0;
  virtual void SetException(bool value) = 0;
  virtual bool GetException() = 0;
  virtual void SetStopBuild(bool value) = 0;
  virtual bool GetStopBuild() = 0;
  virtual void StoreErrors(const String& errorActionDesc, const String& errorMsg) = 0;
};

// One Try block the runner has entered. The handlers answer the action to continue with, nil when this frame
// cannot take it.
struct IZCExceptionFrame : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCExceptionFrame)
  virtual Ref<IZCAction> GetTryAction() = 0;
  virtual void SetTryAction(const Ref<IZCAction>& value) = 0;
  virtual Ref<IZCAction> GetCatchAction() = 0;
  virtual Ref<IZCAction> GetFinallyAction() = 0;
  virtual Ref<IZCAction> GetEndAction() = 0;
  virtual bool GetStopOccurred() = 0;
  virtual TZCExceptionBlockType GetCurrentBlock() = 0;
  virtual Ref<IZCAction> HandleAction_ExitActionList() = 0;
  virtual Ref<IZCAction> HandleException(const String& errorActionDesc, const String& errorMsg) = 0;
  virtual Ref<IZCAction> HandleStopBuild(bool ARunResult) = 0;
  virtual bool ExceptionOccurred() = 0;
  virtual void StartBlock(const Ref<IZCAction>& value) = 0;
};

// The open Try blocks of one runner, innermost on top.
struct IZCActionExceptionBlockStack : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCActionExceptionBlockStack)
  virtual void PushTry(const Ref<IZCAction>& AAction) = 0;
  virtual Ref<IZCExceptionFrame> Pop() = 0;
  virtual Ref<IZCExceptionFrame> Peek() = 0;
  virtual Integer Depth() = 0;
  virtual void Clear() = 0;
};

}  // namespace Kestrix
