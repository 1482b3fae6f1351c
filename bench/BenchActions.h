// The trivial action of the benchmarks that run lists, and the run of one list through TTargetRunner on a
// stepper without a task. One translation unit per benchmark includes it.
#pragma once

#include <cstdio>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.ForLoopAction.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.DependencyRunner.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.Runner.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "RTL/Reflection.h"

namespace Kestrix::Bench {

// Runs its protocol here: the base's execution steps belong to the action side.
class TBenchTrivialAction : public TZCAction {
  KX_REFLECT(TBenchTrivialAction)

 public:
  void StartAction(const Ref<IZCActionContext>&) override {
    SetActionStatus(TZCActionStatus::bsReady);
    SetRunCount(GetRunCount() + 1);
  }
  bool DoExecute() override {
    SetActionStatus(TZCActionStatus::bsRunning);
    SetActionStatus(TZCActionStatus::bsCompleted);
    return true;
  }
  void EndAction(bool) override {}
  bool SaveDynamicProperties() override { return true; }
};

KX_REGISTER_CLASS(TBenchTrivialAction, TZCAction) { c.Attribute<SerializeAsAttribute>(u"action.benchtrivial"); }
KX_ACTION_CLASS(TBenchTrivialAction, {.ActionName = u"Bench Trivial Action"});

// The list "Loop" with a For Loop counting I from 1 to passes, answered for the benchmark to hang its child on.
inline Ref<TZCForLoop> NewCountingLoop(Ref<TTarget>& list, int passes) {
  list = Make<TTarget>();
  list->SetListName(u"Loop");
  list->GetParameters()->AddNewParameter(u"I");
  Ref<TZCForLoop> loop = Make<TZCForLoop>();
  loop->SetParent(list->GetRootAction());
  SetPropAsString(loop.get(), u"ZCVariable", u"I");
  SetPropAsString(loop.get(), u"FromValue", u"1");
  SetPropAsString(loop.get(), u"ToValue", IntToStr(passes));
  return loop;
}

inline void RunList(const Ref<TTarget>& list, const Ref<IZCApplicationInstance>& app, const Ref<IStepper>& stepper) {
  auto runner = Make<TTargetRunner>(app, stepper, nullptr, Make<TTargetDependencyChain>(), nullptr);
  runner->SetTarget(list);
  runner->ProcessCommands(stepper, TSteppingMode::None, nullptr);
  if (!runner->GetRunResult()) std::printf("the run failed\n");
}

}  // namespace Kestrix::Bench
