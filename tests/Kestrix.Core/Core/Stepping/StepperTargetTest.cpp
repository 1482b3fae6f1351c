/*
 * Checks the command loop of a stepper target and how a nesting target passes requests on.
 * TCountingTarget replaces the handlers with counters and feeds the loop from a queue, which shows
 * when the loop waits, runs, stops or calls back. TTestNested puts an outer target around a real
 * runner from TRunWorld to show which requests get through and when the completion hook is called.
 * The loop runs on the calling thread except in the last test, where a second thread has to
 * interrupt a waiting action.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.StepperTarget.Base.h"

#include <thread>

#include "Core/Stepping/Kestrix.Core.Stepping.StepperTarget.Nested.h"
#include "RunnerTestSupport.h"

namespace Kestrix::Testing {
namespace {

// A target whose handlers only count; its commands come from a queue the test fills.
class TCountingTarget : public TStepperTarget {
 public:
  TCountingTarget() : TStepperTarget(nullptr) {}
  std::vector<TSteppingCommand> Queue;
  Integer Waits = 0, Runs = 0, Stops = 0;
  bool Raise = false;

  void SetRunResult(bool value) { FRunResult = value; }
  void SetList(const Ref<ITarget>& list) { FTarget = list; }
  Ref<ITargetRunnerStateSetter> State() { return FState; }

  // Goes to the front, so it is taken before the commands a test has queued.
  void SendRunCommand() override { Queue.insert(Queue.begin(), TSteppingCommand::Run); }
  void SendStepOverCommand() override {}
  void SendStepIntoCommand() override {}
  void HandleInteruptWithStop(const Ref<IStepper>&) override {
    ++Stops;
    FState->SetTo(TTargetState::asInteruptStopped);
  }
  void InteruptWithPause() override {}
  void InteruptWithStop() override {}
  void InteruptWithTerminateAction() override {}
  void InteruptWithSkipPauseInterval() override {}
  TSteppingCommand WaitForCommand() override {
    ++Waits;
    // An empty queue answers Stop, so a loop that asks more often than expected ends instead of
    // blocking the test.
    TSteppingCommand c = Queue.empty() ? TSteppingCommand::Stop : Queue.front();
    if (!Queue.empty()) Queue.erase(Queue.begin());
    return c;
  }
  bool TrySetNextActionToFirstAction() override { return false; }

 protected:
  // Leaves the target paused with a next action, the state in which the loop has to ask for
  // another command. HandleCommandRun, in contrast, sets it to stopped and so lets the loop end.
  void HandleCommandRunFrom(const Ref<IStepper>&, const Ref<IZCAction>& action) override {
    // Thrown before the state is touched, so a test can see afterwards whether anything else
    // changed it.
    if (Raise) throw Exception(u"handler failed");
    FState->SetNextAction(action);  // not finished: there is more to run
    FState->SetTo(TTargetState::asPaused);
  }
  void HandleCommandRun(const Ref<IStepper>&) override {
    ++Runs;
    FState->SetTo(TTargetState::asStopped);
  }
  void HandleCommandStepOverFrom(const Ref<IStepper>&, const Ref<IZCAction>&) override {}
  void HandleCommandStepIntoFrom(const Ref<IStepper>&, const Ref<IZCAction>&) override {}
  void HandleCommandStepOver(const Ref<IStepper>&) override {}
  void HandleCommandStepInto(const Ref<IStepper>&) override {}
};

TEST(StepperTarget, AListWithoutActionsCompletesAndStillCallsBack) {
  TRunWorld world;
  Integer callbacks = 0;
  world.Runner->OnProcessCommandsComplete = [&](const Ref<IStepperTarget>& t, const Ref<ISteppingTargetState>& s) {
    ++callbacks;
    // Both sides are compared as IStepperTarget pointers, since the runner's address may differ
    // from that of its interface part.
    EXPECT_TRUE(t.get() == static_cast<IStepperTarget*>(world.Runner.get()));
    EXPECT_TRUE(s->GetIsStopped());
  };
  world.Stepper->ProcessCommands(world.Runner, TSteppingMode::None, nullptr);
  EXPECT_EQ(callbacks, 1);
  EXPECT_TRUE(world.App->Channel->Ids().empty());
}

TEST(StepperTarget, TheLoopWaitsOnlyWhileTheRunHasNotFailed) {
  auto stepper = NewStepper();
  auto first = MakeAction<TTestAction>();
  auto target = Make<TCountingTarget>();
  // The first command still pauses the target with more to run, but the failed result ends the
  // loop before it asks for a command, hence no waits.
  target->SetRunResult(false);
  target->ProcessCommands(stepper, TSteppingMode::None, first);
  EXPECT_EQ(target->Waits, 0);

  target = Make<TCountingTarget>();
  // The first wait takes Pause, which leaves the target paused, so the loop waits again; the
  // second takes Run, which stops it. That makes two waits and one run.
  target->Queue = {TSteppingCommand::Pause, TSteppingCommand::Run};
  target->ProcessCommands(stepper, TSteppingMode::None, first);
  EXPECT_EQ(target->Waits, 2);
  EXPECT_EQ(target->Runs, 1);
  EXPECT_TRUE(target->State()->GetIsStopped());
}

TEST(StepperTarget, ASignalledTokenEndsThePausedLoopAsAnInterruptedStop) {
  auto stepper = NewStepper();
  auto target = Make<TCountingTarget>();
  target->Queue = {TSteppingCommand::Pause};
  // Cancelled before the loop starts. The stop is handled ahead of the next wait, so the queued
  // Pause is not taken.
  stepper->GetCancellationToken()->Cancel();
  target->ProcessCommands(stepper, TSteppingMode::None, MakeAction<TTestAction>());
  EXPECT_EQ(target->Stops, 1);
  EXPECT_EQ(target->Waits, 0);
  // HandleCompleted still makes it stopped.
  EXPECT_TRUE(target->State()->GetIsStopped());
}

TEST(StepperTarget, AHandlerThatRaisesSkipsCompletionButNotTheCallback) {
  auto target = Make<TCountingTarget>();
  target->Raise = true;
  Integer callbacks = 0;
  target->OnProcessCommandsComplete = [&](const Ref<IStepperTarget>&, const Ref<ISteppingTargetState>&) {
    ++callbacks;
  };
  // Set by hand as a marker: normal completion would turn it into stopped, so finding it still
  // running at the end proves that completion was skipped.
  target->State()->SetTo(TTargetState::asRunning);
  EXPECT_THROW(target->ProcessCommands(NewStepper(), TSteppingMode::None, MakeAction<TTestAction>()),
               Exception);
  EXPECT_EQ(callbacks, 1);
  EXPECT_TRUE(target->State()->GetIsRunning());
}

TEST(StepperTarget, AListWithoutARunnableActionIsReported) {
  TRunWorld world;
  // The list is not empty, but its only action is disabled. With no first action passed in, the
  // target has to look for one itself and finds none.
  world.Add(u"off")->SetEnabled(false);
  auto target = Make<TCountingTarget>();
  target->SetList(world.List);
  try {
    target->ProcessCommands(world.Stepper, TSteppingMode::None, nullptr);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"ProcessInitialStepMode - first action is nil");
  }
}

TEST(StepperTarget, UpdateRunStateTakesOverResultsButKeepsOwnTexts) {
  auto target = Make<TCountingTarget>();
  // Set before the update, so it must win over "nested error". The action description has not been
  // set and therefore takes "Nested Action".
  target->State()->SetErrorMsgs(u"own error");
  target->UpdateRunState(false, true, true, false, true, u"nested error", u"Nested Action");
  auto state = target->State();
  EXPECT_EQ(state->GetRunState(), TTargetState::asInteruptStopped);
  EXPECT_EQ(state->GetErrorMsgs(), u"own error");
  EXPECT_EQ(state->GetErrorActionDesc(), u"Nested Action");
  EXPECT_TRUE(state->GetBuildStopped());
  EXPECT_FALSE(state->GetBuildStoppedResult());
  EXPECT_FALSE(state->GetRunResult());
}

TEST(StepperTarget, ParamValuesAreCopiedIntoTheTargetsOwnList) {
  auto target = Make<TCountingTarget>();
  Ref<ITargetParamValueList> own = target->GetParamValues();
  auto given = Make<TTargetParamValueList>();
  given->AddParamValue(u"Name", u"value");
  target->SetParamValues(given);
  // The same list object as before now holds the one entry, so references handed out earlier see
  // the new values.
  EXPECT_TRUE(target->GetParamValues() == own);
  EXPECT_EQ(own->GetCount(), 1);
}

// ---- The nested target --------------------------------------------------------------------------------------

class TTestNested : public TDebugTargetNested {
 public:
  // Null until a test sets it; the neutral answers are checked in that state.
  Ref<IStepperTarget> Nested;
  Integer Completions = 0;

  Ref<IStepperTarget> NestedDebugTarget() override { return Nested; }
  bool TrySetNextActionToFirstAction() override { return false; }

 protected:
  void DoOnProcessCommandsComplete(const Ref<IStepperTarget>& t, const Ref<ISteppingTargetState>& s) override {
    ++Completions;
    TDebugTargetNested::DoOnProcessCommandsComplete(t, s);
  }
  // As the project task does, the run itself is the nested runner's.
  void HandleCommandRunFrom(const Ref<IStepper>& s, const Ref<IZCAction>& a) override {
    // The outer target's stepper is passed along, so the nested runner works under the same
    // stepper and token. With no nested target, or one of another type, the cast gives null and
    // the command does nothing.
    if (auto* runner = dynamic_cast<TTargetRunner*>(Nested.get())) runner->HandleCommandRunFrom(s, a);
  }
  void HandleCommandRun(const Ref<IStepper>&) override {}
  void HandleCommandStepOverFrom(const Ref<IStepper>&, const Ref<IZCAction>&) override {}
  void HandleCommandStepIntoFrom(const Ref<IStepper>&, const Ref<IZCAction>&) override {}
  void HandleCommandStepOver(const Ref<IStepper>&) override {}
  void HandleCommandStepInto(const Ref<IStepper>&) override {}
};

TEST(NestedStepperTarget, WithoutANestedTargetItAnswersNeutrally) {
  auto nested = Make<TTestNested>();
  EXPECT_TRUE(nested->GetRunResult());
  EXPECT_EQ(nested->WaitForCommand(), TSteppingCommand::Run);
  EXPECT_FALSE(nested->GetTarget() || nested->GetParamValues() || nested->GetVariableNamespace());
  // The state answered without a nested target must be one lasting object, so the second call has
  // to return the same one.
  Ref<ISteppingTargetState> fallback = nested->GetStepState();
  EXPECT_TRUE(fallback == nested->GetStepState());
  nested->InteruptWithStop();
  nested->InteruptWithTerminateAction();
  EXPECT_EQ(nested->Completions, 0);
}

TEST(NestedStepperTarget, RequestsPassOnOnlyWhenTheNestedStateAllowsThem) {
  TRunWorld world;
  auto a = world.Add(u"first");
  auto outer = Make<TTestNested>();
  outer->Nested = world.Runner;
  EXPECT_TRUE(outer->GetStepState() == world.Runner->GetStepState());
  EXPECT_TRUE(outer->GetTarget() == Ref<ITarget>(world.List));

  // Stopped: a stop is not allowed and changes nothing.
  world.Runner->SetNextAction(a);
  // Having a next action is not enough: the runner has not been started, so its state refuses the
  // stop and nothing is posted.
  outer->InteruptWithStop();
  EXPECT_TRUE(world.App->Channel->Ids().empty());

  // Paused at the action: the stop passes on and ends the breakpoint.
  world.Runner->HandleCommandStepInto(world.Stepper);
  // Stepping in posts messages of its own. They are cleared so that the end of the breakpoint is
  // the only record left to compare.
  world.App->Channel->ClearRecords();
  outer->InteruptWithStop();
  EXPECT_EQ(world.App->Channel->Ids(), std::vector<Cardinal>{TCoreActionEndBreakPointMessage::ID});

  // A terminate that the nested state does not allow does not reach the completion hook.
  outer->InteruptWithTerminateAction();
  // The count covers the stop above as well: although it passed on, it did not call the hook.
  EXPECT_EQ(outer->Completions, 0);
}

TEST(NestedStepperTarget, ATerminateThatPassesOnCallsTheCompletionHook) {
  TRunWorld world;
  auto a = world.Add(u"waits", TRunOutcome::WaitUntilTerminated);
  auto outer = Make<TTestNested>();
  outer->Nested = world.Runner;
  // The action blocks its thread until terminated, so the loop needs one of its own. The lambda
  // uses the locals by reference, so they must outlive the thread.
  std::thread run([&] { world.Stepper->ProcessCommands(outer, TSteppingMode::None, nullptr); });
  ASSERT_EQ(a->Running.WaitFor(10000), wrSignaled);
  // The action has asked to be terminable; the runner's state follows through its callback.
  for (int i = 0; i < 1000 && !outer->GetStepState()->CanTerminateAction(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  outer->InteruptWithTerminateAction();
  // Joined before the checks, so the completion at the end of the loop has been counted and the
  // run result is final. The result is false because a terminated action returns false from
  // Execute.
  run.join();
  EXPECT_EQ(a->Terminations.load(), 1);
  EXPECT_GE(outer->Completions, 2);  // the terminate, then the end of the loop
  EXPECT_FALSE(world.Runner->GetRunResult());
}

}  // namespace
}  // namespace Kestrix::Testing
