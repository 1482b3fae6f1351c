/*
 * Runs and validates an action through a COM object created afresh from the definition's ProgID,
 * then asks it for the interface that fits the definition's base type. Standard and decision kinds
 * make one Execute call; the program kind lets the object prepare a process, feeds it the output
 * and passes it the exit code; the iterator kind keeps its object in a field, because the base's
 * iteration steps call back for it. The object in use is shared with TerminateAction and the
 * output callbacks under FObjectLock. Releasing it waits until pending Terminate calls have
 * returned.
 */
#include "Core/Actions/Kestrix.Core.Actions.ComAction.h"

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.ActionDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Service.h"
#include "Core/Actions/Kestrix.Core.Actions.BaseIterator.h"
#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "Libraries/ZC80CustomActionInterfaces/ZC80CustomActionInterfaces_TLB.h"
#include "RTL/Classes.h"
#include "RTL/ComObj.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

const char16_t* const cComActionNoStandard = u"Action does not implement IZCCustomAction interface!";
const char16_t* const cComActionNoExecute = u"Action does not implement IZCCustomExecuteAction interface!";
const char16_t* const cComActionNoIterator = u"Action does not implement IZCCustomIteratorAction interface!";
const char16_t* const cComActionNoProgID = u"ProgID not set in Action definition!";

}  // namespace

TZCComBasedAction::TZCComBasedAction() : FOutPut(std::make_unique<TStringList>()) {}

TZCComBasedAction::~TZCComBasedAction() = default;

void TZCComBasedAction::ActionDefLoaded(const Ref<IZCUserActionDef>& definition) {
  TZCBaseUserAction::ActionDefLoaded(definition);
  // The ProgID is copied here, so CreateObject and the empty checks work on this copy and not on
  // the definition.
  FProgID = definition->GetProgID();
  // Only the program kind can be terminated from the start. A standard or decision object is asked
  // for its own answer in ExecuteStandard, on each run.
  SetCanTerminate(definition->GetBaseType() == TZCUserActionBaseType::ExecuteProgramAction);
  if (definition->GetBaseType() == TZCUserActionBaseType::IteratorAction) {
    AddIteratorScriptsInConstructor(this);
    FInternalRunCount = 0;
  }
}

Ref<IInterface> TZCComBasedAction::CreateObject() {
  // Asks for plain IInterface, so that a class lacking the needed interface fails later in
  // Supports, where a message can name the interface, and not in creation.
  return CreateComObjectOfProgID(FProgID, IInterface::IID);
}

void TZCComBasedAction::HoldObject(const Ref<ICustomAction>& standard, const Ref<ICustomExecuteAction>& execute,
                                   const Ref<ICustomActionExecuteContext>& context, bool canTerminate) {
  // A unique_lock, because the wait below has to give the mutex up while it sleeps: a finishing
  // TerminateAction needs it to lower FTerminating. With one call pending the count is 1, the
  // release sleeps, and it goes on once the count is back at 0.
  std::unique_lock<std::mutex> hold(FObjectLock);
  // Let go of the object only once no Terminate call on it is under way.
  if (!standard && !execute) FTerminated.wait(hold, [this] { return FTerminating == 0; });
  // The four fields change together under the lock, so TerminateAction never sees an object paired
  // with another run's context or permission.
  FStdAction = standard;
  FExecAction = execute;
  FCustomActionContext = context;
  FStdCanTerminate = canTerminate;
}

// ---- Running ------------------------------------------------------------------------------------------------

bool TZCComBasedAction::DoCustomExecute(const Ref<ICustomActionExecuteContext>& context) {
  FTimedOut = false;
  // The local reference keeps the definition alive for the whole run.
  Ref<IZCUserActionDef> definition = KeptActionDef();
  if (!definition) return false;
  if (FProgID.empty()) {
    SendMessage(cComActionNoProgID, TStatusTag::Error);
    return false;
  }
  try {
    // Creation is inside the try, so a class that cannot be created ends as an error message and a
    // failed action, not as an exception to the caller.
    Ref<IInterface> object = CreateObject();
    const TZCUserActionBaseType base = definition->GetBaseType();
    switch (base) {
      case TZCUserActionBaseType::StandardAction:
      case TZCUserActionBaseType::DecisionAction: {
        // Cleared before the object is asked, so a missing interface or an exception cannot leave
        // the previous run's answer standing.
        FDecision = false;
        Ref<ICustomAction> standard = Supports<ICustomAction>(object);
        if (!standard) {
          SendMessage(cComActionNoStandard, TStatusTag::Error);
          return false;
        }
        const bool answer = ExecuteStandard(standard, context);
        // For a standard action the object's answer is the result: false means failure. For a
        // decision, false is a valid outcome and goes to FDecision only.
        if (base == TZCUserActionBaseType::StandardAction) return answer;
        // The answer decides whether the children run; the action itself succeeded.
        FDecision = answer;
        return true;
      }
      case TZCUserActionBaseType::ExecuteProgramAction:
        return ExecuteProgram(object, context);
      case TZCUserActionBaseType::IteratorAction:
        // Stored in the field before the pass starts, because BeforeFirstIteration,
        // IsVariableCompulsory and GetCurrentValue dereference it without a null check.
        FIteratorAction = Supports<ICustomIteratorAction>(object);
        if (!FIteratorAction) {
          SendMessage(cComActionNoIterator, TStatusTag::Error);
          return false;
        }
        return DoIteratorCustomExecute(context);
      default:
        return false;
    }
  } catch (const std::exception& e) {
    // By now unwinding has run the TRelease guards, so the object is already let go, and pending
    // Terminate calls are over, when this message is sent.
    SendMessage(u"Error executing action : " + ActionExceptionText(e), TStatusTag::Error);
    return false;
  }
}

bool TZCComBasedAction::ExecuteStandard(const Ref<ICustomAction>& standard,
                                        const Ref<ICustomActionExecuteContext>& context) {
  // Asked before the object is published, so the action's own flag and the one TerminateAction
  // reads come from the same answer.
  const bool canTerminate = standard->GetCanTerminate();
  SetCanTerminate(canTerminate);
  HoldObject(standard, nullptr, context, canTerminate);
  // A guard and not a plain call, so the object is released on a normal return and on an exception
  // alike. The result of Execute is computed before the guard runs.
  struct TRelease {
    TZCComBasedAction& Self;
    ~TRelease() { Self.HoldObject(nullptr, nullptr, nullptr, false); }
  } release{*this};
  return standard->Execute(context);
}

void TZCComBasedAction::TerminateAction() {
  TZCBaseUserAction::TerminateAction();
  Ref<ICustomAction> standard;
  Ref<ICustomActionExecuteContext> context;
  {
    std::lock_guard<std::mutex> hold(FObjectLock);
    // False also when nothing is held and for the program kind, which passes false to HoldObject;
    // termination then consists of the base's part alone.
    if (!FStdCanTerminate) return;
    standard = FStdAction;
    context = FCustomActionContext;
    if (!standard) return;
    // Raised under the same lock that read the object. HoldObject therefore either cleared the
    // object first, and this call returned above, or it sees the count and waits.
    ++FTerminating;
  }
  // Lowers the count on each way out and then wakes the waiting HoldObject. It is destroyed after
  // the catch block below, so the error message is sent before the run can end.
  struct TDone {
    TZCComBasedAction& Self;
    ~TDone() {
      {
        std::lock_guard<std::mutex> hold(Self.FObjectLock);
        --Self.FTerminating;
      }
      Self.FTerminated.notify_all();
    }
  } done{*this};
  // Outside the lock: Execute may return meanwhile; the action then waits for this call before it ends, so
  // that its error below is still the run's.
  try {
    standard->Terminate(context);
  } catch (const std::exception& e) {
    SendMessage(u"Error terminating action : " + ActionExceptionText(e), TStatusTag::Error);
  }
}

// ---- The execute-program kind -------------------------------------------------------------------------------

bool TZCComBasedAction::ExecuteProgram(const Ref<IInterface>& object,
                                       const Ref<ICustomActionExecuteContext>& context) {
  // Drops the lines collected by an earlier run, which would otherwise be handed over again with
  // this one's.
  FOutPut->Clear();
  Ref<ICustomExecuteAction> execute = Supports<ICustomExecuteAction>(object);
  if (!execute) {
    SendMessage(cComActionNoExecute, TStatusTag::Error);
    return false;
  }
  // Published before the process starts, because DeliverOutputLines finds the object and context
  // through these fields.
  HoldObject(nullptr, execute, context, false);
  struct TRelease {
    TZCComBasedAction& Self;
    ~TRelease() { Self.HoldObject(nullptr, nullptr, nullptr, false); }
  } release{*this};
  return RunProgramSteps(execute, context);
}

bool TZCComBasedAction::RunProgramSteps(const Ref<ICustomExecuteAction>& execute,
                                        const Ref<ICustomActionExecuteContext>& context) {
  // Both are filled in by PrepareUserProgram from the object's answers; only the live-capture flag
  // starts from a value kept by the action.
  TUserProgram program;
  TCustomExecuteFlags flags;
  flags.LiveCapture = FLiveCapture;
  const bool goOn = PrepareUserProgram(execute, context, program, flags);
  // The object's live-capture choice is what it is offered at its next run.
  FLiveCapture = flags.LiveCapture;
  // Comes after FLiveCapture is stored, so the object's choice is kept even when it declines the
  // run.
  if (!goOn) return false;
  // The plain runner: this kind applies no run-as settings, code page or environment block.
  Ref<IProcess> process = TProcess::NewProcess();
  SetUpUserProgram(*process, program, flags, Ref<IStdIOCallback>(this));
  if (flags.WaitForCompletion) SetCanTerminate(true);
  Cardinal exitCode = 0;
  // With live capture the lines reach the object during Execute through the callbacks; with no
  // stream redirected there is nothing to collect. Otherwise the output is gathered in FOutPut and
  // handed over as one text after the process ends. So two lines mean two calls when live, and one
  // call when not.
  if (FLiveCapture || !(process->GetRedirectStdOut() || process->GetRedirectStdErr())) {
    exitCode = process->Execute();
  } else {
    exitCode = process->ExecuteWithOutput(FOutPut.get());
    execute->OnStdOut(context, FOutPut->Text());
  }
  // The cast keeps the bits: an exit code of 4294967295 reaches the object as -1.
  return EndUserProgram(execute, context, *process, static_cast<Integer>(exitCode));
}

// The process calls these from its one delivery thread, one batch at a time, while Execute waits for it.
void TZCComBasedAction::OnStdOutData(IProcess*, const String& text) { DeliverOutputLines(false, text); }

void TZCComBasedAction::OnStdErrData(IProcess*, const String& text) { DeliverOutputLines(true, text); }

void TZCComBasedAction::DeliverOutputLines(bool stdErr, const String& text) {
  Ref<ICustomExecuteAction> execute;
  Ref<ICustomActionExecuteContext> context;
  {
    // Copies are taken under the lock and used outside it, so a slow handler in the object does
    // not block others needing the lock, and the references keep object and context alive during
    // the calls.
    std::lock_guard<std::mutex> hold(FObjectLock);
    execute = FExecAction;
    context = FCustomActionContext;
  }
  ForEachOutputLine(text, [&](const String& line) {
    if (!FLiveCapture) {
      FOutPut->Add(line);
    } else if (execute) {
      // The try is inside the line loop, so a line the object fails on is reported and the
      // following lines are still delivered.
      try {
        if (stdErr)
          execute->OnStdErr(context, line);
        else
          execute->OnStdOut(context, line);
      } catch (const std::exception& e) {
        // Never into the process's delivery thread.
        SendMessage(u"Error executing action : " + ActionExceptionText(e), TStatusTag::Error);
      }
    }
  });
}

// ---- The iterator kind --------------------------------------------------------------------------------------

void TZCComBasedAction::InitialiseIterator(const Ref<ICustomActionExecuteContext>& context) {
  InitialiseIteratorItems(context);
}

void TZCComBasedAction::BeforeFirstIteration(const Ref<ICustomActionExecuteContext>& context) {
  // Relies on DoCustomExecute having set FIteratorAction for this pass.
  InitialiseObjectIterator(*FIteratorAction, context);
}

bool TZCComBasedAction::IsVariableCompulsory(const Ref<ICustomActionExecuteContext>& context) {
  return FIteratorAction->IsVariableCompulsory(context);
}

Variant TZCComBasedAction::GetCurrentValue(const Ref<ICustomActionExecuteContext>& context) {
  return ObjectIteratorValue(*FIteratorAction, context);
}

// ---- Validation ---------------------------------------------------------------------------------------------

bool TZCComBasedAction::DoCustomValidate(const Ref<ICustomActionValidateContext>& context) {
  Ref<IZCUserActionDef> definition = KeptActionDef();
  if (!definition) return false;
  if (FProgID.empty()) {
    // Validation reports to the context and not through SendMessage, so the problem shows among
    // the validation errors.
    context->AddError(u"Error", cComActionNoProgID);
    return false;
  }
  try {
    // A separate object from the one a run uses, so validating also proves that the class can be
    // created on this machine.
    Ref<IInterface> object = CreateObject();
    switch (definition->GetBaseType()) {
      case TZCUserActionBaseType::StandardAction:
      case TZCUserActionBaseType::DecisionAction:
        if (Ref<ICustomAction> standard = Supports<ICustomAction>(object)) return standard->Validate(context);
        context->AddError(u"Error", cComActionNoStandard);
        return false;
      case TZCUserActionBaseType::ExecuteProgramAction: {
        Ref<ICustomExecuteAction> execute = Supports<ICustomExecuteAction>(object);
        {
          std::lock_guard<std::mutex> hold(FObjectLock);
          FExecAction = execute;
        }
        if (execute) return execute->Validate(context);
        context->AddError(u"Error", cComActionNoExecute);
        return false;
      }
      case TZCUserActionBaseType::IteratorAction:
        // Replaces the object of an earlier run or validation; a later run replaces it again.
        FIteratorAction = Supports<ICustomIteratorAction>(object);
        if (FIteratorAction) return FIteratorAction->Validate(context);
        context->AddError(u"Error", cComActionNoIterator);
        return false;
      default:
        return false;
    }
  } catch (const std::exception& e) {
    context->AddError(u"Error executing action", ActionExceptionText(e));
    return false;
  }
}

// ---- Run state ----------------------------------------------------------------------------------------------

void TZCComBasedAction::ReloadFromActionDef() {
  TZCBaseUserAction::ReloadFromActionDef();
  // Drops the held object through HoldObject, so a reload too waits for a Terminate call still
  // under way.
  HoldObject(nullptr, nullptr, nullptr, false);
  FIteratorAction = nullptr;
}

void TZCComBasedAction::Reset() {
  // The iteration fields are only rewound once a pass has initialised them. The exit and timeout
  // flags below are cleared for all kinds.
  if (FInitialised && GetBaseActionType() == TZCUserActionBaseType::IteratorAction) {
    FCurrentIteration = 0;
    // -1 together with the cleared flag marks the count as not known yet, as opposed to a count of
    // 0 for an empty list.
    FIterationCount = -1;
    FIterationCountSet = false;
    FInitialised = false;
    FFinished = false;
  }
  FExitLoop = false;
  FTimedOut = false;
}

KX_REGISTER_CLASS(TZCComBasedAction, TZCBaseUserAction) {}
KX_ACTION_CLASS(TZCComBasedAction, {});

}  // namespace Kestrix
