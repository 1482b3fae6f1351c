/*
 * Checks block, exit and failure actions one at a time, without the list runner. Siblings builds a
 * block from words, RunOnce takes an action through start, execute and end, and Messages condenses
 * what the recording context received. What a runner would hand over, such as caught errors,
 * exception flags and retry counts, the tests set themselves before the run. Where the walk
 * through the tree matters, they ask GetNextAction directly instead of running a list.
 */
#include <gtest/gtest.h>

#include "Core/Actions/Kestrix.Core.Actions.ExitActionListAction.h"
#include "Core/Actions/Kestrix.Core.Actions.TryExceptFinallyActions.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Kestrix.Core/Core/Actions/ActionsTestSupport.h"
#include "Kestrix.Core/Core/Actions/RecordingActionContext.h"
#include "RTL/Classes.h"

namespace Kestrix::Testing {
namespace {

// Runs the action's execution protocol once against a recording context.
bool RunOnce(const Ref<IZCAction>& action, TRecordingActionContext& context) {
  // EndAction is given DoExecute's own answer, so a status read afterwards belongs to that
  // outcome. There is one attempt: a failure is returned, not retried.
  action->StartAction(Ref<IZCActionContext>(&context));
  const bool result = action->DoExecute();
  action->EndAction(result);
  return result;
}

// The messages sent, as "tag: text" with 'I', 'S', 'W', 'E' or 'D' for the tag.
String Messages(TRecordingActionContext& context) {
  String out;
  for (const auto& c : context.Calls()) {
    if (c.Operation != u"SendMessage") continue;
    // The tag's numeric value is the index into these letters, 3 giving 'E' for example. They must
    // stay in the order of the enumeration, or messages get the wrong letter.
    const char16_t tags[] = u"ISWED";
    out += (out.empty() ? u"" : u" | ") + String(1, tags[static_cast<int>(c.Tag)]) + u": " + c.Text;
  }
  return out;
}

// Siblings under one parent from words: Try, Catch, Finally, End, Comment, a plain "x"; a leading '-' disables.
std::vector<Ref<IZCAction>> Siblings(const Ref<IZCAction>& parent, const String& words) {
  std::vector<Ref<IZCAction>> out;
  size_t i = 0;
  while (i < words.size()) {
    // For "Try -Catch" the first word ends at 3 and the next starts at 4; no further blank is
    // found, so the second ends at the text's length, 10. Two blanks in a row would give an empty
    // word, which becomes a plain action.
    size_t j = words.find(u' ', i);
    if (j == String::npos) j = words.size();
    String word = words.substr(i, j - i);
    i = j + 1;
    const bool disabled = !word.empty() && word[0] == u'-';
    if (disabled) word.erase(0, 1);
    Ref<IZCAction> a;
    if (word == u"Try") a = Make<TZCTryAction>();
    else if (word == u"Catch") a = Make<TZCExceptAction>();
    else if (word == u"Finally") a = Make<TZCFinallyAction>();
    else if (word == u"End") a = Make<TZCEndBlockAction>();
    else if (word == u"Comment") a = MakeAction<TTestCommentAction>();
    else a = MakeAction<TTestAction>(word);
    a->SetEnabled(!disabled);
    // Parents are set in word order, so under a parent without children the word's position is
    // also the child index. The CatchAction fixture relies on this when it asks for child 1.
    a->SetParent(parent);
    out.push_back(a);
  }
  return out;
}

// Each row validates one part of a block and then runs it, expecting the same verdict both times.
// The text depends on the part asked: in "Try End" the Try misses a Catch or Finally after it, the
// End misses one before it.
TEST(ExceptionBlockActions, EachPartChecksTheShapeOfItsBlock) {
  const struct {
    const char16_t* Siblings;
    // Index of the part under test among the words, disabled actions and comments included: 2 in
    // "Try -Catch Finally End" is the Finally.
    size_t Checked;
    const char16_t* Message;  // empty: the block is sound
  } rows[] = {
      {u"Try End", 0, u"Next Sibling Action not Catch or Finally"},
      {u"Try", 0, u"Next Sibling Action not Catch or Finally"},
      {u"Try x Catch End", 0, u"Next Sibling Action not Catch or Finally"},
      {u"Try Catch End", 0, u""},
      {u"Try Finally End", 0, u""},
      {u"Try Catch Finally End", 0, u""},
      {u"Try Finally Catch End", 0, u"Catch Action must be before Finally Action"},
      {u"Try Catch Catch", 0, u"No Matching End Action Found"},
      {u"Try Catch", 0, u"No Matching End Action Found"},
      {u"Try Finally x", 0, u"No Matching End Action Found"},
      // Disabled actions and comments between the parts do not count
      {u"Try -Catch Finally End", 0, u""},
      {u"Try -Catch Finally End", 2, u""},
      {u"Try Comment Catch Comment End", 0, u""},
      {u"Try Comment Catch Comment End", 4, u""},
      {u"x Catch End", 1, u"Previous Sibling not Try Action"},
      {u"Catch", 0, u"Previous Sibling not Try Action"},
      {u"Try Catch End", 1, u""},
      {u"x Finally End", 1, u"Previous Sibling not Try or Except Action"},
      {u"Try Catch Finally End", 2, u""},
      {u"Try End", 1, u"Previous Sibling not Catch or Finally Action"},
      {u"Try Finally End", 2, u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(StringToUTF8(String(row.Siblings)) + " #" + std::to_string(row.Checked));
    auto parent = MakeAction<TTestAction>(u"parent");
    Ref<IZCAction> checked = Siblings(parent, row.Siblings).at(row.Checked);
    Ref<IZCActionValidateErrorList> errors = TCoreIoC::Resolve<IZCActionValidateErrorList>();
    const bool valid = checked->InternalValidate(nullptr, errors, false);
    // An empty text begins with its terminating zero, so !*row.Message is true for the sound
    // blocks.
    EXPECT_EQ(valid, !*row.Message);
    if (*row.Message) {
      // The assertion ends the test before entry 0 is read from an empty list. It also holds a
      // broken block to one error, not one for each rule it breaks.
      ASSERT_EQ(errors->GetErrorCount(), 1);
      EXPECT_EQ(errors->GetValidationErrors(0)->GetErrors()->Text(),
                u"Project Structure=" + String(row.Message) + u"\r\n");
    }
    // Run, a broken block fails the action with the same text
    TRecordingActionContext context;
    auto catchAction = Supports<IZCCatchAction>(checked);
    // The exception flag is cleared on a Catch so that its run turns on the block's shape and not
    // on a handed-over error. For the other parts Supports gives null and nothing is set.
    if (catchAction) catchAction->SetException(false);
    EXPECT_EQ(RunOnce(checked, context), !*row.Message);
    EXPECT_EQ(Messages(context), *row.Message ? u"E: " + String(row.Message) : String());
  }
}

TEST(ExceptionBlockActions, TheBlockPartsAreFatalFlowActionsWithoutScriptsOrRetries) {
  auto parent = MakeAction<TTestAction>(u"parent");
  for (const Ref<IZCAction>& a : Siblings(parent, u"Try Catch Finally End")) {
    SCOPED_TRACE(StringToUTF8(a->GetDescription()));
    EXPECT_TRUE(a->GetIsErrorFatal());
    EXPECT_FALSE(a->GetCanHaveScripts());
    EXPECT_FALSE(a->GetCanIgnoreFailure());
    TStringList hidden;
    a->GetHiddenProperties(&hidden);
    // IndexOf answers -1 for a missing name, so 0 or more means hidden. Further hidden properties
    // do not disturb the test.
    for (const char16_t* name : {u"MaxRetryAttempts", u"RetryCount", u"RetryPauseInterval"})
      EXPECT_GE(hidden.IndexOf(name), 0) << StringToUTF8(name);
    EXPECT_EQ(a->GetHelpTopicID(), 3060);
  }
}

class CatchAction : public ::testing::Test {
 protected:
  // Project and Parent are initialised before this body runs, so it can build Try Catch End under
  // Parent at once. The list Siblings returns is dropped; the Catch is fetched again as child 1.
  // It gets the project as its root object because the tests name project variables in its
  // properties.
  CatchAction() {
    Project->Variables->AddVariable(u"ERRS", u"", TVariableType::btString, u"", u"", false, false, false, u"", u"");
    Project->Variables->AddVariable(u"WHO", u"", TVariableType::btString, u"", u"", false, false, false, u"", u"");
    Siblings(Parent, u"Try Catch End");
    Parent->SetRootObject(Ref<ISerializable>(Project.get()));
    Catch = Supports<IZCAction>(Parent->GetChildAction(1));
    Catch->SetRootObject(Ref<ISerializable>(Project.get()));
  }
  void Set(const String& property, const String& value) {
    // Properties are set by name and as text, so a Boolean is passed as "True" or "False". Catch
    // is held as an interface, while the property access needs the object behind it.
    SetPropAsString(Catch->GetObjectImplmentation(), property, value);
  }
  String Var(const String& name) { return VarToStr(Project->Variables->GetVariableValue(name)); }

  Ref<TStandInProject> Project = MakeProject();
  Ref<TTestAction> Parent = MakeAction<TTestAction>(u"parent");
  Ref<IZCAction> Catch;
  TRecordingActionContext Context;
};

// Appending puts a line break between old and new text, but none before the first: "a" and "b"
// give two lines, an empty variable and "b" just "b". WHO is replaced even when appending, since
// it still holds "Copy files" from the row before and must not show it twice.
TEST_F(CatchAction, StoresWhatItCaughtAndAppendsWhenAsked) {
  const struct {
    const char16_t* Before;
    bool Append;
    const char16_t* After;
  } rows[] = {
      {u"a", true, u"a\r\nb"},
      {u"", true, u"b"},
      {u"a", false, u"b"},
  };
  Set(u"ErrorsVariableName", u"ERRS");
  Set(u"ErrorActionVariableName", u"WHO");
  for (const auto& row : rows) {
    SCOPED_TRACE(StringToUTF8(row.Before) + (row.Append ? " appended" : ""));
    Project->Variables->SetVariableValue(u"ERRS", Variant(String(row.Before)));
    Set(u"AppendErrors", row.Append ? u"True" : u"False");
    auto caught = Supports<IZCCatchAction>(Catch);
    // The error is handed over anew in each row, before the run. Without the flag the Catch would
    // count as skipped and leave ERRS at its Before value.
    caught->SetErrors(u"Copy files", u"b");
    caught->SetException(true);
    EXPECT_TRUE(RunOnce(Catch, Context));
    EXPECT_EQ(Var(u"ERRS"), row.After);
    EXPECT_EQ(Var(u"WHO"), u"Copy files");
    EXPECT_EQ(Catch->GetActionStatus(), TZCActionStatus::bsCompleted);
  }
}

TEST_F(CatchAction, ReachedWithoutAnErrorItIsSkippedAndItsChildrenDoNotRun) {
  Set(u"ErrorsVariableName", u"ERRS");
  MakeAction<TTestAction>(u"child")->SetParent(Catch);
  Project->Variables->SetVariableValue(u"ERRS", Variant(String(u"untouched")));
  // No error was handed over before this run. Being skipped is still a success, so the answer is
  // true while the status tells the difference.
  EXPECT_TRUE(RunOnce(Catch, Context));
  EXPECT_EQ(Catch->GetActionStatus(), TZCActionStatus::bsCompletedSkipped);
  EXPECT_EQ(Var(u"ERRS"), u"untouched");
  // The walk goes on with the End, not into the Catch.
  Catch->SetActionStatus(TZCActionStatus::bsCompleted);
  // The status is the same here and in the second walk below, so the exception flag alone decides
  // between the End and the child.
  EXPECT_EQ(Catch->GetNextAction(Catch), Parent->GetChildAction(2));
  // With an error handed over, it enters its children; the flag is used up by the walk.
  Supports<IZCCatchAction>(Catch)->SetException(true);
  EXPECT_EQ(Catch->GetNextAction(Catch), Catch->GetChildAction(0));
  EXPECT_FALSE(Supports<IZCCatchAction>(Catch)->GetException());
}

// The End carries its block's outcome apart from its own: it runs successfully although the run
// result stored in it is false. ResetBuildStatus must bring back every default, otherwise an error
// of one run would show up in the next.
TEST(EndAction, PassesTheErrorOfItsBlockOnAndForgetsItForTheNextRun) {
  auto parent = MakeAction<TTestAction>(u"parent");
  Ref<IZCAction> end = Siblings(parent, u"Try Finally End").at(2);
  auto block = Supports<IZCEndAction>(end);
  block->StoreErrors(u"Copy files", u"disk full");
  block->SetException(true);
  block->SetStopBuild(true);
  block->SetRunResult(false);
  TRecordingActionContext context;
  EXPECT_TRUE(RunOnce(end, context));
  EXPECT_EQ(end->GetErrors(), u"disk full");
  EXPECT_EQ(end->GetErrorActionDescription(), u"Copy files");
  end->ResetBuildStatus();
  EXPECT_TRUE(block->GetRunResult());
  EXPECT_FALSE(block->GetException());
  EXPECT_FALSE(block->GetStopBuild());
  EXPECT_EQ(end->GetErrors(), u"");
  // With no stored error the description falls back to the End's own and does not become empty.
  EXPECT_EQ(end->GetErrorActionDescription(), u"End");
}

// The count is of retries, not of tries, so both numbers in the message are one higher: count 1
// with a maximum of 2 reads "try 2 of 3". Count 0 is the first try and sends nothing.
TEST(TryAction, ReportsARetryAndARuntimeResetClearsItsCount) {
  auto parent = MakeAction<TTestAction>(u"parent");
  Ref<IZCAction> tryAction = Siblings(parent, u"Try Catch End").at(0);
  tryAction->SetMaxRetryAttempts(2);
  const struct {
    Cardinal RetryCount;
    const char16_t* Messages;
  } rows[] = {{0, u""}, {1, u"I: Retrying Try block (try 2 of 3)..."}, {2, u"I: Retrying Try block (try 3 of 3)..."}};
  for (const auto& row : rows) {
    TRecordingActionContext context;
    tryAction->SetRetryCount(row.RetryCount);
    EXPECT_TRUE(RunOnce(tryAction, context));
    EXPECT_EQ(Messages(context), row.Messages);
    // The runner's count survives the run of the Try itself.
    EXPECT_EQ(tryAction->GetRetryCount(), row.RetryCount);
  }
  tryAction->ResetChildrenAtRuntime(true);
  EXPECT_EQ(tryAction->GetRetryCount(), 0u);
  // Stored on the Try, although hidden like every flow action's retry properties.
  EXPECT_EQ(GetPropAsString(tryAction->GetObjectImplmentation(), u"MaxRetryAttempts"), u"2");
}

// The action fails whether or not there is something to say. "%EMPTY%" expands to nothing, so no
// message goes out, yet the status is bsError. The description keeps the unexpanded text.
TEST(RaiseExceptionAction, AlwaysFailsAndSendsItsExpandedMessage) {
  const struct {
    const char16_t* Message;  // nil: the default
    const char16_t* Description;
    const char16_t* Sent;
  } rows[] = {
      {nullptr, u"Raise Exception [Exception raised]", u"E: Exception raised"},
      {u"Build of %WHAT% broke", u"Raise Exception [Build of %WHAT% broke]", u"E: Build of tools broke"},
      {u"", u"Raise Exception []", u""},
      {u"%EMPTY%", u"Raise Exception [%EMPTY%]", u""},
  };
  auto project = MakeProject();
  project->Variables->AddVariable(u"WHAT", u"", TVariableType::btString, u"", u"tools", false, false, false, u"", u"");
  project->Variables->AddVariable(u"EMPTY", u"", TVariableType::btString, u"", u"", false, false, false, u"", u"");
  for (const auto& row : rows) {
    SCOPED_TRACE(StringToUTF8(row.Description));
    auto raise = Make<TZCRaiseExceptionAction>();
    raise->SetRootObject(Ref<ISerializable>(project.get()));
    // A null leaves the property alone and so tests the default, whereas an empty text is set and
    // replaces it.
    if (row.Message) SetPropAsString(raise.get(), u"ExceptionMessage", row.Message);
    EXPECT_EQ(raise->GetDescription(), row.Description);
    EXPECT_FALSE(raise->GetIsErrorFatal());
    TRecordingActionContext context;
    EXPECT_FALSE(RunOnce(Ref<IZCAction>(raise.get()), context));
    EXPECT_EQ(Messages(context), row.Sent);
    EXPECT_EQ(raise->GetActionStatus(), TZCActionStatus::bsError);
  }
}

TEST(StopRunAction, ReportsAndAnswersTheChosenResult) {
  const struct {
    bool BuildResult;
    const char16_t* Description;
    const char16_t* Sent;
    TZCActionStatus Status;
  } rows[] = {
      {false, u"Stop Run [Failure]", u"E: Run Stopped", TZCActionStatus::bsError},
      {true, u"Stop Run [Success]", u"S: Run Stopped", TZCActionStatus::bsCompleted},
  };
  for (const auto& row : rows) {
    auto stop = Make<TZCStopBuildAction>();
    stop->SetBuildResult(row.BuildResult);
    stop->SetIgnoreFailure(true);  // cannot be ignored
    EXPECT_EQ(stop->GetDescription(), row.Description);
    TRecordingActionContext context;
    // The chosen result is also what the execution returns, so a stop set to Success ends as
    // bsCompleted with an 'S' message, and one set to Failure as bsError with an 'E'.
    EXPECT_EQ(RunOnce(Ref<IZCAction>(stop.get()), context), row.BuildResult);
    EXPECT_EQ(Messages(context), row.Sent);
    EXPECT_EQ(stop->GetActionStatus(), row.Status);
    EXPECT_EQ(stop->GetActionType(), TZCActionType::atStopAction);
    EXPECT_FALSE(stop->GetIsErrorFatal());
    EXPECT_FALSE(stop->GetIgnoreFailure());
  }
}

// Unlike the parts of a Try block, this action can have scripts, can ignore a failure and is not
// fatal on error.
TEST(ExitActionListAction, ReportsAndKeepsThePlainActionsAbilities) {
  auto exitAction = Make<TZCExitActionListAction>();
  TRecordingActionContext context;
  EXPECT_TRUE(RunOnce(Ref<IZCAction>(exitAction.get()), context));
  EXPECT_EQ(Messages(context), u"S: Current Action List exited");
  EXPECT_EQ(exitAction->GetActionType(), TZCActionType::atExitActionListAction);
  EXPECT_TRUE(exitAction->GetCanHaveScripts());
  EXPECT_TRUE(exitAction->GetCanIgnoreFailure());
  EXPECT_FALSE(exitAction->GetIsErrorFatal());
}

TEST(ExitActionListAction, NeitherItNorStopRunLetsTheWalkGoOn) {
  auto parent = MakeAction<TTestAction>(u"parent");
  const Ref<IZCAction> ends[] = {Make<TZCExitActionListAction>(), Make<TZCStopBuildAction>()};
  // When an action is asked, it has both a child and a later sibling. A null answer therefore
  // means that it ends the walk itself, not that the tree had nothing left.
  for (const Ref<IZCAction>& a : ends) {
    a->SetParent(parent);
    MakeAction<TTestAction>(u"after")->SetParent(parent);
    MakeAction<TTestAction>(u"child")->SetParent(a);
    EXPECT_EQ(a->GetNextAction(a), nullptr) << StringToUTF8(a->GetDescription());
  }
}

}  // namespace
}  // namespace Kestrix::Testing
