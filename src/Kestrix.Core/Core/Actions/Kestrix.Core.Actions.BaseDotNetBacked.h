// The .NET side of actions: a managed object seen through the contracts of the user-action interfaces, what
// the proxies of the engine's objects call, and the base of native action classes whose behaviour is a .NET
// object (TZCDotNetBackedAction) with its mailbox. The object's class implements the contracts of the interop
// assembly ZC80CustomActionInterfaces.dll, which lies beside the engine.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Types.h"
#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "Core/CLR/Kestrix.Core.CLR.AssemblyCache.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx_TLB.h"
#include "Libraries/ZC80CustomActionInterfaces/ZC80CustomActionInterfaces_TLB.h"
#include "RTL/SyncObjs.h"
#include "RTL/System.h"
#include "RTL/TypInfo.h"

namespace Kestrix {

class TCLRObject;
struct TCLRArgument;
class ECLRException;
class TStringList;
struct IZCOptionsObject;

KX_DECLARE_EXCEPTION(EBackingAssemblyLoadException)

// The object as each contract, nil when its class does not implement that contract.
Ref<ICustomAction> DotNetCustomAction(const Ref<TCLRObject>& object);
Ref<ICustomExecuteAction> DotNetExecuteAction(const Ref<TCLRObject>& object);
Ref<ICustomIteratorAction> DotNetIteratorAction(const Ref<TCLRObject>& object);

// A method of one of the other contracts (ICustomActionDesignTime, ICustomActionDesignTimeCleanup,
// ICustomActionMailbox, ICustomActionRenameVariables); false, nothing called, when the class lacks it.
bool DotNetCallContract(const Ref<TCLRObject>& object, const char* contract, const char* method,
                        std::vector<TCLRArgument> args);

// An object of the named class (found ignoring case) of the assembly, through the assembly cache; nil, with
// assemblyLoaded false and "Failed to load Assembly " + name sent as Error, when the assembly cannot be had,
// nil for a missing class. A runtime failure while making it raises through raise with its message.
Ref<TCLRObject> CreateDotNetObject(TZCAction& action, const String& assemblyName, const String& className,
                                   bool& assemblyLoaded, void (*raise)(const String& message));
// "Error executing Action : " + message, "Source     : " + source and, when there is one, "StackTrace : " +
// the managed stack trace, each sent as Error.
void SendDotNetError(TZCAction& action, const ECLRException& e);

// Serves the proxies' calls from now on: a context's "Properties", else the object's automation members.
void RegisterDotNetServerCalls();

// On a published property of a .NET-backed action: the store property of the same name it declares.
class PropertyDefinition : public TCustomAttribute {
 public:
  PropertyDefinition(TZCUserActionPropertyType propertyType, String defaultValue, String description, String category,
                     String alias, String fileFilter, TZCStringPropertySubtype stringPropertySubType, bool isHidden,
                     bool isDesignTimeReadOnly)
      : FPropertyType(propertyType),
        FDefaultValue(std::move(defaultValue)),
        FDescription(std::move(description)),
        FCategory(std::move(category)),
        FAlias(std::move(alias)),
        FFileFilter(std::move(fileFilter)),
        FStringPropertySubType(stringPropertySubType),
        FIsHidden(isHidden),
        FIsDesignTimeReadOnly(isDesignTimeReadOnly) {}
  TZCUserActionPropertyType FPropertyType;
  String FDefaultValue;
  String FDescription;
  String FCategory;
  String FAlias;
  String FFileFilter;
  TZCStringPropertySubtype FStringPropertySubType;
  bool FIsHidden;
  bool FIsDesignTimeReadOnly;
};

// What the received-mail handler is given: the message and the action whose mailbox it reached.
using TZCOnReceivedActionMail = std::function<void(const Ref<ICustomActionMessage>& message, IZCAction* action)>;

struct IZCActionMailbox : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCActionMailbox)
  virtual void SendToAll(const Ref<ICustomActionMessage>& message) = 0;
  virtual TZCOnReceivedActionMail GetOnReceivedActionMail() = 0;
  virtual void SetOnReceivedActionMail(const TZCOnReceivedActionMail& handler) = 0;
};

// Where user code's validation errors of a non-user action go while its Validate runs.
struct IZCActionValidation : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCActionValidation)
  virtual void AddValidationErrorMessage(const String& propertyText, const String& message) = 0;
  virtual void AddOptionsValidationError(const String& message, const Ref<IInterface>& optionsObject) = 0;
};

struct IZCDotNetBackedAction : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCDotNetBackedAction)
  virtual String GetAssemblyName() = 0;
  virtual String GetClassName() = 0;
  // Nil after "Failed to load Assembly " + name (Error).
  virtual Ref<TCLRObject> GetActionObject() = 0;
};

// The sink of an action's mailbox: its one script method "OnMailReceived" (200) hands the message on to the
// handler, when one is set.
class TZCActionMailboxOpener : public TZCTableDispatchWrapper<TZCActionMailboxOpener>,
                               public virtual IActionMailboxOpener {
 public:
  using THandler = std::function<void(const Ref<ICustomActionMessage>& message)>;
  static const TDispatchTable<TZCActionMailboxOpener>& DispatchMembers();
  void OnMailReceived(const Ref<ICustomActionMessage>& message) override;
  void SetOnMailReceived(THandler handler);

 private:
  std::mutex FLock;
  THandler FOnMailReceived;
};

// A native action whose behaviour is an object of a .NET class: the derived class names the assembly and
// the class and declares its store with PropertyDefinition attributes. The object is made on first need and
// lives until the engine's domain unloads or the action goes. No class of the delivery derives from it.
class TZCDotNetBackedAction : public TZCAction,
                              public virtual IZCActionMailbox,
                              public virtual IZCActionValidation,
                              public virtual IZCDotNetBackedAction,
                              public virtual IActionRenameVariableReferences,
                              public virtual IAppDomainUnloadNotify,
                              public virtual IZCActionNeedsRuntimeReset,
                              public virtual IZCTimeoutAction,
                              public virtual IHasPropertyStore,
                              public virtual IStdIOCallback {
 public:
  TZCDotNetBackedAction();
  ~TZCDotNetBackedAction() override;
  // Builds the store from the class's attributes, once the class is whole.
  void AfterConstruction() override;
  // Runs the object's clean-up and closes its mailbox while the action is whole.
  void BeforeDestruction() override;

  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  void Loaded() override;
  void Updated() override;
  String GetFormattedDescription() override;
  void TerminateAction() override;
  Integer GetHelpTopicID() override { return FHelpTopicID; }
  String GetQuickHelpFilename() override { return FQuickHelpFilename; }
  bool CanImpersonateUser() override { return FCanImpersonate; }

  // IZCActionMailbox
  void SendToAll(const Ref<ICustomActionMessage>& message) override;
  TZCOnReceivedActionMail GetOnReceivedActionMail() override;
  void SetOnReceivedActionMail(const TZCOnReceivedActionMail& handler) override;
  // IZCActionValidation
  void AddValidationErrorMessage(const String& propertyText, const String& message) override;
  void AddOptionsValidationError(const String& message, const Ref<IInterface>& optionsObject) override;
  // IZCDotNetBackedAction
  Ref<TCLRObject> GetActionObject() override;
  // IActionRenameVariableReferences: always "Not implemented".
  void RenameVariableReference(TStrings* pairs) override;
  // IAppDomainUnloadNotify: waits for a running call, runs the clean-up and lets go of the object.
  void NotifyUnloadPending() override;
  // IZCActionNeedsRuntimeReset
  void Reset() override {}
  // IZCTimeoutAction
  bool GetEnableTimeout() override { return FEnableTimeout; }
  void SetEnableTimeout(bool value) override { FEnableTimeout = value; }
  Cardinal GetTimeoutLength() override { return FTimeoutLength; }
  void SetTimeoutLength(Cardinal value) override { FTimeoutLength = value; }
  bool GetCanTimeout() override { return FCanTimeout; }
  // IHasPropertyStore
  Ref<IPropertyStore> GetPropertyStore() override { return FPropertyStore; }
  // IStdIOCallback: the lines of a process the derived class runs go to the output list.
  bool RequiresSync() override { return false; }
  void OnStdOutData(IProcess* process, const String& text) override;
  void OnStdErrData(IProcess* process, const String& text) override;

  // The process gets the action's timeout when it can time out and has one.
  void SetTimeoutOptions(IProcess* process);
  // Signalled by TerminateAction when the object has no Terminate of its own.
  TEvent& TerminationEvent() { return FTerminationEvent; }

 protected:
  void SetDescriptionFormat(const String& value) { FDescriptionFormat = value; }
  void SetCanTimeout(bool value) { FCanTimeout = value; }
  // Every call of the object gets a context of the kind filled with the action's information object, store
  // and services, emptied again afterwards; false (call not run) when the context has no builder.
  template <class TContext, class F>
  bool WithContext(const Ref<TContext>& context, F&& call);

 private:
  void DefinePropertyStore();
  void CallDesignTime(const char* method, const String& prefix);
  void CallMailbox(const char* method, const Ref<ICustomActionMessage>& message);
  void DropObject();

  Ref<IPropertyStore> FPropertyStore;
  std::recursive_mutex FLock;      // the object and the references TerminateAction and the reader use
  std::recursive_mutex FCallLock;  // held by every call of the object, so an unload waits for it
  Ref<TCLRObject> FObject;
  Ref<ICustomAction> FStdAction;
  Ref<ICustomActionExecuteContext> FContext;
  Ref<ICustomActionMailbox> FMailbox;               // the action's own, made with the action
  Ref<IActionMailboxPrivate> FMailboxControl;       // its engine side: the sink and whether it is open
  Ref<TZCActionMailboxOpener> FMailboxOpener;
  bool FMailboxOpened = false;
  int32_t FMailboxHandle = 0;  // what the object holds of the mailbox while it is open
  TZCOnReceivedActionMail FOnReceivedActionMail;
  Integer FHelpTopicID = -1;
  String FQuickHelpFilename;
  String FDescriptionFormat;
  bool FCanImpersonate = false;
  bool FCanTimeout = false;
  bool FEnableTimeout = false;
  bool FTerminateOnTimeout = true;
  Cardinal FTimeoutLength = 2;
  TEvent FTerminationEvent;
  std::unique_ptr<TStringList> FOutput;
  Ref<IZCActionValidationError> FValidationCollector;
};

}  // namespace Kestrix
