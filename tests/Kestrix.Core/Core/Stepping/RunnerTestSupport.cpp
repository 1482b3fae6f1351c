/*
 * Implements the scripted action and the world that the runner tests build on. TRunWorld ties a
 * list, its project and a runner together, and Add hangs actions with a chosen outcome under the
 * list. When run, an action takes its context in StartAction, turns its outcome into a status in
 * DoExecute and drops the context in EndAction. Its events let a test on another thread see that
 * it is waiting and end that wait.
 */
#include "RunnerTestSupport.h"

#include "Core/Kestrix.Core.Startup.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.DependencyRunner.h"
#include "RTL/Reflection.h"

namespace Kestrix::Testing {

void TRunnerTestAction::StartAction(const Ref<IZCActionContext>& context) {
  FRunContext.Exchange(context);
  SetActionStatus(TZCActionStatus::bsReady);
  SetRunCount(GetRunCount() + 1);
}

bool TRunnerTestAction::DoExecute() {
  SetActionStatus(TZCActionStatus::bsRunning);
  // Stays false when Execute throws, so both handlers lead to bsError below and no exception
  // reaches the runner.
  bool result = false;
  try {
    result = Execute();
  } catch (const EFailAction& e) {
    // Sends the text unchanged, while other exceptions get a prefix: TRunOutcome::Raise gives
    // "Unhandled exception : 'x' is not a valid integer value".
    SendMessage(e.Message(), TStatusTag::Error);
  } catch (const Exception& e) {
    SendMessage(u"Unhandled exception : " + e.Message(), TStatusTag::Error);
  }
  SetActionStatus(result ? TZCActionStatus::bsCompleted : TZCActionStatus::bsError);
  return result;
}

void TRunnerTestAction::EndAction(bool) { FRunContext.Exchange(nullptr); }

void TRunnerTestAction::SendMessage(const String& text, TStatusTag tag) {
  // The local reference keeps the context alive during the call even if EndAction clears the field
  // meanwhile. Before StartAction and after EndAction there is no context and the text is dropped.
  if (Ref<IZCActionContext> context = FRunContext.Get()) context->SendMessage(Ref<IZCAction>(this), text, tag);
}

// Wakes an Execute that waits to be terminated; if none waits yet, the event stays set and the
// next such wait returns at once. StopSignalled does the same but counts apart, so a test can tell
// which request arrived.
void TRunnerTestAction::TerminateAction() {
  ++Terminations;
  Terminated.SetEvent();
}

void TRunnerTestAction::StopSignalled() {
  ++Stops;
  Terminated.SetEvent();
}

bool TRunnerTestAction::Execute() {
  ++Executions;
  switch (Outcome) {
    case TRunOutcome::Succeed:
      return true;
    case TRunOutcome::Fail:
      return false;
    case TRunOutcome::FailAction:
      throw EFailAction(u"the action failed");
    case TRunOutcome::Raise:
      throw EConvertError(u"'x' is not a valid integer value");
    case TRunOutcome::WaitUntilTerminated:
      // Asked for before Running is set, so a test woken by Running knows the request has been
      // made.
      SetCanTerminate(true);
      Running.SetEvent();
      // The limit keeps a lost request from hanging the test. A timeout fails the action just as a
      // terminate does, so only the counters tell the two apart.
      Terminated.WaitFor(10000);
      SetCanTerminate(false);
      Running.ResetEvent();
      return false;
    case TRunOutcome::WaitUntilReleased:
      Running.SetEvent();
      Released.WaitFor(10000);
      Running.ResetEvent();
      return true;
  }
  return false;
}

KX_REGISTER_CLASS(TRunnerTestAction, TZCAction) { c.Attribute<SerializeAsAttribute>(u"action.testrunner"); }
KX_ACTION_CLASS(TRunnerTestAction, {.ActionName = u"Runner Test Action"});

namespace {
void RegisterRunnerTestActions() { RegisterActionClass<TRunnerTestAction>(); }
}  // namespace
KX_STARTUP_STEP(TStartupStep::CoreActions, RegisterRunnerTestActions);

Ref<TStepper> NewStepper() { return Make<TStepper>(CreateCancellationToken()); }

TRunWorld::TRunWorld() {
  List->SetListName(u"Build");
  List->SetProject(Project);
  List->GetParameters()->SetParentNamespace(Project->Variables);
  // Last, so the runner receives a list that already has its name, project and parent namespace.
  Runner = NewRunner();
}

// Each call makes a new runner with its own dependency chain, but all of them share the world's
// stepper, list and project variables, and so the same counters.
Ref<TTargetRunner> TRunWorld::NewRunner() {
  auto runner = Make<TTargetRunner>(App, Stepper, nullptr, Make<TTargetDependencyChain>(), Project->Variables);
  runner->SetProject(Project);
  runner->SetTarget(List);
  return runner;
}

Ref<TRunnerTestAction> TRunWorld::Add(const String& description, TRunOutcome outcome, const Ref<IZCAction>& parent) {
  auto a = MakeAction<TRunnerTestAction>(description);
  a->Outcome = outcome;
  a->SetParent(parent ? parent : List->GetRootAction());
  a->SetRootObject(Ref<ISerializable>(Project.get()));  // actions find their project through it
  return a;
}

String TRunWorld::Var(const String& name) { return VarToStr(Project->Variables->GetVariableValue(name)); }

}  // namespace Kestrix::Testing
