/*
 * Checks and runs the parts of an exception block, which are siblings rather than nested actions.
 * Each part finds its neighbours through the sibling helpers and checks the shape both in Validate
 * and again when it executes. Errors come in from outside through setters: Catch receives the
 * error before it executes and copies it to variables, and End receives the block's final error
 * and passes it on as its own. The flags and texts are run state, so they have to be reset or
 * consumed before the block is used again.
 */
#include "Core/Actions/Kestrix.Core.Actions.TryExceptFinallyActions.h"

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

// A null action is of no kind, so callers can test the result of a sibling search without checking
// first whether the siblings ran out.
bool IsKind(const Ref<IZCAction>& action, TZCActionType kind) { return action && action->GetActionType() == kind; }

// The action must not be null; the loops below test it before calling.
bool Counts(const Ref<IZCAction>& action) {
  return action->GetActionType() != TZCActionType::atCommentAction && action->GetEnabled();
}

Ref<IZCAction> AsAction(TZCAction* action) { return Ref<IZCAction>(action); }

}  // namespace

// For the siblings Try, a comment, a disabled Catch, Finally and End, the search from Try returns
// Finally. A disabled Catch is thus treated as absent in the shape checks.
Ref<IZCAction> NextBlockSibling(const Ref<IZCAction>& action) {
  for (Ref<IZCAction> sibling = action->GetNextSibling(); sibling; sibling = sibling->GetNextSibling())
    if (Counts(sibling)) return sibling;
  return nullptr;
}

Ref<IZCAction> PrevBlockSibling(const Ref<IZCAction>& action) {
  for (Ref<IZCAction> sibling = action->GetPrevSibling(); sibling; sibling = sibling->GetPrevSibling())
    if (Counts(sibling)) return sibling;
  return nullptr;
}

// ---- The block base -----------------------------------------------------------------------------------------

bool TZCExceptionBlockAction::Validate(const Ref<IZCActionValidationError>& error) {
  // The same check runs in ExecuteBlock, so a block that was never validated is still refused at
  // run time. Only EProjectStructure is turned into a validation error here; other exceptions pass
  // through.
  try {
    CheckProjectStructure();
  } catch (const EProjectStructure& e) {
    error->AddError(u"Project Structure", e.Message(), nullptr);
    return false;
  }
  return true;
}

String TZCExceptionBlockAction::GetQuickHelpFilename() { return u"trycatchfinally.html"; }
Integer TZCExceptionBlockAction::GetHelpTopicID() { return 3060; }

// Final, so that derived blocks put their work in ExecuteBlock and can throw from it: the
// exception becomes a message and a false result here.
bool TZCExceptionBlockAction::Execute() {
  try {
    return ExecuteBlock();
  } catch (const Exception& e) {
    // Error-fatal: a broken block ends the list.
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
}

// ---- Try ----------------------------------------------------------------------------------------------------

TZCActionType TZCTryAction::GetActionType() { return TZCActionType::atTryAction; }

// Try checks the whole block forwards, while the other parts look only at the sibling before them.
// Three shapes pass: Try Catch End, Try Finally End and Try Catch Finally End.
void TZCTryAction::CheckProjectStructure() {
  Ref<IZCAction> n = NextBlockSibling(AsAction(this));
  if (!IsKind(n, TZCActionType::atCatchAction) && !IsKind(n, TZCActionType::atFinallyAction))
    throw EProjectStructure(u"Next Sibling Action not Catch or Finally");
  if (IsKind(n, TZCActionType::atCatchAction)) {
    // From here n is the sibling after the Catch. For Try Catch Finally End it is now Finally, so
    // the next test also runs and moves it on to End; for Try Catch End it is already End and that
    // test is skipped.
    n = NextBlockSibling(n);
    if (!IsKind(n, TZCActionType::atFinallyAction) && !IsKind(n, TZCActionType::atEndAction))
      throw EProjectStructure(u"No Matching End Action Found");
  }
  if (IsKind(n, TZCActionType::atFinallyAction)) {
    n = NextBlockSibling(n);
    // Tested before the missing End so that a misplaced Catch gets its own message instead of the
    // general one.
    if (IsKind(n, TZCActionType::atCatchAction)) throw EProjectStructure(u"Catch Action must be before Finally Action");
    if (!IsKind(n, TZCActionType::atEndAction)) throw EProjectStructure(u"No Matching End Action Found");
  }
}

void TZCTryAction::ResetBuildStatus() {
  TZCExceptionBlockAction::ResetBuildStatus();
  FException = false;
}

bool TZCTryAction::ExecuteBlock() {
  FException = false;
  CheckProjectStructure();
  // Both numbers include the first run, which is not a retry: with three retries allowed, the
  // first retry reports "try 2 of 4". Widening to Int64 keeps the addition from overflowing at the
  // largest Integer.
  if (GetRetryCount() > 0)
    SendMessage(u"Retrying Try block (try " + IntToStr(static_cast<Int64>(GetRetryCount()) + 1) + u" of " +
                    IntToStr(static_cast<Int64>(GetMaxRetryAttempts()) + 1) + u")...",
                TStatusTag::Information);
  return true;
}

// ---- Catch --------------------------------------------------------------------------------------------------

TZCActionType TZCExceptAction::GetActionType() { return TZCActionType::atCatchAction; }

// Looks backwards only; a missing End after the Catch is found by the Try's check.
void TZCExceptAction::CheckProjectStructure() {
  if (!IsKind(PrevBlockSibling(AsAction(this)), TZCActionType::atTryAction))
    throw EProjectStructure(u"Previous Sibling not Try Action");
}

void TZCExceptAction::ResetBuildStatus() {
  TZCExceptionBlockAction::ResetBuildStatus();
  FException = false;
}

// Only stores the texts. ExecuteBlock writes them to the variables, and only when
// SetException(true) was also called, so both calls must come before the action executes.
void TZCExceptAction::SetErrors(const String& errorActionDesc, const String& errorMsg) {
  FErrorActionDesc = errorActionDesc;
  FErrorText = errorMsg;
}

bool TZCExceptAction::ExecuteBlock() {
  CheckProjectStructure();
  // FException is read but not cleared here, because GetNextActionSource still needs it to decide
  // whether the children run.
  if (FException) {
    if (!FErrorsVariableName.empty()) {
      // With AppendErrors, a variable holding "A" and a new error "B" become "A" and "B" on two
      // lines. An empty variable takes the error alone, so no blank first line appears; without
      // AppendErrors the old content is replaced.
      const String current = FAppendErrors ? GetVariableAsString(FErrorsVariableName) : String();
      SetVariable(FErrorsVariableName, Variant(current.empty() ? FErrorText : current + u"\r\n" + FErrorText));
    }
    if (!FErrorActionVariableName.empty()) SetVariable(FErrorActionVariableName, Variant(FErrorActionDesc));
  } else {
    // Passing through without an error is not a failure, so the Catch counts as skipped and still
    // returns true.
    SetActionStatus(TZCActionStatus::bsCompletedSkipped);
  }
  FErrorText.clear();
  return true;
}

// The flag is used up by this call: a later pass enters the Catch only if SetException(true) is
// called again. Asking twice before the children would therefore give a different answer the
// second time.
void TZCExceptAction::GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) {
  if (state != TZCNextActionSourceState::nsBeforeChildren) return;
  if (!FException) next = TZCNextAction::naDelegateToParent;
  FException = false;
}

// ---- Finally ------------------------------------------------------------------------------------------------

TZCActionType TZCFinallyAction::GetActionType() { return TZCActionType::atFinallyAction; }

// Catch is optional before a Finally, so either kind may come first.
void TZCFinallyAction::CheckProjectStructure() {
  Ref<IZCAction> prev = PrevBlockSibling(AsAction(this));
  if (!IsKind(prev, TZCActionType::atTryAction) && !IsKind(prev, TZCActionType::atCatchAction))
    throw EProjectStructure(u"Previous Sibling not Try or Except Action");
}

bool TZCFinallyAction::ExecuteBlock() {
  CheckProjectStructure();
  return true;
}

// ---- End ----------------------------------------------------------------------------------------------------

TZCActionType TZCEndBlockAction::GetActionType() { return TZCActionType::atEndAction; }

// A Try followed directly by End is refused here as well as by the Try, since a block needs a
// Catch or a Finally.
void TZCEndBlockAction::CheckProjectStructure() {
  Ref<IZCAction> prev = PrevBlockSibling(AsAction(this));
  if (!IsKind(prev, TZCActionType::atCatchAction) && !IsKind(prev, TZCActionType::atFinallyAction))
    throw EProjectStructure(u"Previous Sibling not Catch or Finally Action");
}

// The End starts as a successful block with nothing stored. A text left from an earlier run would
// otherwise be passed on by ExecuteBlock as a new error.
void TZCEndBlockAction::ResetBuildStatus() {
  TZCExceptionBlockAction::ResetBuildStatus();
  FRunResult = true;
  FException = false;
  FStopBuild = false;
  FErrorActionDesc.clear();
  FErrorText.clear();
}

// Names the action that failed inside the block when one was stored, and falls back to the End's
// own description otherwise.
String TZCEndBlockAction::GetErrorActionDescription() {
  return FErrorActionDesc.empty() ? TZCExceptionBlockAction::GetErrorActionDescription() : FErrorActionDesc;
}

// Has to be called before the End executes, as ExecuteBlock is where the text is passed on.
void TZCEndBlockAction::StoreErrors(const String& errorActionDesc, const String& errorMsg) {
  FErrorActionDesc = errorActionDesc;
  FErrorText = errorMsg;
}

bool TZCEndBlockAction::ExecuteBlock() {
  CheckProjectStructure();
  // The block's error travels on as this action's own, to the enclosing block or the list.
  if (!FErrorText.empty()) SetErrors(FErrorText);
  // True even when an error was passed on: it says that the End itself ran. The block's outcome is
  // kept apart in FRunResult, which this method does not consult.
  return true;
}

// ---- Raise Exception ----------------------------------------------------------------------------------------

TZCRaiseExceptionAction::TZCRaiseExceptionAction() : FExceptionMessage(u"Exception raised") {}

bool TZCRaiseExceptionAction::GetIsErrorFatal() { return false; }

String TZCRaiseExceptionAction::GetFormattedDescription() {
  return GetActionName() + u" [" + FExceptionMessage + u"]";
}

void TZCRaiseExceptionAction::GetPropertyAlias(TStrings* list) {
  TZCFlowControlAction::GetPropertyAlias(list);
  list->Add(u"ExceptionMessage=Exception Message");
}

void TZCRaiseExceptionAction::GetPropertyHelp(TStrings* list) {
  TZCFlowControlAction::GetPropertyHelp(list);
  list->Add(u"ExceptionMessage=A message to store in the log when the action runs");
}

String TZCRaiseExceptionAction::GetQuickHelpFilename() { return u"RaiseException.html"; }
Integer TZCRaiseExceptionAction::GetHelpTopicID() { return 3190; }

// The result is false on all paths. The message is sent only if it expands to something, so a
// blank one fails the action without a message from here; the false argument lets a blank value
// through the expansion.
bool TZCRaiseExceptionAction::Execute() {
  String text;
  if (TryExpandExpression(u"ExceptionMessage", FExceptionMessage, text, false) && !text.empty())
    SendMessage(text, TStatusTag::Error);
  return false;
}

// ---- Classes ------------------------------------------------------------------------------------------------

KX_REGISTER_CLASS(TZCExceptionBlockAction, TZCFlowControlAction) {}
// The shared base gets no action name and is left out of RegisterActions, as it cannot be created
// by itself.
KX_ACTION_CLASS(TZCExceptionBlockAction, {});

KX_REGISTER_CLASS(TZCTryAction, TZCExceptionBlockAction) {
  c.Attribute<SerializeAsAttribute>(u"action.try");
  // Published again: for a Try it counts the retries of the whole block.
  c.Property(u"MaxRetryAttempts", &T::GetMaxRetryAttempts, &T::SetMaxRetryAttempts).Default(0);
}
KX_ACTION_CLASS(TZCTryAction, {.ActionName = u"Try", .Keywords = u"Try Catch Finally End"});

KX_REGISTER_CLASS(TZCExceptAction, TZCExceptionBlockAction) {
  c.Attribute<SerializeAsAttribute>(u"action.catch");
  // Only the three settings are published. The caught error and its flag belong to a run and are
  // handed over through the setters.
  c.Property(u"ErrorsVariableName", &T::FErrorsVariableName);
  c.Property(u"ErrorActionVariableName", &T::FErrorActionVariableName);
  c.Property(u"AppendErrors", &T::FAppendErrors);
}
KX_ACTION_CLASS(TZCExceptAction, {.ActionName = u"Catch", .Keywords = u"Try Catch Finally End Except"});

KX_REGISTER_CLASS(TZCFinallyAction, TZCExceptionBlockAction) { c.Attribute<SerializeAsAttribute>(u"action.finally"); }
KX_ACTION_CLASS(TZCFinallyAction, {.ActionName = u"Finally", .Keywords = u"Try Catch Finally End"});

// Nothing is published for End: its result, flags and texts are set while the project runs.
KX_REGISTER_CLASS(TZCEndBlockAction, TZCExceptionBlockAction) { c.Attribute<SerializeAsAttribute>(u"action.end"); }
KX_ACTION_CLASS(TZCEndBlockAction, {.ActionName = u"End", .Keywords = u"Try Catch Finally End"});

KX_REGISTER_CLASS(TZCRaiseExceptionAction, TZCFlowControlAction) {
  c.Attribute<SerializeAsAttribute>(u"action.raise");
  c.Property(u"ExceptionMessage", &T::FExceptionMessage);
}
KX_ACTION_CLASS(TZCRaiseExceptionAction,
                {.ActionName = u"Raise Exception", .Keywords = u"Try Catch Finally End Throw Raise"});

namespace TryExceptFinallyActions {
void RegisterActions() {
  Ref<ICoreActionService> service = ActionService();
  service->RegisterAction(u"Flow Control", ActionClassOf<TZCTryAction>(), u"TRYACTION");
  service->RegisterAction(u"Flow Control", ActionClassOf<TZCExceptAction>(), u"CATCHACTION");
  service->RegisterAction(u"Flow Control", ActionClassOf<TZCFinallyAction>(), u"FINALLYACTION");
  service->RegisterAction(u"Flow Control", ActionClassOf<TZCEndBlockAction>(), u"ENDACTION");
  service->RegisterAction(u"Flow Control", ActionClassOf<TZCRaiseExceptionAction>(), u"STOPBUILDACTION");
}
}  // namespace TryExceptFinallyActions

}  // namespace Kestrix
