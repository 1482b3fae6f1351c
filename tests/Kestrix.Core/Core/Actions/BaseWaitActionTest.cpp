// The waiting-action base against a fake clock: polls and their lengths, time-outs, the scripts run after the
// wait, stop and terminate in the middle of a poll, and the elapsed texts.
#include <algorithm>
#include <functional>
#include <map>

#include "ActionsTestSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.BaseWaitAction.h"
#include "Core/Actions/Kestrix.Core.Actions.Root.h"
#include "Kestrix.Core/Core/Actions/ContextLines.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptEngine.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptingService.h"
#include "RTL/Clock.h"

namespace Kestrix::Testing {

// A wait whose test answers true from the given check on (0: never), and whose preparation may raise.
class TTestWaitAction : public TBaseWaitAction {
 public:
  Integer TrueFromCheck = 0;
  // Counts on from run to run, so a test that runs the same action twice sets it back itself.
  Integer Checks = 0;
  Integer Finalized = 0;
  std::function<void()> Prepare;

 protected:
  bool WaitCheck() override {
    // Counted before the comparison, so 1 means true at the first check. With TrueFromCheck at 3
    // the checks answer false, false, true, which costs two polls.
    ++Checks;
    return TrueFromCheck > 0 && Checks >= TrueFromCheck;
  }
  void InitialiseWaitFunction() override {
    if (Prepare) Prepare();
  }
  void FinalizeWaitFunction() override { ++Finalized; }
};

namespace {

class BaseWaitAction : public ::testing::Test {
 protected:
  // FClockScope is declared after Clock, so the clock exists before it is put in place and
  // outlives the scope that refers to it.
  BaseWaitAction() : FClockScope(Clock) { Context = Make<TRecordingActionContext>(); }

  // Poll and timeout are in seconds, while the clock records milliseconds: a poll of 2 shows up as
  // a wait of 2000.
  Ref<TTestWaitAction> NewWait(Cardinal poll, bool enableTimeout, Cardinal timeout, bool failIfTimedOut) {
    auto a = MakeAction<TTestWaitAction>(u"W");
    a->SetPollFreq(poll);
    a->SetEnableTimeout(enableTimeout);
    a->SetTimeout(timeout);
    a->SetFailTimeout(failIfTimedOut);
    return a;
  }
  bool Run(const Ref<TTestWaitAction>& a) { return RunAction(*a, *Context); }
  // The progress texts and the messages.
  std::vector<String> Lines() {
    std::vector<String> out;
    for (const String& line : ContextLines(*Context))
      if (line[0] != u'[' && line[0] != u']') out.push_back(line);
    return out;
  }

  TScopedFakeScripting Scripting;
  TScopedFakeScriptEngines Engines;
  TFakeClock Clock;
  Ref<TRecordingActionContext> Context;

 private:
  TScopedClock FClockScope;
};

TEST_F(BaseWaitAction, PollsTimeOutsAndTheirMessages) {
  struct Case {
    const char* name;
    Cardinal poll;
    bool enableTimeout;
    Cardinal timeout;
    bool failIfTimedOut;
    Integer trueFromCheck;
    bool result;
    std::vector<Cardinal> waits;
    std::vector<String> lines;
  };
  // With a time-out the progress number is the share of it that has passed: 2 of 5 seconds gives
  // 40, 4 of 5 gives 80. The last poll is cut to what is left, 5 - 4 = 1 second, hence 1000.
  // Without a time-out the number stays 0. The check comes before the time-out is looked at, so a
  // time-out of 0 still succeeds when the first check is true. A time-out that does not fail gives
  // a true result and skips the children.
  const Case cases[] = {
      {"true at once", 2, false, 90, true, 1, true, {}, {u"% Waiting... 0", u"Information: Continuing after 0 seconds"}},
      {"true at the third test",
       2,
       false,
       90,
       true,
       3,
       true,
       {2000, 2000},
       {u"% Waiting... 0", u"% Waiting 0", u"% Waiting. 0", u"Information: Continuing after 4 seconds"}},
      {"5 s with 2 s polls fails",
       2,
       true,
       5,
       true,
       0,
       false,
       {2000, 2000, 1000},
       {u"% Waiting... 0", u"% Waiting 40", u"% Waiting. 80", u"% Waiting.. 100",
        u"Information: Timed out after 5 seconds.", u"% Timed out 0", u"Error: (Failing.)"}},
      {"5 s with 2 s polls without failing",
       2,
       true,
       5,
       false,
       0,
       true,
       {2000, 2000, 1000},
       {u"% Waiting... 0", u"% Waiting 40", u"% Waiting. 80", u"% Waiting.. 100",
        u"Information: Timed out after 5 seconds.", u"% Timed out 0", u"Information: (Skipping child actions.)"}},
      {"the dots start again after three",
       1,
       false,
       90,
       true,
       6,
       true,
       {1000, 1000, 1000, 1000, 1000},
       {u"% Waiting... 0", u"% Waiting 0", u"% Waiting. 0", u"% Waiting.. 0", u"% Waiting... 0", u"% Waiting 0",
        u"Information: Continuing after 5 seconds"}},
      {"a time-out of 0 is over at the first test",
       2,
       true,
       0,
       true,
       0,
       false,
       {},
       {u"% Waiting... 0", u"Information: Timed out after 0 seconds.", u"% Timed out 0", u"Error: (Failing.)"}},
      {"a time-out of 0 after a true test",
       2,
       true,
       0,
       true,
       1,
       true,
       {},
       {u"% Waiting... 0", u"Information: Continuing after 0 seconds"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Context = Make<TRecordingActionContext>();
    // The clock is shared by the cases and keeps its earlier waits, so the ones of this run start
    // at this index.
    const auto before = Clock.Waits().size();
    auto a = NewWait(c.poll, c.enableTimeout, c.timeout, c.failIfTimedOut);
    a->TrueFromCheck = c.trueFromCheck;
    EXPECT_EQ(c.result, Run(a));
    // Held in a variable of its own so that both iterators below belong to the same container.
    const auto waits = Clock.Waits();
    EXPECT_EQ(c.waits, std::vector<Cardinal>(waits.begin() + static_cast<std::ptrdiff_t>(before), waits.end()));
    EXPECT_EQ(c.lines, Lines());
    // Finalizing happens once, whether the wait succeeded or timed out.
    EXPECT_EQ(1, a->Finalized);
  }
}

TEST_F(BaseWaitAction, AWaitThatTimedOutWithoutFailingSkipsItsChildren) {
  auto parent = Make<TRootAction>();
  auto wait = NewWait(2, true, 5, false);
  auto child = MakeAction(u"C");
  auto after = MakeAction(u"After");
  wait->SetParent(Ref<IZCAction>(parent.get()));
  child->SetParent(Ref<IZCAction>(wait.get()));
  after->SetParent(Ref<IZCAction>(parent.get()));
  const Ref<IZCAction> w(wait.get());
  const Ref<IZCAction> c(child.get()), next(after.get());

  // GetTimedOut has not been set by a run yet, so the wait leads to its child as an ordinary
  // parent does.
  EXPECT_EQ(c, wait->GetNextAction(w));  // before a run the children run
  EXPECT_TRUE(Run(wait));
  EXPECT_TRUE(wait->GetTimedOut());
  EXPECT_EQ(next, wait->GetNextAction(w));

  // The same action runs again and succeeds this time. A time-out left over from the first run
  // would still send the walk past the child, so the run has to reset it.
  wait->TrueFromCheck = 1;
  wait->Checks = 0;
  EXPECT_TRUE(Run(wait));
  EXPECT_FALSE(wait->GetTimedOut());
  EXPECT_EQ(c, wait->GetNextAction(w));
}

TEST_F(BaseWaitAction, ScriptsAfterTheWait) {
  struct Case {
    const char* name;
    const char16_t* scriptName;
    TFakeScript answer;
    bool failIfTimedOut;
    Integer trueFromCheck;
    bool result;
    std::vector<String> lastLines;
    Variant failSeen;  // what "Fail" held when the script ran (empty: not checked)
  };
  // OnTimedOut is given the action's own setting in Fail, and what it writes there decides the
  // result: true turned to false ends in success, false turned to true in failure. A value that is
  // not a boolean fails the run with its own message, without the "(Failing.)" line. A script that
  // cannot run fails it too, even where the time-out alone would not, and the same goes for
  // OnSucceeded after a successful wait.
  const Case cases[] = {
      {"OnTimedOut clears Fail", u"OnTimedOut", TFakeScript::Returning(Variant()).Writing(u"Fail", false), true, 0, true,
       {u"Information: (Skipping child actions.)"}, Variant(true)},
      {"OnTimedOut sets Fail", u"OnTimedOut", TFakeScript::Returning(Variant()).Writing(u"Fail", true), false, 0, false,
       {u"Error: (Failing.)"}, Variant(false)},
      {"OnTimedOut leaves a text in Fail", u"OnTimedOut",
       TFakeScript::Returning(Variant()).Writing(u"Fail", u"yes"), true, 0, false,
       {u"% Timed out 0", u"Error: Fail parameter must be set to a boolean value"}, Variant()},
      {"OnTimedOut cannot run", u"OnTimedOut", TFakeScript::Failing(u"syntax error"), false, 0, false,
       {u"Error: A script error occured executing OnTimedOut", u"Error: (Failing.)"}, Variant()},
      {"OnSucceeded runs", u"OnSucceeded", TFakeScript::Returning(Variant()), true, 2, true,
       {u"Information: Continuing after 2 seconds"}, Variant()},
      {"OnSucceeded cannot run", u"OnSucceeded", TFakeScript::Failing(u"syntax error"), true, 2, false,
       {u"Information: Continuing after 2 seconds", u"Error: A script error occured executing OnSucceeded"},
       Variant()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New engines for each row, so that the one call expected below cannot be left over from the
    // row before.
    TScopedFakeScriptEngines engines;
    Context = Make<TRecordingActionContext>();
    auto a = NewWait(2, true, 4, c.failIfTimedOut);
    a->TrueFromCheck = c.trueFromCheck;
    a->GetScriptByName(c.scriptName)->SetScript(u"x");
    // The answer is tied to the script's name; the text "x" plays no part in choosing it.
    engines.Engines().Answer(c.scriptName, c.answer);
    EXPECT_EQ(c.result, Run(a));
    std::vector<String> lines = Lines();
    // The script's own error line, when it failed, comes before the lines the wait sends.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const String& l) { return l.find(u"syntax error") != String::npos; }),
                lines.end());
    // An assertion, because with fewer lines than expected the iterator below would start before
    // the beginning.
    ASSERT_GE(lines.size(), c.lastLines.size());
    EXPECT_EQ(c.lastLines, std::vector<String>(lines.end() - static_cast<std::ptrdiff_t>(c.lastLines.size()), lines.end()));
    const auto calls = engines.Engines().Calls();
    ASSERT_EQ(1u, calls.size());
    std::map<String, Variant> params(calls[0].Params.begin(), calls[0].Params.end());
    // A check that is true the second time follows one poll of 2 seconds. One that stays false
    // runs into the time-out of 4.
    EXPECT_EQ(c.trueFromCheck ? 2 : 4, params[u"Seconds"].AsInteger());
    // An empty value marks the rows where Fail is not compared, among them the OnSucceeded ones.
    if (!c.failSeen.IsEmpty()) {
      EXPECT_EQ(c.failSeen.AsBoolean(), params[u"Fail"].AsBoolean());
    }
  }
}

TEST_F(BaseWaitAction, StopAndTerminateEndAPollAtOnce) {
  struct Case {
    const char* name;
    bool terminate;
    std::vector<String> lastLines;
  };
  const Case cases[] = {
      {"stop", false, {u"Information: Stopped after 0 seconds", u"% Stopped 0"}},
      {"terminate", true, {u"Information: Terminated after 0 seconds", u"% Terminated 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Context = Make<TRecordingActionContext>();
    // No time-out is set and TrueFromCheck stays 0, so nothing but the signal sent from OnWait can
    // end this wait.
    auto a = NewWait(60, false, 90, true);
    // Called while the action is inside its poll, which puts the signal in the middle of the wait
    // without a second thread.
    Clock.OnWait = [&](Cardinal) {
      if (c.terminate)
        a->TerminateAction();
      else
        a->StopSignalled();
    };
    const auto before = Clock.Waits().size();
    a->StartAction(Ref<IZCActionContext>(Context.get()));
    EXPECT_FALSE(a->Execute());
    a->EndAction(false);
    // The callback holds references to this round's action and case, so it must be gone before
    // they are.
    Clock.OnWait = nullptr;
    const auto waits = Clock.Waits();
    // The full 60 seconds were asked for once, yet the messages report 0 seconds: the interrupted
    // poll is not counted as time waited, and no second one follows.
    EXPECT_EQ(std::vector<Cardinal>{60000},
              std::vector<Cardinal>(waits.begin() + static_cast<std::ptrdiff_t>(before), waits.end()));
    const std::vector<String> lines = Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(c.lastLines, std::vector<String>(lines.end() - 2, lines.end()));
  }
}

// Stops the action when it starts logging its properties, which is before its Execute.
class TStopOnProperties : public TRecordingActionContext {
 public:
  void SendStartMessageGroup(const Ref<IZCAction>& action, const String& groupName, TMessageGroupType groupType,
                             TStatusTag tag) override {
    TRecordingActionContext::SendStartMessageGroup(action, groupName, groupType, tag);
    // The base call has recorded the group by now, so the stop arrives once the run has begun and
    // Execute is still to come.
    if (groupName == u"Action Properties") action->StopSignalled();
  }
};

// A stop that came after the run began but before the wait did is kept: no poll is made.
TEST_F(BaseWaitAction, AStopBeforeTheWaitBeginsEndsItBeforeTheFirstPoll) {
  auto context = Make<TStopOnProperties>();
  // The fixture's Context is replaced so that Run sends its messages to this class and Lines reads
  // them back from it.
  Context = context;
  auto a = NewWait(60, false, 90, true);
  // If the stop were lost, the third check would end the wait with success after two polls, and
  // the false result below would not come about.
  a->TrueFromCheck = 3;
  // Without this the properties are not logged and the stop would not be sent.
  a->SetLogActionProperties(true);
  const auto before = Clock.Waits().size();
  EXPECT_FALSE(Run(a));
  EXPECT_EQ(Clock.Waits().size(), before);
  // One check and no poll: the first check is still made, and the stop is noticed before the clock
  // is asked to wait.
  EXPECT_EQ(a->Checks, 1);
  const std::vector<String> lines = Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ((std::vector<String>{u"Information: Stopped after 0 seconds", u"% Stopped 0"}),
            std::vector<String>(lines.end() - 2, lines.end()));
}

TEST_F(BaseWaitAction, APreparationThatRaisesWaitsForNothing) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::vector<String> lines;
  };
  // The text of an EWaitException is sent as it is, or not at all when empty. Other exceptions get
  // an introducing line first, then their own text.
  const Case cases[] = {
      {"a wait error", [] { throw EWaitException(u"No such service"); }, {u"Error: No such service"}},
      {"a wait error without a text", [] { throw EWaitException(u""); }, {}},
      {"another error",
       [] { throw EConvertError(u"'x' is not a valid integer value"); },
       {u"Error: An error occured while preparing to wait : ", u"Error: 'x' is not a valid integer value"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Context = Make<TRecordingActionContext>();
    auto a = NewWait(2, false, 90, true);
    // The first check would succeed at once, so a false result can come from the preparation
    // alone.
    a->TrueFromCheck = 1;
    a->Prepare = c.prepare;
    a->StartAction(Ref<IZCActionContext>(Context.get()));
    EXPECT_FALSE(a->Execute());
    a->EndAction(false);
    EXPECT_EQ(c.lines, Lines());
    EXPECT_EQ(0, a->Checks);
    // Finalizing belongs to a wait that was prepared; after a failed preparation it is left out,
    // as is the check.
    EXPECT_EQ(0, a->Finalized);
  }
}

TEST(BaseWaitActionText, ElapsedTexts) {
  // Minutes and hours begin at two of the unit, so 119 seconds stay seconds and 7199 seconds are
  // still 119 minutes; days begin at one. The rest is dropped, not rounded: 86399 / 3600 is just
  // under 24 and gives 23 hours.
  const std::pair<UInt64, const char16_t*> cases[] = {
      {0, u"0 seconds"},   {1, u"1 second"},       {119, u"119 seconds"}, {120, u"2 minutes"},
      {7199, u"119 minutes"}, {7200, u"2 hours"}, {7300, u"2 hours"},     {86399, u"23 hours"},
      {86400, u"1 day"},   {172800, u"2 days"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(String(text), TBaseWaitAction::ElapsedText(seconds)) << seconds;
}

TEST(BaseWaitActionText, ScriptsAndTheirParameters) {
  auto a = MakeAction<TTestWaitAction>();
  std::vector<String> names;
  for (Integer i = 0; i < a->GetScriptCount(); ++i) names.push_back(a->GetScript(i)->GetName());
  // Compared as a whole list, so the order counts too: the two scripts of the wait come after the
  // others.
  EXPECT_EQ((std::vector<String>{u"Condition", u"BeforeAction", u"AfterAction", u"OnStatusMessage", u"OnRetry",
                                 u"OnSucceeded", u"OnTimedOut"}),
            names);
  EXPECT_EQ(2, a->GetScriptByName(u"OnSucceeded")->GetParams()->GetCount());
  Ref<IZCActionScriptParams> timedOut = a->GetScriptByName(u"OnTimedOut")->GetParams();
  ASSERT_EQ(3, timedOut->GetCount());
  // A var parameter lets the script hand a value back, which is how OnTimedOut changes the
  // outcome.
  EXPECT_EQ(TScriptParamType::ptVar, timedOut->GetByName(u"Fail")->GetParamType());
  EXPECT_TRUE(a->GetCanTerminate());
  // Defaults of a new wait: a poll of 2 seconds, and a time-out of 90 that has no effect until it
  // is enabled and then fails the action.
  EXPECT_EQ(2u, a->GetPollFreq());
  EXPECT_EQ(90u, a->GetTimeout());
  EXPECT_FALSE(a->GetEnableTimeout());
  EXPECT_TRUE(a->GetFailTimeout());
}

}  // namespace
}  // namespace Kestrix::Testing
