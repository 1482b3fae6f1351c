// Output monitors on a running action: what they do to its lines, its result and a variable.
#include "ActionsTestSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.OutputMonitor.h"
#include "Kestrix.Core/Core/Actions/RecordingActionContext.h"
#include "Core/Kestrix.Core.Startup.h"
#include "RTL/Reflection.h"

namespace Kestrix::Testing {

// Sends its lines while it runs and answers Result.
class TLinesTestAction : public TZCAction {
 public:
  std::vector<std::pair<String, TStatusTag>> Lines;
  bool Result = true;
  // Called after SendMessage has returned for the line at that zero-based index, so a test can
  // change state between two lines of one run. May be left empty.
  std::function<void(TLinesTestAction&, size_t)> AfterLine;
  // Sends the lines in order and gives back Result only once the last has gone out. Result is what
  // the action itself says, before a monitor has had its chance to overrule it.
  bool Execute() override {
    for (size_t i = 0; i < Lines.size(); ++i) {
      SendMessage(Lines[i].first, Lines[i].second);
      if (AfterLine) AfterLine(*this, i);
    }
    return Result;
  }
};
KX_REGISTER_CLASS(TLinesTestAction, TZCAction) { c.Attribute<SerializeAsAttribute>(u"action.linestest"); }
KX_ACTION_CLASS(TLinesTestAction, {.ActionName = u"Lines Test"});

namespace {
void RegisterLinesTestAction() { RegisterActionClass<TLinesTestAction>(); }
}  // namespace
KX_STARTUP_STEP(TStartupStep::CoreActions, RegisterLinesTestAction);

namespace {

constexpr TStatusTag I = TStatusTag::Information;
constexpr TStatusTag W = TStatusTag::Warning;
constexpr TStatusTag E = TStatusTag::Error;

// The letter is picked by the tag's numeric value, so the order of the names must follow the order
// of the TStatusTag values. A tag added to the enum needs its letter here as well.
String Tagged(TStatusTag tag, const String& text) {
  static const char16_t* const names[] = {u"I", u"S", u"W", u"E", u"D"};
  return String(names[static_cast<int>(tag)]) + u": " + text;
}

// Keeps the SendMessage calls alone, in the order they were recorded. Action lines and the
// monitors' own messages therefore land in one list, and the tests can check how they interleave.
std::vector<String> Logged(TRecordingActionContext& context) {
  std::vector<String> out;
  for (const auto& c : context.Calls())
    if (c.Operation == u"SendMessage") out.push_back(Tagged(c.Tag, c.Text));
  return out;
}

// Points each monitor at RESULT, even for behaviours that write no variable. That way a test can
// also prove that a behaviour leaves the variable alone.
Ref<TZCActionOutputMonitor> NewMonitor(TMonitorBehaviour behaviour, TMonitorMatchMode mode, const String& match,
                                       bool wholeWords = false, bool caseSensitive = false) {
  auto m = Make<TZCActionOutputMonitor>();
  m->SetBehaviour(behaviour);
  m->SetMatchMode(mode);
  m->SetMatchString(match);
  m->SetWholeWords(wholeWords);
  m->SetCaseSensitive(caseSensitive);
  m->SetVariableName(u"RESULT");
  return m;
}

// One project, one action and one recording context per run. The members are built before the
// constructor body, which needs both the project and the action.
struct TRun {
  Ref<TStandInProject> Project = MakeProject();
  Ref<TLinesTestAction> Action = MakeAction<TLinesTestAction>();
  Ref<TRecordingActionContext> Context = Make<TRecordingActionContext>();
  bool Result = false;

  TRun() {
    Project->Variables->AddVariable(u"RESULT", u"", TVariableType::btString, u"", u"", false, false, false, u"", u"");
    // A marker that no monitor in these tests writes, so a variable left alone can be told from
    // one that was given "0" or some text.
    Project->Variables->GetVariable(u"RESULT")->SetAsString(u"<unset>");
    Action->SetRootObject(Ref<ISerializable>(Project.get()));
  }
  // The order of the Add calls matters: a later monitor gets the text and the result as the
  // earlier ones left them.
  void Add(const Ref<TZCActionOutputMonitor>& m) {
    Action->GetOutputMonitors().push_back(Ref<IZCActionOutputMonitor>(m.get()));
  }
  // Runs the action through its whole cycle of start, execute and end. Can be called again on the
  // same TRun for a second run with the same monitors.
  void Go() {
    Action->StartAction(Ref<IZCActionContext>(Context.get()));
    // DoExecute, not Execute, because its answer includes the monitors' verdict. With
    // succeed-if-found and the line "tests passed", Execute answers false and this gives true.
    Result = Action->DoExecute();
    Action->EndAction(Result);
  }
  String Variable() { return VarToStr(Project->Variables->GetVariableValue(u"RESULT")); }
};

TEST(OutputMonitor, BehaviourModeAndLines) {
  using B = TMonitorBehaviour;
  using M = TMonitorMatchMode;
  struct Case {
    const char* name;
    B behaviour;
    M mode;
    // In string mode a match stores the whole line: "ok" collects "ok 1" and "ok 2". In regex mode
    // just the matched part is stored: "tag\d+" takes tag1 and tag2 out of one line, and "v(\d)"
    // stores v1, not the group's 1. In wildcard mode a dot is literal, so "v?.0" counts v1.0 but
    // not v10.
    String match;
    // With "a.b" as a whole word the count is 1: "x a.b y" matches, "xa.by" has letters right
    // beside the text, and "aXb" shows that the dot stands for itself.
    bool wholeWords;
    // When false, a terminate monitor reports "Cannot terminate this action." once, at the first
    // match, although "fatal 2" matches too. The run goes on to its last line and then fails.
    bool canTerminate;
    // One entry is one message and may hold several text lines. Suppressing "noise" cuts "noise
    // 1\r\nkeep\r\nnoise 2" down to "keep\r\n", and a message with nothing left, such as "noise
    // only", is not sent at all.
    std::vector<std::pair<String, TStatusTag>> lines;
    // What Execute answers. The succeed rows set it to false so that a true result can come from
    // the monitor alone; the "all matches, string" row sets it to false to show that writing a
    // variable does not hide a failure.
    bool actionResult;
    // A monitor's closing message follows the action's last line. Some outcomes have none: "all
    // done" satisfies fail-if-not-found and is merely tagged S.
    std::vector<String> logged;
    bool result;
    // A count without matches still writes "0", whereas a first-match monitor that found nothing
    // leaves the variable as it was.
    String variable;
  };
  const Case cases[] = {
      {"fail if found, ignoring case", B::mbFailIfFound, M::mmString, u"error", false, false,
       {{u"ERROR: disk full", I}, {u"ok", I}, {u"careful", W}}, true,
       {u"E: ERROR: disk full", u"I: ok", u"I: careful", u"E: Output Monitor : Failing because \"error\" found."},
       false, u"<unset>"},
      {"fail if found, no match", B::mbFailIfFound, M::mmString, u"error", false, false, {{u"ok", I}, {u"bad", E}},
       true, {u"I: ok", u"I: bad"}, true, u"<unset>"},
      {"fail if not found", B::mbFailIfNotFound, M::mmString, u"done", false, false, {{u"working", I}}, true,
       {u"E: working", u"E: Output Monitor : Failing because \"done\" not found."}, false, u"<unset>"},
      {"fail if not found, found", B::mbFailIfNotFound, M::mmString, u"done", false, false, {{u"all done", I}}, true,
       {u"S: all done"}, true, u"<unset>"},
      {"succeed if found", B::mbSucceedIfFound, M::mmString, u"passed", false, false, {{u"tests passed", I}}, false,
       {u"S: tests passed", u"S: Output Monitor : Succeeding because \"passed\" found"}, true, u"<unset>"},
      {"succeed if not found", B::mbSucceedIfNotFound, M::mmString, u"fail", false, false, {{u"all good", W}},
       false, {u"S: all good", u"S: Output Monitor : Succeeding because \"fail\" not found"}, true, u"<unset>"},
      {"succeed if not found, found", B::mbSucceedIfNotFound, M::mmString, u"fail", false, false,
       {{u"it failed", I}}, false, {u"E: it failed"}, false, u"<unset>"},
      {"suppress matching lines", B::mbSuppress, M::mmString, u"noise", false, false,
       {{u"noise 1\r\nkeep\r\nnoise 2", W}, {u"noise only", I}, {u"plain", I}}, true, {u"I: keep\r\n", u"I: plain"},
       true, u"<unset>"},
      {"suppress non-matching, wildcard", B::mbSuppressNonMatching, M::mmWildcard, u"*warning*", false, false,
       {{u"a warning here\r\nnothing\r\nWarning again\r\n", I}, {u"plain", I}}, true,
       {u"I: a warning here\r\nWarning again\r\n"}, true, u"<unset>"},
      {"count, no match", B::mbMatchCountToVariable, M::mmString, u"zzz", false, false, {{u"abc", I}}, true,
       {u"I: abc", u"I: Output Monitor : 0 matches for \"zzz\". Count written to variable RESULT"}, true, u"0"},
      {"all matches, regex", B::mbAllMatchesToVariable, M::mmRegex, u"tag\\d+", false, false,
       {{u"tag1 tag2", W}, {u"tag3", I}}, true,
       {u"I: tag1 tag2", u"I: tag3", u"I: Output Monitor : 3 matches for \"tag\\d+\" written to variable RESULT"},
       true, u"tag1\r\ntag2\r\ntag3"},
      {"all matches, string", B::mbAllMatchesToVariable, M::mmString, u"ok", false, false,
       {{u"ok 1", I}, {u"no", I}, {u"ok 2", I}}, false,
       {u"I: ok 1", u"I: no", u"I: ok 2", u"I: Output Monitor : 2 matches for \"ok\" written to variable RESULT"},
       false, u"ok 1\r\nok 2"},
      {"first match, regex", B::mbFirstMatchToVariable, M::mmRegex, u"v(\\d)", false, false,
       {{u"v1 v2", I}, {u"v3", I}}, true,
       {u"I: v1 v2", u"I: v3", u"I: Output Monitor : Matching string for \"v(\\d)\" written to variable RESULT"}, true,
       u"v1"},
      {"last match, string", B::mbLastMatchToVariable, M::mmString, u"build", false, false,
       {{u"build one", I}, {u"other", I}, {u"build two", I}}, true,
       {u"I: build one", u"I: other", u"I: build two",
        u"I: Output Monitor : Matching string for \"build\" written to variable RESULT"},
       true, u"build two"},
      {"first match, none", B::mbFirstMatchToVariable, M::mmString, u"zzz", false, false, {{u"abc", I}}, true,
       {u"I: abc"}, true, u"<unset>"},
      {"terminate, cannot", B::mbTerminateIfFound, M::mmString, u"fatal", false, false,
       {{u"fatal 1", I}, {u"fatal 2", I}, {u"fine", I}}, true,
       {u"E: fatal 1", u"E: Output Monitor Error : Cannot terminate this action.", u"E: fatal 2", u"I: fine",
        u"E: Output Monitor : Failing because \"fatal\" found. Unable to terminate action."},
       false, u"<unset>"},
      {"terminate, can", B::mbTerminateIfFound, M::mmString, u"fatal", false, true, {{u"fatal", I}}, true,
       {u"E: fatal", u"E: Terminating...", u"E: Ouptut Monitor : Terminated because \"fatal\" found."}, false,
       u"<unset>"},
      {"terminate, no match", B::mbTerminateIfFound, M::mmString, u"fatal", false, false, {{u"fine", W}}, true,
       {u"I: fine"}, true, u"<unset>"},
      {"whole words, literal metacharacters", B::mbMatchCountToVariable, M::mmString, u"a.b", true, false,
       {{u"x a.b y", I}, {u"xa.by", I}, {u"aXb", I}}, true,
       {u"I: x a.b y", u"I: xa.by", u"I: aXb",
        u"I: Output Monitor : 1 matches for \"a.b\". Count written to variable RESULT"},
       true, u"1"},
      {"wildcard question mark", B::mbMatchCountToVariable, M::mmWildcard, u"v?.0", false, false,
       {{u"v1.0", I}, {u"v10", I}}, true,
       {u"I: v1.0", u"I: v10", u"I: Output Monitor : 1 matches for \"v?.0\". Count written to variable RESULT"}, true,
       u"1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh run for each row, so no log, variable or monitor state carries over to the next.
    TRun run;
    run.Add(NewMonitor(c.behaviour, c.mode, c.match, c.wholeWords));
    run.Action->Lines = c.lines;
    run.Action->Result = c.actionResult;
    run.Action->SetCanTerminate(c.canTerminate);
    run.Go();
    EXPECT_EQ(c.logged, Logged(*run.Context));
    EXPECT_EQ(c.result, run.Result);
    EXPECT_EQ(c.variable, run.Variable());
  }
}

TEST(OutputMonitor, CaseSensitiveMatching) {
  TRun run;
  auto m = NewMonitor(TMonitorBehaviour::mbMatchCountToVariable, TMonitorMatchMode::mmString, u"Error", false, true);
  run.Add(m);
  run.Action->Lines = {{u"error", I}, {u"Error", I}};
  run.Go();
  // Only "Error" counts. Were case ignored, both lines would match and give 2.
  EXPECT_EQ(u"1", run.Variable());
}

TEST(OutputMonitor, AnExpressionThatCannotBeBuiltOrMatchedIsRecordedOnceAndFailsTheAction) {
  // The first pattern fails when it is built. The second builds, but its nested repeats can split
  // the run of a's in a huge number of ways, and the closing "!" defeats each of them.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"(unclosed", u"one"},
      {u"(a+)+$", u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!"},  // past the match limit
  };
  for (const auto& [pattern, first] : cases) {
    SCOPED_TRACE(StringToUTF8(pattern));
    TRun run;
    run.Add(NewMonitor(TMonitorBehaviour::mbSuppress, TMonitorMatchMode::mmRegex, pattern));
    run.Action->Lines = {{first, W}, {u"two", I}};
    run.Go();
    const auto logged = Logged(*run.Context);
    // Two lines and one error. An error reported for each line would make four.
    ASSERT_EQ(3u, logged.size());
    EXPECT_EQ(u"I: " + String(first), logged[0]);  // the text passes unchanged, with the monitor's status
    EXPECT_EQ(u"I: two", logged[1]);
    // Compares the start of the message alone, as the pattern engine's own error text follows it.
    EXPECT_EQ(0u, logged[2].find(u"E: Output Monitor : An error occurred while monitoring output : "))
        << StringToUTF8(logged[2]);
    // Result was left at its default of true, so the failure comes from the monitor.
    EXPECT_FALSE(run.Result);
  }
}

TEST(OutputMonitor, AMatchStringWithAVariableIsRebuiltWhenTheVariableChanges) {
  TRun run;
  run.Project->Variables->AddVariable(u"PAT", u"", TVariableType::btString, u"", u"", false, false, false, u"", u"");
  run.Project->Variables->GetVariable(u"PAT")->SetAsString(u"alpha");
  run.Add(NewMonitor(TMonitorBehaviour::mbAllMatchesToVariable, TMonitorMatchMode::mmString, u"%PAT%"));
  run.Action->Lines = {{u"alpha 1", I}, {u"beta 1", I}, {u"alpha 2", I}, {u"beta 2", I}};
  run.Action->AfterLine = [&](TLinesTestAction&, size_t i) {
    // Index 1 is "beta 1", which has already been checked against alpha by now. The new value
    // counts from "alpha 2" on.
    if (i == 1) run.Project->Variables->GetVariable(u"PAT")->SetAsString(u"beta");
  };
  run.Go();
  // "alpha 1" matches the old value and "beta 2" the new one. A pattern kept from the start would
  // have collected "alpha 1" and "alpha 2".
  EXPECT_EQ(u"alpha 1\r\nbeta 2", run.Variable());
  // The message quotes the match string as it was written, not the variable's value.
  EXPECT_EQ(u"I: Output Monitor : 2 matches for \"%PAT%\" written to variable RESULT", Logged(*run.Context).back());
}

TEST(OutputMonitor, TheSecondMonitorSeesWhatTheFirstLeftAndItsResult) {
  TRun run;
  run.Add(NewMonitor(TMonitorBehaviour::mbSuppress, TMonitorMatchMode::mmString, u"noise"));
  run.Add(NewMonitor(TMonitorBehaviour::mbMatchCountToVariable, TMonitorMatchMode::mmString, u"noise"));
  auto fail = NewMonitor(TMonitorBehaviour::mbFailIfFound, TMonitorMatchMode::mmString, u"keep");
  auto succeed = NewMonitor(TMonitorBehaviour::mbSucceedIfFound, TMonitorMatchMode::mmString, u"keep");
  run.Add(fail);
  run.Add(succeed);
  // A single message of three lines. The first monitor leaves "keep b\r\n", so the second counts 0
  // for "noise" and the last two both find "keep".
  run.Action->Lines = {{u"noise a\r\nkeep b\r\nnoise c", I}};
  run.Go();
  EXPECT_EQ(u"0", run.Variable());
  // The closing messages come in the order the monitors were added; the suppressing one has none.
  EXPECT_EQ((std::vector<String>{u"S: keep b\r\n", u"I: Output Monitor : 0 matches for \"noise\". Count written to variable RESULT",
                                 u"E: Output Monitor : Failing because \"keep\" found.",
                                 u"S: Output Monitor : Succeeding because \"keep\" found"}),
            Logged(*run.Context));
  EXPECT_TRUE(run.Result);  // the last monitor turned the failure of the one before into success
}

// Every monitor starts from Information, whatever the line's tag: a line leaves with the status the last
// monitor's rules give it, and a line no rule re-tags comes back Information.
TEST(OutputMonitor, TheLineLeavesWithTheLastMonitorsStatus) {
  TRun run;
  run.Add(NewMonitor(TMonitorBehaviour::mbFailIfFound, TMonitorMatchMode::mmString, u"bad"));
  // Matches none of the lines, yet being last it decides their status, so the E from the first
  // monitor is lost.
  run.Add(NewMonitor(TMonitorBehaviour::mbSuppress, TMonitorMatchMode::mmString, u"zzz"));
  run.Action->Lines = {{u"careful", W}, {u"bad thing", I}, {u"bad again", E}};
  run.Go();
  const auto logged = Logged(*run.Context);
  // Three lines plus the first monitor's failure message, which the comparison below leaves out.
  ASSERT_EQ(4u, logged.size());
  EXPECT_EQ((std::vector<String>{u"I: careful", u"I: bad thing", u"I: bad again"}),
            std::vector<String>(logged.begin(), logged.begin() + 3));
  EXPECT_FALSE(run.Result);  // the first monitor still saw the matches

  // The same first monitor on its own: with none after it, its E stays on the matching line.
  TRun single;
  single.Add(NewMonitor(TMonitorBehaviour::mbFailIfFound, TMonitorMatchMode::mmString, u"bad"));
  single.Action->Lines = {{u"careful", W}, {u"bad thing", I}};
  single.Go();
  EXPECT_EQ((std::vector<String>{u"I: careful", u"E: bad thing", u"E: Output Monitor : Failing because \"bad\" found."}),
            Logged(*single.Context));
}

TEST(OutputMonitor, MonitorsStartAfreshForEveryRunAndRetry) {
  TRun run;
  run.Add(NewMonitor(TMonitorBehaviour::mbMatchCountToVariable, TMonitorMatchMode::mmString, u"x"));
  run.Action->Lines = {{u"x", I}};
  run.Go();
  // The second run uses the same monitor object. A count carried over from the first would end at
  // 2.
  run.Go();
  EXPECT_EQ(u"1", run.Variable());
}

}  // namespace
}  // namespace Kestrix::Testing
