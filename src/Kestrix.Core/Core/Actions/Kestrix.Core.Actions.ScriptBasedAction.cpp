/*
 * Runs actions whose behaviour lives in the scripts of their definition. DoCustomExecute picks a
 * path by base type, and the steps on it look up a script by name, fill its parameters and pass it
 * to ExecuteAScript, which borrows an engine, runs the text and gives the engine back or keeps it
 * bound. The program kind lets scripts supply path, folder, environment and command line, starts
 * the process, then lets scripts judge the exit code. Parameter values are stored on the script
 * definitions themselves, so they are shared state and must be set before each run. The engine in
 * use sits behind a lock so that TerminateAction can interrupt it.
 */
#include "Core/Actions/Kestrix.Core.Actions.ScriptBasedAction.h"

#include <algorithm>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Service.h"
#include "Core/Actions/Kestrix.Core.Actions.BaseIterator.h"
#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Provider.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/Encoding.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

// A parameter the script does not declare is skipped without an error, so callers can offer values
// that a definition has no use for.
void ScriptActionSetParam(const Ref<IZCUserScriptDef>& script, const String& name, const Variant& value) {
  Ref<IZCUserActionScriptParamsDef> params = script->GetParams();
  if (Ref<IZCUserActionScriptParamDef> param = params ? params->FindParam(name) : nullptr) param->SetValue(value);
}

// Reads back what a script left in one of its parameters; an undeclared parameter gives an empty
// Variant instead of an exception.
Variant ScriptActionParam(const Ref<IZCUserScriptDef>& script, const String& name) {
  Ref<IZCUserActionScriptParamsDef> params = script->GetParams();
  Ref<IZCUserActionScriptParamDef> param = params ? params->FindParam(name) : nullptr;
  return param ? param->GetValue() : Variant();
}

// A script's result as a Boolean; a value that does not convert is false.
bool ScriptActionIsTrue(const Variant& value) {
  try {
    return value.AsBoolean();
  } catch (const std::exception&) {
    return false;
  }
}

// Success and result together, as every step that decides reads them.
bool ScriptActionAnswer(bool success, const Variant& result) { return success && ScriptActionIsTrue(result); }

// A value that has no text form becomes empty, so DoGetExePath reports a missing path and
// DoGetStartDir falls back to the program's folder instead of raising.
String ScriptActionText(const Variant& value) {
  try {
    return VarToStr(value);
  } catch (const std::exception&) {
    return String();
  }
}

}  // namespace

TZCScriptBasedAction::TZCScriptBasedAction() : FOutPut(std::make_unique<TStringList>()) {}

TZCScriptBasedAction::~TZCScriptBasedAction() = default;

Ref<IZCApplicationInstance> TZCScriptBasedAction::ApplicationInstance() {
  if (Ref<IZCActionContext> context = GetActionContext()) return context->GetApplicationInstance();
  return GetAppInstance();
}

void TZCScriptBasedAction::ActionDefLoaded(const Ref<IZCUserActionDef>& definition) {
  TZCBaseUserAction::ActionDefLoaded(definition);
  FActionCommonScript = definition->GetCommonScriptText();
  Ref<IZCUserActionPackageDef> package = TCoreCustomActions::Services()->GetActionPackage(definition->GetActionID());
  // Without a package there is no global common script to fetch, and the iterator setup below is
  // skipped as well.
  if (!package) return;
  FGlobalCommonScript = package->GetCommonScript(definition->GetScriptLanguage());
  if (definition->GetBaseType() == TZCUserActionBaseType::IteratorAction) {
    AddIteratorScriptsInConstructor(this);
    FInternalRunCount = 0;
  }
}

// ---- Running a definition script ----------------------------------------------------------------------------

Ref<IZCUserScriptDef> TZCScriptBasedAction::GetActionScriptDef(const String& name, bool required) {
  // A missing script is an exception for a required step and null for an optional one, such as
  // OnLoaded or OnStdErr.
  Ref<IZCUserScriptDef> script = GetActionDef()->FindScript(name, true);
  if (!script && required) throw Exception(name + u" Script not found!");
  return script;
}

// The arguments are written into the script definition before the run and stay there afterwards.
// False means the script was missing, blank or did not succeed; for a missing or blank one the
// caller's result is left untouched, so callers test the return value before they trust the
// result.
bool TZCScriptBasedAction::ExecuteActionScript(const String& name, const Ref<IInterface>& context, bool required,
                                               Variant& result, TScriptArgs args) {
  Ref<IZCUserScriptDef> script = GetActionScriptDef(name, required);
  if (!script) return false;
  for (const auto& [param, value] : args) ScriptActionSetParam(script, param, value);
  return ExecuteAScript(script, GetActionDef()->GetScriptLanguage(), true, result, context);
}

Ref<IZCActionScriptEngine> TZCScriptBasedAction::GetScriptEngine(const String& language) {
  // The engine this action's run before kept bound, if its runner keeps engines; else one from the pool.
  Ref<IZCActionScriptEngine> engine = TKeptScriptEngines::Take(this, language);
  if (!engine) {
    engine = TCoreScripting::Provider()->GetEngine(language, false);
    engine->SetAction(Ref<IZCAction>(this));
  }
  // Set on every request, for a kept engine as well as a pooled one, so a changed flag takes
  // effect at the next script. Debugging needs both FScriptDebuggerEnable and a package that is
  // not encrypted.
  engine->SetDisableDebugger(!FScriptDebuggerEnable || GetEncryptedPackage());
  return engine;
}

void TZCScriptBasedAction::SetCurrentScriptEngine(const Ref<IZCActionScriptEngine>& engine) {
  std::lock_guard<std::mutex> hold(FEngineLock);
  FCurrentScriptEngine = engine;
}

void TZCScriptBasedAction::ReleaseScriptEngine(const Ref<IZCActionScriptEngine>& engine, bool setCurrent) noexcept {
  // Cleared before the engine goes back, so a terminate never reaches an engine that serves someone else.
  if (setCurrent) SetCurrentScriptEngine(nullptr);
  try {
    // Unbound before the provider gets it, so the next borrower does not receive an engine still
    // tied to this action.
    engine->SetAction(nullptr);
    TCoreScripting::Provider()->ReleaseEngine(engine, true);
  } catch (...) {
    // The pool only takes the engine back here.
  }
}

// The return value tells whether the script ran successfully, while result carries what it
// answered; deciding steps need both. Within a run, a failure to load or execute becomes an error
// message and false. Without an action context the exception goes on to the caller, which is how
// RunDesignTimeScript and DoCustomValidate get to add their own wording.
bool TZCScriptBasedAction::ExecuteAScript(const Ref<IZCUserScriptDef>& script, const String& language,
                                          bool setCurrent, Variant& result, const Ref<IInterface>& context) {
  if (!script) return false;
  // Blank as Trim has it, told without the trimmed copy.
  const String text = script->GetScript();
  // Empty text also counts as blank, since all_of is true for an empty range; a text of two spaces
  // and a line break does too. Leaving here means no engine is borrowed and result keeps its
  // value.
  if (std::all_of(text.begin(), text.end(), [](Char c) { return c <= u' '; })) return false;
  Ref<IZCUserActionScriptParamsDef> params = script->GetParams();
  const bool hasContext = params && params->FindParam(u"Context");
  if (hasContext) ScriptActionSetParam(script, u"Context", Variant::FromDispatch(context));
  Ref<IZCActionScriptEngine> engine;
  try {
    engine = GetScriptEngine(language);
  } catch (const std::exception& e) {
    // No engine was obtained at this point, so there is nothing to release on either way out.
    if (!GetActionContext()) throw;
    SendMessage(u"Error loading Script Engine : " + ActionExceptionText(e), TStatusTag::Error);
    return false;
  }
  if (setCurrent) SetCurrentScriptEngine(engine);
  bool success = false;
  try {
    engine->SetDisableVariables(true);
    // Preset so that a script without a return value counts as a yes: success plus true makes
    // ScriptActionAnswer true, while a script that returns False fails the step even though it ran
    // without error.
    result = Variant(true);
    success = engine->ExecuteScript(script, result, false, FActionCommonScript, FGlobalCommonScript);
    // A function that returns nothing leaves the result as it was: true.
    if (result.IsEmpty()) result = Variant(true);
    // A terminate cuts the pause short.
    Clock().WaitFor(GetRunEvent(), 5);
    // The definition outlives this call, so after a completed run the parameter is emptied and no
    // longer refers to the context.
    if (hasContext) ScriptActionSetParam(script, u"Context", Variant::Null());
  } catch (const std::exception& e) {
    // After an exception the engine goes straight back to the provider and is not offered to
    // TKeptScriptEngines.
    ReleaseScriptEngine(engine, setCurrent);
    if (!GetActionContext()) throw;
    SendMessage(u"Error Executing Script : " + ActionExceptionText(e), TStatusTag::Error);
    return false;
  }
  FinishWithScriptEngine(engine, setCurrent);
  return success;
}

void TZCScriptBasedAction::FinishWithScriptEngine(const Ref<IZCActionScriptEngine>& engine, bool setCurrent) noexcept {
  // Cleared first, as in ReleaseScriptEngine, so a late terminate cannot interrupt an engine that
  // is already settling or waiting for its next script.
  if (setCurrent) SetCurrentScriptEngine(nullptr);
  // Kept bound only on the runner's thread of a run; a design-time script gives it back.
  bool kept = false;
  try {
    // The tests run left to right and stop at the first false, so Keep sees only an engine that
    // has settled within a run.
    kept = GetActionContext() && engine->SettleRun() && TKeptScriptEngines::Keep(engine);
  } catch (...) {
    kept = false;
  }
  // False is passed because the current engine was already cleared above.
  if (!kept) ReleaseScriptEngine(engine, false);
}

void TZCScriptBasedAction::TerminateAction() {
  TZCBaseUserAction::TerminateAction();
  Ref<IZCActionScriptEngine> engine;
  {
    std::lock_guard<std::mutex> hold(FEngineLock);
    // The copied reference keeps the engine alive after the lock is released, even if the script
    // finishes and the field is cleared in between.
    engine = FCurrentScriptEngine;
  }
  // Outside the lock: the runner's thread must be able to finish the script and clear the field meanwhile.
  if (engine) engine->InterruptScript();
}

// ---- The kinds ----------------------------------------------------------------------------------------------

bool TZCScriptBasedAction::DoCustomExecute(const Ref<ICustomActionExecuteContext>& context) {
  // Reset for every kind, so a decision from an earlier run cannot survive into this one.
  FDecision = false;
  Ref<IZCUserActionDef> definition = GetActionDef();
  Variant result;
  switch (definition->GetBaseType()) {
    case TZCUserActionBaseType::StandardAction: {
      const bool success = ExecuteActionScript(u"OnExecute", context, true, result);
      return ScriptActionAnswer(success, result);
    }
    case TZCUserActionBaseType::ExecuteProgramAction:
      SetCanTerminate(true);
      return DoCustomExecuteProcess(context, definition);
    case TZCUserActionBaseType::IteratorAction:
      return DoIteratorCustomExecute(context);
    case TZCUserActionBaseType::DecisionAction: {
      const bool success = ExecuteActionScript(u"OnExecute", context, true, result);
      // A failed script and a False answer both give a negative decision. The action itself still
      // returns true, so the answer travels in FDecision and not in the success of the action.
      FDecision = ScriptActionAnswer(success, result);
      return true;
    }
    default:
      return false;
  }
}

bool TZCScriptBasedAction::DoCustomValidate(const Ref<ICustomActionValidateContext>& context) {
  try {
    Variant result;
    const bool success = ExecuteActionScript(u"OnValidate", context, true, result);
    return ScriptActionAnswer(success, result);
  } catch (const std::exception& e) {
    // OnValidate is required, so a definition without it also ends here, as an error under
    // "Script" with the "Script not found!" text.
    context->AddError(u"Script", u"Script Execution Failed : " + ActionExceptionText(e));
    return false;
  }
}

void TZCScriptBasedAction::RunDesignTimeScript(const String& name, const Ref<IInterface>& context,
                                               const String& prefix) {
  try {
    Variant result;
    // The script is optional and its answer is ignored: a missing or blank one passes silently,
    // and only an exception reaches the caller, with the prefix in front of its message.
    ExecuteActionScript(name, context, false, result);
  } catch (const std::exception& e) {
    throw Exception(prefix + ActionExceptionText(e));
  }
}

void TZCScriptBasedAction::DoCustomLoaded(const Ref<ICustomActionDesignTimeContext>& context) {
  RunDesignTimeScript(u"OnLoaded", context, u"OnLoaded script execution failed : ");
}

void TZCScriptBasedAction::DoCustomPropertiesChanged(const Ref<ICustomActionDesignTimeContext>& context) {
  RunDesignTimeScript(u"OnPropertiesChanged", context, u"OnPropertiesChanged script execution failed : ");
}

void TZCScriptBasedAction::RenameVariableReference(TStrings* pairs) {
  // An action without a type ID has no definition to search for the rename script.
  if (GetActionTypeID().empty()) return;
  try {
    WithDesignTimeContext([&](const Ref<ICustomActionDesignTimeContext>& context) {
      Ref<IZCUserScriptDef> script = GetActionScriptDef(u"OnRenameVariables", false);
      if (!script) return;
      Ref<IStringsObject> list = CoStringsImpl::Create();
      // A null pairs pointer leaves the list empty; the script still runs.
      for (Integer i = 0; pairs && i < pairs->Count(); ++i) list->Add(pairs->Get(i));
      ScriptActionSetParam(script, u"Properties", Variant::FromDispatch(GetPropertyStore()));
      ScriptActionSetParam(script, u"List", Variant::FromDispatch(list));
      Variant result;
      ExecuteAScript(script, GetActionDef()->GetScriptLanguage(), true, result, context);
    });
  } catch (const std::exception& e) {
    // Reported and not rethrown, so one action's failing script does not raise into the code that
    // asks for the rename.
    ReportGlobalError(u"Error occured in OnRenameVariables action event:\r\n" + ActionExceptionText(e));
  }
}

// ---- The execute-program run --------------------------------------------------------------------------------

bool TZCScriptBasedAction::DoGetExePath(const Ref<ICustomActionExecuteContext>& context) {
  Variant result;
  if (!ExecuteActionScript(u"GetExecutablePath", context, true, result)) {
    SendMessage(u"GetExecutablePath failed.", TStatusTag::Error);
    return false;
  }
  // The path is stored as the script gave it; references in it are expanded later, in
  // DoCustomExecuteProcess.
  FExePath = ScriptActionText(result);
  if (FExePath.empty()) {
    SendMessage(u"No path to the executable has been provided.", TStatusTag::Error);
    return false;
  }
  return true;
}

bool TZCScriptBasedAction::DoGetStartDir(const Ref<ICustomActionExecuteContext>& context) {
  Variant result;
  if (!ExecuteActionScript(u"GetStartDir", context, true, result)) {
    SendMessage(u"GetStartDir script failed.", TStatusTag::Error);
    return false;
  }
  FStartDir = ScriptActionText(result);
  // Needs FExePath, so DoGetExePath must run first. With an empty answer and a path of
  // /opt/tool/run, the folder becomes /opt/tool. The flag records that it was derived, because the
  // path may still hold references and the folder is then worked out again after expansion.
  FStartDirFromPath = FStartDir.empty();
  if (FStartDirFromPath) FStartDir = TPathUtils::ExtractFileDir(FExePath);
  return true;
}

bool TZCScriptBasedAction::DoGetEnvironmentVars(const Ref<ICustomActionExecuteContext>& context,
                                                const Ref<IInterface>& block) {
  Variant result;
  // The script fills the block in place, so only whether it ran counts here; its returned value is
  // not looked at.
  if (ExecuteActionScript(u"GetEnvironmentBlock", context, true, result,
                          {{u"EnvironmentBlock", Variant::FromDispatch(block)}}))
    return true;
  SendMessage(u"GetEnvironmentVars script failed.", TStatusTag::Error);
  return false;
}

bool TZCScriptBasedAction::DoGetCommandLine(const Ref<ICustomActionExecuteContext>& context,
                                            const Ref<IInterface>& builder) {
  Variant result;
  const bool success =
      ExecuteActionScript(u"GetCommandLine", context, true, result, {{u"CommandLine", Variant::FromDispatch(builder)}});
  // Unlike the environment step, a False answer stops the action here even when the script ran
  // well.
  return ScriptActionAnswer(success, result);
}

bool TZCScriptBasedAction::DoBeforeExecute(const Ref<ICustomActionExecuteContext>& context,
                                           const Ref<IInterface>& builder, IProcess* process) {
  // The parameters work in both directions: the process's settings go in, the script may change
  // them, and the values are read back afterwards. A script that sets HideWindow to False, for
  // instance, has that applied to the process before it starts.
  Ref<IZCUserScriptDef> script = GetActionScriptDef(u"BeforeExecute", true);
  ScriptActionSetParam(script, u"CommandLine", Variant::FromDispatch(builder));
  ScriptActionSetParam(script, u"RedirectStdOut", Variant(process->GetRedirectStdOut()));
  ScriptActionSetParam(script, u"RedirectStdErr", Variant(process->GetRedirectStdErr()));
  ScriptActionSetParam(script, u"LiveCapture", Variant(FLiveCapture));
  ScriptActionSetParam(script, u"HideWindow", Variant(process->GetHideWindow()));
  ScriptActionSetParam(script, u"WaitForCompletion", Variant(process->GetWaitForCompletion()));
  Variant result;
  const bool success = ExecuteAScript(script, GetActionDef()->GetScriptLanguage(), true, result, context);
  // Read back from the same definition object that was filled above, so no other run of this
  // script may come in between.
  process->SetRedirectStdOut(ScriptActionIsTrue(ScriptActionParam(script, u"RedirectStdOut")));
  process->SetRedirectStdErr(ScriptActionIsTrue(ScriptActionParam(script, u"RedirectStdErr")));
  process->SetHideWindow(ScriptActionIsTrue(ScriptActionParam(script, u"HideWindow")));
  process->SetWaitForCompletion(ScriptActionIsTrue(ScriptActionParam(script, u"WaitForCompletion")));
  FLiveCapture = ScriptActionIsTrue(ScriptActionParam(script, u"LiveCapture"));
  return ScriptActionAnswer(success, result);
}

bool TZCScriptBasedAction::DoResultScript(const String& name, const Ref<ICustomActionExecuteContext>& context,
                                          Cardinal exitCode) {
  Variant result;
  // The unsigned exit code is passed as a signed number: 4294967295 reaches the script as -1.
  const bool success =
      ExecuteActionScript(name, context, true, result, {{u"iRes", Variant(static_cast<Integer>(exitCode))}});
  return ScriptActionAnswer(success, result);
}

bool TZCScriptBasedAction::DoInterpretResult(const Ref<ICustomActionExecuteContext>& context, Cardinal exitCode) {
  // OnInterpretResult only chooses the branch; the answer of OnSuccess or OnFailure becomes the
  // action's outcome. An OnFailure script that returns True therefore makes the action succeed.
  if (DoResultScript(u"OnInterpretResult", context, exitCode)) return DoResultScript(u"OnSuccess", context, exitCode);
  return DoResultScript(u"OnFailure", context, exitCode);
}

bool TZCScriptBasedAction::DoCustomExecuteProcess(const Ref<ICustomActionExecuteContext>& context,
                                                  const Ref<IZCUserActionDef>& definition) {
  // Both are cleared because the same action object can run again, and live capture is on only if
  // BeforeExecute asks for it in this run.
  FLiveCapture = false;
  FOutPut->Clear();
  if (!DoGetExePath(context)) return false;
  if (!DoGetStartDir(context)) return false;
  Ref<ICustomEnvironmentBlock> block = CoEnvironmentBlock::Create();
  if (!DoGetEnvironmentVars(context, block)) return false;
  Ref<ZC80CustomActionInterfaces::ICommandLineBuilder> builder = CoCommandLineBuilder::Create();
  if (!DoGetCommandLine(context, builder)) return false;
  String expanded;
  if (!TryExpandExpression(u"Executable Path", FExePath, expanded, false)) return false;
  FExePath = expanded;
  if (!TPathUtils::FileExists(FExePath)) {
    SendMessage(u"File not found at the provided executable path (" + FExePath + u")", TStatusTag::Error);
    return false;
  }
  // The folder of a path that held references names no folder: the program starts in that of the expanded one.
  if (FStartDirFromPath && !TPathUtils::DirectoryExists(FStartDir))
    FStartDir = TPathUtils::ExtractFileDir(FExePath);
  // No system-folder redirection exists here.
  Ref<IProcess> process = CreateProcess();
  if (!DoBeforeExecute(context, builder, process.get())) return false;
  process->SetExecutable(FExePath);
  // Taken from the builder after BeforeExecute, so changes that script made to the command line
  // are included.
  process->SetParams(builder->GetAsString());
  process->SetStartDir(FStartDir);
  // An unknown code page raises here, before anything starts.
  if (definition->GetCodePage() != 1)
    process->SetEncoding(TEncoding::GetEncoding(static_cast<Integer>(definition->GetCodePage())));
  SetTimeoutOptions(process.get());
  // The process's environment list is touched only when the script altered the block; it is then
  // emptied, refilled with the block's lines and marked as a full replacement.
  if (Ref<ICustomEnvironmentBlockPrivate> privateBlock = Supports<ICustomEnvironmentBlockPrivate>(block);
      privateBlock && privateBlock->PrivateGetIsAltered()) {
    Ref<IStringsObject> lines = privateBlock->PrivateGetEnvironmentVars();
    TStrings* environment = process->GetEnvironmentVariables();
    environment->Clear();
    for (Integer i = 0; i < lines->Get_Count(); ++i) environment->Add(lines->Get_Item(i));
    process->SetReplaceEnvironment(true);
  }
  // Only a process that is waited for gets this action as its callback and the terminate token.
  // Otherwise redirection is switched off, whatever BeforeExecute chose for it.
  if (process->GetWaitForCompletion()) {
    process->SetCallBack(Ref<IStdIOCallback>(this));
    process->SetTerminateToken(GetTerminateToken());
  } else {
    process->SetRedirectStdOut(false);
    process->SetRedirectStdErr(false);
    process->SetCallBack(nullptr);
  }
  try {
    Cardinal exitCode = 0;
    if (FLiveCapture) {
      // These fields serve the output callbacks during Execute, so they must be set before it
      // starts. Both scripts are optional; lines for a missing one are dropped.
      FContext = context;
      FStdOutScriptDef = GetActionScriptDef(u"OnStdOut", false);
      FStdErrScriptDef = GetActionScriptDef(u"OnStdErr", false);
      FScriptLanguage = definition->GetScriptLanguage();
      // The destructor clears the fields even when Execute throws, and at the latest before the
      // result scripts run.
      struct TClearLiveFields {
        TZCScriptBasedAction& Self;
        ~TClearLiveFields() {
          Self.FContext = nullptr;
          Self.FStdOutScriptDef = nullptr;
          Self.FStdErrScriptDef = nullptr;
          Self.FScriptLanguage.clear();
        }
      } clear{*this};
      exitCode = process->Execute();
    } else {
      // Without live capture, OnStdOut runs once with the collected text, not once per line.
      exitCode = process->ExecuteWithOutput(FOutPut.get());
      Variant ignored;
      ExecuteActionScript(u"OnStdOut", context, true, ignored, {{u"Data", Variant(FOutPut->Text())}});
    }
    FTimedOut = process->GetTimedOut();
    // A timeout alone does not end the method: the result scripts still get the exit code. A
    // terminate returns before them.
    if (FTimedOut) SendMessage(u"Execution timed out.", TStatusTag::Error);
    if (GetTerminated()) {
      SendMessage(u"Terminated", TStatusTag::Error);
      return false;
    }
    return DoInterpretResult(context, exitCode);
  } catch (const std::exception& e) {
    SendMessage(u"Error executing program : " + ActionExceptionText(e), TStatusTag::Error);
    return false;
  }
}

// The process calls these from its one delivery thread, one batch at a time, and joins that thread before
// Execute returns: the held fields stay as set for the whole run and no two calls overlap, so no lock is needed.
void TZCScriptBasedAction::OnStdOutData(IProcess*, const String& text) { DeliverOutputLines(FStdOutScriptDef, text); }

void TZCScriptBasedAction::OnStdErrData(IProcess*, const String& text) { DeliverOutputLines(FStdErrScriptDef, text); }

void TZCScriptBasedAction::DeliverOutputLines(const Ref<IZCUserScriptDef>& script, const String& text) {
  ForEachOutputLine(text, [&](const String& line) {
    if (FLiveCapture)
      DoOnStdOut_OnStdOut(script, line);
    else
      FOutPut->Add(line);
  });
}

void TZCScriptBasedAction::DoOnStdOut_OnStdOut(const Ref<IZCUserScriptDef>& script, const String& text) {
  if (!script) return;
  ScriptActionSetParam(script, u"Data", Variant(text));
  Variant ignored;
  // Passing false leaves FCurrentScriptEngine alone, since this call comes from the process's
  // delivery thread and not from the thread that runs the action's main scripts.
  ExecuteAScript(script, FScriptLanguage, false, ignored, FContext);
}

// ---- The iterator kind --------------------------------------------------------------------------------------

void TZCScriptBasedAction::BeforeFirstIteration(const Ref<ICustomActionExecuteContext>& context) {
  Ref<IStringsObject> list = CoIteratorItemsImpl::Create();
  // Held in the field so that GetCurrentValue hands the script the very list that
  // OnInitialiseIterator filled.
  FIteratorList = list;
  Variant result;
  const bool success = ExecuteActionScript(u"OnInitialiseIterator", context, true, result,
                                           {{u"IteratorList", Variant::FromDispatch(list)}});
  if (!ScriptActionAnswer(success, result)) throw Exception(String());
  // The count is taken once, after the script has filled the list: three added items give three
  // iterations.
  SetIterationCount(list->Get_Count());
  SendMessage(u"Iterator initialised with " + IntToStr(list->Get_Count()) + u" items", TStatusTag::Information);
}

bool TZCScriptBasedAction::IsVariableCompulsory(const Ref<ICustomActionExecuteContext>& context) {
  Variant result;
  // A script that fails raises, so the caller can tell it from one that answered False.
  if (!ExecuteActionScript(u"IsVariableCompulsory", context, true, result))
    throw Exception(u"IsVariableCompulsory script failed.");
  return ScriptActionIsTrue(result);
}

Variant TZCScriptBasedAction::GetCurrentValue(const Ref<ICustomActionExecuteContext>& context) {
  Variant value(false);
  Ref<IZCUserScriptDef> script = GetActionDef()->FindScript(u"OnGetCurrentValue", true);
  if (!script) throw Exception(u"OnGetCurrentValue Script not found!");
  if (Trim(script->GetScript()).empty()) {
    SendMessage(u"Action OnGetCurrentValue Script is empty!", TStatusTag::Error);
    return value;
  }
  ScriptActionSetParam(script, u"IteratorList", Variant::FromDispatch(FIteratorList));
  ScriptActionSetParam(script, u"CurrentIteration", Variant(FCurrentIteration));
  // Kept apart from value because ExecuteAScript presets its result to true before running; a
  // failed script thus yields False here and not that preset.
  Variant result;
  if (ExecuteAScript(script, GetActionDef()->GetScriptLanguage(), true, result, context)) value = result;
  return value;
}

// ---- Run state ----------------------------------------------------------------------------------------------

void TZCScriptBasedAction::Reset() {
  ResetIteratorState();
  FTimedOut = false;
}

void TZCScriptBasedAction::ResetBuildStatus() {
  TZCBaseUserAction::ResetBuildStatus();
  // The iterator state is dropped only if the action was initialised and is of the iterator kind;
  // the base class's reset applies to every kind.
  if (FInitialised && GetBaseActionType() == TZCUserActionBaseType::IteratorAction) Reset();
}

String TZCScriptBasedAction::GetStatusText() { return IteratorStatusText(TZCBaseUserAction::GetStatusText()); }

KX_REGISTER_CLASS(TZCScriptBasedAction, TZCBaseUserAction) {}
KX_ACTION_CLASS(TZCScriptBasedAction, {});

}  // namespace Kestrix
