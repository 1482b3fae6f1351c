/*
 * Gives nil for both debugger lookups, each made under the one lock that PDMLock creates on first
 * use.
 */
#include "ActiveScripting/Kestrix.ActiveScripting.Global.h"

namespace Kestrix {

Ref<IInterface> GetPDM() {
  TLockGuard hold(PDMLock());
  return nullptr;
}

TCriticalSection& PDMLock() {
  static TCriticalSection lock;
  return lock;
}

Ref<IInterface> GetDebugApplication() {
  TLockGuard hold(PDMLock());
  return nullptr;
}

}  // namespace Kestrix
