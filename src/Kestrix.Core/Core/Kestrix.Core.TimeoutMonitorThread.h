// A one-shot timer thread for unattended runs: it tells its target when the target's number of minutes has
// passed, unless it is stopped first.
#pragma once

#include <memory>

#include "RTL/System.h"

namespace Kestrix {

struct IZCTimeoutTarget : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCTimeoutTarget)
  virtual Integer GetTimeoutMinutes() = 0;
  virtual void TimedOut() = 0;
};

// Starts at once; freed by its owner (freeing stops it and waits for it to end).
class TTimeoutMonitorThread : public TObject {
 public:
  explicit TTimeoutMonitorThread(const Ref<IZCTimeoutTarget>& target);
  ~TTimeoutMonitorThread() override;
  // Stops the thread: a waiting thread wakes and ends without notifying.
  void DoTerminate();
  bool Finished() const;
  void WaitFor();

 private:
  struct TState;
  std::shared_ptr<TState> F;
};

}  // namespace Kestrix
