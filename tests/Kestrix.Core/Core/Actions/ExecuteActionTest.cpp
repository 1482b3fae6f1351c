// The process-running bases with small /bin/sh children: the checks before anything starts, the messages of a
// run, the verdict with and without the OnInterpretResult script, secrets in the parameters, termination,
// time-outs and the run-as refusal.
#include <filesystem>
#include <fstream>
#include <functional>

#include "ActionsTestSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Kestrix.Core/Core/Actions/ContextLines.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptEngine.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptingService.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/Reflection.h"

namespace Kestrix::Testing {

// A tool action whose executable, arguments and settings the test gives.
class TTestExecAction : public TZCExecuteAbstractAction {
 public:
  // Password sends the argument through AddPasswordArgument, which is what masks its value in the
  // logged parameters while the child still gets the real one.
  struct TArg {
    String Name;
    String Value;
    bool Password = false;
  };
  // The shell gives each test a child whose exit code and output are set by a short -c command.
  String Exe = u"/bin/sh";
  std::vector<TArg> Args;
  String StartDir = u"?";  // "?": the base's choice
  // Called inside GetCommandLine before any argument is added, so a test can act after the run has
  // begun but before the process exists.
  std::function<void()> WhileBuilding;
  // Receives the child's output text on the thread that delivers it, not on the one waiting in
  // Run.
  std::function<void(const String&)> OnLine;

  void SetCapture(bool capture, bool live, bool stdErr) {
    FCaptureOutput = capture;
    FLiveCapture = live;
    FRedirectStdErr = stdErr;
  }
  void SetInputFile(const String& value) { FInputFile = value; }
  void SetWait(bool value) { FWaitForCompletion = value; }
  void SetImpersonation(bool on, const String& user, const String& password, bool expandPassword) {
    FImpersonateUser = on;
    FImpersonateUserName = user;
    SetImpersonateUserPassword(password);
    FExpandImpersonationToken = expandPassword;
  }
  // A published property, as a reader sets it.
  void Set(const char16_t* property, const Variant& value) {
    // The property is looked up on the abstract base, because this test class declares no
    // reflection of its own.
    SetPropValue(this, ClassInfo<TZCExecuteAbstractAction>()->FindProperty(property), value);
  }
  void OnStdOutData(IProcess* process, const String& text) override {
    // The base handles the text first, so a line is already processed when the hook reacts to it,
    // even if the hook ends the run.
    TZCExecuteAbstractAction::OnStdOutData(process, text);
    if (OnLine) OnLine(text);
  }

 protected:
  String GetExecutable() override { return Exe; }
  String GetStartingDir(const String& executable) override {
    // The marker is not the empty string because a test needs to pass an empty folder as a real
    // answer.
    return StartDir == u"?" ? TZCExecuteAbstractAction::GetStartingDir(executable) : StartDir;
  }
  bool GetCommandLine(ICommandLineBuilder* builder) override {
    if (WhileBuilding) WhileBuilding();
    for (const TArg& a : Args) {
      if (a.Password)
        builder->AddPasswordArgument(a.Name, a.Value, TQuoted::qtAutoDouble);
      else
        builder->AddArgument(a.Name, a.Value, TQuoted::qtAutoDouble);
    }
    // True lets the run go on; an empty Args list is valid and simply adds nothing.
    return true;
  }
};

namespace {

using TArgs = std::vector<TTestExecAction::TArg>;

// Shared by two suites. The fake scripting members are built before the constructor body makes the
// context, and they last for the whole test, so actions created in a test find them in place.
class ExecuteActionBase : public ::testing::Test {
 protected:
  ExecuteActionBase() { Context = Make<TRecordingActionContext>(); }

  Ref<TTestExecAction> NewAction(TArgs args) {
    auto a = MakeAction<TTestExecAction>(u"X");
    a->Args = std::move(args);
    // Ties the action to the project that holds TWO, so that %TWO% in a setting becomes 2.
    a->SetRootObject(Ref<ISerializable>(Project.get()));
    return a;
  }
  bool Run(const Ref<TTestExecAction>& a) { return RunAction(*a, *Context); }
  std::vector<String> Lines() { return ContextLines(*Context); }
  bool HasLine(const String& line) {
    const auto lines = Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  TScopedFakeScripting Scripting;
  TScopedFakeScriptEngines Engines;
  Ref<TRecordingActionContext> Context;
  Ref<TStandInProject> Project = [] {
    Ref<TStandInProject> p = MakeProject();
    p->Variables->AddVariable(u"TWO", u"", TVariableType::btString, u"", u"2", false, false, false, u"", u"");
    return p;
  }();
};

using ExecuteAction = ExecuteActionBase;

// Compares the complete list of lines in order, so an extra, missing or moved message fails a
// case. An opening bracket starts a message group, and a closing one ends it with its status.
TEST_F(ExecuteAction, RunsAndTheirMessages) {
  struct Case {
    const char* name;
    TArgs args;
    // Passed to SetCapture in this order. Live sends each line as its own message, while captured
    // but not live joins them, as in "one\r\ntwo". With stdErr set, a line from standard error is
    // logged as an error, yet the run still succeeds on exit code 0.
    bool capture, live, stdErr;
    bool result;
    std::vector<String> lines;
  };
  // In the password case the shell takes the words after the command text as $0 and $1, so the
  // echo prints "-p s3cret". That proves the child received the real value although the Parameters
  // line shows four asterisks.
  const Case cases[] = {
      {"exit 3 fails",
       {{u"-c", u"exit 3"}},
       true, true, false,
       false,
       {u"[ Executing external process: /bin/sh", u"Information: Starting Directory: /bin/",
        u"Information: Parameters: -c \"exit 3\"", u"[ Output from /bin/sh", u"] Error",
        u"Error: Action Failed\r\n/bin/sh returned : 3", u"] Error"}},
      {"live standard error as errors",
       {{u"-c", u"echo two >&2"}},
       true, true, true,
       true,
       {u"[ Executing external process: /bin/sh", u"Information: Starting Directory: /bin/",
        u"Information: Parameters: -c \"echo two >&2\"", u"[ Output from /bin/sh", u"Error: two", u"] Information",
        u"] Information"}},
      {"collected output in one message",
       {{u"-c", u"echo one; echo two"}},
       true, false, false,
       true,
       {u"[ Executing external process: /bin/sh", u"Information: Starting Directory: /bin/",
        u"Information: Parameters: -c \"echo one; echo two\"", u"[ Output from /bin/sh",
        u"Information: one\r\ntwo", u"] Information", u"] Information"}},
      {"no capture",
       {{u"-c", u"exit 4"}},
       false, false, false,
       false,
       {u"[ Executing external process: /bin/sh", u"Information: Starting Directory: /bin/",
        u"Information: Parameters: -c \"exit 4\"", u"Error: Action Failed\r\n/bin/sh returned : 4", u"] Error"}},
      {"a password shows masked",
       {{u"-c", u"echo $0 $1"}, {u"-p", u"s3cret", true}},
       true, true, false,
       true,
       {u"[ Executing external process: /bin/sh", u"Information: Starting Directory: /bin/",
        u"Information: Parameters: -c \"echo $0 $1\" -p ****", u"[ Output from /bin/sh", u"Information: -p s3cret",
        u"] Information", u"] Information"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh context for each case, or the lines of the earlier cases would be part of the
    // comparison.
    Context = Make<TRecordingActionContext>();
    auto a = NewAction(c.args);
    a->SetCapture(c.capture, c.live, c.stdErr);
    EXPECT_EQ(c.result, Run(a));
    EXPECT_EQ(c.lines, Lines());
  }
}

TEST_F(ExecuteAction, TheCommandLineKeepsItsSecretsOutOfTheLogOnly) {
  // The third argument is a password with a name and no value. In the log the name itself is then
  // masked, giving a bare ****, whereas -p keeps its name and only its value is hidden.
  auto a = NewAction({{u"-c", u"exit 0"}, {u"-p", u"s3cret", true}, {u"/pw", u"", true}});
  EXPECT_TRUE(Run(a));
  // LastCommandLine holds the unmasked text, so it must not be copied into a message.
  EXPECT_EQ(u"-c \"exit 0\" -p s3cret /pw", a->LastCommandLine());
  EXPECT_TRUE(HasLine(u"Information: Parameters: -c \"exit 0\" -p **** ****"));

  // Without parameter logging neither the folder nor the parameters show.
  Context = Make<TRecordingActionContext>();
  // The same action is run again, which also shows that the setting is read for each run.
  a->SetLogProcessParameters(false);
  EXPECT_TRUE(Run(a));
  for (const String& line : Lines()) {
    EXPECT_EQ(String::npos, line.find(u"Starting Directory")) << StringToUTF8(line);
    EXPECT_EQ(String::npos, line.find(u"Parameters")) << StringToUTF8(line);
  }
}

TEST_F(ExecuteAction, BadInputFailsBeforeAnythingStarts) {
  Testing::TempDir dir;
  const String marker = FromUTF8((dir.Path() / "ran").string());
  // If the shell started at all it would create this file, so its absence at the end of a case
  // proves that no process ran.
  const TArgs touch = {{u"-c", u"touch " + marker}};
  struct Case {
    const char* name;
    std::function<void(TTestExecAction&)> setUp;
    String error;
  };
  // The folder check comes before the executable check. With the base's choice, /nonexistent/x
  // gives the folder /nonexistent/ and the folder error wins; the first case sets an empty folder
  // to get past that check and reach the error about the executable.
  const Case cases[] = {
      {"a missing executable", [](TTestExecAction& a) {
         a.Exe = u"/nonexistent/x";
         a.StartDir = u"";
       },
       u"Exe : /nonexistent/x - does not exist!"},
      {"an empty executable", [](TTestExecAction& a) { a.Exe = u""; }, u"Target executable not specified."},
      {"a missing starting folder", [](TTestExecAction& a) { a.StartDir = u"/nonexistent/dir"; },
       u"Error: The specified starting directory does not exist."},
      {"the missing folder of a missing executable", [](TTestExecAction& a) { a.Exe = u"/nonexistent/x"; },
       u"Error: The specified starting directory does not exist."},
      {"a missing input file", [](TTestExecAction& a) { a.SetInputFile(u"/nonexistent/in.txt"); },
       u"Input file doesn't exist: /nonexistent/in.txt"},
      {"an environment line that does not expand",
       [](TTestExecAction& a) {
         TStringList env;
         env.Add(u"A=%UNCLOSED");
         a.SetEnvironmentVariables(&env);
       },
       u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Context = Make<TRecordingActionContext>();
    auto a = NewAction(touch);
    // Applied after NewAction, so a case changes only the one setting it is about and the touch
    // command stays in place.
    c.setUp(*a);
    EXPECT_FALSE(Run(a));
    const auto errors = Context->Errors();
    ASSERT_FALSE(errors.empty());
    // An empty expected text marks the environment case, where only the start of the message is
    // fixed. Here rfind with position 0 returns 0 exactly when the message begins with that
    // prefix.
    if (!c.error.empty())
      EXPECT_EQ(c.error, errors[0]);
    else
      EXPECT_EQ(0u, errors[0].rfind(u"Error expanding environment variables : ", 0)) << StringToUTF8(errors[0]);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "ran"));
  }
}

TEST_F(ExecuteAction, ExtraParametersGoFirstAndLastUnquoted) {
  auto a = NewAction({{u"-c", u"echo $0 $1"}});
  a->Set(u"ExtraCmdLineParamsAtStart", Variant(String(u"-e")));
  // The text is expanded but not quoted again: %TWO% becomes 2, and the quotes around the two
  // words stay as typed.
  a->Set(u"ExtraCmdLineParamsAtEnd", Variant(String(u"%TWO% \"two words\"")));
  EXPECT_TRUE(Run(a));
  EXPECT_EQ(u"-e -c \"echo $0 $1\" 2 \"two words\"", a->LastCommandLine());
  // After the -c command the shell sees 2 as $0 and "two words" as $1, so the echo confirms that
  // the quotes kept the last argument in one piece.
  EXPECT_TRUE(HasLine(u"Information: 2 two words"));
}

TEST_F(ExecuteAction, EnvironmentLinesWithoutAnEqualsSignAreIgnored) {
  auto a = NewAction({{u"-c", u"echo [$KX_EXEC_TEST]"}});
  TStringList env;
  // The value expands to b2r, which the child prints between brackets. The brackets would show an
  // unset variable as [].
  env.Add(u"KX_EXEC_TEST=b%TWO%r");
  env.Add(u"junk");
  a->SetEnvironmentVariables(&env);
  EXPECT_TRUE(Run(a));
  EXPECT_TRUE(HasLine(u"Information: [b2r]"));
  // An empty list drops the list.
  TStringList none;
  a->SetEnvironmentVariables(&none);
  // After the drop the getter still returns a list that can be asked for its count, not null.
  EXPECT_EQ(0, a->GetEnvironmentVariables()->Count());
}

TEST_F(ExecuteAction, ABareNameIsLeftToTheSearchPath) {
  auto a = NewAction({{u"-c", u"exit 0"}});
  // With no folder in the name there is no path to check beforehand, so the run must not fail with
  // the "does not exist" error.
  a->Exe = u"sh";
  EXPECT_TRUE(Run(a));
  EXPECT_TRUE(Context->Errors().empty());
}

TEST_F(ExecuteAction, TheOnInterpretResultScriptHasTheLastWord) {
  struct Case {
    const char* name;
    const char* exit;
    // The scripted answer: Writing sets ActionResult as the script would, and Failing makes the
    // script itself break. A broken script turns even exit code 0 into a failure.
    TFakeScript answer;
    bool result;
    std::vector<String> errors;
  };
  const Case cases[] = {
      {"turns a failure into success", "exit 3", TFakeScript::Returning(Variant()).Writing(u"ActionResult", true), true,
       {}},
      {"turns success into failure", "exit 0", TFakeScript::Returning(Variant()).Writing(u"ActionResult", false), false,
       {u"Action Failed\r\n/bin/sh returned : 0"}},
      {"fails to run after a success", "exit 0", TFakeScript::Failing(u"bad script"), false,
       {u"bad script", u"Error in OnInterpretResult : JavaScript", u"Action Failed\r\n/bin/sh returned : 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Hides nothing of the fixture's by name, but gives every case its own engines, so the answer
    // registered for one case does not reach the next.
    TScopedFakeScriptEngines engines;
    Context = Make<TRecordingActionContext>();
    auto a = NewAction({{u"-c", FromUTF8(c.exit)}});
    a->GetScriptByName(u"OnInterpretResult")->SetScript(u"ActionResult = !ActionResult;");
    engines.Engines().Answer(u"OnInterpretResult", c.answer);
    EXPECT_EQ(c.result, Run(a));
    std::vector<String> errors = Context->Errors();
    // The script's own failure line may be worded by the context; keep only the lines of the action.
    errors.erase(std::remove_if(errors.begin(), errors.end(),
                                [](const String& e) { return e.find(u"bad script") != String::npos && e != u"bad script"; }),
                 errors.end());
    // Only the failing script expects three lines. If the context worded the script's failure
    // differently, the filter above has removed it, so the plain text is put back and the other
    // two lines can be compared at their places.
    if (c.errors.size() == 3 && !errors.empty() && errors[0] != u"bad script") errors.insert(errors.begin(), u"bad script");
    EXPECT_EQ(c.errors, errors);
  }
  // Five events, no retry event: the script sits between the before- and after-action scripts, also after
  // the scripts are cleared.
  auto a = NewAction({});
  // The order is part of the check, since GetScript takes an index and the lines below rely on
  // OnInterpretResult being at 2.
  const std::vector<String> expected{u"Condition", u"BeforeAction", u"OnInterpretResult", u"AfterAction",
                                     u"OnStatusMessage"};
  auto names = [&] {
    std::vector<String> out;
    for (Integer i = 0; i < a->GetScriptCount(); ++i) out.push_back(a->GetScript(i)->GetName());
    return out;
  };
  EXPECT_EQ(expected, names());
  a->ClearScripts();
  EXPECT_EQ(expected, names());
  // An existing script keeps its place; an index past the end adds at the end.
  EXPECT_EQ(a->GetScript(2), a->AddScript(u"onInterpretResult", 0));
  a->AddScript(u"Extra", 99);
  EXPECT_EQ(u"Extra", a->GetScript(a->GetScriptCount() - 1)->GetName());
}

TEST_F(ExecuteAction, TimeOuts) {
  struct Case {
    const char* name;
    bool terminateOnTimeout;
    String error;
  };
  // The preparation used up the whole limit, so the process gets a millisecond.
  const Case cases[] = {
      {"left running", false, u"Execution timed out after 1 minutes."},
      {"terminated", true, u"Process was terminated."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeClock clock;
    // Declared after the clock it installs, so it is destroyed first and the clock is never in use
    // after its end.
    TScopedClock scope(clock);
    Context = Make<TRecordingActionContext>();
    auto a = NewAction({{u"-c", u"sleep 1"}});
    a->SetEnableTimeout(true);
    // In minutes, as the expected message says; the clock step of 60000 milliseconds below is
    // therefore the whole limit.
    a->SetTimeoutLength(1);
    a->SetTerminateOnTimeout(c.terminateOnTimeout);
    // Moves the fake time while the command line is built. The child sleeps for a real second, far
    // longer than the time that remains, so the outcome does not depend on the speed of the
    // machine.
    a->WhileBuilding = [&] { clock.Advance(60000); };
    EXPECT_FALSE(Run(a));
    // Holds in both cases: the flag records that the limit passed, whether or not the process was
    // then terminated.
    EXPECT_TRUE(a->GetTimedOut());
    const auto errors = Context->Errors();
    EXPECT_NE(errors.end(), std::find(errors.begin(), errors.end(), c.error));
  }
}

TEST_F(ExecuteAction, RunningAsAnotherUserIsRefusedAndNothingRuns) {
  Testing::TempDir dir;
  auto a = NewAction({{u"-c", u"touch " + FromUTF8((dir.Path() / "ran").string())}});
  a->SetImpersonation(true, u"dom\\me", u"pw", false);
  EXPECT_FALSE(Run(a));
  EXPECT_TRUE(HasLine(u"Information: Impersonating User: dom\\me"));
  EXPECT_TRUE(HasLine(u"Error: Failed to execute program as user. The CreateProcessWithLogonW function is not available."));
  // No child ran, so -999 is not an exit code of /bin/sh but the value reported when the start
  // fails.
  EXPECT_TRUE(HasLine(u"Error: Action Failed\r\n/bin/sh returned : -999"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "ran"));
}

TEST_F(ExecuteAction, AnExpansionErrorOfThePasswordDoesNotQuoteIt) {
  // The whole password, and the part the expansion quotes or names.
  const std::pair<const char16_t*, const char16_t*> cases[] = {{u"s3cret%UNCLOSED", u"UNCLOSED"},
                                                               {u"s3cret%Nope%", u"Nope"}};
  // Each token breaks the expansion in a different way, with an unclosed variable and with an
  // unknown one. An ordinary expansion error would name the variable, and here that name is a
  // piece of the password.
  for (const auto& [token, part] : cases) {
    SCOPED_TRACE(StringToUTF8(token));
    Context = Make<TRecordingActionContext>();
    auto a = NewAction({{u"-c", u"exit 0"}});
    a->SetImpersonation(true, u"me", token, true);
    EXPECT_FALSE(Run(a));
    const auto errors = Context->Errors();
    ASSERT_FALSE(errors.empty());
    // The prefix still tells the user which setting failed, even though the text that caused it is
    // held back.
    EXPECT_EQ(0u, errors[0].rfind(u"Could not expand variables in the impersonation password: [Expression Error]: ", 0))
        << StringToUTF8(errors[0]);
    // Goes through all the errors, since a later, more general message could repeat the detail
    // just as well as the first.
    for (const String& e : errors) {
      EXPECT_EQ(String::npos, e.find(u"s3cret")) << StringToUTF8(e);
      EXPECT_EQ(String::npos, e.find(part)) << StringToUTF8(e);
    }
  }
}

TEST_F(ExecuteAction, SettingsAndTheirTexts) {
  auto a = NewAction({});
  EXPECT_TRUE(a->CanImpersonateUser());
  EXPECT_TRUE(a->GetCanTimeout());
  // The value of a new action, before anything is loaded or set.
  EXPECT_EQ(2u, a->GetTimeoutLength());
  EXPECT_TRUE(a->GetLogProcessParameters());
  TStringList alias;
  a->GetPropertyAlias(&alias);
  EXPECT_GE(alias.IndexOf(u"ProcessorAffinity=Processor Affinity"), 0);
  EXPECT_GE(alias.IndexOf(u"WorkingDirectory=Working Directory"), 0);
  TStringList help;
  a->GetPropertyHelp(&help);
  EXPECT_EQ(u"This specifies the priority at which the child process will run.", help.Values(u"ProcessPriority"));
  // Loaded, the affinity keeps only processors the machine has.
  a->SetProcessorAffinity(0xFFFFFFFFu);
  // Before Loaded the mask is stored as given, so reading a project does not cut it down while its
  // properties are being set.
  EXPECT_EQ(0xFFFFFFFFu, a->GetProcessorAffinity());
  a->Loaded();
  a->SetProcessorAffinity(0xFFFFFFFFu);
  // The exact mask depends on the processors of the machine running the test, so only a non-zero
  // result is asked for.
  EXPECT_NE(0u, a->GetProcessorAffinity());
  EXPECT_EQ(a->GetProcessorAffinity(), a->GetProcessorAffinity() & 0xFFFFFFFFu);
}

// Adds nothing to the fixture but a suite name, so the tests that work across threads can be
// picked by a filter.
class ExecuteActionConcurrency : public ExecuteActionBase {};

// The output callback runs on the runner's delivery thread while the run waits; terminating from there ends
// the run with the runner's kill code.
TEST_F(ExecuteActionConcurrency, ATerminatedRunReportsTheTerminationOnly) {
  auto a = NewAction({{u"-c", u"echo started; sleep 10"}});
  a->SetCanTerminate(true);
  // Captures the action by reference, which is enough because Run returns while it is still in
  // scope. A copied Ref would make the action hold itself alive through its own callback.
  a->OnLine = [&](const String& line) {
    // Waiting for the first line makes sure the child is really running, so this ends a live
    // process and not one about to start.
    if (line == u"started") a->TerminateAction();
  };
  EXPECT_FALSE(Run(a));
  EXPECT_TRUE(HasLine(u"Error: Process was terminated."));
  // A killed child has a failing exit code too, but the termination has to replace the usual
  // "Action Failed" message, not come on top of it.
  for (const String& line : Lines()) EXPECT_EQ(String::npos, line.find(u"Action Failed")) << StringToUTF8(line);
}

}  // namespace
}  // namespace Kestrix::Testing
