/*
 * Runs lists through a TTargetDependencyRunner in a small test world and compares the names of the
 * lists started and the texts logged. A run resolves the dependencies first, binds parameter
 * values, runs the dependencies that the shared call chain does not yet know, and then runs the
 * list itself. Several runs in one world use the same chain, so an earlier run decides what a
 * later one skips. Other tests cover out variables, a list that is already running, and commands
 * refused while a run is in progress.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.Target.DependencyRunner.h"

#include <gtest/gtest.h>

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.DependencyResolver.h"
#include "Kestrix.Core/Core/Stepping/DependencyRunnerTestSupport.h"

namespace Kestrix::Testing {
namespace {

// A list names its dependencies by target id; "!" in front marks a record that resets the chain.
using TDeps = std::vector<String>;

TEST(TargetDependencyRunner, DependenciesRunFirstOnceInAChain) {
  struct Case {
    const char* name;
    std::vector<std::pair<String, TDeps>> lists;  // the last lists are run, in order, on one chain
    std::vector<String> run;
    // Decides whether the runner gets a calling action to report to. Without one the same lists
    // run, but no texts are expected.
    bool withCaller;
    std::vector<String> started;
    std::vector<String> texts;
  };
  // In the case with a second call, running A starts D and A and marks D in the chain. Running X
  // then lists D as its dependency but skips it, so X alone is added to the lists started. With
  // "!D" the same second run starts D again.
  const Case cases[] = {
      {"at project level nothing is reported", {{u"B", {}}, {u"A", {u"B"}}}, {u"A"}, false, {u"B", u"A"}, {}},
      {"deepest first",
       {{u"D", {}}, {u"B", {u"D"}}, {u"C", {}}, {u"A", {u"B", u"C"}}},
       {u"A"},
       true,
       {u"D", u"B", u"C", u"A"},
       {u"Running Dependencies For [A]", u"1. D", u"2. B", u"3. C"}},
      {"a second call in the chain skips what ran",
       {{u"D", {}}, {u"A", {u"D"}}, {u"X", {u"D"}}},
       {u"A", u"X"},
       true,
       {u"D", u"A", u"X"},
       {u"Running Dependencies For [A]", u"1. D", u"Running Dependencies For [X]", u"1. D",
        u"Skipping Action List [D]. It has already run in this call chain."}},
      {"the chain ignores case as the look-ups do",
       {{u"D", {}}, {u"A", {u"D"}}, {u"X", {u"d"}}},
       {u"A", u"X"},
       false,
       {u"D", u"A", u"X"},
       {}},
      {"a resetting record runs its list again",
       {{u"D", {}}, {u"A", {u"D"}}, {u"X", {u"!D"}}},
       {u"A", u"X"},
       false,
       {u"D", u"A", u"D", u"X"},
       {}},
      {"a cycle is reported and the list runs alone",
       {{u"A", {u"B"}}, {u"B", {u"A"}}},
       {u"A"},
       true,
       {u"A"},
       {u"Circular reference found in Action List [A]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world for each case, so that the chain and the log start empty.
    TDependencyWorld w;
    for (const auto& [id, deps] : c.lists) {
      Ref<ITarget> list = w.List(id);
      for (const String& d : deps) {
        const bool reset = d[0] == u'!';
        list->GetDependencies()->Add(reset ? d.substr(1) : d, nullptr, reset, true);
      }
    }
    // Every run gets a new runner; what carries over from one to the next is the world's chain.
    for (const String& id : c.run) w.Run(w.Runner(c.withCaller), w.ListOf(id));
    EXPECT_EQ(w.Started(), c.started);
    EXPECT_EQ(w.Texts(), c.texts);
  }
}

TEST(TargetDependencyRunner, AResetChainForgetsWhatRanUnderIt) {
  TDependencyWorld w;
  w.List(u"D");
  w.List(u"E");
  w.List(u"A")->GetDependencies()->Add(u"D", nullptr, false, true);
  Ref<ITarget> x = w.List(u"X");
  // Running A first leaves D marked in the chain. Both records of X then reset the chain: D runs a
  // second time, and E runs under a reset too. Afterwards the chain is back to what it knew
  // before, so D is still marked and E is not.
  x->GetDependencies()->Add(u"D", nullptr, true, true);
  x->GetDependencies()->Add(u"E", nullptr, true, true);
  w.Run(w.Runner(false), w.ListOf(u"A"));
  w.Run(w.Runner(false), x);
  EXPECT_EQ(w.Started(), (std::vector<String>{u"D", u"A", u"D", u"E", u"X"}));
  EXPECT_TRUE(w.Chain->HasRun(u"D"));   // from before the reset
  EXPECT_FALSE(w.Chain->HasRun(u"E"));  // only under it
  EXPECT_FALSE(w.Chain->HasRun(u"A"));  // the list run last is never marked
}

TEST(TargetDependencyRunner, AnUnknownDependencyFailsBeforeAnythingRuns) {
  TDependencyWorld w;
  // The missing list is two levels below A. Were dependencies resolved one at a time while
  // running, the failure would come in the middle of the work; the whole tree is resolved first,
  // so not one list has started.
  w.List(u"B")->GetDependencies()->Add(u"NOWHERE", nullptr, false, true);
  w.List(u"A")->GetDependencies()->Add(u"B", nullptr, false, true);
  EXPECT_THROW(w.Run(w.Runner(true), w.ListOf(u"A")), EDependencyNotFound);
  EXPECT_TRUE(w.Started().empty());
}

TEST(TargetDependencyRunner, ValuesBindToParametersByTheirExactNames) {
  struct Case {
    const char* name;
    TTargetParamType type;
    String defaultValue;
    String valueName, value;
    String expected;
    std::vector<String> texts;
  };
  // An empty value means different things by type. For an integer with default 5 it binds 0 and is
  // logged; for a text with default "keep" it binds nothing and nothing is logged. Names are
  // matched with their case here, unlike the ids of dependencies.
  const Case cases[] = {
      {"an empty integer is 0", TTargetParamType::paInteger, u"5", u"P", u"", u"0", {u"Parameter: [P] = [0]"}},
      {"an empty Boolean is false", TTargetParamType::paBoolean, u"true", u"P", u"  ", u"False",
       {u"Parameter: [P] = [False]"}},
      {"an empty text keeps the default", TTargetParamType::paString, u"keep", u"P", u"", u"keep", {}},
      {"a name differing in case binds nothing", TTargetParamType::paString, u"keep", u"p", u"new", u"keep", {}},
      {"the line-break token", TTargetParamType::paString, u"", u"P", u"a@@-^-@@b", u"a\r\nb",
       {u"Parameter: [P] = [a\r\nb]"}},
      {"a value is expanded in the caller's variables", TTargetParamType::paInteger, u"", u"P", u"%Count%", u"7",
       {u"Parameter: [P] = [7]"}},
      {"a float reads with the fixed settings", TTargetParamType::paFloat, u"", u"P", u"1.5", u"1.5",
       {u"Parameter: [P] = [1.5]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDependencyWorld w;
    // Gives the value "%Count%" something to expand to: it becomes 7 before it is converted to an
    // integer.
    w.AddVariable(u"Count", TVariableType::btInteger, u"7");
    Ref<ITarget> list = w.List(u"A");
    Ref<ITargetParameter> p = list->GetParameters()->AddNewParameter(u"P");
    p->SetParamType(c.type);
    p->SetDefaultValue(c.defaultValue);
    auto runner = w.Runner(true);
    auto values = Make<TTargetParamValueList>();
    values->AddParamValue(c.valueName, c.value);
    // The values have to be with the runner before the run, which binds them before the list
    // starts.
    runner->SetParamValues(values);
    w.Run(runner, list);
    // Reads the value back as a variant after conversion, which is why the Boolean shows as
    // "False" although the default was written "true".
    EXPECT_EQ(VarToStr(p->GetAsVariant()), c.expected);
    EXPECT_EQ(w.Texts(), c.texts);
    EXPECT_EQ(w.Started(), std::vector<String>{u"A"});
  }
}

TEST(TargetDependencyRunner, AValueThatDoesNotConvertStopsTheListButNotTheCaller) {
  TDependencyWorld w;
  Ref<ITarget> list = w.List(u"A");
  // Added before P, so its value is bound first. The log can then show that one parameter was
  // already set when the other failed.
  Ref<ITargetParameter> first = list->GetParameters()->AddNewParameter(u"First");
  Ref<ITargetParameter> p = list->GetParameters()->AddNewParameter(u"P");
  p->SetParamType(TTargetParamType::paInteger);
  first->SetDefaultValue(u"old");
  auto runner = w.Runner(true);
  auto values = Make<TTargetParamValueList>();
  values->AddParamValue(u"First", u"new");
  values->AddParamValue(u"P", u"abc");
  runner->SetParamValues(values);

  // The caller's target below receives the outcome of the failed binding.
  auto caller = Make<TTargetRunner>(nullptr);
  Ref<ISteppingTargetStateSetter> callerState = Supports<ISteppingTargetStateSetter>(caller->GetStepState());
  // Both flags start as the opposite of what is expected, so the checks below prove that the
  // failed run wrote them.
  callerState->SetBuildStopped(true);
  callerState->SetBuildStoppedResult(false);
  // Lies below the runner on the stack during the run, which makes it the target that receives the
  // outcome.
  w.Stepper->PushTarget(caller);
  try {
    w.Run(runner, list);
    ADD_FAILURE() << "no exception";
  } catch (const ETargetParameterException& e) {
    EXPECT_EQ(e.Message(), u"'abc' is not a valid integer value");
  }
  // The run took its own target off although it raised; this one was pushed by the test and is
  // removed by it.
  w.Stepper->PopTarget();
  EXPECT_FALSE(callerState->GetBuildStopped());
  EXPECT_TRUE(callerState->GetBuildStoppedResult());
  EXPECT_EQ(w.Texts(), (std::vector<String>{u"Parameter: [First] = [new]",
                                            u"Error : Setting Parameter [P] - ['abc' is not a valid integer value]"}));
  EXPECT_TRUE(w.Started().empty());  // never half-bound and running
}

TEST(TargetDependencyRunner, OutVariablesAreCopiedBackOrReported) {
  struct Case {
    const char* name;
    String param, out;
    std::vector<String> started;  // C runs only when B's call answered true
    std::vector<String> texts;
    String result, secret;
  };
  // A missing variable in the caller makes the call to B fail, so C is not run, yet A still is. A
  // parameter missing in the list is milder: the out variable gets a fixed marker text, the call
  // counts as successful, and C runs.
  const Case cases[] = {
      {"copied", u"P", u"Result", {u"B", u"C", u"A"}, {u"Out variable [Result] was set to [from B]."}, u"from B", u""},
      {"a password is hidden", u"P", u"Secret", {u"B", u"C", u"A"}, {u"Out variable [Secret] was set to [*****]."},
       u"", u"from B"},
      {"missing in the caller",
       u"P",
       u"Missing",
       {u"B", u"A"},
       {u"Unable to set out variable [Missing]. [Missing] does not exist in [Project] namespace."},
       u"",
       u""},
      {"missing in the list",
       u"Q",
       u"Result",
       {u"B", u"C", u"A"},
       {u"Out variable [Result] was set to [_UnableToConvert_]."},
       u"",
       u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDependencyWorld w;
    w.AddVariable(u"Result", TVariableType::btString, u"");
    w.AddVariable(u"Secret", TVariableType::btPassword, u"");
    w.List(u"B")->GetParameters()->AddNewParameter(u"P")->SetDefaultValue(u"from B");
    w.List(u"C");
    Ref<ITarget> a = w.List(u"A");
    auto values = Make<TTargetParamValueList>();
    // The empty value leaves B's text parameter at its default, "from B", which is then what is
    // copied out. For "Q", B has no such parameter to read.
    values->AddParamValue(c.param, u"");
    values->GetParameterValueItem(0)->SetOutVariableName(c.out);
    a->GetDependencies()->Add(u"B", values, false, true);
    // C stands after B so that its start shows whether the runner went on to the next dependency.
    a->GetDependencies()->Add(u"C", nullptr, false, true);
    w.Run(w.Runner(true), a);
    EXPECT_EQ(w.Started(), c.started);
    std::vector<String> texts = w.Texts();
    ASSERT_GE(texts.size(), 3u);
    // The heading and one numbered line each for B and C. They are the same in every case, so they
    // are cut off before comparing.
    texts.erase(texts.begin(), texts.begin() + 3);  // the dependency list
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(w.Var(u"Result"), c.result);
    // The log hides a password's value, but the variable itself must receive the real text.
    EXPECT_EQ(w.Var(u"Secret"), c.secret);
  }
}

TEST(TargetDependencyRunner, AListAlreadyRunningRunsAsACopy) {
  TDependencyWorld w;
  Ref<ITarget> a = w.List(u"A");
  Ref<TRunnerTestAction> original = w.ActionOf(a);
  auto runner = w.Runner(true);
  Ref<ITargetsRunning> running = runner->TargetRunner()->GetRunningList();
  running->MarkAsRunning(u"A");  // as a list calling itself finds it
  w.Run(runner, a);
  // Takes away the mark that the test set, so the check further down can tell whether the run left
  // one of its own.
  running->MarkAsStopped(u"A");
  EXPECT_EQ(w.Started(), std::vector<String>{u"A"});
  // The original's action was not touched; the run count is found on the copy below.
  EXPECT_EQ(original->Executions.load(), 0);
  Ref<ITarget> ran = runner->TargetRunner()->GetTarget();
  ASSERT_TRUE(ran);
  EXPECT_FALSE(ran == a);
  EXPECT_EQ(ran->GetTargetID(), u"A");
  // The copy's actions keep the original's id, which is how the counterpart of an action can be
  // found in the copied list.
  Ref<IZCAction> copy = ran->FindActionByOriginalID(original->GetOriginalActionID());
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy == Ref<IZCAction>(original));
  EXPECT_EQ(copy->GetRunCount(), 1);
  EXPECT_TRUE(runner->GetRunResult());
  // False means that A was not marked before this call. The call sets the mark all the same, so it
  // is removed again on the next line.
  EXPECT_FALSE(running->MarkAsRunning(u"A"));  // the run's own mark is gone again
  running->MarkAsStopped(u"A");
}

TEST(TargetDependencyRunner, StartCommandsAreRefusedWhileRunning) {
  TDependencyWorld w;
  auto runner = w.Runner(true);
  runner->SetTarget(w.List(u"A"));
  Ref<ISteppingTargetStateSetter> state = Supports<ISteppingTargetStateSetter>(runner->GetStepState());
  // Puts the runner into the running state without a run, so each start command can be tried on
  // this thread and has to be refused.
  state->SetTo(TTargetState::asRunning);
  const Ref<IZCAction> from = w.ActionOf(runner->GetTarget());
  struct Case {
    std::function<void()> start;
    String text;
  };
  const Ref<IStepper> stepper = w.Stepper;
  // The text names a group of commands, not the exact one: running and running from an action
  // share "Run", and the two steps from an action share "StepFrom".
  const Case cases[] = {
      {[&] { runner->HandleCommandRun(stepper); }, u"TTargetDependencyRunner.Run Called when not stopped or paused!"},
      {[&] { runner->HandleCommandRunFrom(stepper, from); },
       u"TTargetDependencyRunner.Run Called when not stopped or paused!"},
      {[&] { runner->HandleCommandStepIntoFrom(stepper, from); },
       u"TTargetDependencyRunner.StepFrom Called when not stopped or paused!"},
      {[&] { runner->HandleCommandStepOverFrom(stepper, from); },
       u"TTargetDependencyRunner.StepFrom Called when not stopped or paused!"},
      {[&] { runner->HandleCommandStepInto(stepper); },
       u"TTargetDependencyRunner.StepInto Called when not stopped or paused!"},
      {[&] { runner->HandleCommandStepOver(stepper); },
       u"TTargetDependencyRunner.StepOver Called when not stopped or paused!"},
  };
  for (const Case& c : cases) {
    try {
      c.start();
      ADD_FAILURE() << "not refused: " << StringToUTF8(c.text);
    } catch (const EActionListRunnerException& e) {
      EXPECT_EQ(e.Message(), c.text);
    }
  }
  // A refused command must raise before it starts anything.
  EXPECT_TRUE(w.Started().empty());
  state->SetTo(TTargetState::asStopped);
}

TEST(TargetDependencyRunner, RunsForwardToTheInnerRunner) {
  TDependencyWorld w;
  Ref<ITarget> a = w.List(u"A");
  auto runner = w.Runner(true);
  runner->SetTarget(a);
  EXPECT_TRUE(runner->GetTarget() == a);
  EXPECT_TRUE(runner->TargetRunner()->GetTarget() == a);
  // Setting the target also ties the list to the calling action, through that action's instance
  // id.
  EXPECT_EQ(a->GetParentInstanceID(), w.Caller->GetInstanceID());
  // Both runners hand out the same state object, so a change seen through one is seen through the
  // other.
  EXPECT_TRUE(runner->GetStepState() == runner->TargetRunner()->GetStepState());
  EXPECT_TRUE(runner->TargetRunner()->GetDependencyChain() == w.Chain);
  // Without a chain a new one is made.
  auto alone = Make<TTargetDependencyRunner>(w.App, w.Stepper, nullptr, w.Project->GetVariables(), nullptr, nullptr);
  EXPECT_TRUE(alone->DependencyChain());
  EXPECT_FALSE(alone->DependencyChain() == w.Chain);
}

// Comments and disabled actions only: nothing to run, which is a success, not a missing first action.
TEST(TargetDependencyRunner, AListWithNothingToRunStillRunsItsDependenciesAndSucceeds) {
  TDependencyWorld w;
  w.List(u"D");
  Ref<ITarget> a = w.List(u"A");
  // Disables the action that the list came with, which leaves A without a first action.
  w.ActionOf(a)->SetEnabled(false);
  a->GetDependencies()->Add(u"D", nullptr, false, true);
  Ref<TTargetDependencyRunner> runner = w.Runner(false);
  w.Run(runner, a);
  EXPECT_TRUE(runner->GetRunResult());
  EXPECT_EQ(w.Started(), std::vector<String>{u"D"});  // a list with no first action posts no start of its own
}

}  // namespace
}  // namespace Kestrix::Testing
