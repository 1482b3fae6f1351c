/*
 * Writes small child and host projects to a temporary directory, runs the host's include action,
 * and checks what comes back: messages, variables, error counts and list ids. Write saves a
 * project, RunInclude loads the host and drives its first action through start, execute and end,
 * and Sent, SentStartingWith and HostVar read the recorded context and the host's variables
 * afterwards. Host and Context belong to the latest run, so checks must come before the next one.
 * The stepping tests pass a stepper whose callbacks open and release the project. The last two
 * tests examine the action's stored forms without running it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "Core/Actions/Kestrix.Core.Actions.IncludeProjectAction.h"
#include "Core/Actions/Kestrix.Core.Actions.RunActionListAction.h"
#include "Core/Actions/Kestrix.Core.Actions.TryExceptFinallyActions.h"
#include "Core/Actions/Kestrix.Core.Actions.VariableActions.h"
#include "Core/Kestrix.Core.Application.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Stepper.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Core/Variables/Kestrix.Core.Variables.TargetParamValues.h"
#include "Kestrix.Core/Core/Actions/RecordingActionContext.h"
#include "RTL/Classes.h"
#include "RTL/Tasks.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kRecursion =
    u"Recursion detected, a project cannot include itself. Use Run Action List to run a different target.";

// The value may hold a reference. Tests use %NOSUCH%, which names nothing, to make resetting the
// project's variables fail.
void AddVar(const Ref<IZCProject>& project, const String& name, const String& value,
            TVariableType type = TVariableType::btString) {
  project->GetVariables()->AddVariable(name, u"", type, u"", value, false, false, false, u"", u"");
}

// The description is more than a label: after a failure the include reports it as the failed
// action, as in the check for "raise".
Ref<IZCAction> Add(const Ref<IZCAction>& parent, const Ref<IZCAction>& action, const String& description = {}) {
  if (!description.empty()) action->SetDescription(description);
  parent->AddChildAction(action);
  return action;
}

// The properties are set by name on the implementing object, as text. The new value may hold
// references that are expanded at run time, so %P%-%KNOWN% can become hello-k. The action sets an
// existing variable and does not create one.
Ref<IZCAction> SetVariable(const Ref<IZCAction>& parent, const String& name, const String& value) {
  Ref<IZCAction> a = Add(parent, Ref<IZCAction>(Make<TSetVariableAction>().get()), u"set " + name);
  SetPropAsString(a->GetObjectImplmentation(), u"VariableName", name);
  SetPropAsString(a->GetObjectImplmentation(), u"NewValue", value);
  return a;
}

Ref<IZCAction> Raise(const Ref<IZCAction>& parent, const String& text) {
  Ref<IZCAction> a = Add(parent, Ref<IZCAction>(Make<TZCRaiseExceptionAction>().get()), u"raise");
  SetPropAsString(a->GetObjectImplmentation(), u"ExceptionMessage", text);
  return a;
}

// The call is bound by the list's id and not its name, so the list must exist before the call is
// built.
Ref<IZCAction> Call(const Ref<IZCAction>& parent, const Ref<ITarget>& list) {
  Ref<IZCAction> a = Add(parent, Ref<IZCAction>(Make<TRunActionListAction>().get()), u"call " + list->GetListName());
  SetPropAsString(a->GetObjectImplmentation(), u"ActionListID", list->GetTargetID());
  return a;
}

// Returns the concrete type so that callers can go on to fill in parameters. The tree holds the
// same object, so what is set after adding still reaches the written file.
Ref<TIncludeProjectAction> Include(const Ref<IZCAction>& parent, const String& file) {
  Ref<TIncludeProjectAction> a = Make<TIncludeProjectAction>();
  SetPropAsString(a.get(), u"ProjectFile", file);
  parent->AddChildAction(Ref<IZCAction>(a.get()));
  return a;
}

Ref<IZCAction> RootOf(const Ref<IZCProject>& project, const String& list = u"Default") {
  return project->GetActionLists()->GetListByName(list)->GetRootAction();
}

// A stepper that reports stepping into, as the IDE's does, but runs what it is given straight through; the host
// callbacks are the test's.
class TSteppingIntoStepper : public TStepper {
 public:
  TSteppingIntoStepper() : TStepper(CreateCancellationToken()) {}
  TSteppingMode GetStepMode() override { return TSteppingMode::SteppingInto; }
  // The mode passed in is ignored and None goes to the base, so no stepping takes place, while
  // GetStepMode still says SteppingInto and leads the include to the open-project callback.
  void ProcessCommands(const Ref<IStepperTarget>& target, TSteppingMode, const Ref<IZCAction>& first) override {
    TStepper::ProcessCommands(target, TSteppingMode::None, first);
  }
};

// Ids in index order, so two snapshots of one project can be compared directly to see whether an
// id changed.
std::vector<String> ListIds(const Ref<IZCApplicationInstance>& app) {
  std::vector<String> ids;
  for (Integer i = 0; i < app->GetProject()->GetActionLists()->GetCount(); ++i)
    ids.push_back(app->GetProject()->GetActionLists()->GetListByIndex(i)->GetTargetID());
  return ids;
}

// A stepping-into stepper whose host opens the project as asked, noting its ids, and declines its release.
Ref<TSteppingIntoStepper> DecliningStepper(Ref<IZCApplicationInstance>& opened, std::vector<String>& idsBefore,
                                           int& released) {
  Ref<TSteppingIntoStepper> stepper = Make<TSteppingIntoStepper>();
  // The callbacks keep pointers to the caller's variables, which must therefore outlive the
  // stepper's use. The ids are noted right after loading, before the include has had a chance to
  // change them.
  stepper->SetOnOpenProject([o = &opened, ids = &idsBefore](const String& file, const Ref<IZCApplicationInstance>& parent,
                                                            bool, bool hook) {
    *o = NewApplicationInstance(false);
    (*o)->LoadProject(file, TProjectLogMode::DontLoad, parent, hook, nullptr);
    *ids = ListIds(*o);
    return *o;
  });
  // Returning false declines the release: the project stays with the host, and the include has to
  // undo what it changed in it.
  stepper->SetOnReleaseProject([n = &released](const String&, const String&) {
    ++*n;
    return false;
  });
  return stepper;
}

class IncludeProject : public ::testing::Test {
 protected:
  IncludeProject() : Env("TMPDIR", Dir.Str()) {}

  String PathOf(const std::string& name) const { return FromUTF8((Dir.Path() / name).string()); }

  // A project file with what fill puts into it.
  String Write(const std::string& name, const std::function<void(const Ref<IZCProject>&)>& fill) {
    Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
    fill(project);
    const String file = PathOf(name);
    // An expectation and not an assertion: the fatal form returns without a value, which a method
    // returning String does not allow.
    EXPECT_TRUE(TProjectWriterFactory::CreateWriter(file)->WriteToFile(project, file, nullptr));
    return file;
  }

  // Loads the host file and executes its first action (an include) as the runner would.
  bool RunInclude(const String& hostFile, const Ref<IStepper>& stepper = nullptr,
                  const std::function<void()>& beforeRun = {}) {
    Host = NewApplicationInstance(false);
    EXPECT_TRUE(Host->LoadProject(hostFile, TProjectLogMode::DontLoad, nullptr, false, nullptr));
    // Runs after loading and before the include starts, the one point where a test can reset or
    // set the host's run-time values.
    if (beforeRun) beforeRun();
    Context = Make<TRecordingActionContext>();
    Context->Project = Host->GetProject();
    Context->ApplicationInstance = Host;
    Context->Stepper = stepper ? stepper : Ref<IStepper>(Make<TStepper>(CreateCancellationToken()).get());
    // The included project can read this id as LMCALLINGTARGETID.
    Context->CurrentActionListID = Host->GetProject()->GetActionLists()->GetStartActionList()->GetTargetID();
    // Index 0, so the include has to be the first action a test adds to the host's default list.
    Ref<IZCAction> action = RootOf(Host->GetProject())->GetChildAction(0);
    action->StartAction(Ref<IZCActionContext>(Context.get()));
    const bool result = action->DoExecute();
    action->EndAction(result);
    return result;
  }

  std::vector<String> Messages(TStatusTag tag) {
    std::vector<String> out;
    for (const TContextCall& c : Context->Calls())
      if (c.Operation == u"SendMessage" && c.Tag == tag) out.push_back(c.Text);
    return out;
  }
  // Matches the whole text under any status tag; use SentStartingWith where the end of the message
  // varies.
  bool Sent(const String& text) {
    for (const TContextCall& c : Context->Calls())
      if (c.Operation == u"SendMessage" && c.Text == text) return true;
    return false;
  }
  Integer SentStartingWith(const String& start) {
    Integer n = 0;
    for (const TContextCall& c : Context->Calls()) n += c.Operation == u"SendMessage" && c.Text.starts_with(start);
    return n;
  }
  String HostVar(const String& name) { return VarToStr(Host->GetProject()->GetVariables()->GetVariableValue(name)); }

  // Dir is declared before Env because Env's initialiser reads its path, and members are built in
  // declaration order. Destruction runs the other way, so Env goes while the directory still
  // exists.
  TempDir Dir;
  TScopedEnv Env;
  Ref<IZCApplicationInstance> Host;
  Ref<TRecordingActionContext> Context;
};

TEST_F(IncludeProject, AProjectThatWouldIncludeItselfIsRefusedBeforeAnythingLoads) {
  const String host = PathOf("host.lmp5");
  // The link is made before its target exists, which the file system allows; Write creates
  // host.lmp5 in the loop.
  fs::create_symlink(Dir.Path() / "host.lmp5", Dir.Path() / "link.lmp5");
  const struct {
    const char* Case;
    String File;
  } cases[] = {
      {"same text", host},
      {"another spelling", PathOf("./sub/../host.lmp5")},
      {"a link to it", PathOf("link.lmp5")},
  };
  // The path ./sub/../host.lmp5 can be followed only if sub exists.
  fs::create_directory(Dir.Path() / "sub");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    Write("host.lmp5", [&](const Ref<IZCProject>& p) { Include(RootOf(p), c.File); });
    EXPECT_FALSE(RunInclude(host));
    EXPECT_TRUE(Sent(kRecursion));
    // The line that announces an include is absent, so the refusal came before loading began.
    EXPECT_EQ(SentStartingWith(u"Including Project: "), 0);
  }
}

TEST_F(IncludeProject, ACycleThroughAnotherProjectStopsAtTheSecondStep) {
  const String a = PathOf("a.lmp5"), b = PathOf("b.lmp5");
  Write("a.lmp5", [&](const Ref<IZCProject>& p) { Include(RootOf(p), b); });
  Write("b.lmp5", [&](const Ref<IZCProject>& p) { Include(RootOf(p), a); });
  EXPECT_FALSE(RunInclude(a));
  // The one line is for a including b. The step from b back to a is refused before it is
  // announced, and b's failure then fails the include in a.
  EXPECT_EQ(SentStartingWith(u"Including Project: "), 1);
  EXPECT_TRUE(Sent(u"Included project reported a failure"));
}

TEST_F(IncludeProject, ASharedRunSeesTheHostsVariablesAndContinuesItsErrorCount) {
  const String child = Write("child.lmp5", [](const Ref<IZCProject>& p) {
    // Both projects define SHARED. With sharing on, the child's set goes to the host's variable,
    // and it stays there although the run fails afterwards.
    AddVar(p, u"SHARED", u"child's own");
    SetVariable(RootOf(p), u"SHARED", u"set by child");
    Raise(RootOf(p), u"child broke");
  });
  const String host = Write("host.lmp5", [&](const Ref<IZCProject>& p) {
    AddVar(p, u"SHARED", u"host");
    Include(RootOf(p), child);
  });
  // The host's count goes into the included run and comes back one higher.
  EXPECT_FALSE(RunInclude(host, nullptr, [&] { Host->GetVariableNameSpace()->SetVariableValue(u"LMRUNERRORS", Variant(5)); }));
  EXPECT_EQ(HostVar(u"SHARED"), u"set by child");
  EXPECT_EQ(VarToStr(Host->GetVariableNameSpace()->GetVariableValue(u"LMRUNERRORS")), u"6");
  EXPECT_TRUE(Sent(u"Included project reported a failure"));
  EXPECT_EQ(SentStartingWith(u"Errors  : "), 1);
  EXPECT_EQ(SentStartingWith(u"Error Action : "), 1);
  // The failed include keeps the included run's texts as its own.
  Ref<IZCAction> include = RootOf(Host->GetProject())->GetChildAction(0);
  EXPECT_NE(include->GetErrors().find(u"child broke"), String::npos) << StringToUTF8(include->GetErrors());
  // The description given by Raise, so the host can tell which inner action failed.
  EXPECT_EQ(include->GetErrorActionDescription(), u"raise");
}

TEST_F(IncludeProject, ParametersGoToTheListOrBecomeVariablesAndOutValuesComeBack) {
  const String child = Write("child.lmp5", [](const Ref<IZCProject>& p) {
    Ref<ITarget> build = p->GetActionLists()->AddNewActionList(u"Build");
    build->GetParameters()->AddNewParameter(u"P");
    AddVar(p, u"KNOWN", u"");
    // P is a parameter of Build with the value hello and KNOWN a project variable with the value
    // k, so P ends as hello-k and is copied to OUTV.
    SetVariable(build->GetRootAction(), u"P", u"%P%-%KNOWN%");
  });
  const String host = Write("host.lmp5", [&](const Ref<IZCProject>& p) {
    AddVar(p, u"OUTV", u"");
    AddVar(p, u"PW", u"secret", TVariableType::btPassword);
    Ref<TIncludeProjectAction> a = Include(RootOf(p), child);
    // Out values are copied back only when the namespaces are not shared.
    SetPropAsString(a.get(), u"ShareHostVariableNameSpace", u"False");
    SetPropAsString(a.get(), u"RunActionList", u"Build");
    SetPropAsString(a.get(), u"LogParameters", u"True");
    a->GetProjectParameters()->Add(u"P", u"hello", u"OUTV");
    a->GetProjectParameters()->Add(u"KNOWN", u"k", u"");
    // UNKNOWN is neither a parameter of Build nor a variable of the child, which brings a warning
    // and not a failure, since FailIfUndefinedVars is not set.
    a->GetProjectParameters()->Add(u"UNKNOWN", u"%PW%", u"");
    a->GetProjectParameters()->Add(u"  ", u"skipped", u"");
  });
  EXPECT_TRUE(RunInclude(host));
  EXPECT_EQ(HostVar(u"OUTV"), u"hello-k");
  EXPECT_TRUE(Sent(u"Warning -  Variable : [UNKNOWN] does not exist in the included project"));
  EXPECT_TRUE(Sent(u"Out variable [OUTV] was set to [hello-k]."));
  EXPECT_TRUE(Sent(u"[P] set to [hello]"));
  // A password is logged masked.
  EXPECT_TRUE(Sent(u"[UNKNOWN] set to [*****]"));
  // Looks through all recorded calls, not just the masked line, so the clear value may not turn up
  // in any other text.
  for (const TContextCall& c : Context->Calls()) EXPECT_EQ(c.Text.find(u"secret"), String::npos) << StringToUTF8(c.Text);
  EXPECT_TRUE(Sent(u"Included project successfully run"));
}

TEST_F(IncludeProject, FailuresBeforeTheRunEndWithTheirMessages) {
  const auto plainChild = [](const Ref<IZCProject>& p) {
    AddVar(p, u"X", u"");
    // An integer, so that a value of abc is refused when the parameter is assigned.
    AddVar(p, u"N", u"1", TVariableType::btInteger);
  };
  const auto notShared = [](const Ref<TIncludeProjectAction>& a) {
    SetPropAsString(a.get(), u"ShareHostVariableNameSpace", u"False");
  };
  const struct {
    const char* Case;
    // Applied after the include has been given the child file, so a case can replace the file
    // name.
    std::function<void(const Ref<TIncludeProjectAction>&)> Set;
    String Message;
    bool WholeText = true;  // else the message starts with it
    // Says whether the announcing line is expected. It comes before the file is read, so the
    // unloadable file still has it and only the empty name does not.
    bool Loads = true;
    std::function<void(const Ref<IZCProject>&)> Child = {};
  } cases[] = {
      {"unknown list", [](const Ref<TIncludeProjectAction>& a) { SetPropAsString(a.get(), u"RunActionList", u"Nope"); },
       u"Action List [Nope] not found in project"},
      {"undefined variable",
       [&](const Ref<TIncludeProjectAction>& a) {
         notShared(a);
         SetPropAsString(a.get(), u"FailIfUndefinedVars", u"True");
         a->GetProjectParameters()->Add(u"MISSING", u"1", u"");
       },
       u"Error - Variable : [MISSING] does not exist in the included project"},
      {"unloadable", [&](const Ref<TIncludeProjectAction>& a) { SetPropAsString(a.get(), u"ProjectFile", PathOf("none.lmp5")); },
       u"Project Load Failed : ", false},
      {"no file name", [](const Ref<TIncludeProjectAction>& a) { SetPropAsString(a.get(), u"ProjectFile", u""); },
       u"Project is empty", true, false},
      {"a parameter that does not expand",
       [&](const Ref<TIncludeProjectAction>& a) {
         notShared(a);
         a->GetProjectParameters()->Add(u"X", u"%NOSUCH%", u"");
       },
       u"Error expanding variables in Parameter :X : ", false},
      {"a variable that does not reset", [](const Ref<TIncludeProjectAction>&) {},
       u"The included project was unable to reset its variables [", false, true,
       [](const Ref<IZCProject>& p) { AddVar(p, u"BAD", u"%NOSUCH%"); }},
      {"a value the variable refuses",
       [&](const Ref<TIncludeProjectAction>& a) {
         notShared(a);
         a->GetProjectParameters()->Add(u"N", u"abc", u"");
       },
       u"Error Setting Variable in Included project! : ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    // A case with no Child of its own gets plainChild; an empty std::function tests as false. The
    // files are written anew for each case.
    const String child = Write("child.lmp5", c.Child ? c.Child : std::function<void(const Ref<IZCProject>&)>(plainChild));
    const String host = Write("host.lmp5", [&](const Ref<IZCProject>& p) { c.Set(Include(RootOf(p), child)); });
    EXPECT_FALSE(RunInclude(host));
    if (c.WholeText) {
      EXPECT_TRUE(Sent(c.Message));
    } else {
      EXPECT_EQ(SentStartingWith(c.Message), 1);
    }
    EXPECT_EQ(SentStartingWith(u"Including Project: "), c.Loads ? 1 : 0);
    // Both closing messages, success and failure, start with this text, so a count of zero shows
    // that the included run never began.
    EXPECT_EQ(SentStartingWith(u"Included project"), 0);
  }
}

TEST_F(IncludeProject, WithoutAnApplicationObjectInTheContextTheActionFails) {
  // The child file is never written; the missing application object has to be noticed first.
  const String host = Write("host.lmp5", [&](const Ref<IZCProject>& p) { Include(RootOf(p), PathOf("child.lmp5")); });
  Host = NewApplicationInstance(false);
  ASSERT_TRUE(Host->LoadProject(host, TProjectLogMode::DontLoad, nullptr, false, nullptr));
  Context = Make<TRecordingActionContext>();
  // ApplicationInstance is left unset, which is why this test builds its context by hand and does
  // not use RunInclude.
  Context->Project = Host->GetProject();
  Ref<IZCAction> action = RootOf(Host->GetProject())->GetChildAction(0);
  action->StartAction(Ref<IZCActionContext>(Context.get()));
  EXPECT_FALSE(action->DoExecute());
  action->EndAction(false);
  EXPECT_TRUE(Sent(u"Unable to get app instance from context!"));
  EXPECT_EQ(SentStartingWith(u"Including Project: "), 0);
}

// A failure after the stepper opened the project still hands it back; declined, it gets its ids back and loses
// the host's proxies.
TEST_F(IncludeProject, AFailureAfterTheStepperOpenedTheProjectStillHandsItBack) {
  const String child = Write("child.lmp5", [](const Ref<IZCProject>& p) {
    AddVar(p, u"V", u"child's own");
    // Makes the reset of variables fail after the project has been opened but before its actions
    // run.
    AddVar(p, u"BAD", u"%NOSUCH%");
    SetVariable(RootOf(p), u"V", u"ran");
  });
  const String host = Write("host.lmp5", [&](const Ref<IZCProject>& p) {
    AddVar(p, u"V", u"host");
    Include(RootOf(p), child);
  });
  Ref<IZCApplicationInstance> opened;
  std::vector<String> idsBefore;
  int released = 0;
  Ref<TSteppingIntoStepper> stepper = DecliningStepper(opened, idsBefore, released);
  EXPECT_FALSE(RunInclude(host, Ref<IStepper>(stepper.get()), [&] { Host->ResetVariables(); }));
  EXPECT_EQ(SentStartingWith(u"The included project was unable to reset its variables ["), 1);
  ASSERT_TRUE(opened);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(ListIds(opened), idsBefore);
  EXPECT_FALSE(opened->GetProject()->GetIsIncluded());
  EXPECT_FALSE(opened->GetParent());
  Ref<IVariable> own = opened->GetProject()->GetVariables()->GetVariable(u"V");
  ASSERT_TRUE(own);
  EXPECT_FALSE(own->GetIsProxy());
  // Still the host's value: the child's Set Variable, which would have written ran, was never
  // reached.
  EXPECT_EQ(HostVar(u"V"), u"host");
}

// Without sharing the out variables take the values of the list's parameters after a successful run; each one
// that cannot be set fails the include on its own.
TEST_F(IncludeProject, OutVariablesAreSetOnlyWithoutSharingAndAfterASuccessfulRun) {
  const struct {
    const char* Case;
    bool Shared;
    bool Fails;
    bool Result;
    String OutV;
  } cases[] = {
      {"not shared", false, false, false, u"from A"},  // false: two of the three cannot be set
      {"not shared, the run fails", false, true, false, u"before"},
      {"shared", true, false, true, u"before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const String child = Write("child.lmp5", [&](const Ref<IZCProject>& p) {
      Ref<ITarget> a = p->GetActionLists()->AddNewActionList(u"A");
      a->GetParameters()->AddNewParameter(u"P");
      SetVariable(a->GetRootAction(), u"P", u"from A");
      // Raised after P was set, so in the failing case the value from A is ready but must not
      // reach OUTV.
      if (c.Fails) Raise(a->GetRootAction(), u"A broke");
    });
    const String host = Write("host.lmp5", [&](const Ref<IZCProject>& p) {
      AddVar(p, u"OUTV", u"before");
      AddVar(p, u"OTHER", u"before");
      Ref<TIncludeProjectAction> include = Include(RootOf(p), child);
      SetPropAsString(include.get(), u"ShareHostVariableNameSpace", c.Shared ? u"True" : u"False");
      SetPropAsString(include.get(), u"RunActionList", u"A");
      // Three entries, one good: P exists and so does OUTV; the host has no NOPE; list A has no
      // parameter Q. The two bad ones each report their own message and do not stop the first.
      include->GetProjectParameters()->Add(u"P", u"in", u"OUTV");
      include->GetProjectParameters()->Add(u"P", u"in", u"NOPE");
      include->GetProjectParameters()->Add(u"Q", u"in", u"OTHER");
    });
    // In the first case the included run itself succeeds, and the false result comes from the two
    // out variables that cannot be set.
    EXPECT_EQ(RunInclude(host, nullptr, [&] { Host->ResetVariables(); }), c.Result);
    EXPECT_EQ(HostVar(u"OUTV"), c.OutV);
    EXPECT_EQ(HostVar(u"OTHER"), u"before");
    const bool setsOut = !c.Shared && !c.Fails;
    EXPECT_EQ(Sent(u"Out variable [OUTV] was set to [from A]."), setsOut);
    EXPECT_EQ(Sent(u"Unable to set out variable [NOPE]. [NOPE] does not exist in [TargetParameters] namespace."),
              setsOut);
    EXPECT_EQ(Sent(u"Unable to set out variable [OTHER]. [Q] does not exist in [A] namespace."), setsOut);
    // This start does not match the messages beginning with Unable, so one counts just the good
    // entry.
    EXPECT_EQ(SentStartingWith(u"Out variable ["), setsOut ? 1 : 0);
  }
}

TEST_F(IncludeProject, ASteppedIntoProjectThatTheHostDeclinesGetsItsIdsBack) {
  const String child = Write("child.lmp5", [](const Ref<IZCProject>& p) {
    AddVar(p, u"X", u"");
    SetVariable(RootOf(p), u"X", u"ran");
  });
  const String host = Write("host.lmp5", [&](const Ref<IZCProject>& p) { Include(RootOf(p), child); });
  Ref<IZCApplicationInstance> opened;
  std::vector<String> idsBefore, idsDuring;
  int ready = 0, released = 0;
  Ref<TSteppingIntoStepper> stepper = DecliningStepper(opened, idsBefore, released);
  // Called while the project is included, so the ids noted here are the ones in force during the
  // run.
  stepper->SetOnProjectReady([&](const Ref<IZCApplicationInstance>& app) {
    ++ready;
    idsDuring = ListIds(app);
  });
  EXPECT_TRUE(RunInclude(host, Ref<IStepper>(stepper.get())));
  ASSERT_TRUE(opened);
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(released, 1);
  ASSERT_EQ(idsDuring.size(), idsBefore.size());
  EXPECT_NE(idsDuring, idsBefore);
  EXPECT_EQ(ListIds(opened), idsBefore);
  EXPECT_FALSE(opened->GetProject()->GetIsIncluded());
  EXPECT_FALSE(opened->GetParent());
  // The hand-back restores the ids and the links to the host but leaves the values the run set.
  EXPECT_EQ(VarToStr(opened->GetProject()->GetVariables()->GetVariableValue(u"X")), u"ran");
}

TEST_F(IncludeProject, TheListByItsExpandedNameAndWhatIsLookedUpAsTyped) {
  const String child = Write("child.lmp5", [](const Ref<IZCProject>& p) {
    Ref<ITarget> build = p->GetActionLists()->AddNewActionList(u"Build");
    build->GetParameters()->AddNewParameter(u"P");
    p->GetActionLists()->AddNewActionList(u"Empty");
    AddVar(p, u"X", u"");
    SetVariable(build->GetRootAction(), u"X", u"build ran");
  });
  // A name with a reference: the parameters are split by the text as typed (no list found, so every one is a
  // variable assignment) while the run takes the expanded name.
  String host = Write("host.lmp5", [&](const Ref<IZCProject>& p) {
    AddVar(p, u"LISTNAME", u"Build");
    AddVar(p, u"OUTV", u"");
    Ref<TIncludeProjectAction> a = Include(RootOf(p), child);
    SetPropAsString(a.get(), u"RunActionList", u"%LISTNAME%");
    a->GetProjectParameters()->Add(u"P", u"1", u"OUTV");
  });
  EXPECT_TRUE(RunInclude(host));
  EXPECT_TRUE(Sent(u"Warning -  Variable : [P] does not exist in the included project"));
  EXPECT_TRUE(Sent(u"Included project successfully run"));
  // Shared: no out variables are set.
  EXPECT_EQ(HostVar(u"OUTV"), u"");
  EXPECT_EQ(SentStartingWith(u"Out variable ["), 0);

  // A list with nothing to run: the warning, and the include still reports its outcome.
  host = Write("host.lmp5", [&](const Ref<IZCProject>& p) {
    Ref<TIncludeProjectAction> a = Include(RootOf(p), child);
    SetPropAsString(a.get(), u"RunActionList", u"Empty");
    SetPropAsString(a.get(), u"LogParameters", u"True");
  });
  // Running an empty list counts as success, with a warning in place of any work.
  EXPECT_TRUE(RunInclude(host));
  EXPECT_TRUE(Sent(u"Action List [Empty] has no runnable actions"));
  EXPECT_TRUE(Sent(u"Included project successfully run"));
  EXPECT_TRUE(Sent(u"No parameters set for included project."));
}

TEST_F(IncludeProject, AParallelBranchNeverStepsIn) {
  const String child = Write("child.lmp5", [](const Ref<IZCProject>& p) { SetVariable(RootOf(p), u"X", u"1"); });
  const String host = Write("host.lmp5", [&](const Ref<IZCProject>& p) { Include(RootOf(p), child); });
  Ref<TSteppingIntoStepper> stepper = Make<TSteppingIntoStepper>();
  int opened = 0;
  // Must never be called; the counter would show it.
  stepper->SetOnOpenProject([&](const String&, const Ref<IZCApplicationInstance>&, bool, bool) {
    ++opened;
    return Ref<IZCApplicationInstance>();
  });
  Host = NewApplicationInstance(false);
  ASSERT_TRUE(Host->LoadProject(host, TProjectLogMode::DontLoad, nullptr, false, nullptr));
  Context = Make<TRecordingActionContext>();
  Context->Project = Host->GetProject();
  Context->ApplicationInstance = Host;
  Context->Stepper = Ref<IStepper>(stepper.get());
  // Marks the include as part of a parallel branch, which outweighs the stepping-into mode the
  // stepper reports.
  Context->IsAsync = true;
  Ref<IZCAction> action = RootOf(Host->GetProject())->GetChildAction(0);
  action->StartAction(Ref<IZCActionContext>(Context.get()));
  // The result is not checked, since X is defined in neither project; the test is about how the
  // project is opened.
  action->DoExecute();
  action->EndAction(true);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(SentStartingWith(u"Including Project: "), 1);
}


// What the host reads after the included run set V depends on who defines V and on the sharing, never on which
// list of the included project made the set.
TEST_F(IncludeProject, AVariableSetInAnyListOfTheIncludedRunReadsBackTheSameInTheHost) {
  // HostAndParameter: the host defines V and the list that sets it has a parameter V, which takes the set.
  // ChildAtRunTime: that list defines V (Define Variable) before it sets it.
  enum class TDefinedBy { Host, Child, Both, HostAndParameter, ChildAtRunTime };
  // Where the child sets V: directly in its default list, one call deep, two calls deep, or in a
  // list started in place of Default.
  enum class TSetIn { Default, CalledList, NestedCalledList, ListToRun };
  const struct {
    TDefinedBy DefinedBy;
    bool Shared;
    bool Succeeds;
    std::optional<String> HostReads;  // none: the host has no V
  } cases[] = {
      {TDefinedBy::Host, true, true, u"set"},
      {TDefinedBy::Child, true, true, std::nullopt},
      {TDefinedBy::Both, true, true, u"set"},
      {TDefinedBy::HostAndParameter, true, true, u"host"},
      {TDefinedBy::ChildAtRunTime, true, true, u"set"},  // not the default it was defined with
      // Not shared, the included project cannot see the host's V, so its Set Variable fails.
      {TDefinedBy::Host, false, false, u"host"},
      {TDefinedBy::Child, false, true, std::nullopt},
      {TDefinedBy::Both, false, true, u"host"},
      {TDefinedBy::HostAndParameter, false, true, u"host"},
      {TDefinedBy::ChildAtRunTime, false, true, std::nullopt},
  };
  // Indexed by the value of TDefinedBy, so the order must follow the enum.
  const char* definedBy[] = {"host", "child", "both", "host and a parameter", "child at run time"};
  const std::pair<TSetIn, const char*> places[] = {{TSetIn::Default, "Default"},
                                                   {TSetIn::CalledList, "a list Default calls"},
                                                   {TSetIn::NestedCalledList, "a list called by a called list"},
                                                   {TSetIn::ListToRun, "the list RunActionList names"}};
  // Four places times ten definitions make 40 runs, each with freshly written files. For one
  // definition the expected reading is the same in the four places.
  for (const auto& entry : places)
    for (const auto& c : cases) {
      const TSetIn setIn = entry.first;
      const char* place = entry.second;
      SCOPED_TRACE(::testing::Message() << "set in " << place << ", defined by "
                                        << definedBy[static_cast<int>(c.DefinedBy)]
                                        << (c.Shared ? ", shared" : ", not shared"));
      const String child = Write("child.lmp5", [&](const Ref<IZCProject>& p) {
        if (c.DefinedBy == TDefinedBy::Child || c.DefinedBy == TDefinedBy::Both) AddVar(p, u"V", u"child's own");
        Ref<ITarget> a = p->GetActionLists()->AddNewActionList(u"A");
        Ref<ITarget> b = p->GetActionLists()->AddNewActionList(u"B");
        Ref<ITarget> setter = p->GetActionLists()->GetStartActionList();
        switch (setIn) {
          case TSetIn::Default:
            break;
          case TSetIn::CalledList:
            setter = a;
            Call(RootOf(p), a);
            break;
          case TSetIn::NestedCalledList:
            setter = b;
            // Default calls A and A calls B, so the set happens two calls deep.
            Call(a->GetRootAction(), b);
            Call(RootOf(p), a);
            break;
          case TSetIn::ListToRun:
            setter = a;
            // A decoy in the default list: if Default ran instead of A, the host would read
            // another value.
            SetVariable(RootOf(p), u"V", u"Default ran");
            break;
        }
        // Defined in the same list ahead of the set, because actions run in the order they were
        // added.
        if (c.DefinedBy == TDefinedBy::ChildAtRunTime) {
          Ref<IZCAction> define = Add(setter->GetRootAction(), Ref<IZCAction>(Make<TZCDefineVariableAction>().get()));
          SetPropAsString(define->GetObjectImplmentation(), u"ZCVariable", u"V");
          SetPropAsString(define->GetObjectImplmentation(), u"DefaultValue", u"defined");
        }
        SetVariable(setter->GetRootAction(), u"V", u"set");
        if (c.DefinedBy == TDefinedBy::HostAndParameter) setter->GetParameters()->AddNewParameter(u"V");
      });
      const String host = Write("host.lmp5", [&](const Ref<IZCProject>& p) {
        if (c.DefinedBy != TDefinedBy::Child && c.DefinedBy != TDefinedBy::ChildAtRunTime) AddVar(p, u"V", u"host");
        Ref<TIncludeProjectAction> include = Include(RootOf(p), child);
        SetPropAsString(include.get(), u"ShareHostVariableNameSpace", c.Shared ? u"True" : u"False");
        // In the other three places the name stays unset and the run begins at Default.
        if (setIn == TSetIn::ListToRun) SetPropAsString(include.get(), u"RunActionList", u"A");
      });
      EXPECT_EQ(RunInclude(host, nullptr, [&] { Host->ResetVariables(); }), c.Succeeds);
      // Checked before the value is read, because having no V is an expected result of its own and
      // not the same as an empty V.
      const bool defined = Host->GetProject()->GetVariables()->IsVariableDefined(u"V");
      EXPECT_EQ(defined, c.HostReads.has_value());
      if (defined && c.HostReads) {
        EXPECT_EQ(HostVar(u"V"), *c.HostReads);
      }
    }
}

// The included run knows it is included, by whom and from which list, and sees the host's state; the shared error
// count comes back.
TEST_F(IncludeProject, TheIncludedRunKnowsWhoIncludedItAndSharesTheErrorCount) {
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "not shared");
    const String child = Write("child.lmp5", [&](const Ref<IZCProject>& p) {
      AddVar(p, u"SEEN", u"");
      // Five values in one string, with a bar between them. They are read before the next action
      // sets ERRORCOUNT to 7, so the fourth is still the host's 3.
      SetVariable(RootOf(p), u"SEEN", u"%ISINCLUDEDPROJECT%|%LMCALLINGPROJECT%|%LMCALLINGTARGETID%|%ERRORCOUNT%|%ISAUTORUN%");
      SetVariable(RootOf(p), u"ERRORCOUNT", u"7");
    });
    const String host = Write("host.lmp5", [&](const Ref<IZCProject>& p) {
      AddVar(p, u"SEEN", u"");
      SetPropAsString(Include(RootOf(p), child).get(), u"ShareHostVariableNameSpace", shared ? u"True" : u"False");
    });
    EXPECT_TRUE(RunInclude(host, nullptr, [&] {
      // The reset comes first so that the two values set after it are the ones the include starts
      // with.
      Host->ResetVariables();
      Host->GetVariableNameSpace()->SetVariableValue(u"ERRORCOUNT", Variant(3));
      Host->GetVariableNameSpace()->SetVariableValue(u"ISAUTORUN", Variant(true));
    }));
    const String hostList = Host->GetProject()->GetActionLists()->GetStartActionList()->GetTargetID();
    // Without sharing, the child writes its own SEEN and the host's stays empty.
    EXPECT_EQ(HostVar(u"SEEN"), shared ? u"True|" + host + u"|" + hostList + u"|3|True" : String());
    // With sharing the count goes from 3 to 7 in the host; without it the host keeps 3.
    EXPECT_EQ(VarToStr(Host->GetVariableNameSpace()->GetVariableValue(u"ERRORCOUNT")), shared ? u"7" : u"3");
  }
}

TEST(IncludeProjectAction, OlderParameterLinesAndStoredForms) {
  Ref<TIncludeProjectAction> a = Make<TIncludeProjectAction>();
  TStringList lines;
  for (const char16_t* line : {u"A=1", u"2", u"B=", u"C=x=y"}) lines.Add(line);
  a->SetParameters(&lines);
  a->Loaded();
  Ref<IProjectParameterCollection> p = a->GetProjectParameters();
  ASSERT_EQ(p->Count(), 3);
  EXPECT_EQ(p->GetParamByIndex(0)->GetName(), u"A");
  EXPECT_EQ(p->GetParamByIndex(0)->GetValue(), u"2");
  EXPECT_EQ(p->GetParamByIndex(1)->GetName(), u"");
  EXPECT_EQ(p->GetParamByIndex(1)->GetValue(), u"");
  EXPECT_EQ(p->GetParamByIndex(2)->GetValue(), u"x=y");
  // An index past the end gives an empty reference and not an exception.
  EXPECT_FALSE(p->GetParamByIndex(3));

  Ref<TProjectParameter> older = Make<TProjectParameter>();
  TStringList value;
  value.Add(u"x");
  value.Add(u"y");
  older->SetValueLines(&value);
  // Several lines become one value joined by line breaks, with none at the end.
  EXPECT_EQ(older->GetValue(), u"x\r\ny");

  SetPropAsString(a.get(), u"ProjectFile", u"%DIR%/p.lmp5");
  EXPECT_EQ(a->GetFormattedDescription(), u"Include Project - [ %DIR%/p.lmp5 ]");
  SetPropAsString(a.get(), u"RunActionList", u"Build");
  EXPECT_EQ(a->GetFormattedDescription(), u"Include Project - [ %DIR%/p.lmp5 : Build ]");

  TStringList pairs;
  // A pair reads old=new. Names are matched without regard to case, so %a% becomes %Z%, and the
  // parameter name, both reference spellings and the out variable are renamed.
  pairs.Add(u"A=Z");
  p->GetParamByIndex(2)->SetValue(u"%a% and $(A)");
  p->GetParamByIndex(2)->SetOutVariableName(u"a");
  a->RenameVariableReference(&pairs);
  EXPECT_EQ(p->GetParamByIndex(0)->GetName(), u"Z");
  EXPECT_EQ(p->GetParamByIndex(2)->GetValue(), u"%Z% and $(Z)");
  EXPECT_EQ(p->GetParamByIndex(2)->GetOutVariableName(), u"Z");
}

TEST(IncludeProjectAction, SearchAndReplaceSeeWholeParameterValuesAndBothStoredFormsAreRead) {
  Ref<TIncludeProjectAction> a = Make<TIncludeProjectAction>();
  Ref<TProjectParameterCollection> stored = Make<TProjectParameterCollection>();
  stored->Add(u"A", u"old", u"");
  stored->Add(u"B", u"old and more", u"");
  // A collection child replaces the parameters; a parameter child is appended.
  a->GetProjectParameters()->Add(u"GONE", u"", u"");
  // GONE disappears, leaving A and B; the later single parameter makes three.
  a->AddChildObject(Ref<ISerializable>(stored.get()));
  Ref<TProjectParameter> third = Make<TProjectParameter>();
  third->SetName(u"C");
  third->SetValue(u"OLD");
  a->AddChildObject(Ref<ISerializable>(third.get()));
  Ref<IProjectParameterCollection> p = a->GetProjectParameters();
  ASSERT_EQ(p->Count(), 3);
  EXPECT_EQ(p->GetParamByIndex(0)->GetName(), u"A");
  EXPECT_EQ(p->GetParamByIndex(2)->GetName(), u"C");

  std::vector<String> found;
  // The matcher heeds case, so OLD in C is not reported. Hits come with the path Parameter.Value,
  // the same name that a replacement must give.
  a->DoInternalSearch([](const String& text) { return text.find(u"old") != String::npos; },
                      [&](const String& path, const String& value) { found.push_back(path + u"=" + value); });
  EXPECT_EQ(found, (std::vector<String>{u"Parameter.Value=old", u"Parameter.Value=old and more"}));

  a->DoInternalReplace(u"Other.Value", u"old", u"new", true);
  EXPECT_EQ(p->GetParamByIndex(0)->GetValue(), u"old");
  // The path is matched without regard to case, but with the last argument false the value is
  // matched exactly, so OLD stays. With true, in the later call, it is replaced as well.
  a->DoInternalReplace(u"parameter.value", u"old", u"new", false);
  EXPECT_EQ(p->GetParamByIndex(0)->GetValue(), u"new");
  EXPECT_EQ(p->GetParamByIndex(1)->GetValue(), u"old and more");  // only whole values
  EXPECT_EQ(p->GetParamByIndex(2)->GetValue(), u"OLD");
  a->DoInternalReplace(u"Parameter.Value", u"old", u"new", true);
  EXPECT_EQ(p->GetParamByIndex(2)->GetValue(), u"new");
}

}  // namespace
}  // namespace Kestrix::Testing
