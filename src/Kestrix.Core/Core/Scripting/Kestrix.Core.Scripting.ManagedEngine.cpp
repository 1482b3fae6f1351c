/*
 * Runs action scripts and user-defined scripts through a host object that lives in managed code.
 * Each run fills a parameter collection, joins the common texts with the script, hands both to
 * RunInHost and afterwards copies by-reference parameters back. The host answers through a
 * callback wrapper that turns its output into action messages, and an error line there marks the
 * run as failed. A host is dropped after its run, while the engine stays usable and makes another
 * when needed. SetAction comes before a run, since it supplies the variable namespace and the
 * scripts looked up by name.
 */
#include "Core/Scripting/Kestrix.Core.Scripting.ManagedEngine.h"

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Types.h"
#include "Core/CLR/Kestrix.Core.CLR.AssemblyCache.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.DotNetWrapperFactory.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.Interfaces.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.Mono.h"
#include "RTL/WeakReference.h"
#include "Core/Kestrix.Core.ActionScript.h"
#include "Core/Kestrix.Core.CLRHostReg.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Data.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "RTL/ComObj.h"
#include "RTL/Variants.h"

namespace Kestrix {

namespace {

constexpr const char16_t* cManagedOutOfSync = u"KXPSHost and the interface definitions are out of sync!";
constexpr const char16_t* cManagedParamsAssembly = u"KXPSHost";
constexpr const char16_t* cManagedLoadError = u"Error loading KXPSHost assembly!";

// The variables of the engine's action, as the host hands them to the script.
class TZCVariablesPSDispatch : public TInterfacedErrorObject, public virtual IKXScriptVariablesAccess {
 public:
  // The namespace may be nil; that shows only when a script touches a variable.
  explicit TZCVariablesPSDispatch(Ref<IVariableNameSpace> nameSpace) : FVariableNameSpace(std::move(nameSpace)) {}

  // The catch turns any exception into an HRESULT with error information, since C++ exceptions
  // must not cross the interface into managed code.
  HRESULT SetVariable(const String& name, const Variant& value) override {
    try {
      NameSpace()->SetVariableValue(name, value);
      return S_OK;
    } catch (...) {
      return SafeCallException(std::current_exception());
    }
  }
  HRESULT GetVariable(const String& name, Variant& value) override {
    try {
      value = NameSpace()->GetVariableValue(name);
      return S_OK;
    } catch (...) {
      return SafeCallException(std::current_exception());
    }
  }
  // Every name ends in a line break, the last one too: A and B give "A\r\nB\r\n". The list is
  // built in a local, so a failure halfway leaves names untouched.
  HRESULT GetVariableList(String& names) override {
    try {
      String text;
      for (const Ref<IVariable>& v : NameSpace()->AllVariables(TVariableScopes())) text += v->GetName() + u"\r\n";
      names = text;
      return S_OK;
    } catch (...) {
      return SafeCallException(std::current_exception());
    }
  }

 private:
  // Called inside the try blocks above, so a missing namespace reaches the host as a failed
  // HRESULT carrying this text.
  IVariableNameSpace* NameSpace() {
    if (!FVariableNameSpace) throw Exception(u"No variables are available to this script.");
    return FVariableNameSpace.get();
  }
  Ref<IVariableNameSpace> FVariableNameSpace;
};

// The callback object the host is given: each call goes to the engine, and no error goes back as one.
class TScriptCallBackWrapper : public TInterfacedObject, public virtual IKXScriptCallback {
 public:
  // The owner is a plain pointer and is not kept alive by this object, so the engine must outlive
  // every callback the host makes.
  explicit TScriptCallBackWrapper(TZCManagedScriptEngine* owner) : FOwner(owner) {}
  HRESULT WriteProgress(const String& activity, const String& status, Integer percent, Integer seconds,
                        Integer parent, const String& operation) override {
    return Forward([&] { return FOwner->WriteProgress(activity, status, percent, seconds, parent, operation); });
  }
  HRESULT WriteDebugLine(const String& text) override {
    return Forward([&] { return FOwner->WriteDebugLine(text); });
  }
  HRESULT WriteErrorLine(const String& text) override {
    return Forward([&] { return FOwner->WriteErrorLine(text); });
  }
  HRESULT WriteLine(const String& text) override {
    return Forward([&] { return FOwner->WriteLine(text); });
  }
  HRESULT WriteVerboseLine(const String& text) override {
    return Forward([&] { return FOwner->WriteVerboseLine(text); });
  }
  HRESULT WriteWarningLine(const String& text) override {
    return Forward([&] { return FOwner->WriteWarningLine(text); });
  }

 private:
  template <class F>
  static HRESULT Forward(F&& call) noexcept {
    try {
      return call();
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
  TZCManagedScriptEngine* FOwner;
};

}  // namespace

// A value that is not a Boolean counts as true as soon as it holds anything: the integer 0 and the
// string "False" both give true, while empty and null give false.
bool VarToBoolean(const Variant& value) {
  if (value.VType() == varBoolean) return value.AsBoolean();
  return !value.IsEmpty() && !value.IsNull();
}

// Zero and positive codes, such as S_FALSE (1), count as success. For a failure the description
// left in the error information is preferred; the bare code is shown only when there is none.
void CheckHostResult(HRESULT hr) {
  if (hr >= 0) return;
  TErrorInfo info;
  if (GetErrorInfo(info) && !info.Description.empty()) throw EOleSysError(info.Description, hr);
  throw EOleSysError(Format(u"The script host failed (%x).", {static_cast<Cardinal>(hr)}), hr);
}

// The name comes without its extension and is appended directly to the application path, which
// therefore has to end in a separator.
bool ManagedHostInstalled(const String& assemblyName) {
  return TPathUtils::FileExists(TPathUtils::GetAppPath() + assemblyName + u".dll");
}

// When a ManagedObjectCreator is set, objects do not come from the CLR started here, so the
// start-up, the file check and the extra paths are all skipped.
Ref<IKXScriptEngine> CreateManagedScriptHost(const String& assemblyName, const String& typeName,
                                             const String& notInstalled, const String& loadError,
                                             bool addDLRPaths) {
  const bool fromCLR = !ManagedObjectCreator.Get();
  if (fromCLR) {
    EnsureCLRStarted();
    if (!ManagedHostInstalled(assemblyName))
      throw Exception(notInstalled + assemblyName + u".dll was not found in " + TPathUtils::GetAppPath());
    if (addDLRPaths)
      if (Ref<TCLRAppDomain> domain = CoreAssemblyCache()->GetDomain()) {
        // The paths must be in place before the object is created, because loading its assembly
        // can already require assemblies from these folders.
        domain->AppendPrivatePath(u"IronPython");
        domain->AppendPrivatePath(u"ManagedScriptHost/IronPython");
      }
  }
  Ref<IInterface> object;
  try {
    object = CreateManagedObject(assemblyName, typeName, loadError);
  } catch (const ECLRException& e) {
    // The inner exception usually names the real cause, so its text is preferred. Reading it can
    // itself fail; inner is then set back to nil, which makes the throw below use the outer
    // exception's text.
    Ref<TCLRExceptionObject> inner;
    String innerText;
    try {
      inner = e.Get_InnerException();
      if (inner) innerText = inner->ToString();
    } catch (const Exception&) {
      inner = nullptr;
    }
    throw Exception(notInstalled + (inner ? innerText : e.ToString()));
  }
  Ref<IKXScriptEngine> engine = Supports<IKXScriptEngine>(object);
  if (!engine) throw Exception(cManagedOutOfSync);
  return engine;
}

// ---- the engine

void TZCManagedScriptEngine::CreateHost() {
  // CreateScriptEngine is virtual, so the most derived constructor has to call this method.
  // RunInHost calls it again for later runs, which is why the constants are handed over here: each
  // new host starts without them.
  FEngine = CreateScriptEngine();
  Ref<IKXScriptConstantList> constants;
  CheckHostResult(FEngine->GetConstants(constants));
  if (!constants) return;
  for (const auto& [name, value] : TDispatchWrapperData::Constants()) CheckHostResult(constants->AddConstant(name, value));
}

// The namespace is fetched once, at binding, and used by every run until the next SetAction or
// EngineReleased.
void TZCManagedScriptEngine::SetAction(const Ref<IZCAction>& action) {
  TZCScriptEngine::SetAction(action);
  FVariableNameSpace = action ? action->GetVariableNameSpace() : nullptr;
}

void TZCManagedScriptEngine::EngineReleased() { FVariableNameSpace = nullptr; }

// Nothing is parsed here: any text is answered as free of errors, with position 0, 0 and an empty
// message.
bool TZCManagedScriptEngine::CheckScriptSyntax(const String&, Integer& errorLine, Integer& errorChar,
                                               String& errorMessage, bool) {
  errorLine = 0;
  errorChar = 0;
  errorMessage.clear();
  return true;
}

// Only signals the event that RunInHost passed to the host; it does not wait for the script to
// end. While no run is active the call does nothing.
void TZCManagedScriptEngine::InterruptScript() {
  if (FIsRunning.load()) FTerminateEvent.SetEvent();
}

void TZCManagedScriptEngine::AddItem(const String&, const Ref<IDispatch>&, bool) {
  throw Exception(u"AddITem not implemented on this script engine");
}

// A missing action and an unknown script name raise the same error, so callers never receive nil.
Ref<IZCActionScript> TZCManagedScriptEngine::BoundScript(const String& scriptName) {
  Ref<IZCAction> action = GetAction();
  Ref<IZCActionScript> script = action ? action->GetScriptByName(scriptName) : nullptr;
  if (!script) throw Exception(u"Script not found : " + scriptName);
  return script;
}

Ref<IKXScriptParamCollection> TZCManagedScriptEngine::NewParamCollection() {
  // The PowerShell host's collection serves both hosts.
  Ref<IKXScriptParamCollection> params = Supports<IKXScriptParamCollection>(CreateManagedObject(
      cManagedParamsAssembly, u"Kestrix.PowershellHost.KXPSScriptParamCollection", cManagedLoadError));
  if (!params) throw Exception(cManagedLoadError);
  return params;
}

// Both names refer to one and the same object, so a script may use either. It is added even when
// the namespace is nil.
void TZCManagedScriptEngine::AddVariablesObject(const Ref<IKXScriptParamCollection>& params) {
  const Variant variables(Ref<IInterface>(static_cast<IKXScriptVariablesAccess*>(
      Make<TZCVariablesPSDispatch>(FVariableNameSpace).get())));
  CheckHostResult(params->AddParam(u"LMVariables", variables));
  CheckHostResult(params->AddParam(u"ZCVariables", variables));
}

bool TZCManagedScriptEngine::ExecuteScript(const String& scriptName, Variant& result, const String& globalScript,
                                           String& errorText) {
  return RunActionScript(BoundScript(scriptName), result, globalScript, errorText);
}

// Errors while parameters are prepared or written back are raised to the caller; only those from
// RunInHost become false with errorText. A run that fails merely because the host wrote an error
// line returns false with errorText empty.
bool TZCManagedScriptEngine::RunActionScript(const Ref<IZCActionScript>& script, Variant& result,
                                             const String& globalScript, String& errorText) {
  errorText.clear();
  FErrorOccured = false;
  Ref<IKXScriptParamCollection> params = NewParamCollection();
  Ref<IZCActionScriptParams> scriptParams = script->GetParams();
  const Integer count = scriptParams ? scriptParams->GetCount() : 0;
  for (Integer i = 0; i < count; ++i) {
    Ref<IZCActionScriptParameter> p = scriptParams->GetItem(i);
    Variant value = p->GetValue();
    // A native object reaches managed code as its managed proxy.
    if (value.VType() == varDispatch || value.VType() == varUnknown)
      if (TObject* object = CoreScriptingService()->ObjectFromVar(value))
        value = WrapperFactory()->CreateManagedWrapper(object);
    CheckHostResult(params->AddParam(p->GetName(), value));
  }
  AddVariablesObject(params);
  // A blank global text is left out entirely. Otherwise "a = 1" and "b = 2" become "a = 1\r\nb =
  // 2", which moves the script's own line numbers down by the lines of the global text.
  const String text = (Trim(globalScript).empty() ? String() : globalScript + u"\r\n") + script->GetScript();
  bool ok = false;
  try {
    ok = RunInHost(text, params);
  } catch (const Exception& e) {
    errorText = e.Message();
  }
  // Values are written back only after a successful run, so a failed script leaves the action's
  // parameters as they were. The collection is separate from the host, which RunInHost has already
  // released.
  if (ok)
    for (Integer i = 0; i < count; ++i) {
      Ref<IZCActionScriptParameter> p = scriptParams->GetItem(i);
      if (p->GetParamType() != TScriptParamType::ptVar) continue;
      Variant value;
      CheckHostResult(params->GetParamValue(p->GetName(), value));
      p->SetValue(value);
    }
  // Read from the script's own parameter, not from the host's collection: a new value shows up
  // only if Result is a ptVar and the run succeeded. Without such a parameter, result is left
  // unchanged.
  if (scriptParams)
    if (Ref<IZCActionScriptParameter> r = scriptParams->GetByName(u"Result")) result = Variant(VarToBoolean(r->GetValue()));
  return ok;
}

// Unlike RunActionScript, this keeps the preparation inside the try as well, so with raise false
// any Exception from a step becomes a plain false and its text is lost.
bool TZCManagedScriptEngine::ExecuteScript(const Ref<IZCUserScriptDef>& script, Variant& result, bool raise,
                                           const String& actionCommonScript, const String& packageCommonScript) {
  try {
    FErrorOccured = false;
    Ref<IKXScriptParamCollection> params = NewParamCollection();
    AddVariablesObject(params);
    Ref<IZCUserActionScriptParamsDef> defs = script->GetParams();
    const Integer count = defs ? defs->GetCount() : 0;
    for (Integer i = 0; i < count; ++i) {
      Ref<IZCUserActionScriptParamDef> p = defs->GetParam(i);
      CheckHostResult(params->AddParam(p->GetName(), p->GetValue()));
    }
    // Starts as true, so a script that never assigns Result reports true.
    CheckHostResult(params->AddParam(u"Result", Variant(true)));
    // Each common text ends its own line: the package's last line must not run into the script's first.
    const String text = actionCommonScript + u"\r\n" + packageCommonScript + u"\r\n" + script->GetScript();
    const bool ok = RunInHost(text, params);
    if (ok)
      for (Integer i = 0; i < count; ++i) {
        Ref<IZCUserActionScriptParamDef> p = defs->GetParam(i);
        if (p->GetParamType() != TZCEventParamType::ptInOut) continue;
        Variant value;
        CheckHostResult(params->GetParamValue(p->GetName(), value));
        p->SetValue(value);
      }
    // Read after a failed run too, and passed on as the host holds it, without conversion to
    // Boolean.
    CheckHostResult(params->GetParamValue(u"Result", result));
    return ok;
  } catch (const Exception&) {
    if (raise) throw;
    return false;
  }
}

bool TZCManagedScriptEngine::Evaluate(const String& scriptName) {
  return EvaluateText(BoundScript(scriptName)->GetScript());
}

bool TZCManagedScriptEngine::EvaluateScript(const String&, const String& expression, const String&) {
  return EvaluateText(expression);
}

// The expression becomes an assignment in a temporary script: with the Python prefix, "1 < 2" runs
// as "Result = 1 < 2". Result has to be ptVar, or the value would not be copied back. A failed run
// raises instead of returning false, so false always means the expression was evaluated.
bool TZCManagedScriptEngine::EvaluateText(const String& expression) {
  Ref<IZCActionScript> script = CreateScriptObject();
  script->SetScript(EvaluatePrefix() + expression);
  script->GetParams()->Add(u"Result", TScriptParamType::ptVar);
  script->GetParams()->Add(u"Action", TScriptParamType::ptConst);
  Variant result;
  String errorText;
  if (!RunActionScript(script, result, String(), errorText))
    throw Exception(u"Failed to evaluate script.\r\n" + errorText);
  return VarToBoolean(result);
}

bool TZCManagedScriptEngine::RunInHost(const String& text, const Ref<IKXScriptParamCollection>& params) {
  // The reset must come before the running flag is set. In the other order, an InterruptScript
  // arriving between the two would have its signal wiped out.
  FTerminateEvent.ResetEvent();
  FIsRunning.store(true);
  FErrorOccured = false;
  Ref<IKXScriptCallback> callback(static_cast<IKXScriptCallback*>(New<TScriptCallBackWrapper>(this)));
  // The destructor runs on every way out, exceptions included, so the engine cannot stay marked as
  // running. It also drops the host, which forces the next run through CreateHost.
  struct TRunEnd {
    TZCManagedScriptEngine& Engine;
    Ref<IKXScriptCallback>& Callback;
    ~TRunEnd() {
      Engine.FIsRunning.store(false);
      Engine.FEngine = nullptr;
      Callback = nullptr;
    }
  } end{*this, callback};
  // Empty text succeeds without a host. The guard above is already active, so a host made by the
  // constructor is dropped here too.
  if (text.empty()) return true;
  // The host serves one run; a further run on this engine gets a new one.
  if (!FEngine) CreateHost();
  std::int16_t success = 0;
  CheckHostResult(FEngine->Execute(text, params, callback, &FTerminateEvent, success));
  // Both signs are needed: a host that reports success = 1 after writing one error line still
  // gives false. The flag was cleared at the start, so errors of earlier runs do not count.
  return success != 0 && !FErrorOccured;
}

// Only the operation text and the percentage are passed on; the other values are ignored.
HRESULT TZCManagedScriptEngine::WriteProgress(const String&, const String&, Integer percent, Integer, Integer,
                                              const String& operation) {
  if (Ref<IZCAction> action = GetAction()) action->SendProgress(operation, percent);
  return S_OK;
}

HRESULT TZCManagedScriptEngine::WriteDebugLine(const String& text) {
  SendLogMessage(text, TStatusTag::Debug);
  return S_OK;
}

// The flag is set before logging, so the run still counts as failed if sending the message raises,
// which the callback wrapper would swallow.
HRESULT TZCManagedScriptEngine::WriteErrorLine(const String& text) {
  FErrorOccured = true;
  SendLogMessage(text, TStatusTag::Error);
  return S_OK;
}

HRESULT TZCManagedScriptEngine::WriteLine(const String& text) {
  SendLogMessage(text, TStatusTag::Information);
  return S_OK;
}

// Logged with the same tag as ordinary output, so the two cannot be told apart in the messages.
HRESULT TZCManagedScriptEngine::WriteVerboseLine(const String& text) {
  SendLogMessage(text, TStatusTag::Information);
  return S_OK;
}

HRESULT TZCManagedScriptEngine::WriteWarningLine(const String& text) {
  SendLogMessage(text, TStatusTag::Warning);
  return S_OK;
}

}  // namespace Kestrix
