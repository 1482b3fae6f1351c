/*
 * Checks the state object of a stepping run: which commands it allows in a given run state, what
 * its resets and its clone keep, and how it reports changes to a handler. ActionOf builds a test
 * action of the wanted kind, StateWith puts such actions into a new state, and the table tests
 * compare the answers of the Can methods with the expected rows. The last two tests drive
 * SendStateUpdate while a handler is still running, first from within that handler and then from a
 * second thread.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.TargetState.h"

#include <thread>

#include "Kestrix.Core/Core/Actions/ActionsTestSupport.h"

namespace Kestrix::Testing {
namespace {

using S = TTargetState;
using K = TZCActionType;

// What the state knows of its actions: none, or one of a kind, as current or as next.
struct TActions {
  bool HasCurrent = false;
  K Current = K::atStandardAction;
  bool HasNext = false;
  K Next = K::atStandardAction;
};

// Any kind without a branch of its own becomes a plain TTestAction, so a table row with a further
// kind would quietly test a standard action until a branch is added here.
Ref<IZCAction> ActionOf(K kind, bool canTerminate) {
  Ref<IZCAction> a;
  if (kind == K::atAsyncAction)
    a = MakeAction<TTestAsyncAction>();
  else if (kind == K::atRunActionListAction)
    a = MakeAction<TTestRunListAction>();
  else
    a = MakeAction<TTestAction>();
  a->SetCanTerminate(canTerminate);
  return a;
}

// canTerminate goes to the state and actionCanTerminate to each action that is built, so a test
// can vary one flag without the other. An action that TActions marks as absent is not set at all.
Ref<TTargetRunnerState> StateWith(S runState, const TActions& actions, bool canTerminate = false,
                                  bool actionCanTerminate = false) {
  auto state = Make<TTargetRunnerState>();
  state->SetTo(runState);
  state->SetCanTerminate(canTerminate);
  if (actions.HasCurrent) state->SetCurrentAction(ActionOf(actions.Current, actionCanTerminate));
  if (actions.HasNext) state->SetNextAction(ActionOf(actions.Next, actionCanTerminate));
  return state;
}

TEST(TargetState, AFreshStateMayRunButNotStopAndIsFinished) {
  auto state = Make<TTargetRunnerState>();
  EXPECT_EQ(state->GetRunState(), S::asStopped);
  EXPECT_TRUE(state->CanRun());
  EXPECT_FALSE(state->CanStepOver());
  EXPECT_FALSE(state->CanStop());
  EXPECT_TRUE(state->GetIsFinished());
  EXPECT_FALSE(state->GetBuildStopped());
  // The result of a stopped build starts out true although no build has been stopped, while the
  // run result starts out false.
  EXPECT_TRUE(state->GetBuildStoppedResult());
  EXPECT_FALSE(state->GetRunResult());
  EXPECT_TRUE(state->GetErrorMsgs().empty() && state->GetErrorActionDesc().empty());
}

// A stopped state may always run here, but stepping over also needs a next action, as the first
// two rows show. Pausing depends on the kind of action: asRunning with a standard next action
// allows it, with an asynchronous one it does not. The three states that are pausing or
// interrupting refuse all five commands.
TEST(TargetState, CommandRulesFollowRunStateAndActions) {
  const TActions none;
  const TActions next{false, K::atStandardAction, true, K::atStandardAction};
  const TActions nextRunList{false, K::atStandardAction, true, K::atRunActionListAction};
  const TActions nextAsync{false, K::atStandardAction, true, K::atAsyncAction};
  const TActions currentAsync{true, K::atAsyncAction, true, K::atStandardAction};
  struct Case {
    S State;
    TActions Actions;
    bool Run, StepOver, StepInto, Pause, Stop;
  } cases[] = {
      {S::asStopped, none, true, false, false, false, false},
      {S::asStopped, next, true, true, false, false, false},
      {S::asPaused, nextRunList, true, true, true, false, true},
      {S::asPaused, nextAsync, true, true, true, false, true},
      {S::asRunning, next, false, false, false, true, true},
      {S::asRunning, nextAsync, false, false, false, false, true},
      {S::asStepping, currentAsync, false, false, false, false, true},
      {S::asPausing, next, false, false, false, false, false},
      {S::asInteruptStopping, next, false, false, false, false, false},
      {S::asInteruptStopped, next, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    auto state = StateWith(c.State, c.Actions);
    // The trace shows the number of the run state, which rows can share (asRunning occurs twice),
    // so the expected values are needed as well to tell which row failed.
    SCOPED_TRACE(static_cast<int>(c.State));
    EXPECT_EQ(state->CanRun(), c.Run);
    EXPECT_EQ(state->CanStepOver(), c.StepOver);
    EXPECT_EQ(state->CanStepInto(), c.StepInto);
    EXPECT_EQ(state->CanPause(), c.Pause);
    EXPECT_EQ(state->CanStop(), c.Stop);
  }
}

// Terminating needs both the flag on the state and the one on the current action: the rows with
// false/true and true/false refuse it, true/true allows it, even when paused. Skipping the pause
// ignores both flags and follows the run state, since its own flag is set for every row.
TEST(TargetState, TerminateNeedsTheGlobalFlagAndSkipNeedsARun) {
  const TActions current{true, K::atStandardAction, true, K::atStandardAction};
  struct Case {
    S State;
    bool Global, ActionCan, Terminate, SkipPause;
  } cases[] = {
      {S::asRunning, false, true, false, true},
      {S::asRunning, true, false, false, true},
      {S::asRunning, true, true, true, true},
      {S::asPaused, true, true, true, false},
  };
  for (const Case& c : cases) {
    auto state = StateWith(c.State, current, c.Global, c.ActionCan);
    state->SetCurrentActionCanSkipPause(true);
    EXPECT_EQ(state->CanTerminateAction(), c.Terminate);
    EXPECT_EQ(state->CanSkipPauseInterval(), c.SkipPause);
  }
  // Both flags are passed as true, but there is no current action to carry the second one, so the
  // answer is false.
  EXPECT_FALSE(StateWith(S::asRunning, TActions{}, true, true)->CanTerminateAction());
}

TEST(TargetState, SettingTheSameStateTwiceChangesItOnce) {
  auto state = Make<TTargetRunnerState>();
  state->SetTo(S::asRunning);
  state->SetTo(S::asRunning);
  // The counter counts transitions, not calls. The new state is asStopped, so the first SetTo is a
  // change, the second is none, and going back to asStopped makes two.
  EXPECT_EQ(state->StateChanges(), 1);
  state->SetTo(S::asStopped);
  EXPECT_EQ(state->StateChanges(), 2);
}

TEST(TargetState, ResetsKeepWhatTheyShould) {
  auto state = Make<TTargetRunnerState>();
  state->SetTo(S::asPaused);
  state->SetBuildStopped(true);
  state->SetBuildStoppedResult(false);
  state->SetRunResult(true);
  state->SetCanTerminate(true);
  state->SetErrorMsgs(u"failed");
  // The smaller reset clears the stopped flag and the terminate flag but leaves the false result
  // alone; it takes Reset below to put that back to true.
  state->ResetBuildStatus();
  EXPECT_FALSE(state->GetBuildStopped() || state->GetCanTerminate());
  EXPECT_FALSE(state->GetBuildStoppedResult());
  state->Reset();
  EXPECT_EQ(state->GetRunState(), S::asStopped);
  EXPECT_TRUE(state->GetBuildStoppedResult());
  EXPECT_TRUE(state->GetRunResult());  // the run result and the texts stay
  EXPECT_EQ(state->GetErrorMsgs(), u"failed");
  state->ResetErrors();
  EXPECT_TRUE(state->GetErrorMsgs().empty());
}

TEST(TargetState, CloneCopiesStateAndActionsButNotTexts) {
  auto state = StateWith(S::asPaused, TActions{true, K::atAsyncAction, true, K::atRunActionListAction}, true);
  state->SetCurrentActionCanSkipPause(true);
  state->SetErrorMsgs(u"failed");
  auto copy = Supports<ITargetRunnerStateSetter>(state->Clone());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetRunState(), S::asPaused);
  EXPECT_TRUE(copy->GetCanTerminate());
  EXPECT_EQ(copy->GetCurrentActionType(), K::atAsyncAction);
  EXPECT_EQ(copy->GetNextActionType(), K::atRunActionListAction);
  EXPECT_TRUE(copy->GetCurrentActionCanSkipPause());
  EXPECT_TRUE(copy->GetErrorMsgs().empty());
  // The skip flag goes with the current action, so taking the action away clears it too and it
  // cannot carry over to a later action.
  state->SetCurrentAction(nullptr);
  EXPECT_FALSE(state->GetHasCurrentAction() || state->GetCurrentActionCanSkipPause());
}

TEST(TargetState, AHandlerThatUpdatesAgainIsNotCalledAgain) {
  auto state = Make<TTargetRunnerState>();
  int calls = 0;
  state->SetOnStateChanged([&](const Ref<ISteppingTargetState>& s) {
    ++calls;
    EXPECT_TRUE(s.get() == static_cast<ISteppingTargetState*>(state.get()));
    // Without a guard this call would enter the handler again and recurse without end. The count
    // of 1 shows that the inner call returns without notifying.
    s->SendStateUpdate();
  });
  state->SendStateUpdate();
  EXPECT_EQ(calls, 1);
  // The guard is released also when the handler raises.
  state->SetOnStateChanged([&](const Ref<ISteppingTargetState>&) {
    ++calls;
    throw Exception(u"handler failed");
  });
  EXPECT_THROW(state->SendStateUpdate(), Exception);
  // The second throw is the real check: a guard still held after the first one would keep the
  // handler from being called, and nothing would be raised.
  EXPECT_THROW(state->SendStateUpdate(), Exception);
  EXPECT_EQ(calls, 3);
}

TEST(TargetState, AnUpdateFromAnotherThreadDuringTheHandlerIsNotLost) {
  auto state = Make<TTargetRunnerState>();
  std::atomic<int> calls{0};
  state->SetOnStateChanged([&](const Ref<ISteppingTargetState>&) {
    // Joining inside the handler makes sure that the second update arrives while the first call is
    // still running. SendStateUpdate must therefore not wait for the handler, or both threads
    // would block each other. Only the first call starts a thread, so the count ends at 2.
    if (++calls == 1) std::thread([&] { state->SendStateUpdate(); }).join();
  });
  state->SendStateUpdate();
  EXPECT_EQ(calls.load(), 2);
}

}  // namespace
}  // namespace Kestrix::Testing
