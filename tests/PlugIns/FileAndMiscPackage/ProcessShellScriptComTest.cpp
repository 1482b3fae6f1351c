// Close Process against children of the test, Shell Execute with stand-in openers first on the search path,
// Run Script through the fake script engines and If COM Class Registered against a class of the test's own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "Core/Process/Kestrix.Core.Process.Spawn.h"
#include "FileSetTestSupport.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptEngine.h"
#include "RTL/Clock.h"
#include "RTL/ComObj.h"

namespace ZCFile::Testing {
namespace {

using Lines = std::vector<String>;

// ---- Close Process ----------------------------------------------------------------------------------------------

// A child of ours that runs the shell line; waits until it ignores SIGTERM when told to.
pid_t StartChild(const char16_t* line, bool ignoresTerm) {
  // The checks here are EXPECTs because ASSERT needs a function that returns void. If starting
  // fails, pid keeps its initial -1 and the test is already marked as failed.
  ProcessSpawn::TSpawnPlan plan;
  EXPECT_EQ(0, ProcessSpawn::PrepareProgram(u"/bin/sh", {u"-c", line}, plan));
  pid_t pid = -1;
  EXPECT_EQ(0, ProcessSpawn::SpawnChild(plan, pid));
  // Polls at most 500 times with a pause of 10 between looks, and not at all when ignoresTerm is
  // false. Without the wait, a SIGTERM could reach the shell before its trap line has run and end
  // it, and the test of a stubborn child would fail now and then.
  for (int i = 0; ignoresTerm && i < 500; ++i) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key, mask;
    bool ignoring = false;
    // Reads the status file word by word. The word after "SigIgn:" is a hexadecimal mask in which
    // bit n-1 stands for signal n, so SIGTERM, number 15, is bit 14: a mask of 4000 shifted right
    // by 14 gives 1, and the child is ready.
    while (status >> key)
      if (key == "SigIgn:" && status >> mask) ignoring = (std::stoull(mask, nullptr, 16) >> (SIGTERM - 1)) & 1;
    if (ignoring) break;
    SystemClock().Sleep(10);
  }
  return pid;
}

// Reaps the child and gives the signal that ended it, or 0 when it exited by itself. A failed
// waitpid leaves status at 0 and also gives 0, so a test that expects a signal can't pass by
// accident. It blocks until the child has ended.
int ReapSignal(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

class CloseProcess : public TFileTreeTest {};

TEST_F(CloseProcess, RefusesTextsAndIdsThatWouldReachAGroupInitOrOurselves) {
  const String self = IntToStr(static_cast<Integer>(::getpid()));
  // Each pair is the text entered and the id that the error shows. Text that is no number is
  // reported as 99999999. To kill(), 0 means the caller's own group and a negative number another
  // group, while 1 is init; the last pair is the test process itself, which would end the whole
  // run if it were let through.
  const std::pair<String, String> cases[] = {
      {u"abc", u"99999999"}, {u"0", u"0"}, {u"-7", u"-7"}, {u"1", u"1"}, {self, self}};
  for (const auto& [id, shown] : cases) {
    SCOPED_TRACE(StringToUTF8(id));
    EXPECT_FALSE(run.Run(Action(u"Close Process", {{u"ProcessID", id}})));
    EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{u"Invalid Process ID : " + shown});
  }
}

TEST_F(CloseProcess, AProcessThatIsGoneHasNoWindowToClose) {
  // The child exits at once and the waitpid after it reaps it, so the id no longer names a process
  // when the action runs. Unreaped, it would stay a zombie and its id would still exist.
  const pid_t pid = StartChild(u"exit 0", false);
  ::waitpid(pid, nullptr, 0);
  EXPECT_FALSE(run.Run(Action(u"Close Process", {{u"ProcessID", IntToStr(static_cast<Integer>(pid))}})));
  EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{u"A window handle for the desired process ID could not be found."});
}

TEST_F(CloseProcess, AChildIgnoringTheRequestIsKilledAfterTheLimitOfFakeTime) {
  // An ignored signal stays ignored across exec, so the sleep that replaces the shell ignores
  // SIGTERM too. exec also keeps the process id, so pid names the sleep itself and not a shell
  // waiting for it.
  const pid_t pid = StartChild(u"trap '' TERM; exec sleep 30", true);
  // Installed after StartChild has returned, so that the polling there runs on the ordinary clock,
  // while the action's waiting for its limit costs no real time.
  TFakeClock clock;
  TScopedClock scoped(clock);
  Ref<IZCAction> a = Action(u"Close Process", {{u"ProcessID", IntToStr(static_cast<Integer>(pid))},
                                               {u"Timeout", u"True"},
                                               {u"SendWMClose", u"True"}});
  EXPECT_TRUE(run.Run(a));
  // SIGKILL can't be ignored, so this signal shows that the action went on from the polite request
  // to the forced end.
  EXPECT_EQ(SIGKILL, ReapSignal(pid));
  // An exact value rather than a range: a change to the limit or to the way the action waits shows
  // up here.
  EXPECT_EQ(3100u, clock.Ticks());
  EXPECT_EQ(run.Messages(), (Lines{u"Information: Closing Process with ID " + IntToStr(static_cast<Integer>(pid)),
                                   u"Information: Sending main window a WM_CLOSE message",
                                   u"Information: Timed out waiting for process to close. Terminating process.",
                                   u"Success: Success"}));
  EXPECT_EQ(u"Close Process [ PID:" + IntToStr(static_cast<Integer>(pid)) + u" ]", a->GetDescription());
}

TEST_F(CloseProcess, AChildThatEndsOnTheRequestIsNotKilled) {
  // Nothing to wait for here: SIGTERM has its default effect both in the shell before exec and in
  // the sleep after it, so the moment at which the request arrives doesn't matter.
  const pid_t pid = StartChild(u"exec sleep 30", false);
  EXPECT_TRUE(run.Run(Action(u"Close Process", {{u"ProcessID", IntToStr(static_cast<Integer>(pid))},
                                                {u"Timeout", u"True"}})));
  // SIGTERM and not SIGKILL: the child went on the request, and the limit that Timeout switches on
  // was not used up.
  EXPECT_EQ(SIGTERM, ReapSignal(pid));
  // SendWMClose is left unset here, which is why the message names WM_QUIT and not WM_CLOSE as in
  // the test above.
  EXPECT_EQ(run.Texts(TStatusTag::Information),
            (Lines{u"Closing Process with ID " + IntToStr(static_cast<Integer>(pid)),
                   u"Sending main window a WM_QUIT message"}));
}

// ---- Shell Execute ----------------------------------------------------------------------------------------------

class ShellExecute : public TFileTreeTest {
 protected:
  ShellExecute() {
    // Stand-ins that write their arguments, one a line, beside them.
    for (const char* tool : {"xdg-open", "lp"})
      Write(std::string("bin/") + tool, std::string("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n"), 0755);
    Path.Set("PATH", tmp.Str() + "/bin:/usr/bin:/bin");
    Write("doc.txt");
  }
  // A member rather than a local of the constructor, so that the changed PATH lasts through the
  // test body.
  TScopedEnv Path;
};

TEST_F(ShellExecute, DocumentsGoToTheOpenerOrThePrinterAndOtherVerbsFail) {
  struct Case {
    const char16_t* verb;
    const char* tool;
  };
  // The mixed spellings show that the verb is matched without regard to case. open and edit share
  // one opener, while print has a tool of its own.
  for (const Case& c : {Case{u"open", "xdg-open"}, Case{u"Edit", "xdg-open"}, Case{u"PRINT", "lp"}}) {
    SCOPED_TRACE(StringToUTF8(c.verb));
    EXPECT_TRUE(run.Run(Action(u"Shell Execute",
                               {{u"FileSpec", P("doc.txt")}, {u"Action", c.verb}, {u"WaitForCompletion", u"True"}})));
    // One line means one argument: the tool got the path of the document and nothing else.
    // WaitForCompletion is set so that the tool has finished writing before the file is read.
    EXPECT_EQ(StringToUTF8(P("doc.txt")) + "\n", Read(std::string("bin/") + c.tool + ".args"));
    EXPECT_TRUE(run.Texts(TStatusTag::Error).empty());
  }
  // Parameters for a document don't make the action fail: it succeeds and says in a warning that
  // they were left out.
  EXPECT_TRUE(run.Run(Action(u"Shell Execute", {{u"FileSpec", P("doc.txt")}, {u"Action", u"open"},
                                                {u"Parameters", u"-x"}, {u"WaitForCompletion", u"True"}})));
  EXPECT_EQ(run.Texts(TStatusTag::Warning), Lines{u"Parameters are not passed to a document's opener: -x"});
  // A verb with no counterpart fails, and the error repeats it as it was given.
  EXPECT_FALSE(run.Run(Action(u"Shell Execute", {{u"FileSpec", P("doc.txt")}, {u"Action", u"find"}})));
  EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{u"ShellExecute Failed with error: The verb \"find\" is not available here"});
}

TEST_F(ShellExecute, AMissingFileFailsBeforeAnyToolRuns) {
  // The variable expands to a file that doesn't exist, yet the error below shows the text with
  // %Name% still in it, as the user entered it.
  run.AddVariable(u"Name", u"gone.txt");
  EXPECT_FALSE(run.Run(Action(u"Shell Execute", {{u"FileSpec", P("") + u"%Name%"}, {u"Action", u"print"}})));
  EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{u"File does not exist: " + P("") + u"%Name%"});
  EXPECT_FALSE(Exists("bin/lp.args"));
}

TEST_F(ShellExecute, AProgramRunsWithItsParametersSplitAndItsExitCodeCounts) {
  // The script writes to a relative name and exits with its first parameter. Finding args.out at
  // the top of the tree therefore also proves that WorkingDir was applied.
  Write("tool.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > args.out\nexit $1\n", 0755);
  // The text 0 "b c" must split into two arguments, 0 and b c: the quotes hold the blank together
  // and are then dropped. The first one makes the script exit with 0, so the action succeeds.
  EXPECT_TRUE(run.Run(Action(u"Shell Execute", {{u"FileSpec", P("tool.sh")}, {u"Action", u"open"},
                                                {u"Parameters", u"0 \"b c\""}, {u"WorkingDir", P("")},
                                                {u"WaitForCompletion", u"True"}})));
  EXPECT_EQ("0\nb c\n", Read("args.out"));
  // The same script now exits with 3. The action waits for it, takes any such non-zero code as a
  // failure and puts the number in its error.
  EXPECT_FALSE(run.Run(Action(u"Shell Execute", {{u"FileSpec", P("tool.sh")}, {u"Action", u"open"},
                                                 {u"Parameters", u"3"}, {u"WorkingDir", P("")},
                                                 {u"WaitForCompletion", u"True"}})));
  EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{u"ShellExecute Failed with error: " + P("tool.sh") + u" returned 3"});
}

TEST_F(ShellExecute, AMissingToolGivesTheSystemTextAndAWildcardIsNeverStored) {
  // The search path now names a directory that was never made, so lp can't be found. The document
  // itself exists, which lets the action get past its own file check to the system's ENOENT.
  Path.Set("PATH", tmp.Str() + "/nothing");
  EXPECT_FALSE(run.Run(Action(u"Shell Execute", {{u"FileSpec", P("doc.txt")}, {u"Action", u"print"}})));
  EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{u"ShellExecute Failed with error: " + SysErrorMessage(ENOENT)});
  Ref<IZCAction> a = Action(u"Shell Execute", {{u"FileSpec", u"a.txt"}});
  // A name with a wildcard is dropped without an error, and the property keeps the value it had.
  Set(a, u"FileSpec", u"*.txt");
  EXPECT_EQ(u"a.txt", Get(a, u"FileSpec"));
  // No verb was set on this action, so the description shows that print is the default.
  EXPECT_EQ(u"Shell Execute [ print a.txt ]", a->GetDescription());
}

// ---- Run Script -------------------------------------------------------------------------------------------------

TEST(RunScriptAction, TheOnExecuteScriptDecides) {
  struct Case {
    const char* name;
    TFakeScript answer;
    bool result;
  };
  // A script that leaves ActionResult untouched lets the action succeed, one that sets it to false
  // makes the action fail, and a script that itself fails does the same without touching the
  // variable.
  const Case cases[] = {
      {"left alone", TFakeScript::Returning(Variant()), true},
      {"set false", TFakeScript::Returning(Variant()).Writing(u"ActionResult", false), false},
      {"failing", TFakeScript::Failing(u"bad script"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New engines for each case, so that Calls() below holds just the call this case made.
    TScopedFakeScriptEngines engines;
    engines.Engines().Answer(u"OnExecute", c.answer);
    Ref<IZCAction> a = NewAction(u"Run Script");
    // The fake answers by the script's name and doesn't run this text: the second case ends in
    // false although the text says true.
    a->GetScriptByName(u"OnExecute")->SetScript(u"ActionResult = true;");
    TActionRun run;
    EXPECT_EQ(c.result, run.Run(a));
    const auto calls = engines.Engines().Calls();
    // ASSERT and not EXPECT, since calls[0] would be read out of bounds if the script had not been
    // called.
    ASSERT_EQ(1u, calls.size());
    const auto& params = calls[0].Params;
    ASSERT_EQ(2u, params.size());
    EXPECT_EQ(u"Action", params[0].first);
    // The script gets the action as an object it can call, followed by ActionResult, the variable
    // through which it decides.
    EXPECT_EQ(varDispatch, params[0].second.VType());
    EXPECT_EQ(u"ActionResult", params[1].first);
  }
}

// ---- If COM Class Registered ------------------------------------------------------------------------------------

constexpr TGUID kFixtureClass = TGUID::Parse("{7D1E5A90-2C4B-4F3A-9E61-0B2C3D4E5F60}");

// A class of the process under its id and ProgID while the test runs.
class TScopedFixtureClass {
 public:
  TScopedFixtureClass() {
    // The class is entered in this process under both its id and its ProgID, so either way of
    // asking can find it. The destructor needs just the id to take it out again.
    RegisterComClass(kFixtureClass, u"Lumacron.H60Fixture", Ref<IClassFactory>(Make<TComClassFactory<TObjectOfClass>>()));
  }
  ~TScopedFixtureClass() { UnregisterComClass(kFixtureClass); }

 private:
  // Has no behaviour of its own, since the tests look at whether the class is registered and not
  // at what it does.
  class TObjectOfClass : public TInterfacedObject {};
};

class IfComClass : public TFileTreeTest {
 protected:
  // The action with one child and a sibling after it under a parent, run; the action the walk takes next.
  Ref<IZCAction> RunInTree(const Ref<IZCAction>& check, bool expected) {
    // The tree is Parent with check and then Sibling below it, and Child below check. After the
    // run the walk goes to Child when the condition lets the group in, and to Sibling when it is
    // skipped. The order of the SetParent calls matters: Sibling must come after check to be the
    // next action.
    Parent = NewAction(u"Run Script");
    Child = NewAction(u"Run Script");
    Sibling = NewAction(u"Run Script");
    check->SetParent(Parent);
    Sibling->SetParent(Parent);
    Child->SetParent(check);
    EXPECT_EQ(expected, run.Run(check));
    return check->GetNextAction(check);
  }
  // Replaced at each call of RunInTree, so a test compares with the tree built last. EXPECT_EQ
  // takes its arguments by reference, so Child in a comparison is the new one whichever argument
  // is evaluated first.
  Ref<IZCAction> Parent, Child, Sibling;
  // As a member it registers the class before each test body and removes it afterwards, so no
  // registration is carried into another test.
  TScopedFixtureClass Fixture;
};

TEST_F(IfComClass, TheClassIsFoundByProgIDAndByAClassIDWithoutBraces) {
  // GUIDToString gives 38 characters with the braces. Taking 36 from position 1 leaves the bare
  // id.
  const String bare = GUIDToString(kFixtureClass).substr(1, 36);
  // The first set relies on UseProgID being on by default, and the second turns it off so that
  // CLSID is used.
  for (const auto& props : {std::vector<std::pair<const char16_t*, String>>{{u"ProgID", u"Lumacron.H60Fixture"}},
                            std::vector<std::pair<const char16_t*, String>>{{u"UseProgID", u"False"}, {u"CLSID", bare}}}) {
    Ref<IZCAction> a = NewAction(u"If COM Class Registered");
    for (const auto& [k, v] : props) Set(a, k, v);
    EXPECT_EQ(Child, RunInTree(a, true));
    EXPECT_EQ(TZCActionStatus::bsCompleted, a->GetActionStatus());
  }
  // Texts holds what the last run said, here the one by class id. The message puts back the braces
  // that the property was given without.
  EXPECT_EQ(run.Texts(TStatusTag::Information), Lines{u"COM Class {" + bare + u"} is registered."});
}

TEST_F(IfComClass, UnknownClassesSkipTheChildrenUnlessInvertedOrFail) {
  const String unknown = u"{00000000-1111-2222-3333-444444444444}";
  // An unknown class is no error by default: the run gives true, but the status becomes
  // bsCompletedSkipped and the walk passes over Child.
  Ref<IZCAction> a = Action(u"If COM Class Registered", {{u"UseProgID", u"False"}, {u"CLSID", unknown}});
  Ref<IZCAction> next = RunInTree(a, true);
  EXPECT_EQ(Sibling, next);
  EXPECT_EQ(TZCActionStatus::bsCompletedSkipped, a->GetActionStatus());
  EXPECT_EQ(run.Texts(TStatusTag::Information), Lines{u"COM Class " + unknown + u" is not registered."});
  // Invert turns the same answer round, so a class that is not registered now lets the children
  // run.
  a = Action(u"If COM Class Registered", {{u"UseProgID", u"False"}, {u"CLSID", unknown}, {u"Invert", u"True"}});
  EXPECT_EQ(Child, RunInTree(a, true));
  // With FailIfNotRegistered the run itself gives false instead of skipping.
  a = Action(u"If COM Class Registered", {{u"ProgID", u"Lumacron.NoSuchClass"}, {u"FailIfNotRegistered", u"True"}});
  RunInTree(a, false);
  // A text that is no class id fails even without that option, because nothing can be looked up.
  a = Action(u"If COM Class Registered", {{u"UseProgID", u"False"}, {u"CLSID", u"xyz"}});
  RunInTree(a, false);
  EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{u"Class ID {xyz} is not a valid GUID."});
}

}  // namespace
}  // namespace ZCFile::Testing
