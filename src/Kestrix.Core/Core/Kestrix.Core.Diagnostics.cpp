#include "Core/Kestrix.Core.Diagnostics.h"

#include <mutex>

namespace Kestrix {

namespace {
struct TLogSlot {
  std::mutex Lock;
  Ref<ILogger> Log = Make<TNullLogger>();
};

TLogSlot& Slot() {
  static TLogSlot slot;  // released when the library is unloaded
  return slot;
}
}  // namespace

Ref<ILogger> TDiagnostics::Log() {
  TLogSlot& s = Slot();
  std::lock_guard<std::mutex> g(s.Lock);
  return s.Log;
}

void TDiagnostics::SetLog(Ref<ILogger> logger) {
  if (!logger) logger = Make<TNullLogger>();
  TLogSlot& s = Slot();
  std::unique_lock<std::mutex> g(s.Lock);
  s.Log.swap(logger);
  g.unlock();
  // The previous logger is released outside the lock, in case it logs while it closes.
}

}  // namespace Kestrix
