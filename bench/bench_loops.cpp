// The For Loop's cost per pass: From 1 To 100,000 with a loop variable and the value in the log title, one
// trivial child, run through TTargetRunner with every record posted on an enabled channel that drops them. The
// reference is the same 100,000 child executions as a flat list through the same runner, so the ratio is what
// the loop adds per pass. Target: at least 20,000 iterations a second. Run from the build folder of an
// optimised build.
#include <cstdio>

#include "BenchActions.h"
#include "BenchApplication.h"
#include "BenchSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.ForLoopAction.h"
#include "Core/Kestrix.Core.Application.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Channel.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Stepper.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "RTL/Tasks.h"

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace {

constexpr int cPasses = 100000;

Ref<TTarget> LoopList() {
  Ref<TTarget> list;
  Make<TBenchTrivialAction>()->SetParent(NewCountingLoop(list, cPasses));
  return list;
}

Ref<TTarget> FlatList() {
  auto list = Make<TTarget>();
  list->SetListName(u"Flat");
  for (int i = 0; i < cPasses; ++i) Make<TBenchTrivialAction>()->SetParent(list->GetRootAction());
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  InitCore();
  SetFilter(argc, argv);
  Ref<IZCApplicationInstance> app = Make<TBenchApplication>();
  Ref<IStepper> stepper = Make<TStepper>(CreateCancellationToken());
  Ref<TTarget> loop = LoopList(), flat = FlatList();
  std::vector<double> ours, reference;
  for (int i = 0; i < 5; ++i) {
    ours.push_back(Seconds([&] { RunList(loop, app, stepper); }));
    reference.push_back(Seconds([&] { RunList(flat, app, stepper); }));
  }
  const double x = Median(ours), y = Median(reference);
  std::printf("For Loop 1 to 100,000 with one child: ours %.1f ms, reference (100,000 flat children) %.1f ms, "
              "ratio %.2f; %.0f iterations/s (target at least 20,000)\n",
              x * 1e3, y * 1e3, x / y, cPasses / x);
  return 0;
}
