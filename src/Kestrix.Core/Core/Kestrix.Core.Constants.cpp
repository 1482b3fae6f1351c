/*
 * Keeps one process-wide flag, false until set, in an atomic that threads may share.
 */
#include "Core/Kestrix.Core.Constants.h"

#include <atomic>

namespace Kestrix {

namespace {
std::atomic<bool> gIsIDE{false};
}

void SetIsIDE(bool Value) { gIsIDE.store(Value, std::memory_order_release); }

bool _ISIDE() { return gIsIDE.load(std::memory_order_acquire); }

}  // namespace Kestrix
