// The process-wide back-pressure rule of the message bus: while 100 or more messages wait in the
// dispatchers of the process, producers other than the main thread are held back until the count falls to 50.
#pragma once

#include "RTL/SyncObjs.h"

namespace Kestrix {

class TMessagingControl {
 public:
  static constexpr Integer cBlockQueueDepth = 100;    // producers start waiting at this depth
  static constexpr Integer cUnblockQueueDepth = 50;   // and resume at this one
  static constexpr Cardinal cPushbackTimeout = 600000;  // ms a producer waits at most

  // Holds a producer that is not the main thread back while the depth is at the blocking level; after the
  // time limit the signal is set so that no producer stays blocked.
  static void PushbackIfNeeded();
  static void IncrementGlobalQueueDepth();
  static void DecrementGlobalQueueDepth();
  static Integer GetGlobalQueueDepth();
  // Waits until no message waits in any dispatcher of the process, so that what a run posted is handled
  // before what comes next.
  static void WaitUntilDrained();

  // The wait limit of PushbackIfNeeded; cPushbackTimeout unless changed (tests shorten it).
  static Cardinal GetPushbackTimeout();
  static void SetPushbackTimeout(Cardinal milliseconds);
};

}  // namespace Kestrix
