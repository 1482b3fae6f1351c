#include <gtest/gtest.h>

#include "Core/Actions/Kestrix.Core.Actions.Comment.h"
#include "Core/Actions/Kestrix.Core.Actions.Delay.h"
#include "Core/Actions/Kestrix.Core.Actions.ExitActionListAction.h"
#include "Core/Actions/Kestrix.Core.Actions.Group.h"
#include "Core/Actions/Kestrix.Core.Actions.IfThenAction.h"
#include "Core/Actions/Kestrix.Core.Actions.SwitchCaseActions.h"
#include "Core/Actions/Kestrix.Core.Actions.TryExceptFinallyActions.h"
#include "Core/Actions/Kestrix.Core.Actions.VariableActions.h"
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

// With no description given the action keeps its own, which is how entries such as "Try" and
// "Catch" come into the expected lists.
Ref<IZCAction> Under(const Ref<IZCAction>& parent, const Ref<IZCAction>& action, const String& description = {}) {
  if (!description.empty()) action->SetDescription(description);
  action->SetParent(parent);
  return action;
}

void AddString(const Ref<IVariableNameSpace>& ns, const String& name, const String& value) {
  ns->AddVariable(name, u"", TVariableType::btString, u"", value, false, false, false, u"", u"");
}

// The flow actions in one list: a failure caught, a Finally with a group and its local variable, a
// Stop Run that ends the list, and an action after it that never runs.
// A new project with the run's error counters and WHAT = "tools".
Ref<IZCProject> NewProject() {
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  for (const char16_t* name : {u"ERRORCOUNT", u"IGNOREDERRORS", u"LMRUNERRORS", u"LMIGNOREDRUNERRORS"})
    AddString(project->GetVariables(), name, u"0");
  AddString(project->GetVariables(), u"WHAT", u"tools");
  return project;
}

// The root's children get their index from the order of the Under calls: 0 comment, 1 Try, 2
// Catch, 3 Finally, 4 End, 5 Stop Run, 6 the delay after it. The first test reaches the group as
// child 0 of child 3, so an action inserted before Finally shifts that path.
Ref<IZCProject> BuildProject() {
  Ref<IZCProject> project = NewProject();
  const Ref<IVariableNameSpace> vars = project->GetVariables();
  AddString(vars, u"CAUGHT", u"");
  AddString(vars, u"SEEN", u"");
  // No list is added here: the project from the container is expected to hold one already.
  Ref<IZCAction> root = project->GetActionLists()->GetListByIndex(0)->GetRootAction();

  Under(root, Make<TCommentAction>(), u"Builds the tools");
  Ref<IZCAction> tryAction = Under(root, Make<TZCTryAction>());
  Under(tryAction, Make<TZCDelayAction>(), u"short wait");
  Ref<IZCAction> raise = Under(tryAction, Make<TZCRaiseExceptionAction>());
  // The text is stored with %WHAT% in it. The action's description shows it unexpanded, while the
  // message that reaches CAUGHT reads "Build of tools broke".
  SetPropAsString(raise->GetObjectImplmentation(), u"ExceptionMessage", u"Build of %WHAT% broke");
  Ref<IZCAction> catchAction = Under(root, Make<TZCExceptAction>());
  SetPropAsString(catchAction->GetObjectImplmentation(), u"ErrorsVariableName", u"CAUGHT");
  // CAUGHT starts empty, so appending still leaves just the one message in it.
  SetPropAsString(catchAction->GetObjectImplmentation(), u"AppendErrors", u"True");
  Ref<IZCAction> finallyAction = Under(root, Make<TZCFinallyAction>());
  Ref<IZCAction> group = Under(finallyAction, Make<TGroupAction>(), u"local work");
  // PART lives in the group's own namespace but refers to WHAT in the project's, so expanding it
  // has to look outward from the group.
  AddString(group->GetVariableNameSpace(), u"PART", u"%WHAT% part");
  // Disabled, so it must not end the list.
  Ref<IZCAction> inner = Under(group, Make<TZCExitActionListAction>(), u"never");
  inner->SetEnabled(false);
  Under(root, Make<TZCEndBlockAction>());
  Ref<IZCAction> stop = Under(root, Make<TZCStopBuildAction>());
  // The list ends with success although Raise failed earlier, as that failure was caught.
  SetPropAsString(stop->GetObjectImplmentation(), u"BuildResult", u"True");
  Under(root, Make<TZCDelayAction>(), u"after the stop");
  return project;
}

// A project written, read and written again; the two files are byte for byte the same and hold each stored id.
struct TStoredProject {
  // Null when the first file could not be read back; Written is then empty too.
  Ref<IZCProject> Read;
  std::string Written;
};

TStoredProject SaveReadAndSaveAgain(const Ref<IZCProject>& project, std::initializer_list<const char*> ids) {
  TempDir dir;
  const String first = FromUTF8((dir.Path() / "flow.lmp5").string());
  const String second = FromUTF8((dir.Path() / "again.lmp5").string());
  TStoredProject out;
  EXPECT_TRUE(TProjectWriterFactory::CreateWriter(first)->WriteToFile(project, first, nullptr));
  out.Read = TProjectReaderFactory::CreateReader(first)->LoadFromFile(first);
  if (!out.Read) {
    // The function returns a value, and the fatal gtest assertions need a void one, so it records
    // the failure and returns early. The callers test Read before using it.
    ADD_FAILURE() << "the project did not read back";
    return out;
  }
  EXPECT_TRUE(TProjectWriterFactory::CreateWriter(second)->WriteToFile(out.Read, second, nullptr));
  out.Written = ReadFileBytes(dir.Path() / "flow.lmp5");
  EXPECT_EQ(ReadFileBytes(dir.Path() / "again.lmp5"), out.Written);
  // The file is UTF-16LE: each stored id appears with a NUL after every letter.
  for (const char* id : ids) {
    // The ids are plain ASCII, so the high byte of each UTF-16 unit is zero and "try" is searched
    // for as t, NUL, r, NUL, y, NUL. The braces matter: they build a string of these two
    // characters, where parentheses would mean a count and a fill character.
    std::string wide;
    for (const char* c = id; *c; ++c) wide += std::string{*c, '\0'};
    EXPECT_NE(out.Written.find(wide), std::string::npos) << id;
  }
  return out;
}

// Runs the project's first list as the application object would (variables at their defaults first); answers
// the descriptions of the actions started.
std::vector<String> RunFirstList(const Ref<IZCProject>& read, bool& runResult) {
  // The project is captured by value, so the callback holds its own reference to it.
  const TVariableExpanderFunc expand = [read](bool defaults, const Ref<IVariableNameSpace>& ns,
                                              const Ref<IVariableAntiRecursion>& guard, const String& text,
                                              bool raise) {
    return defaults ? TExpressionExpander::ExpandExpressionDefault(read, ns, text, guard, raise)
                    : TExpressionExpander::ExpandExpression(read, ns, text, guard, raise);
  };
  read->GetVariables()->ResetVariables(expand, Make<TVariableAntiRecursion>(), true, TVariableScopes{}, false);

  // The clock is declared before its scope and both before the runner, so they are destroyed in
  // reverse order and the clock outlives what uses it.
  TFakeClock clock;
  TScopedClock clockScope(clock);
  auto app = Make<TStandInApplication>();
  auto stepper = NewStepper();
  auto runner = Make<TTargetRunner>(app, stepper, nullptr, Make<TTargetDependencyChain>(), read->GetVariables());
  // The runner learns its project and target here, before ProcessCommands drives it.
  runner->SetProject(read);
  runner->SetTarget(read->GetActionLists()->GetListByIndex(0));
  stepper->ProcessCommands(runner, TSteppingMode::None, nullptr);

  std::vector<String> started;
  for (const auto& r : app->Channel->RecordsOf<TCoreActionStartMessage>()) started.push_back(r.ActionDescription);
  runResult = runner->GetRunResult();
  auto ends = app->Channel->RecordsOf<TCoreActionListEndMessage>();
  EXPECT_EQ(ends.size(), 1u);
  // The expectation above doesn't stop the function, and back() on an empty vector is undefined,
  // hence the guard.
  if (!ends.empty()) {
    EXPECT_EQ(ends.back().ActionListResult, runResult);
  }
  return started;
}

TEST(CoreFlowProject, AProjectOfTheseActionsSavesByteForByteAndRunsThroughTheRunner) {
  TStoredProject stored =
      SaveReadAndSaveAgain(BuildProject(), {"action.comment", "action.try", "action.delay", "action.raise",
                                            "action.catch", "action.finally", "action.group", "action.actionlist.exit",
                                            "action.end", "action.build.stop"});
  Ref<IZCProject> read = stored.Read;
  ASSERT_TRUE(read);

  Ref<ITarget> list = read->GetActionLists()->GetListByIndex(0);
  Ref<IZCAction> group = list->GetRootAction()->GetChildAction(3)->GetChildAction(0);
  ASSERT_TRUE(Supports<IOwnsVariableNamespace>(group));
  // The variable's scope has to survive the file: PART is known inside the group and unknown at
  // the root above it.
  EXPECT_TRUE(group->IsVariableDefined(u"PART"));
  EXPECT_FALSE(list->GetRootAction()->IsVariableDefined(u"PART"));

  bool runResult = false;
  // The comment and the disabled exit action send no start message, and nothing follows Stop Run,
  // so three of the actions built are absent here.
  EXPECT_EQ(RunFirstList(read, runResult),
            (std::vector<String>{u"Try", u"short wait", u"Raise Exception [Build of %WHAT% broke]", u"Catch",
                                 u"Finally", u"local work", u"End", u"Stop Run [Success]"}));
  EXPECT_EQ(VarToStr(read->GetVariables()->GetVariableValue(u"CAUGHT")), u"Build of tools broke");
  // Expands in two steps: %PART% gives "%WHAT% part", which gives "tools part".
  EXPECT_EQ(group->ExpandExpression(u"%PART%", true), u"tools part");
  EXPECT_TRUE(runResult);
}

// The branching actions: a Switch whose second Case matches, an If whose failure is ignored, and the If Prev
// Action Failed and Else after it; each branch appends its name to SEEN.
TEST(CoreFlowProject, TheBranchingActionsSaveByteForByteAndRunThroughTheRunner) {
  Ref<IZCProject> project = NewProject();
  AddString(project->GetVariables(), u"SEEN", u"");
  Ref<IZCAction> root = project->GetActionLists()->GetListByIndex(0)->GetRootAction();
  // Adds an action that appends its own name to SEEN. %SEEN% is expanded when the action runs, so
  // the value grows from empty to "TOOLS," and then "TOOLS,failed,", which shows the branches
  // taken and their order.
  auto seen = [](const Ref<IZCAction>& parent, const String& name) {
    Ref<IZCAction> a = Under(parent, Make<TSetVariableAction>(), name);
    SetPropAsString(a->GetObjectImplmentation(), u"VariableName", u"SEEN");
    SetPropAsString(a->GetObjectImplmentation(), u"NewValue", u"%SEEN%" + name + u",");
  };

  Ref<IZCAction> switchAction = Under(root, Make<TZCSwitchAction>());
  SetPropAsString(switchAction->GetObjectImplmentation(), u"SwitchValue", u"%WHAT%");
  // The switch value expands to "tools", so the first Case fails to match and the second matches
  // only if case is ignored.
  for (const char16_t* value : {u"build", u"TOOLS"}) {
    Ref<IZCAction> caseAction = Under(switchAction, Make<TZCCaseAction>());
    SetPropAsString(caseAction->GetObjectImplmentation(), u"CaseValue", value);
    seen(caseAction, value);
  }
  // Not reached once a Case has matched, so neither "no case" nor "none" may show up in the run.
  seen(Under(switchAction, Make<TZCElseAction>(), u"no case"), u"none");
  auto badIf = Make<TZCIfThenAction>();
  badIf->SetValue1(u"x");
  badIf->SetIfOperator(TZCIfOperator::coRegExpMatch);
  // A lone opening parenthesis is no valid regular expression, so the comparison fails as an
  // action instead of just answering false. Ignoring the failure lets the list go on.
  badIf->SetValue2(u"(");
  badIf->SetIgnoreFailure(true);
  Under(root, badIf, u"bad pattern");
  // Has to follow the bad If directly, since it tests the action before it, and the Else below has
  // to follow this one.
  seen(Under(root, Make<TZCIfPrevFailedAction>()), u"failed");
  seen(Under(root, Make<TZCElseAction>(), u"not failed"), u"passed");

  TStoredProject stored = SaveReadAndSaveAgain(
      project, {"action.switch", "action.case", "action.else", "action.ifthen", "action.if.prevfailed"});
  ASSERT_TRUE(stored.Read);
  bool runResult = false;
  // A start message for a branch does not mean its children ran: "Case [build]" and "not failed"
  // are listed, but the actions under them are not.
  EXPECT_EQ(RunFirstList(stored.Read, runResult),
            (std::vector<String>{u"Switch [%WHAT%]", u"Case [build]", u"Case [TOOLS]", u"TOOLS", u"bad pattern",
                                 u"If Prev Action Failed", u"failed", u"not failed"}));
  EXPECT_EQ(VarToStr(stored.Read->GetVariables()->GetVariableValue(u"SEEN")), u"TOOLS,failed,");
  EXPECT_TRUE(runResult);
}

}  // namespace
}  // namespace Kestrix::Testing
