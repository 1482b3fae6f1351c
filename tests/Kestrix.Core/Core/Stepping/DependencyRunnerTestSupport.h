// A real project whose action lists each hold one test action, a stepper without a task, and dependency
// runners on one call chain, with what their runs posted.
#pragma once

#include "Core/Stepping/Kestrix.Core.Stepping.Target.DependencyRunner.h"
#include "Kestrix.Core/Core/Stepping/RunnerTestSupport.h"

namespace Kestrix::Testing {

struct TDependencyWorld {
  TDependencyWorld();

  // A list whose target id and name are id, holding one action that succeeds.
  Ref<ITarget> List(const String& id);
  Ref<ITarget> ListOf(const String& id);
  Ref<TRunnerTestAction> ActionOf(const Ref<ITarget>& list);
  // withCaller: the runner is started by Caller, so its texts are shown; else it is a project's run.
  Ref<TTargetDependencyRunner> Runner(bool withCaller);
  void Run(const Ref<TTargetDependencyRunner>& runner, const Ref<ITarget>& list);
  void AddVariable(const String& name, TVariableType type, const String& value);
  String Var(const String& name);
  // The names of the lists that started, in order, and the texts shown for the caller.
  std::vector<String> Started();
  std::vector<String> Texts();

  Ref<IZCProject> Project;
  Ref<TStandInApplication> App = Make<TStandInApplication>();
  Ref<TStepper> Stepper = NewStepper();
  Ref<TRunnerTestAction> Caller = MakeAction<TRunnerTestAction>(u"caller");
  Ref<ITargetDependencyChain> Chain = Make<TTargetDependencyChain>();
};

}  // namespace Kestrix::Testing
