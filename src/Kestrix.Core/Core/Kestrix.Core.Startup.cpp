#include "Core/Kestrix.Core.Startup.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace Kestrix {
namespace {

struct TStep {
  TStartupStep Step;
  const char* Name;
  TStartupProc Proc;
  bool Done = false;
};

// Filled by static registrations while the library loads (one thread), read under StartupLock afterwards.
std::vector<TStep>& Steps() {
  static std::vector<TStep> steps;
  return steps;
}

std::recursive_mutex& StartupLock() {
  static std::recursive_mutex lock;
  return lock;
}

std::atomic<bool> GInitialized{false};
bool GSorted = false;
bool GRunning = false;  // guards against a step that calls InitCore again

void SortOnce() {
  if (GSorted) return;
  std::stable_sort(Steps().begin(), Steps().end(),
                   [](const TStep& a, const TStep& b) { return a.Step < b.Step; });
  GSorted = true;
}

}  // namespace

TStartupRegistration::TStartupRegistration(TStartupStep step, const char* name, TStartupProc proc) noexcept {
  try {
    Steps().push_back({step, name, proc});
  } catch (...) {
    // Out of memory while the library loads: nothing sensible is left to do.
    std::terminate();
  }
}

void InitCore() {
  if (GInitialized.load(std::memory_order_acquire)) return;
  std::lock_guard<std::recursive_mutex> guard(StartupLock());
  if (GInitialized.load(std::memory_order_relaxed) || GRunning) return;
  SortOnce();
  GRunning = true;
  try {
    for (TStep& s : Steps()) {
      if (s.Done || s.Step >= TStartupStep::ShutDownDispatchWrappers) continue;
      s.Proc();
      s.Done = true;
    }
  } catch (...) {
    GRunning = false;
    throw;
  }
  GRunning = false;
  GInitialized.store(true, std::memory_order_release);
}

void ShutDownCore() {
  std::lock_guard<std::recursive_mutex> guard(StartupLock());
  if (!GInitialized.load(std::memory_order_relaxed)) return;
  for (TStep& s : Steps())
    if (s.Step >= TStartupStep::ShutDownDispatchWrappers) s.Proc();
}

bool CoreInitialized() noexcept { return GInitialized.load(std::memory_order_acquire); }

}  // namespace Kestrix
