/*
 * Turns a short text such as "Try2{a! b} Catch{c} End" into a tree of actions for runner tests.
 * The parser splits it into tokens, and a factory makes each capitalised one, either as a small
 * fake defined here or as the real core action, so the same text can be run against both.
 * Lower-case tokens become plain actions that fail on demand. The fakes steer the run through the
 * status they return, the answer they give about the next action and flags set on them from
 * outside.
 */
#include "FlowTestActions.h"

#include <cwctype>

#include "Core/Actions/Kestrix.Core.Actions.ExitActionListAction.h"
#include "Core/Actions/Kestrix.Core.Actions.TryExceptFinallyActions.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"

namespace Kestrix::Testing {

// Errors gathered in an earlier run are dropped first, so an action started again, for example in
// a retry, reports only its latest ones.
void TFlowPlainAction::StartAction(const Ref<IZCActionContext>& context) {
  FRunErrors.clear();
  TRunnerTestAction::StartAction(context);
}

bool TFlowPlainAction::Execute() {
  const Integer run = ++Executions;
  // A negative FailingRun never fails, zero fails in each run, and a positive one fails in that
  // run alone: with 2, the first run succeeds, the second fails and the third succeeds again.
  if (FailingRun < 0 || (FailingRun > 0 && run != FailingRun)) return true;
  SendMessage(u"the action failed", TStatusTag::Error);
  return false;
}

void TFlowPlainAction::SendMessage(const String& text, TStatusTag tag) {
  // The conditional is evaluated before the append, so only the second and later errors get a line
  // break in front.
  if (tag == TStatusTag::Error) FRunErrors += FRunErrors.empty() ? text : u"\r\n" + text;
  TRunnerTestAction::SendMessage(text, tag);
}

namespace {

// The flow base: no scripts, failure cannot be ignored, and a failure ends the list.
class TFakeFlowAction : public TFlowPlainAction {
 public:
  // Raise and Stop switch this off again in their own constructors.
  TFakeFlowAction() { ErrorFatal = true; }
  bool GetCanHaveScripts() override { return false; }
  bool GetCanIgnoreFailure() override { return false; }
};

class TFakeTry : public TFakeFlowAction, public virtual IZCActionNeedsRuntimeReset {
 public:
  TFakeTry() { Kind = TZCActionType::atTryAction; }
  void Reset() override { SetRetryCount(0); }

 protected:
  bool Execute() override {
    ++Executions;
    // The count is zero on the first attempt, which stays silent. With two retries allowed, the
    // first retry has count 1 and reports "try 2 of 3".
    if (GetRetryCount() > 0)
      SendMessage(u"Retrying Try block (try " + IntToStr(static_cast<Integer>(GetRetryCount()) + 1) + u" of " +
                      IntToStr(static_cast<Integer>(GetMaxRetryAttempts()) + 1) + u")...",
                  TStatusTag::Information);
    return true;
  }
};

// Whoever handles the failure calls SetException and SetErrors before this action runs. Execute
// then copies the errors into the two variables, and the question about the next action decides
// whether the children run.
class TFakeCatch : public TFakeFlowAction, public virtual IZCCatchAction {
 public:
  explicit TFakeCatch(const Ref<IVariableNameSpace>& variables) : FVariables(variables) {
    Kind = TZCActionType::atCatchAction;
  }
  void SetException(bool value) override { FException = value; }
  bool GetException() override { return FException; }
  void SetErrors(const String& errorActionDesc, const String& errorMsg) override {
    FErrorDesc = errorActionDesc;
    FErrorText = errorMsg;
  }
  bool DoExecute() override {
    // Read before the base call, so the status depends on the flag as it stood on entry. A Catch
    // that ran with nothing to catch ends as completed-skipped.
    const bool caught = FException;
    const bool result = TFakeFlowAction::DoExecute();
    if (result && !caught) SetActionStatus(TZCActionStatus::bsCompletedSkipped);
    return result;
  }
  void ResetBuildStatus() override {
    TFakeFlowAction::ResetBuildStatus();
    FException = false;
  }

 protected:
  bool Execute() override {
    ++Executions;
    if (FException) {
      FVariables->SetVariableValue(cCaughtErrorsVariable, FErrorText);
      FVariables->SetVariableValue(cCaughtActionVariable, FErrorDesc);
    }
    FErrorText.clear();
    return true;
  }
  void GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) override {
    // Without an exception the run goes back to the parent and the children are passed over. The
    // flag is cleared either way, so one exception opens the block once.
    if (state != TZCNextActionSourceState::nsBeforeChildren) return;
    if (!FException) next = TZCNextAction::naDelegateToParent;
    FException = false;
  }

 private:
  Ref<IVariableNameSpace> FVariables;
  bool FException = false;
  String FErrorDesc;
  String FErrorText;
};

class TFakeFinally : public TFakeFlowAction {
 public:
  TFakeFinally() { Kind = TZCActionType::atFinallyAction; }
};

// Errors pass through two stages: StoreErrors keeps them, and only Execute moves them to where
// GetErrors looks. The description has no second stage and is reported as soon as it is stored.
class TFakeEnd : public TFakeFlowAction, public virtual IZCEndAction {
 public:
  TFakeEnd() { Kind = TZCActionType::atEndAction; }
  void SetRunResult(bool value) override { FRunResult = value; }
  bool GetRunResult() override { return FRunResult; }
  void SetException(bool value) override { FException = value; }
  bool GetException() override { return FException; }
  void SetStopBuild(bool value) override { FStop = value; }
  bool GetStopBuild() override { return FStop; }
  void StoreErrors(const String& errorActionDesc, const String& errorMsg) override {
    FStoredDesc = errorActionDesc;
    FStoredErrors = errorMsg;
  }
  String GetErrors() override { return FCopiedErrors.empty() ? TFakeFlowAction::GetErrors() : FCopiedErrors; }
  String GetErrorActionDescription() override {
    return FStoredDesc.empty() ? TFakeFlowAction::GetErrorActionDescription() : FStoredDesc;
  }
  void ResetBuildStatus() override {
    TFakeFlowAction::ResetBuildStatus();
    FRunResult = true;
    FException = FStop = false;
    FStoredDesc.clear();
    FStoredErrors.clear();
    FCopiedErrors.clear();
  }

 protected:
  bool Execute() override {
    ++Executions;
    // An empty store leaves an earlier copy alone; only ResetBuildStatus clears it.
    if (!FStoredErrors.empty()) FCopiedErrors = FStoredErrors;
    return true;
  }

 private:
  bool FRunResult = true;
  bool FException = false;
  bool FStop = false;
  String FStoredDesc;
  String FStoredErrors;
  String FCopiedErrors;
};

class TFakeRaise : public TFakeFlowAction {
 public:
  TFakeRaise() { ErrorFatal = false; }

 protected:
  bool Execute() override {
    ++Executions;
    SendMessage(u"Exception raised", TStatusTag::Error);
    return false;
  }
};

class TFakeStop : public TFakeFlowAction {
 public:
  explicit TFakeStop(bool buildResult) : FBuildResult(buildResult) {
    Kind = TZCActionType::atStopAction;
    ErrorFatal = false;
  }

 protected:
  bool Execute() override {
    ++Executions;
    SendMessage(u"Run Stopped", FBuildResult ? TStatusTag::Success : TStatusTag::Error);
    return FBuildResult;
  }
  // Answers none whatever the state, so no action follows, even when the result is a success.
  void GetNextActionSource(TZCNextActionSourceState, TZCNextAction& next) override { next = TZCNextAction::naNone; }

 private:
  bool FBuildResult;
};

// A plain action, not of the flow base.
class TFakeExitList : public TFlowPlainAction {
 public:
  TFakeExitList() { Kind = TZCActionType::atExitActionListAction; }

 protected:
  bool Execute() override {
    ++Executions;
    SendMessage(u"Current Action List exited", TStatusTag::Success);
    return true;
  }
  void GetNextActionSource(TZCNextActionSourceState, TZCNextAction& next) override { next = TZCNextAction::naNone; }
};

// Runs its children a set number of times; only a run-time reset starts it from its first pass again.
class TFakeLoop : public TFakeFlowAction, public virtual IZCActionNeedsRuntimeReset {
 public:
  // The pass is counted before it is compared. With two times, passes 1 and 2 run the children and
  // return to the loop, and pass 3 goes to the parent, so Execute runs three times. With zero, the
  // first pass already leaves.
  explicit TFakeLoop(Integer times) : FTimes(times) { Kind = TZCActionType::atIteratorAction; }
  void Reset() override {
    FPass = 0;
    FExit = false;
  }
  void ExitLoop() { FExit = true; }

 protected:
  bool Execute() override {
    ++Executions;
    ++FPass;
    return true;
  }
  void GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) override {
    if (state == TZCNextActionSourceState::nsBeforeChildren) {
      if (FPass > FTimes) next = TZCNextAction::naDelegateToParent;
      return;
    }
    // An exit request holds for one answer only and is then cleared.
    next = FExit ? TZCNextAction::naDelegateToParent : TZCNextAction::naSelf;
    FExit = false;
  }

 private:
  Integer FTimes;
  Integer FPass = 0;
  bool FExit = false;
};

class TFakeExitLoop : public TFakeFlowAction, public virtual IZCExitLoopAction {
 public:
  TFakeExitLoop() { Kind = TZCActionType::atExitLoop; }
  Ref<IZCAction> GetLoopAction() override {
    // Walks outward, so in nested loops the innermost one is found.
    for (Ref<IZCAction> p = GetParent(); p; p = p->GetParent())
      if (dynamic_cast<TFakeLoop*>(p->GetObjectImplmentation())) return p;
    return nullptr;
  }
  using TFakeFlowAction::GetNextAction;
  Ref<IZCAction> GetNextAction(const Ref<IZCActionContext>& context, const Ref<IZCAction>& action) override {
    // The stored answer is taken out, so it serves one call and can't lead a later pass to an old
    // target.
    Ref<IZCAction> stored = std::move(FStored);
    FStored = nullptr;
    // A skipped action never got to Execute and has nothing stored, so the usual order applies.
    if (GetActionStatus() == TZCActionStatus::bsSkipped) return TFakeFlowAction::GetNextAction(context, action);
    return stored;
  }

 protected:
  bool Execute() override {
    ++Executions;
    FStored = nullptr;
    Ref<IZCAction> loop = GetLoopAction();
    if (!loop) {
      SendMessage(u"No loop found.. the Exit Loop action must be inside a loop or iterator.", TStatusTag::Error);
      return false;
    }
    // The cast needs no check, because GetLoopAction returns only actions for which the same cast
    // succeeded.
    dynamic_cast<TFakeLoop*>(loop->GetObjectImplmentation())->ExitLoop();
    // Asks the loop what comes after its last child. ExitLoop has to be called first, otherwise
    // the loop would name itself for another pass. A last child exists, since this action lies
    // somewhere below the loop.
    FStored = loop->GetNextAction(GetActionContext(), loop->GetChildAction(loop->GetChildActionCount() - 1));
    return true;
  }

 private:
  Ref<IZCAction> FStored;
};

// Run Action List and Include Project: the called list or project stops the run with the given result.
class TFakeStoppingCall : public TFlowPlainAction {
 public:
  TFakeStoppingCall(TZCActionType kind, bool stopResult, const Ref<TTargetRunner>& runner)
      : FStopResult(stopResult), FRunner(runner.get()) {
    Kind = kind;
  }

 protected:
  bool Execute() override {
    ++Executions;
    // The stop is written straight into the runner's step state, as a called list or project would
    // leave it; the runner has to exist before the tree is built.
    Ref<ITargetRunnerStateSetter> state = Supports<ITargetRunnerStateSetter>(FRunner->GetStepState());
    state->SetBuildStopped(true);
    state->SetBuildStoppedResult(FStopResult);
    return FStopResult;
  }

 private:
  bool FStopResult;
  TTargetRunner* FRunner;  // the world owns both
};

// Reads letters, then digits, then marks: "b2!~.x" gives head "b", count 2, Fails and Ignore.
// Without digits the count keeps its initial value.
TFlowToken ParseToken(const String& word) {
  TFlowToken t;
  t.Token = word;
  size_t i = 0;
  while (i < word.size() && std::iswalpha(word[i])) t.Head += word[i++];
  while (i < word.size() && std::iswdigit(word[i])) t.Count = t.Count * 10 + (word[i++] - u'0');
  // Text after a dot is not interpreted. It only makes the token differ from another with the same
  // meaning, so both can be found by name.
  for (; i < word.size() && word[i] != u'.'; ++i) {
    if (word[i] == u'!') t.Fails = true;
    if (word[i] == u'~') t.Ignore = true;
    if (word[i] == u'#') t.Fatal = true;
  }
  return t;
}

}  // namespace

void AddRunVariables(TRunWorld& w) {
  for (const char16_t* name : {u"ERRORCOUNT", u"IGNOREDERRORS", u"LMRUNERRORS", u"LMIGNOREDRUNERRORS"})
    w.Project->Variables->AddVariable(name, u"", TVariableType::btString, u"", u"0", false, false, false, u"", u"");
  // The dash tells a variable no Catch has written from one that was set to empty text.
  for (const char16_t* name : {cCaughtErrorsVariable, cCaughtActionVariable})
    w.Project->Variables->AddVariable(name, u"", TVariableType::btString, u"", u"-", false, false, false, u"", u"");
}

// The count means retries for Try and passes for Loop, and "!" turns the result of Stop, RunList
// and Include into a failure. An unknown head gives null, which BuildFlowTree reports as an
// exception.
Ref<IZCAction> MakeFakeFlowAction(const TFlowToken& t, TRunWorld& w) {
  const String& h = t.Head;
  if (h == u"Try") {
    auto a = Make<TFakeTry>();
    a->SetMaxRetryAttempts(static_cast<Cardinal>(t.Count));
    return a;
  }
  if (h == u"Catch") return Make<TFakeCatch>(w.Project->Variables);
  if (h == u"Finally") return Make<TFakeFinally>();
  if (h == u"End") return Make<TFakeEnd>();
  if (h == u"Raise") return Make<TFakeRaise>();
  if (h == u"Stop") return Make<TFakeStop>(!t.Fails);
  if (h == u"ExitList") return Make<TFakeExitList>();
  if (h == u"Loop") return Make<TFakeLoop>(t.Count);
  if (h == u"ExitLoop") return Make<TFakeExitLoop>();
  if (h == u"RunList") return Make<TFakeStoppingCall>(TZCActionType::atRunActionListAction, !t.Fails, w.Runner);
  if (h == u"Include") return Make<TFakeStoppingCall>(TZCActionType::atIncludeProjectAction, !t.Fails, w.Runner);
  return nullptr;
}

// Heads without a real action here, such as Loop and RunList, fall through to the fakes, so one
// tree can mix both kinds.
Ref<IZCAction> MakeCoreFlowAction(const TFlowToken& t, TRunWorld& w) {
  const String& h = t.Head;
  if (h == u"Try") {
    auto a = Make<TZCTryAction>();
    a->SetMaxRetryAttempts(static_cast<Cardinal>(t.Count));
    return a;
  }
  if (h == u"Catch") {
    auto a = Make<TZCExceptAction>();
    // The real Catch is pointed at the variables the fake writes, so the same expectations fit
    // either factory.
    SetPropAsString(a.get(), u"ErrorsVariableName", cCaughtErrorsVariable);
    SetPropAsString(a.get(), u"ErrorActionVariableName", cCaughtActionVariable);
    return a;
  }
  if (h == u"Finally") return Make<TZCFinallyAction>();
  if (h == u"End") return Make<TZCEndBlockAction>();
  if (h == u"Raise") return Make<TZCRaiseExceptionAction>();
  if (h == u"Stop") {
    auto a = Make<TZCStopBuildAction>();
    a->SetBuildResult(!t.Fails);
    return a;
  }
  if (h == u"ExitList") return Make<TZCExitActionListAction>();
  return MakeFakeFlowAction(t, w);
}

// Spaces separate tokens, and braces hold the children of the action before them. In "Try{a b}
// End", a and b go under Try, and End goes under the root again.
std::map<String, Ref<IZCAction>> BuildFlowTree(TRunWorld& w, const String& text, const TFlowActionFactory& factory) {
  std::map<String, Ref<IZCAction>> byName;
  // The last entry is the parent for new actions. The root stays at the bottom, so a closing brace
  // with only the root left has no partner.
  std::vector<Ref<IZCAction>> parents{w.List->GetRootAction()};
  Ref<IZCAction> last;
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c == u' ') {
      ++i;
    } else if (c == u'{') {
      if (!last) throw Exception(u"a block without an action in \"" + text + u"\"");
      parents.push_back(last);
      ++i;
    } else if (c == u'}') {
      if (parents.size() < 2) throw Exception(u"an unmatched } in \"" + text + u"\"");
      parents.pop_back();
      ++i;
    } else {
      size_t j = i;
      while (j < text.size() && text[j] != u' ' && text[j] != u'{' && text[j] != u'}') ++j;
      const TFlowToken t = ParseToken(text.substr(i, j - i));
      i = j;
      Ref<IZCAction> a;
      // The first letter's case decides: capitals go to the factory, anything else becomes a plain
      // action.
      if (!t.Head.empty() && std::iswupper(t.Head[0])) {
        a = factory(t, w);
        if (!a) throw Exception(u"no action for \"" + t.Token + u"\"");
      } else {
        auto plain = Make<TFlowPlainAction>();
        // So "a!" fails in each run, "a2!" in its second run only, and "a2" never, as a count
        // without the mark has no effect.
        plain->FailingRun = t.Fails ? t.Count : -1;
        plain->ErrorFatal = t.Fatal;
        a = plain;
      }
      // The whole token, marks included, is the description, so messages of a run can be matched
      // with the text.
      a->SetDescription(t.Token);
      if (t.Ignore) a->SetIgnoreFailure(true);
      a->SetParent(parents.back());
      if (auto* base = dynamic_cast<TZCAction*>(a->GetObjectImplmentation()))
        base->SetRootObject(Ref<ISerializable>(w.Project.get()));
      // A repeated token still adds its action to the tree, but the map keeps the first one.
      byName.emplace(t.Token, a);
      last = a;
    }
  }
  if (parents.size() != 1) throw Exception(u"an unclosed { in \"" + text + u"\"");
  return byName;
}

}  // namespace Kestrix::Testing
