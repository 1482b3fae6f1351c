/*
 * Runs, validates and notifies one .NET object on behalf of an action. Each entry point finds the
 * definition, gets the object from GetActionObject, takes FCallLock and calls the contract that
 * fits the definition's base type. FLock guards the references that other threads read, and is
 * taken after FCallLock where both are held. The object is made before FCallLock is taken, because
 * an unload notice arrives with the cache's lock held and then waits for FCallLock. DropObject
 * ends the object's use, and the next call makes a new one.
 */
#include "Core/Actions/Kestrix.Core.Actions.DotNetAction.h"

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Service.h"
#include "Core/Actions/Kestrix.Core.Actions.BaseDotNetBacked.h"
#include "Core/Actions/Kestrix.Core.Actions.BaseIterator.h"
#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.Interfaces.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.Mono.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

constexpr const char16_t* cNoCustomAction = u"Action does not implement the IZCCustomAction interface";
constexpr const char16_t* cNoExecuteAction = u"Action does not implement the IZCCustomExecuteAction interface";
constexpr const char16_t* cNoIteratorAction = u"Action does not implement the ICustomIteratorAction interface";

// The runtime's texts of a managed failure, one line each after the first.
String DotNetErrorDetails(const ECLRException& e) {
  String text = e.Message() + u"\r\nSource : " + e.Source() + u"\r\n";
  if (!e.StackTrace().empty()) text += u"StackTrace : " + e.StackTrace();
  return text;
}

}  // namespace

TZCDotNetCustomAction::TZCDotNetCustomAction() : FOutPut(std::make_unique<TStringList>()) {
  // From here on the cache can call NotifyUnloadPending on this action, so the destructor has to
  // take it off the list again.
  CoreAssemblyCache()->AddUnloadNotify(this);
  FRegistered = true;
}

// Leaves the cache's list before the object is dropped, so no unload notice can reach an action
// that is already going. Nothing may be raised from a destructor, hence the catch of everything.
TZCDotNetCustomAction::~TZCDotNetCustomAction() {
  if (FRegistered) {
    try {
      CoreAssemblyCache()->RemoveUnloadNotify(this);
    } catch (...) {
      // The cache goes with the process.
    }
  }
  DropObject();
}

void TZCDotNetCustomAction::ActionDefLoaded(const Ref<IZCUserActionDef>& definition) {
  TZCBaseUserAction::ActionDefLoaded(definition);
  // The kind is known only once the definition is here, so the iterator scripts are added now and
  // not in the constructor.
  if (definition->GetBaseType() == TZCUserActionBaseType::IteratorAction) {
    AddIteratorScriptsInConstructor(this);
    FInternalRunCount = 0;
  }
}

Ref<IZCUserActionDef> TZCDotNetCustomAction::FindActionDef() {
  Ref<IZCUserActionDef> definition = KeptActionDef();
  if (!definition) SendMessage(u"Unable to find ActionDef for action type " + GetActionTypeID(), TStatusTag::Error);
  return definition;
}

// Returns the kept object or makes one. Creation runs without FLock: it goes into the assembly
// cache, and an unload that holds the cache's lock comes back to this action and needs FLock in
// DropObject, so holding it here could leave both threads waiting for each other. A null result
// leaves FAssemblyLoaded to tell a missing assembly from a missing class.
Ref<TCLRObject> TZCDotNetCustomAction::GetActionObject(const Ref<IZCUserActionDef>& definition) {
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (FObject) return FObject;
  }
  Ref<TCLRObject> object =
      CreateDotNetObject(*this, definition->GetAssembly(), definition->GetProgID(), FAssemblyLoaded,
                         [](const String& message) { throw EAssemblyLoadException(message); });
  if (!object) return nullptr;
  std::lock_guard<std::recursive_mutex> g(FLock);
  // Another thread may have stored its object while this one was being made. The first one stored
  // wins and both callers get it, so the action keeps a single object.
  if (!FObject) FObject = object;
  return FObject;
}

// Swaps the references into locals that outlive the inner block, so they are released after FLock
// is given up. Releasing the last reference under the lock could run foreign code while other
// threads wait for it.
void TZCDotNetCustomAction::DropObject() {
  Ref<TCLRObject> object;
  Ref<ICustomAction> standard;
  Ref<ICustomExecuteAction> execute;
  Ref<ICustomIteratorAction> iterator;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    object.swap(FObject);
    standard.swap(FStdAction);
    execute.swap(FExecAction);
    iterator.swap(FIteratorAction);
  }
}

// ---- Running --------------------------------------------------------------------------------------------------

bool TZCDotNetCustomAction::DoCustomExecute(const Ref<ICustomActionExecuteContext>& context) {
  // Cleared before anything can fail, so a run that ends early does not show the decision of the
  // run before.
  FDecision = false;
  FTimedOut = false;
  Ref<IZCUserActionDef> definition = FindActionDef();
  if (!definition) return false;
  // Made before the call's lock: the cache's lock, which an unload holds while it tells us, comes first.
  Ref<TCLRObject> object;
  try {
    object = GetActionObject(definition);
  } catch (const std::exception& e) {
    SendMessage(u"Error executing Action : " + ActionExceptionText(e), TStatusTag::Error);
    return false;
  }
  if (!object) {
    // A null object with no assembly has its own report, so this message is kept for an assembly
    // that is there but lacks the class.
    if (FAssemblyLoaded) SendMessage(u"Unable to create an instance of " + definition->GetProgID(), TStatusTag::Error);
    return false;
  }
  std::lock_guard<std::recursive_mutex> call(FCallLock);
  // Clears what the call published, on every way out of the function. It is declared after the
  // FCallLock guard and so destroyed before it: the references are gone before the next call can
  // start. FIteratorAction is left out on purpose, as the iteration hooks still use it after this
  // function has returned.
  struct TReleaseCall {
    TZCDotNetCustomAction& Self;
    ~TReleaseCall() {
      std::lock_guard<std::recursive_mutex> g(Self.FLock);
      Self.FStdAction = nullptr;
      Self.FExecAction = nullptr;
      Self.FCustomActionContext = nullptr;
      Self.FOutPut->Clear();
    }
  } release{*this};
  try {
    switch (definition->GetBaseType()) {
      case TZCUserActionBaseType::StandardAction:
      case TZCUserActionBaseType::DecisionAction: {
        Ref<ICustomAction> standard = DotNetCustomAction(object);
        if (!standard) {
          SendMessage(cNoCustomAction, TStatusTag::Error);
          return false;
        }
        {
          // Published before Execute starts, since TerminateAction runs on another thread and
          // finds the object to stop through these two fields.
          std::lock_guard<std::recursive_mutex> g(FLock);
          FStdAction = standard;
          FCustomActionContext = context;
        }
        // The object decides whether it can be stopped; TerminateAction asks GetCanTerminate
        // before it passes the request on.
        SetCanTerminate(standard->GetCanTerminate());
        const bool result = standard->Execute(context);
        if (definition->GetBaseType() == TZCUserActionBaseType::StandardAction) return result;
        // A decision's answer is not its success: false is stored in FDecision and the action
        // still returns true, whereas a standard action that answers false has failed.
        FDecision = result;
        return true;
      }
      case TZCUserActionBaseType::ExecuteProgramAction:
        SetCanTerminate(true);
        return RunProgram(context, definition, object);
      case TZCUserActionBaseType::IteratorAction: {
        Ref<ICustomIteratorAction> iterator = DotNetIteratorAction(object);
        if (!iterator) {
          SendMessage(cNoIteratorAction, TStatusTag::Error);
          return false;
        }
        {
          // Must be set before the iteration starts, because BeforeFirstIteration,
          // IsVariableCompulsory and GetCurrentValue dereference FIteratorAction without a check.
          std::lock_guard<std::recursive_mutex> g(FLock);
          FIteratorAction = iterator;
          FCustomActionContext = context;
        }
        return DoIteratorCustomExecute(context);
      }
      default:
        return false;
    }
  } catch (const ECLRException& e) {
    SendDotNetError(*this, e);
  } catch (const std::exception& e) {
    SendMessage(u"Error executing Action : " + ActionExceptionText(e), TStatusTag::Error);
  }
  // Reached only after an exception. The iterator is forgotten here because the release above
  // leaves it alone.
  std::lock_guard<std::recursive_mutex> g(FLock);
  FIteratorAction = nullptr;
  return false;
}

// Asks the object to fill in the program and flags, runs the process, hands the output back and
// lets EndUserProgram turn the exit code into the result. It runs inside DoCustomExecute, which
// holds FCallLock and clears the published fields afterwards.
bool TZCDotNetCustomAction::RunProgram(const Ref<ICustomActionExecuteContext>& context,
                                       const Ref<IZCUserActionDef>& definition, const Ref<TCLRObject>& object) {
  Ref<ICustomExecuteAction> execute = DotNetExecuteAction(object);
  if (!execute) {
    SendMessage(cNoExecuteAction, TStatusTag::Error);
    return false;
  }
  {
    // FLiveCapture starts as false, so text that arrives before the flags are known is collected
    // in FOutPut and not sent to the object.
    std::lock_guard<std::recursive_mutex> g(FLock);
    FExecAction = execute;
    FCustomActionContext = context;
    FLiveCapture = false;
    FOutPut->Clear();
  }
  TUserProgram program;
  TCustomExecuteFlags flags;
  if (!PrepareUserProgram(execute, context, program, flags)) return false;
  // The action's runner, with its run-as settings, and the definition's code page.
  Ref<IProcess> process = CreateProcess();
  // A code page of 1 leaves the process's own encoding in place; other values are looked up.
  if (definition->GetCodePage() != 1)
    process->SetEncoding(TEncoding::GetEncoding(static_cast<Integer>(definition->GetCodePage())));
  // The action itself is the callback, so the process's output comes back through OnStdOutData and
  // OnStdErrData.
  SetUpUserProgram(*process, program, flags, Ref<IStdIOCallback>(this));
  // Nobody waits for the program in this case, so the right to terminate granted by
  // DoCustomExecute is withdrawn.
  if (!flags.WaitForCompletion) SetCanTerminate(false);
  Integer exitCode = 0;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    // Live forwarding needs the wait as well: without it this function returns and the object and
    // context are cleared while the program may still be writing.
    FLiveCapture = flags.LiveCapture && flags.WaitForCompletion;
  }
  // With live capture the lines go to the object as they come, and with nothing redirected there
  // are none, so a plain Execute serves both. Otherwise the output is gathered in FOutPut and
  // given to OnStdOut once, as one text, after the process call returns.
  if (FLiveCapture || !(process->GetRedirectStdOut() || process->GetRedirectStdErr())) {
    exitCode = static_cast<Integer>(process->Execute());
  } else {
    String output;
    try {
      exitCode = static_cast<Integer>(process->ExecuteWithOutput(FOutPut.get()));
      if (FOutPut->Count() > 0) output = FOutPut->Text();
    } catch (const std::exception& e) {
      SendMessage(u"Error reading output : " + ActionExceptionText(e), TStatusTag::Error);
      // A failed read does not end the run here: EndUserProgram is still called, with -9999 as the
      // exit code, and OnStdOut is skipped because output stayed empty.
      exitCode = -9999;
    }
    if (!output.empty()) execute->OnStdOut(context, output);
  }
  return EndUserProgram(execute, context, *process, exitCode);
}

void TZCDotNetCustomAction::OnStdOutData(IProcess*, const String& text) { ForwardOutput(text, false); }

void TZCDotNetCustomAction::OnStdErrData(IProcess*, const String& text) { ForwardOutput(text, true); }

// Handles text line by line. FLock is held during the call into the object, so the release at the
// end of DoCustomExecute cannot clear the references in the middle of it. A failure is kept as
// text and sent once the lock is free.
void TZCDotNetCustomAction::ForwardOutput(const String& text, bool stdErr) {
  ForEachOutputLine(text, [&](const String& line) {
    String failure;
    {
      std::lock_guard<std::recursive_mutex> g(FLock);
      if (FExecAction && FCustomActionContext && FLiveCapture) {
        // The reader's thread: nothing raised by the object may end it.
        try {
          if (stdErr)
            FExecAction->OnStdErr(FCustomActionContext, line);
          else
            FExecAction->OnStdOut(FCustomActionContext, line);
        } catch (const std::exception& e) {
          failure = ActionExceptionText(e);
        }
      } else {
        FOutPut->Add(line);
      }
    }
    if (!failure.empty()) SendMessage(u"Error executing Action : " + failure, TStatusTag::Error);
  });
}

// Takes no FCallLock: the running Execute holds it to its end, so waiting for it would delay the
// request until there was nothing left to stop. The local references keep the object and context
// alive meanwhile. FStdAction is set for standard and decision actions only, so the other kinds
// get just the base class's terminate.
void TZCDotNetCustomAction::TerminateAction() {
  TZCBaseUserAction::TerminateAction();
  Ref<ICustomAction> standard;
  Ref<ICustomActionExecuteContext> context;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    standard = FStdAction;
    context = FCustomActionContext;
  }
  // Outside the lock: the runner's thread may finish the call and release them meanwhile.
  if (!standard || !context || !GetCanTerminate()) return;
  try {
    standard->Terminate(context);
  } catch (const std::exception& e) {
    SendMessage(u"Error executing Action : " + ActionExceptionText(e), TStatusTag::Error);
  }
}

// ---- The iterator kind ------------------------------------------------------------------------------------------

void TZCDotNetCustomAction::BeforeFirstIteration(const Ref<ICustomActionExecuteContext>& context) {
  InitialiseObjectIterator(*FIteratorAction, context);
}

bool TZCDotNetCustomAction::IsVariableCompulsory(const Ref<ICustomActionExecuteContext>& context) {
  return FIteratorAction->IsVariableCompulsory(context);
}

Variant TZCDotNetCustomAction::GetCurrentValue(const Ref<ICustomActionExecuteContext>& context) {
  return ObjectIteratorValue(*FIteratorAction, context);
}

void TZCDotNetCustomAction::Reset() { ResetIteratorState(); }

String TZCDotNetCustomAction::GetStatusText() { return IteratorStatusText(TZCBaseUserAction::GetStatusText()); }

// ---- Validation and design time ---------------------------------------------------------------------------------

bool TZCDotNetCustomAction::DoCustomValidate(const Ref<ICustomActionValidateContext>& context) {
  // Uses KeptActionDef and not FindActionDef, so a missing definition is reported to the
  // validation context and not as a run message.
  Ref<IZCUserActionDef> definition = KeptActionDef();
  if (!definition) {
    context->AddError(u"ActionDef", u"Unable to get Actiondef for action");
    return false;
  }
  const TZCUserActionBaseType base = definition->GetBaseType();
  try {
    Ref<TCLRObject> object = GetActionObject(definition);
    // A missing assembly is the run's failure, which reports it: validation cannot tell more.
    if (!object && !FAssemblyLoaded) return true;
    if (!object) {
      context->AddError(u"Unable to create an instance of ", definition->GetProgID());
      return false;
    }
    std::lock_guard<std::recursive_mutex> call(FCallLock);
    switch (base) {
      case TZCUserActionBaseType::ExecuteProgramAction: {
        Ref<ICustomExecuteAction> execute = DotNetExecuteAction(object);
        if (!execute) {
          context->AddError(u"Error", cNoExecuteAction);
          return false;
        }
        return execute->Validate(context);
      }
      case TZCUserActionBaseType::IteratorAction: {
        Ref<ICustomIteratorAction> iterator = DotNetIteratorAction(object);
        // Raised so that the handler below records it as an "Error executing Action" entry and the
        // function returns false.
        if (!iterator) throw Exception(cNoIteratorAction);
        return iterator->Validate(context);
      }
      // Standard and decision actions share one contract and both come here.
      default: {
        Ref<ICustomAction> standard = DotNetCustomAction(object);
        if (!standard) throw Exception(cNoCustomAction);
        return standard->Validate(context);
      }
    }
  } catch (const ECLRException& e) {
    context->AddError(u"Error executing Action", e.Message());
    context->AddError(u"Source", e.Source());
    if (!e.StackTrace().empty()) context->AddError(u"StackTrace", e.StackTrace());
  } catch (const std::exception& e) {
    context->AddError(base == TZCUserActionBaseType::ExecuteProgramAction ? u"Error" : u"Error executing Action",
                      ActionExceptionText(e));
  }
  return false;
}

void TZCDotNetCustomAction::CallDesignTime(const Ref<ICustomActionDesignTimeContext>& context, const char* method,
                                           const String& prefix) {
  if (!context) return;
  Ref<IZCUserActionDef> definition = FindActionDef();
  if (!definition) return;
  // Stays outside the try block: an EAssemblyLoadException must leave with its own type, because
  // DoCustomPropertiesChanged catches it by that type. Inside, it would be turned into a plain
  // Exception with the prefix.
  Ref<TCLRObject> object = GetActionObject(definition);
  if (!object) return;
  std::lock_guard<std::recursive_mutex> call(FCallLock);
  try {
    TCLRArgument argument;
    argument.Value = Variant(Ref<IInterface>(context));
    argument.ProxyClass = "DesignTimeContext";
    DotNetCallContract(object, "ICustomActionDesignTime", method, {argument});
  } catch (const ECLRException& e) {
    throw Exception(prefix + DotNetErrorDetails(e));
  } catch (const std::exception& e) {
    throw Exception(prefix + ActionExceptionText(e));
  }
}

void TZCDotNetCustomAction::DoCustomLoaded(const Ref<ICustomActionDesignTimeContext>& context) {
  CallDesignTime(context, "OnLoaded", u"Error calling OnLoaded of action : ");
}

void TZCDotNetCustomAction::DoCustomPropertiesChanged(const Ref<ICustomActionDesignTimeContext>& context) {
  try {
    CallDesignTime(context, "OnPropertiesChanged", u"Error calling OnPropertiesChanged of action : ");
  } catch (const EAssemblyLoadException&) {
    // An object that cannot be made has no properties to hear of.
  }
}

void TZCDotNetCustomAction::DoCustomCleanUp(const Ref<ICustomActionDesignTimeContext>& context) {
  // Takes the object as it is and does not call GetActionObject, since making one merely to clean
  // it up would be pointless. The local reference keeps it alive if the field is cleared
  // meanwhile.
  Ref<TCLRObject> object;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    object = FObject;
  }
  if (!object || !context) return;
  std::lock_guard<std::recursive_mutex> call(FCallLock);
  TCLRArgument argument;
  argument.Value = Variant(Ref<IInterface>(context));
  argument.ProxyClass = "DesignTimeContext";
  DotNetCallContract(object, "ICustomActionDesignTimeCleanup", "CleanUp", {argument});
}

void TZCDotNetCustomAction::RenameVariableReference(TStrings* pairs) {
  if (!KeptActionDef()) return;
  Ref<TCLRObject> object = GetActionObject(GetActionDef());
  // The contract is optional, so a class without it is skipped quietly.
  if (!object || !object->Implements("ICustomActionRenameVariables")) return;
  try {
    WithDesignTimeContext([&](const Ref<ICustomActionDesignTimeContext>& context) {
      Ref<IStringsObject> list = CoStringsImpl::Create();
      // The pairs are copied into a strings object that can cross into the .NET call; null pairs
      // give an empty list.
      for (Integer i = 0; pairs && i < pairs->Count(); ++i) list->Add(pairs->Get(i));
      TCLRArgument contextArgument;
      contextArgument.Value = Variant(Ref<IInterface>(context));
      contextArgument.ProxyClass = "DesignTimeContext";
      TCLRArgument listArgument;
      listArgument.Value = Variant(Ref<IInterface>(list));
      listArgument.ProxyClass = "StringsObject";
      std::lock_guard<std::recursive_mutex> call(FCallLock);
      DotNetCallContract(object, "ICustomActionRenameVariables", "OnRenameVariables", {contextArgument, listArgument});
    });
  } catch (const ECLRException& e) {
    // A failure inside the .NET code is reported and the rename goes on, while other failures are
    // raised to the caller.
    ReportGlobalError(u"Error occured in OnRenameVariables action event:\r\n" + e.Message());
  } catch (const std::exception& e) {
    throw Exception(ActionExceptionText(e));
  }
}

// ---- Life of the object -----------------------------------------------------------------------------------------

void TZCDotNetCustomAction::NotifyUnloadPending() {
  // Held through both steps, so no new call can start between the clean-up and the drop. The
  // clean-up comes first because it needs FObject, and the lock is recursive, so a clean-up that
  // takes it again on this thread does not block.
  std::lock_guard<std::recursive_mutex> call(FCallLock);
  try {
    CallCleanUp();
  } catch (const std::exception&) {
    // The domain goes whatever the object's clean-up says.
  }
  DropObject();
}

void TZCDotNetCustomAction::ReloadFromActionDef() {
  TZCBaseUserAction::ReloadFromActionDef();
  // The next call makes a new object of the cached assembly.
  NotifyUnloadPending();
}

// Raises where the other entry points send a message, so the calling script sees the failure.
// Exceptions from the invoked method pass through as well.
Variant TZCDotNetCustomAction::InvokeAssemblyMethod(const String& methodName, const Variant& param) {
  Ref<IZCUserActionDef> definition = KeptActionDef();
  if (!definition) throw Exception(u"Could not find ActionDef for this action.");
  Ref<TCLRObject> object = GetActionObject(definition);
  if (!object) throw Exception(u"Unable to create an instance of " + definition->GetProgID());
  std::lock_guard<std::recursive_mutex> call(FCallLock);
  return object->InvokeMethod(methodName, {param});
}

KX_REGISTER_CLASS(TZCDotNetCustomAction, TZCBaseUserAction) {
  c.Method(u"InvokeAssemblyMethod", &T::InvokeAssemblyMethod, {u"MethodName", u"Param"});
}
KX_ACTION_CLASS(TZCDotNetCustomAction, {});

}  // namespace Kestrix
