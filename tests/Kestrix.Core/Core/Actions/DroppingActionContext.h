// An action context that drops every record and answers empty values: for benchmarks and fuzz targets that
// measure or shake the action's own side of a message.
#pragma once

#include <atomic>

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/Kestrix.Core.Interfaces.h"

namespace Kestrix::Testing {

// Holds no state but the counter, so one instance can serve many actions in a loop. Code run
// against it has to cope with a null project, application, stepper and running list, since the
// getters give nothing else.
class TDroppingActionContext : public TInterfacedObject, public virtual IZCActionContext {
 public:
  // Atomic, so calls from several threads are all counted. Only SendMessage adds to it; metrics,
  // progress and group messages leave it alone.
  std::atomic<Integer> Messages{0};  // SendMessage calls, so the work cannot be optimised away

  void SendProgress(const Ref<IZCAction>&, const String&, Integer) override {}
  void SendMessage(const Ref<IZCAction>&, const String&, TStatusTag) override { ++Messages; }
  void SendMetricInt(const Ref<IZCAction>&, const String&, const String&, Int64, bool) override {}
  void SendMetricString(const Ref<IZCAction>&, const String&, const String&, const String&, bool) override {}
  void SendActionGroupEndMessage(const Ref<IZCAction>&, bool) override {}
  void SendActionPausingMessage(const Ref<IZCAction>&) override {}
  void SendActionContinuingMessage(const Ref<IZCAction>&) override {}
  void SendSetLogTitleMessage(const String&) override {}
  void SendSetActionLogTitleMessage(const Ref<IZCAction>&, const String&) override {}
  void SendExportLogMessage() override {}
  void SendStartMessageGroup(const Ref<IZCAction>&, const String&, TMessageGroupType, TStatusTag) override {}
  void SendEndMessageGroup(const Ref<IZCAction>&, TStatusTag) override {}
  Ref<IZCProject> GetProject() override { return nullptr; }
  Ref<IZCApplicationInstance> GetApplicationInstance() override { return nullptr; }
  Ref<ITargetDependencyChain> GetDependencyChain() override { return nullptr; }
  Ref<IStepper> GetStepper() override { return nullptr; }
  Ref<ITargetsRunning> GetRunningList() override { return nullptr; }
  bool GetEnableBreakPoints() override { return false; }
  // Reports success without writing the Variant, so a caller reads back whatever it had put there
  // before the call.
  bool ExecuteScript(const Ref<IZCAction>&, const String&, Variant&) override { return true; }
  // Runs the method at once on the calling thread, with no hand-over to another one. An empty
  // method is skipped.
  void Synchronize(const TSynchronizeMethod& method) override {
    if (method) method();
  }
  String GetCurrentActionListID() override { return String(); }
  bool GetIsAsync() override { return false; }
  // Takes no lock, so two actions naming the same object are not kept apart under this context.
  void LockObject(const String&) override {}
  void UnLockObject(const String&) override {}
  Ref<ITarget> GetCurrentActionList() override { return nullptr; }
  bool GetBuildStoppedResult() override { return false; }
  bool GetBuildStopped() override { return false; }
  bool GetExceptionOccurred() override { return false; }
  Integer GetCallDepth() override { return 0; }
  // The value is discarded: GetCallDepth still answers 0 afterwards, so nested calls never appear
  // to get deeper.
  void SetCallDepth(Integer) override {}
};

}  // namespace Kestrix::Testing
