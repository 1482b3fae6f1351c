/*
 * Implements the fake engines and the scope that puts them in place. The scope points gEngines at
 * its own answers and overrides the engine provider; each engine call then looks its answer up by
 * script name, records itself and acts the answer out. Since the engines reach the answers through
 * that one pointer, a scope must outlive the scripts run in it. FLock guards answers and calls,
 * which are handed out as copies so that no script runs under the lock.
 */
#include "Kestrix.Core/Core/Scripting/FakeScriptEngine.h"

#include <atomic>

#include "RTL/Classes.h"

namespace Kestrix::Testing {

namespace {

TFakeScriptEngines* gEngines = nullptr;  // the answers of the engines of the current scope

// Taking the language as a template argument makes a separate class for each one, so the pool can
// register them side by side.
template <const char16_t* Language>
class TFakeEngine : public TZCScriptEngine {
 public:
  TZCScriptEngineClass EngineClass() const override { return ScriptEngineClassOf<TFakeEngine>(); }
  static String EngineLanguage() { return Language; }
  static bool CanBeCached() { return true; }
  static String GetScriptFooter() { return u"end"; }
  static String GetScriptFunctionFooter() { return u"end function"; }
  static String GetScriptHeader(const String& procName, const Ref<IZCActionScriptParams>&, bool) {
    return u"procedure " + procName;
  }
  static String GetActionDefScriptProcHeader(const String& procName, const String&, const TStrings*) {
    return u"procedure " + procName;
  }
  static String GetActionDefScriptFunctionHeader(const String& procName, const String&, const TStrings*) {
    return u"function " + procName;
  }
  static String GetCommentToken() { return u"//"; }

  bool IsRunning() override { return FRunning.load(); }
  bool Evaluate(const String& scriptName) override {
    Variant result;
    return Run(u"Evaluate", scriptName, ScriptText(scriptName), String(), result).AsBoolean();
  }
  bool EvaluateScript(const String& name, const String& expression, const String&) override {
    Variant result;
    return Run(u"EvaluateScript", name, expression, String(), result).AsBoolean();
  }
  bool ExecuteScript(const String& scriptName, Variant& result, const String& globalScript,
                     String& errorText) override {
    // This copy is taken before the run, so an answer replaced by the script's own work does not
    // change how this call ends.
    const TFakeScript script = gEngines->Find(scriptName);
    Run(u"ExecuteScript", scriptName, ScriptText(scriptName), globalScript, result);
    // With Fail set, Run has already written the var parameters and the result; an interrupted
    // script has done neither.
    if (script.Fail || script.RunUntilInterrupted) {
      errorText = script.FailText;
      return false;
    }
    return true;
  }
  bool ExecuteScript(const Ref<IZCUserScriptDef>&, Variant&, bool, const String&, const String&) override {
    return false;
  }
  bool CheckScriptSyntax(const String& script, Integer&, Integer&, String&, bool) override {
    Variant result;
    // Recorded without a script name, and the error position and text are left untouched.
    Run(u"CheckScriptSyntax", String(), script, String(), result);
    return true;
  }
  // May be called from another thread while Run blocks. The event stays set, so an interrupt
  // arriving just before the wait is not lost.
  void InterruptScript() override { FInterrupted.SetEvent(); }
  void EngineReleased() override {}
  void EngineAllocated() override {}
  void AddItem(const String&, const Ref<IDispatch>&, bool) override {}

 private:
  // Null without an action or a matching script; the call is then recorded without parameters.
  Ref<IZCActionScript> BoundScript(const String& name) {
    Ref<IZCAction> action = GetAction();
    return action ? action->GetScriptByName(name) : nullptr;
  }
  String ScriptText(const String& name) {
    Ref<IZCActionScript> script = BoundScript(name);
    return script ? script->GetScript() : String();
  }
  // Records the call, then does what the test asked for the script of that name; answers its result.
  Variant Run(const String& operation, const String& name, const String& text, const String& globalScript,
              Variant& result) {
    const TFakeScript script = gEngines->Find(name);
    TFakeScriptCall call{Language, operation, name, text, globalScript, GetAction(), GetDisableDebugger(), {}};
    Ref<IZCActionScript> bound = BoundScript(name);
    Ref<IZCActionScriptParams> params = bound ? bound->GetParams() : nullptr;
    for (Integer i = 0; params && i < params->GetCount(); ++i)
      call.Params.emplace_back(params->GetItem(i)->GetName(), params->GetItem(i)->GetValue());
    // Recorded before the work, the wait and the writes, so a test can see the call while the
    // script still runs, with the parameter values it started with.
    gEngines->Record(std::move(call));
    if (script.Work) script.Work();
    if (script.RunUntilInterrupted) {
      // Set before the event is signalled, so a test woken by WaitUntilRunning finds IsRunning
      // true.
      FRunning.store(true);
      gEngines->Running.SetEvent();
      FInterrupted.WaitFor();
      FInterrupted.ResetEvent();
      FRunning.store(false);
      return false;
    }
    if (!script.Raise.empty()) throw Exception(script.Raise);
    // A name the script lacks, or a parameter that is not ptVar, is skipped silently.
    for (const auto& [param, value] : script.Writes)
      if (Ref<IZCActionScriptParameter> p = params ? params->GetByName(param) : nullptr)
        if (p->GetParamType() == TScriptParamType::ptVar) p->SetValue(value);
    result = script.Result;
    // The caller's result stays empty, but the returned value becomes false so that Evaluate can
    // read it as Boolean.
    return script.Result.IsEmpty() ? Variant(false) : script.Result;
  }

  std::atomic<bool> FRunning{false};
  TEvent FInterrupted{true, false};
};

constexpr char16_t cJavaScript[] = u"JavaScript";
constexpr char16_t cVBScript[] = u"VBScript";

}  // namespace

void TFakeScriptEngines::Answer(const String& scriptName, TFakeScript script) {
  std::lock_guard<std::mutex> hold(FLock);
  // Names ignore case: an answer for "Main" also serves "MAIN", and a later one replaces it.
  FScripts[LowerCase(scriptName)] = std::move(script);
}

std::vector<TFakeScriptCall> TFakeScriptEngines::Calls() {
  std::lock_guard<std::mutex> hold(FLock);
  return FCalls;
}

bool TFakeScriptEngines::WaitUntilRunning(Cardinal timeoutMs) { return Running.WaitFor(timeoutMs) == wrSignaled; }

TFakeScript TFakeScriptEngines::Find(const String& scriptName) {
  std::lock_guard<std::mutex> hold(FLock);
  auto it = FScripts.find(LowerCase(scriptName));
  return it == FScripts.end() ? TFakeScript{} : it->second;
}

void TFakeScriptEngines::Record(TFakeScriptCall call) {
  std::lock_guard<std::mutex> hold(FLock);
  FCalls.push_back(std::move(call));
}

// FPrevious takes the old pointer before the body replaces it, and the override's function holds
// its own reference to the pool.
TScopedFakeScriptEngines::TScopedFakeScriptEngines()
    : FPool(Make<TZCScriptEngineProvider>()),
      FPrevious(gEngines),
      FOverride(true, [pool = FPool] { return Ref<IZCScriptEngineProvider>(pool.get()); }) {
  gEngines = &FEngines;
  FPool->RegisterScriptEngine(ScriptEngineClassOf<TFakeEngine<cVBScript>>());
  FPool->RegisterScriptEngine(ScriptEngineClassOf<TFakeEngine<cJavaScript>>());
}

// Nested scopes must end in reverse order, or this would bring back the answers of a scope already
// gone.
TScopedFakeScriptEngines::~TScopedFakeScriptEngines() { gEngines = FPrevious; }

}  // namespace Kestrix::Testing
