// The base of actions defined in user-defined action packages. One class serves every action type of one
// implementation kind; an instance becomes a type when its ActionTypeID is set, and then builds its property
// store and its event scripts from the package's definition. User code never sees the action itself: each
// call gets a context object holding an information object (TZCUserActionInfo) over the action.
//
// An action whose definition is missing stays in its project, keeps nothing of its stored values and fails
// when it runs or is validated.
#pragma once

#include <functional>
#include <mutex>

#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "RTL/WeakReference.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx_TLB.h"

namespace Kestrix {

struct IZCUserActionDef;
struct IStringsObject;
struct ICustomActionExecuteContext;
struct ICustomActionValidateContext;
struct ICustomActionDesignTimeContext;
struct IProcess;
struct IStdIOCallback;
struct ICustomIteratorAction;
struct ICustomExecuteAction;
struct TCustomExecuteFlags;
namespace ZC80CustomActionInterfaces {
struct ICommandLineBuilder;
}
enum class TZCUserActionBaseType : Byte;

// The scripts of a user action, and how many of them the base action had before the package's events.
struct IZCCustomActionEvents : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCCustomActionEvents)
  virtual Ref<IZCActionScript> GetScript(Integer index) = 0;
  virtual Ref<IZCActionScript> GetScriptByName(const String& name) = 0;
  virtual Integer GetScriptCount() = 0;
  virtual Integer GetBaseEventCount() = 0;
};

class TZCBaseUserAction;
using TZCUserActionClass = TZCActionClass;

// Adds an options object's error to a validation list: the property is the object's name, trimmed and followed
// by " Options" unless it holds "options" already. Nothing for an object that is no options object.
void AddOptionsValidationErrorTo(const Ref<IZCActionValidationError>& list, const String& message,
                                 const Ref<IInterface>& optionsObject);
// Gives the process a timeout of minutes x 60000 ms when the action can time out, has it enabled and the
// length is not 0.
void ApplyUserActionTimeout(IProcess* process, bool canTimeout, bool enabled, Cardinal minutes, bool terminate);

// A description format with its "{?" name ":" set ":" unset "?}" parts, "{Action Name}" and "{" property "}"
// replaced; the action name when the format is empty or "{Action Name}".
String FormatUserActionDescription(const String& format, const String& actionName, IPropertyStore* store);

// The class of each implementation kind (atScript, atComObject, atDotNet, atRuntimeScript); empty: actions
// of that kind are indexed by the package service but not registered.
extern KX_API TZCUserActionClass CustomActionClasses[4];

class KX_API TZCBaseUserAction : public TZCAction,
                          public virtual ISerializeAs,
                          public virtual IZCCustomActionEvents,
                          public virtual IZCIteratorAction,
                          public virtual IDecisionAction,
                          public virtual IZCTimeoutAction,
                          public virtual IZCCustomUserAction,
                          public virtual IHasPropertyStore,
                          public virtual ICustomPropertyObject {
  KX_REFLECT(TZCBaseUserAction)

 public:
  TZCBaseUserAction();
  ~TZCBaseUserAction() override;
  // Runs the Cleanup event while the action is still whole.
  void BeforeDestruction() override;

  // Maps an old id, and when it changes builds the store and the event scripts from the definition.
  void SetActionTypeID(const String& value) override;
  void InitActionTypeID(const String& value) { SetActionTypeID(value); }
  // The current definition; raises "ActionDef not found for type " + id.
  Ref<IZCUserActionDef> GetActionDef();
  // The same definition, nil when there is none (no type id, or no definition of it).
  Ref<IZCUserActionDef> KeptActionDef();
  bool GetIsValid() const { return FIsValid; }
  bool GetEncryptedPackage() const { return FEncryptedPackage; }
  String GetCustomActionCopyright() const { return FCustomActionCopyright; }
  String GetCustomActionAuthor() const { return FCustomActionAuthor; }

  // ISerializeAs: the definition's id; without a definition the class's own stored name, so the action is
  // still written where it was.
  String GetSerializeAs() override;
  // IZCCustomActionEvents
  Ref<IZCActionScript> GetScript(Integer index) override { return TZCAction::GetScript(index); }
  Ref<IZCActionScript> GetScriptByName(const String& name) override { return TZCAction::GetScriptByName(name); }
  Integer GetScriptCount() override { return TZCAction::GetScriptCount(); }
  Integer GetBaseEventCount() override { return FBaseEventCount; }
  // IZCTimeoutAction
  bool GetEnableTimeout() override { return FEnableTimeout && FCanTimeout; }
  void SetEnableTimeout(bool value) override { FEnableTimeout = FCanTimeout && value; }
  Cardinal GetTimeoutLength() override { return FTimeoutlength; }
  void SetTimeoutLength(Cardinal value) override { FTimeoutlength = value; }
  bool GetCanTimeout() override { return FCanTimeout; }
  // IHasPropertyStore
  Ref<IPropertyStore> GetPropertyStore() override { return FPropertyStore; }
  // ICustomPropertyObject
  void UpdateProperty(const String& name, const String& value) override;
  void UpdateProperty(const String& name, Integer, const String& value) { UpdateProperty(name, value); }
  bool HasProperty(const String& name) override;
  void WriteProperties(const Ref<ICustomPropertyWriter>& writer) override;

  // What the runner sees.
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  TZCActionType GetActionType() override;
  void GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) override;
  using TZCAction::GetNextAction;
  Ref<IZCAction> GetNextAction(const Ref<IZCActionContext>& context, const Ref<IZCAction>& action) override;
  void Loaded() override;
  void Updated() override;
  String InternalGetActionName() override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return FQuickHelpFilename; }
  Integer GetHelpTopicID() override { return FHelpTopicID; }
  String GetActionPackage() override;
  bool GetTimedOut() override { return FTimedOut; }
  bool CanImpersonateUser() override { return FCanImpersonateUser; }
  void GetNonSearchProperties(TStrings* list) override;
  void GetHiddenProperties(TStrings* list) override;
  void GetReadOnlyProperties(TStrings* list) override;

  // The kind of the definition, and the decision and iteration state the runner reads.
  virtual TZCUserActionBaseType GetBaseActionType();
  void ExitLoop() override { FExitLoop = true; }
  bool IsLoopAction() override { return IsIteratorAction(); }
  virtual bool IsIteratorAction();
  bool TestResult() override { return FDecision; }
  void ReloadFromActionDef() override;
  Integer GetCurrentIteration() const { return FCurrentIteration; }
  Integer GetIterationCount() const { return FIterationCount; }
  void SetIterationCount(Integer value) {
    FIterationCount = value;
    FIterationCountSet = true;
  }
  bool NoMoreIterations();
  void SetPropertyStore(const Ref<IPropertyStore>& value) { FPropertyStore = value; }
  // The process gets the action's timeout when it can time out and has one.
  void SetTimeoutOptions(IProcess* process);
  // For the running Validate only.
  void AddValidationErrorMessage(const String& propertyText, const String& message);
  void AddOptionsValidationError(const String& message, const Ref<IInterface>& optionsObject);
  void CallLoaded();
  void CallCleanUp();

  // Published
  bool GetPublishedEnableTimeout() const { return FEnableTimeout; }
  void SetPublishedEnableTimeout(bool value) { SetEnableTimeout(value); }
  String GetCustomActionName() { return InternalGetActionName(); }
  void SetCustomActionName(const String& value) { FInternalCustomActionName = value; }
  String GetToken() { return GetImpersonateUserPassword(); }
  void SetToken(const String& value) { SetImpersonateUserPassword(value); }

 protected:
  void InitialiseScriptParams(const Ref<IZCActionScript>& script) override;
  virtual void ActionDefLoaded(const Ref<IZCUserActionDef>& definition);
  virtual bool DoCustomExecute(const Ref<ICustomActionExecuteContext>& context) = 0;
  virtual bool DoCustomValidate(const Ref<ICustomActionValidateContext>& context) = 0;
  virtual void DoCustomLoaded(const Ref<ICustomActionDesignTimeContext>& context) = 0;
  virtual void DoCustomPropertiesChanged(const Ref<ICustomActionDesignTimeContext>& context) = 0;
  virtual void DoCustomCleanUp(const Ref<ICustomActionDesignTimeContext>&) {}
  // Fills the context's builder with a new information object and the project's services, runs call with
  // the context and empties the builder again on every path. False (call not run) when the context has no
  // builder.
  template <class TContext, class F>
  bool WithContext(const Ref<TContext>& context, F&& call);
  // WithContext over a new design-time context.
  void WithDesignTimeContext(const std::function<void(const Ref<ICustomActionDesignTimeContext>&)>& call);
  // One pass of an iterator kind: the first initialises, each later one advances to the next item. The
  // items come from the kind's steps below; a step raises EIteratorException for a failure told as it stands.
  bool DoIteratorCustomExecute(const Ref<ICustomActionExecuteContext>& context);
  virtual void InitialiseIterator(const Ref<ICustomActionExecuteContext>& context);
  // InitialiseIterator without the OnAfterInitialisation script.
  void InitialiseIteratorItems(const Ref<ICustomActionExecuteContext>& context);
  // The first-iteration and current-value steps of a kind whose object implements the iterator contract.
  void InitialiseObjectIterator(ICustomIteratorAction& iterator, const Ref<ICustomActionExecuteContext>& context);
  Variant ObjectIteratorValue(ICustomIteratorAction& iterator, const Ref<ICustomActionExecuteContext>& context);
  // Fills the items and sets the iteration count; raises when they cannot be had.
  virtual void BeforeFirstIteration(const Ref<ICustomActionExecuteContext>&) { SetIterationCount(0); }
  virtual bool IsVariableCompulsory(const Ref<ICustomActionExecuteContext>&) { return true; }
  virtual Variant GetCurrentValue(const Ref<ICustomActionExecuteContext>&) { return Variant(false); }
  virtual void DoIteratorTail(const Ref<ICustomActionExecuteContext>& context);
  virtual void AfterEachIteration() {}
  virtual void AfterLastIteration() {}
  // The status text of an iterator kind once a pass completed: the iteration it is at; text otherwise.
  String IteratorStatusText(const String& text);
  // At the start of a run: an initialised iterator starts over; a pending exit-loop request is dropped.
  void ResetIteratorState();
  // The execute-program kind's steps that the object kinds take alike; between them each kind makes its own
  // process and reads its output its own way.
  struct TUserProgram {
    String Executable;
    String StartDir;
    Ref<ZC80CustomActionInterfaces::ICommandLineBuilder> CommandLine;
  };
  // What the object names: the executable (its "Executable Path" expanded; "Executable Path not set" when
  // that is blank), the start folder (else the executable's) and the command line; then the object's choices
  // in flags, which BeforeExecute gets as the caller preset them. False ends the run: an expansion error, that
  // message, or the object's own no.
  bool PrepareUserProgram(const Ref<ICustomExecuteAction>& execute, const Ref<ICustomActionExecuteContext>& context,
                          TUserProgram& program, TCustomExecuteFlags& flags);
  // The process told what to run and how, with the action's timeout. Waiting for the program, it redirects
  // what the object chose, hands the output to callback and ends at the action's terminate; else nothing.
  void SetUpUserProgram(IProcess& process, const TUserProgram& program, const TCustomExecuteFlags& flags,
                        const Ref<IStdIOCallback>& callback);
  // After the run: "Execution timed out." when it was, then the object's verdict on the exit code.
  bool EndUserProgram(const Ref<ICustomExecuteAction>& execute, const Ref<ICustomActionExecuteContext>& context,
                      IProcess& process, Integer exitCode);
  // Each line of a process's output batch (lines end in CR LF; the last may not).
  static void ForEachOutputLine(const String& text, const std::function<void(const String& line)>& each);
  // Whether one execute context serves every run of the action (it is emptied after each): a kept script
  // engine then finds the context's script side from the run before.
  virtual bool KeepsExecuteContext() const { return false; }
  bool FDecision = false;
  String FError;
  bool FInitialised = false;
  Integer FInternalRunCount = 0;
  Integer FCurrentIteration = 0;
  Integer FIterationCount = 0;
  bool FIterationCountSet = false;
  bool FFinished = false;
  Ref<IStringsObject> FIteratorList;
  bool FTimedOut = false;
  bool FExitLoop = false;

 private:
  friend struct TZCBaseUserActionAccess;
  void ClearContext(ICustomActionContextBuilder* builder) noexcept;
  void ApplyDefinition(const Ref<IZCUserActionDef>& definition);

  // The definition GetActionDef found last, for the type id, the service registration and the definitions
  // stamp it was found under: a run asks for it several times, and the lookup cost more than a short script.
  // The registry's generation tells without a lookup that the registration is still the one it was found under.
  struct TActionDefFound {
    std::mutex Lock;
    Ref<IZCUserActionDef> Definition;
    String TypeID;
    UInt64 Registration = 0;
    UInt64 Generation = 0;
    UInt64 Stamp = 0;
  } FActionDefFound;
  String FSerializeAs;
  Ref<ICustomActionExecuteContext> FExecuteContext;  // the kept one (KeepsExecuteContext)
  Ref<IPropertyStore> FPropertyStore;
  String FActionName;
  String FQuickHelpFilename;
  Integer FHelpTopicID = -1;
  bool FIsValid = false;
  UInt64 FLoadNumberFromActionDef = 0;  // the package's load number when this instance was bound
  Integer FBaseEventCount = 0;
  Ref<IZCActionValidationError> FValidationError;
  String FCustomActionCopyright;
  String FCustomActionAuthor;
  bool FCanTimeout = false;
  bool FEnableTimeout = false;
  Cardinal FTimeoutlength = 2;
  bool FEncryptedPackage = false;
  bool FTerminateOnTimeout = true;
  String FDescriptionFormat;
  String FInternalCustomActionName;
  bool FCanImpersonateUser = false;
  String FActionPackage;
};

// What user code sees as the action: the action's three standard properties and its store's properties by
// name, and the private operations the context objects forward. It holds the action weakly: a call after the
// action is gone fails with E_UNEXPECTED "The action is no longer available".
class KX_API TZCUserActionInfo : public TInterfacedErrorObject, public virtual IActionInfoPrivate, public virtual IDispatch {
 public:
  TZCUserActionInfo(TZCBaseUserAction* action, const Ref<IPropertyStore>& propertyStore);

  // IDispatch: "enabled" 999, "ignorefailure" 998, "description" 997, else the store property's index.
  HRESULT GetTypeInfoCount(Integer& count) override;
  HRESULT GetTypeInfo(Integer index, LCID localeID, Ref<IInterface>& typeInfo) override;
  HRESULT GetIDsOfNames(const TGUID& iid, const String* names, Integer nameCount, LCID localeID,
                        DISPID* dispIDs) override;
  HRESULT Invoke(DISPID dispID, const TGUID& iid, LCID localeID, Word flags, TDispParams& params,
                 Variant* varResult, TExcepInfo* excepInfo, Cardinal* argErr) override;

  // IActionInfoPrivate
  void PrivateSendLogMessage(const String& text, Integer statusTag) override;
  void PrivateSendProgressMessage(const String& text, Integer percent) override;
  bool PrivateExecuteScriptEvent(const String& eventName) override;
  String PrivateExpandExpression(const String& expression, bool flag) override;
  bool PrivateTryExpandExpression(const String& propertyName, const String& expression, bool required,
                                  String& text) override;
  Ref<IInterface> GetScriptEvents() override;
  void PrivateSendValidationErrorMessage(const String& propertyText, const String& message) override;
  Ref<IVariablesList> PrivateGetVariablesList(bool flag) override;
  void PrivateSetVariable(const String& name, const Variant& value) override;
  Ref<IInterface> PrivateGetOptionsObject(const String& category, const String& name) override;
  bool PrivateTryExpandExpressionValidate(const String& propertyName, const String& expression, bool required,
                                          String& text) override;
  String DecryptString(const String& text) override;
  String EncryptString(const String& text) override;
  Variant PrivateGetVariable(const String& name) override;
  bool Get_IsStopSignalled() override;
  void PrivateStartMessageGroup(const String& title) override;
  void PrivateEndMessageGroup() override;
  void PrivateSendOptionsValidationError(const String& message) override;
  void PrivateSendStringMetric(const String& category, const String& metric, const String& value) override;
  void PrivateSendIntegerMetric(const String& category, const String& metric, Integer value) override;
  void PrivateSetLogTitle(const String& title) override;

 private:
  // The action, or EOleException E_UNEXPECTED once it is gone.
  TZCBaseUserAction& Action();
  Ref<IWeakReference<IZCAction>> FAction;
  TZCBaseUserAction* FActionObject;  // read only while FAction says it lives
  Ref<IPropertyStore> FPropertyStore;
};

}  // namespace Kestrix
