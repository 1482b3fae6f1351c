// The ASync Action Group's cost per branch: 1,000 trivial children with LimitThreads and MaxThreads 8, run
// through TTargetRunner with every record posted on an enabled channel that drops them. The reference is the
// same 1,000 children in an Action Group through the same runner, so the difference is what a branch (its
// pseudo list, thread, stepper and runner) adds. Target: at least 2,000 branches a second. Run from the build
// folder of an optimised build.
#include <cstdio>

#include "BenchActions.h"
#include "BenchApplication.h"
#include "BenchSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.ParallelActionGroupAction.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Stepper.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.h"
#include "RTL/Tasks.h"

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace {

constexpr int cBranches = 1000;

Ref<TTarget> GroupList(const Ref<IZCAction>& group) {
  auto list = Make<TTarget>();
  list->SetListName(u"Group");
  group->SetParent(list->GetRootAction());
  for (int i = 0; i < cBranches; ++i) Make<TBenchTrivialAction>()->SetParent(group);
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  InitCore();
  SetFilter(argc, argv);
  Ref<IZCApplicationInstance> app = Make<TBenchApplication>();
  Ref<IStepper> stepper = Make<TStepper>(CreateCancellationToken());
  auto parallel = Make<TZCParallelGroupAction>();
  parallel->SetLimitThreads(true);
  parallel->SetMaxThreads(8);
  Ref<TTarget> async = GroupList(parallel), sequential = GroupList(Make<TGroupAction>());
  std::vector<double> ours, reference;
  for (int i = 0; i < 5; ++i) {
    ours.push_back(Seconds([&] { RunList(async, app, stepper); }));
    reference.push_back(Seconds([&] { RunList(sequential, app, stepper); }));
  }
  const double x = Median(ours), y = Median(reference);
  std::printf("ASync Action Group of 1,000 trivial branches, MaxThreads 8: ours %.1f ms, reference (an Action "
              "Group of the same children) %.1f ms, ratio %.2f; %.0f branches/s (target at least 2,000), "
              "%.1f us per branch over the Action Group\n",
              x * 1e3, y * 1e3, x / y, cBranches / x, (x - y) / cBranches * 1e6);
  return 0;
}
