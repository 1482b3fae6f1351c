// The script engines of VBScript and JScript: they build the text of an action's event script, condition,
// expression or user-defined action script, make the run's objects and variables visible to it, call the
// generated function with the event's parameters, copy by-reference results back and turn script errors into
// messages with line numbers. The host wrapper (ActiveScripting/Kestrix.ActiveScripting.h) does the running.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"
#include "RTL/WeakReference.h"

namespace Kestrix {

class TKestrixActiveScriptingEngine;
struct IVariableNameSpace;
struct TScriptErrorInfo;

class TZCActiveScriptEngine : public TZCScriptEngine {
 public:
  // Dispatch id ranges of the names the script resolves through the user-variable callbacks.
  static constexpr Integer cVarParamBase = 10000;
  static constexpr Integer cPropertySetBase = 100000;
  static constexpr Integer cFileSetBase = 200000;

  TZCActiveScriptEngine();
  ~TZCActiveScriptEngine() override;

  void SetAction(const Ref<IZCAction>& action) override;
  bool IsRunning() override;
  bool Evaluate(const String& scriptName) override;
  bool EvaluateScript(const String& name, const String& expression, const String& language) override;
  bool ExecuteScript(const String& scriptName, Variant& result, const String& globalScript,
                     String& errorText) override;
  bool ExecuteScript(const Ref<IZCUserScriptDef>& script, Variant& result, bool raise,
                     const String& actionCommonScript, const String& packageCommonScript) override;
  bool CheckScriptSyntax(const String& script, Integer& errorLine, Integer& errorChar, String& errorMessage,
                         bool unused) override;
  void InterruptScript() override;
  void EngineReleased() override;
  void EngineAllocated() override;
  bool SettleRun() override;
  void AddItem(const String& name, const Ref<IDispatch>& item, bool global) override;

  // The host wrapper (tests put another back-end under it).
  TKestrixActiveScriptingEngine& Scripter() { return *FScripter; }
  // The text of an action script as the engine builds it: header, the script, footer.
  static String BuildScriptText(const Ref<IZCActionScript>& script);
  // Include lines of the text with variable references expanded by the action.
  String ProcessUseUnitLines(const String& text, const String& language);

 private:
  void InstallErrorHandler();
  void OnScriptError(const TScriptErrorInfo& error, Integer charNo, Integer lineNo, bool& handled);
  bool DoEvaluate(const String& expression, const String& language);
  String LineText(Integer globalStart) const;
  void SendFailureMessages(const String& name, const String& message);
  Integer GetUserVarID(const String& name);
  Variant GetUserVar(const String& name, Integer id);
  void SetUserVar(const String& name, Integer id, const Variant& value);
  std::vector<Integer> GetBreakPoints();
  Integer VarParamIndex(const String& name) const;
  // The action as the script's "WScript".
  Ref<IDispatch> ActionItem(const Ref<IZCAction>& action, TObject* implementor);

  std::unique_ptr<TKestrixActiveScriptingEngine> FScripter;
  std::vector<String> FVarParamsList;
  std::vector<Variant> FVarParamsArray;
  std::unordered_map<Integer, String> FIndexToName;
  std::unordered_map<String, Integer> FNameToIndex;
  Integer FNextIndex = 0;
  Ref<IVariableNameSpace> FVariableNameSpace;
  bool FGlobalVars = true;
  Ref<IDispatch> FVariablesItem;     // the variables object as a script item
  Ref<IDispatch> FTriggerFilesItem;  // the trigger files as a script item
  bool FBound = false;               // the action's items are added
  // The wrapper ActionItem made last: for that object, while it lives, at that numbering of members.
  Ref<IDispatch> FActionItem;
  TObject* FActionItemObject = nullptr;
  Ref<IWeakReference<IZCAction>> FActionItemAlive;
  UInt64 FActionItemGeneration = 0;
};

class TZCActiveVBScriptEngine final : public TZCActiveScriptEngine {
 public:
  TZCScriptEngineClass EngineClass() const override;
  static String EngineLanguage() { return u"VBScript"; }
  static bool CanBeCached() { return true; }
  static String GetScriptFooter() { return u"End Sub"; }
  static String GetScriptFunctionFooter() { return u"End Function"; }
  static String GetScriptHeader(const String& procName, const Ref<IZCActionScriptParams>& params,
                                bool disguiseVarParams);
  static String GetActionDefScriptProcHeader(const String& procName, const String& methodPrefix,
                                             const TStrings* params);
  static String GetActionDefScriptFunctionHeader(const String& procName, const String& methodPrefix,
                                                 const TStrings* params);
  static String GetCommentToken() { return u"'"; }
};

class TZCActiveJavaScriptEngine final : public TZCActiveScriptEngine {
 public:
  TZCScriptEngineClass EngineClass() const override;
  static String EngineLanguage() { return u"JavaScript"; }
  static bool CanBeCached() { return true; }
  static String GetScriptFooter() { return u"};"; }
  static String GetScriptFunctionFooter() { return u"}"; }
  // By-reference parameters get "_" after their names when disguiseVarParams is set: the script reads and
  // assigns them by their plain names, as globals the engine answers.
  static String GetScriptHeader(const String& procName, const Ref<IZCActionScriptParams>& params,
                                bool disguiseVarParams);
  static String GetActionDefScriptProcHeader(const String& procName, const String& methodPrefix,
                                             const TStrings* params);
  static String GetActionDefScriptFunctionHeader(const String& procName, const String& methodPrefix,
                                                 const TStrings* params);
  static String GetCommentToken() { return u"//"; }
};

// Registers the engines with the pool: VBScript, then JavaScript.
void RegScriptEngines();

}  // namespace Kestrix
