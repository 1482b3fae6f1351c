// The host wrapper of one script engine instance: the script text and language, open and close, calls of the
// loaded script's functions by name, expressions, syntax checks and interrupts, and the user-variable lookups
// it answers through its owner's callbacks. The site (Kestrix.ActiveScripting.ScriptSite) talks to the
// language's back-end.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "ActiveScripting/Kestrix.ActiveScripting.UserVarWrapper.h"
#include "RTL/WeakReference.h"
#include "RTL/Classes.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

class TKestrixActiveScriptSite;
struct IZCAction;

// The owner's error handler: the error with 1-based character and line (0: unknown).
using TScriptErrorHandler =
    std::function<void(const TScriptErrorInfo& error, Integer charNo, Integer lineNo, bool& handled)>;

class TKestrixActiveScriptingEngine : public TNonReferenceCountedObject, public virtual IKestrixActiveScriptingControl {
 public:
  TKestrixActiveScriptingEngine();
  ~TKestrixActiveScriptingEngine() override;
  TKestrixActiveScriptingEngine(const TKestrixActiveScriptingEngine&) = delete;
  TKestrixActiveScriptingEngine& operator=(const TKestrixActiveScriptingEngine&) = delete;

  // Tests put another back-end in place; the next open uses it.
  void SetBackendFactory(TScriptBackendFactory factory);

  // Another language closes an open script, keeping its items: the next use opens the new language.
  void SetLanguage(const String& value);
  String GetLanguage() override { return FLanguage; }
  String GetScriptText() const { return FScript.Text(); }
  const TStrings& GetScriptLines() const { return FScript; }
  // Assigns only a different text; an open engine closes and reopens at once.
  void SetScriptText(const String& text);
  bool GetActive() const { return FActive; }
  void SetActive(bool value);

  void AddItem(const String& name, const Ref<IDispatch>& dispatch, bool global);
  void RemoveItem(const String& name);
  void RemoveItems(std::span<const String> names);
  // A non-global item whose object is the object's dispatch wrapper.
  void AddObjectToScript(TObject* object, const String& name);

  // Opens if closed, then calls the function with the arguments as the callers pass them: the last first.
  void DispatchMethod(const String& name, std::span<Variant> args, Variant& result);
  void CallNoParamsMethod(const String& name, Variant& result);
  void Run(Variant& result);
  void Evaluate(const String& expression, Variant& result);
  // Compiles the text without running it. Line 1-based, character 0-based; true: no error.
  bool CheckSyntax(const String& scriptText, Integer& errLine, Integer& errChar, String& errMessage);
  // From another thread while a script runs.
  void InterruptScript();
  // Items and user variables forgotten, closed, text cleared.
  void Reset();
  // Done with a run: as Reset, except that an open script is kept, with the text and the open's own items, for
  // the next run of the same text when its site can keep it (the next open then takes it up instead of making
  // it anew: the run finds it as a new open would make it).
  void Park();
  // Done with a run whose owner keeps its items for the next run: true when the open script stays open for it
  // as it is; false, with nothing changed, when it cannot (the owner parks or resets then).
  bool Settle();

  bool GetDisableDebugger() const;
  void SetDisableDebugger(bool value);
  bool RunFailed() const { return FRunFailed; }
  bool Running() const { return FRunning.load(); }

  // The owner's handlers.
  TScriptErrorHandler OnError;
  std::function<Integer(const String& name)> OnGetUserVarID;
  std::function<Variant(const String& name, Integer id)> OnGetUserVar;
  std::function<void(const String& name, Integer id, const Variant& value)> OnSetUserVar;
  std::function<std::vector<Integer>()> OnGetBreakPoints;
  // The action the scripts run for (nil: none); its run's terminate event also stops them.
  std::function<Ref<IZCAction>()> OnGetAction;

  // IKestrixActiveScriptingControl
  String InternalGetScriptText() override;
  void ScriptError(const TScriptErrorInfo& error) override;
  Variant GetUserVar(Integer id) override;
  HRESULT SetUserVar(Integer id, const Variant& value) override;
  Integer GetUserVarID(const String& name) override;
  std::vector<Integer> GetBreakPoints() override;

 private:
  void DoOpen();
  void OpenSite();  // inside a run
  void DoClose();
  void CallFunction(const String& name, std::span<Variant> naturalArgs, Variant& result);
  // Runs work with the running flag set; an interrupt reaches the back-end only inside.
  void Running(const std::function<void()>& work);

  bool FActive = false;
  TStringList FScript;
  String FLanguage = u"JavaScript";
  Ref<TKestrixActiveScriptSite> FSite;
  std::vector<std::pair<String, Integer>> FUserVars;
  bool FUsesProcessed = false;
  bool FHasUnits = false;  // the text includes files
  TStringList FTheScript;
  String FTheScriptText;  // FTheScript's text while FUsesProcessed: each open of a parked script compares it
  bool FRunFailed = false;
  std::atomic<bool> FRunning{false};
  std::atomic<bool> FInterrupted{false};
  std::mutex FRunLock;  // the running flag against an interrupt from another thread
  // What the running script's waits end on: the bound action's run event (its terminate token's) while the
  // action executes, set by the terminate that comes with an interrupt; else the engine's own event, set by
  // the interrupt. Valid while running.
  TEvent FOwnInterrupt{true, false};
  TEvent* FInterruptEvent = nullptr;
};

}  // namespace Kestrix
