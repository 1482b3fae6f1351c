// 1,000 runs of /bin/true through a tool action on the process-running base (output captured live, message
// groups on, the records dropped by the context), against the same runs through IProcess directly. Target: at
// most 1.3 times the direct runs. Run from the build folder of an optimised build: bench/bench_execute_action.
#include <cstdio>
#include <cstdlib>

#include "BenchSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Kestrix.Core/Core/Actions/DroppingActionContext.h"
#include "RTL/Reflection.h"

using namespace Kestrix;

namespace {

constexpr int cRuns = 1000;

class TBenchExecAction : public TZCExecuteAbstractAction {
 protected:
  String GetExecutable() override { return u"/bin/true"; }
};

// Takes the output as the action would, without sending it anywhere.
class TDropOutput : public TInterfacedObject, public virtual IStdIOCallback {
 public:
  bool RequiresSync() override { return false; }
  void OnStdOutData(IProcess*, const String&) override {}
  void OnStdErrData(IProcess*, const String&) override {}
};

void RunAction() {
  Ref<TBenchExecAction> action = Make<TBenchExecAction>();
  Ref<Testing::TDroppingActionContext> context = Make<Testing::TDroppingActionContext>();
  for (int i = 0; i < cRuns; ++i) {
    action->StartAction(Ref<IZCActionContext>(context.get()));
    const bool ok = action->DoExecute();
    action->EndAction(ok);
    if (!ok) std::abort();
  }
}

void RunProcess() {
  Ref<IStdIOCallback> drop = Make<TDropOutput>();
  for (int i = 0; i < cRuns; ++i) {
    Ref<IProcess> p = TProcess::NewProcess();
    p->SetExecutable(u"/bin/true");
    p->SetRedirectStdOut(true);
    p->SetCallBack(drop);
    if (p->Execute() != 0) std::abort();
    p->SetCallBack(nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  InitCore();
  Bench::SetFilter(argc, argv);
  Bench::PrintHeader();
  Bench::Compare("1,000 runs of /bin/true through a process-running action", "IProcess directly", 1.3, 5, RunAction,
                 RunProcess);
  return 0;
}
