// How one action runs once the runner has bound it to a context: attempts and retries, the pause after the
// run, stop and terminate, failures, and the messages it sends on the way.
#include <functional>
#include <thread>

#include "ActionsTestSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.OutputMonitor.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"
#include "Kestrix.Core/Core/Actions/ContextLines.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptEngine.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptingService.h"
#include "RTL/Clock.h"
#include "RTL/Reflection.h"

namespace Kestrix::Testing {

// An action whose attempts do what the test lists (the last outcome repeats) and that records its hooks.
class TRunTestAction : public TZCAction {
  KX_REFLECT(TRunTestAction)

 public:
  // The ways an attempt can end: true, false, the exception for an expected failure, or any other
  // exception. The runner may retry the first two kinds of failure but not the last.
  enum class TOutcome { Succeed, Fail, FailAction, Raise };
  // Must never be empty, since Execute takes the last entry's index from size() - 1.
  std::vector<TOutcome> Outcomes{TOutcome::Succeed};
  TZCActionType Kind = TZCActionType::atStandardAction;
  std::function<void(TRunTestAction&)> During;  // runs inside every attempt
  Integer Attempts = 0;
  std::vector<String> Hooks;
  // These three and the token below exist for the property log: a long text to shorten and values
  // that must not show up in it.
  String Long;
  String Secret;
  String Password;

  TZCActionType GetActionType() override { return Kind; }
  String GetToken() { return GetImpersonateUserPassword(); }
  void SetToken(const String& value) { SetImpersonateUserPassword(value); }
  void BeforeActionExecute() override { Hooks.push_back(u"before"); }
  void AfterExecute(bool result) override { Hooks.push_back(result ? u"after true" : u"after false"); }
  bool Execute() override {
    // The index stops at the last entry. With {Fail, Succeed} the attempts counted 0, 1 and 2 give
    // Fail, Succeed and Succeed again.
    const TOutcome outcome = Outcomes[std::min<size_t>(static_cast<size_t>(Attempts), Outcomes.size() - 1)];
    // Counted before During runs and before anything is thrown, so attempts that raise are
    // included.
    ++Attempts;
    if (During) During(*this);
    switch (outcome) {
      case TOutcome::Succeed:
        return true;
      case TOutcome::Fail:
        return false;
      case TOutcome::FailAction:
        throw EFailAction(u"Nothing to copy");
      case TOutcome::Raise:
        throw EConvertError(u"'x' is not a valid integer value");
    }
    // Reached only by a value outside the enumeration, because each case above returns or throws.
    return false;
  }
};

KX_REGISTER_CLASS(TRunTestAction, TZCAction) {
  // RegisterActionClass refuses a class without this id, so the attribute is needed even though no
  // test here saves the action.
  c.Attribute<SerializeAsAttribute>(u"action.runtest");
  c.Property(u"Long", &T::Long);
  // Marked as encrypted through its attribute. Password below carries no such mark, so the log has
  // to leave it out for another reason; the base class lists that name among its hidden
  // properties.
  c.Property(u"Secret", &T::Secret).Attribute<SerializeEncryptedAttribute>(u"");
  c.Property(u"Password", &T::Password);
  c.Property(u"ImpersonateToken", &T::GetToken, &T::SetToken);
}
// The name given here is the automatic description and turns up in the expected error texts as
// "Run Test".
KX_ACTION_CLASS(TRunTestAction, {.ActionName = u"Run Test"});

namespace {
void RegisterRunTestAction() { RegisterActionClass<TRunTestAction>(); }
}  // namespace
// Registers the class in the same startup step as the core actions, so the tests find it
// registered without doing anything themselves.
KX_STARTUP_STEP(TStartupStep::CoreActions, RegisterRunTestAction);

namespace {

using TOutcome = TRunTestAction::TOutcome;

// The context's calls as "Operation" or "Operation Tag: text" lines.
std::vector<String> CallLines(TRecordingActionContext& context) {
  std::vector<String> out;
  for (const auto& c : context.Calls()) {
    // Only messages and group marks show their text. Tests that care about a number or about
    // another call's text read Calls() directly.
    if (c.Operation == u"SendMessage")
      out.push_back(FromUTF8(TagName(c.Tag)) + u": " + c.Text);
    else if (c.Operation == u"SendStartMessageGroup" || c.Operation == u"SendEndMessageGroup")
      out.push_back(c.Operation + u" " + c.Text + u" " + FromUTF8(TagName(c.Tag)));
    else
      out.push_back(c.Operation);
  }
  return out;
}

// Written with its "Error: " prefix, as CallLines shows it. A test that needs the bare text cuts
// off these seven characters.
const String cReport =
    u"Error: This error was not expected. Please report it, together with the log of this run, to the maintainers "
    u"of this action.";

class ActionExecution : public ::testing::Test {
 protected:
  // FClockScope takes Clock by reference, which works because Clock is declared before it and is
  // therefore already built.
  ActionExecution() : FClockScope(Clock) { Context = Make<TRecordingActionContext>(); }

  Ref<TRunTestAction> NewAction(std::vector<TOutcome> outcomes) {
    auto a = MakeAction<TRunTestAction>();
    a->Outcomes = std::move(outcomes);
    return a;
  }
  // Does what a runner does, in the order the action needs: bind the context, execute, then end
  // with the result. DoExecute raises if StartAction has not supplied a context.
  bool Run(const Ref<TRunTestAction>& a) {
    a->StartAction(Ref<IZCActionContext>(Context.get()));
    const bool result = a->DoExecute();
    a->EndAction(result);
    return result;
  }

  TScopedFakeScripting Scripting;
  TScopedFakeScriptEngines Engines;
  // Waits() lists the waits that were asked for and Ticks() the time that passed, so a wait cut
  // short shows up as a difference between the two.
  TFakeClock Clock;
  Ref<TRecordingActionContext> Context;

 private:
  // Declared after Clock on purpose: members are destroyed in reverse order, so the scope ends
  // while the clock it refers to still exists.
  TScopedClock FClockScope;
};

TEST_F(ActionExecution, AttemptsRetriesAndTheFinalStatus) {
  struct Case {
    const char* name;
    std::vector<TOutcome> outcomes;
    // Counts retries and not attempts: 2 allows up to three attempts in all.
    Cardinal maxRetries;
    bool ignoreFailure;
    TZCActionType kind;
    bool result;
    TZCActionStatus status;
    Integer attempts;
    std::vector<String> lines;
    // The length of each wait asked for, in milliseconds. 1000 is the default retry interval,
    // which no row changes.
    std::vector<Cardinal> waits;
  };
  const TZCActionType standard = TZCActionType::atStandardAction;
  const String retry1 = u"Warning: Retrying action (1 of 2)...", retry2 = u"Warning: Retrying action (2 of 2)...";
  // In "always false", one attempt plus two retries give 3 attempts, two warnings and two waits.
  // Ignoring the failure changes only the status to bsErrorIgnored; the result stays false. A
  // refused retry, as for the try action, leaves no warning and no wait.
  const Case cases[] = {
      {"success at once", {TOutcome::Succeed}, 2, false, standard, true, TZCActionStatus::bsCompleted, 1, {}, {}},
      {"always false", {TOutcome::Fail}, 2, false, standard, false, TZCActionStatus::bsError, 3, {retry1, retry2},
       {1000, 1000}},
      {"always false, ignored", {TOutcome::Fail}, 2, true, standard, false, TZCActionStatus::bsErrorIgnored, 3,
       {retry1, retry2}, {1000, 1000}},
      {"second attempt succeeds", {TOutcome::Fail, TOutcome::Succeed}, 2, false, standard, true,
       TZCActionStatus::bsCompleted, 2, {retry1}, {1000}},
      {"fail action", {TOutcome::FailAction}, 1, false, standard, false, TZCActionStatus::bsError, 2,
       {u"Error: Nothing to copy", u"Warning: Retrying action (1 of 1)...", u"Error: Nothing to copy"}, {1000}},
      {"a try action is never retried", {TOutcome::Fail}, 2, false, TZCActionType::atTryAction, false,
       TZCActionStatus::bsError, 1, {}, {}},
      {"another exception is not retried", {TOutcome::Raise}, 2, false, standard, false, TZCActionStatus::bsError, 1,
       {u"Error: An Unhandled Exception occured in Action : Run Test", u"Error: 'x' is not a valid integer value",
        cReport},
       {}},
      // A kind that cannot ignore failure fails as the runner sees it, whatever was stored.
      {"stored ignore on a run-list action", {TOutcome::Fail}, 0, true, TZCActionType::atRunActionListAction, false,
       TZCActionStatus::bsError, 1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto context = Make<TRecordingActionContext>();
    Context = context;
    // A fresh clock for each row hides the fixture's own, so the waits of one row cannot be
    // counted in the next.
    TFakeClock clock;
    TScopedClock scope(clock);
    auto a = NewAction(c.outcomes);
    a->Kind = c.kind;
    a->SetMaxRetryAttempts(c.maxRetries);
    a->SetIgnoreFailure(c.ignoreFailure);
    EXPECT_EQ(c.result, Run(a));
    EXPECT_EQ(c.status, a->GetActionStatus());
    EXPECT_EQ(c.attempts, a->Attempts);
    EXPECT_EQ(c.lines, CallLines(*context));
    EXPECT_EQ(c.waits, clock.Waits());
  }
}

TEST_F(ActionExecution, HooksRunAroundEveryAttemptAlsoWhenExecuteRaises) {
  auto a = NewAction({TOutcome::FailAction, TOutcome::Raise});
  // Five retries are allowed but one is used: the first failure may be retried, while the other
  // exception on the second attempt ends the run.
  a->SetMaxRetryAttempts(5);
  EXPECT_FALSE(Run(a));
  // AfterExecute is called with false even when Execute raised, so an action can rely on it to
  // undo what BeforeActionExecute set up.
  EXPECT_EQ((std::vector<String>{u"before", u"after false", u"before", u"after false"}), a->Hooks);
  EXPECT_EQ(1u, a->GetRetryCount());
  // One error comes from the first attempt and three from the second: the headline, the
  // exception's own text and the request to report it.
  EXPECT_EQ(4, a->GetErrorCount());  // the error text is cleared for every attempt, the count is not
  // substr(7) drops "Error: ", because GetErrors holds the bare texts. "Nothing to copy" is absent
  // as it belonged to the earlier attempt.
  EXPECT_EQ(u"An Unhandled Exception occured in Action : Run Test\r\n'x' is not a valid integer value\r\n" +
                cReport.substr(7),
            a->GetErrors());
}

TEST_F(ActionExecution, TheOnRetryScriptDecidesAndItsFailureIsUnhandled) {
  struct Case {
    const char* name;
    TFakeScript script;
    Integer attempts;
    std::vector<String> lines;
  };
  // In the first row the script leaves AllowRetry alone, and a retry then goes ahead. Writing
  // false ends the run quietly after one attempt. A script that cannot run is reported like an
  // unhandled exception, and no retry follows.
  const Case cases[] = {
      {"allows", TFakeScript::Returning(Variant()), 3,
       {u"Warning: Retrying action (1 of 2)...", u"Warning: Retrying action (2 of 2)..."}},
      {"refuses", TFakeScript::Returning(Variant()).Writing(u"AllowRetry", false), 1, {}},
      {"fails to run", TFakeScript::Failing(u"Line 1: syntax error"), 1,
       {u"Error: An Unhandled Exception occured in Action : Run Test", u"Error: OnRetry script failed to compile.",
        cReport}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScopedFakeScriptEngines engines;
    // The fake engine answers by script name. The text set below is the same for all rows and is
    // not evaluated, yet the script needs some text to be run.
    engines.Engines().Answer(u"OnRetry", c.script);
    Context = Make<TRecordingActionContext>();
    auto a = NewAction({TOutcome::Fail});
    a->SetMaxRetryAttempts(2);
    a->GetScriptByName(u"OnRetry")->SetScript(u"AllowRetry = CurrentRetry < 3;");
    EXPECT_FALSE(Run(a));
    EXPECT_EQ(TZCActionStatus::bsError, a->GetActionStatus());
    EXPECT_EQ(c.attempts, a->Attempts);
    std::vector<String> messages;
    // The context also records that a script was executed; leaving those entries out lets the rows
    // list messages only.
    for (const String& line : CallLines(*Context))
      if (line != u"ExecuteScript") messages.push_back(line);
    EXPECT_EQ(c.lines, messages);
    const auto calls = engines.Engines().Calls();
    ASSERT_FALSE(calls.empty());
    // The first call is told it decides about the first retry.
    Variant current;
    // Looked up by name so that the order of the parameters does not matter.
    for (const auto& [name, value] : calls[0].Params)
      if (name == u"CurrentRetry") current = value;
    EXPECT_EQ(1, current.AsInteger());
  }
}

TEST_F(ActionExecution, AStopOrTerminateDuringTheRetryWaitEndsItAndNothingMoreIsTried) {
  for (const bool terminate : {false, true}) {
    SCOPED_TRACE(terminate ? "terminate" : "stop");
    Context = Make<TRecordingActionContext>();
    TFakeClock clock;
    TScopedClock scope(clock);
    auto a = NewAction({TOutcome::Fail});
    a->SetMaxRetryAttempts(3);
    a->SetRtryPauseInterval(60000);
    // Called from inside the wait, so the request arrives while the action is waiting between
    // attempts, as it would from another thread.
    clock.OnWait = [&](Cardinal) { terminate ? a->TerminateAction() : a->StopSignalled(); };
    EXPECT_FALSE(Run(a));
    EXPECT_EQ(1, a->Attempts);
    EXPECT_EQ(TZCActionStatus::bsError, a->GetActionStatus());
    // The full interval was asked for, once. Together with the zero ticks this shows that the wait
    // was started and then cut short, not left out.
    EXPECT_EQ(std::vector<Cardinal>{60000}, clock.Waits());
    EXPECT_EQ(0u, clock.Ticks());  // the wait ended at once
    // The warning is logged before the wait, so the log announces a retry that never takes place.
    EXPECT_EQ((std::vector<String>{u"Warning: Retrying action (1 of 3)...",
                                   terminate ? u"Error: Terminating..." : u"Error: Stop signalled."}),
              CallLines(*Context));
  }
}

TEST_F(ActionExecution, ThePauseAfterTheRun) {
  enum class TDuring { Nothing, Skip, Stop, Terminate };
  struct Case {
    const char* name;
    TOutcome outcome;
    bool ignoreFailure;
    TDuring during;
    bool result;
    TZCActionStatus status;
    std::vector<String> lines;
    // The time that really passed: the full 500 ms, or 0 when the pause was cut short or never
    // began.
    uint64_t ticks;
  };
  // The continuing message follows however the pause ends, so the two always come as a pair in
  // these rows.
  const std::vector<String> pause{u"SendActionPausingMessage", u"SendActionContinuingMessage"};
  // A stop during the pause leaves the finished work a success, while a terminate turns it into a
  // failure with its own error line. A plain failure does not pause at all, but an ignored one
  // does.
  const Case cases[] = {
      {"waits it out", TOutcome::Succeed, false, TDuring::Nothing, true, TZCActionStatus::bsCompleted, pause, 500},
      {"skipped", TOutcome::Succeed, false, TDuring::Skip, true, TZCActionStatus::bsCompleted, pause, 0},
      {"stopped", TOutcome::Succeed, false, TDuring::Stop, true, TZCActionStatus::bsCompleted,
       {u"SendActionPausingMessage", u"Error: Stop signalled.", u"SendActionContinuingMessage"}, 0},
      {"terminated", TOutcome::Succeed, false, TDuring::Terminate, false, TZCActionStatus::bsError,
       {u"SendActionPausingMessage", u"Error: Terminating...", u"SendActionContinuingMessage",
        u"Error: Action Terminated."},
       0},
      {"a failure does not pause", TOutcome::Fail, false, TDuring::Nothing, false, TZCActionStatus::bsError, {}, 0},
      {"an ignored failure pauses", TOutcome::Fail, true, TDuring::Nothing, false, TZCActionStatus::bsErrorIgnored,
       pause, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Context = Make<TRecordingActionContext>();
    TFakeClock clock;
    TScopedClock scope(clock);
    auto a = NewAction({c.outcome});
    a->SetIgnoreFailure(c.ignoreFailure);
    a->SetPauseInterval(500);
    bool seenPausing = false;
    clock.OnWait = [&](Cardinal) {
      // These states hold only during the wait, so they have to be read here and kept for the
      // check after the run.
      seenPausing = a->GetIsPausingAfterRun() && a->CanSkipPause() && a->GetCanTerminate();
      switch (c.during) {
        case TDuring::Skip:
          a->SkipPause();
          break;
        case TDuring::Stop:
          a->StopSignalled();
          break;
        case TDuring::Terminate:
          a->TerminateAction();
          break;
        default:
          break;
      }
    };
    EXPECT_EQ(c.result, Run(a));
    EXPECT_EQ(c.status, a->GetActionStatus());
    EXPECT_EQ(c.lines, CallLines(*Context));
    EXPECT_EQ(c.ticks, clock.Ticks());
    // If no pause was logged, the wait must not have happened either, and then OnWait never set
    // the flag.
    EXPECT_EQ(!c.lines.empty(), seenPausing);
    EXPECT_FALSE(a->GetIsPausingAfterRun());
    EXPECT_FALSE(a->CanSkipPause());
  }
}

TEST_F(ActionExecution, BeforeTheWorkStarts) {
  // A stop before the run: nothing logged, status untouched.
  auto a = NewAction({TOutcome::Succeed});
  a->StartAction(Ref<IZCActionContext>(Context.get()));
  // Comes after StartAction but before DoExecute, so the run finds the stop already pending and
  // makes no attempt.
  a->StopSignalled();
  EXPECT_FALSE(a->DoExecute());
  EXPECT_EQ(TZCActionStatus::bsReady, a->GetActionStatus());
  EXPECT_EQ(0, a->Attempts);
  a->EndAction(false);
  // The stop's own line is the only one; the refused run adds nothing to it.
  EXPECT_EQ(std::vector<String>{u"Error: Stop signalled."}, CallLines(*Context));
  // The line above would otherwise be counted again in the last part of this test.
  Context = Make<TRecordingActionContext>();

  // Without a context the caller hears of it.
  auto b = NewAction({TOutcome::Succeed});
  EXPECT_EQ(u"FContext is nil in DoExecute", MessageOf([&] { b->DoExecute(); }));

  // A log title that cannot be expanded is a warning only.
  auto project = MakeProject();
  auto c = NewAction({TOutcome::Succeed});
  c->SetRootObject(Ref<ISerializable>(project.get()));
  c->SetActionLogTitle(u"Copy %UNDEFINED_VAR%");
  EXPECT_TRUE(Run(c));
  const auto lines = CallLines(*Context);
  ASSERT_EQ(1u, lines.size()) << StringToUTF8(lines.back());
  // Only the fixed beginning is compared, as the rest is the text of the expansion error.
  EXPECT_EQ(0u, lines[0].find(u"Warning: Expanding log title failed : ")) << StringToUTF8(lines[0]);
  EXPECT_EQ(1, c->GetRunCount());
}

TEST_F(ActionExecution, SuppressedMessagesReachNoLogButErrorsAreCounted) {
  auto a = NewAction({TOutcome::Fail});
  // Suppressing affects what is sent to the log and not the bookkeeping, which the two error
  // checks below depend on.
  a->SetSuppressStatusMessages(true);
  a->During = [](TRunTestAction& self) {
    self.SendMessage(u"first", TStatusTag::Error);
    self.SendMessage(u"note", TStatusTag::Information);
    self.SendMessage(u"second", TStatusTag::Error);
  };
  EXPECT_FALSE(Run(a));
  EXPECT_EQ(std::vector<String>{}, CallLines(*Context));
  EXPECT_EQ(2, a->GetErrorCount());
  // Only messages tagged Error are collected, joined by line breaks; "note" is not among them.
  EXPECT_EQ(u"first\r\nsecond", a->GetErrors());
}

TEST_F(ActionExecution, PropertiesAreLoggedShortenedAndWithoutSecrets) {
  auto a = NewAction({TOutcome::Succeed});
  a->SetLogActionProperties(true);
  a->Long = String(30, u'a') + u"\r\n" + String(28, u'b');  // 60 characters
  a->Secret = u"s3cret";
  a->Password = u"pa55";
  a->SetToken(u"t0ken");
  EXPECT_TRUE(Run(a));
  const auto lines = CallLines(*Context);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(u"SendStartMessageGroup Action Properties Information", lines.front());
  EXPECT_EQ(u"SendEndMessageGroup Action Properties Information", lines.back());
  // The kind of a message group travels in the call's Number, which CallLines does not show.
  EXPECT_EQ(static_cast<Integer>(TMessageGroupType::gtActionProperties), Context->Calls().front().Number);
  // The value has 30 + 2 + 28 = 60 characters. The log keeps 50 of them, with the line break
  // turned into two spaces: 30 "a", 2 spaces and 18 "b", followed by "...".
  const String longLine = u"Information: Long = " + String(30, u'a') + u"  " + String(18, u'b') + u"...";
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), longLine));
  std::vector<String> names;
  // Skips the first and last lines, which open and close the group.
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(String::npos, lines[i].find(u"s3cret")) << StringToUTF8(lines[i]);
    EXPECT_EQ(String::npos, lines[i].find(u"pa55")) << StringToUTF8(lines[i]);
    EXPECT_EQ(String::npos, lines[i].find(u"t0ken")) << StringToUTF8(lines[i]);
    // "Information: " is 13 characters long. For "Information: Long = ..." the separator is found
    // at 17, so 17 - 13 = 4 characters give "Long".
    names.push_back(lines[i].substr(13, lines[i].find(u" = ") - 13));
  }
  // The order is by name without regard to case; a plain comparison would put all capitals first.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const String& x, const String& y) {
    return CompareText(x, y) < 0;
  }));
  // Hidden, read-only and unstored properties are left out.
  for (const char16_t* absent : {u"ActionTypeID", u"InstanceID", u"ErrorCount", u"NodeCollapsed"})
    EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), String(absent))) << StringToUTF8(absent);
}

TEST_F(ActionExecution, MessageGroupsTakeTheHighestTagOfTheirMessages) {
  auto a = NewAction({TOutcome::Succeed});
  a->During = [](TRunTestAction& self) {
    // Both groups open as Information. "careful" raises Inner to Warning, and closing Inner passes
    // that on, so Outer ends as Warning although no message was sent to it directly.
    self.StartMessageGroup(u"Outer", TMessageGroupType::gtMessages, TStatusTag::Information);
    self.StartMessageGroup(u"Inner", TMessageGroupType::gtConsole, TStatusTag::Information);
    self.SendMessage(u"careful", TStatusTag::Warning);
    self.SendMessage(u"fine", TStatusTag::Success);  // lower: the group stays at Warning
    self.EndMessageGroup();
    EXPECT_TRUE(self.IsInMessageGroup());
    self.EndMessageGroup();
    EXPECT_FALSE(self.IsInMessageGroup());
    self.EndMessageGroup();  // none open: nothing
    self.StartMessageGroup(u"Last", TMessageGroupType::gtMessages, TStatusTag::Information);
    // The tag given on closing counts like a message's: this group is empty and still ends as
    // Error.
    self.EndMessageGroup(TStatusTag::Error);
  };
  EXPECT_TRUE(Run(a));
  EXPECT_EQ((std::vector<String>{u"SendStartMessageGroup Outer Information", u"SendStartMessageGroup Inner Information",
                                 u"Warning: careful", u"Success: fine", u"SendEndMessageGroup Inner Warning",
                                 u"SendEndMessageGroup Outer Warning", u"SendStartMessageGroup Last Information",
                                 u"SendEndMessageGroup Last Error"}),
            CallLines(*Context));
}

TEST_F(ActionExecution, ProgressIsClampedSentOnceAndSilentInAConsoleHost) {
  auto a = NewAction({TOutcome::Succeed});
  // Starts the action without executing it, since sending progress needs only the bound context.
  a->StartAction(Ref<IZCActionContext>(Context.get()));
  // The second call repeats both text and number and is dropped; "half" at 50 is sent because its
  // text differs. 150 is cut to 100 and -5 raised to 0, which leaves four calls.
  a->SendProgress(u"", 50);
  a->SendProgress(u"", 50);
  a->SendProgress(u"half", 50);
  a->SendProgress(u"", 150);
  a->SendProgress(u"", -5);
  {
    struct TConsole {
      // The member is initialised before the constructor's body runs, so it holds the old setting
      // and not the one just made.
      bool Previous = IsConsoleHost();
      TConsole() { SetConsoleHost(true); }
      ~TConsole() { SetConsoleHost(Previous); }
    } console;
    a->SendProgress(u"", 70);
  }
  a->EndAction(true);
  std::vector<std::pair<String, Integer>> sent;
  for (const auto& c : Context->Calls()) sent.emplace_back(c.Text, c.Number);
  EXPECT_EQ((std::vector<std::pair<String, Integer>>{{u"", 50}, {u"half", 50}, {u"", 100}, {u"", 0}}), sent);
  a->SendProgress(u"after the run", 10);  // no context: nothing
  // Still the four from before: EndAction has let go of the context, so the late call reaches
  // nobody.
  EXPECT_EQ(4u, Context->Calls().size());
}

TEST_F(ActionExecution, TheLogGoesIntoItsVariableOnlyWhenThatIsDefined) {
  auto project = MakeProject();
  project->Variables->AddVariable(u"OUT", u"", TVariableType::btString, u"", u"", false, false, false, u"", u"");
  // The same run is made with a defined and an undefined variable; neither the result nor the log
  // may differ.
  for (const char16_t* variable : {u"OUT", u"MISSING"}) {
    SCOPED_TRACE(StringToUTF8(variable));
    Context = Make<TRecordingActionContext>();
    auto a = NewAction({TOutcome::Succeed});
    a->SetRootObject(Ref<ISerializable>(project.get()));
    a->SetLogToVariable(variable);
    a->During = [](TRunTestAction& self) {
      self.Echo(u"one");
      self.SendMessage(u"two", TStatusTag::Warning);
    };
    EXPECT_TRUE(Run(a));
    EXPECT_EQ((std::vector<String>{u"Information: one", u"Warning: two"}), CallLines(*Context));
    // The run must not create the variable it could not find.
    EXPECT_FALSE(a->IsVariableDefined(u"MISSING"));
  }
  // The variable receives the bare texts without tags, each ended by a line break. It is read
  // after both runs, so it also shows that the second one left it alone.
  EXPECT_EQ(u"one\r\ntwo\r\n", VarToStr(project->Variables->GetVariableValue(u"OUT")));
}

TEST_F(ActionExecution, AnAssignmentTheLogVariableRefusesFailsTheAction) {
  auto project = MakeProject();
  // An integer variable cannot take the text echoed below, which is what makes the assignment
  // fail.
  project->Variables->AddVariable(u"COUNT", u"", TVariableType::btInteger, u"", u"0", false, false, false, u"", u"");
  auto a = NewAction({TOutcome::Succeed});
  a->SetRootObject(Ref<ISerializable>(project.get()));
  a->SetLogToVariable(u"COUNT");
  a->During = [](TRunTestAction& self) { self.Echo(u"not a number"); };
  // The attempt itself succeeds; the assignment that follows it turns the result into a failure.
  EXPECT_FALSE(Run(a));
  EXPECT_EQ(TZCActionStatus::bsError, a->GetActionStatus());
  // The first line is the echoed message, which had already gone to the log; the second reports
  // the refused assignment.
  const auto lines = CallLines(*Context);
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(0u, lines[1].find(u"Error: Log to Variable failed : ")) << StringToUTF8(lines[1]);
}

TEST_F(ActionExecution, TheStatusMessageScriptIsGivenTheActionAndTheMessage) {
  auto a = NewAction({TOutcome::Succeed});
  a->GetScriptByName(u"OnStatusMessage")->SetScript(u"StatusMessage.MessageText = 'x';");
  a->During = [](TRunTestAction& self) { self.SendMessage(u"hello", TStatusTag::Warning); };
  EXPECT_TRUE(Run(a));
  const auto calls = Engines.Engines().Calls();
  ASSERT_EQ(1u, calls.size());
  std::vector<String> given;
  // Parameters without a value are passed over, so the list shows just what the script was really
  // given.
  for (const auto& [name, value] : calls[0].Params)
    if (!value.IsEmpty()) given.push_back(name);
  EXPECT_EQ((std::vector<String>{u"Action", u"StatusMessage"}), given);
  const auto& wrapped = Scripting.Service().Wrapped;
  ASSERT_EQ(2u, wrapped.size());
  // The cast compares both as TObject pointers, the form in which the scripting service was handed
  // them.
  EXPECT_EQ(static_cast<TObject*>(a.get()), wrapped[0]);
  // The message arrives as sent, because the fake engine does not carry out the script's
  // assignment to MessageText.
  EXPECT_EQ(std::vector<String>{u"Warning: hello"}, [&] {
    std::vector<String> m;
    for (const String& line : CallLines(*Context))
      if (line != u"ExecuteScript") m.push_back(line);
    return m;
  }());
  // The message object lives only while the script runs; the parameter lets go of it.
  EXPECT_TRUE(a->GetScriptByName(u"OnStatusMessage")->GetParams()->GetByName(u"StatusMessage")->GetValue().IsEmpty());
}

TEST_F(ActionExecution, AFailingStatusMessageScriptFailsTheActionAndItsReportStillReachesTheLog) {
  Engines.Engines().Answer(u"OnStatusMessage", TFakeScript::Failing(u"Line 1: syntax error"));
  auto a = NewAction({TOutcome::Succeed});
  a->GetScriptByName(u"OnStatusMessage")->SetScript(u"StatusMessage.StatusTag = 3;");
  // Any message sent triggers the script, so this one call is enough to make it fail inside the
  // attempt.
  a->During = [](TRunTestAction& self) { self.Echo(u"hello"); };
  EXPECT_FALSE(Run(a));
  EXPECT_EQ(TZCActionStatus::bsError, a->GetActionStatus());
  std::vector<String> messages;
  for (const String& line : CallLines(*Context))
    if (line != u"ExecuteScript") messages.push_back(line);
  // "hello" is missing because the script fails before the message goes out. The three lines that
  // report the failure still arrive, so they must not depend on the same script.
  EXPECT_EQ((std::vector<String>{u"Error: An Unhandled Exception occured in Action : Run Test",
                                 u"Error: OnStatusMessage script failed to compile.", cReport}),
            messages);
}

TEST_F(ActionExecution, TheStatusMessageObjectCarriesTextTitleAndTag) {
  TActionStatusMessageScriptImpl message(u"one\r\ntwo", u"Title", TStatusTag::Warning);
  // The text is held as lines, so one line break gives two of them. Setting a new text replaces
  // them all instead of adding to them.
  EXPECT_EQ(2, message.GetLines()->Count());
  EXPECT_EQ(u"one\r\ntwo", message.GetMessageText());
  message.SetMessageText(u"three");
  EXPECT_EQ(1, message.GetLines()->Count());
  EXPECT_EQ(u"three", message.GetMessageText());
  EXPECT_EQ(u"Title", message.GetMessageTitle());
  EXPECT_EQ(TStatusTag::Warning, message.GetStatusTag());
}

TEST_F(ActionExecution, ScriptCallableMessagesAndSynchronize) {
  auto a = NewAction({TOutcome::Succeed});
  a->StartAction(Ref<IZCActionContext>(Context.get()));
  a->SendMessageFromScript({Variant(u"plain")});
  // The optional second value is the tag as a number: 2 becomes Warning, while 9 matches no tag
  // and falls back to Information. A call without arguments sends nothing.
  a->SendMessageFromScript({Variant(u"tagged"), Variant(2)});
  a->SendMessageFromScript({Variant(u"odd tag"), Variant(9)});
  a->SendMessageFromScript({});
  a->SendMetricInt(u"Build", u"Files", 12, true);
  a->SetLogTitle(u"Nightly");
  Integer ran = 0;
  // The passed function has run by the time the test reads the counter, and the context records
  // the call as well.
  a->Synchronize([&] { ++ran; });
  a->EndAction(true);
  EXPECT_EQ((std::vector<String>{u"Information: plain", u"Warning: tagged", u"Information: odd tag",
                                 u"SendMetricInt", u"SendSetLogTitleMessage", u"Synchronize"}),
            CallLines(*Context));
  EXPECT_EQ(1, ran);
}

// A second thread stops and terminates the action while it sends lines through a monitor.
TEST(ActionExecutionConcurrency, StopAndTerminateFromAnotherThreadWhileTheActionSends) {
  TFakeClock clock;
  TScopedClock scope(clock);
  auto context = Make<TRecordingActionContext>();
  auto a = MakeAction<TRunTestAction>();
  auto monitor = Make<TZCActionOutputMonitor>();
  monitor->SetBehaviour(TMonitorBehaviour::mbMatchCountToVariable);
  // Matches each line sent, so the monitor has work to do for every message while the other thread
  // interferes.
  monitor->SetMatchString(u"line");
  a->GetOutputMonitors().push_back(Ref<IZCActionOutputMonitor>(monitor.get()));
  a->SetMaxRetryAttempts(3);
  a->Outcomes = {TOutcome::Fail};
  TEvent started(true, false);
  a->During = [&](TRunTestAction& self) {
    // Signalled from inside the attempt, so the other thread's calls fall into the time when the
    // action is sending.
    started.SetEvent();
    for (Integer i = 0; i < 300; ++i) self.SendMessage(u"line " + IntToStr(i), TStatusTag::Information);
  };
  a->StartAction(Ref<IZCActionContext>(context.get()));
  std::thread other([&] {
    // The time limit keeps the thread from waiting forever if no attempt is ever made, so join can
    // still return.
    started.WaitFor(10000);
    for (Integer i = 0; i < 20; ++i) {
      a->TerminateAction();
      a->StopSignalled();
      a->SkipPause();
      (void)a->GetErrorCount();
    }
  });
  EXPECT_FALSE(a->DoExecute());
  // Has to come before EndAction and the checks: after it no other thread uses the action or the
  // locals captured by reference.
  other.join();
  a->EndAction(false);
  EXPECT_EQ(TZCActionStatus::bsError, a->GetActionStatus());
  // 20 rounds with one terminate and one stop each give 40 errors; losing any of them to a race
  // would fall below that. The run itself may add more.
  EXPECT_GE(a->GetErrorCount(), 40);
}

}  // namespace
}  // namespace Kestrix::Testing
