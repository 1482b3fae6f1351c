/*
 * Sets up a project for dependency runner tests and reads back what their runs posted. Lists are
 * added to one project, and the runners made here share its variables, one application, one
 * stepper and one call chain, so state from one run is still there in the next. A test adds its
 * lists and variables first, then makes a runner and runs it on a list.
 */
#include "DependencyRunnerTestSupport.h"

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.h"

namespace Kestrix::Testing {

TDependencyWorld::TDependencyWorld() : Project(TCoreIoC::Resolve<IZCProject>()) {}

Ref<ITarget> TDependencyWorld::List(const String& id) {
  auto list = Make<TTarget>();
  list->SetTargetID(id);
  list->SetListName(id);
  list->SetProject(Project);
  Project->GetActionLists()->Add(list);
  auto a = MakeAction<TRunnerTestAction>(id + u" action");
  a->SetParent(list->GetRootAction());
  a->SetRootObject(Supports<ISerializable>(Project));
  return list;
}

Ref<ITarget> TDependencyWorld::ListOf(const String& id) { return Project->GetActionLists()->GetListByTargetID(id); }

// Null when the list's first executable action is not a TRunnerTestAction.
Ref<TRunnerTestAction> TDependencyWorld::ActionOf(const Ref<ITarget>& list) {
  Ref<IZCAction> first = list->GetRootAction()->GetFirstExcutableChildAction();
  return Ref<TRunnerTestAction>(dynamic_cast<TRunnerTestAction*>(first.get()));
}

Ref<TTargetDependencyRunner> TDependencyWorld::Runner(bool withCaller) {
  auto runner = Make<TTargetDependencyRunner>(App, Stepper, nullptr, Project->GetVariables(), Chain,
                                              withCaller ? Ref<IZCAction>(Caller) : nullptr);
  runner->SetProject(Project);
  return runner;
}

void TDependencyWorld::Run(const Ref<TTargetDependencyRunner>& runner, const Ref<ITarget>& list) {
  runner->SetTarget(list);
  Stepper->ProcessCommands(runner, TSteppingMode::None, nullptr);
}

void TDependencyWorld::AddVariable(const String& name, TVariableType type, const String& value) {
  Ref<IVariableNameSpace> ns = Project->GetVariables();
  ns->AddVariable(name, String(), type, String(), value, false, false, false, String(), String());
  // The value is also assigned, as no ResetVariables call in this class would bring a default into
  // effect.
  ns->SetVariableValue(name, Variant(value));
}

String TDependencyWorld::Var(const String& name) {
  return VarToStr(Project->GetVariables()->GetVariableValue(name));
}

std::vector<String> TDependencyWorld::Started() {
  std::vector<String> names;
  for (const auto& r : App->Channel->RecordsOf<TCoreActionListStartMessage>()) names.push_back(r.ActionListName);
  return names;
}

std::vector<String> TDependencyWorld::Texts() {
  std::vector<String> texts;
  // Messages from the lists' own actions are on the same channel, so the action id picks out the
  // caller's.
  for (const auto& r : App->Channel->RecordsOf<TCoreActionStatusMessage>())
    if (r.ActionID == Caller->GetObjectID()) texts.push_back(r.MessageText);
  return texts;
}

}  // namespace Kestrix::Testing
