// An action context for tests: it records every call in order, answers what the test set, and runs an
// action's scripts through the engine pool (the fake engines of FakeScriptEngine.h in tests) the way a run
// does: a blank script runs nothing, engine and script errors become Error messages of the action, and the
// engine goes back to the pool in every case.
#pragma once

#include <mutex>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"

namespace Kestrix::Testing {

struct TContextCall {
  String Operation;
  Ref<IZCAction> Action;  // nil for the operations without one
  String Text;            // the text, title, group, metric or script name passed
  Integer Number = 0;     // a percentage, an integer metric, a result (0 or 1), a depth
  TStatusTag Tag{};
};

class TRecordingActionContext : public TInterfacedObject, public virtual IZCActionContext {
 public:
  std::vector<TContextCall> Calls();
  // The texts of the Error messages sent, in order.
  std::vector<String> Errors();

  // What the context answers.
  Ref<IZCProject> Project;
  Ref<IZCApplicationInstance> ApplicationInstance;
  Ref<ITargetDependencyChain> DependencyChain;
  Ref<IStepper> Stepper;
  Ref<ITargetsRunning> RunningList;
  Ref<ITarget> CurrentActionList;
  String CurrentActionListID;
  bool EnableBreakPoints = false;
  bool DebuggerEnabled = false;  // engines run with the debugger off unless set
  bool IsAsync = false;
  bool BuildStopped = false;
  bool BuildStoppedResult = false;
  bool ExceptionOccurred = false;
  String GlobalScript;  // run ahead of every script
  // The run state's error message: the text of the last script that failed with one.
  String ErrorMessage;

  void SendProgress(const Ref<IZCAction>& action, const String& statusText, Integer percentage) override;
  void SendMessage(const Ref<IZCAction>& action, const String& text, TStatusTag tag) override;
  void SendMetricInt(const Ref<IZCAction>& action, const String& category, const String& metric, Int64 value,
                     bool singleton) override;
  void SendMetricString(const Ref<IZCAction>& action, const String& category, const String& metric,
                        const String& value, bool singleton) override;
  void SendActionGroupEndMessage(const Ref<IZCAction>& action, bool result) override;
  void SendActionPausingMessage(const Ref<IZCAction>& action) override;
  void SendActionContinuingMessage(const Ref<IZCAction>& action) override;
  void SendSetLogTitleMessage(const String& text) override;
  void SendSetActionLogTitleMessage(const Ref<IZCAction>& action, const String& title) override;
  void SendExportLogMessage() override;
  void SendStartMessageGroup(const Ref<IZCAction>& action, const String& groupName, TMessageGroupType groupType,
                             TStatusTag tag) override;
  void SendEndMessageGroup(const Ref<IZCAction>& action, TStatusTag tag) override;
  Ref<IZCProject> GetProject() override;
  Ref<IZCApplicationInstance> GetApplicationInstance() override;
  Ref<ITargetDependencyChain> GetDependencyChain() override;
  Ref<IStepper> GetStepper() override;
  Ref<ITargetsRunning> GetRunningList() override;
  bool GetEnableBreakPoints() override;
  bool ExecuteScript(const Ref<IZCAction>& action, const String& scriptName, Variant& scriptResult) override;
  void Synchronize(const TSynchronizeMethod& method) override;
  String GetCurrentActionListID() override;
  bool GetIsAsync() override;
  void LockObject(const String& name) override;
  void UnLockObject(const String& name) override;
  Ref<ITarget> GetCurrentActionList() override;
  bool GetBuildStoppedResult() override;
  bool GetBuildStopped() override;
  bool GetExceptionOccurred() override;
  Integer GetCallDepth() override;
  void SetCallDepth(Integer value) override;

 private:
  void Record(const String& operation, const Ref<IZCAction>& action, const String& text = String(),
              Integer number = 0, TStatusTag tag = TStatusTag::Information);

  std::mutex FLock;
  std::vector<TContextCall> FCalls;
  std::vector<String> FGroups;
  Integer FCallDepth = 0;
};

}  // namespace Kestrix::Testing
