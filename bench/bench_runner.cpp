// The action-list runner's cost per action: 10,000 trivial actions (Execute succeeds, no scripts) run through
// TTargetRunner, as a flat list and as 100 groups of 100, posting every record on an enabled channel without a
// dispatcher, which drops them. The reference is what an action costs without a runner: StartAction, DoExecute
// and EndAction on the same actions with a context that posts nothing. Target: at least 50,000 actions per
// second flat. Run from the build folder of an optimised build.
#include <cstdio>

#include "BenchActions.h"
#include "BenchApplication.h"
#include "BenchSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Kestrix.Core.Application.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Channel.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Stepper.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.DependencyRunner.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.Runner.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.h"
#include "RTL/Reflection.h"
#include "RTL/Tasks.h"

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace {

struct TBenchList {
  Ref<TTarget> List = Make<TTarget>();
  std::vector<Ref<IZCAction>> Actions;  // every action, parents before their children

  explicit TBenchList(bool grouped) {
    List->SetListName(u"Build");
    Ref<IZCAction> root = List->GetRootAction();
    auto add = [&](const Ref<IZCAction>& parent) {
      auto a = Make<TBenchTrivialAction>();
      a->SetDescription(u"Step " + IntToStr(static_cast<Integer>(Actions.size())));
      a->SetParent(parent);
      Actions.push_back(Ref<IZCAction>(a.get()));
      return Actions.back();
    };
    if (!grouped) {
      for (int i = 0; i < 10000; ++i) add(root);
      return;
    }
    for (int g = 0; g < 100; ++g) {
      Ref<IZCAction> group = add(root);
      for (int i = 0; i < 100; ++i) add(group);
    }
  }
};

void RunList(const TBenchList& list, const Ref<IZCApplicationInstance>& app, const Ref<IStepper>& stepper) {
  auto runner = Make<TTargetRunner>(app, stepper, nullptr, Make<TTargetDependencyChain>(), nullptr);
  runner->SetTarget(list.List);
  runner->ProcessCommands(stepper, TSteppingMode::None, nullptr);
  if (!runner->GetRunResult()) std::printf("the run failed\n");
}

void Protocol(const TBenchList& list, const Ref<IZCActionContext>& dropping) {
  for (const Ref<IZCAction>& a : list.Actions) {
    a->StartAction(dropping);
    a->EndAction(a->DoExecute());
  }
}

}  // namespace

int main(int argc, char** argv) {
  InitCore();
  SetFilter(argc, argv);
  Ref<IZCApplicationInstance> app = Make<TBenchApplication>();
  // A stepper without a task, as an async branch has: no summaries are sent.
  Ref<IStepper> stepper = Make<TStepper>(CreateCancellationToken());
  // A runner without an application object posts nothing: the context of the reference.
  Ref<IZCActionContext> dropping = Make<TTargetRunner>(nullptr);
  for (bool grouped : {false, true}) {
    TBenchList list(grouped);
    const double n = static_cast<double>(list.Actions.size());
    std::vector<double> ours, reference;
    RunList(list, app, stepper);
    Protocol(list, dropping);
    for (int i = 0; i < 9; ++i) {
      ours.push_back(Seconds([&] { RunList(list, app, stepper); }));
      reference.push_back(Seconds([&] { Protocol(list, dropping); }));
    }
    const double x = Median(ours), y = Median(reference);
    const char* what = grouped ? "runner, 100 groups of 100 actions" : "runner, 10,000 actions flat";
    std::printf("%s: ours %.1f ms, reference (StartAction, DoExecute, EndAction) %.1f ms, ratio %.2f; %.0f actions/s "
                "(target at least 50,000 flat), %.2f us per action over the reference\n",
                what, x * 1e3, y * 1e3, x / y, n / x, (x - y) / n * 1e6);
  }
  return 0;
}
