/*
 * Keeps the one process-wide context, made on first use under a lock, and hands it to the
 * scripting service as a startup step.
 */
#include "Core/Kestrix.Core.AmbrelContext.h"

#include <mutex>

#include "Core/Kestrix.Core.AmbrelContextImpl.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"

namespace Kestrix {

namespace {

struct TContextSlot {
  std::mutex Lock;
  Ref<IAmbrelContext> Context;
};

TContextSlot& Slot() {
  // A function-local static is built on first use, so callers do not depend on the order in which
  // static objects are initialised.
  static TContextSlot slot;
  return slot;
}

// InitCore's last step: from here on every script engine shows the context as "Ambrel".
void Register() { CoreScriptingService()->RegisterGlobalObject(u"Ambrel", Ref<IDispatch>(AmbrelContext())); }
KX_STARTUP_SCRIPTING_STEP(TStartupStep::BuildServerContext, Register);

}  // namespace

Ref<IAmbrelContext> AmbrelContext() {
  TContextSlot& slot = Slot();
  std::lock_guard g(slot.Lock);
  if (!slot.Context) slot.Context = Make<TZCAmbrelContext>();
  return slot.Context;
}

void ShutDownAmbrelContext() {
  // Declared before the guard so that it is destroyed after the lock is released; dropping the
  // last reference then never runs a destructor under the lock.
  Ref<IAmbrelContext> dropped;
  TContextSlot& slot = Slot();
  std::lock_guard g(slot.Lock);
  dropped.swap(slot.Context);
}

}  // namespace Kestrix
