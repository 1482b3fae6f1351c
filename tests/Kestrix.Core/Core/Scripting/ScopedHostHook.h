// A host hook of the script functions set for a scope.
#pragma once

#include <atomic>

namespace Kestrix::Testing {

// Puts a function into a host hook slot for a scope; the slot's previous value comes back after.
template <class F>
class TScopedHostHook {
 public:
  TScopedHostHook(std::atomic<F>& slot, F value) : FSlot(slot), FPrevious(slot.exchange(value)) {}
  ~TScopedHostHook() { FSlot.store(FPrevious); }
  TScopedHostHook(const TScopedHostHook&) = delete;
  TScopedHostHook& operator=(const TScopedHostHook&) = delete;

 private:
  std::atomic<F>& FSlot;
  F FPrevious;
};

}  // namespace Kestrix::Testing
