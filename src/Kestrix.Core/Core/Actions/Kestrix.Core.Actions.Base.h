// The action base class: identity, the common stored properties, the tree of child actions, the event scripts,
// the output monitors, the breakpoint and the run state that every action shares.
//
// How an action class is declared (every action class of the engine and the plug-ins follows this; the test
// tests/Kestrix.Core/Core/Actions/ExampleAction.{h,cpp} is the model to copy):
//
//   // Header: the class, its work and its published state as plain fields.
//   class TZCCopyFilesAction : public TZCAction {
//     KX_REFLECT(TZCCopyFilesAction)
//    public:
//     bool Execute() override;                            // false or EFailAction fails the action
//    protected:
//     void AddActionScripts() override;                   // only for event scripts of its own
//     void InitialiseScriptParams(const Ref<IZCActionScript>& script) override;
//    private:
//     TCopyMode FMode = TCopyMode::cmCopy;                // initial values here, defaults below agree
//     String FSource;
//     TVariableName FResultVariable;                      // a variable name: TVariableName, not String
//   };
//
//   // Source file: one block per class.
//   KX_REGISTER_CLASS(TZCCopyFilesAction, TZCAction) {
//     c.Attribute<SerializeAsAttribute>(u"action.copyfiles");   // the stored id
//     c.Property(u"Mode", &T::FMode).Default(TCopyMode::cmCopy); // published properties in declaration order
//     c.Property(u"Source", &T::FSource);
//     c.Property(u"ResultVariable", &T::FResultVariable);
//   }
//   KX_ACTION_CLASS(TZCCopyFilesAction, {.ActionName = u"Copy Files", .Keywords = u"copy files folder"});
//   void RegisterActions() { RegisterActionClass<TZCCopyFilesAction>(); }   // one routine per unit
//   KX_STARTUP_STEP(TStartupStep::CoreActions, RegisterActions);
//
// - KX_ACTION_CLASS is the class's TZCActionClass record: its class-level answers (display name, keywords,
//   whether it is a comment), its class name and its factory. Every action class has one of its own.
// - RegisterActionClass registers the class for reading and writing under its stored id. Engine units call it
//   from a start-up step; a plug-in calls it from its ZCRegister.
// - A property's Delphi type follows from the field's C++ type; where it cannot (TDateTime is a double, a
//   colour a Cardinal), name it with .Type(TypeInfoDateTime()) or the type's own information.
// - Declare .Default(...) only where the class gives a default: an ordinal equal to it is not stored.
// - Create actions with Make<T>(). The event scripts are made on first use, after the constructors have run,
//   so a constructor must not touch them. A class with events of its own overrides AddActionScripts (calling
//   the base first) and declares their parameters in InitialiseScriptParams, which also runs for scripts read
//   from a file.
// - tests/Kestrix.Core/Core/Serialization/StoredTypeNamesTest.cpp lists the stored type names of every engine
//   class's published properties: a new class adds its entry there.
// - Actions nest at most cMaxActionNesting levels below their root; deeper trees are refused when built.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <typeinfo>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Variables/Kestrix.Core.Variables.Namespace.h"
#include "RTL/CancellationToken.h"
#include "RTL/Reflection.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

struct IEnvironmentBlock;
struct IProcess;
struct IZCStringBuilder;
class TStringList;
class TZCAction;

// Raised by an action to fail with a message.
KX_DECLARE_EXCEPTION(EFailAction)

// What the walk does after an action or its children: nothing, the first runnable child, the action again,
// ask the parent, or the parent's next runnable sibling.
KX_ENUM(TZCNextAction, Byte, naNone, naFirstChild, naSelf, naDelegateToParent, naParentNextSibling)
KX_ENUM(TZCNextActionSourceState, Byte, nsBeforeChildren, nsAfterChildren)

// How deep actions may nest below their root. Deeper trees would not survive a copy (the XML library stops at
// 256 levels) and would exhaust the stack of the tree walks; attaching an action past it raises.
constexpr Integer cMaxActionNesting = 200;

// ---- Action classes -----------------------------------------------------------------------------------------

// The class-level answers of an action class. A nil ActionName means the parent class's answers (for bases
// that users never see).
struct TZCActionAnswers {
  const char16_t* ActionName = nullptr;
  const char16_t* Keywords = u"";
  bool IsComment = false;
};

class TZCActionClassInfo;
// A class reference for action classes (Delphi's "class of TZCAction").
using TZCActionClass = const TZCActionClassInfo*;

class KX_API TZCActionClassInfo {
 public:
  TZCActionClassInfo(const char16_t* className, const std::type_info& type, TZCActionAnswers answers,
                     Ref<IZCAction> (*factory)());
  const String& ClassName() const { return FClassName; }
  const std::type_info& CppType() const { return *FCppType; }
  // The class's reflection; nil when the class was never registered with KX_REGISTER_CLASS.
  TClass Info() const;
  String GetActionName() const;
  String GetActionKeywords() const;
  bool IsComment() const;
  // The maker's notice with the current year.
  String GetCopyRight() const;
  // The class itself or a descendant of other.
  bool InheritsFrom(TZCActionClass other) const;
  bool CanCreate() const { return FFactory != nullptr; }
  // A new action of the class; raises for a class that cannot be created.
  Ref<IZCAction> Create() const;

 private:
  TZCActionClass InheritedAnswers() const;
  String FClassName;
  const std::type_info* FCppType;
  TZCActionAnswers FAnswers;
  Ref<IZCAction> (*FFactory)();
};

// The record of the class of that C++ type, or of its nearest ancestor with one; nil for none.
KX_API TZCActionClass FindActionClass(const std::type_info& type);
template <class T>
TZCActionClass ActionClassOf() {
  return FindActionClass(typeid(T));
}
namespace ActionsDetail {
KX_API void PublishActionClass(TZCActionClassInfo* info);
KX_API TZCActionClass OwnActionClass(const std::type_info& type);
KX_API void RegisterActionClass(TZCActionClass cls, const std::type_info& type);
template <class T>
Ref<IZCAction> CreateAction() {
  return Ref<IZCAction>(New<T>());
}
}  // namespace ActionsDetail

// Registers an action class for reading and writing under its stored id; raises when the class has no
// KX_ACTION_CLASS record or no stored id.
template <class T>
void RegisterActionClass() {
  ActionsDetail::RegisterActionClass(ActionsDetail::OwnActionClass(typeid(T)), typeid(T));
}

template <class T>
class TZCActionClassRegistration {
 public:
  TZCActionClassRegistration(const char16_t* className, TZCActionAnswers answers) {
    Ref<IZCAction> (*factory)() = nullptr;
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>) factory = &ActionsDetail::CreateAction<T>;
    ActionsDetail::PublishActionClass(new TZCActionClassInfo(className, typeid(T), answers, factory));
  }
};

// ---- The status message object ------------------------------------------------------------------------------

// One message on its way through the action's "OnStatusMessage" script, which may change its text and tag.
class TActionStatusMessageScriptImpl : public TObject {
  KX_REFLECT(TActionStatusMessageScriptImpl)

 public:
  TActionStatusMessageScriptImpl(const String& text, const String& title, TStatusTag tag);
  ~TActionStatusMessageScriptImpl() override;
  TStringList* GetLines();
  // The lines as one text without the final line break; setting it replaces the lines.
  String GetMessageText();
  void SetMessageText(const String& value);
  String GetMessageTitle() { return FMessageTitle; }
  void SetMessageTitle(const String& value) { FMessageTitle = value; }
  TStatusTag GetStatusTag() { return FStatusTag; }
  void SetStatusTag(TStatusTag value) { FStatusTag = value; }

 private:
  std::unique_ptr<TStringList> FLines;
  String FMessageTitle;
  TStatusTag FStatusTag;
};

// ---- The action base ----------------------------------------------------------------------------------------

// An expansion error of a secret without the secret: the error quotes the text it read (in brackets, with a
// caret where it stopped) and the names it met (in double quotes), any of which may be part of the secret.
KX_API String MaskedExpansionError(const String& message, const String& secret);

// Threads: stop, terminate and skip-pause arrive from other threads while an action runs, so the run status,
// the stop, terminated, pausing and can-terminate flags, the run count and the context are atomic or locked;
// the events, the error record and the group tags live under FRunLock. Messages of one action pass its output
// monitors one at a time (FMonitorLock), and nothing is posted or scripted while that lock is held. The child
// list, the scripts and the monitors are not locked: during a run only the thread that runs a subtree changes
// them.
class KX_API TZCAction : public TSerializableObject,
                  public virtual IZCAction,
                  public virtual IZCActionInternal,
                  public virtual IStringExpand,
                  public virtual IZCVariableResolve {
  KX_REFLECT(TZCAction)

 public:
  TZCAction();
  ~TZCAction() override;
  void AfterConstruction() override;

  // The record of the object's class.
  TZCActionClass GetActionClass() const;
  String GetActionName() const;
  String GetActionKeywords() const;
  bool IsComment() const;
  String GetCopyRight() const;

  // ISerializable
  void GetChildren(const TSerializeChildProc& proc) override;
  void AddChildObject(const Ref<ISerializable>& child) override;
  void Loaded() override;
  void ResetID() override;
  void ResetAllIDs() override;
  void RestoreID() override;

  // IZCAction: identity and common properties
  String GetActionTypeID() override;
  void SetActionTypeID(const String& value) override;
  TZCActionType GetActionType() override;
  Ref<IZCActionContext> GetActionContext() override;
  String GetDescription() override;
  void SetDescription(const String& value) override;
  Ref<IZCActionScript> GetCondition() override;
  bool GetIgnoreFailure() override;
  void SetIgnoreFailure(bool value) override;
  bool GetEnabled() override;
  void SetEnabled(bool value) override;
  bool GetFiltered() override;
  void SetFiltered(bool value) override;
  bool GetLocked() override;
  void SetLocked(bool value) override;
  TZCActionStatus GetActionStatus() override;
  void SetActionStatus(TZCActionStatus value) override;
  String GetActionLogTitle() override;
  void SetActionLogTitle(const String& value) override;
  bool GetNodeCollapsed() override;
  void SetNodeCollapsed(bool value) override;
  bool GetCanHaveScripts() override;
  bool GetCanIgnoreFailure() override;
  bool GetIsErrorFatal() override;
  Cardinal GetPauseInterval() override;
  void SetPauseInterval(Cardinal value) override;
  Cardinal GetRetryPauseInterval() override;
  void SetRtryPauseInterval(Cardinal value) override;
  Cardinal GetMaxRetryAttempts() override;
  void SetMaxRetryAttempts(Cardinal value) override;
  Cardinal GetRetryCount() override;
  void SetRetryCount(Cardinal value) override;
  bool GetExpandActionLogTitle() override;
  void SetExpandActionLogTitle(bool value) override;
  bool GetSuppressStatusMessages() override;
  void SetSuppressStatusMessages(bool value) override;
  String GetActionComment() override;
  void SetActionComment(const String& value) override;
  Cardinal GetActionTextColor() override;
  void SetActionTextColor(Cardinal value) override;
  bool GetLogActionProperties() override;
  void SetLogActionProperties(bool value) override;
  bool GetHideActionFromLog() override;
  void SetHideActionFromLog(bool value) override;
  String GetLogToVariable() override;
  void SetLogToVariable(const String& value) override;
  Integer GetRunCount() override;
  void SetRunCount(Integer value) override;
  String GetInstanceID() override;
  String GetParentInstanceID() override;
  TObject* GetObjectImplmentation() override;
  bool GetIsRootAction() override;
  bool GetIsRunable() override;
  String GetStatusText() override;
  Integer GetImageIndex() override;
  void SetimageIndex(Integer value) override;
  String InternalGetActionName() override;
  String GetQuickHelpFilename() override;
  Integer GetHelpTopicID() override;
  bool GetTimedOut() override;
  String GetErrors() override;
  Integer GetErrorCount();
  String GetErrorActionDescription() override;
  bool GetHasChildErrors() override;
  bool GetCanTimeout() override;
  String GetEffectiveLockID() override;
  String GetOriginalActionID() override;
  void SetOriginalActionID(const String& value);
  bool IsHiddenFromLog() override;
  void Inject(const Ref<IZCAction>& action) override;

  // Property-inspector lists.
  void GetNonSearchProperties(TStrings* list) override;
  void GetHiddenProperties(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  void GetPropertyAlias(TStrings* list) override;
  void GetReadOnlyProperties(TStrings* list) override;
  String GetDefaultPropertyName() override;
  bool ShowInCodeComplete(const TPropInfo* property) override;

  // Breakpoint.
  Ref<IActionBreakPoint> GetBreakPoint() override;
  Ref<IActionBreakPoint> CreateBreakPoint() override;
  void AssignBreakPoint(const Ref<IActionBreakPoint>& value) override;
  void CloneBreakPoint(const Ref<IActionBreakPoint>& value) override;
  void ClearBreakPoint() override;

  // Event scripts.
  Ref<IZCActionScript> GetScript(Integer index) override;
  Ref<IZCActionScript> GetScriptByName(const String& name) override;
  Integer GetScriptCount() override;
  Integer GetIndexOfScript(const String& name);
  // The script of that name once the scripts exist; nil while they were never made, when every one is blank.
  // For the checks of each run step, which would otherwise make the scripts of every action they pass.
  Ref<IZCActionScript> GetMadeScript(const String& name);
  // The script of that name (ignoring case), created when missing: at the end, or before the script at index
  // (an index outside the list means the end). A script that exists keeps its place.
  Ref<IZCActionScript> AddScript(const String& name);
  Ref<IZCActionScript> AddScript(const String& name, Integer index);
  // Back to the standard scripts only.
  void ClearScripts();
  void SetDefaultScriptLang(const String& language) override;
  bool ActionHasScript() override;
  bool ActionHasCondition() override;
  // Runs the named script through the action context; false without one.
  bool ExecuteScript(const String& name, Variant& result);

  // Output monitors.
  TZCActionOutputMonitors& GetOutputMonitors() override;
  void SuspendMonitoring() override;
  void ResumeMonitoring() override;

  // Tree.
  Ref<IZCAction> GetParent() override;
  void SetParent(const Ref<IZCAction>& value) override;
  void InternalSetParent(const Ref<IZCAction>& value) override;
  String GetParentActionID() override;
  Ref<IZCAction> GetChildAction(Integer index) override;
  Integer GetChildActionCount() override;
  bool GetHasChildActions() override;
  Integer GetChildActionIndexOf(const Ref<IZCAction>& action) override;
  Integer AddChildAction(const Ref<IZCAction>& action) override;
  void RemoveChildAction(const Ref<IZCAction>& action) override;
  void RemoveChildren() override;
  void MoveChildBefore(const Ref<IZCAction>& child, const Ref<IZCAction>& action) override;
  void MoveChildAfter(const Ref<IZCAction>& child, const Ref<IZCAction>& action) override;
  bool IsChildAction(const Ref<IZCAction>& action) override;
  bool IsChild(const Ref<IZCAction>& action);
  bool IsSibling(const Ref<IZCAction>& action);
  bool IsUnder(const Ref<IZCAction>& action) override;
  Ref<IZCAction> GetNextSibling() override;
  Ref<IZCAction> GetPrevSibling() override;
  Ref<IZCAction> GetFirstExcutableChildAction() override;
  Ref<IZCAction> GetNextExcutableChildAction(const Ref<IZCAction>& child);
  Ref<IZCAction> GetActionByOriginalID(const String& id) override;
  bool CanMoveTo(const Ref<IZCAction>& newParent) override;
  bool IsUnderAsync() override;
  bool IsActionOrKidsBannedUnderAsync() override;
  bool CanRunUnderAsync() override;
  void ParentChanged() override;
  Ref<IZCAction> GetNextAction(const Ref<IZCActionContext>& context, const Ref<IZCAction>& action) override;
  Ref<IZCAction> GetNextAction(const Ref<IZCAction>& action) override;

  // Copies and resets.
  Ref<IZCAction> CloneAction(bool includeChildren, const Ref<ISerializable>& newRoot, bool newIDs) override;
  void ResetBuildStatus() override;
  void ResetChildrenAtRuntime(bool resetSelf) override;
  void ResetLocalVariables() override;
  void ResetLocalVariblesForDesignTime() override;
  void Clear() override;
  void BeforeDeletion() override;
  void Updated() override;

  // Validation.
  bool InternalValidate(const Ref<IZCApplicationInstance>& applicationInstance,
                        const Ref<IZCActionValidateErrorList>& errorList, bool validateChildActions) override;
  bool IsValidating() const;
  // The application instance, held only while validating.
  Ref<IZCApplicationInstance> GetAppInstance();

  // Run.
  void StartAction(const Ref<IZCActionContext>& context) override;
  void EndAction(bool result) override;
  bool DoExecute() override;
  void StopSignalled() override;
  bool GetStopSignalled() override;
  bool IsStopSignalled() override;
  void TerminateAction() override;
  bool GetCanTerminate() override;
  void SetCanTerminate(bool value) override;
  // Whether the run was terminated: long work polls it between items or chunks (cleared when a run starts).
  bool GetTerminated() const { return FTerminate->IsCancelled(); }
  // The terminate of the run as the engine's cancellation token: TerminateAction cancels it, a new run resets
  // it. Its handle polls readable while cancelled, so a wait for a descriptor can end on it too.
  Ref<ICancellationToken> GetTerminateToken() const { return FTerminate; }
  TCanTerminateChangedCallback GetCanTerminateChanged() override;
  void SetCanTerminateChanged(const TCanTerminateChangedCallback& value) override;
  bool GetIsPausingAfterRun() override;
  bool CanSkipPause() override;
  void SkipPause() override;
  bool GetIsRunning();
  String CurrentActionListID();
  // The run's interruption signal, set by TerminateAction: the terminate token's event. It is there only while
  // DoExecute runs; wait on it only from the thread that runs the action (Execute and what it calls).
  TEvent* GetRunEvent();
  // A plain sleep of the calling thread: stop and terminate do not cut it short.
  void Sleep(Cardinal ms);
  // Runs method on the host's thread through the context; directly in a console host or without a run.
  void Synchronize(const TSynchronizeMethod& method);

  // Messages: nothing happens without an action context.
  void SendMessage(const String& text, TStatusTag tag) override;
  void SendProgress(const String& statusText, Integer progress) override;
  void SendMetricInt(const String& category, const String& metric, Int64 value, bool singleton) override;
  void SendMetricString(const String& category, const String& metric, const String& value, bool singleton) override;
  void SetLogTitle(const String& value) override;
  void StartMessageGroup(const String& name, TMessageGroupType groupType, TStatusTag tag) override;
  void EndMessageGroup(TStatusTag tag) override;
  void EndMessageGroup() override;
  void Echo(const String& text);
  void SendLogMessage(const String& text, TStatusTag tag);
  // From scripts: (text) or (text, status tag as an integer); other argument counts do nothing.
  void SendMessageFromScript(const TScriptMethodArgs& args);
  bool IsInMessageGroup();
  // Passes one line through the output monitors; they may change the line and its tag and ask to suppress it.
  void MonitorActionOutput(String& line, TStatusTag& tag, bool& suppress);

  // Project and variables.
  Ref<IZCProject> GetProject() override;
  Ref<IProjectObjectService> GetProjectObjectService() override;
  Ref<IPropertySetService> GetPropertySetService() override;
  Ref<IFileSetService> GetFileSetService() override;
  Integer GetPropSetID(const String& name) override;
  void GetPropSetValue(const String& name, Integer id, Variant& value) override;
  Integer GetFileSetID(const String& name) override;
  void GetFileSetValue(const String& name, Integer id, Variant& value) override;
  Ref<IVariableNameSpace> GetVariableNameSpace() override;
  bool ActionHasVariables() override;
  bool IsVariableDefined(const String& name) override;
  Variant GetVariableValue(const String& name) override;
  String GetVariableAsString(const String& name) override;
  String GetVariableDefaultValue(const String& name) override;
  void SetVariableDefaultValue(const String& name, const String& value);
  TVariableType GetVariableType(const String& name);
  void SetVariable(const String& name, const Variant& value) override;
  bool ResolveVariable(const String& name, String& value) override;
  std::unique_ptr<TStringList> GetDefinedVariables() override;
  void GetVariablesList(TStrings* list, bool editableVarsOnly, TVariableScopes updatableScopes, bool includeTypeInfo,
                        TVariableTypes typeFilter) override;
  // The string-expansion interface takes the same list with its arguments in its own order.
  void GetVariablesList(TStrings* list, bool writableOnly, TVariableTypes types, bool includeType,
                        TVariableScopes scopes) override {
    GetVariablesList(list, writableOnly, scopes, includeType, types);
  }
  void GetDateTimeVariables(TStrings* list, bool editableVarsOnly) override;
  void GetVariablesNameDefaultValuePairs(TStrings* list) override;
  String ExpandExpression(const String& text, bool raiseExceptions) override;
  String ExpandExpressionDefaults(const String& text, bool raiseExceptions) override;
  String SafeExpandExpression(const String& text, bool raiseExceptions) override;
  String ExpandString(const String& text, bool raiseExceptions) override;
  String ExpandStringWithDefaultValues(const String& text, bool raiseExceptions) override;
  bool TryExpandExpression(const String& propertyName, const String& text, String& result, bool failIfBlank) override;
  // The expander's callback for nested expansion, in the namespace and under the recursion guard given.
  String ExpandExpressionFunc(bool useDefaults, const Ref<IVariableNameSpace>& nameSpace,
                              const Ref<IVariableAntiRecursion>& antiRecursion, const String& text,
                              bool raiseExceptions);
  // From scripts: (text) raising, or (text, raise); other argument counts give an empty text.
  Variant ExpandExpressionFromScript(const TScriptMethodArgs& args);
  // "ISINTERACTIVE" read as a Boolean.
  bool GetIsInteractive();
  String GetProjectFileName();
  TCryptoAlgorithm GetProjectCryptoAlgorithm();
  // Marks the run's application instance modified.
  void SetProjectModified();

  // Stored secrets, with the project's algorithm; an empty key means the algorithm's process-wide key.
  String EncryptString(const String& text);
  String DecryptString(const String& text);
  String EncryptStringWithKey(const String& text, const String& key);
  String DecryptStringWithKey(const String& text, const String& key);

  // Values kept per action in the project's side file.
  void RegisterDynamicProperty(const String& name);
  void UnRegisterDynamicProperty(const String& name);
  void ClearDynamicProperties();
  void LoadDynamicProperties() override;
  bool SaveDynamicProperties() override;
  bool PersistValue(const String& description, const String& name, String& error, const String& value);
  String RetrieveValue(const String& name, const String& defaultValue);
  void DeletePersistance();

  // The overridable behaviour of the base (what an action class changes).
  virtual bool Execute();
  virtual void BeforeActionExecute() {}
  virtual void AfterExecute(bool /*result*/) {}
  virtual void HandleParentChanged() {}
  virtual void GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next);
  // The parent's answer for this action (none without a parent), and the parent's next runnable sibling.
  Ref<IZCAction> AskParentForNext();
  Ref<IZCAction> ParentNextSibling();
  virtual bool ShowInCodeCompleteEx(const String& typeName, const String& propertyName);
  virtual String GetFormattedDescription();
  // Adds lines to the entry and answers false when the action's properties are wrong.
  virtual bool Validate(const Ref<IZCActionValidationError>& error);
  virtual String GetObjectLockID();
  virtual String GetActionPackage();
  virtual bool GetLocalVariableValue(const String& name, Variant& value);
  virtual bool GetLocalVariableValueAsString(const String& name, String& value);
  virtual void ResetLocalVariablesEx(bool flag);
  // Runs before every expansion; a class may rewrite the text.
  virtual String ActionExpandExpression(const String& text);
  virtual Ref<IEnvironmentBlock> GetEnvironmentBlock();
  virtual bool CanImpersonateUser();

 protected:
  // The standard event scripts; a class with events of its own calls this first, then adds its own.
  virtual void AddActionScripts();
  // Drops a standard script that a class does not offer (from its AddActionScripts, after the base's).
  void RemoveScript(const String& name);
  // Declares the parameters of the class's own events (also for scripts read from a file).
  virtual void InitialiseScriptParams(const Ref<IZCActionScript>& script);

  // The action as the scripting service shows it to scripts; empty without a scripting service.
  Variant ScriptObject(TObject* object);
  // The run-as-user password as stored (process-running actions publish it).
  String GetImpersonateUserPassword();
  // A new process carrying the action's run-as settings, the user name and password expanded; the expanded
  // name also goes to expandedUserName.
  Ref<IProcess> CreateProcess(String* expandedUserName = nullptr);
  void SetImpersonateUserPassword(const String& value);
  bool FImpersonateUser = false;
  String FImpersonateToken;
  String FImpersonateUserName;
  bool FImpersonateUseNetCredOnly = false;
  bool FExpandImpersonationToken = false;

  // Replaces the run's error text (an End passes on the error of its block).
  void SetErrors(const String& value);
  // GetActionTypeID without a copy, for the look-ups made several times a run.
  const String& ActionTypeIDText() const { return FActionTypeID; }

 private:
  bool IsDescriptionStored();
  bool IsActionLogTitleStored();
  String GetActionDescription() { return GetFormattedDescription(); }
  void SetActionDescription(const String&) {}
  Ref<IZCAction> Self() { return Ref<IZCAction>(this); }
  void MergeScript(const Ref<IZCActionScript>& script);
  void DeclareStandardParams(const Ref<IZCActionScript>& script, bool readFromFile);
  String ExpandWith(bool defaults, const String& text, bool raiseExceptions);
  bool HasContext();
  // The run protocol.
  bool InternalExecute();
  bool CanRetry();
  // Waits out the pause before a retry; true when a stop or terminate ended it.
  bool WaitBeforeRetry();
  void ResetOutputMonitors();
  void LogProperties();
  // Every line of a report of an unexpected error; a failing status-message script cannot make it raise.
  void ReportUnhandled(const std::vector<String>& lines);
  void SendMessageEx(const String& text, TStatusTag tag, bool monitor);
  // Runs work as one monitor pass: under FMonitorLock, with the messages sent meanwhile on this thread held.
  void MonitorPass(const std::function<void()>& work);
  void ProcessStatusMessage(String text, TStatusTag tag, const Ref<IZCActionContext>& context);
  void RaiseGroupTag(TStatusTag tag);
  // Raises when the child may not go below this action (itself, an ancestor, or too deep).
  void CheckNesting(const Ref<IZCAction>& child);
  struct TChild {
    Ref<IZCAction> Action;
    TZCAction* Impl;  // Action's own object, or null when it is not one of ours
  };
  std::vector<TChild>& Children();
  // Tells the children from `from` on where they stand; every change of the list calls it.
  void NumberChildren(size_t from);
  void ReleaseChild(const TChild& child);
  void DropChildren();
  std::vector<Ref<IZCActionScript>>& Scripts();

  mutable std::atomic<TZCActionClass> FActionClass{nullptr};
  String FActionTypeID;
  String FDescription;
  String FActionLogTitle;
  String FActionComment;
  TVariableName FLogToVariable;
  bool FIgnoreFailure = false;
  bool FEnabled = true;
  bool FLocked = false;
  bool FNodeCollapsed = false;
  bool FSuppressStatusMessages = false;
  bool FExpandActionLogTitle = true;
  bool FLogActionProperties = false;
  bool FHideActionFromLog = false;
  Cardinal FPauseInterval = 0;
  Cardinal FMaxRetryAttempts = 0;
  Cardinal FRetryPauseInterval = 1000;
  Cardinal FActionTextColor = 0;
  Integer FImageIndex = -1;
  String FActionPackage;  // asked from the action service once
  bool FActionPackageKnown = false;

  // Run-time state, never stored.
  String FOriginalActionID;
  bool FFiltered = false;
  std::atomic<Integer> FRunCount{0};
  std::atomic<Cardinal> FRetryCount{0};
  std::atomic<TZCActionStatus> FStatus{TZCActionStatus::bsReady};
  std::atomic<bool> FPausingAfterRun{false};
  std::atomic<bool> FCanTerminate{false};
  // Guards the error record, the can-terminate callback and the current action-list id.
  std::mutex FRunLock;
  Integer FErrorCount = 0;
  String FErrors;
  TCanTerminateChangedCallback FCanTerminateChanged;
  String FCurrentActionListID;
  TLockedValue<Ref<IZCActionContext>> FContext;
  Ref<IZCApplicationInstance> FAppInstance;
  bool FValidating = false;
  std::atomic<Integer> FSuspendMonitoring{0};
  std::atomic<Integer> FLastProgress{254};
  const Ref<TCancellationToken> FTerminate = Make<TCancellationToken>();
  // StopSignalled cancels it, StartAction resets it.
  const Ref<TCancellationToken> FStop = Make<TCancellationToken>();
  bool FExecuting = false;  // under FRunLock: DoExecute runs
  // Under FRunLock: created, signalled and freed only while holding it.
  std::unique_ptr<TEvent> FPauseEvent;
  std::unique_ptr<TEvent> FRetryWaitEvent;
  Ref<IZCStringBuilder> FLogBuilder;
  std::vector<TStatusTag> FStatusTags;
  // The monitor pass: one message at a time. Messages that a monitor sends during the pass (on the passing
  // thread) wait in FDeferred and are sent, past the monitors, once the lock is released.
  struct TDeferredMessage {
    String Text;
    TStatusTag Tag;
  };
  std::recursive_mutex FMonitorLock;
  std::atomic<std::thread::id> FMonitorOwner{};
  std::vector<TDeferredMessage> FDeferred;
  std::atomic<bool> FInStatusMessageScript{false};
  TPasswordMask FPasswordMask;  // over every message and group name the action sends
  std::unique_ptr<TStringList> FDynamicProperties;

  std::unique_ptr<std::vector<TChild>> FChildren;  // created on first use
  // Where this action stands in a child list, so that finding a child costs no walk of its siblings: FHolder's
  // list holds it at FSlot, a null FHolder in none. An action some API placed in more than one list is looked
  // up by a walk (FHeldTwice).
  TZCAction* FHolder = nullptr;
  Integer FSlot = -1;
  bool FHeldTwice = false;
  std::vector<Ref<IZCActionScript>> FScripts;  // through Scripts(), which makes the standard ones first
  std::atomic<bool> FScriptsMade{false};
  bool FMakingScripts = false;
  std::recursive_mutex FScriptsLock;
  TZCActionOutputMonitors FOutputMonitors;
  // Children a reader handed over that are neither actions, scripts nor monitors: kept and written back.
  std::vector<Ref<ISerializable>> FOtherChildren;
  Ref<IWeakReference<IZCAction>> FParent;
  Ref<IActionBreakPoint> FBreakPoint;
  Ref<IZCAction> FInjected;
};

// Raises the error of an operation whose part of the engine is not built yet.
[[noreturn]] void RaiseNotBuiltYet(const char16_t* operation);

}  // namespace Kestrix

// The TZCActionClass record of action class Name, in the class's source file after its KX_REGISTER_CLASS:
//   KX_ACTION_CLASS(TZCCopyFilesAction, {.ActionName = u"Copy Files", .Keywords = u"copy", .IsComment = false});
#define KX_ACTION_CLASS(Name, ...)                                                              \
  [[maybe_unused]] static const ::Kestrix::TZCActionClassRegistration<Name> kxActionClass_##Name{ \
      u"" #Name, ::Kestrix::TZCActionAnswers __VA_ARGS__}
