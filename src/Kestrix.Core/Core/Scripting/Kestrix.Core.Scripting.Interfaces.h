// The contract of a script engine, the base every engine derives from, the class record that stands for an
// engine class (its language, caching rule and script texts, and its constructor), and the process-wide pool
// and helper that the engine reaches through TCoreScripting.
//
// Every caller of an engine follows one protocol:
//   1. GetEngine(language, false), SetAction(action), SetDisableDebugger(...)
//   2. exactly one script operation (Evaluate, EvaluateScript, ExecuteScript ...)
//   3. SetAction(nil), ReleaseEngine(engine, true) - also when the operation raised.
// One engine thus serves one script run at a time, and every run starts from a released engine.
#pragma once

#include <atomic>

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

struct IZCTriggerFiles;
struct IZCUserScriptDef;  // a script of a user-defined action package

// One engine of one language.
struct IZCActionScriptEngine : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCActionScriptEngine)
  // True: no script debugger may attach while the engine runs.
  virtual bool GetDisableDebugger() = 0;
  virtual void SetDisableDebugger(bool value) = 0;
  // True: project variables are not offered to scripts as global names.
  virtual bool GetDisableVariables() = 0;
  virtual void SetDisableVariables(bool value) = 0;
  // A flag only; nothing waits on it.
  virtual void Lock() = 0;
  virtual void UnLock() = 0;
  virtual bool GetLocked() = 0;
  // The action whose scripts the engine runs; nil while idle.
  virtual void SetAction(const Ref<IZCAction>& action) = 0;
  virtual Ref<IZCAction> GetAction() = 0;
  // A script is executing now; asked from other threads.
  virtual bool IsRunning() = 0;
  // The text of the bound action's script of that name, evaluated as an expression.
  virtual bool Evaluate(const String& scriptName) = 0;
  virtual bool EvaluateScript(const String& name, const String& expression, const String& language) = 0;
  // Runs the bound action's script of that name after the project's global script text. Parameters of kind
  // ptVar are passed by reference and written back. A script error answers false with its text.
  virtual bool ExecuteScript(const String& scriptName, Variant& result, const String& globalScript,
                             String& errorText) = 0;
  // A script of a user-defined action; raise asks the managed engines to raise an error again.
  virtual bool ExecuteScript(const Ref<IZCUserScriptDef>& script, Variant& result, bool raise,
                             const String& actionCommonScript, const String& packageCommonScript) = 0;
  // True when the text has no syntax error; otherwise where it is and what. No engine reads the last flag.
  virtual bool CheckScriptSyntax(const String& script, Integer& errorLine, Integer& errorChar, String& errorMessage,
                                 bool unused) = 0;
  virtual bool GetCanCache() = 0;
  virtual String GetLanguage() = 0;
  // Asks the running script to stop; called from another thread.
  virtual void InterruptScript() = 0;
  // Told by the pool when the engine comes back, and when it is handed out.
  virtual void EngineReleased() = 0;
  virtual void EngineAllocated() = 0;
  // Done with a run of the bound action, which keeps the engine bound for its next run: true when the engine
  // is fit for that run as it is (it finds its script as a new one); false, with nothing changed, when the
  // engine must go back to the pool.
  virtual bool SettleRun() { return false; }
  // Makes an object visible to scripts under a name.
  virtual void AddItem(const String& name, const Ref<IDispatch>& item, bool global) = 0;
};

// The variables object of one engine: it serves the bound action's variable namespace to scripts.
struct IVariablesScriptObject : virtual IInterface {
  KX_INTERFACE_NOGUID(IVariablesScriptObject)
  virtual void SetAction(const Ref<IZCAction>& action) = 0;
};

// What an engine class answers without an instance, and its constructor. The pool keeps these per language.
class TZCScriptEngineClassInfo {
 public:
  virtual ~TZCScriptEngineClassInfo() = default;
  virtual String EngineLanguage() const = 0;
  // Whether released engines of the class may be kept for reuse.
  virtual bool CanBeCached() const = 0;
  // The line that closes a generated procedure, and a generated function.
  virtual String GetScriptFooter() const = 0;
  virtual String GetScriptFunctionFooter() const = 0;
  // The first line of the procedure generated for an action script.
  virtual String GetScriptHeader(const String& procName, const Ref<IZCActionScriptParams>& params,
                                 bool disguiseVarParams) const = 0;
  // Procedure and function headers for a user-defined action's script; params holds the parameter names.
  virtual String GetActionDefScriptProcHeader(const String& procName, const String& methodPrefix,
                                              const TStrings* params) const = 0;
  virtual String GetActionDefScriptFunctionHeader(const String& procName, const String& methodPrefix,
                                                  const TStrings* params) const = 0;
  virtual String GetCommentToken() const = 0;
  // A new engine; an object without the engine interface makes the pool refuse it.
  virtual Ref<IInterface> Create() const = 0;
};
// Delphi's "class of TZCScriptEngine".
using TZCScriptEngineClass = const TZCScriptEngineClassInfo*;

// The base of every engine: the flags, the bound action, the lock flag and the objects every engine offers
// its scripts (its own variables object, when the variables object is registered, and the trigger files).
// The bound action is read from other threads (the pool's FindEngineForAction), so it is kept under a lock.
class KX_API TZCScriptEngine : public TInterfacedObject, public virtual IZCActionScriptEngine {
 public:
  TZCScriptEngine();
  ~TZCScriptEngine() override;

  // The engine's class record.
  virtual TZCScriptEngineClass EngineClass() const = 0;

  bool GetDisableDebugger() override { return FDisableDebugger.load(); }
  void SetDisableDebugger(bool value) override { FDisableDebugger.store(value); }
  bool GetDisableVariables() override { return FDisableVariables.load(); }
  void SetDisableVariables(bool value) override { FDisableVariables.store(value); }
  void Lock() override;
  void UnLock() override;
  bool GetLocked() override;
  // Also binds the variables object to the action.
  void SetAction(const Ref<IZCAction>& action) override;
  Ref<IZCAction> GetAction() override { return FAction.Get(); }
  bool GetCanCache() override { return EngineClass()->CanBeCached(); }
  String GetLanguage() override { return EngineClass()->EngineLanguage(); }

 protected:
  // To the bound action's messages; nothing without one.
  void SendLogMessage(const String& text, TStatusTag tag);
  const Ref<IVariablesScriptObject>& VariablesDisp() const { return FVariablesDisp; }
  const Ref<IZCTriggerFiles>& TriggerFilesDisp() const { return FTriggerFilesDisp; }

  Ref<IZCActionScript> FCurrentScript;  // the script being executed (breakpoints)
  String FErrorString;                  // the last error the engine reported
  Integer FErrorLine = 0;               // its 1-based line and character; 0 for none
  Integer FErrorChar = 0;

 private:
  std::atomic<bool> FDisableDebugger{false};
  std::atomic<bool> FDisableVariables{false};
  TLockedValue<Ref<IZCAction>> FAction;
  Ref<IVariablesScriptObject> FVariablesDisp;
  Ref<IZCTriggerFiles> FTriggerFilesDisp;
  bool FLocked = false;
  TCriticalSection FLock;  // guards FLocked
};

// Makes the class record of an engine class T, which provides the class's answers as static functions
// (EngineLanguage, CanBeCached, GetScriptFooter, ...) and returns ScriptEngineClassOf<T>() from EngineClass.
template <class T>
class TZCScriptEngineClassOf final : public TZCScriptEngineClassInfo {
 public:
  String EngineLanguage() const override { return T::EngineLanguage(); }
  bool CanBeCached() const override { return T::CanBeCached(); }
  String GetScriptFooter() const override { return T::GetScriptFooter(); }
  String GetScriptFunctionFooter() const override { return T::GetScriptFunctionFooter(); }
  String GetScriptHeader(const String& procName, const Ref<IZCActionScriptParams>& params,
                         bool disguiseVarParams) const override {
    return T::GetScriptHeader(procName, params, disguiseVarParams);
  }
  String GetActionDefScriptProcHeader(const String& procName, const String& methodPrefix,
                                      const TStrings* params) const override {
    return T::GetActionDefScriptProcHeader(procName, methodPrefix, params);
  }
  String GetActionDefScriptFunctionHeader(const String& procName, const String& methodPrefix,
                                          const TStrings* params) const override {
    return T::GetActionDefScriptFunctionHeader(procName, methodPrefix, params);
  }
  String GetCommentToken() const override { return T::GetCommentToken(); }
  Ref<IInterface> Create() const override { return Ref<IInterface>(static_cast<IInterface*>(New<T>())); }
};
template <class T>
TZCScriptEngineClass ScriptEngineClassOf() {
  static const TZCScriptEngineClassOf<T> info;
  return &info;
}

// The process-wide pool of engines: engine classes by language, engines handed out and idle ones kept.
struct IZCScriptEngineProvider : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCScriptEngineProvider)
  // Never nil: "No script engine registered for language : " + language, or "No script engine available for
  // language : " + language when the class makes no engine.
  virtual Ref<IZCActionScriptEngine> GetEngine(const String& language, bool forceNew) = 0;
  virtual void ReleaseEngine(const Ref<IZCActionScriptEngine>& engine, bool allowCache) = 0;
  // The busy engine bound to that very action; nil when none. Asked from other threads (terminate).
  virtual Ref<IZCActionScriptEngine> FindEngineForAction(const Ref<IZCAction>& action) = 0;
  // The first class of a language (ignoring ASCII case) wins. At start-up only.
  virtual void RegisterScriptEngine(TZCScriptEngineClass engineClass) = 0;
  virtual TZCScriptEngineClass GetEngineClass(const String& language) = 0;
  // Appends each registered class's language as the class spells it, in registration order.
  virtual void GetLanguages(TStrings* list) = 0;
};

// The header and footer texts of a language without an engine.
struct IZCScriptEngineHelper : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCScriptEngineHelper)
  // "" for a language without a registered class.
  virtual String GetScriptFooter(const String& language) = 0;
  virtual String GetScriptHeader(const String& language, const String& procName,
                                 const Ref<IZCActionScriptParams>& params, bool disguiseVarParams) = 0;
};

struct KX_API TCoreScripting {
  // The pool and the helper from the service registry, resolved on every call.
  static Ref<IZCScriptEngineProvider> Provider();
  static Ref<IZCScriptEngineHelper> Helper();
};

}  // namespace Kestrix
