// Watching a started program for an error dialog that nobody will answer.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

enum class TZCDialogState { dsNoDialog = 0, dsDialogClosed = 1, dsDialogKilled = 2 };

struct IZCDialogMonitor : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCDialogMonitor)
  // True while the watched process has not been seen to end.
  virtual bool GetIsMonitoring() = 0;
  virtual TZCDialogState GetDialogState() = 0;
  virtual String GetDialogText() = 0;
};

// A monitor for the process; one that cannot be watched (gone, or not ours) reports not monitoring.
Ref<IZCDialogMonitor> CreateDialogMonitor(Integer processId);

}  // namespace Kestrix
