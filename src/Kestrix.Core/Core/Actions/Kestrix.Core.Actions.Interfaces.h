// The interfaces of actions: the action itself as the runner, the project model, the formats, the script
// objects and the hosts see it, and the objects it owns (event scripts, breakpoint, output monitors,
// validation records) or talks to (the action context of a run).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "RTL/Variants.h"

namespace Kestrix {

class TStrings;
class TStringList;
class TPropInfo;
struct IZCProject;
struct IZCApplicationInstance;
struct IProjectObjectService;
struct IPropertySetService;
struct IFileSetService;
struct ITarget;
struct IStepper;
struct ITargetsRunning;
struct ITargetDependencyChain;
struct IZCAction;

// ---- Event scripts ------------------------------------------------------------------------------------------

struct IZCActionScriptParameter : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCActionScriptParameter)
  virtual void SetName(const String& value) = 0;
  virtual String GetName() = 0;
  virtual void SetParamType(TScriptParamType value) = 0;
  virtual TScriptParamType GetParamType() = 0;
  virtual Variant GetValue() = 0;
  virtual void SetValue(const Variant& value) = 0;
  // The declared run-time type of the value (Boolean, or the class of a script object); nil when undeclared.
  virtual const TTypeInfo* GetParamTypeInfo() = 0;
  virtual void SetParamTypeInfo(const TTypeInfo* value) = 0;
  virtual String GetParamTypeName() = 0;
  virtual void SetParamTypeName(const String& value) = 0;
};

struct IZCActionScriptParams : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCActionScriptParams)
  virtual Integer GetCount() = 0;
  // Nil outside the list.
  virtual Ref<IZCActionScriptParameter> GetItem(Integer index) = 0;
  // The first of that name, ignoring case; nil when none.
  virtual Ref<IZCActionScriptParameter> GetByName(const String& name) = 0;
  virtual TScriptType GetScriptType() = 0;
  virtual void SetScriptType(TScriptType value) = 0;
  virtual Ref<IZCActionScriptParameter> Add() = 0;
  virtual Ref<IZCActionScriptParameter> Add(const String& name, TScriptParamType paramType) = 0;
  virtual void Delete(Integer index) = 0;
  virtual void Clear() = 0;
};

// A named event script of an action, stored as a child object of the action.
struct IZCActionScript : virtual ISerializable {
  KX_INTERFACE_NOGUID(IZCActionScript)
  virtual String GetName() = 0;
  virtual void SetName(const String& value) = 0;
  virtual String GetScript() = 0;
  // One final CR LF is dropped.
  virtual void SetScript(const String& value) = 0;
  virtual String GetScriptLanguage() = 0;
  virtual void SetScriptLanguage(const String& value) = 0;
  virtual void AddBreakPoint(Integer line) = 0;
  virtual void RemoveBreakPoint(Integer line) = 0;
  virtual Integer GetBreakPointCount() = 0;
  virtual Integer GetBreakPoint(Integer index) = 0;
  virtual Ref<IZCActionScriptParams> GetParams() = 0;
  // The lines joined by ","; reading skips what is no number.
  virtual String GetBreakPointsStore() = 0;
  virtual void SetBreakPointsStore(const String& value) = 0;
  virtual void ClearBreakPoints() = 0;
};

// ---- Breakpoints --------------------------------------------------------------------------------------------

struct IActionBreakPoint : virtual IInterface {
  KX_INTERFACE(IActionBreakPoint, "{7A94A914-EE9B-4552-9D87-3072A0CCD4DA}")
  virtual String GetActionID() = 0;
  virtual void SetActionID(const String& value) = 0;
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool value) = 0;
  virtual String GetCondition() = 0;
  virtual void SetCondition(const String& value) = 0;
  virtual String GetConditionLang() = 0;
  virtual void SetConditionLang(const String& value) = 0;
  virtual Cardinal GetPassCount() = 0;
  virtual void SetPassCount(Cardinal value) = 0;
  virtual void Reset() = 0;
  virtual Ref<IActionBreakPoint> Clone() = 0;
  virtual bool Evaluate(const Ref<IZCAction>& action) = 0;
};

struct IActionBreakPointList : virtual IInterface {
  KX_INTERFACE(IActionBreakPointList, "{33659889-1C37-44C4-8B5B-7B9B2D824B35}")
  virtual Integer GetCount() = 0;
  virtual Ref<IActionBreakPoint> AddNewBreakPoint() = 0;
  virtual void Add(const Ref<IActionBreakPoint>& breakPoint) = 0;
  // The other list's breakpoints themselves, in its order.
  virtual void AddList(const Ref<IActionBreakPointList>& list) = 0;
  virtual void Insert(const Ref<IActionBreakPoint>& breakPoint, Integer index) = 0;
  virtual void Remove(const Ref<IActionBreakPoint>& breakPoint) = 0;
  // The first whose action id is the action's object id (exact); nil when none.
  virtual Ref<IActionBreakPoint> GetByAction(const Ref<IZCAction>& action) = 0;
  virtual Ref<IActionBreakPoint> GetByIndex(Integer index) = 0;
  virtual Integer IndexOf(const Ref<IActionBreakPoint>& breakPoint) = 0;
  virtual void Clear() = 0;
};

// ---- Validation ---------------------------------------------------------------------------------------------

// What is wrong with one action: lines of property name, "=" and message, and for each the name of the options
// object it concerns (empty for none).
struct IZCActionValidationError : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCActionValidationError)
  virtual String GetActionID() = 0;
  virtual String GetActionListID() = 0;
  virtual String GetActionDesc() = 0;
  virtual String GetActionListName() = 0;
  virtual TStrings* GetErrors() = 0;
  virtual void AddError(const String& propertyName, const String& message, const Ref<IZCOptionsObject>& options) = 0;
  virtual String GetErrorOptions(Integer index) = 0;
  virtual void Clear() = 0;
  virtual Integer GetImageIndex() = 0;
};

struct IZCActionValidateErrorList : virtual IInterface {
  KX_INTERFACE(IZCActionValidateErrorList, "{C48923ED-3E89-45B7-B7D9-581E6C71F6B2}")
  virtual Integer GetErrorCount() = 0;
  virtual void Clear() = 0;
  // The action list the following entries belong to.
  virtual void SetActionList(const String& actionListID, const String& actionListName) = 0;
  // A new entry for the action, appended.
  virtual Ref<IZCActionValidationError> AddActionValidationError(const Ref<IZCAction>& action) = 0;
  virtual void Remove(const Ref<IZCActionValidationError>& entry) = 0;
  // Nil outside the list.
  virtual Ref<IZCActionValidationError> GetValidationErrors(Integer index) = 0;
};

// ---- Output monitors ----------------------------------------------------------------------------------------

using TMonitorExpandFunc = std::function<String(const String& text, bool raiseExceptions)>;

struct IZCActionOutputMonitor : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCActionOutputMonitor)
  virtual bool GetResult(bool actionResult, const Ref<IInterface>& action) = 0;
  // status: 0 Information, 1 Success, 3 Error (the ordinals of TStatusTag).
  virtual void MonitorOutput(const Ref<IInterface>& action, const TMonitorExpandFunc& expand, String& message,
                             Cardinal& status, bool& suppress) = 0;
  virtual void Reset() = 0;
  virtual TMonitorBehaviour GetBehaviour() = 0;
  virtual TMonitorMatchMode GetMatchMode() = 0;
  virtual void SetBehaviour(TMonitorBehaviour value) = 0;
  virtual void SetMatchMode(TMonitorMatchMode value) = 0;
  virtual String GetMatchString() = 0;
  virtual void SetMatchString(const String& value) = 0;
  virtual bool GetCaseSensitive() = 0;
  virtual void SetCaseSensitive(bool value) = 0;
  virtual String GetVariableName() = 0;
  virtual void SetVariableName(const String& value) = 0;
  virtual bool GetWholeWords() = 0;
  virtual void SetWholeWords(bool value) = 0;
};

using TZCActionOutputMonitors = std::vector<Ref<IZCActionOutputMonitor>>;

// ---- The run an action belongs to ---------------------------------------------------------------------------

using TSynchronizeMethod = std::function<void()>;

// Everything a running action may ask of its run; the action holds it between StartAction and EndAction only.
struct IZCActionContext : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCActionContext)
  virtual void SendProgress(const Ref<IZCAction>& action, const String& statusText, Integer percentage) = 0;
  virtual void SendMessage(const Ref<IZCAction>& action, const String& text, TStatusTag tag) = 0;
  virtual void SendMetricInt(const Ref<IZCAction>& action, const String& category, const String& metric, Int64 value,
                             bool singleton) = 0;
  virtual void SendMetricString(const Ref<IZCAction>& action, const String& category, const String& metric,
                                const String& value, bool singleton) = 0;
  virtual void SendActionGroupEndMessage(const Ref<IZCAction>& action, bool result) = 0;
  virtual void SendActionPausingMessage(const Ref<IZCAction>& action) = 0;
  virtual void SendActionContinuingMessage(const Ref<IZCAction>& action) = 0;
  virtual void SendSetLogTitleMessage(const String& text) = 0;
  virtual void SendSetActionLogTitleMessage(const Ref<IZCAction>& action, const String& title) = 0;
  virtual void SendExportLogMessage() = 0;
  virtual void SendStartMessageGroup(const Ref<IZCAction>& action, const String& groupName,
                                     TMessageGroupType groupType, TStatusTag tag) = 0;
  virtual void SendEndMessageGroup(const Ref<IZCAction>& action, TStatusTag tag) = 0;
  virtual Ref<IZCProject> GetProject() = 0;
  virtual Ref<IZCApplicationInstance> GetApplicationInstance() = 0;
  virtual Ref<ITargetDependencyChain> GetDependencyChain() = 0;
  virtual Ref<IStepper> GetStepper() = 0;
  virtual Ref<ITargetsRunning> GetRunningList() = 0;
  virtual bool GetEnableBreakPoints() = 0;
  virtual bool ExecuteScript(const Ref<IZCAction>& action, const String& scriptName, Variant& scriptResult) = 0;
  virtual void Synchronize(const TSynchronizeMethod& method) = 0;
  virtual String GetCurrentActionListID() = 0;
  virtual bool GetIsAsync() = 0;
  virtual void LockObject(const String& name) = 0;
  virtual void UnLockObject(const String& name) = 0;
  virtual Ref<ITarget> GetCurrentActionList() = 0;
  virtual bool GetBuildStoppedResult() = 0;
  virtual bool GetBuildStopped() = 0;
  virtual bool GetExceptionOccurred() = 0;
  virtual Integer GetCallDepth() = 0;
  virtual void SetCallDepth(Integer value) = 0;
};

// ---- The action ---------------------------------------------------------------------------------------------

// Told whether terminating the running action is possible now.
using TCanTerminateChangedCallback = std::function<void(bool canTerminate)>;

struct IZCAction : virtual ISerializable {
  KX_INTERFACE_NOGUID(IZCAction)
  // 1-20
  virtual String GetActionTypeID() = 0;
  virtual void SetActionTypeID(const String& value) = 0;
  virtual TZCActionType GetActionType() = 0;
  virtual Ref<IZCActionContext> GetActionContext() = 0;
  virtual String GetDescription() = 0;
  virtual void SetDescription(const String& value) = 0;
  virtual Ref<IZCActionScript> GetCondition() = 0;
  virtual bool GetIgnoreFailure() = 0;
  virtual void SetIgnoreFailure(bool value) = 0;
  virtual Ref<IZCAction> GetParent() = 0;
  virtual void SetParent(const Ref<IZCAction>& value) = 0;
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool value) = 0;
  virtual bool GetFiltered() = 0;
  virtual void SetFiltered(bool value) = 0;
  virtual Ref<IActionBreakPoint> GetBreakPoint() = 0;
  virtual Ref<IActionBreakPoint> CreateBreakPoint() = 0;
  virtual void AssignBreakPoint(const Ref<IActionBreakPoint>& value) = 0;
  virtual void CloneBreakPoint(const Ref<IActionBreakPoint>& value) = 0;
  virtual void ClearBreakPoint() = 0;
  // 21-40
  virtual bool GetLocked() = 0;
  virtual void SetLocked(bool value) = 0;
  virtual TZCActionStatus GetActionStatus() = 0;
  virtual void SetActionStatus(TZCActionStatus value) = 0;
  virtual String GetActionLogTitle() = 0;
  virtual void SetActionLogTitle(const String& value) = 0;
  virtual Ref<IZCActionScript> GetScript(Integer index) = 0;
  virtual Ref<IZCActionScript> GetScriptByName(const String& name) = 0;
  virtual Integer GetScriptCount() = 0;
  virtual TZCActionOutputMonitors& GetOutputMonitors() = 0;
  virtual bool GetNodeCollapsed() = 0;
  virtual void SetNodeCollapsed(bool value) = 0;
  virtual bool GetCanHaveScripts() = 0;
  virtual bool GetCanIgnoreFailure() = 0;
  virtual bool GetIsErrorFatal() = 0;
  virtual bool GetIsPausingAfterRun() = 0;
  virtual bool CanSkipPause() = 0;
  virtual void SkipPause() = 0;
  virtual Cardinal GetPauseInterval() = 0;
  virtual void SetPauseInterval(Cardinal value) = 0;
  // 41-60
  virtual Cardinal GetRetryPauseInterval() = 0;
  virtual void SetRtryPauseInterval(Cardinal value) = 0;
  virtual void GetNonSearchProperties(TStrings* list) = 0;
  virtual void GetHiddenProperties(TStrings* list) = 0;
  virtual void GetPropertyHelp(TStrings* list) = 0;
  virtual void GetPropertyAlias(TStrings* list) = 0;
  virtual void GetReadOnlyProperties(TStrings* list) = 0;
  virtual String GetDefaultPropertyName() = 0;
  virtual Integer GetRunCount() = 0;
  virtual void SetRunCount(Integer value) = 0;
  virtual String GetInstanceID() = 0;
  virtual String GetParentInstanceID() = 0;
  virtual TObject* GetObjectImplmentation() = 0;
  virtual bool GetIsRootAction() = 0;
  virtual bool GetIsRunable() = 0;
  virtual String GetStatusText() = 0;
  virtual Integer GetImageIndex() = 0;
  virtual void SetimageIndex(Integer value) = 0;
  virtual void ResetBuildStatus() = 0;
  virtual void Clear() = 0;
  // 61-80
  virtual void BeforeDeletion() = 0;
  virtual void Updated() = 0;
  virtual void StopSignalled() = 0;
  virtual void RemoveChildren() = 0;
  virtual void StartAction(const Ref<IZCActionContext>& context) = 0;
  virtual void EndAction(bool result) = 0;
  virtual void LoadDynamicProperties() = 0;
  virtual bool DoExecute() = 0;
  virtual bool SaveDynamicProperties() = 0;
  virtual String GetParentActionID() = 0;
  virtual void InternalSetParent(const Ref<IZCAction>& value) = 0;
  virtual String InternalGetActionName() = 0;
  virtual void Inject(const Ref<IZCAction>& action) = 0;
  virtual bool ShowInCodeComplete(const TPropInfo* property) = 0;
  virtual Ref<IZCAction> GetActionByOriginalID(const String& id) = 0;
  virtual Ref<IZCAction> GetNextSibling() = 0;
  virtual Ref<IZCAction> GetPrevSibling() = 0;
  virtual Ref<IZCAction> GetChildAction(Integer index) = 0;
  virtual Integer GetChildActionCount() = 0;
  virtual bool GetHasChildActions() = 0;
  // 81-100
  virtual Integer AddChildAction(const Ref<IZCAction>& action) = 0;
  virtual void RemoveChildAction(const Ref<IZCAction>& action) = 0;
  virtual void MoveChildBefore(const Ref<IZCAction>& child, const Ref<IZCAction>& action) = 0;
  virtual void MoveChildAfter(const Ref<IZCAction>& child, const Ref<IZCAction>& action) = 0;
  virtual bool IsChildAction(const Ref<IZCAction>& action) = 0;
  virtual bool IsUnder(const Ref<IZCAction>& action) = 0;
  virtual void ParentChanged() = 0;
  virtual Ref<IZCAction> GetNextAction(const Ref<IZCActionContext>& context, const Ref<IZCAction>& action) = 0;
  virtual Ref<IZCAction> GetNextAction(const Ref<IZCAction>& action) = 0;
  virtual Integer GetChildActionIndexOf(const Ref<IZCAction>& action) = 0;
  virtual Ref<IZCAction> GetFirstExcutableChildAction() = 0;
  virtual Cardinal GetMaxRetryAttempts() = 0;
  virtual Cardinal GetRetryCount() = 0;
  virtual void SetMaxRetryAttempts(Cardinal value) = 0;
  virtual void SetRetryCount(Cardinal value) = 0;
  virtual bool GetExpandActionLogTitle() = 0;
  virtual void SetExpandActionLogTitle(bool value) = 0;
  virtual void SendMessage(const String& text, TStatusTag tag) = 0;
  virtual void SendProgress(const String& statusText, Integer progress) = 0;
  virtual void SendMetricInt(const String& category, const String& metric, Int64 value, bool singleton) = 0;
  // 101-120
  virtual void SendMetricString(const String& category, const String& metric, const String& value,
                                bool singleton) = 0;
  virtual void SetLogTitle(const String& value) = 0;
  virtual void SetDefaultScriptLang(const String& language) = 0;
  virtual void StartMessageGroup(const String& name, TMessageGroupType groupType, TStatusTag tag) = 0;
  virtual void EndMessageGroup(TStatusTag tag) = 0;
  virtual void EndMessageGroup() = 0;
  virtual bool ActionHasScript() = 0;
  virtual bool ActionHasCondition() = 0;
  virtual bool ActionHasVariables() = 0;
  virtual bool GetCanTerminate() = 0;
  virtual void SetCanTerminate(bool value) = 0;
  virtual TCanTerminateChangedCallback GetCanTerminateChanged() = 0;
  virtual void SetCanTerminateChanged(const TCanTerminateChangedCallback& value) = 0;
  virtual void TerminateAction() = 0;
  virtual bool InternalValidate(const Ref<IZCApplicationInstance>& applicationInstance,
                                const Ref<IZCActionValidateErrorList>& errorList, bool validateChildActions) = 0;
  virtual Ref<IZCAction> CloneAction(bool includeChildren, const Ref<ISerializable>& newRoot, bool newIDs) = 0;
  virtual String GetQuickHelpFilename() = 0;
  virtual bool GetSuppressStatusMessages() = 0;
  virtual void SetSuppressStatusMessages(bool value) = 0;
  virtual Integer GetHelpTopicID() = 0;
  // 121-140 (Loaded comes with ISerializable)
  virtual Ref<IZCProject> GetProject() = 0;
  virtual Ref<IProjectObjectService> GetProjectObjectService() = 0;
  virtual Ref<IPropertySetService> GetPropertySetService() = 0;
  virtual Ref<IFileSetService> GetFileSetService() = 0;
  virtual Integer GetPropSetID(const String& name) = 0;
  virtual void GetPropSetValue(const String& name, Integer id, Variant& value) = 0;
  virtual Integer GetFileSetID(const String& name) = 0;
  virtual void GetFileSetValue(const String& name, Integer id, Variant& value) = 0;
  virtual bool CanRunUnderAsync() = 0;
  virtual String GetEffectiveLockID() = 0;
  virtual String GetOriginalActionID() = 0;
  virtual String GetActionComment() = 0;
  virtual void SetActionComment(const String& value) = 0;
  virtual Cardinal GetActionTextColor() = 0;
  virtual void SetActionTextColor(Cardinal value) = 0;
  virtual bool GetLogActionProperties() = 0;
  virtual void SetLogActionProperties(bool value) = 0;
  virtual bool GetHideActionFromLog() = 0;
  virtual void SetHideActionFromLog(bool value) = 0;
  // 141-160
  virtual bool GetTimedOut() = 0;
  virtual String GetErrors() = 0;
  virtual String GetErrorActionDescription() = 0;
  virtual bool GetHasChildErrors() = 0;
  virtual void SuspendMonitoring() = 0;
  virtual void ResumeMonitoring() = 0;
  virtual bool GetCanTimeout() = 0;
  virtual bool CanMoveTo(const Ref<IZCAction>& newParent) = 0;
  virtual bool IsUnderAsync() = 0;
  virtual bool IsActionOrKidsBannedUnderAsync() = 0;
  virtual void ResetLocalVariables() = 0;
  virtual void ResetLocalVariblesForDesignTime() = 0;
  virtual void GetVariablesList(TStrings* list, bool editableVarsOnly, TVariableScopes updatableScopes,
                                bool includeTypeInfo, TVariableTypes typeFilter) = 0;
  virtual void GetDateTimeVariables(TStrings* list, bool editableVarsOnly) = 0;
  virtual Ref<IVariableNameSpace> GetVariableNameSpace() = 0;
  virtual Variant GetVariableValue(const String& name) = 0;
  virtual String GetVariableAsString(const String& name) = 0;
  virtual String GetVariableDefaultValue(const String& name) = 0;
  virtual bool IsVariableDefined(const String& name) = 0;
  virtual void SetVariable(const String& name, const Variant& value) = 0;
  // 161-170
  virtual std::unique_ptr<TStringList> GetDefinedVariables() = 0;
  virtual String SafeExpandExpression(const String& text, bool raiseExceptions) = 0;
  virtual String ExpandExpression(const String& text, bool raiseExceptions) = 0;
  virtual String ExpandExpressionDefaults(const String& text, bool raiseExceptions) = 0;
  virtual bool TryExpandExpression(const String& propertyName, const String& text, String& result,
                                   bool failIfBlank) = 0;
  virtual void ResetChildrenAtRuntime(bool resetSelf) = 0;
  virtual String GetLogToVariable() = 0;
  virtual void SetLogToVariable(const String& value) = 0;
  virtual bool GetStopSignalled() = 0;
  virtual bool IsHiddenFromLog() = 0;
};

// The root of an action list's tree: it answers the list's namespace to every action below it.
struct IRootAction : virtual IZCAction {
  KX_INTERFACE_NOGUID(IRootAction)
  virtual void SetVariableNameSpace(const Ref<IVariableNameSpace>& value) = 0;
};

// An action with run state of its own that a reset before a run, or a loop's reset of its children, clears.
struct IZCActionNeedsRuntimeReset : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCActionNeedsRuntimeReset)
  virtual void Reset() = 0;
};

// A loop an Exit Loop can end: While and For Loops, the iterators, and iterator-type user actions.
struct IZCIteratorAction : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCIteratorAction)
  // Ends the loop: the walk asked after its last child goes on after it.
  virtual void ExitLoop() = 0;
  virtual bool IsLoopAction() = 0;
};

// A Switch: its Cases compare their values with its expanded value, and its Else asks whether one matched.
struct IZCSwitchAction : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCSwitchAction)
  virtual bool TestValue(const String& value, bool useRegularExpression) = 0;
  virtual bool CaseFound() = 0;
};

// An If-type action: the outcome of its last test (false before the first run), which an Else negates.
struct IDecisionAction : virtual IInterface {
  KX_INTERFACE_NOGUID(IDecisionAction)
  virtual bool TestResult() = 0;
};

// An Exit Loop action knows the loop it leaves.
struct IZCExitLoopAction : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCExitLoopAction)
  // The nearest enclosing loop; nil outside any loop.
  virtual Ref<IZCAction> GetLoopAction() = 0;
};

// A parallel action group: whether one of its branches stopped the build, read by the runner after the group ran.
struct IZCAsyncGroupAction : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCAsyncGroupAction)
  virtual bool GetBuildStopped() = 0;
};

// A Run Action List action: the target id of the list it calls, and the errors of its last failed call.
struct IZCRunActionListAction : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCRunActionListAction)
  virtual void SetErrorsInfo(const String& errors, const String& errorActionDescription) = 0;
  virtual String GetActionListID() = 0;
  // Lists that get new ids (a repair, an included project's run) rename the references to them.
  virtual void SetActionListID(const String& value) = 0;
};

// An Export Log action's reference to an action list, which the id repairs rename like a Run Action List's.
struct IZCExportLogFragment : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCExportLogFragment)
  virtual TExportFragment GetExportFragment() = 0;
  // The list exported with expActionList.
  virtual String GetActionListID() = 0;
  virtual void SetActionListID(const String& value) = 0;
};

// An action whose search and replace in the designer also look into data that are no properties of its own.
struct IActionSearchInternals : virtual IInterface {
  KX_INTERFACE_NOGUID(IActionSearchInternals)
  // Reports each matching item under its property path, with the item's value.
  virtual void DoInternalSearch(const std::function<bool(const String& text)>& matches,
                                const std::function<void(const String& propertyPath, const String& value)>& found) = 0;
  virtual void DoInternalReplace(const String& propertyPath, const String& oldText, const String& newText,
                                 bool ignoreCase) = 0;
};

// A user-defined action, which can reload itself from its package definition.
struct IZCCustomUserAction : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCCustomUserAction)
  virtual void ReloadFromActionDef() = 0;
};

// An action whose own lists name variables: a renamed variable is renamed there too. The lines are old=new.
struct IActionRenameVariableReferences : virtual IInterface {
  KX_INTERFACE_NOGUID(IActionRenameVariableReferences)
  virtual void RenameVariableReference(TStrings* pairs) = 0;
};

// An action whose own lists name variables: the editor's search for unused variables lets it strike the
// variables it uses off the candidates.
struct IZCCustomUnusedVariableSearch : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCCustomUnusedVariableSearch)
  // Removes every candidate the action uses (names compared ignoring case).
  virtual void RemoveUsedVariables(TStrings* candidates) = 0;
};

}  // namespace Kestrix
