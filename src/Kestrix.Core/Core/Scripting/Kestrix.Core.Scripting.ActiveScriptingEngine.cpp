/*
 * Runs the VBScript and JavaScript code of actions through a host wrapper, FScripter. SetAction
 * binds an action and adds its objects; ExecuteScript or the evaluate methods then set language,
 * error handler and text, in that order for a run, and make the call. While the script runs, the
 * wrapper calls back to turn names into numeric ids, read or assign them, and fetch break points.
 * Script errors are recorded in FErrorString, FErrorLine and FErrorChar rather than thrown from
 * the callback, so the calling method has to look at them afterwards. By-reference parameters of
 * JavaScript live in two parallel lists for the length of one run.
 */
#include "Core/Scripting/Kestrix.Core.Scripting.ActiveScriptingEngine.h"

#include <array>

#include "ActiveScripting/Kestrix.ActiveScripting.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Types.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Service.h"
#include "Core/Kestrix.Core.TriggerFiles.h"
#include "Core/Options/Kestrix.Core.Options.General.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Types.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Data.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Registry.h"
#include "RTL/Classes.h"
#include "RTL/KnownCast.h"

namespace Kestrix {

namespace {

constexpr size_t cActiveEngineVariableItems = 4;
constexpr size_t cActiveEngineItems = 6;
// The items SetAction adds: the variables object under four names, the trigger files and the action.
const std::array<String, cActiveEngineItems>& ActiveEngineItemNames() {
  // The order is fixed: SetAction picks names by position, the first four for the variables
  // object, the fifth for the trigger files and the last for the action.
  static const std::array<String, cActiveEngineItems> names = {u"ZCVariables", u"LMVariables", u"ZCVars",
                                                               u"LMVars",      u"ZCTriggerFiles", u"WScript"};
  return names;
}
const String& ActiveEngineItemName(size_t i) { return ActiveEngineItemNames()[i]; }

// Null entries are skipped, and the comma depends on whether a name has been written yet, so a
// skipped first entry leaves no leading comma. With disguiseVarParams set, an input A and a
// by-reference B give "A, B_".
String ActiveScriptParamNames(const Ref<IZCActionScriptParams>& params, bool disguiseVarParams) {
  String names;
  const Integer n = params ? params->GetCount() : 0;
  for (Integer i = 0; i < n; ++i) {
    Ref<IZCActionScriptParameter> p = params->GetItem(i);
    if (!p) continue;
    if (!names.empty()) names += u", ";
    names += p->GetName();
    if (disguiseVarParams && p->GetParamType() == TScriptParamType::ptVar) names += u"_";
  }
  return names;
}

// An empty or null value counts as false and is not put through the conversion.
bool ActiveAsBoolean(const Variant& v) { return !v.IsEmpty() && !v.IsNull() && v.AsBoolean(); }

}  // namespace

// ---- Class answers ------------------------------------------------------------------------------------------

TZCScriptEngineClass TZCActiveVBScriptEngine::EngineClass() const { return ScriptEngineClassOf<TZCActiveVBScriptEngine>(); }

// The disguise flag plays no part in VBScript: by-reference results come back in the argument
// slots, so the parameters keep their plain names.
String TZCActiveVBScriptEngine::GetScriptHeader(const String& procName, const Ref<IZCActionScriptParams>& params,
                                                bool) {
  return u"Sub " + procName + u"(" + ActiveScriptParamNames(params, false) + u")";
}

String TZCActiveVBScriptEngine::GetActionDefScriptProcHeader(const String& procName, const String& methodPrefix,
                                                             const TStrings* params) {
  return u"Sub " + methodPrefix + procName + u"(" + GenerateParameterString(params, u", ") + u")";
}

String TZCActiveVBScriptEngine::GetActionDefScriptFunctionHeader(const String& procName, const String& methodPrefix,
                                                                 const TStrings* params) {
  return u"Function " + methodPrefix + procName + u"(" + GenerateParameterString(params, u", ") + u")";
}

TZCScriptEngineClass TZCActiveJavaScriptEngine::EngineClass() const {
  return ScriptEngineClassOf<TZCActiveJavaScriptEngine>();
}

String TZCActiveJavaScriptEngine::GetScriptHeader(const String& procName, const Ref<IZCActionScriptParams>& params,
                                                  bool disguiseVarParams) {
  return u"function " + procName + u"(" + ActiveScriptParamNames(params, disguiseVarParams) + u") {";
}

// JavaScript has one keyword for both kinds, so a procedure gets the same header as a function.
String TZCActiveJavaScriptEngine::GetActionDefScriptProcHeader(const String& procName, const String& methodPrefix,
                                                               const TStrings* params) {
  return GetActionDefScriptFunctionHeader(procName, methodPrefix, params);
}

String TZCActiveJavaScriptEngine::GetActionDefScriptFunctionHeader(const String& procName, const String& methodPrefix,
                                                                   const TStrings* params) {
  return u"function " + methodPrefix + procName + u"(" + GenerateParameterString(params, u", ") + u") {";
}

// ---- The engine ---------------------------------------------------------------------------------------------

TZCActiveScriptEngine::TZCActiveScriptEngine() : FScripter(std::make_unique<TKestrixActiveScriptingEngine>()) {
  FScripter->SetLanguage(u"JavaScript");
  // These callbacks hold a bare pointer to this engine, so they must not outlive it; the
  // destructor takes them off again.
  FScripter->OnGetUserVarID = [this](const String& name) { return GetUserVarID(name); };
  FScripter->OnGetUserVar = [this](const String& name, Integer id) { return GetUserVar(name, id); };
  FScripter->OnSetUserVar = [this](const String& name, Integer id, const Variant& v) { SetUserVar(name, id, v); };
  FScripter->OnGetBreakPoints = [this] { return GetBreakPoints(); };
  FScripter->OnGetAction = [this] { return GetAction(); };
  // Without an options object FGlobalVars keeps its default of true, and variables are visible by
  // their plain names.
  if (Ref<IZCScriptOptions> options = ScriptOptions()) FGlobalVars = options->GetAddVariablesToGlobalScope();
  // The engine's own objects, as the items SetAction gives every action.
  FVariablesItem = Supports<IDispatch>(Ref<IInterface>(VariablesDisp().get()));
  FTriggerFilesItem = Supports<IDispatch>(Ref<IInterface>(TriggerFilesDisp().get()));
}

// FScripter is declared before the lists and maps, so it is destroyed after them. Clearing the
// callbacks here keeps the wrapper's own teardown from calling into members that are already gone.
TZCActiveScriptEngine::~TZCActiveScriptEngine() {
  FScripter->OnGetUserVarID = nullptr;
  FScripter->OnGetUserVar = nullptr;
  FScripter->OnSetUserVar = nullptr;
  FScripter->OnGetBreakPoints = nullptr;
  FScripter->OnGetAction = nullptr;
  FScripter->OnError = nullptr;
}

// A non-null action adds the script items and starts a fresh set of variable ids; null takes the
// items away and drops the script and the name space. An action without an implementor object gets
// no WScript item.
void TZCActiveScriptEngine::SetAction(const Ref<IZCAction>& action) {
  // The pool unbinds an engine its user has unbound already.
  if (!action && !GetAction() && !FBound) return;
  TZCScriptEngine::SetAction(action);
  if (action) {
    for (size_t i = 0; i < cActiveEngineVariableItems; ++i)
      FScripter->AddItem(ActiveEngineItemName(i), FVariablesItem, false);
    FScripter->AddItem(ActiveEngineItemName(cActiveEngineVariableItems), FTriggerFilesItem, false);
    if (TObject* implementor = action->GetObjectImplmentation())
      FScripter->AddItem(ActiveEngineItemName(cActiveEngineItems - 1), ActionItem(action, implementor), false);
    // Ids belong to one binding. If the maps survived, a name first seen under the previous action
    // would be answered from them with its old number.
    FIndexToName.clear();
    FNameToIndex.clear();
    FNextIndex = 0;
    FVariableNameSpace = action->GetVariableNameSpace();
    FBound = true;
  } else {
    FScripter->RemoveItems(ActiveEngineItemNames());
    FCurrentScript = nullptr;
    FVariableNameSpace = nullptr;
    FIndexToName.clear();
    FNameToIndex.clear();
    FBound = false;
  }
}

Ref<IDispatch> TZCActiveScriptEngine::ActionItem(const Ref<IZCAction>& action, TObject* implementor) {
  // The same wrapper serves the next binding of the same action while it lives and its class's members are
  // numbered as they were; a wrapper made for every run cost more than a short script.
  const UInt64 generation = TDispatchWrapperData::GlobalsGeneration();
  // The address alone does not identify the object, as a new action can be created where a freed
  // one stood. The weak reference rules that out, and the generation catches a change in how
  // members are numbered.
  if (FActionItem && FActionItemObject == implementor && FActionItemGeneration == generation && FActionItemAlive &&
      FActionItemAlive->IsAlive())
    return FActionItem;
  FActionItem = TDispatchWrapperRegistry::GetDispatchWrapper(implementor, false);
  FActionItemObject = implementor;
  FActionItemGeneration = generation;
  // An action that is not a TWeakReferencedObject gives a null reference here, so the test above
  // fails next time and a new wrapper is made for each binding.
  FActionItemAlive = KnownCast<TWeakReferencedObject>(action.get()) ? MakeWeak<IZCAction>(action) : nullptr;
  return FActionItem;
}

bool TZCActiveScriptEngine::IsRunning() { return FScripter->Running(); }

void TZCActiveScriptEngine::InterruptScript() {
  if (FScripter->Running()) FScripter->InterruptScript();
}

// The script stays open for the next run of the same text when nothing of it changed (the host wrapper's Park):
// a run of an unchanged action definition or condition then skips the open, which cost more than most scripts.
void TZCActiveScriptEngine::EngineReleased() { FScripter->Park(); }

// Answers false when no action is bound or the wrapper does not settle, and then leaves
// FCurrentScript as it was. After a successful settle GetBreakPoints has no script to report on.
bool TZCActiveScriptEngine::SettleRun() {
  if (!FBound || !FScripter->Settle()) return false;
  FCurrentScript = nullptr;
  return true;
}

// The option is read again at each allocation, so an engine that is reused picks up a setting
// changed since it was constructed.
void TZCActiveScriptEngine::EngineAllocated() {
  if (Ref<IZCScriptOptions> options = ScriptOptions()) FGlobalVars = options->GetAddVariablesToGlobalScope();
}

void TZCActiveScriptEngine::AddItem(const String& name, const Ref<IDispatch>& item, bool global) {
  FScripter->AddItem(name, item, global);
}

void TZCActiveScriptEngine::InstallErrorHandler() {
  FScripter->OnError = [this](const TScriptErrorInfo& error, Integer charNo, Integer lineNo, bool& handled) {
    OnScriptError(error, charNo, lineNo, handled);
  };
}

// Only records the error and marks it handled; the methods that started the script test
// FErrorString once the call returns. A second error in the same run replaces the first. Source
// "S" with description "D" is stored as "S", a line break, then "D"; without a source it is just
// "D".
void TZCActiveScriptEngine::OnScriptError(const TScriptErrorInfo& error, Integer charNo, Integer lineNo,
                                          bool& handled) {
  FErrorString = error.Source;
  if (!FErrorString.empty())
    FErrorString += u"\r\n" + error.Description;
  else
    FErrorString = error.Description;
  FErrorLine = lineNo;
  FErrorChar = charNo;
  handled = true;
}

String TZCActiveScriptEngine::BuildScriptText(const Ref<IZCActionScript>& script) {
  const String language = script->GetScriptLanguage();
  String text;
  if (language == u"VBScript") {
    Ref<IZCScriptOptions> options = ScriptOptions();
    // VBScript accepts Option Explicit only ahead of all other statements, so it goes in before
    // the header.
    if (options && options->GetOptionExplicit()) text = u"Option Explicit\r\n";
  }
  Ref<IZCScriptEngineHelper> helper = TCoreScripting::Helper();
  // The last argument asks for disguised by-reference names, which only JavaScript needs.
  text += helper->GetScriptHeader(language, script->GetName(), script->GetParams(), language == u"JavaScript");
  text += u"\r\n" + script->GetScript() + u"\r\n" + helper->GetScriptFooter(language);
  return text;
}

// Expands only lines that begin, after blanks, with the comment token and contain USEUNIT in any
// letter case. In JavaScript "  // useunit x" qualifies, while "f(); // USEUNIT x" does not,
// because the token is not at the start. Other lines keep their text, and without an action
// nothing is expanded.
String TZCActiveScriptEngine::ProcessUseUnitLines(const String& text, const String& language) {
  const String token = language == u"JavaScript" ? String(u"//") : String(u"'");
  Ref<IZCAction> action = GetAction();
  TStringList lines;
  lines.SetText(text);
  for (Integer i = 0; i < lines.Count(); ++i) {
    const String trimmed = Trim(lines[i]);
    if (action && StartsStr(token, trimmed) && UpperCase(trimmed).find(u"USEUNIT") != String::npos)
      lines.Put(i, action->ExpandExpression(lines[i], true));
  }
  return lines.Text();
}

String TZCActiveScriptEngine::LineText(Integer globalStart) const {
  if (FErrorLine == 0) return String();
  String text = globalStart == -1 || globalStart >= FErrorLine
                    ? u"Line: " + IntToStr(FErrorLine)
                    : u"In Project Global Script, Line: " + IntToStr(FErrorLine - globalStart);
  if (FErrorChar != 0) text += u"\r\nChar : " + IntToStr(FErrorChar);
  return text;
}

void TZCActiveScriptEngine::SendFailureMessages(const String& name, const String& message) {
  // An exception from the call jumps past the caller's own reset, so the script is dropped here as
  // well.
  FCurrentScript = nullptr;
  SendLogMessage(u"Error Executing script : " + name, TStatusTag::Error);
  SendLogMessage(message, TStatusTag::Error);
  if (FErrorLine != 0) {
    SendLogMessage(u"Line : " + IntToStr(FErrorLine), TStatusTag::Error);
    if (FErrorChar != 0) SendLogMessage(u"Char : " + IntToStr(FErrorChar), TStatusTag::Error);
  }
}

// Runs a named script of the bound action. A script error is logged, returned in errorText and
// answered with false rather than thrown on. With parameters the call goes through DispatchMethod
// and by-reference values are copied back; without, CallNoParamsMethod is enough.
bool TZCActiveScriptEngine::ExecuteScript(const String& scriptName, Variant& result, const String& globalScript,
                                          String& errorText) {
  errorText.clear();
  Ref<IZCAction> action = GetAction();
  Ref<IZCActionScript> script = action ? action->GetScriptByName(scriptName) : nullptr;
  // No action, no such script or an empty one counts as success, and result is left untouched.
  if (!script || script->GetScript().empty()) return true;
  FErrorString.clear();
  FErrorLine = 0;
  FErrorChar = 0;
  // The two lists are parallel and must be cleared and filled together: VarParamIndex finds a
  // position in the first that is then used in the second.
  FVarParamsList.clear();
  FVarParamsArray.clear();
  bool success = true;
  const String language = script->GetScriptLanguage();
  const bool jscript = language == u"JavaScript";
  Ref<IZCActionScriptParams> params = script->GetParams();
  const Integer n = params ? params->GetCount() : 0;
  auto prepare = [&] {
    FScripter->SetLanguage(language);
    InstallErrorHandler();
    FScripter->SetDisableDebugger(GetDisableDebugger());
    // GetBreakPoints reads the script from here during the run, so it is set before the call and
    // reset once the call is over.
    FCurrentScript = script;
  };
  if (n > 0) {
    // Declared outside the try block because the handler needs it to tell the script's lines from
    // those of the global script.
    Integer globalStart = -1;
    try {
      // The arguments last-first; a by-reference parameter's slot is written back by the call.
      std::vector<Variant> args(static_cast<size_t>(n));
      for (Integer i = 0; i < n; ++i) {
        Ref<IZCActionScriptParameter> p = params->GetItem(i);
        const Variant value = p->GetValue();
        // IDispatch takes its arguments in reverse order: of three parameters, the first goes to
        // slot 2 and the last to slot 0.
        args[static_cast<size_t>(n - 1 - i)] = value;
        // JavaScript passes values, so an assignment to a parameter would be lost. The formal
        // parameter is therefore named with "_", and the plain name in the script resolves through
        // GetUserVarID to this list, where SetUserVar stores what the script assigns.
        if (p->GetParamType() == TScriptParamType::ptVar && jscript) {
          FVarParamsList.push_back(p->GetName());
          FVarParamsArray.push_back(value);
        }
      }
      prepare();
      TStringList lines;
      lines.SetText(ProcessUseUnitLines(BuildScriptText(script), language));
      if (!globalScript.empty()) {
        lines.Add(String());
        globalStart = lines.Count();
        TStringList global;
        global.SetText(ProcessUseUnitLines(globalScript, language));
        lines.AddStrings(global);
      }
      FScripter->SetScriptText(lines.Text());
      FScripter->DispatchMethod(scriptName, args, result);
      FCurrentScript = nullptr;
      // Throwing sends a recorded script error through the same handler as an exception from the
      // wrapper. It also skips the copy below, so the parameters keep their old values after an
      // error.
      if (!FErrorString.empty()) throw Exception(FErrorString);
      success = !FScripter->RunFailed();
      for (Integer i = 0; i < n; ++i) {
        Ref<IZCActionScriptParameter> p = params->GetItem(i);
        if (p->GetParamType() != TScriptParamType::ptVar) continue;
        if (jscript) {
          // The position is looked up by name because the list holds by-reference parameters only.
          // With an input A and a by-reference B, B is parameter 1 but entry 0.
          const Integer k = VarParamIndex(p->GetName());
          if (k >= 0) p->SetValue(FVarParamsArray[static_cast<size_t>(k)]);
        } else {
          p->SetValue(args[static_cast<size_t>(n - 1 - i)]);
        }
      }
    } catch (const Exception& e) {
      FCurrentScript = nullptr;
      errorText = e.Message();
      SendLogMessage(u"Error Executing script : " + scriptName, TStatusTag::Error);
      SendLogMessage(e.Message(), TStatusTag::Error);
      SendLogMessage(LineText(globalStart), TStatusTag::Error);
      success = false;
    }
  } else {
    try {
      prepare();
      TStringList lines;
      lines.SetText(ProcessUseUnitLines(BuildScriptText(script), language));
      // The global script starts on a line of its own, not on the footer's.
      if (!globalScript.empty()) {
        TStringList global;
        global.SetText(globalScript);
        lines.AddStrings(global);
      }
      FScripter->SetScriptText(lines.Text());
      FScripter->CallNoParamsMethod(scriptName, result);
      FCurrentScript = nullptr;
      // A script error is told as in the parameter path, not only answered with false.
      if (!FErrorString.empty()) throw Exception(FErrorString);
      success = !FScripter->RunFailed();
    } catch (const Exception& e) {
      errorText = e.Message();
      SendFailureMessages(scriptName, e.Message());
      success = false;
    }
  }
  // Emptied after success and failure alike, so a later expression does not resolve a name to a
  // parameter of this run.
  FVarParamsList.clear();
  FVarParamsArray.clear();
  return success;
}

// Runs a user-defined action script in the engine's own language, which GetLanguage gives, not the
// script. The unnamed flag has no effect; what happens on an error depends on whether an action is
// bound: with one the error is logged and false returned, without one an exception goes to the
// caller.
bool TZCActiveScriptEngine::ExecuteScript(const Ref<IZCUserScriptDef>& script, Variant& result, bool,
                                          const String& actionCommonScript, const String& packageCommonScript) {
  FErrorString.clear();
  FErrorLine = 0;
  FErrorChar = 0;
  FVarParamsList.clear();
  FVarParamsArray.clear();
  if (!script || script->GetScript().empty()) return true;
  const String language = GetLanguage();
  const bool jscript = IsScriptLanguage(language, u"JavaScript");
  const String name = script->GetName();
  Ref<IZCUserActionScriptParamsDef> params = script->GetParams();
  const Integer n = params ? params->GetCount() : 0;
  // Line marks for lineText: a is the last line before the action's common script, p the last
  // before the package's, and e the line count at the end. They stand outside the try block so
  // that the handler can still use them.
  Integer a = 0, p = 0, e = 0;
  bool success = true;
  auto lineText = [&]() -> String {
    const Integer l = FErrorLine;
    if (l == 0) return String();
    String text;
    if (l <= a)
      text = u"Line: " + IntToStr(l);
    else if (l <= p)
      text = u"In Action CommonScript, Line: " + IntToStr(l - a);
    else if (l <= e)
      text = u"In Package Common Script, Line: " + IntToStr(l - p);  // p counts the blank line before it
    else
      text = u"In Project Global Script, Line: " + IntToStr(l - e - 1);
    if (FErrorChar != 0) text += u"\r\nChar : " + IntToStr(FErrorChar);
    return text;
  };
  try {
    String names;
    for (Integer i = 0; i < n; ++i) {
      Ref<IZCUserActionScriptParamDef> d = params->GetParam(i);
      if (!names.empty()) names += u", ";
      names += d->GetName();
      // The same disguise as for event scripts: the plain name is left free for the engine to
      // answer.
      if (jscript && d->GetParamType() == TZCEventParamType::ptInOut) names += u"_";
    }
    String text;
    if (jscript) {
      text = u"function " + name + u"(" + names + u") {\r\n" + script->GetScript() + u"\r\n}";
    } else if (script->GetScriptType() == TZCScriptType::stFunction) {
      text = u"Function " + name + u"(" + names + u")\r\n" + script->GetScript() + u"\r\nEnd Function";
    } else if (script->GetScriptType() == TZCScriptType::stProcedure) {
      text = u"Sub " + name + u"(" + names + u")\r\n" + script->GetScript() + u"\r\nEnd Sub";
    } else {
      // Thrown inside the try block, so it is reported in the same way as a script error.
      // JavaScript does not get this far, since it uses one function form for every script type.
      throw Exception(u"Wrong scripttype");
    }
    FScripter->SetLanguage(language);
    InstallErrorHandler();
    FScripter->SetDisableDebugger(GetDisableDebugger());
    // A user-defined script is no IZCActionScript, so GetBreakPoints answers an empty list during
    // this run.
    FCurrentScript = nullptr;
    if (n > 0) {
      std::vector<Variant> args(static_cast<size_t>(n));
      for (Integer i = 0; i < n; ++i) {
        Ref<IZCUserActionScriptParamDef> d = params->GetParam(i);
        const Variant value = d->GetValue();
        args[static_cast<size_t>(n - 1 - i)] = value;
        if (jscript && d->GetParamType() == TZCEventParamType::ptInOut) {
          FVarParamsList.push_back(d->GetName());
          FVarParamsArray.push_back(value);
        }
      }
      TStringList lines;
      lines.SetText(ProcessUseUnitLines(text, language));
      auto append = [&](const String& common, Integer& mark) {
        if (!common.empty()) lines.Add(String());
        mark = lines.Count();
        if (!common.empty()) {
          TStringList more;
          more.SetText(ProcessUseUnitLines(common, language));
          lines.AddStrings(more);
        }
      };
      append(actionCommonScript, a);
      append(packageCommonScript, p);
      lines.Add(String());
      e = lines.Count();
      FScripter->SetScriptText(lines.Text());
      FScripter->DispatchMethod(name, args, result);
      // The copy comes before the error test here, so values the script assigned before it failed
      // still reach the parameter definitions.
      for (Integer i = 0; i < n; ++i) {
        Ref<IZCUserActionScriptParamDef> d = params->GetParam(i);
        if (d->GetParamType() != TZCEventParamType::ptInOut) continue;
        if (jscript) {
          const Integer k = VarParamIndex(d->GetName());
          if (k >= 0) d->SetValue(FVarParamsArray[static_cast<size_t>(k)]);
        } else {
          d->SetValue(args[static_cast<size_t>(n - 1 - i)]);
        }
      }
      if (!FErrorString.empty()) throw Exception(FErrorString);
      success = !FScripter->RunFailed();
    } else {
      FScripter->SetScriptText(text);
      FScripter->CallNoParamsMethod(name, result);
      success = !FScripter->RunFailed();
    }
  } catch (const Exception& ex) {
    const bool parameterPath = n > 0;
    // Cleared before the branches below because each of them leaves the method. The error fields
    // stay, as the messages still need them.
    FVarParamsList.clear();
    FVarParamsArray.clear();
    if (GetAction()) {
      if (parameterPath) {
        SendLogMessage(u"Error Executing script : " + name, TStatusTag::Error);
        SendLogMessage(ex.Message(), TStatusTag::Error);
        SendLogMessage(lineText(), TStatusTag::Error);
      } else {
        SendFailureMessages(name, ex.Message());
      }
      return false;
    }
    if (parameterPath) throw Exception(u"Error Executing script : " + name + u"\r\n" + ex.Message() + u"\r\n" + lineText());
    throw Exception(u"Error Executing script : " + name + u"\r\n" + ex.Message() + u"\r\nLine : " +
                    IntToStr(FErrorLine) + u"\r\nChar : " + IntToStr(FErrorChar));
  }
  FVarParamsList.clear();
  FVarParamsArray.clear();
  return success;
}

// Evaluates an expression without any wrapping function. An error is thrown to the caller and not
// logged, and an empty or null result counts as false.
bool TZCActiveScriptEngine::DoEvaluate(const String& expression, const String& language) {
  FErrorString.clear();
  FErrorLine = 0;
  FErrorChar = 0;
  // The language first: a text change reopens an open script, which is then already of this language.
  FScripter->SetLanguage(language);
  FScripter->SetScriptText(String());
  InstallErrorHandler();
  Variant value;
  FScripter->Evaluate(expression, value);
  // The error handler's character is 1-based within the expression text (0: not known).
  if (!FErrorString.empty())
    throw Exception(u"Error In Expression:\r\n" + FErrorString + u"\r\nCharacter: " + IntToStr(FErrorChar));
  return ActiveAsBoolean(value);
}

// The stored script is evaluated as a bare expression, without the header and footer
// BuildScriptText would add. A missing action or script is an error here, whereas ExecuteScript
// takes it for success.
bool TZCActiveScriptEngine::Evaluate(const String& scriptName) {
  Ref<IZCAction> action = GetAction();
  if (!action) throw Exception(u"No Action set in TZCActiveScriptEngine.Evaluate");
  Ref<IZCActionScript> script = action->GetScriptByName(scriptName);
  if (!script)
    throw Exception(u"Script : " + scriptName + u": not found in action : " + action->InternalGetActionName());
  return DoEvaluate(script->GetScript(), script->GetScriptLanguage());
}

// The name is ignored, and it does not appear in an error message either.
bool TZCActiveScriptEngine::EvaluateScript(const String&, const String& expression, const String& language) {
  return DoEvaluate(expression, language);
}

// Answers true only if the check succeeded and left no message. An exception from the check is
// turned into a message instead of passing to the caller.
bool TZCActiveScriptEngine::CheckScriptSyntax(const String& script, Integer& errorLine, Integer& errorChar,
                                              String& errorMessage, bool) {
  errorMessage.clear();
  InstallErrorHandler();
  // A check should not bring up a debugger. The setting stays on the wrapper until the next
  // ExecuteScript that runs a script sets its own.
  FScripter->SetDisableDebugger(true);
  FScripter->SetLanguage(GetLanguage());
  FScripter->SetScriptText(script);
  // Set before the check, so the caller sees -1 if the check throws before it has found a line.
  errorLine = -1;
  bool checked = false;
  try {
    checked = FScripter->CheckSyntax(script, errorLine, errorChar, errorMessage);
  } catch (const Exception& e) {
    errorMessage = u"Could not check syntax: " + e.Message();
    checked = false;
  }
  return checked && errorMessage.empty();
}

// ---- Names the script resolves ----------------------------------------------------------------------------

Integer TZCActiveScriptEngine::VarParamIndex(const String& name) const {
  // Letter case is ignored, and the first match wins if two names differ only in case.
  for (size_t i = 0; i < FVarParamsList.size(); ++i)
    if (AnsiSameText(FVarParamsList[i], name)) return static_cast<Integer>(i);
  return -1;
}

// Tries by-reference parameters first, then property sets, file sets and finally variables, so a
// parameter hides a variable of the same name. The base added to the index tells the kind later:
// the second by-reference parameter is 10001, property set 3 is 100003, file set 3 is 200003. An
// unknown name gives -1.
Integer TZCActiveScriptEngine::GetUserVarID(const String& name) {
  const Integer param = VarParamIndex(name);
  if (param >= 0) return cVarParamBase + param;
  Ref<IZCAction> action = GetAction();
  if (action) {
    if (Ref<IPropertySetService> sets = action->GetPropertySetService()) {
      const Integer i = sets->GetPropertySetIndex(name);
      if (i != -1) return cPropertySetBase + i;
    }
    if (Ref<IFileSetService> sets = action->GetFileSetService()) {
      const Integer i = sets->GetFileSetIndex(name);
      if (i != -1) return cFileSetBase + i;
    }
  }
  if (!GetDisableVariables() && FGlobalVars && FVariableNameSpace && FVariableNameSpace->IsVariableDefined(name)) {
    // Lower-cased so that Count and COUNT share one id and one variable.
    const String key = AnsiLowerCase(name);
    auto found = FNameToIndex.find(key);
    if (found != FNameToIndex.end()) return found->second;
    // The variable range ends where the parameters' begins.
    if (FNextIndex >= cVarParamBase) return -1;
    // Names are numbered 0, 1, 2 in the order they are first asked for, up to 9999 in one binding.
    // Both maps have to be filled, because reading and assigning start from the id and need the
    // name back.
    const Integer id = FNextIndex++;
    FNameToIndex[key] = id;
    FIndexToName[id] = key;
    return id;
  }
  return -1;
}

// The ranges are tested from the highest base down, since a file set id would also pass the lower
// tests. Without an action an id of 200003 falls through to the parameter range, where 190003 lies
// beyond the list, and the answer is an empty value. Unknown ids are answered the same way.
Variant TZCActiveScriptEngine::GetUserVar(const String& name, Integer id) {
  Ref<IZCAction> action = GetAction();
  Variant value;
  if (action && id >= cFileSetBase) {
    action->GetFileSetValue(name, id - cFileSetBase, value);
    return value;
  }
  if (action && id >= cPropertySetBase) {
    action->GetPropSetValue(name, id - cPropertySetBase, value);
    return value;
  }
  if (id >= cVarParamBase) {
    const size_t k = static_cast<size_t>(id - cVarParamBase);
    return k < FVarParamsArray.size() ? FVarParamsArray[k] : Variant();
  }
  auto found = FIndexToName.find(id);
  // Checked again although GetUserVarID did so: the option may have been switched off since the id
  // was given out.
  if (FGlobalVars && FVariableNameSpace && found != FIndexToName.end())
    return FVariableNameSpace->GetVariableValue(found->second);
  return Variant();
}

// A variable is written to the name space at once, while a by-reference parameter only changes in
// FVarParamsArray until ExecuteScript copies it back. An id that matches neither is ignored.
void TZCActiveScriptEngine::SetUserVar(const String& name, Integer id, const Variant& value) {
  // A property set or a file set is no value a script can replace; the by-reference list ends well below.
  if (id >= cPropertySetBase)
    throw Exception(u"'" + name + u"' is a " + (id >= cFileSetBase ? u"file set" : u"property set") +
                    u" and cannot be assigned");
  if (id >= cVarParamBase) {
    const size_t k = static_cast<size_t>(id - cVarParamBase);
    if (k < FVarParamsArray.size()) FVarParamsArray[k] = value;
    return;
  }
  auto found = FIndexToName.find(id);
  if (FGlobalVars && FVariableNameSpace && found != FIndexToName.end())
    FVariableNameSpace->SetVariableValue(found->second, value);
}

std::vector<Integer> TZCActiveScriptEngine::GetBreakPoints() {
  std::vector<Integer> lines;
  if (!FCurrentScript) return lines;
  // With the debugger disabled the list keeps its length, but each entry is 0 instead of a line
  // number.
  const bool disabled = GetDisableDebugger();
  for (Integer i = 0; i < FCurrentScript->GetBreakPointCount(); ++i)
    lines.push_back(disabled ? 0 : FCurrentScript->GetBreakPoint(i));
  return lines;
}

// Hands over the same class values that EngineClass answers for an instance of each engine.
void RegScriptEngines() {
  TCoreScripting::Provider()->RegisterScriptEngine(ScriptEngineClassOf<TZCActiveVBScriptEngine>());
  TCoreScripting::Provider()->RegisterScriptEngine(ScriptEngineClassOf<TZCActiveJavaScriptEngine>());
}

}  // namespace Kestrix
