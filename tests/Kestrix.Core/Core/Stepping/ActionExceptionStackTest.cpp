/*
 * Tests how an exception frame finds the Catch, Finally and End that belong to a Try, and which of
 * them it hands control to after an exception, a stop request or an exit from the action list. The
 * tests build sibling actions under one parent, create a frame directly or through the stack, and
 * move it along with StartBlock. One configurable action class plays all the block kinds and keeps
 * what the frame writes into it, so results are read both from the returned action and from those
 * fields. The last test covers the stack that holds the frames of nested Try actions.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.ActionExceptionStack.h"

#include "Kestrix.Core/Core/Actions/ActionsTestSupport.h"
#include "Core/Kestrix.Core.Startup.h"
#include "RTL/Reflection.h"

namespace Kestrix::Testing {

using K = TZCActionType;
using B = TZCExceptionBlockType;

// A block action of any kind that keeps what the frame tells it.
class TBlockAction : public TZCAction, public virtual IZCCatchAction, public virtual IZCEndAction {
  KX_REFLECT(TBlockAction)

 public:
  // Set by the test after creation; GetActionType reports it, which lets one class pose as a Try,
  // Catch, Finally, End or ordinary action.
  K Kind = K::atStandardAction;
  // RunResult starts as true and the other two as false, so a changed value shows that the frame
  // wrote to the action.
  bool Exception = false, RunResult = true, StopBuild = false;
  String ErrorDesc, ErrorMsg;

  K GetActionType() override { return Kind; }
  void SetException(bool value) override { Exception = value; }
  bool GetException() override { return Exception; }
  void SetErrors(const String& desc, const String& msg) override {
    ErrorDesc = desc;
    ErrorMsg = msg;
  }
  void SetRunResult(bool value) override { RunResult = value; }
  bool GetRunResult() override { return RunResult; }
  void SetStopBuild(bool value) override { StopBuild = value; }
  bool GetStopBuild() override { return StopBuild; }
  // Shares its fields with SetErrors, so a test reads the same two strings whichever of the two
  // calls the frame uses.
  void StoreErrors(const String& desc, const String& msg) override { SetErrors(desc, msg); }
};

KX_REGISTER_CLASS(TBlockAction, TZCAction) { c.Attribute<SerializeAsAttribute>(u"action.testblock"); }
KX_ACTION_CLASS(TBlockAction, {.ActionName = u"Test Block"});

namespace {
void RegisterBlockTestActions() { RegisterActionClass<TBlockAction>(); }
}  // namespace
// Ties the registration to the CoreActions step of start-up, so the tests need not register the
// class themselves.
KX_STARTUP_STEP(TStartupStep::CoreActions, RegisterBlockTestActions);

namespace {

// Holds the common parent. A frame looks for its blocks among the siblings of the Try, so the
// order of the Add calls is part of each test's input.
class ExceptionStack : public ::testing::Test {
 protected:
  Ref<TTestAction> Parent = MakeAction<TTestAction>(u"parent");

  // Appends a block action of that kind under the parent; "disabled" leaves it disabled.
  Ref<TBlockAction> Add(K kind, bool enabled = true) {
    auto a = MakeAction<TBlockAction>();
    a->Kind = kind;
    a->SetEnabled(enabled);
    a->SetParent(Parent);
    return a;
  }
};

// The table fixes the search rules. Comments and disabled actions between blocks are passed over,
// and a disabled Catch counts as absent. A Try followed only by an End reports no End either, and
// the last row, with an ordinary action right after the Try and no End, finds nothing. In the
// fifth row the Catch is at index 1 and the End at index 3, because the comment and the disabled
// action still take up places in the sibling list.
TEST_F(ExceptionStack, FramesFindTheirBlockActions) {
  struct Case {
    std::vector<std::pair<K, bool>> Siblings;  // after the Try, with enabled
    int Catch, Finally, End;                    // indexes into Siblings, -1 for none
  } cases[] = {
      {{{K::atEndAction, true}}, -1, -1, -1},
      {{{K::atCatchAction, true}, {K::atEndAction, true}}, 0, -1, 1},
      {{{K::atCatchAction, true}, {K::atFinallyAction, true}, {K::atEndAction, true}}, 0, 1, 2},
      {{{K::atFinallyAction, true}, {K::atEndAction, true}}, -1, 0, 1},
      {{{K::atCommentAction, true}, {K::atCatchAction, true}, {K::atStandardAction, false}, {K::atEndAction, true}},
       1, -1, 3},
      {{{K::atCatchAction, false}, {K::atFinallyAction, true}, {K::atEndAction, true}}, -1, 1, 2},
      {{{K::atStandardAction, true}, {K::atCatchAction, true}}, -1, -1, -1},
  };
  for (const Case& c : cases) {
    // Blocks left over from the previous row would otherwise sit beside the new Try as siblings.
    Parent->RemoveChildren();
    auto tryAction = Add(K::atTryAction);
    std::vector<Ref<TBlockAction>> siblings;
    for (const auto& [kind, enabled] : c.Siblings) siblings.push_back(Add(kind, enabled));
    // Maps -1 to a null Ref, so the same comparison covers both a found block and an absent one.
    auto at = [&](int i) { return i < 0 ? Ref<IZCAction>() : Ref<IZCAction>(siblings[i]); };
    auto stack = Make<TZCActionExceptionBlockStack>();
    // PushTry also starts the Try block, hence ebTry below; a frame made directly stays at ebNone
    // until StartBlock is called.
    stack->PushTry(tryAction);
    auto frame = stack->Peek();
    EXPECT_TRUE(frame->GetTryAction() == Ref<IZCAction>(tryAction));
    EXPECT_TRUE(frame->GetCatchAction() == at(c.Catch));
    EXPECT_TRUE(frame->GetFinallyAction() == at(c.Finally));
    EXPECT_TRUE(frame->GetEndAction() == at(c.End));
    EXPECT_EQ(frame->GetCurrentBlock(), B::ebTry);
  }
}

// Control moves only forward, to a block that has not started. An exception in a Try goes to the
// Catch if there is one, else to the Finally; in a Catch it goes to the Finally, or to the End
// without one; in a Finally it goes to the End. Stop and exit requests skip the Catch, so the
// first row expects Catch for the exception but Finally for the other two.
TEST_F(ExceptionStack, HandlersAnswerByTheBlockThatFailed) {
  enum Which { None, Catch, Finally, End };
  struct Case {
    bool HasCatch, HasFinally;
    B Block;
    Which Exception, Stop, Exit;
    // EndMarkedFailed covers both the End's Exception flag and its false run result. Both columns
    // are false only in the first row, where a Catch takes the exception.
    bool EndMarkedFailed, FlagAfterException;
  } cases[] = {
      {true, true, B::ebTry, Catch, Finally, Finally, false, false},
      {false, true, B::ebTry, Finally, Finally, Finally, true, true},
      {true, true, B::ebCatch, Finally, Finally, Finally, true, true},
      {true, false, B::ebCatch, End, End, End, true, true},
      {true, true, B::ebFinally, End, End, End, true, true},
  };
  for (const Case& c : cases) {
    Parent->RemoveChildren();
    auto tryAction = Add(K::atTryAction);
    Ref<TBlockAction> catchAction = c.HasCatch ? Add(K::atCatchAction) : nullptr;
    Ref<TBlockAction> finallyAction = c.HasFinally ? Add(K::atFinallyAction) : nullptr;
    auto endAction = Add(K::atEndAction);
    auto pick = [&](Which w) -> Ref<IZCAction> {
      switch (w) {
        case Catch: return catchAction;
        case Finally: return finallyAction;
        case End: return endAction;
        default: return nullptr;
      }
    };
    // Builds a new frame for each handler, since a handler changes the frame's state, and takes it
    // through the blocks in order: for a failure in Finally that is Try, Catch if present, then
    // Finally.
    auto frameFor = [&] {
      auto frame = Make<TZCExceptionFrame>(tryAction);
      frame->StartBlock(tryAction);
      if (c.Block == B::ebCatch || (c.Block == B::ebFinally && catchAction)) frame->StartBlock(catchAction);
      if (c.Block == B::ebFinally) frame->StartBlock(finallyAction);
      return frame;
    };
    // Gives each row its own number: the tens come from the block, and the last digit is 3 with
    // both handlers, 2 with only a Catch and 1 with only a Finally.
    SCOPED_TRACE(static_cast<int>(c.Block) * 10 + c.HasCatch * 2 + c.HasFinally);

    auto frame = frameFor();
    EXPECT_TRUE(frame->HandleException(u"Copy Files", u"disk full") == pick(c.Exception));
    EXPECT_EQ(frame->ExceptionOccurred(), c.FlagAfterException);
    EXPECT_EQ(endAction->Exception, c.EndMarkedFailed);
    EXPECT_EQ(!endAction->RunResult, c.EndMarkedFailed);
    if (c.EndMarkedFailed) {
      EXPECT_EQ(endAction->ErrorMsg, u"disk full");
    }
    if (c.Exception == Catch) {
      EXPECT_TRUE(catchAction->Exception);
      EXPECT_EQ(catchAction->ErrorDesc, u"Copy Files");
    }

    // The frame is new but the End action is the one used above. Without this reset, a false left
    // by HandleException would satisfy the check after HandleStopBuild.
    endAction->RunResult = true;
    frame = frameFor();
    EXPECT_TRUE(frame->HandleStopBuild(false) == pick(c.Stop));
    EXPECT_TRUE(frame->GetStopOccurred());
    // The End is marked at once, even when control goes to the Finally first.
    EXPECT_TRUE(endAction->StopBuild);
    EXPECT_FALSE(endAction->RunResult);

    // Cleared for the same reason: an exit must leave StopBuild false, and the stop before it had
    // set it.
    endAction->StopBuild = false;
    frame = frameFor();
    EXPECT_TRUE(frame->HandleAction_ExitActionList() == pick(c.Exit));
    EXPECT_FALSE(endAction->StopBuild);
  }
}

TEST_F(ExceptionStack, ATryWithoutCatchOrFinallyHandsNothingAndRecordsNothing) {
  auto tryAction = Add(K::atTryAction);
  auto endAction = Add(K::atEndAction);
  auto frame = Make<TZCExceptionFrame>(tryAction);
  frame->StartBlock(tryAction);
  // The null result tells the caller that this frame has no block to take the exception, and the
  // End keeps its initial values.
  EXPECT_FALSE(frame->HandleException(u"a", u"b"));
  EXPECT_FALSE(endAction->Exception);
  EXPECT_TRUE(endAction->RunResult);
  // Before any block started there is nothing to hand either.
  auto fresh = Make<TZCExceptionFrame>(tryAction);
  EXPECT_EQ(fresh->GetCurrentBlock(), B::ebNone);
  EXPECT_FALSE(fresh->HandleStopBuild(true));
  EXPECT_FALSE(fresh->HandleAction_ExitActionList());
}

TEST_F(ExceptionStack, FinallyKeepsAnEarlierExceptionAndOtherKindsAreRefused) {
  auto tryAction = Add(K::atTryAction);
  auto finallyAction = Add(K::atFinallyAction);
  Add(K::atEndAction);
  auto frame = Make<TZCExceptionFrame>(tryAction);
  frame->StartBlock(tryAction);
  // There is no Catch to take the exception, so the frame flags it; starting the Finally must not
  // clear that flag.
  frame->HandleException(u"a", u"b");
  frame->StartBlock(finallyAction);
  EXPECT_EQ(frame->GetCurrentBlock(), B::ebFinally);
  EXPECT_TRUE(frame->ExceptionOccurred());
  try {
    // An End can be a target of the handlers but is not a block to start, so StartBlock throws;
    // the exact message is part of the check.
    frame->StartBlock(Add(K::atEndAction));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Invalid action passed to TZCExceptionFrame.StartBlock");
  }
}

TEST_F(ExceptionStack, TheStackIsLastInFirstOut) {
  auto stack = Make<TZCActionExceptionBlockStack>();
  // On an empty stack Peek and Pop both answer a null Ref instead of throwing.
  EXPECT_FALSE(stack->Peek());
  EXPECT_FALSE(stack->Pop());
  // Neither Try has an End; that does not matter here, as only the identity of the frames is
  // compared.
  auto outer = Add(K::atTryAction);
  auto inner = Add(K::atTryAction);
  stack->PushTry(outer);
  stack->PushTry(inner);
  EXPECT_EQ(stack->Depth(), 2);
  // Pop returns the frame it removes, so it can still be questioned after leaving the stack.
  EXPECT_TRUE(stack->Pop()->GetTryAction() == Ref<IZCAction>(inner));
  EXPECT_TRUE(stack->Peek()->GetTryAction() == Ref<IZCAction>(outer));
  // One frame, the outer one, is still on the stack here, so Clear has something to remove.
  stack->Clear();
  EXPECT_EQ(stack->Depth(), 0);
}

}  // namespace
}  // namespace Kestrix::Testing
