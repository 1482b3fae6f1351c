#include "Core/Kestrix.Core.Diagnostics.h"

#include "RTL/SyncObjs.h"

namespace Kestrix {

namespace {
TLockedValue<Ref<ILogger>>& Slot() {
  static TLockedValue<Ref<ILogger>> slot(Make<TNullLogger>());  // released when the library is unloaded
  return slot;
}
}  // namespace

Ref<ILogger> TDiagnostics::Log() { return Slot().Get(); }

void TDiagnostics::SetLog(Ref<ILogger> logger) {
  if (!logger) logger = Make<TNullLogger>();
  // The previous logger is released outside the lock, in case it logs while it closes.
  Slot().Exchange(std::move(logger));
}

}  // namespace Kestrix
