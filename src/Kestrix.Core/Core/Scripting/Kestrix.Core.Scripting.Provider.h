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

}  // namespace Kestrix
