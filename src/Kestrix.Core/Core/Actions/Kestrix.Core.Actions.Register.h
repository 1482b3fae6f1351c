// Makes the actions built into the core known to the action type registry, in their fixed order, with the
// property-inspector editors of the core's actions. The start-up list runs it once (step CoreActions); a second
// call does nothing, and a call after a failed one registers only what is still missing.
#pragma once

#include <memory>

namespace Kestrix {

void RegisterCoreActions();

// For tests: while it lives, RegisterCoreActions runs as on the process's first call, into the registries the
// test put in place; the process's state of the registration comes back at its end.
class TScopedCoreActionsRegistration {
 public:
  TScopedCoreActionsRegistration();
  ~TScopedCoreActionsRegistration();
  TScopedCoreActionsRegistration(const TScopedCoreActionsRegistration&) = delete;
  TScopedCoreActionsRegistration& operator=(const TScopedCoreActionsRegistration&) = delete;

 private:
  struct TSaved;
  std::unique_ptr<TSaved> FSaved;
};

}  // namespace Kestrix
