/*
 * Runs script-based user actions of the standard, decision, execute-program and iterator kinds and
 * checks what their scripts cause, for the most part in both JavaScript and VBScript. A test
 * usually defines actions in a package, loads the package, adds actions made from the definitions,
 * runs the list, and then compares the run result, the order of started actions, the message texts
 * and the project variables. Many tests are tables of rows, and each row gets a fresh world so
 * that nothing carries over. Several others deliberately run a definition more than once, to show
 * that a run leaves nothing behind in its engine except the variables it set. The last test
 * validates and renames without running a list.
 */
#include "Kestrix.Core/Core/Actions/ScriptActionsTestSupport.h"

#include "Core/Actions/Kestrix.Core.Actions.BaseIterator.h"
#include "Core/Actions/Kestrix.Core.Actions.ExitLoopAction.h"
#include "Core/Process/Kestrix.Core.Process.Impl.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Provider.h"
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"

namespace Kestrix::Testing {
namespace {

namespace fs = std::filesystem;

using TBase = TZCUserActionBaseType;

// ---- Standard and decision actions --------------------------------------------------------------------------

TEST(ScriptActions, StandardAndDecisionActionsAnswerFromOnExecute) {
  struct Row {
    TBase Base;
    const char16_t* Body;
    bool RunResult;
    const char16_t* Order;  // actions started
    const char16_t* Info;
    const char16_t* Errors;
    const char16_t* Language = u"JavaScript";
  };
  const Row rows[] = {
      // An empty body runs no engine and fails.
      {TBase::StandardAction, u"  \r\n ", false, u"act", u"", u""},
      {TBase::StandardAction,
       u"Context.SendLogMessage(\"src=\" + /Src=(.*)/.exec(Context.Properties.Get_Text)[1], 0);", true,
       u"act child after", u"src=from-store", u""},
      {TBase::StandardAction, u"return false;", false, u"act", u"", u""},
      {TBase::StandardAction, u"return 0;", false, u"act", u"", u""},
      // A false decision still succeeds, and its children are skipped.
      {TBase::DecisionAction, u"return false;", true, u"act after", u"", u""},
      {TBase::DecisionAction, u"return true;", true, u"act child after", u"", u""},
      {TBase::DecisionAction, u"", true, u"act after", u"", u""},
      {TBase::StandardAction, u"throw new Error(\"broken\");", false, u"act", u"",
       u"Error Executing script : OnExecute | JavaScript runtime error\r\nError: broken | Line: 2"},
      // An error of a host object's call is on the script's line that made it.
      {TBase::StandardAction, u"var ok = 1;\r\nvar p = Context.Properties();", false, u"act", u"",
       u"Error Executing script : OnExecute | JavaScript runtime error\r\nError: Automation call '(default)' "
       u"failed: 0x80004005 | Line: 3"},
      // The same path in VBScript.
      {TBase::StandardAction, u"Context.SendLogMessage \"vb\", 0", true, u"act child after", u"vb", u"",
       u"VBScript"},
      {TBase::DecisionAction, u"OnExecute = False", true, u"act after", u"", u"", u"VBScript"},
      {TBase::StandardAction, u"  \r\n ", false, u"act", u"", u"", u"VBScript"},
      {TBase::StandardAction, u"OnExecute = 0", false, u"act", u"", u"", u"VBScript"},
      // A function that leaves its result alone answers true.
      {TBase::DecisionAction, u"Dim unused", true, u"act child after", u"", u"", u"VBScript"},
      {TBase::StandardAction, u"Err.Raise 5", false, u"act", u"",
       u"Error Executing script : OnExecute | VBScript runtime error\r\nInvalid procedure call or argument | Line: 2\r\n"
       u"Char : 1",
       u"VBScript"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(StringToUTF8(String(row.Language) + u": " + row.Body));
    TScriptWorld s;
    Ref<IZCUserActionDef> def = s.Define(row.Base, {{u"OnExecute", row.Body}}, row.Language);
    s.Load();
    Ref<TZCScriptBasedAction> act = s.AddAction(def, u"act");
    // The child sits under act and "after" stands beside it, so the order of starts tells three
    // outcomes apart: "act" is a failure, "act after" is a success with the children skipped, and
    // "act child after" is a success that ran them.
    s.W.Add(u"child", TRunOutcome::Succeed, act);
    s.W.Add(u"after");
    RunList(s.W);
    EXPECT_EQ(s.W.Runner->GetRunResult(), row.RunResult);
    EXPECT_EQ(StartedOrder(s.W), row.Order);
    EXPECT_EQ(s.Texts(TStatusTag::Information), row.Info);
    EXPECT_EQ(s.Texts(TStatusTag::Error), row.Errors);
    // The skipped status is expected only of a decision that answered false, which the order "act
    // after" identifies.
    if (row.Base == TBase::DecisionAction && String(row.Order) == u"act after") {
      EXPECT_EQ(act->GetActionStatus(), TZCActionStatus::bsCompletedSkipped);
    }
  }
}

TEST(ScriptActions, AnErrorInThePackageCommonScriptNamesItsLineThere) {
  TScriptWorld s;
  s.Package->SetCommonScript(u"JavaScript", u"function helper() {\r\n  throw new Error(\"deep\");\r\n}");
  Ref<IZCUserActionDef> def = s.Define(TBase::StandardAction, {{u"OnExecute", u"helper();"}});
  s.Load();
  s.AddAction(def, u"act");
  RunList(s.W);
  EXPECT_FALSE(s.W.Runner->GetRunResult());
  EXPECT_EQ(s.Texts(TStatusTag::Error),
            u"Error Executing script : OnExecute | JavaScript runtime error\r\nError: deep | In Package Common Script, Line: 2");
}

// A managed engine that cannot start (PowerShell without its runtime) is the CLR program's: starting the
// .NET runtime here would keep its heap to the end of this process.
TEST(ScriptActions, AnEngineThatCannotBeHadFailsTheStep) {
  // The definition can be created and loaded with an unknown language; the failure appears only
  // when the action runs and asks for an engine.
  TScriptWorld s;
  Ref<IZCUserActionDef> def = s.Define(TBase::StandardAction, {{u"OnExecute", u"return true;"}}, u"Cobol");
  s.Load();
  s.AddAction(def, u"act");
  RunList(s.W);
  EXPECT_FALSE(s.W.Runner->GetRunResult());
  EXPECT_EQ(StatusTexts(s.W, TStatusTag::Error),
            std::vector<String>{u"Error loading Script Engine : No script engine registered for language : Cobol"});
}

// ---- Runs one after another ---------------------------------------------------------------------------------

// Each run of a definition finds its script as a new open makes it, whatever the run before changed in it, and
// sees the variables as the actions before left them.
// An OnExecute body that reports what it finds of what a run may change (cFreshRun when nothing, then V) and
// appends the expression's value to V; and the changes a run may make that the next must not see.
String ReportRunState(const String& appended) {
  // typeof answers "undefined" for a name that does not exist, where reading the name would throw.
  // The join puts commas between the four types and V, so a clean run with V holding "a" reports
  // "undefined,undefined,undefined,undefined,a". The appended expression is evaluated after the
  // report, so V is reported as the run found it.
  return u"Context.SendLogMessage([typeof counter, typeof OnExecute.calls, typeof Math.leaked, typeof [].leaked,"
         u" Context.GetVariable(\"V\")].join(), 0);\r\nContext.SetVariable(\"V\", Context.GetVariable(\"V\") + " +
         appended + u");\r\n";
}
// Ends with a comma because the value of V follows directly; with an empty V this is the whole
// message.
const String cFreshRun = u"undefined,undefined,undefined,undefined,";
// The empty entry is the plain case without a change. The others leave a mark on the global
// object, on the function itself, on a built-in object or on a prototype. The last one declares a
// local variable: its declaration is hoisted, but it is still undefined when the report at the top
// of the body reads it.
const char16_t* const cRunChanges[] = {
    u"", u"counter = 1;", u"this.counter = 1;", u"OnExecute.calls = 1;", u"Math.leaked = 1;",
    u"Array.prototype.leaked = 1;", u"var counter = 1;",
};

TEST(ScriptActions, EachRunStartsFromTheDefinitionAndSeesTheVariablesAsLeft) {
  const String report = ReportRunState(u"\"a\"");
  for (const char16_t* change : cRunChanges) {
    SCOPED_TRACE(StringToUTF8(change));
    TScriptWorld s;
    AddProjectVariable(s.W, u"V", u"");
    // The change follows the report in the body, so a run never reports its own change, only one
    // left by a run before it.
    Ref<IZCUserActionDef> def = s.Define(TBase::StandardAction, {{u"OnExecute", report + change}});
    Ref<IZCUserActionDef> other =
        s.Define(TBase::StandardAction, {{u"OnExecute", u"Context.SetVariable(\"V\", Context.GetVariable(\"V\") + \"b\");"}});
    s.Load();
    s.AddAction(def, u"1");
    s.AddAction(def, u"2");
    s.AddAction(other, u"3");
    s.AddAction(def, u"4");
    Ref<TRunnerTestAction> plain = s.W.Add(u"5");
    // An action without a script changes V directly in the project's variables, so the next script
    // has to read the current value and not one remembered in its engine.
    plain->OnResetLocals = [&s] { s.W.Project->Variables->SetVariableValue(u"V", s.W.Var(u"V") + u"c"); };
    s.AddAction(def, u"6");
    RunList(s.W);
    EXPECT_TRUE(s.W.Runner->GetRunResult());
    const String& fresh = cFreshRun;
    // V grows as the list runs: action 1 finds it empty and appends "a", 2 finds "a" and makes it
    // "aa", 3 adds "b", 4 finds "aab" and adds "a", 5 adds "c", and 6 finds "aabac".
    EXPECT_EQ(s.Texts(TStatusTag::Information),
              fresh + u" | " + fresh + u"a | " + fresh + u"aab | " + fresh + u"aabac");
    EXPECT_EQ(s.Texts(TStatusTag::Error), u"");
  }
}

// A definition changed and loaded again runs as it is now, in the same world and in the next one.
TEST(ScriptActions, ADefinitionLoadedAgainRunsAsItIsNow) {
  const auto log = [](const char16_t* text) { return u"Context.SendLogMessage(\"" + String(text) + u"\", 0);"; };
  // The whole sequence is run once without a common script and once with one that sets a global
  // variable.
  for (const char16_t* common : {u"", u"var started = 1;"}) {
    SCOPED_TRACE(StringToUTF8(common));
    // The world's package with the common script and one action that logs text, run once.
    const auto runOne = [&](TScriptWorld& w, const char16_t* text) {
      w.Package->SetCommonScript(u"JavaScript", common);
      Ref<IZCUserActionDef> def = w.Define(TBase::StandardAction, {{u"OnExecute", log(text)}});
      w.Load();
      w.AddAction(def, u"1");
      RunList(w.W);
      return def;
    };
    TScriptWorld s;
    Ref<IZCUserActionDef> def = runOne(s, u"one");
    EXPECT_EQ(s.Texts(TStatusTag::Information), u"one");
    // The new text reaches the action by saving the package to its file and reloading that file.
    // The action added earlier is not added again, yet logs "two" on the second run.
    def->FindScript(u"OnExecute", false)->SetScript(log(u"two"));
    const String file = FromUTF8((s.tmp.Path() / "defs" / "package.pkg").string());
    ASSERT_TRUE(s.Package->SaveToFile(file, false));
    ASSERT_TRUE(s.Services->ReloadPackage(file));
    RunList(s.W);
    // The channel keeps the messages of both runs, so the text of the first run still stands in
    // front.
    EXPECT_EQ(s.Texts(TStatusTag::Information), u"one | two");

    // The counter in TScriptWorld starts again at zero, so this definition gets the same name and
    // action ID as the one in the first world. Anything kept under these from before would show
    // here as "one" or "two".
    TScriptWorld t;
    runOne(t, u"three");
    EXPECT_EQ(t.Texts(TStatusTag::Information), u"three");
  }
}

// ---- Execute-program actions --------------------------------------------------------------------------------

TEST(ScriptActions, AProgramRunsAndItsOutputReachesOnStdOut) {
  struct Row {
    const char* Body;
    bool Live;
    bool RunResult;
    String Info;
  };
  // Without live capture OnStdOut gets the whole output in one call, with lines ended by CR LF;
  // with it, each line comes alone and without its line end. "exit 3" makes iRes 3, which the
  // default OnInterpretResult refuses, so OnFailure logs "failed 3" and the run fails.
  const Row rows[] = {
      {"echo one; echo two", false, true, u"out[one\r\ntwo\r\n] | ok 0"},
      // Without output OnStdOut still runs once.
      {"", false, true, u"out[] | ok 0"},
      // Live, once per line (both streams: the concurrency suite).
      {"echo one; echo two; echo three", true, true, u"out[one] | out[two] | out[three] | ok 0"},
      {"exit 3", false, false, u"out[] | failed 3"},
  };
  for (const TScriptDialect& d : {cJScript, cVBScript})
    for (const Row& row : rows) {
      SCOPED_TRACE(StringToUTF8(d.Language) + ": " + row.Body);
      TProgramWorld p(row.Body, row.Live, String(), String(), d);
      p.Run();
      EXPECT_EQ(p.W.Runner->GetRunResult(), row.RunResult);
      EXPECT_EQ(p.Texts(TStatusTag::Information), row.Info);
      EXPECT_EQ(p.Texts(TStatusTag::Error), u"");
    }
}

// A process whose time limit, given in whole minutes, counts tenths of seconds: a minute is 100 ms.
class TQuickTimeoutProcess : public TZCProcess {
 public:
  // The division is by whole numbers: one minute arrives as 60000 and becomes 100, while a value
  // below 600 would become 0.
  void SetTimeout(Cardinal value) override { TZCProcess::SetTimeout(value / 600); }
};

TEST(ScriptActions, AProgramThatTimesOutIsReportedAndTheResultScriptsStillDecide) {
  // While this object lives, a request for a process gets the quick one, so it has to stay in
  // scope until the last run is over.
  TCoreIoC::TScopedOverride<IProcess> quick(false, [] { return Ref<IProcess>(Make<TQuickTimeoutProcess>()); });
  struct Row {
    bool Accept;  // OnInterpretResult takes the time-out's code for success
    bool RunResult;
    const char16_t* Info;
  };
  // The texts end before the exit code, which is appended in the comparison below from
  // cProcessKilled.
  const Row rows[] = {{true, true, u"out[] | ok "}, {false, false, u"out[] | failed "}};
  for (const TScriptDialect& d : {cJScript, cVBScript})
    for (const Row& row : rows) {
      SCOPED_TRACE(StringToUTF8(d.Language) + (row.Accept ? " accepting" : " refusing"));
      TProgramWorld p("sleep 30", false, String(), String(), d);
      // Replaces the test for a zero result that TProgramWorld sets up, so that the row alone
      // decides whether the killed program counts as a success. This is done before Load, so no
      // reload is needed.
      p.Def->FindScript(u"OnInterpretResult", false)
          ->SetScript(d.Answer(u"OnInterpretResult", row.Accept ? d.True() : d.False()));
      p.Load();
      Ref<TZCScriptBasedAction> act = p.AddAction(p.Def, u"act");
      SetPropAsString(act.get(), u"EnableTimeout", u"True");
      // One minute, which the quick process shortens to 100 ms, far less than the 30 seconds the
      // program would sleep.
      SetPropAsString(act.get(), u"TimeoutLength", u"1");
      RunList(p.W);
      EXPECT_EQ(p.W.Runner->GetRunResult(), row.RunResult);
      // The time-out is reported as an error in both rows, even where OnInterpretResult accepts it
      // and the run succeeds.
      EXPECT_EQ(p.Texts(TStatusTag::Error), u"Execution timed out.");
      EXPECT_EQ(p.Texts(TStatusTag::Information), row.Info + UIntToStr(cProcessKilled));
    }
}

TEST(ScriptActions, AnEmptyStartFolderIsTheExecutablesFolderAlsoWhenThePathHoldsReferences) {
  for (const TScriptDialect& d : {cJScript, cVBScript})
    for (bool reference : {false, true}) {
      SCOPED_TRACE(StringToUTF8(d.Language) + (reference ? " with a reference" : ""));
      // The program prints its working folder. In the case with a reference, the folder can only
      // be found once %BIN% has been replaced, since the path as written names no existing folder.
      TProgramWorld p("pwd", false, reference ? u"\"%BIN%/prog.sh\"" : String(), String(), d);
      // Added in both cases, though only the path with the reference uses it.
      AddProjectVariable(p.W, u"BIN", FromUTF8(p.Program.parent_path().string()));
      p.Run();
      EXPECT_EQ(p.Texts(TStatusTag::Error), u"");
      EXPECT_EQ(p.Texts(TStatusTag::Information),
                u"out[" + FromUTF8(p.Program.parent_path().string()) + u"\r\n] | ok 0");
    }
}

TEST(ScriptActions, AnAlteredEnvironmentBlockIsTheChildsWholeEnvironment) {
  // The JavaScript body has to return true, while the VBScript body leaves its result alone and so
  // counts as true.
  const std::pair<TScriptDialect, String> bodies[] = {
      {cJScript, u"EnvironmentBlock.Clear(); EnvironmentBlock.AddOrSet(\"ONLY\", \"1\"); return true;"},
      {cVBScript, u"EnvironmentBlock.Clear\r\nEnvironmentBlock.AddOrSet \"ONLY\", \"1\""}};
  for (const auto& [d, body] : bodies) {
    SCOPED_TRACE(StringToUTF8(d.Language));
    // The path given here replaces the world's own shell script, which is written but not run. The
    // env program prints the environment it received, so the output has to be exactly the one
    // entry added after the clearing.
    TProgramWorld p("", false, u"\"/usr/bin/env\"", body, d);
    p.Run();
    EXPECT_EQ(p.Texts(TStatusTag::Information), u"out[ONLY=1\r\n] | ok 0");
  }
}

TEST(ScriptActions, ARunThatCannotStartTheProgramFails) {
  struct Row {
    const char16_t* Case;
    String ExePath;
    bool RunAs;
    Cardinal CodePage;
    String Errors;
  };
  // An empty ExePath selects the world's own program, so in the last two rows the file exists and
  // something else has to prevent the start. The row "code page" leaves Errors empty, which means
  // that its error text is not compared, not that none is expected.
  const Row rows[] = {
      {u"missing", u"\"/nonexistent/prog\"", false, 1,
       u"File not found at the provided executable path (/nonexistent/prog)"},
      {u"no path", u"\"\"", false, 1, u"No path to the executable has been provided."},
      {u"run as", String(), true, 1,
       u"Error executing program : Failed to execute program as user. The CreateProcessWithLogonW function is not "
       u"available."},
      {u"code page", String(), false, 4711, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(StringToUTF8(row.Case));
    // If the program did start, it would leave the file "ran" beside itself, because an empty
    // start folder means the program's own folder.
    TProgramWorld p("touch ran", false, row.ExePath);
    p.Def->SetCodePage(row.CodePage);
    p.Load();
    Ref<TZCScriptBasedAction> act = p.AddAction(p.Def, u"act");
    if (row.RunAs) {
      SetPropAsString(act.get(), u"ImpersonateUser", u"True");
      SetPropAsString(act.get(), u"ImpersonateUserName", u"bob");
    }
    RunList(p.W);
    EXPECT_FALSE(p.W.Runner->GetRunResult());
    if (!row.Errors.empty()) {
      EXPECT_EQ(p.Texts(TStatusTag::Error), row.Errors);
    }
    // The missing file shows that the program was never started, which a failed run result alone
    // would not prove.
    EXPECT_FALSE(fs::exists(p.Program.parent_path() / "ran"));
    // OnStdOut, OnSuccess and OnFailure each log an information message, so an empty text means
    // that none of them logged anything.
    EXPECT_EQ(p.Texts(TStatusTag::Information), u"");
  }
}

// ---- Iterator actions ---------------------------------------------------------------------------------------

// The item of the current iteration, in the script's language.
String CurrentItem(const TScriptDialect& d) {
  // CurrentIteration counts from 1 and the list from 0, hence the subtraction: iteration 1 takes
  // item 0. JavaScript splits the list's text at its CR LF line ends, while VBScript asks for the
  // item by index.
  return d.IsVB() ? u"IteratorList.Get_Item(CurrentIteration - 1)"
                  : u"IteratorList.Get_Text.split(\"\\r\\n\")[CurrentIteration - 1]";
}

// An iterator definition over the items, or one whose initialisation fails; its children append their variables
// to S.
struct TIteratorWorld : TScriptWorld {
  Ref<IZCUserActionDef> Iterator(const std::vector<String>& items, bool compulsory = true,
                                 const TScriptDialect& d = cJScript, bool initialises = true) {
    String fill;
    // Items are pasted between quotes as they are, so they must not contain a quote or anything
    // else the language would interpret. For the items a and b the JavaScript body becomes
    // IteratorList.Add("a"); IteratorList.Add("b"); return true;
    for (const String& item : items)
      fill += d.IsVB() ? u"IteratorList.Add \"" + item + u"\"\r\n" : u"IteratorList.Add(\"" + item + u"\"); ";
    return Define(TZCUserActionBaseType::IteratorAction,
                  {{u"OnInitialiseIterator",
                    fill + d.Answer(u"OnInitialiseIterator", initialises ? d.True() : d.False())},
                   {u"OnGetCurrentValue", d.Answer(u"OnGetCurrentValue", CurrentItem(d))},
                   {u"IsVariableCompulsory", d.Answer(u"IsVariableCompulsory", compulsory ? d.True() : d.False())}},
                  d.Language);
  }
  Ref<TZCScriptBasedAction> AddIterator(const Ref<IZCUserActionDef>& def, const String& description,
                                        const String& variable, const Ref<IZCAction>& parent = nullptr) {
    Ref<TZCScriptBasedAction> it = AddAction(def, description, parent);
    SetProperty(it.get(), u"Variable", variable);
    return it;
  }
  // A child appending the values of the names to S.
  void Appender(const Ref<IZCAction>& parent, std::vector<String> names) {
    Ref<TRunnerTestAction> child = W.Add(u"child", TRunOutcome::Succeed, parent);
    // The names are captured by value because the function is called after Appender has returned.
    // The world is captured by pointer, so it has to outlive the run.
    child->OnResetLocals = [this, names] {
      String text;
      for (const String& n : names) text += W.Var(n);
      W.Project->Variables->SetVariableValue(u"S", W.Var(u"S") + text + u",");
    };
  }
};

// One action run again and again in a loop keeps its engine between its runs (as does the iterator, whose
// scripts alternate with it); each run still finds its script as a new open makes it and the variables as the
// run before left them, and the engines go back to the pool when the run of the list ends.
TEST(ScriptActions, EachRunOfOneActionInALoopStartsFromTheDefinition) {
  const String report = ReportRunState(u"Context.GetVariable(\"I\")");
  std::vector<const char16_t*> changes(std::begin(cRunChanges), std::end(cRunChanges));
  // Keeps a host object in a variable and uses it, so that the following run also has to cope with
  // a reference held by the one before.
  changes.push_back(u"var held = Context; held.Properties;");
  // The cast reaches the concrete provider, whose BusyCount tells how many engines are in use.
  auto* pool = dynamic_cast<TZCScriptEngineProvider*>(TCoreScripting::Provider().get());
  ASSERT_TRUE(pool);
  for (const char16_t* change : changes) {
    SCOPED_TRACE(StringToUTF8(change));
    TIteratorWorld s;
    AddProjectVariable(s.W, u"V", u"");
    AddProjectVariable(s.W, u"I", u"");
    Ref<IZCUserActionDef> def = s.Define(TBase::StandardAction, {{u"OnExecute", report + change}});
    Ref<IZCUserActionDef> loop = s.Iterator({u"a", u"b", u"c"});
    s.Load();
    Ref<TZCScriptBasedAction> it = s.AddIterator(loop, u"loop", u"I");
    s.AddAction(def, u"1", it);
    // Taken just before the run and compared afterwards, so the test does not depend on how many
    // engines were already in use.
    const size_t busy = pool->BusyCount();
    RunList(s.W);
    EXPECT_TRUE(s.W.Runner->GetRunResult());
    const String& fresh = cFreshRun;
    EXPECT_EQ(s.Texts(TStatusTag::Information), u"Iterator initialised with 3 items | " + fresh + u" | " + fresh +
                                                    u"a | " + fresh + u"ab");
    EXPECT_EQ(s.W.Var(u"V"), u"abc");
    EXPECT_EQ(s.Texts(TStatusTag::Error), u"");
    EXPECT_EQ(busy, pool->BusyCount());
  }
}

// More actions in a loop than a runner keeps engines for: the oldest kept goes back for each new one, and every
// action still runs its own script each pass.
TEST(ScriptActions, MoreActionsInALoopThanKeptEnginesEachRunTheirOwnScript) {
  auto* pool = dynamic_cast<TZCScriptEngineProvider*>(TCoreScripting::Provider().get());
  ASSERT_TRUE(pool);
  TIteratorWorld s;
  AddProjectVariable(s.W, u"V", u"");
  AddProjectVariable(s.W, u"I", u"");
  Ref<IZCUserActionDef> loop = s.Iterator({u"a", u"b"});
  std::vector<Ref<IZCUserActionDef>> defs;
  // One action more than the runner keeps engines for. The text expected below has five digits per
  // pass and so relies on cMaxKept being 4; a change of that constant needs a change of the text.
  for (Integer i = 1; i <= static_cast<Integer>(TKeptScriptEngines::cMaxKept) + 1; ++i)
    defs.push_back(s.Define(TBase::StandardAction,
                            {{u"OnExecute", u"Context.SetVariable(\"V\", Context.GetVariable(\"V\") + \"" +
                                                IntToStr(i) + u"\");"}}));
  s.Load();
  Ref<TZCScriptBasedAction> it = s.AddIterator(loop, u"loop", u"I");
  for (const auto& def : defs) s.AddAction(def, u"child", it);
  const size_t busy = pool->BusyCount();
  RunList(s.W);
  EXPECT_TRUE(s.W.Runner->GetRunResult());
  // Two items give two passes, and each has to append 1 to 5 in order. An action that ran with
  // another's script would repeat or misplace a digit.
  EXPECT_EQ(s.W.Var(u"V"), u"1234512345");
  EXPECT_EQ(s.Texts(TStatusTag::Error), u"");
  EXPECT_EQ(busy, pool->BusyCount());
}

TEST(ScriptActions, AnIteratorRunsItsChildrenOncePerItem) {
  struct Row {
    std::vector<String> Items;
    const char16_t* Variable;
    bool FailIfNoIterations;
    bool Compulsory;
    bool RunResult;
    const char16_t* S;
    const char16_t* Info;
    const char16_t* Errors;
    bool Initialises = true;
  };
  const std::vector<String> abc = {u"a", u"b", u"c"};
  // The number of items is logged before the variable is checked, so the rows with a missing or
  // unknown variable still report 3 items although no child runs. When the initialisation itself
  // fails, nothing is logged except the error.
  const Row rows[] = {
      {abc, u"V", false, true, true, u"a,b,c,", u"Iterator initialised with 3 items", u""},
      {{}, u"V", false, true, true, u"", u"Iterator initialised with 0 items", u""},
      {{}, u"V", true, true, false, u"", u"Iterator initialised with 0 items",
       u"Failing because there are no iterations to perform."},
      // No variable, and none is needed: the children run without one.
      {abc, u"", false, false, true, u",,,", u"Iterator initialised with 3 items", u""},
      {abc, u"", false, true, false, u"", u"Iterator initialised with 3 items",
       u"No variable has been set for the iterator."},
      {abc, u"Nope", false, true, false, u"", u"Iterator initialised with 3 items",
       u"Iterator variable Nope has not been defined."},
      {{}, u"V", false, true, false, u"", u"", u"The iterator could not be initialised.", false},
  };
  for (const TScriptDialect& d : {cJScript, cVBScript})
    for (const Row& row : rows) {
      SCOPED_TRACE(StringToUTF8(d.Language) + ": " + StringToUTF8(row.Info) + " " + StringToUTF8(row.Errors));
      TIteratorWorld s;
      AddProjectVariable(s.W, u"V", u"");
      AddProjectVariable(s.W, u"S", u"");
      Ref<IZCUserActionDef> def = s.Iterator(row.Items, row.Compulsory, d, row.Initialises);
      s.Load();
      Ref<TZCScriptBasedAction> it = s.AddIterator(def, u"it", row.Variable);
      // The definition's default is False, so the property is set only in the row that needs it.
      if (row.FailIfNoIterations) s.SetProperty(it.get(), u"FailIfNoIterations", u"True");
      s.Appender(it, {u"V"});
      s.W.Add(u"after");
      RunList(s.W);
      EXPECT_EQ(s.W.Runner->GetRunResult(), row.RunResult);
      // In the row without a variable, V is never assigned and S becomes ",,,": three passes, each
      // adding an empty value and a comma.
      EXPECT_EQ(s.W.Var(u"S"), row.S);
      EXPECT_EQ(s.Texts(TStatusTag::Information), row.Info);
      EXPECT_EQ(s.Texts(TStatusTag::Error), row.Errors);
      // "Completed" becomes the iterator's own status text; others stay.
      if (row.RunResult) {
        // The expected text is built from the iterator's own counters after the run, so the check
        // holds for three items and for none alike.
        EXPECT_EQ(it->GetStatusText(),
                  GetIteratorStatusText(true, it->GetCurrentIteration(), true, it->GetIterationCount()));
      } else {
        // Compares the first nine characters, the length of "Completed", because any other status
        // text is acceptable after a failure.
        EXPECT_NE(it->GetStatusText().substr(0, 9), u"Completed");
      }
    }
}

TEST(ScriptActions, ANestedIteratorStartsAgainAtItsFirstItemAndExitLoopEndsOnlyItsLoop) {
  TIteratorWorld s;
  for (const char16_t* name : {u"O", u"I", u"S"}) AddProjectVariable(s.W, name, u"");
  Ref<IZCUserActionDef> outer = s.Iterator({u"1", u"2"});
  Ref<IZCUserActionDef> inner = s.Iterator({u"a", u"b"});
  Ref<IZCUserActionDef> third = s.Iterator({u"x", u"y"});
  s.Load();
  Ref<TZCScriptBasedAction> o = s.AddIterator(outer, u"outer", u"O");
  Ref<TZCScriptBasedAction> i = s.AddIterator(inner, u"inner", u"I", o);
  s.Appender(i, {u"O", u"I"});
  Ref<TZCScriptBasedAction> t = s.AddIterator(third, u"third", u"I");
  s.Appender(t, {u"I"});
  // The exit stands after the appender, so the first item is still recorded before the loop is
  // left.
  AddFlowAction<TExitLoopAction>(s.W, u"exit", t);
  s.W.Add(u"after");
  RunList(s.W);
  EXPECT_TRUE(s.W.Runner->GetRunResult());
  // The inner loop runs through a and b again for the outer item 2. The third loop is left during
  // its first item, so "x" is recorded and "y" is not.
  EXPECT_EQ(s.W.Var(u"S"), u"1a,1b,2a,2b,x,");
  // The last action started is "after", so leaving the loop did not end the list.
  EXPECT_EQ(s.W.App->Channel->RecordsOf<TCoreActionStartMessage>().back().ActionDescription, u"after");
}

// ---- Design time --------------------------------------------------------------------------------------------

TEST(ScriptActions, ValidationAndRenamingRunTheirScripts) {
  TScriptWorld s;
  Ref<IZCUserActionDef> def = s.Define(
      TBase::StandardAction,
      {{u"OnValidate", u"return Context.Properties.Get_Text.indexOf(\"Src=bad\") < 0;"},
       {u"OnRenameVariables", u"Properties.Set_ValueAsStringByName(\"Src\", List.Get_Text);"}});
  // Without an engine for its language validation fails with the engine's message.
  Ref<IZCUserActionDef> cobol = s.Define(TBase::StandardAction, {{u"OnValidate", u"return true;"}}, u"Cobol");
  s.Load();
  Ref<TZCScriptBasedAction> act = s.AddAction(def, u"act");
  // One error list is passed to all three validations, so the counts below build on each other.
  Ref<TZCActionValidationError> errors = Make<TZCActionValidationError>(u"", u"", u"", u"", 0);
  EXPECT_TRUE(act->Validate(errors));
  s.SetProperty(act.get(), u"Src", u"bad");
  EXPECT_FALSE(act->Validate(errors));
  // A script that answers false makes the validation fail without adding an error of its own; the
  // missing engine below does add one.
  EXPECT_EQ(errors->GetErrors()->Count(), 0);
  EXPECT_FALSE(s.AddAction(cobol, u"cobol")->Validate(errors));
  ASSERT_EQ(errors->GetErrors()->Count(), 1);
  EXPECT_EQ(errors->GetErrors()->Get(0),
            u"Script=Script Execution Failed : No script engine registered for language : Cobol");
  // The script gets the store and the renames.
  TStringList pairs;
  pairs.Add(u"OLD=NEW");
  act->RenameVariableReference(&pairs);
  // The script writes the whole rename list into Src, so the value is the list's text including
  // the line end after its single line.
  EXPECT_EQ(act->GetPropertyStore()->Get_ValueAsStringByName(u"Src"), u"OLD=NEW\r\n");
}

}  // namespace
}  // namespace Kestrix::Testing
