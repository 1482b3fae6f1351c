/*
 * Decides where an action-list run continues after a failure, a stop or an early exit inside a Try
 * block. A frame links the Catch, Finally and End actions that follow its Try, and StartBlock
 * tells it which part is running. The three handlers choose the next action from that part and
 * answer null while no part has started. What a Catch does not take is stored on the End action,
 * so it outlasts a Finally that runs in between. The stack keeps the innermost open Try at the
 * front.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.ActionExceptionStack.h"

#include "Core/Actions/Kestrix.Core.Actions.TryExceptFinallyActions.h"

namespace Kestrix {

namespace {

// A null action is of no kind, so callers can pass a missing sibling unchecked.
bool IsKind(const Ref<IZCAction>& action, TZCActionType kind) { return action && action->GetActionType() == kind; }

}  // namespace

TZCExceptionFrame::TZCExceptionFrame(const Ref<IZCAction>& ATryAction) { SetTryAction(ATryAction); }

// Accepts the parts only in the order Try, Catch, Finally, End. For Try, Catch, End a new frame
// links the Catch and the End and has no Finally; a Try followed by neither Catch nor Finally
// links nothing.
void TZCExceptionFrame::SetTryAction(const Ref<IZCAction>& value) {
  if (!value) throw EAssertionFailed(u"TZCExceptionFrame.SetTryAction: the Try action is nil");
  FTryAction = value;
  FExceptionOccurred = false;
  FStopOccurred = false;
  FCurrentBlock = TZCExceptionBlockType::ebNone;
  Ref<IZCAction> next = NextBlockSibling(value);
  if (IsKind(next, TZCActionType::atCatchAction))
    FCatchAction = next;
  else if (IsKind(next, TZCActionType::atFinallyAction))
    FFinallyAction = next;
  else
    return;
  if (FCatchAction) {
    // HandleException sets this flag; without the reset a second pass through the block would
    // begin with the earlier failure.
    if (Ref<IZCCatchAction> c = Supports<IZCCatchAction>(FCatchAction)) c->SetException(false);
    Ref<IZCAction> after = NextBlockSibling(FCatchAction);
    if (IsKind(after, TZCActionType::atFinallyAction))
      FFinallyAction = after;
    else if (IsKind(after, TZCActionType::atEndAction))
      FEndAction = after;
  }
  if (FFinallyAction) {
    Ref<IZCAction> after = NextBlockSibling(FFinallyAction);
    if (IsKind(after, TZCActionType::atEndAction)) FEndAction = after;
  }
  if (FEndAction)
    if (Ref<IZCEndAction> e = Supports<IZCEndAction>(FEndAction)) e->SetException(false);
}

void TZCExceptionFrame::StartBlock(const Ref<IZCAction>& value) {
  if (!value) throw EAssertionFailed(u"TZCExceptionFrame.StartBlock: the action is nil");
  switch (value->GetActionType()) {
    case TZCActionType::atTryAction:
      FExceptionOccurred = false;
      FStopOccurred = false;
      FCurrentBlock = TZCExceptionBlockType::ebTry;
      break;
    case TZCActionType::atCatchAction:
      FExceptionOccurred = false;
      FStopOccurred = false;
      FCurrentBlock = TZCExceptionBlockType::ebCatch;
      break;
    // Unlike Try and Catch, a Finally keeps both flags, so the runner can still ask afterwards
    // whether a failure or stop led here.
    case TZCActionType::atFinallyAction:
      FCurrentBlock = TZCExceptionBlockType::ebFinally;
      break;
    default:
      throw Exception(u"Invalid action passed to TZCExceptionFrame.StartBlock");
  }
}

void TZCExceptionFrame::RecordFailureOnEnd(const String& errorActionDesc, const String& errorMsg) {
  if (Ref<IZCEndAction> end = Supports<IZCEndAction>(FEndAction)) {
    end->StoreErrors(errorActionDesc, errorMsg);
    end->SetException(true);
    end->SetRunResult(false);
  }
}

// A stop is not a failure: no errors are stored, and the caller's result decides how the run
// counts.
void TZCExceptionFrame::RecordStopOnEnd(bool runResult) {
  if (Ref<IZCEndAction> end = Supports<IZCEndAction>(FEndAction)) {
    end->SetStopBuild(true);
    end->SetRunResult(runResult);
  }
}

// With all parts present, a failure in the Try answers the Catch and clears the flag; a second one
// in that Catch is stored on the End, answers the Finally and leaves the flag set.
Ref<IZCAction> TZCExceptionFrame::HandleException(const String& errorActionDesc, const String& errorMsg) {
  FExceptionOccurred = true;
  switch (FCurrentBlock) {
    case TZCExceptionBlockType::ebTry:
      if (FCatchAction) {
        if (Ref<IZCCatchAction> c = Supports<IZCCatchAction>(FCatchAction)) {
          c->SetErrors(errorActionDesc, errorMsg);
          c->SetException(true);
        }
        FExceptionOccurred = false;  // the Catch takes the error
        return FCatchAction;
      }
      RecordFailureOnEnd(errorActionDesc, errorMsg);
      return FinallyElseEnd();
    case TZCExceptionBlockType::ebCatch:
      RecordFailureOnEnd(errorActionDesc, errorMsg);
      return FinallyElseEnd();
    // A failing Finally is not entered again, so only the End is left.
    case TZCExceptionBlockType::ebFinally:
      RecordFailureOnEnd(errorActionDesc, errorMsg);
      return FEndAction;
    case TZCExceptionBlockType::ebNone:
      break;
  }
  return nullptr;
}

// Passes over the Catch, but a Finally still runs before the End.
Ref<IZCAction> TZCExceptionFrame::HandleStopBuild(bool ARunResult) {
  FStopOccurred = true;
  switch (FCurrentBlock) {
    case TZCExceptionBlockType::ebTry:
    case TZCExceptionBlockType::ebCatch:
      RecordStopOnEnd(ARunResult);
      return FinallyElseEnd();
    case TZCExceptionBlockType::ebFinally:
      RecordStopOnEnd(ARunResult);
      return FEndAction;
    case TZCExceptionBlockType::ebNone:
      break;
  }
  return nullptr;
}

// Takes the same route as a stop, but sets no flag and records nothing on the End.
Ref<IZCAction> TZCExceptionFrame::HandleAction_ExitActionList() {
  switch (FCurrentBlock) {
    case TZCExceptionBlockType::ebTry:
    case TZCExceptionBlockType::ebCatch:
      return FinallyElseEnd();
    case TZCExceptionBlockType::ebFinally:
      return FEndAction;
    case TZCExceptionBlockType::ebNone:
      break;
  }
  return nullptr;
}

// A null action raises in the frame's constructor, before the stack changes. Without StartBlock
// the new frame would answer null to every handler.
void TZCActionExceptionBlockStack::PushTry(const Ref<IZCAction>& AAction) {
  Ref<IZCExceptionFrame> frame = Make<TZCExceptionFrame>(AAction);
  FStack.insert(FStack.begin(), frame);
  frame->StartBlock(AAction);
}

Ref<IZCExceptionFrame> TZCActionExceptionBlockStack::Peek() { return FStack.empty() ? nullptr : FStack.front(); }

Ref<IZCExceptionFrame> TZCActionExceptionBlockStack::Pop() {
  if (FStack.empty()) return nullptr;
  Ref<IZCExceptionFrame> top = FStack.front();
  FStack.erase(FStack.begin());
  return top;
}

}  // namespace Kestrix
