#include <gtest/gtest.h>

#include "Core/Actions/Kestrix.Core.Actions.Comment.h"
#include "Core/Actions/Kestrix.Core.Actions.Delay.h"
#include "Core/Actions/Kestrix.Core.Actions.ExitActionListAction.h"
#include "Core/Actions/Kestrix.Core.Actions.Group.h"
#include "Core/Actions/Kestrix.Core.Actions.TryExceptFinallyActions.h"
#include "Core/Kestrix.Core.ExpressionExpander.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.DependencyRunner.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "RTL/Clock.h"
#include "RunnerTestSupport.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

Ref<IZCAction> Under(const Ref<IZCAction>& parent, const Ref<IZCAction>& action, const String& description = {}) {
  if (!description.empty()) action->SetDescription(description);
  action->SetParent(parent);
  return action;
}

void AddString(const Ref<IVariableNameSpace>& ns, const String& name, const String& value) {
  ns->AddVariable(name, u"", TVariableType::btString, u"", value, false, false, false, u"", u"");
}

// Every action of this change in one list: a failure caught, a Finally with a group and its local variable, a
// Stop Run that ends the list, and an action after it that never runs.
Ref<IZCProject> BuildProject() {
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  const Ref<IVariableNameSpace> vars = project->GetVariables();
  for (const char16_t* name : {u"ERRORCOUNT", u"IGNOREDERRORS", u"LMRUNERRORS", u"LMIGNOREDRUNERRORS"})
    AddString(vars, name, u"0");
  AddString(vars, u"WHAT", u"tools");
  AddString(vars, u"CAUGHT", u"");
  AddString(vars, u"SEEN", u"");
  Ref<IZCAction> root = project->GetActionLists()->GetListByIndex(0)->GetRootAction();

  Under(root, Make<TCommentAction>(), u"Builds the tools");
  Ref<IZCAction> tryAction = Under(root, Make<TZCTryAction>());
  Under(tryAction, Make<TZCDelayAction>(), u"short wait");
  Ref<IZCAction> raise = Under(tryAction, Make<TZCRaiseExceptionAction>());
  SetPropAsString(raise->GetObjectImplmentation(), u"ExceptionMessage", u"Build of %WHAT% broke");
  Ref<IZCAction> catchAction = Under(root, Make<TZCExceptAction>());
  SetPropAsString(catchAction->GetObjectImplmentation(), u"ErrorsVariableName", u"CAUGHT");
  SetPropAsString(catchAction->GetObjectImplmentation(), u"AppendErrors", u"True");
  Ref<IZCAction> finallyAction = Under(root, Make<TZCFinallyAction>());
  Ref<IZCAction> group = Under(finallyAction, Make<TGroupAction>(), u"local work");
  AddString(group->GetVariableNameSpace(), u"PART", u"%WHAT% part");
  // Disabled, so it must not end the list.
  Ref<IZCAction> inner = Under(group, Make<TZCExitActionListAction>(), u"never");
  inner->SetEnabled(false);
  Under(root, Make<TZCEndBlockAction>());
  Ref<IZCAction> stop = Under(root, Make<TZCStopBuildAction>());
  SetPropAsString(stop->GetObjectImplmentation(), u"BuildResult", u"True");
  Under(root, Make<TZCDelayAction>(), u"after the stop");
  return project;
}

TEST(CoreFlowProject, AProjectOfTheseActionsSavesByteForByteAndRunsThroughTheRunner) {
  TempDir dir;
  const String first = FromUTF8((dir.Path() / "flow.lmp5").string());
  const String second = FromUTF8((dir.Path() / "again.lmp5").string());
  ASSERT_TRUE(TProjectWriterFactory::CreateWriter(first)->WriteToFile(BuildProject(), first, nullptr));
  Ref<IZCProject> read = TProjectReaderFactory::CreateReader(first)->LoadFromFile(first);
  ASSERT_TRUE(read);
  ASSERT_TRUE(TProjectWriterFactory::CreateWriter(second)->WriteToFile(read, second, nullptr));
  const std::string written = ReadFileBytes(dir.Path() / "flow.lmp5");
  EXPECT_EQ(ReadFileBytes(dir.Path() / "again.lmp5"), written);
  // The file is UTF-16LE: each stored id appears with a NUL after every letter.
  for (const char* id : {"action.comment", "action.try", "action.delay", "action.raise", "action.catch",
                         "action.finally", "action.group", "action.actionlist.exit", "action.end", "action.build.stop"}) {
    std::string wide;
    for (const char* c = id; *c; ++c) wide += std::string{*c, '\0'};
    EXPECT_NE(written.find(wide), std::string::npos) << id;
  }

  Ref<ITarget> list = read->GetActionLists()->GetListByIndex(0);
  Ref<IZCAction> group = list->GetRootAction()->GetChildAction(3)->GetChildAction(0);
  ASSERT_TRUE(Supports<IOwnsVariableNamespace>(group));
  EXPECT_TRUE(group->IsVariableDefined(u"PART"));
  EXPECT_FALSE(list->GetRootAction()->IsVariableDefined(u"PART"));

  // What the application object will do before a run: the project's variables take their defaults.
  const TVariableExpanderFunc expand = [read](bool defaults, const Ref<IVariableNameSpace>& ns,
                                              const Ref<IVariableAntiRecursion>& guard, const String& text,
                                              bool raise) {
    return defaults ? TExpressionExpander::ExpandExpressionDefault(read, ns, text, guard, raise)
                    : TExpressionExpander::ExpandExpression(read, ns, text, guard, raise);
  };
  read->GetVariables()->ResetVariables(expand, Make<TVariableAntiRecursion>(), true, TVariableScopes{}, false);

  TFakeClock clock;
  TScopedClock clockScope(clock);
  auto app = Make<TStandInApplication>();
  auto stepper = NewStepper();
  auto runner = Make<TTargetRunner>(app, stepper, nullptr, Make<TTargetDependencyChain>(), read->GetVariables());
  runner->SetProject(read);
  runner->SetTarget(list);
  stepper->ProcessCommands(runner, TSteppingMode::None, nullptr);

  std::vector<String> started;
  for (const auto& r : app->Channel->RecordsOf<TCoreActionStartMessage>()) started.push_back(r.ActionDescription);
  EXPECT_EQ(started, (std::vector<String>{u"Try", u"short wait", u"Raise Exception [Build of %WHAT% broke]", u"Catch",
                                          u"Finally", u"local work", u"End", u"Stop Run [Success]"}));
  EXPECT_EQ(VarToStr(read->GetVariables()->GetVariableValue(u"CAUGHT")), u"Build of tools broke");
  EXPECT_EQ(group->ExpandExpression(u"%PART%", true), u"tools part");
  EXPECT_TRUE(runner->GetRunResult());
  auto ends = app->Channel->RecordsOf<TCoreActionListEndMessage>();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(ends.back().ActionListResult);
}

}  // namespace
}  // namespace Kestrix::Testing
