/*
 * Runs native actions through a .NET object: adapters turn calls of the action interfaces into
 * contract calls on the managed object, and TZCDotNetBackedAction makes, calls and lets go of that
 * object. A call pairs GetActionObject with WithContext, which fills a context for the time of the
 * call, and then goes through an adapter or DotNetCallContract. Calls in the other direction
 * arrive at DotNetServerCall once RegisterDotNetServerCalls has stored it. Two recursive locks
 * order the work: FCallLock is held over the contract calls except Terminate, FLock only over the
 * stored references, and where both are needed FCallLock is taken first.
 */
#include "Core/Actions/Kestrix.Core.Actions.BaseDotNetBacked.h"

#include <algorithm>

#include "Core/Actions/Kestrix.Core.Actions.ActionInfo.h"
#include "Core/Actions/Kestrix.Core.Actions.BaseUserAction.h"
#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.Interfaces.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.Mono.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Service.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

// Wraps an engine object as an argument; proxyClass names the managed-side class it is to appear
// as, so one native object can be shown under different names.
TCLRArgument DotNetProxy(const Ref<IInterface>& object, const char* proxyClass) {
  TCLRArgument a;
  a.Value = Variant(object);
  a.ProxyClass = proxyClass;
  return a;
}

TCLRArgument DotNetValue(const Variant& value) {
  TCLRArgument a;
  a.Value = value;
  return a;
}

// Marks the argument ByRef, so the managed method can change the flag. The new value comes back in
// the Value of the same argument, which the caller has to keep and read after the call.
TCLRArgument DotNetFlag(bool value) {
  TCLRArgument a;
  a.Value = Variant(value);
  a.ByRef = true;
  return a;
}

// A call that gives back an empty variant counts as false, so a contract method without a result
// reads as a refusal.
bool DotNetBoolean(const Variant& v) { return !v.IsEmpty() && v.AsBoolean(); }
// Empty and null variants both become the empty string, so callers of text methods never convert a
// missing value.
String DotNetText(const Variant& v) { return v.IsEmpty() || v.IsNull() ? String() : v.AsString(); }

// Common part of the adapters: it holds the managed object and the contract name that the calls
// are made under. The reference keeps the object alive as long as an adapter exists. The contract
// name is kept as a bare pointer, so it must outlive the adapter; the derived classes pass string
// literals.
class TDotNetContract : public TInterfacedObject {
 public:
  TDotNetContract(const Ref<TCLRObject>& object, const char* contract) : FObject(object), FContract(contract) {}

 protected:
  // Takes the arguments by value, so whatever the callee writes into ByRef arguments is lost with
  // this copy. A method with flags to return must call CallInterface with a vector of its own, as
  // BeforeExecute does.
  Variant Call(const char* method, std::vector<TCLRArgument> args) {
    return FObject->CallInterface(FContract, method, args);
  }
  static TCLRArgument Execute(const Ref<ICustomActionExecuteContext>& c) { return DotNetProxy(c, "ExecuteContext"); }
  static TCLRArgument Validate(const Ref<ICustomActionValidateContext>& c) { return DotNetProxy(c, "ValidateContext"); }
  Ref<TCLRObject> FObject;
  const char* FContract;
};

class TDotNetCustomAction final : public TDotNetContract, public virtual ICustomAction {
 public:
  explicit TDotNetCustomAction(const Ref<TCLRObject>& object) : TDotNetContract(object, "ICustomAction") {}
  bool Validate(const Ref<ICustomActionValidateContext>& c) override {
    // The qualified name is needed: the one-argument Validate of this class hides the static
    // helper of the same name in the base, which builds the context argument. The same holds for
    // Execute and Terminate below.
    return DotNetBoolean(Call("Validate", {TDotNetContract::Validate(c)}));
  }
  bool Execute(const Ref<ICustomActionExecuteContext>& c) override {
    return DotNetBoolean(Call("Execute", {TDotNetContract::Execute(c)}));
  }
  bool GetCanTerminate() override { return DotNetBoolean(Call("GetCanTerminate", {})); }
  void Terminate(const Ref<ICustomActionExecuteContext>& c) override { Call("Terminate", {TDotNetContract::Execute(c)}); }
};

class TDotNetExecuteAction final : public TDotNetContract, public virtual ICustomExecuteAction {
 public:
  explicit TDotNetExecuteAction(const Ref<TCLRObject>& object) : TDotNetContract(object, "ICustomExecuteAction") {}
  String GetExecutablePath(const Ref<ICustomActionExecuteContext>& c) override {
    return DotNetText(Call("GetExecutablePath", {Execute(c)}));
  }
  bool GetCommandLine(const Ref<ICustomActionExecuteContext>& c,
                      const Ref<ZC80CustomActionInterfaces::ICommandLineBuilder>& builder) override {
    return DotNetBoolean(Call("GetCommandLine", {Execute(c), DotNetProxy(builder, "CommandLineBuilder")}));
  }
  // The five flags go both ways: the managed method sees the caller's values and may change them,
  // and the changed values are copied back before the method returns. When the call throws, the
  // copying is skipped and the caller's flags stay as they were.
  bool BeforeExecute(const Ref<ICustomActionExecuteContext>& c,
                     const Ref<ZC80CustomActionInterfaces::ICommandLineBuilder>& builder, bool& redirectStdOut,
                     bool& redirectStdErr, bool& liveCapture, bool& hideWindow, bool& waitForCompletion) override {
    // The order is the parameter order of the contract method, and the indexes below depend on it:
    // context 0, builder 1, then the flags at 2 to 6. A new argument in between shifts every index
    // after it.
    std::vector<TCLRArgument> args{Execute(c),
                                   DotNetProxy(builder, "CommandLineBuilder"),
                                   DotNetFlag(redirectStdOut),
                                   DotNetFlag(redirectStdErr),
                                   DotNetFlag(liveCapture),
                                   DotNetFlag(hideWindow),
                                   DotNetFlag(waitForCompletion)};
    // Goes past Call on purpose of the local vector: args must be the very vector handed to
    // CallInterface for the flags to be readable afterwards.
    const bool result = DotNetBoolean(FObject->CallInterface(FContract, "BeforeExecute", args));
    redirectStdOut = args[2].Value.AsBoolean();
    redirectStdErr = args[3].Value.AsBoolean();
    liveCapture = args[4].Value.AsBoolean();
    hideWindow = args[5].Value.AsBoolean();
    waitForCompletion = args[6].Value.AsBoolean();
    return result;
  }
  bool Validate(const Ref<ICustomActionValidateContext>& c) override {
    return DotNetBoolean(Call("Validate", {TDotNetContract::Validate(c)}));
  }
  bool InterpretResult(const Ref<ICustomActionExecuteContext>& c, Integer exitCode) override {
    return DotNetBoolean(Call("InterpretResult", {Execute(c), DotNetValue(Variant(exitCode))}));
  }
  bool OnSuccess(const Ref<ICustomActionExecuteContext>& c, Integer exitCode) override {
    return DotNetBoolean(Call("OnSuccess", {Execute(c), DotNetValue(Variant(exitCode))}));
  }
  bool OnFailure(const Ref<ICustomActionExecuteContext>& c, Integer exitCode) override {
    return DotNetBoolean(Call("OnFailure", {Execute(c), DotNetValue(Variant(exitCode))}));
  }
  void OnStdOut(const Ref<ICustomActionExecuteContext>& c, const String& text) override {
    Call("OnStdOut", {Execute(c), DotNetValue(Variant(text))});
  }
  void OnStdErr(const Ref<ICustomActionExecuteContext>& c, const String& text) override {
    Call("OnStdErr", {Execute(c), DotNetValue(Variant(text))});
  }
  String GetStartDir(const Ref<ICustomActionExecuteContext>& c) override {
    return DotNetText(Call("GetStartDir", {Execute(c)}));
  }
};

class TDotNetIteratorAction final : public TDotNetContract, public virtual ICustomIteratorAction {
 public:
  explicit TDotNetIteratorAction(const Ref<TCLRObject>& object) : TDotNetContract(object, "ICustomIteratorAction") {}
  bool Validate(const Ref<ICustomActionValidateContext>& c) override {
    return DotNetBoolean(Call("Validate", {TDotNetContract::Validate(c)}));
  }
  // The list is handed over as a proxy, not as a copy of its lines, so the managed side works on
  // the engine's own list through server calls.
  bool OnInitialiseIterator(const Ref<ICustomActionExecuteContext>& c, const Ref<IStringsObject>& items) override {
    return DotNetBoolean(Call("OnInitialiseIterator", {Execute(c), DotNetProxy(items, "StringsObject")}));
  }
  String OnGetCurrentValue(const Ref<ICustomActionExecuteContext>& c, const Ref<IStringsObject>& items,
                           Integer iteration) override {
    return DotNetText(
        Call("OnGetCurrentValue", {Execute(c), DotNetProxy(items, "StringsObject"), DotNetValue(Variant(iteration))}));
  }
  bool IsVariableCompulsory(const Ref<ICustomActionExecuteContext>& c) override {
    return DotNetBoolean(Call("IsVariableCompulsory", {Execute(c)}));
  }
};

// The context kinds are tried one after the other and the first that fits supplies the store. An
// object that is none of them raises the same text as an unknown member does in DotNetServerCall.
Ref<IPropertyStore> DotNetContextProperties(IInterface& object) {
  if (auto* c = dynamic_cast<ICustomActionExecuteContext*>(&object)) return c->Properties();
  if (auto* c = dynamic_cast<ICustomActionValidateContext*>(&object)) return c->Properties();
  if (auto* c = dynamic_cast<ICustomActionDesignTimeContext*>(&object)) return c->Properties();
  if (auto* c = dynamic_cast<ICustomActionMailboxContext*>(&object)) return c->Properties();
  throw Exception(u"The object has no member Properties");
}

// Answers a member call that a managed proxy makes on an engine object. "Properties" is compared
// exactly and handled first, without looking at args; other names are looked up through the
// object's IDispatch, and an object without one ends in the "no member" exception.
Variant DotNetServerCall(IInterface& object, const String& member, std::span<Variant> args) {
  if (member == u"Properties") return Variant::FromDispatch(DotNetContextProperties(object));
  auto* automation = dynamic_cast<IDispatch*>(&object);
  DISPID id = DISPID_UNKNOWN;
  if (!automation || DispatchGetIDOfName(automation, member, id) < 0)
    throw Exception(u"The object has no member " + member);
  Variant result;
  TExcepInfo info;
  // Method and property-get are asked for together because the proxy passes just a name, which may
  // stand for either. The arguments are copied into a vector, so changes made to them do not reach
  // the caller's span.
  const HRESULT hr = DispatchInvoke(automation, id, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                    std::vector<Variant>(args.begin(), args.end()), &result, &info);
  // A negative HRESULT is a failure. The callee's own description is preferred; without one, a
  // failed member Add gives "The call of Add failed".
  if (hr < 0)
    throw Exception(info.bstrDescription.empty() ? u"The call of " + member + u" failed" : info.bstrDescription);
  return result;
}

}  // namespace

Ref<ICustomAction> DotNetCustomAction(const Ref<TCLRObject>& object) {
  return object && object->Implements("ICustomAction") ? Ref<ICustomAction>(Make<TDotNetCustomAction>(object)) : nullptr;
}

// The contract is checked before the adapter is made, so an adapter that exists can rely on its
// object implementing the contract. A null object gives nil as well.
Ref<ICustomExecuteAction> DotNetExecuteAction(const Ref<TCLRObject>& object) {
  return object && object->Implements("ICustomExecuteAction")
             ? Ref<ICustomExecuteAction>(Make<TDotNetExecuteAction>(object))
             : nullptr;
}

Ref<ICustomIteratorAction> DotNetIteratorAction(const Ref<TCLRObject>& object) {
  return object && object->Implements("ICustomIteratorAction")
             ? Ref<ICustomIteratorAction>(Make<TDotNetIteratorAction>(object))
             : nullptr;
}

// True says only that the method was called. Its managed return value is dropped, and so are ByRef
// changes, as args is a local copy; failures of the call come out as exceptions.
bool DotNetCallContract(const Ref<TCLRObject>& object, const char* contract, const char* method,
                        std::vector<TCLRArgument> args) {
  if (!object || !object->Implements(contract)) return false;
  object->CallInterface(contract, method, args);
  return true;
}

void RegisterDotNetServerCalls() { CLRServerCall.store(&DotNetServerCall); }

// Three outcomes have to be told apart: no assembly gives nil with assemblyLoaded false, a missing
// class gives nil with assemblyLoaded true, and a runtime failure in the constructor call leaves
// by exception.
Ref<TCLRObject> CreateDotNetObject(TZCAction& action, const String& assemblyName, const String& className,
                                   bool& assemblyLoaded, void (*raise)(const String& message)) {
  assemblyLoaded = false;
  Ref<TCLRAssembly> assembly;
  try {
    CoreAssemblyCache()->LoadAssembly(assemblyName, assembly);
  } catch (const std::exception&) {
    // LoadAssembly fills an out parameter, so it is reset here in case it was set before the
    // failure; the test below then treats an exception and an empty result alike.
    assembly = nullptr;
  }
  if (!assembly) {
    // Nothing is cached: the next call tries again.
    action.SendMessage(u"Failed to load Assembly " + assemblyName, TStatusTag::Error);
    return nullptr;
  }
  assemblyLoaded = true;
  try {
    return assembly->CreateInstance(className);
  } catch (const ECLRException& e) {
    // raise is expected to throw the caller's own exception type. Should it return, the rethrow
    // below still passes the runtime failure on, so the function never ends here without a result.
    raise(e.Message());
    throw;
  }
}

void SendDotNetError(TZCAction& action, const ECLRException& e) {
  action.SendMessage(u"Error executing Action : " + e.Message(), TStatusTag::Error);
  action.SendMessage(u"Source     : " + e.Source(), TStatusTag::Error);
  if (!e.StackTrace().empty()) action.SendMessage(u"StackTrace : " + e.StackTrace(), TStatusTag::Error);
}

// ---- The .NET-backed action ---------------------------------------------------------------------------------

namespace {

TCLRArgument DotNetDesignTimeArgument(const Ref<IInterface>& context, const char* proxyClass = "DesignTimeContext") {
  return DotNetProxy(context, proxyClass);
}

}  // namespace

const TDispatchTable<TZCActionMailboxOpener>& TZCActionMailboxOpener::DispatchMembers() {
  using S = TZCActionMailboxOpener;
  using A = std::span<Variant>;
  static const TDispatchTable<S> table{
      {u"OnMailReceived", 200, dkMethod, 1,
       [](S& s, A a) {
         s.OnMailReceived(Supports<ICustomActionMessage>(VariantInterface(a[0])));
         return Variant();
       }},
  };
  return table;
}

// The handler is copied under the lock and called outside it. FLock is a plain mutex, so a handler
// that calls SetOnMailReceived while it is held would block itself.
void TZCActionMailboxOpener::OnMailReceived(const Ref<ICustomActionMessage>& message) {
  THandler handler;
  {
    std::lock_guard<std::mutex> g(FLock);
    handler = FOnMailReceived;
  }
  if (handler) handler(message);
}

void TZCActionMailboxOpener::SetOnMailReceived(THandler handler) {
  std::lock_guard<std::mutex> g(FLock);
  FOnMailReceived = std::move(handler);
}

// FMailboxControl is obtained from FMailbox in the initialiser list, and members are initialised
// in the order of their declaration, so FMailbox must stay declared before it.
TZCDotNetBackedAction::TZCDotNetBackedAction()
    : FPropertyStore(CoPropertyStoreImpl::Create()),
      FMailbox(CoCustomActionMailbox::Create()),
      FMailboxControl(Supports<IActionMailboxPrivate>(FMailbox)),
      FMailboxOpener(Make<TZCActionMailboxOpener>()),
      FTerminationEvent(false, false),
      FOutput(std::make_unique<TStringList>()) {
  // The mailbox stays closed until it is handed to the object.
  FMailboxControl->SetOpener(Ref<IActionMailboxOpener>(FMailboxOpener.get()));
  // The handler is looked up for each message, so one set later takes effect without touching the
  // sink. The lambda holds a bare this, which is why the destructor clears it.
  FMailboxOpener->SetOnMailReceived([this](const Ref<ICustomActionMessage>& message) {
    TZCOnReceivedActionMail handler = GetOnReceivedActionMail();
    if (handler) handler(message, this);
  });
  // Only a starting value: Execute replaces it with the object's own answer before each run. Until
  // then TerminateAction may signal the termination event.
  SetCanTerminate(true);
  CoreAssemblyCache()->AddUnloadNotify(this);
}

// The ways back into the action are cut first, the mailbox sink and the unload notice, and the
// object is dropped after that. The object's own clean-up has to run earlier, in
// BeforeDestruction.
TZCDotNetBackedAction::~TZCDotNetBackedAction() {
  // The object may keep the mailbox past the action: it then delivers nowhere.
  FMailboxControl->SetIsOpen(false);
  FMailboxControl->SetOpener(nullptr);
  FMailboxOpener->SetOnMailReceived(nullptr);
  try {
    CoreAssemblyCache()->RemoveUnloadNotify(this);
  } catch (...) {
    // The cache goes with the process.
  }
  DropObject();
}

void TZCDotNetBackedAction::AfterConstruction() {
  TZCAction::AfterConstruction();
  DefinePropertyStore();
}

// Adds one store property for each PropertyDefinition attribute found on the class's properties,
// named after the property that carries it; a property without the attribute adds nothing. The
// store is cleared first, so running this again rebuilds it instead of doubling the entries.
void TZCDotNetBackedAction::DefinePropertyStore() {
  Ref<IPropertyStoreBuilder> builder = Supports<IPropertyStoreBuilder>(FPropertyStore);
  if (!builder) return;
  builder->Clear();
  for (const TPropInfo* property : ClassOf(this)->GetProperties())
    for (const PropertyDefinition* definition : property->GetAttributes<PropertyDefinition>()) {
      Ref<IProperty> added = builder->AddProperty(property->Name(), static_cast<Integer>(definition->FPropertyType),
                                                  Variant(definition->FDefaultValue));
      added->Set_Description(definition->FDescription);
      added->Set_Category(definition->FCategory);
      added->Set_Alias(definition->FAlias);
      added->Set_FileFilter(definition->FFileFilter);
      added->Set_StringSubType(static_cast<Integer>(definition->FStringPropertySubType));
      added->Set_Hidden(definition->FIsHidden);
      added->Set_ReadOnly(definition->FIsDesignTimeReadOnly);
    }
}

// The callback runs synchronously, and an exception from it passes through to the caller after the
// context has been emptied.
template <class TContext, class F>
bool TZCDotNetBackedAction::WithContext(const Ref<TContext>& context, F&& call) {
  Ref<ICustomActionContextBuilder> builder = Supports<ICustomActionContextBuilder>(context);
  if (!builder) return false;
  // The information object is built with this action, so a context that still held it could lead
  // back to the action after the call.
  Ref<IActionInfoPrivate> info(New<TZCActionInfo>(this, FPropertyStore));
  builder->SetContext(info, FPropertyStore, GetPropertySetService(), GetProjectObjectService(), GetFileSetService());
  // A destructor does the emptying so that it happens on return and on exception alike. It must
  // swallow its own failures: an exception leaving a destructor during unwinding would end the
  // process. The raw pointer is good because builder is declared earlier and is destroyed later.
  struct TEmpty {
    ICustomActionContextBuilder* Builder;
    ~TEmpty() {
      try {
        Builder->SetContext(nullptr, nullptr, nullptr, nullptr, nullptr);
      } catch (...) {
        // An emptied context holds nothing more.
      }
    }
  } empty{builder.get()};
  call();
  return true;
}

// The object is made outside FLock, so a slow load or a managed constructor does not hold up
// threads that need the stored references. Two threads may therefore both make one; the second
// check keeps the first stored, and both callers get that one. Nil is not remembered, so a missing
// class is tried again on the next call.
Ref<TCLRObject> TZCDotNetBackedAction::GetActionObject() {
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (FObject) return FObject;
  }
  bool assemblyLoaded = false;
  Ref<TCLRObject> object = CreateDotNetObject(*this, GetAssemblyName(), GetClassName(), assemblyLoaded,
                                              [](const String& message) { throw EBackingAssemblyLoadException(message); });
  if (!assemblyLoaded) return nullptr;
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (!FObject) FObject = object;
  return FObject;
}

void TZCDotNetBackedAction::DropObject() {
  // These locals are declared before the lock guard and so are destroyed after it. The swapped-out
  // references are thus released once this function's hold on FLock has ended.
  Ref<TCLRObject> object;
  Ref<ICustomAction> standard;
  std::lock_guard<std::recursive_mutex> g(FLock);
  object.swap(FObject);
  standard.swap(FStdAction);
  // The object that held the mailbox is gone.
  FMailboxControl->SetIsOpen(false);
  FMailboxOpened = false;
  // The handle is released once and set to zero, so a second DropObject, for example from the
  // destructor after an unload, finds nothing to release. With FMailboxOpened also reset, a new
  // object starts with a closed mailbox.
  if (FMailboxHandle) CLRReleaseObject(FMailboxHandle);
  FMailboxHandle = 0;
}

// Reports failures as Error messages and returns false instead of throwing. The inner handlers
// deal with failures of the object while the context is still filled; the outer one catches
// failures in making or filling the context. False is also the result when no object could be had.
bool TZCDotNetBackedAction::Execute() {
  try {
    Ref<ICustomActionExecuteContext> context = CoCustomActionExecuteContext::Create();
    bool result = false;
    WithContext(context, [&] {
      try {
        Ref<TCLRObject> object = GetActionObject();
        if (!object) return;
        // Held until the managed call returns, so NotifyUnloadPending cannot drop the object in
        // the middle of a run.
        std::lock_guard<std::recursive_mutex> call(FCallLock);
        Ref<ICustomAction> standard = DotNetCustomAction(object);
        if (!standard) throw Exception(u"Action does not implement the IZCCustomAction interface");
        // Clears what TerminateAction reads, whichever way the run ends. It is declared after the
        // call lock and so runs before that lock is let go, which means that the next run cannot
        // have its references wiped by this one.
        struct TRelease {
          TZCDotNetBackedAction& Self;
          ~TRelease() {
            std::lock_guard<std::recursive_mutex> g(Self.FLock);
            Self.FStdAction = nullptr;
            Self.FContext = nullptr;
          }
        } release{*this};
        {
          // Published before the object is called at all, so that TerminateAction on another
          // thread finds both the adapter and its context as soon as the work starts.
          std::lock_guard<std::recursive_mutex> g(FLock);
          FStdAction = standard;
          FContext = context;
        }
        SetCanTerminate(standard->GetCanTerminate());
        result = standard->Execute(context);
      } catch (const ECLRException& e) {
        // Handlers are tried from the top, so this one stands first to report a managed failure
        // with its source and stack trace instead of the single line below.
        SendDotNetError(*this, e);
      } catch (const std::exception& e) {
        SendMessage(u"Error executing Action : " + ActionExceptionText(e), TStatusTag::Error);
      }
    });
    return result;
  } catch (const std::exception& e) {
    SendMessage(u"Error executing action : " + ActionExceptionText(e), TStatusTag::Error);
    return false;
  }
}

// The collector is set just for the length of this call, and TRelease clears it on every exit.
// Validation messages that user code adds meanwhile reach the given sink through
// AddValidationErrorMessage.
bool TZCDotNetBackedAction::Validate(const Ref<IZCActionValidationError>& error) {
  FValidationCollector = error;
  struct TRelease {
    TZCDotNetBackedAction& Self;
    ~TRelease() { Self.FValidationCollector = nullptr; }
  } release{*this};
  bool result = false;
  try {
    Ref<ICustomActionValidateContext> context = CoCustomActionValidateContext::Create();
    WithContext(context, [&] {
      Ref<TCLRObject> object = GetActionObject();
      if (!object) {
        context->AddError(u"Unable to create an instance of ", GetClassName());
        return;
      }
      std::lock_guard<std::recursive_mutex> call(FCallLock);
      Ref<ICustomAction> standard = DotNetCustomAction(object);
      if (!standard) throw Exception(u"Action does not implement the IZCCustomAction interface");
      result = standard->Validate(context);
    });
  } catch (const std::exception& e) {
    // Line breaks are turned into spaces to keep the entry on one line: "a\r\nb" is added as "a
    // b".
    if (error) error->AddError(u"Error Validating action :", StringReplaceAll(ActionExceptionText(e), u"\r\n", u" "),
                               nullptr);
    result = false;
  }
  return result;
}

void TZCDotNetBackedAction::AddValidationErrorMessage(const String& propertyText, const String& message) {
  // Outside a running Validate there is no collector and the message is dropped.
  if (FValidationCollector) FValidationCollector->AddError(propertyText, message, nullptr);
}

void TZCDotNetBackedAction::AddOptionsValidationError(const String& message, const Ref<IInterface>& optionsObject) {
  AddOptionsValidationErrorTo(FValidationCollector, message, optionsObject);
}

// Calls one method of the design-time contract. A class without that contract is passed over
// silently, since the result of DotNetCallContract is not looked at. Other failures are turned
// into one exception whose text starts with prefix.
void TZCDotNetBackedAction::CallDesignTime(const char* method, const String& prefix) {
  Ref<ICustomActionDesignTimeContext> context = CoCustomActionDesignTimeContext::Create();
  WithContext(context, [&] {
    try {
      Ref<TCLRObject> object = GetActionObject();
      if (!object) return;
      std::lock_guard<std::recursive_mutex> call(FCallLock);
      DotNetCallContract(object, "ICustomActionDesignTime", method, {DotNetDesignTimeArgument(context)});
    } catch (const EBackingAssemblyLoadException&) {
      // Passed on unchanged, because Updated tells this type apart from other failures; wrapped in
      // a plain Exception it would be reported there.
      throw;
    } catch (const ECLRException& e) {
      // With message M and source S the text is the prefix, then "M", "Source : S" on the next
      // line and, if there is one, the stack trace on a third.
      String text = prefix + e.Message() + u"\r\nSource : " + e.Source() + u"\r\n";
      if (!e.StackTrace().empty()) text += u"StackTrace : " + e.StackTrace();
      throw Exception(text);
    } catch (const std::exception& e) {
      throw Exception(prefix + ActionExceptionText(e));
    }
  });
}

// A failure of the object goes to ReportGlobalError and does not leave this method, so it does not
// break off the loading of the action. Updated differs: it raises to its caller.
void TZCDotNetBackedAction::Loaded() {
  TZCAction::Loaded();
  try {
    CallDesignTime("OnLoaded", u"Error calling OnLoaded of action : ");
  } catch (const std::exception& e) {
    ReportGlobalError(u"Error occured in OnLoaded action event:\r\n" + ActionExceptionText(e));
  }
}

void TZCDotNetBackedAction::Updated() {
  TZCAction::Updated();
  try {
    CallDesignTime("OnPropertiesChanged", u"Error calling OnPropertiesChanged of action : ");
  } catch (const EBackingAssemblyLoadException&) {
    // An object that cannot be made has no properties to hear of.
  } catch (const std::exception& e) {
    throw Exception(u"Error calling OnPropertiesChanged : " + ActionExceptionText(e));
  }
}

// Shared path for opening, closing and sending; the method name decides what happens around the
// call. The arguments are the context, then the mailbox when opening, then the message if there is
// one. Failures end as an Error message, so callers see no exception.
void TZCDotNetBackedAction::CallMailbox(const char* method, const Ref<ICustomActionMessage>& message) {
  try {
    Ref<TCLRObject> object = GetActionObject();
    if (!object || !object->Implements("ICustomActionMailbox")) return;
    Ref<ICustomActionMailboxContext> context = CoCustomActionMailboxContext::Create();
    WithContext(context, [&] {
      std::lock_guard<std::recursive_mutex> call(FCallLock);
      std::vector<TCLRArgument> args{DotNetDesignTimeArgument(context, "MailboxContext")};
      const std::string name(method);
      const bool opening = name == "OpenMailbox";
      // The object keeps the mailbox: its handle lives until the mailbox is closed. It is open from the
      // hand-over on, so the object may already answer inside the call.
      if (opening) {
        // Taken once and reused: setting the mail handler a second time opens again with the same
        // handle, so there is a single hold for DropObject to release.
        if (!FMailboxHandle) FMailboxHandle = CLRHoldObject(FMailbox);
        TCLRArgument mailbox = DotNetProxy(FMailbox, "ActionMailbox");
        mailbox.Handle = FMailboxHandle;
        args.push_back(mailbox);
        FMailboxControl->SetIsOpen(true);
      }
      if (message) args.push_back(DotNetProxy(message, "ActionMessage"));
      // Closed after the close call, and after an open call that failed unless it was open before.
      const bool closing = name == "CloseMailbox";
      try {
        DotNetCallContract(object, "ICustomActionMailbox", method, args);
      } catch (...) {
        // A failed first open closes the mailbox again. A failed repeat leaves it open, because
        // FMailboxOpened is still true from the earlier success and the object goes on using it. A
        // failed close counts as closed.
        if (closing || (opening && !FMailboxOpened)) FMailboxControl->SetIsOpen(false);
        throw;
      }
      // Set only after the call succeeded; BeforeDestruction sends CloseMailbox only when it is
      // set. DropObject resets it.
      if (opening) FMailboxOpened = true;
      if (closing) FMailboxControl->SetIsOpen(false);
    });
  } catch (const std::exception& e) {
    SendMessage(u"Error executing activity for action : " + ActionExceptionText(e), TStatusTag::Error);
  }
}

void TZCDotNetBackedAction::SendToAll(const Ref<ICustomActionMessage>& message) { CallMailbox("SendMessage", message); }

TZCOnReceivedActionMail TZCDotNetBackedAction::GetOnReceivedActionMail() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FOnReceivedActionMail;
}

// Setting the handler is also what opens the mailbox. The handler is stored first, since the
// object may send mail while the open call is still running, and FLock is let go before the
// managed call.
void TZCDotNetBackedAction::SetOnReceivedActionMail(const TZCOnReceivedActionMail& handler) {
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    FOnReceivedActionMail = handler;
  }
  CallMailbox("OpenMailbox", nullptr);
}

void TZCDotNetBackedAction::BeforeDestruction() {
  Ref<TCLRObject> object;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    // Reads FObject directly instead of using GetActionObject, so an object that was never needed
    // is not made just to be cleaned up.
    object = FObject;
  }
  if (object) {
    try {
      // The close call comes before CleanUp, so the object can still use what it holds when it is
      // told that the mailbox goes.
      if (FMailboxOpened) CallMailbox("CloseMailbox", nullptr);
      Ref<ICustomActionDesignTimeContext> context = CoCustomActionDesignTimeContext::Create();
      WithContext(context, [&] {
        std::lock_guard<std::recursive_mutex> call(FCallLock);
        DotNetCallContract(object, "ICustomActionDesignTimeCleanup", "CleanUp", {DotNetDesignTimeArgument(context)});
      });
    } catch (const std::exception& e) {
      try {
        ReportGlobalError(u"Error occured in Cleanup action event:\r\n" + ActionExceptionText(e));
      } catch (...) {
        // Nobody to tell while the action goes.
      }
    }
  }
  // Runs last and outside the handlers, so the base class gets its turn even when the object's
  // clean-up failed.
  TZCAction::BeforeDestruction();
}

String TZCDotNetBackedAction::GetFormattedDescription() {
  return FormatUserActionDescription(FDescriptionFormat, GetActionName(), FPropertyStore.get());
}

// Must not take FCallLock: Execute holds it for the whole run, so this would wait for the very
// call it is meant to stop. The references are copied under FLock instead, and the copies stay
// valid if the run ends and clears the members.
void TZCDotNetBackedAction::TerminateAction() {
  TZCAction::TerminateAction();
  Ref<ICustomAction> standard;
  Ref<ICustomActionExecuteContext> context;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    standard = FStdAction;
    context = FContext;
  }
  // An object that answered no to GetCanTerminate gets neither the Terminate call nor the event.
  if (!GetCanTerminate()) return;
  // Outside the lock: the runner's thread may finish the call meanwhile.
  if (standard && context) {
    try {
      standard->Terminate(context);
    } catch (const std::exception& e) {
      SendMessage(u"Error executing Action : " + ActionExceptionText(e), TStatusTag::Error);
    }
  } else {
    // Reached when no managed Execute is in progress; whoever waits on TerminationEvent is woken
    // instead.
    FTerminationEvent.SetEvent();
  }
}

void TZCDotNetBackedAction::SetTimeoutOptions(IProcess* process) {
  ApplyUserActionTimeout(process, FCanTimeout, FEnableTimeout, FTimeoutLength, FTerminateOnTimeout);
}

// Both output streams are added to the same list, so their lines stand in order of arrival. FLock
// keeps the two callbacks from changing the list at once.
void TZCDotNetBackedAction::OnStdOutData(IProcess*, const String& text) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  FOutput->Add(text);
}

void TZCDotNetBackedAction::OnStdErrData(IProcess*, const String& text) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  FOutput->Add(text);
}

void TZCDotNetBackedAction::RenameVariableReference(TStrings*) { throw Exception(u"Not implemented"); }

void TZCDotNetBackedAction::NotifyUnloadPending() {
  // Waits for a call in progress and stays held through DropObject, so no contract call that takes
  // this lock can start between the clean-up and the release.
  std::lock_guard<std::recursive_mutex> call(FCallLock);
  Ref<TCLRObject> object;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    object = FObject;
  }
  if (object) {
    try {
      Ref<ICustomActionDesignTimeContext> context = CoCustomActionDesignTimeContext::Create();
      WithContext(context, [&] {
        DotNetCallContract(object, "ICustomActionDesignTimeCleanup", "CleanUp", {DotNetDesignTimeArgument(context)});
      });
    } catch (const std::exception&) {
      // The domain goes whatever the object's clean-up says.
    }
  }
  // Runs even if the clean-up failed. FObject is null afterwards, so the next GetActionObject
  // makes a fresh object.
  DropObject();
}

KX_REGISTER_CLASS(TZCDotNetBackedAction, TZCAction) {}
// No class of the delivery derives from it; each that does names itself.
KX_ACTION_CLASS(TZCDotNetBackedAction, {});

}  // namespace Kestrix
