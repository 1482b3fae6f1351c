/*
 * Runs an action list after the lists it depends on. A start command from the stopped state
 * resolves the dependencies into a flat queue; DoTargetRun then steps through the enabled ones and
 * finally the list itself, all on one TTargetRunner. StepTarget is the shared path for both: it
 * finds the list, clones it where needed, fills its parameters, gives it to the stepper and copies
 * the out values back. The call chain, shared with the target runner, remembers which lists have
 * run so that a repeated dependency is skipped, and a dependency that returns false ends the
 * queue.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.Target.DependencyRunner.h"

#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "RTL/WeakReference.h"
#include "Core/Kestrix.Core.ExpressionExpander.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Interfaces.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"
#include "Core/Project/Kestrix.Core.Project.Proxy.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.DependencyResolver.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.h"
#include "Core/Utils/Kestrix.Core.Utils.Tree.h"
#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"
#include "RTL/DateUtils.h"

namespace Kestrix {

// ---- TTargetDependencyChain ---------------------------------------------------------------------------------

namespace {
// Target ids compare ignoring case everywhere else (the resolver, the list look-ups), so "abc" and "ABC" are
// one list here too.
bool ContainsId(const std::vector<String>& ids, const String& id) {
  for (const String& each : ids)
    if (SameText(each, id)) return true;
  return false;
}
}  // namespace

bool TTargetDependencyChain::HasRun(const String& ATargetID) {
  std::lock_guard<std::mutex> hold(FLock);
  return ContainsId(FDependencyChain, ATargetID);
}

void TTargetDependencyChain::MarkAsRun(const String& ATargetID) {
  std::lock_guard<std::mutex> hold(FLock);
  // Keeps each id in the chain once, however often it is marked.
  if (!ContainsId(FDependencyChain, ATargetID)) FDependencyChain.push_back(ATargetID);
}

// Sets the current chain aside and starts an empty one. With {A, B} in the chain, Reset leaves {};
// if C then runs the chain is {C}, and Restore brings back {A, B} with C forgotten. Resets can be
// nested, as the saved chains form a stack.
void TTargetDependencyChain::Reset() {
  std::lock_guard<std::mutex> hold(FLock);
  FResetStack.push_back(std::move(FDependencyChain));
  // A moved-from vector has no guaranteed content, so it is cleared explicitly.
  FDependencyChain.clear();
}

void TTargetDependencyChain::Restore() {
  std::lock_guard<std::mutex> hold(FLock);
  // A Restore without a matching Reset leaves the current chain as it is.
  if (FResetStack.empty()) return;
  FDependencyChain = std::move(FResetStack.back());
  FResetStack.pop_back();
}

// ---- Construction -------------------------------------------------------------------------------------------

namespace {
template <class T>
Ref<IWeakReference<T>> WeakIfReferenceable(const Ref<T>& value) {
  // An object that does not derive from TWeakReferencedObject gets no weak reference, and DataOf
  // then reports it as absent.
  if (!value || !dynamic_cast<TWeakReferencedObject*>(value.get())) return nullptr;
  return MakeWeak<T>(value);
}

template <class T>
Ref<T> DataOf(const Ref<IWeakReference<T>>& weak) {
  return weak ? weak->Data() : nullptr;
}
}  // namespace

TTargetDependencyRunner::TTargetDependencyRunner(const Ref<IZCApplicationInstance>& AAppInstance,
                                                 const Ref<IStepper>& AStepper,
                                                 const Ref<ITargetsRunning>& ARunningList,
                                                 const Ref<IVariableNameSpace>& AVariableNamespace,
                                                 const Ref<ITargetDependencyChain>& ADependencyChain,
                                                 const Ref<IZCAction>& AParentAction) {
  // The parent action and its namespace are held weakly, so this runner does not keep them alive.
  // The ids are copied as plain values and stay usable after the action is gone.
  if (AParentAction) {
    FParentAction = WeakIfReferenceable(AParentAction);
    FParentActionID = AParentAction->GetObjectID();
    FParentInstanceID = AParentAction->GetInstanceID();
    FParentActionNs = WeakIfReferenceable(AParentAction->GetVariableNameSpace());
  }
  // A chain passed in is shared with the caller, so lists that ran further up count as run here
  // too. It must be settled before the next line, which gives the same chain to the target runner.
  FDependencyCallChain = ADependencyChain ? ADependencyChain : Ref<ITargetDependencyChain>(Make<TTargetDependencyChain>());
  FTargetRunner = Make<TTargetRunner>(AAppInstance, AStepper, ARunningList, FDependencyCallChain, AVariableNamespace);
  FMessageChannel = AAppInstance ? AAppInstance->GetActionMessageChannel() : nullptr;
}

TTargetDependencyRunner::~TTargetDependencyRunner() = default;

void TTargetDependencyRunner::SetParamValues(const Ref<ITargetParamValueList>& value) {
  FTargetRunner->GetDebugTarget()->SetParamValues(value);
}

bool TTargetDependencyRunner::CheckBreakCondition(const Ref<IZCAction>& action) {
  return FTargetRunner->CheckBreakCondition(action);
}

void TTargetDependencyRunner::SetTarget(const Ref<ITarget>& list) {
  FTarget = list;
  // A null list is passed on as well; just the stamping of the parent instance id needs a list.
  FTargetRunner->SetTarget(list);
  if (list) list->SetParentInstanceID(FParentInstanceID);
}

void TTargetDependencyRunner::SetApplication(const Ref<IZCApplicationInstance>& appInstance) {
  FTargetRunner->SetApplication(appInstance);
}

void TTargetDependencyRunner::HandleInteruptWithStop(const Ref<IStepper>& AStepper) {
  TDebugTargetNested::HandleInteruptWithStop(AStepper);
  FTargetRunner->HandleInteruptWithStop(AStepper);
}

void TTargetDependencyRunner::SendMessage(const String& AText, TStatusTag ATag) {
  // Messages are sent on behalf of the parent action. Without one, or once it is gone, the text is
  // dropped silently.
  if (Ref<IZCAction> parent = DataOf(FParentAction)) FTargetRunner->SendMessage(parent, AText, ATag);
}

Ref<ITargetCollection> TTargetDependencyRunner::ActionLists() {
  Ref<IZCProject> project = FTargetRunner->GetProject();
  return project ? project->GetActionLists() : nullptr;
}

String TTargetDependencyRunner::ListNameOf(const String& ATargetID) {
  Ref<ITargetCollection> lists = ActionLists();
  Ref<ITarget> list = lists ? lists->GetListByTargetID(ATargetID) : nullptr;
  // Falls back to the id, so a message can still name a list that cannot be found.
  return list ? list->GetListName() : ATargetID;
}

// ---- Start commands -----------------------------------------------------------------------------------------

void TTargetDependencyRunner::Start(const Ref<IStepper>& AStepper, TStepMode AMode, const Ref<IZCAction>& AAction,
                                    const char16_t* AError) {
  // From stopped, the queue is built afresh. From paused, the queue and the position in it are
  // kept, so the run goes on with the dependency it had reached. Other states raise with the
  // caller's text.
  const TTargetState state = NestedDebugTarget()->GetStepState()->GetRunState();
  if (state == TTargetState::asStopped)
    InitFromStopped();
  else if (state != TTargetState::asPaused)
    throw EActionListRunnerException(AError);
  DoTargetRun(AStepper, AMode, AAction);
}

// The start commands differ just in step mode, start action and error text; Start does the work
// for all of them.
void TTargetDependencyRunner::HandleCommandRun(const Ref<IStepper>& AStepper) {
  Start(AStepper, TStepMode::Run, nullptr, u"TTargetDependencyRunner.Run Called when not stopped or paused!");
}
void TTargetDependencyRunner::HandleCommandRunFrom(const Ref<IStepper>& AStepper, const Ref<IZCAction>& AAction) {
  Start(AStepper, TStepMode::RunFrom, AAction, u"TTargetDependencyRunner.Run Called when not stopped or paused!");
}
void TTargetDependencyRunner::HandleCommandStepIntoFrom(const Ref<IStepper>& AStepper,
                                                        const Ref<IZCAction>& AAction) {
  Start(AStepper, TStepMode::StepIntoFrom, AAction,
        u"TTargetDependencyRunner.StepFrom Called when not stopped or paused!");
}
void TTargetDependencyRunner::HandleCommandStepOverFrom(const Ref<IStepper>& AStepper,
                                                        const Ref<IZCAction>& AAction) {
  Start(AStepper, TStepMode::StepOverFrom, AAction,
        u"TTargetDependencyRunner.StepFrom Called when not stopped or paused!");
}
void TTargetDependencyRunner::HandleCommandStepInto(const Ref<IStepper>& AStepper) {
  Start(AStepper, TStepMode::StepInto, nullptr,
        u"TTargetDependencyRunner.StepInto Called when not stopped or paused!");
}
void TTargetDependencyRunner::HandleCommandStepOver(const Ref<IStepper>& AStepper) {
  Start(AStepper, TStepMode::StepOver, nullptr,
        u"TTargetDependencyRunner.StepOver Called when not stopped or paused!");
}

// ---- Preparation --------------------------------------------------------------------------------------------

void TTargetDependencyRunner::InitFromStopped() {
  // Cleared before the early returns below, so that nothing left from an earlier run can be taken
  // up again.
  FDependenciesToRun.clear();
  FDependenciesToRunEnumerator = 0;
  FNextDependency = nullptr;
  if (!FTarget) return;
  Ref<ITargetCollection> lists = ActionLists();
  Ref<ITargetDependencyNode> tree;
  try {
    // Only a cycle is handled here: it is reported and the queue stays empty. EDependencyNotFound
    // goes on to the caller of the start command.
    tree = TTargetDependencyResolver::ResolveDependenciesFor(FTarget, lists);
  } catch (const EDependencyCircularReference&) {
    SendMessage(Format(u"Circular reference found in Action List [%s]", {FTarget->GetListName()}),
                TStatusTag::Information);
    return;
  }
  // Unique keeps a list that is reached along several paths from being queued more than once.
  // ExcludeRoot drops the entry for FTarget, which DoTargetRun runs last by itself.
  FDependenciesToRun = tree->Flattern(TFlatternOptions{TFlatternOption::Unique, TFlatternOption::ExcludeRoot});
  if (FDependenciesToRun.empty()) return;
  SendMessage(Format(u"Running Dependencies For [%s]", {FTarget->GetListName()}), TStatusTag::Information);
  Integer number = 0;
  for (const Ref<ITargetDependency>& dependency : FDependenciesToRun) {
    // Counted before the tests, so the number is the place in the queue: if the second of three
    // lists cannot be found, the messages read 1 and 3. Disabled dependencies are listed too.
    ++number;
    if (!dependency) continue;
    if (Ref<ITarget> list = lists ? lists->GetListByTargetID(dependency->GetTargetID()) : nullptr)
      SendMessage(Format(u"%d. %s", {number, list->GetListName()}), TStatusTag::Information);
  }
  MoveToNextDependency();
}

void TTargetDependencyRunner::MoveToNextDependency() {
  FNextDependency = nullptr;
  // The index ends up one past the chosen record. For a queue of A (disabled), B and C, the first
  // call picks B and leaves the index at 2, the second picks C, and the third leaves
  // FNextDependency null.
  while (FDependenciesToRunEnumerator < FDependenciesToRun.size()) {
    Ref<ITargetDependency> candidate = FDependenciesToRun[FDependenciesToRunEnumerator++];
    if (candidate && candidate->GetEnabled()) {
      FNextDependency = candidate;
      return;
    }
  }
}

// ---- Running ------------------------------------------------------------------------------------------------

void TTargetDependencyRunner::DoTargetRun(const Ref<IStepper>& AStepper, TStepMode AMode,
                                          const Ref<IZCAction>& AStartAction) {
  while (FNextDependency) {
    // False means that the dependency was stopped, failed or could not set its out variables; the
    // rest of the queue is then given up. After true, the next record is taken unless the state is
    // still asRunning.
    if (StepTargetDependency(AStepper, AMode, FNextDependency)) {
      if (NestedDebugTarget()->GetStepState()->GetRunState() != TTargetState::asRunning) MoveToNextDependency();
    } else {
      FNextDependency = nullptr;
    }
  }
  // A dependency that left the runner's result false keeps the list itself from starting.
  if (!FTargetRunner->GetRunResult() || !FTarget) return;
  StepTarget(AStepper, AMode, AStartAction, FTargetRunner->GetParamValues(), FTarget->GetTargetID());
}

bool TTargetDependencyRunner::StepTargetDependency(const Ref<IStepper>& AStepper, TStepMode AMode,
                                                   const Ref<ITargetDependency>& ADependency) {
  TStepMode mode = TStepMode::Run;
  // The start action belongs to the main list, so a dependency loses the From part of the mode and
  // gets no start action: RunFrom becomes Run, and StepOverFrom becomes StepOver.
  switch (AMode) {
    case TStepMode::Run:
    case TStepMode::RunFrom:
      mode = TStepMode::Run;
      break;
    case TStepMode::StepIntoFrom:
    case TStepMode::StepInto:
      mode = TStepMode::StepInto;
      break;
    case TStepMode::StepOverFrom:
    case TStepMode::StepOver:
      mode = TStepMode::StepOver;
      break;
  }
  // Puts the chain back on every way out, including the skip below and exceptions. Chain stays
  // null unless Reset was called, so each Restore has its Reset.
  struct TRestore {
    Ref<ITargetDependencyChain> Chain;
    ~TRestore() {
      if (Chain) Chain->Restore();
    }
  } restore;
  // This must come before the HasRun test. With {A, B} in the chain, a resetting dependency on B
  // finds an empty chain and runs B again; afterwards {A, B} is back. Whatever was marked in
  // between is lost with the temporary chain.
  if (ADependency->GetResetDependencyChain()) {
    FDependencyCallChain->Reset();
    restore.Chain = FDependencyCallChain;
  }
  const String id = ADependency->GetTargetID();
  if (FDependencyCallChain->HasRun(id)) {
    SendMessage(Format(u"Skipping Action List [%s]. It has already run in this call chain.", {ListNameOf(id)}),
                TStatusTag::Warning);
    // A skipped list counts as a success, so the queue goes on.
    return true;
  }
  // Marked before the run, so that anything sharing this chain during the run already sees the
  // list as taken. The mark stays if the run fails.
  FDependencyCallChain->MarkAsRun(id);
  return StepTarget(AStepper, mode, nullptr, ADependency->GetParams(), id);
}

bool TTargetDependencyRunner::StepTarget(const Ref<IStepper>& AStepper, TStepMode AMode,
                                         const Ref<IZCAction>& AStartAction,
                                         const Ref<ITargetParamValueList>& AParamValues, const String& ATargetID) {
  if (!FTargetRunner) throw EAssertionFailed(u"FTargetRunner should never be nil.");
  Ref<ITargetCollection> lists = ActionLists();
  Ref<ITarget> list = lists ? lists->GetListByTargetID(ATargetID) : nullptr;
  if (!list) throw EAssertionFailed(u"Action List [" + ATargetID + u"] should exist.");

  // Counted under the list's own id: ids are matched ignoring case, so "d" and "D" are one list.
  const String listID = list->GetTargetID();
  Ref<ITargetsRunning> running = FTargetRunner->GetRunningList();
  const bool alreadyRunning = running->MarkAsRunning(listID);
  // Takes the running mark back on every way out, including exceptions. It keeps its own copy of
  // the id, so replacing the list with a clone below does not affect it.
  struct TMarkStopped {
    Ref<ITargetsRunning> Running;
    String ID;
    ~TMarkStopped() { Running->MarkAsStopped(ID); }
  } markStopped{running, listID};

  Ref<IZCAction> startAction = AStartAction;
  Ref<TProjectProxy> proxy;  // the copy's root object, alive for the run
  // The steps below write parent ids, parameters and run state into the list. If it is already
  // running, for example because an action in it starts the same list again, that would disturb
  // the outer run, so a copy is used. Async runs get a copy in any case.
  if (alreadyRunning || FTargetRunner->GetIsAsync()) {
    proxy = Make<TProjectProxy>(FTargetRunner->GetProject());
    list = list->Clone(Ref<ISerializable>(proxy.get()), DataOf(FParentActionNs));
    // The start action must be the clone's own counterpart, since the stepper is given the clone
    // to run. The original action id links the two.
    startAction = AStartAction ? list->FindActionByOriginalID(AStartAction->GetOriginalActionID()) : nullptr;
  }

  // Done after the cloning, so that the reset touches the copy and not a list in the middle of a
  // run.
  if (Ref<IZCAction> root = list->GetRootAction()) root->ResetChildrenAtRuntime(true);
  list->SetParentID(FParentActionID);
  list->SetParentInstanceID(FParentInstanceID);
  if (FTargetRunner->GetIsAsync()) list->IncRunInstance();
  // Changes the runner's target but not FTarget, so the main list stays known while its
  // dependencies pass through the same runner.
  FTargetRunner->SetTarget(list);

  // Run begins at the first action, and the From modes begin at the start action if there is one.
  // Plain StepInto and StepOver do not set the next action here.
  switch (AMode) {
    case TStepMode::Run:
      FTargetRunner->TrySetNextActionToFirstAction();
      break;
    case TStepMode::RunFrom:
    case TStepMode::StepIntoFrom:
    case TStepMode::StepOverFrom:
      if (startAction) FTargetRunner->SetNextAction(list->FindActionByOriginalID(startAction->GetOriginalActionID()));
      break;
    default:
      break;
  }

  // Failures while filling parameters, and later while copying them out, become
  // ETargetParameterException, which sets them apart from errors raised by the run itself.
  try {
    InternalFillParamsForTarget(list, AParamValues);
  } catch (const Exception& e) {
    throw ETargetParameterException(e.Message());
  }

  // Just the two step-into modes ask the stepper for an initial mode; the step-over modes pass
  // None, as Run does.
  const TSteppingMode steppingMode = AMode == TStepMode::StepIntoFrom || AMode == TStepMode::StepInto
                                         ? TSteppingMode::SteppingInto
                                         : TSteppingMode::None;
  AStepper->ProcessCommands(FTargetRunner->GetDebugTarget(), steppingMode, startAction);

  // Out values are copied back only after a run that was neither stopped nor failed, so the
  // caller's variables are left alone otherwise.
  if (FTargetRunner->GetStepState()->GetBuildStopped() || !FTargetRunner->GetRunResult()) return false;
  try {
    return InternalUpdateOutParamsFromTarget(list, AParamValues);
  } catch (const Exception& e) {
    throw ETargetParameterException(e.Message());
  }
}

// ---- Parameters ---------------------------------------------------------------------------------------------

namespace {
// These types cannot be read from empty text, so a blank value needs a neutral one in its place.
bool IsTypedParameter(TTargetParamType type) {
  return type == TTargetParamType::paInteger || type == TTargetParamType::paFloat ||
         type == TTargetParamType::paDateTime || type == TTargetParamType::paBoolean;
}

// Conversions follow the engine's fixed format settings, so a value reads the same on every machine.
Variant ConvertParameterText(TTargetParamType type, const String& text) {
  // Text that does not parse raises; the caller reports it with the parameter's name and rethrows.
  // paString leaves the switch and returns the text unchanged.
  switch (type) {
    case TTargetParamType::paInteger:
      return Variant(StrToInt(text));
    case TTargetParamType::paFloat:
      return Variant(StrToFloat(text, FormatSettings()));
    case TTargetParamType::paBoolean:
      return Variant(StrToBool(text));
    case TTargetParamType::paDateTime:
      return VarFromDateTime(StrToDateTime(text));
    case TTargetParamType::paString:
      break;
  }
  return Variant(text);
}
}  // namespace

// Prepares the parameters in three steps: typed ones without a default get a neutral one, all are
// reset, and then AValues is laid over them. The order matters, as a reset after the last step
// would undo the values passed in.
bool TTargetDependencyRunner::InternalFillParamsForTarget(const Ref<ITarget>& AList,
                                                          const Ref<ITargetParamValueList>& AValues) {
  Ref<ITargetParametersCollection> params = AList->GetParameters();
  if (!params) return true;
  for (const Ref<ITargetParameter>& p : params->ToList()) {
    // A default that the list brings along is kept. The neutral text is written to the list being
    // run, which may be the original.
    if (!p->GetDefaultValue().empty()) continue;
    switch (p->GetVariableType()) {
      case TVariableType::btInteger:
      case TVariableType::btDouble:
      case TVariableType::btDateTime:
        p->SetDefaultValue(u"0");
        break;
      case TVariableType::btBoolean:
        p->SetDefaultValue(u"false");
        break;
      default:
        break;
    }
  }

  const Ref<IZCProject> project = FTargetRunner->GetProject();
  const TVariableExpanderFunc expand = [project](bool defaults, const Ref<IVariableNameSpace>& nameSpace,
                                                 const Ref<IVariableAntiRecursion>& antiRecursion,
                                                 const String& value, bool raiseExceptions) {
    return defaults ? TExpressionExpander::ExpandExpressionDefault(project, nameSpace, value, antiRecursion,
                                                                   raiseExceptions)
                    : TExpressionExpander::ExpandExpression(project, nameSpace, value, antiRecursion,
                                                            raiseExceptions);
  };
  try {
    params->ResetVariables(expand, Make<TVariableAntiRecursion>(), true, TVariableScopes{}, true);
  } catch (const Exception& e) {
    SendMessage(Format(u"Error : Resetting Parameters : [%s]", {e.Message()}), TStatusTag::Error);
    throw;
  }
  // Without passed values, the parameters keep what the reset gave them.
  if (!AValues) return true;

  const TTargetParamValues values = AValues->ToList();
  for (const Ref<ITargetParameter>& p : params->ToList()) {
    const String name = p->GetName();
    Ref<ITargetParamValue> value;
    // The first value with the name wins. A value that names no parameter is ignored, and a
    // parameter without a value keeps its reset state.
    for (const Ref<ITargetParamValue>& each : values)
      if (each && each->GetVariableName() == name) {  // exact: "version" is not "Version"
        value = each;
        break;
      }
    if (!value) continue;
    String text = Trim(value->GetValue());
    // Blank text means zero or false for a typed parameter but "not given" for the others: "  "
    // sets a paInteger parameter to 0, while a paString parameter keeps its default.
    if (text.empty()) {
      if (!IsTypedParameter(p->GetParamType())) continue;
      text = p->GetParamType() == TTargetParamType::paBoolean ? u"false" : u"0";
    }
    try {
      // Expanded in the runner's namespace, not among the list's own parameters, and before the
      // conversion, so an expression can supply a number or a date.
      text = TExpressionExpander::ExpandExpression(project, FTargetRunner->GetVariableNamespace(), text, true);
      // Comes after the expansion, so that tokens brought in by expanded variables become line
      // breaks too.
      text = StringReplaceAll(text, CRLFToken, u"\r\n");
      if (text.empty()) continue;
      p->SetAsVariant(ConvertParameterText(p->GetParamType(), text));

      // The one text used for both the change message and the log line. It is empty for passwords
      // and for values that have no string form.
      const String shown = p->GetIsPassword() || !p->CanConvertToString() ? String() : VarToStr(p->GetAsVariant());
      Ref<IZCApplicationInstance> app = FTargetRunner->SafeApplicationInstance();
      if (Ref<IMessageChannel> channel = app ? app->GetVariableMessageChannel() : nullptr)
        channel->GetQueue().PostMessage(TCoreVariableChangeMessage::Create(name, Variant(shown), p->GetVariableScope(),
                                                                           false, channel->GetOwnerID()));
      SendMessage(Format(u"Parameter: [%s] = [%s]", {name, shown}), TStatusTag::Information);
    } catch (const Exception& e) {
      SendMessage(Format(u"Error : Setting Parameter [%s] - [%s]", {name, e.Message()}), TStatusTag::Error);
      throw;
    }
  }
  return true;
}

// Copies parameters of the finished list to variables of the runner's namespace, the one the input
// values were expanded in. A failure does not end the loop: each one is reported, and the result
// is false if there was at least one.
bool TTargetDependencyRunner::InternalUpdateOutParamsFromTarget(const Ref<ITarget>& AList,
                                                                const Ref<ITargetParamValueList>& AValues) {
  if (!AValues) return true;
  bool result = true;
  Ref<ITargetParametersCollection> params = AList->GetParameters();
  for (const Ref<ITargetParamValue>& value : AValues->ToList()) {
    if (!value) continue;
    const String outName = value->GetOutVariableName();
    // A value without an out name is input only.
    if (outName.empty()) continue;
    String reason = u"An unknown error occurred.";
    bool set = false;
    Ref<IVariableNameSpace> target = FTargetRunner->GetVariableNamespace();
    if (!target) {
      reason = u"Failed to retrieve the Action List runners namespace.";
    } else {
      Variant copied = Null();
      bool secret = false;
      // The two names belong to different sides: with variable name "Count" and out name "Total",
      // the list's parameter Count is copied to the runner's variable Total.
      const String paramName = value->GetVariableName();
      if (params && params->IsVariableDefined(paramName)) {
        Ref<IVariable> p = params->GetVariable(paramName);
        copied = p ? p->GetAsVariant() : Null();
        secret = p && p->GetIsPassword();
      } else {
        reason = Format(u"[%s] does not exist in [%s] namespace.", {paramName, AList->GetListName()});
      }
      // Out variables must already exist in the namespace; this code does not create them.
      if (target->IsVariableDefined(outName)) {
        target->SetVariableValue(outName, copied);
        set = true;
        // The text is masked if either side is a password, so copying a secret into an ordinary
        // variable, or the reverse, does not print it.
        if (Ref<IVariable> out = target->ResolveVariable(outName)) secret = secret || out->GetIsPassword();
        // A password copied out is hidden, as the parameter message hides it.
        const String shown = secret ? String(u"*****") : VarIsNull(copied) ? String(u"_UnableToConvert_") : VarToStr(copied);
        SendMessage(Format(u"Out variable [%s] was set to [%s].", {outName, shown}), TStatusTag::Success);
      } else {
        reason = Format(u"[%s] does not exist in [%s] namespace.", {outName, target->GetName()});
      }
    }
    if (!set) {
      SendMessage(Format(u"Unable to set out variable [%s]. %s", {outName, reason}), TStatusTag::Error);
      // StepTarget returns this false to DoTargetRun, which then drops the remaining dependencies.
      result = false;
    }
  }
  return result;
}

}  // namespace Kestrix
