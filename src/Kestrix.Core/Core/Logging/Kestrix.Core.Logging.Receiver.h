// The log receiver: the one observer of a run that writes the run log. It listens to the application object's
// action channel on a thread of its own and turns each run record into one write of the log archive.
#pragma once

#include "RTL/SysUtils.h"

namespace Kestrix {

struct IZCLogArchive;
struct IZCApplicationInstance;
struct ICancellationToken;

struct IZCLogReceiver : virtual IInterface {
  KX_INTERFACE(IZCLogReceiver, "{FE3F7392-D8B9-470A-8F39-5DCD108E0A74}")
  // Records handled afterwards go to this archive; nothing is written while it is nil.
  virtual void SetArchive(const Ref<IZCLogArchive>& value) = 0;
  virtual Ref<IZCLogArchive> GetArchive() = 0;
  // False from a run's start record to its end record.
  virtual bool GetFinished() = 0;
  // Returns once the export marker of ASourceID has been handled, consuming it. Raises
  // EZCLogReceiverWaitEnded when ACancellationToken is signalled or the receiver goes first.
  virtual void WaitForExportReady(const String& ASourceID, const Ref<ICancellationToken>& ACancellationToken = {}) = 0;
  // Returns once every record posted before the call has been handled; on the main thread it keeps serving the
  // synchronize queue meanwhile. Call it before closing or replacing the archive.
  virtual void Flush() = 0;
};

class EZCLogReceiverWaitEnded : public Exception {
 public:
  using Exception::Exception;
  const char16_t* ClassName() const noexcept override { return u"EZCLogReceiverWaitEnded"; }
};

// A receiver bound to the application object (held weakly) on a threaded dispatcher subscribed to its action
// channel.
Ref<IZCLogReceiver> NewLogReceiver(const Ref<IZCApplicationInstance>& AApplicationInstance);

}  // namespace Kestrix
