// The process debug manager of the script hosts. This platform has none, so debugging is silently off: no
// debug documents, source cookie 0, the site's debug callbacks answer E_FAIL and no break point is planted.
#pragma once

#include "RTL/WeakReference.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

// Nil: no process debug manager is available.
Ref<IInterface> GetPDM();
TCriticalSection& PDMLock();
// Nil while GetPDM gives nil.
Ref<IInterface> GetDebugApplication();

}  // namespace Kestrix
