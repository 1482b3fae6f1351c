#include "Core/Scripting/Kestrix.Core.Scripting.Provider.h"

#include <algorithm>

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Types.h"
#include "RTL/Classes.h"

namespace Kestrix {

TZCScriptEngineProvider::~TZCScriptEngineProvider() {
  std::vector<Ref<IZCActionScriptEngine>> free, busy;
  {
    TLockGuard hold(FLock);
    free.swap(FFreeEngines);
    busy.swap(FBusyEngines);
  }
  // The engines go outside the lock: an engine's destructor may call back into the pool.
}

void TZCScriptEngineProvider::RegisterScriptEngine(TZCScriptEngineClass engineClass) {
  if (!engineClass) return;
  const String key = LowerCase(engineClass->EngineLanguage());
  for (const auto& entry : FScriptEngineClasses)
    if (entry.first == key) return;  // the first registration of a language wins
  FScriptEngineClasses.emplace_back(key, engineClass);
}

TZCScriptEngineClass TZCScriptEngineProvider::GetEngineClass(const String& language) {
  // The keys are lower case already: folding the language as SameText does finds the same one, without a copy.
  for (const auto& entry : FScriptEngineClasses)
    if (SameText(entry.first, language)) return entry.second;
  return nullptr;
}

void TZCScriptEngineProvider::GetLanguages(TStrings* list) {
  for (const auto& entry : FScriptEngineClasses) list->Add(entry.second->EngineLanguage());
}

Ref<IZCActionScriptEngine> TZCScriptEngineProvider::GetEngine(const String& language, bool forceNew) {
  Ref<IZCActionScriptEngine> result;
  {
    TLockGuard hold(FLock);
    TZCScriptEngineClass engineClass = GetEngineClass(language);
    if (!engineClass) throw Exception(u"No script engine registered for language : " + language);
    if (!forceNew && engineClass->CanBeCached()) {
      auto it = std::find_if(FFreeEngines.begin(), FFreeEngines.end(), [&](const Ref<IZCActionScriptEngine>& e) {
        return IsScriptLanguage(e->GetLanguage(), language);
      });
      if (it != FFreeEngines.end()) {
        result = std::move(*it);
        FFreeEngines.erase(it);
      }
    }
    if (!result) result = Supports<IZCActionScriptEngine>(engineClass->Create());
    // A class that made no engine leaves nothing behind: a nil entry would break every later walk of the list.
    if (result) FBusyEngines.push_back(result);
  }
  if (!result) throw Exception(u"No script engine available for language : " + language);
  result->EngineAllocated();
  return result;
}

void TZCScriptEngineProvider::ReleaseEngine(const Ref<IZCActionScriptEngine>& engine, bool allowCache) {
  if (!engine) return;
  Ref<IZCActionScriptEngine> held = engine;  // the busy list may hold the last reference but one
  TLockGuard hold(FLock);
  auto it = std::find(FBusyEngines.begin(), FBusyEngines.end(), engine);
  if (it != FBusyEngines.end()) FBusyEngines.erase(it);
  engine->SetAction(nullptr);
  engine->SetDisableDebugger(false);
  engine->SetDisableVariables(false);
  engine->EngineReleased();
  if (allowCache && engine->GetCanCache() && FFreeEngines.size() < cMaxFreeEngines) FFreeEngines.push_back(engine);
}

Ref<IZCActionScriptEngine> TZCScriptEngineProvider::FindEngineForAction(const Ref<IZCAction>& action) {
  TLockGuard hold(FLock);
  // A running engine first: the action may keep another, idle, for its next run (TKeptScriptEngines).
  Ref<IZCActionScriptEngine> found;
  for (const auto& engine : FBusyEngines)
    if (engine->GetAction() == action) {
      if (engine->IsRunning()) return engine;
      if (!found) found = engine;
    }
  return found;
}

size_t TZCScriptEngineProvider::FreeCount() {
  TLockGuard hold(FLock);
  return FFreeEngines.size();
}

size_t TZCScriptEngineProvider::BusyCount() {
  TLockGuard hold(FLock);
  return FBusyEngines.size();
}

// ---- Engines kept between an action's runs ------------------------------------------------------------------

namespace {
thread_local TKeptScriptEngines* tKeptEngines = nullptr;
}  // namespace

TKeptScriptEngines::TKeptScriptEngines() : FOuter(tKeptEngines) { tKeptEngines = this; }

TKeptScriptEngines::~TKeptScriptEngines() {
  tKeptEngines = FOuter;
  for (TKept& kept : FKept) GiveBack(kept);
}

void TKeptScriptEngines::GiveBack(TKept& kept) noexcept {
  try {
    FPool->ReleaseEngine(kept.Engine, true);
  } catch (...) {
    // The pool only takes the engine back here.
  }
}

Ref<IZCActionScriptEngine> TKeptScriptEngines::Take(IZCAction* action, const String& language) {
  TKeptScriptEngines* scope = tKeptEngines;
  if (!scope || !action) return nullptr;
  for (auto it = scope->FKept.begin(); it != scope->FKept.end(); ++it) {
    if (it->Action != action || !IsScriptLanguage(it->Language, language)) continue;
    Ref<IZCActionScriptEngine> engine = std::move(it->Engine);
    scope->FKept.erase(it);
    return engine;
  }
  return nullptr;
}

bool TKeptScriptEngines::Keep(const Ref<IZCActionScriptEngine>& engine) {
  TKeptScriptEngines* scope = tKeptEngines;
  if (!scope || !engine) return false;
  Ref<IZCAction> action = engine->GetAction();
  if (!action) return false;
  // The process's one pool, which the engine came from: looked up once a scope.
  if (!scope->FPool) scope->FPool = TCoreScripting::Provider();
  if (scope->FKept.size() >= cMaxKept) {
    TKept oldest = std::move(scope->FKept.front());
    scope->FKept.erase(scope->FKept.begin());
    scope->GiveBack(oldest);
  }
  scope->FKept.push_back({engine, action.get(), engine->GetLanguage()});
  return true;
}

namespace {
void RegisterTypes() { TCoreIoCRegister::RegisterType<IZCScriptEngineProvider, TZCScriptEngineProvider>(true); }
}  // namespace
KX_STARTUP_STEP(TStartupStep::ScriptEngineProvider, RegisterTypes);

}  // namespace Kestrix
