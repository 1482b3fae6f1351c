#include "Core/Kestrix.Core.Startup.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "Core/Utils/Kestrix.Core.Utils.RegistryStore.h"
#include "RTL/Registry.h"

namespace Kestrix {

namespace {

// Identifies the scripting service in place; 0 while there is none.
UInt64 ScriptingSerial() { return TCoreIoC::RegistrationSerial<ICoreScriptingService>(); }

bool IsShutDownStep(TStartupStep step) { return step >= TStartupStep::ShutDownDispatchWrappers; }

}  // namespace

struct TStartupList::TData {
  struct TStep {
    TStartupStep Step;
    const char* Name;
    TStartupProc Proc;
    bool UsesScripting;
    bool Done = false;
    std::vector<UInt64> ScriptingRuns;  // the scripting services a scripting step ran for

    bool RanFor(UInt64 serial) const {
      return std::find(ScriptingRuns.begin(), ScriptingRuns.end(), serial) != ScriptingRuns.end();
    }
  };

  std::vector<TStep> Steps;
  std::recursive_mutex Lock;
  std::atomic<bool> Initialized{false};
  bool Sorted = false;
  bool Running = false;  // guards against a step that starts the list again

  void SortOnce() {
    if (Sorted) return;
    std::stable_sort(Steps.begin(), Steps.end(), [](const TStep& a, const TStep& b) { return a.Step < b.Step; });
    Sorted = true;
  }

  // Whether a scripting step has yet to run for the scripting service in place.
  bool ScriptingPending() const {
    UInt64 serial = 0;
    for (const TStep& s : Steps) {
      if (!s.UsesScripting || IsShutDownStep(s.Step)) continue;
      if (serial == 0 && (serial = ScriptingSerial()) == 0) return false;
      if (!s.RanFor(serial)) return true;
    }
    return false;
  }
};

TStartupList::TStartupList() : F(std::make_unique<TData>()) {}

TStartupList::~TStartupList() = default;

void TStartupList::Add(TStartupStep step, const char* name, TStartupProc proc, bool usesScripting) {
  std::lock_guard<std::recursive_mutex> guard(F->Lock);
  F->Steps.push_back({step, name, proc, usesScripting, false, {}});
  F->Sorted = false;
}

bool TStartupList::SetPending(TStartupStep step, bool pending) {
  std::lock_guard<std::recursive_mutex> guard(F->Lock);
  const bool was = F->Initialized.load(std::memory_order_relaxed);
  for (TData::TStep& s : F->Steps)
    if (s.Step == step && !s.UsesScripting) s.Done = !pending;
  if (pending) F->Initialized.store(false, std::memory_order_release);
  return was;
}

void TStartupList::RestoreInitialized(bool initialized) noexcept {
  std::lock_guard<std::recursive_mutex> guard(F->Lock);
  F->Initialized.store(initialized, std::memory_order_release);
}

void TStartupList::Init() {
  std::lock_guard<std::recursive_mutex> guard(F->Lock);
  if (F->Running) return;
  if (F->Initialized.load(std::memory_order_relaxed) && !F->ScriptingPending()) return;
  F->SortOnce();
  F->Running = true;
  try {
    for (TData::TStep& s : F->Steps) {
      if (IsShutDownStep(s.Step)) continue;
      if (s.UsesScripting) {
        // Asked at the step itself: an earlier step may have registered the service.
        const UInt64 serial = ScriptingSerial();
        // A service that comes back (a test's override ending) still holds what the step registered.
        if (serial == 0 || s.RanFor(serial)) continue;
        s.Proc();
        s.ScriptingRuns.push_back(serial);
        continue;
      }
      if (s.Done) continue;
      s.Proc();
      s.Done = true;
    }
  } catch (...) {
    F->Running = false;
    throw;
  }
  F->Running = false;
  F->Initialized.store(true, std::memory_order_release);
}

void TStartupList::ShutDown() {
  std::lock_guard<std::recursive_mutex> guard(F->Lock);
  if (!F->Initialized.load(std::memory_order_relaxed)) return;
  F->SortOnce();
  for (TData::TStep& s : F->Steps)
    if (IsShutDownStep(s.Step)) s.Proc();
}

bool TStartupList::Initialized() const noexcept { return F->Initialized.load(std::memory_order_acquire); }

namespace {

// Filled by static registrations while the library loads.
TStartupList& CoreSteps() {
  static TStartupList list;
  return list;
}

}  // namespace

TStartupRegistration::TStartupRegistration(TStartupStep step, const char* name, TStartupProc proc,
                                           bool usesScripting) noexcept {
  try {
    CoreSteps().Add(step, name, proc, usesScripting);
  } catch (...) {
    // Out of memory while the library loads: nothing sensible is left to do.
    std::terminate();
  }
}

namespace {

// The class library's registry accessor and its COM class registry (RTL/Registry.h, RTL/ComObj.h) stand on
// the registry store of the utility units, which lie below the start-up: it is joined to them here, with the
// COM classes, before any step that could create one from the store.
void InstallRegistryStore() { SetRegistryBackend(TRegistryStore::Backend()); }
KX_STARTUP_STEP(TStartupStep::ComClasses, InstallRegistryStore);

}  // namespace

void InitCore() { CoreSteps().Init(); }

namespace Testing {

TScopedPendingSteps::TScopedPendingSteps(std::initializer_list<TStartupStep> steps) : FSteps(steps) {
  FWasInitialized = CoreSteps().Initialized();
  for (TStartupStep step : FSteps) CoreSteps().SetPending(step, true);
}

TScopedPendingSteps::~TScopedPendingSteps() {
  for (TStartupStep step : FSteps) CoreSteps().SetPending(step, false);
  CoreSteps().RestoreInitialized(FWasInitialized);
}

}  // namespace Testing

void ShutDownCore() { CoreSteps().ShutDown(); }

bool CoreInitialized() noexcept { return CoreSteps().Initialized(); }

}  // namespace Kestrix
