// The process-wide pool of script engines: the engine class of each language, the engines handed out and
// at most four idle ones kept for reuse.
#pragma once

#include <vector>

#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"

namespace Kestrix {

// GetEngine, ReleaseEngine and FindEngineForAction are serialised by one lock: runners of parallel branches,
// the host and a terminating thread call them. The class list takes no lock; it is filled at start-up,
// before any script runs.
class KX_API TZCScriptEngineProvider : public TInterfacedObject, public virtual IZCScriptEngineProvider {
 public:
  static constexpr size_t cMaxFreeEngines = 4;

  ~TZCScriptEngineProvider() override;

  Ref<IZCActionScriptEngine> GetEngine(const String& language, bool forceNew) override;
  void ReleaseEngine(const Ref<IZCActionScriptEngine>& engine, bool allowCache) override;
  Ref<IZCActionScriptEngine> FindEngineForAction(const Ref<IZCAction>& action) override;
  void RegisterScriptEngine(TZCScriptEngineClass engineClass) override;
  TZCScriptEngineClass GetEngineClass(const String& language) override;
  void GetLanguages(TStrings* list) override;

  // For tests and diagnostics: how many engines are idle and busy.
  size_t FreeCount();
  size_t BusyCount();

 private:
  TCriticalSection FLock;
  std::vector<Ref<IZCActionScriptEngine>> FFreeEngines;
  std::vector<Ref<IZCActionScriptEngine>> FBusyEngines;
  std::vector<std::pair<String, TZCScriptEngineClass>> FScriptEngineClasses;  // lower-cased language, class
};

// The engines a runner's actions keep bound between their runs: an action run again and again (in a loop)
// finds its engine, its open script and its objects as the run before left them, instead of giving the engine
// back and binding it anew each time. One is current on each thread while a runner runs there; an action run
// outside any (design time, tests) gives its engine back as before. At most cMaxKept are kept, the oldest
// going back first; all go back to their pool when the scope ends.
class KX_API TKeptScriptEngines {
 public:
  static constexpr size_t cMaxKept = 4;

  TKeptScriptEngines();
  ~TKeptScriptEngines();
  TKeptScriptEngines(const TKeptScriptEngines&) = delete;
  TKeptScriptEngines& operator=(const TKeptScriptEngines&) = delete;

  // The engine of that language the current scope keeps bound to the action, taken out of it; nil if none.
  static Ref<IZCActionScriptEngine> Take(IZCAction* action, const String& language);
  // Keeps a bound engine, which SettleRun found fit, in the current scope; false when there is none.
  static bool Keep(const Ref<IZCActionScriptEngine>& engine);

 private:
  // The action and language as the engine had them when kept: it stays bound to them until it goes back.
  struct TKept {
    Ref<IZCActionScriptEngine> Engine;
    IZCAction* Action;
    String Language;
  };
  void GiveBack(TKept& kept) noexcept;

  TKeptScriptEngines* FOuter;
  Ref<IZCScriptEngineProvider> FPool;  // the pool the engines go back to, found at the first Keep
  std::vector<TKept> FKept;
};

}  // namespace Kestrix
