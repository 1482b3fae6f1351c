#include <thread>

#include "Core/Actions/Kestrix.Core.Actions.RunActionListAction.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.h"
#include "Kestrix.Core/Core/Stepping/DependencyRunnerTestSupport.h"

namespace Kestrix::Testing {
namespace {

// A stop from another thread while the called list runs reaches the called list's runner, ends the called
// action, and stops the caller; the action's runner is made and dropped under its lock meanwhile.
TEST(RunActionListActionConcurrency, AStopFromAnotherThreadDuringACallStopsBothLists) {
  TDependencyWorld w;
  Ref<ITarget> main = w.List(u"Main");
  Ref<ITarget> sub = w.List(u"Sub");
  main->GetRootAction()->RemoveChildren();
  auto call = Make<TRunActionListAction>();
  call->SetParent(main->GetRootAction());
  call->SetRootObject(Supports<ISerializable>(w.Project));
  call->SetActionListID(u"Sub");
  auto after = MakeAction<TRunnerTestAction>(u"after");
  after->SetParent(main->GetRootAction());
  Ref<TRunnerTestAction> waiting = w.ActionOf(sub);
  waiting->Outcome = TRunOutcome::WaitUntilTerminated;

  std::thread stopper([&] {
    ASSERT_EQ(waiting->Running.WaitFor(10000), TWaitResult::wrSignaled);
    EXPECT_TRUE(call->GetCanTerminate());
    call->StopSignalled();
    call->GetCanTerminate();  // asked again while the call winds down
  });
  w.Run(w.Runner(false), main);
  stopper.join();
  EXPECT_GE(waiting->Stops.load() + waiting->Terminations.load(), 1);
  EXPECT_EQ(after->Executions.load(), 0);
  EXPECT_FALSE(call->GetCanTerminate());  // no runner after the call
}

}  // namespace
}  // namespace Kestrix::Testing
