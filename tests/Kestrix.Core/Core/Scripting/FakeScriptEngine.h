// Script engines for tests: "JavaScript" and "VBScript" engines that run nothing, but answer each script by
// its name as the test told them (a result, values left in by-reference parameters, an exception, a failure
// with an error text, running until interrupted, or work of the test's own) and record every call. A
// TScopedFakeScriptEngines puts a fresh engine pool with both languages in place of the registered one for its
// scope.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Provider.h"
#include "RTL/SyncObjs.h"

namespace Kestrix::Testing {

// What a script of one name does.
struct TFakeScript {
  Variant Result;                                 // the value (Evaluate and EvaluateScript answer it as Boolean)
  std::vector<std::pair<String, Variant>> Writes;  // values the script leaves in its ptVar parameters
  String Raise;                                   // raised as an exception when not empty
  bool Fail = false;                              // ExecuteScript answers false with FailText
  String FailText;
  bool RunUntilInterrupted = false;               // blocks until InterruptScript, then answers false
  std::function<void()> Work;                     // runs on the script's thread, before the answer is given

  static TFakeScript Returning(const Variant& result) {
    TFakeScript s;
    s.Result = result;
    return s;
  }
  static TFakeScript Raising(const String& message) {
    TFakeScript s;
    s.Raise = message;
    return s;
  }
  static TFakeScript Failing(const String& errorText) {
    TFakeScript s;
    s.Fail = true;
    s.FailText = errorText;
    return s;
  }
  static TFakeScript UntilInterrupted() {
    TFakeScript s;
    s.RunUntilInterrupted = true;
    return s;
  }
  static TFakeScript Running(std::function<void()> work) {
    TFakeScript s;
    s.Work = std::move(work);
    return s;
  }
  TFakeScript& Writing(const String& param, const Variant& value) {
    Writes.emplace_back(param, value);
    return *this;
  }
};

// One call an engine received.
struct TFakeScriptCall {
  String Language;
  String Operation;  // "Evaluate", "EvaluateScript", "ExecuteScript", "CheckScriptSyntax"
  String ScriptName;
  String Text;       // the script's text (or the expression given)
  String GlobalScript;
  Ref<IZCAction> Action;
  bool DisableDebugger = false;
  std::vector<std::pair<String, Variant>> Params;  // the script's parameters as the engine found them
};

class TFakeScriptEngines {
 public:
  // Scripts without an answer return an empty result and succeed.
  void Answer(const String& scriptName, TFakeScript script);
  std::vector<TFakeScriptCall> Calls();
  // Waits until an engine runs a script that runs until interrupted; false after timeoutMs.
  bool WaitUntilRunning(Cardinal timeoutMs);

  // For the engines.
  TFakeScript Find(const String& scriptName);
  void Record(TFakeScriptCall call);
  TEvent Running{true, false};

 private:
  std::mutex FLock;
  std::map<String, TFakeScript> FScripts;
  std::vector<TFakeScriptCall> FCalls;
};

// For one test: a fresh pool holding the fake "JavaScript" and "VBScript" engines in place of the registered
// pool, and the answers its engines give.
class TScopedFakeScriptEngines {
 public:
  TScopedFakeScriptEngines();
  ~TScopedFakeScriptEngines();
  TScopedFakeScriptEngines(const TScopedFakeScriptEngines&) = delete;
  TScopedFakeScriptEngines& operator=(const TScopedFakeScriptEngines&) = delete;

  TFakeScriptEngines& Engines() { return FEngines; }
  TZCScriptEngineProvider& Pool() { return *FPool; }

 private:
  TFakeScriptEngines FEngines;
  Ref<TZCScriptEngineProvider> FPool;
  TFakeScriptEngines* FPrevious;
  TCoreIoC::TScopedOverride<IZCScriptEngineProvider> FOverride;
};

}  // namespace Kestrix::Testing
