/*
 * Runs another action list of the project as a single step of the current one. Execute looks the
 * list up by its stored id, sets up a dependency runner for it and has the caller's stepper drive
 * that runner. The values for the list's parameters live in FParamValues; the name=value lines in
 * FParameters only fill it when an older file is loaded. FRunner is set only during a run and is
 * guarded by FRunnerLock, because StopSignalled and GetCanTerminate use it to reach the running
 * list. However the run ends, its finish step restores the parameters' parent namespace and
 * releases the runner.
 */
#include "Core/Actions/Kestrix.Core.Actions.RunActionListAction.h"

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Control.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.DependencyRunner.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.h"
#include "Core/Stepping/Kestrix.Core.Stepping.TargetState.h"
#include "Core/Variables/Kestrix.Core.Variables.TargetParamValues.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace Kestrix {

// Both lists exist from the start, so the other methods use them without a null check.
TRunActionListAction::TRunActionListAction()
    : FParameters(std::make_unique<TStringList>()), FParamValues(Make<TTargetParamValueList>()) {}

TRunActionListAction::~TRunActionListAction() = default;

// A null value just empties the list.
void TRunActionListAction::SetParameters(TStrings* value) {
  FParameters->Clear();
  if (value) FParameters->AddStrings(*value);
}

void TRunActionListAction::GetChildren(const TSerializeChildProc& proc) {
  TZCAction::GetChildren(proc);
  // An empty value list is not written as a child at all; loading then keeps the one made by the
  // constructor.
  if (FParamValues->GetCount() > 0)
    if (Ref<ISerializable> s = Supports<ISerializable>(FParamValues)) proc(s);
}

void TRunActionListAction::AddChildObject(const Ref<ISerializable>& child) {
  // The loaded list replaces the current one as a whole, with no merging. Any other child goes to
  // the base class.
  if (Ref<ITargetParamValueList> values = Supports<ITargetParamValueList>(child)) {
    FParamValues = values;
    return;
  }
  TZCAction::AddChildObject(child);
}

void TRunActionListAction::Loaded() {
  TZCAction::Loaded();
  // Without this return, the Clear below would wipe the values that a newer file has just
  // delivered through AddChildObject.
  if (FParameters->Count() == 0) return;
  // An older file: the values come from the name=value lines, which are not written again.
  FParamValues->Clear();
  for (Integer i = 0; i < FParameters->Count(); ++i)
    FParamValues->AddParamValue(FParameters->Names(i), FParameters->ValueFromIndex(i));
  // Emptied once converted, so a second Loaded returns early and does not overwrite values edited
  // since.
  FParameters->Clear();
}

// Tries the action's own project first and the running context's project second. Returns null when
// there is no project, when it has no lists or when the id is unknown, so callers must check.
Ref<ITarget> TRunActionListAction::FindList(const String& id) {
  Ref<IZCProject> project = GetProject();
  if (!project) {
    if (Ref<IZCActionContext> context = GetActionContext()) project = context->GetProject();
  }
  if (!project || !project->GetActionLists()) return nullptr;
  return project->GetActionLists()->GetListByTargetID(id);
}

void TRunActionListAction::SetActionListByName(const String& name) {
  Ref<IZCProject> project = GetProject();
  if (!project) throw Exception(u"The Run Action List action has no project");
  Ref<ITarget> list = project->GetActionLists() ? project->GetActionLists()->GetListByName(name) : nullptr;
  if (!list) {
    SendMessage(u"Unable to find Action List: " + name, TStatusTag::Error);
    throw Exception(u"Unable to find Action List: " + name);
  }
  // The id is stored and not the name, so the link holds when the list is renamed later.
  FActionListID = list->GetTargetID();
  SendMessage(u"Set Action List to: " + name, TStatusTag::Information);
}

void TRunActionListAction::SetErrorsInfo(const String& errors, const String& errorActionDescription) {
  // Both texts change under one lock, so that neither getter reads a string while it is being
  // written.
  std::lock_guard<std::mutex> hold(FErrorsLock);
  FErrors = errors;
  FErrorActionDescription = errorActionDescription;
}

String TRunActionListAction::GetErrors() {
  std::lock_guard<std::mutex> hold(FErrorsLock);
  return FErrors;
}

String TRunActionListAction::GetErrorActionDescription() {
  std::lock_guard<std::mutex> hold(FErrorsLock);
  return FErrorActionDescription;
}

bool TRunActionListAction::GetCanTerminate() {
  std::lock_guard<std::mutex> hold(FRunnerLock);
  // Outside a run there is nothing to terminate, so the answer is false.
  if (!FRunner) return false;
  Ref<ISteppingTargetState> state = FRunner->GetDebugTarget()->GetStepState();
  return state && state->CanTerminateAction();
}

void TRunActionListAction::StopSignalled() {
  // The base call comes first. A stop that arrives before Execute has set FRunner finds no runner
  // below, and the IsStopSignalled check in Execute then keeps the list from starting.
  TZCAction::StopSignalled();
  std::lock_guard<std::mutex> hold(FRunnerLock);
  if (FRunner) FRunner->GetDebugTarget()->InteruptWithStop();
}

std::unique_ptr<TStringList> TRunActionListAction::GetDefinedVariables() {
  auto list = std::make_unique<TStringList>();
  for (const Ref<ITargetParamValue>& value : FParamValues->ToList()) list->Add(value->GetVariableName());
  return list;
}

String TRunActionListAction::GetFormattedDescription() {
  // With no id, or one that is not found, the brackets are shown empty and nothing is raised.
  Ref<ITarget> list = FActionListID.empty() ? nullptr : FindList(FActionListID);
  return GetActionName() + u" [ " + (list ? list->GetListName() : String()) + u" ]";
}

void TRunActionListAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  list->Add(u"ActionListID=Action List");
  list->Add(u"Parameters=Action List Parameters");
}

void TRunActionListAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  list->Add(u"ActionListID=The name of the Action List to run");
  list->Add(u"Parameters=Sets the Action List parameters to specific values");
}

void TRunActionListAction::DoInternalSearch(
    const std::function<bool(const String& text)>& matches,
    const std::function<void(const String& propertyPath, const String& value)>& found) {
  for (const Ref<ITargetParamValue>& value : FParamValues->ToList())
    if (matches(value->GetValue())) found(u"Parameter.Value", value->GetValue());
}

void TRunActionListAction::DoInternalReplace(const String& propertyPath, const String& oldText,
                                             const String& newText, bool ignoreCase) {
  // Accepts only the path that DoInternalSearch reports, Parameter.Value, in any letter case;
  // other paths are ignored.
  const size_t dot = propertyPath.find(u'.');
  if (dot == String::npos || !SameText(propertyPath.substr(0, dot), u"Parameter") ||
      !SameText(propertyPath.substr(dot + 1), u"Value"))
    return;
  for (const Ref<ITargetParamValue>& value : FParamValues->ToList()) {
    const String text = value->GetValue();
    // Compares the whole value, not a part of it: with oldText "abc", a value "abcd" stays as it
    // is. Each parameter whose value matches is changed, since the path does not say which one was
    // found.
    if (ignoreCase ? AnsiSameText(text, oldText) : text == oldText) value->SetValue(newText);
  }
}

void TRunActionListAction::RenameVariableReference(TStrings* pairs) {
  // Each pair is old=new. Only the output variable names are renamed here; the parameter values
  // are left alone.
  for (const Ref<ITargetParamValue>& value : FParamValues->ToList())
    for (Integer i = 0; i < pairs->Count(); ++i)
      if (SameText(value->GetOutVariableName(), pairs->Names(i))) value->SetOutVariableName(pairs->ValueFromIndex(i));
}

bool TRunActionListAction::Execute() {
  if (FActionListID.empty()) {
    SendMessage(u"No Action List selected", TStatusTag::Error);
    return false;
  }
  Ref<IZCActionContext> context = GetActionContext();
  if (!context) throw Exception(u"The Run Action List action runs only in an action list");
  const bool async = context->GetIsAsync();
  if (!GetProject() || !context->GetProject()) throw Exception(u"The Run Action List action has no project");
  Ref<ITarget> list = GetProject()->GetActionLists()->GetListByTargetID(FActionListID);
  if (!list) {
    SendMessage(u"Action List : " + FActionListID + u" not found in project!", TStatusTag::Error);
    return false;
  }
  if (!list->GetRootAction() || !list->GetRootAction()->GetFirstExcutableChildAction()) {
    SendMessage(u"Action List Has No Actions", FFailIfActionListEmpty ? TStatusTag::Error : TStatusTag::Information);
    // By default an empty list counts as success with an information message; with
    // FFailIfActionListEmpty set it is an error and the action fails.
    return !FFailIfActionListEmpty;
  }
  Ref<IStepper> stepper = context->GetStepper();
  Ref<ITargetsRunning> running = context->GetRunningList();
  if (!running) throw Exception(u"The Run Action List action has no list of running action lists");
  // The condition covers both flags: a reset or an asynchronous run passes no chain, and only a
  // synchronous run without reset shares the caller's.
  Ref<ITargetDependencyChain> chain = FResetDependencyChain || async ? nullptr : context->GetDependencyChain();
  Ref<ITargetParametersCollection> parameters = list->GetParameters();
  // The parameters belong to the list and outlive this run, so their parent is remembered here and
  // put back by finish.
  Ref<IVariableNameSpace> savedParent = parameters ? parameters->GetParentNamespace() : nullptr;

  bool result = false;
  Ref<ITargetDependencyRunner> runner;
  // Called on every way out from here on. The errors are read before the runner is detached from
  // its project, and only for a run that did not succeed. A list that had no parent namespace gets
  // the project's variables as its parent.
  auto finish = [&] {
    if (parameters) parameters->SetParentNamespace(savedParent ? savedParent : GetProject()->GetVariables());
    if (runner && !result) SetErrorsInfo(runner->GetErrors(), runner->GetErrorActionDescription());
    std::lock_guard<std::mutex> hold(FRunnerLock);
    if (FRunner) FRunner->SetProject(nullptr);
    FRunner = nullptr;
  };
  try {
    {
      // Held through the whole setup, so StopSignalled meets either no runner or a fully
      // configured one.
      std::lock_guard<std::mutex> hold(FRunnerLock);
      auto made = Make<TTargetDependencyRunner>(context->GetApplicationInstance(), stepper, running,
                                                GetVariableNameSpace(), chain, Ref<IZCAction>(this));
      runner = Ref<ITargetDependencyRunner>(made.get());
      runner->SetProject(context->GetProject());
      runner->SetIsAsync(async);
      // Breakpoints stay off in an asynchronous run even when the context enables them.
      runner->SetEnableBreakPoints(context->GetEnableBreakPoints() && !async);
      runner->SetTarget(list);
      // One level deeper than the caller: a context at depth 2 gives the called list depth 3.
      runner->SetCallDepth(context->GetCallDepth() + 1);
      runner->SetParamValues(FParamValues);
      runner->SetSyncMethod([this](const TSynchronizeMethod& method) { Synchronize(method); });
      FRunner = runner;
    }
    // A stop that came while the runner was made: nothing runs.
    if (!IsStopSignalled()) {
      SendMessage(u"Running Action List : " + list->GetListName(), TStatusTag::Information);
      try {
        stepper->ProcessCommands(runner->GetDebugTarget(), stepper->GetStepMode(), nullptr);
      } catch (const ETargetParameterException& e) {
        // Lets messages still queued from the list come out first, so that the error line follows
        // them.
        TMessagingControl::WaitUntilDrained();
        SendMessage(u"Error running Action List : " + e.Message(), TStatusTag::Error);
        finish();
        // A parameter error makes the action fail with a message; other exceptions are raised
        // again and pass through the outer handler, which calls finish.
        return false;
      } catch (const Exception&) {
        TMessagingControl::WaitUntilDrained();
        throw;
      }
      Ref<ISteppingTargetState> state = runner->GetDebugTarget()->GetStepState();
      // A stopped run counts as a success here whatever its run result, so a stop is not reported
      // as a failure of this action and no errors are kept for it.
      result = (state && state->GetBuildStopped()) || runner->GetDebugTarget()->GetRunResult();
      Sleep(50);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return result;
}

KX_REGISTER_CLASS(TRunActionListAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.target.execute");
  c.Attribute<SerializeAsAliasAttribute>(u"action.actionlist.run");
  c.Property(u"ActionListID", &T::FActionListID);
  // Still readable for older files but never written; Loaded moves its lines into the parameter
  // values.
  c.Property(u"Parameters", &T::GetParameters, &T::SetParameters).Stored(false);
  c.Property(u"FailIfActionListEmpty", &T::FFailIfActionListEmpty).Default(false);
  c.Property(u"ResetDependencyChain", &T::FResetDependencyChain).Default(false);
  c.Method(u"SetActionListByName", &T::SetActionListByName, {u"Name"});
}
KX_ACTION_CLASS(TRunActionListAction, {.ActionName = u"Run Action List", .Keywords = u"Call"});

void RegisterRunActionListAction() { ActionService()->RegisterAction(u"Flow Control", ActionClassOf<TRunActionListAction>(), u"RUNACTIONLIST"); }

namespace {
// Kept out of RegisterRunActionListAction because script methods must be registered again for each
// scripting service, while the action type is registered once.
void RegisterRunActionListScriptMethods() {
  CoreScriptingService()->RegisterMethod(ClassInfo<TRunActionListAction>(), u"SetActionListByName", String());
}
}  // namespace
KX_STARTUP_SCRIPTING_STEP(TStartupStep::CoreActions, RegisterRunActionListScriptMethods);

}  // namespace Kestrix
