/*
 * Runs another project as one action of a host project. Execute expands the file name, refuses a
 * project that is already running further up, loads the file, passes variables in, runs one action
 * list through a dependency runner and copies counters, variables and errors back. What one
 * execution holds lives in a TRun that the private steps hand along, and EndRun releases it on
 * success, failure and exception alike. The order of the steps matters: ids are renewed before the
 * lists run, the included variables are reset before parameter values are set, and results are
 * taken back before EndRun drops the application. The current runner is shared with StopSignalled
 * and TerminateAction under FRunnerLock, the error texts with their getters under FErrorsLock.
 */
#include "Core/Actions/Kestrix.Core.Actions.IncludeProjectAction.h"

#include <filesystem>

#include "Core/Actions/Kestrix.Core.Actions.ExportLogAction.h"
#include "Core/Actions/Kestrix.Core.Actions.ImageManager.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.Application.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Control.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.DependencyRunner.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.h"
#include "Core/Stepping/Kestrix.Core.Stepping.TargetState.h"
#include "Core/Variables/Kestrix.Core.Variables.TargetParamValues.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

constexpr const char16_t* cRecursion =
    u"Recursion detected, a project cannot include itself. Use Run Action List to run a different target.";

bool IsBlank(const String& text) { return Trim(text).empty(); }

// The file as the system sees it: links followed, "." and ".." gone; the text itself when that fails.
std::string Canonical(const String& fileName) {
  // With an error code weakly_canonical reports failure instead of throwing, and it accepts a path
  // whose last parts do not exist, so a missing file still gets a comparable name.
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(ToUTF8(fileName), ec);
  return ec ? ToUTF8(fileName) : p.string();
}

// Parent first, then its children in order. A null action is accepted, so callers pass a list's
// root action without checking it.
void ForEachAction(const Ref<IZCAction>& action, const std::function<void(const Ref<IZCAction>&)>& f) {
  if (!action) return;
  f(action);
  for (Integer i = 0; i < action->GetChildActionCount(); ++i) ForEachAction(action->GetChildAction(i), f);
}

// Text that does not read as a boolean counts as false.
bool TextToBool(const Variant& value) { return StrToBoolDef(VarToStr(value), false); }

// Gives 0 when there is no namespace, when the variable is not defined and when its text is not an
// integer, so callers cannot tell these cases from a real 0.
Integer IntegerOf(const Ref<IVariableNameSpace>& ns, const String& name) {
  return ns && ns->IsVariableDefined(name) ? StrToIntDef(VarToStr(ns->GetVariableValue(name)), 0) : 0;
}

// Writes only to a variable that already exists; a missing one is passed over silently rather than
// created.
void SetInteger(const Ref<IVariableNameSpace>& ns, const String& name, Integer value) {
  if (ns && ns->IsVariableDefined(name)) ns->SetVariableValue(name, Variant(value));
}

void SetIfDefined(const Ref<IVariableNameSpace>& ns, const String& name, const Variant& value) {
  if (ns && ns->IsVariableDefined(name)) ns->SetVariableValue(name, value);
}

// Every case-insensitive occurrence of what in text becomes with.
String ReplaceAllText(const String& text, const String& what, const String& with) {
  // An empty search text would match at the same position for ever, since from would not move on.
  if (what.empty()) return text;
  const String lower = AnsiLowerCase(text), lowerWhat = AnsiLowerCase(what);
  String out;
  size_t from = 0;
  // Matches are found in the lowered copy but cut from the original, so the text between them
  // keeps its case. With "a%X%b%x%", "%x%" and "%y%": the first match at 1 gives "a%y%" and from
  // 4, the second at 5 gives "a%y%b%y%" and from 8, where the search ends. Inserted text is not
  // searched again.
  for (size_t at = lower.find(lowerWhat); at != String::npos; at = lower.find(lowerWhat, from)) {
    out += text.substr(from, at - from) + with;
    from = at + what.size();
  }
  return out + text.substr(from);
}

// Dependencies, Run Action List calls and list exports follow the lists' ids through map (from=to lines); an id
// that is not in the map becomes empty.
void RemapListReferences(const Ref<ITargetCollection>& lists, TStringList& map) {
  // GiveFreshIds passes old=new lines and RestoreIds passes new=old lines, so the same walk serves
  // both directions.
  const auto mapped = [&map](const String& id) {
    const Integer at = map.IndexOfName(id);
    return at < 0 ? String() : map.ValueFromIndex(at);
  };
  for (Integer i = 0; i < lists->GetCount(); ++i) {
    Ref<ITarget> list = lists->GetListByIndex(i);
    if (Ref<ITargetDependencies> deps = list->GetDependencies())
      for (const Ref<ITargetDependency>& d : TTargetDependencyList(deps->GetItems())) d->SetTargetID(mapped(d->GetTargetID()));
    ForEachAction(list->GetRootAction(), [&](const Ref<IZCAction>& a) {
      if (Ref<IZCRunActionListAction> call = Supports<IZCRunActionListAction>(a))
        call->SetActionListID(mapped(call->GetActionListID()));
      // An export holds a list id worth mapping only when it exports an action list; with another
      // kind of fragment its id is left as it is.
      if (Ref<IZCExportLogFragment> e = Supports<IZCExportLogFragment>(a))
        if (e->GetExportFragment() == TExportFragment::expActionList) e->SetActionListID(mapped(e->GetActionListID()));
    });
  }
}

}  // namespace

// What one Execute holds from opening the included project to its end.
struct TCustomIncludeProjectAction::TRun {
  Ref<IZCActionContext> Context;
  Ref<IZCApplicationInstance> Host;
  Ref<IStepper> Stepper;
  // The project path after expansion, as used for loading and in messages.
  String FileName;
  Ref<IZCApplicationInstance> App;
  Ref<IZCProject> Project;
  // Decides how EndRun gives the project up: through the stepper's ReleaseProject when set, else
  // by closing the application created here.
  bool OpenedByStepper = false;
  // Set once GiveFreshIds has replaced the ids; without it RestoreIds does nothing.
  bool FreshIds = false;
  TStringList IdMap;  // new=old
  // Values for parameters that the action list declares itself; StartRun hands them to the runner.
  Ref<ITargetParamValueList> ParamValues = Make<TTargetParamValueList>();
  // The remaining parameters, already expanded, waiting for SetIncludedVariables to write them
  // into the included project's namespace.
  Ref<TProjectParameterCollection> TempParams = Make<TProjectParameterCollection>();
  // The flags as the host's action sees them, read early and written into the included project
  // after its variables have been reset.
  bool IsConsole = false, IsAutoBuild = false, IsInteractiveBuild = false;
  // Variables of the included project whose place was taken by proxies of host variables. They
  // must go back once the proxies are removed; whoever puts them back clears the list, so it
  // happens once.
  TVariableList Displaced;
  Ref<ITarget> List;  // the list that ran
  Ref<ITargetDependencyRunner> Runner;
};

// The collection exists from the start, and AddChildObject replaces it only with another one, so
// the loops over FParams do not check for null.
TCustomIncludeProjectAction::TCustomIncludeProjectAction() : FParams(Make<TProjectParameterCollection>()) {
  SetCanTerminate(false);
}

TCustomIncludeProjectAction::~TCustomIncludeProjectAction() = default;

// ---- Properties and design-time answers ------------------------------------------------------------------

void TCustomIncludeProjectAction::StoreErrors(const String& errors, const String& description) {
  // Both texts change under the lock that the two getters take.
  std::lock_guard<std::mutex> hold(FErrorsLock);
  FErrors = errors;
  FErrorActionDescription = description;
}

// Errors kept from the included run win over the base class's answer. The inner block ends before
// the base is called, so FErrorsLock is not held during that call.
String TCustomIncludeProjectAction::GetErrors() {
  {
    std::lock_guard<std::mutex> hold(FErrorsLock);
    if (!FErrors.empty()) return FErrors;
  }
  return TZCAction::GetErrors();
}

String TCustomIncludeProjectAction::GetErrorActionDescription() {
  {
    std::lock_guard<std::mutex> hold(FErrorsLock);
    if (!FErrorActionDescription.empty()) return FErrorActionDescription;
  }
  return TZCAction::GetErrorActionDescription();
}

String TCustomIncludeProjectAction::GetFormattedDescription() {
  if (FRunActionList.empty()) return GetActionName() + u" - [ " + FProjectFile + u" ]";
  return GetActionName() + u" - [ " + FProjectFile + u" : " + FRunActionList + u" ]";
}

void TCustomIncludeProjectAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line : {u"[Include Project]", u"ProjectFile=Project File",
                               u"ShareHostVariableNameSpace=Share Host Variable NameSpace",
                               u"FailIfUndefinedVars=Fail if Undefined Variables", u"RunActionList=Run Action List",
                               u"Parameters=Set Variables"})
    list->Add(line);
}

void TCustomIncludeProjectAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line : {
           u"ProjectFile=The Lumacron Project File to include",
           u"ShareHostVariableNameSpace=Specifies that the host project and the Included project will share one "
           u"variable namespace",
           u"FailIfUndefinedVars=The action will fail if any variables to be set do not exist in the included "
           u"project. Otherwise, a warning will be shown but the project will execute.",
           u"RunActionList=Only run the selected Action List of the specified project",
           u"Parameters=If the variables namespace is not shared, it is possible to define individual variables to "
           u"set in the included project. Specify the name of any variables in the included project, and the "
           u"values to set them to.",
       })
    list->Add(line);
}

// Parameters are offered as child objects after the base class's own; AddChildObject is the way
// back in.
void TCustomIncludeProjectAction::GetChildren(const TSerializeChildProc& proc) {
  TZCAction::GetChildren(proc);
  for (Integer i = 0; i < FParams->Count(); ++i)
    if (Ref<ISerializable> s = Supports<ISerializable>(FParams->GetParamByIndex(i))) proc(s);
}

// A whole collection takes the place of the current one, so parameters added before it are no
// longer held here, while a single parameter is appended. Everything else is left to the base
// class.
void TCustomIncludeProjectAction::AddChildObject(const Ref<ISerializable>& child) {
  if (Ref<IProjectParameterCollection> collection = Supports<IProjectParameterCollection>(child)) {
    FParams = collection;
    return;
  }
  if (Ref<IProjectParameter> parameter = Supports<IProjectParameter>(child)) {
    FParams->Add(parameter);
    return;
  }
  TZCAction::AddChildObject(child);
}

// Adds to params without removing what is there. The first "=" splits a line, so "Path=a=b" gives
// the name Path and the value "a=b". The lines "A=1" and "text" give one parameter A whose value
// ends as "text"; a line without "=" at the very start has no parameter to go to and is ignored.
void TCustomIncludeProjectAction::ApplyLines(const TStrings& lines, const Ref<IProjectParameterCollection>& params) {
  Ref<IProjectParameter> last;
  for (Integer i = 0; i < lines.Count(); ++i) {
    const String line = lines.Strings(i);
    const size_t eq = line.find(u'=');
    if (eq == String::npos) {
      // A line without "=" is the value of the parameter before it.
      if (last) last->SetValue(line);
      continue;
    }
    Ref<TProjectParameter> p = Make<TProjectParameter>();
    if (eq + 1 < line.size()) {
      p->SetName(line.substr(0, eq));
      p->SetValue(line.substr(eq + 1));
    }
    last = Ref<IProjectParameter>(p.get());
    params->Add(last);
  }
}

TStrings* TCustomIncludeProjectAction::GetParameters() {
  if (!FParametersView) FParametersView = std::make_unique<TStringList>();
  for (Integer i = 0; i < FParams->Count(); ++i) {
    Ref<IProjectParameter> p = FParams->GetParamByIndex(i);
    FParametersView->Add(p->GetName() + u"=" + p->GetValue());
  }
  // The action keeps ownership of the list, and the pointer is no longer valid after Loaded has
  // dropped the view.
  return FParametersView.get();
}

void TCustomIncludeProjectAction::SetParameters(TStrings* value) {
  if (!FParametersView) FParametersView = std::make_unique<TStringList>();
  if (value) ApplyLines(*value, FParams);
}

// Lines still held in the view become parameters here. The view is then dropped, so another call
// finds nothing to apply.
void TCustomIncludeProjectAction::Loaded() {
  TZCAction::Loaded();
  if (!FParametersView) return;
  ApplyLines(*FParametersView, FParams);
  FParametersView.reset();
}

String TCustomIncludeProjectAction::GetProjectFileName() { return ExpandExpression(FProjectFile, false); }

// Looks at parameter values only. The path it reports is the one DoInternalReplace accepts; it
// does not say which parameter matched.
void TCustomIncludeProjectAction::DoInternalSearch(
    const std::function<bool(const String& text)>& matches,
    const std::function<void(const String& propertyPath, const String& value)>& found) {
  for (Integer i = 0; i < FParams->Count(); ++i) {
    const String value = FParams->GetParamByIndex(i)->GetValue();
    if (matches(value)) found(u"Parameter.Value", value);
  }
}

void TCustomIncludeProjectAction::DoInternalReplace(const String& propertyPath, const String& oldText,
                                                    const String& newText, bool ignoreCase) {
  // Anything but "Parameter.Value", compared without case, is not a path of this action and is
  // left alone.
  const size_t dot = propertyPath.find(u'.');
  if (dot == String::npos || !SameText(propertyPath.substr(0, dot), u"Parameter") ||
      !SameText(propertyPath.substr(dot + 1), u"Value"))
    return;
  for (Integer i = 0; i < FParams->Count(); ++i) {
    Ref<IProjectParameter> p = FParams->GetParamByIndex(i);
    const String value = p->GetValue();
    // The whole value must equal oldText: searching for "b" leaves "abc" unchanged. As the path
    // names no single parameter, each one holding that value is changed.
    if (ignoreCase ? AnsiSameText(value, oldText) : value == oldText) p->SetValue(newText);
  }
}

// Takes old=new lines and applies them in turn to names, values and out variable names. Later
// pairs see the result of earlier ones, so with A=B followed by B=C a reference to A ends as C.
void TCustomIncludeProjectAction::RenameVariableReference(TStrings* pairs) {
  for (Integer i = 0; i < FParams->Count(); ++i) {
    Ref<IProjectParameter> p = FParams->GetParamByIndex(i);
    for (Integer j = 0; j < pairs->Count(); ++j) {
      const String oldName = pairs->Names(j), newName = pairs->ValueFromIndex(j);
      if (SameText(p->GetName(), oldName)) p->SetName(newName);
      // The delimiters are part of the search, so renaming A changes "%A%" and "$(A)" but not
      // "%AB%" or a plain A in the text.
      String value = ReplaceAllText(p->GetValue(), u"%" + oldName + u"%", u"%" + newName + u"%");
      p->SetValue(ReplaceAllText(value, u"$(" + oldName + u")", u"$(" + newName + u")"));
      if (SameText(p->GetOutVariableName(), oldName)) p->SetOutVariableName(newName);
    }
  }
}

// ---- Stop and terminate ----------------------------------------------------------------------------------

void TCustomIncludeProjectAction::StopSignalled() {
  TZCAction::StopSignalled();
  // Held until the stop has been passed on, because EndRun clears FRunner under the same lock and
  // must not do so between the check and the call.
  std::lock_guard<std::mutex> hold(FRunnerLock);
  if (!FRunner) return;
  Ref<IStepperTarget> target = FRunner->GetDebugTarget();
  Ref<ISteppingTargetState> state = target->GetStepState();
  // Without a step state, or when the target cannot be stopped at this moment, the signal goes no
  // further than the base class.
  if (state && state->CanStop()) target->InteruptWithStop();
}

void TCustomIncludeProjectAction::TerminateAction() {
  TZCAction::TerminateAction();
  std::lock_guard<std::mutex> hold(FRunnerLock);
  if (!FRunner) return;
  Ref<IStepperTarget> target = FRunner->GetDebugTarget();
  Ref<ISteppingTargetState> state = target->GetStepState();
  if (!state) return;
  // Ends just the action now running inside the included project if that is possible, and
  // otherwise asks the whole run to stop.
  if (state->CanTerminateAction())
    target->InteruptWithTerminateAction();
  else if (state->CanStop())
    target->InteruptWithStop();
}

// ---- The run ----------------------------------------------------------------------------------------------

bool TCustomIncludeProjectAction::IncludesItself(const Ref<IZCApplicationInstance>& host, const String& fileName) {
  // Equal text answers without touching the file system.
  if (fileName == host->GetProjectFileName()) return true;
  // Also another spelling of the same file, a link to it, or a project further up that includes this one.
  const std::string target = Canonical(fileName);
  // Climbs from the host through its parents. If A includes B and B tries to include A, the host
  // is B and its parent A matches. Applications without a file name are passed over.
  for (Ref<IZCApplicationInstance> app = host; app; app = app->GetParent())
    if (!app->GetProjectFileName().empty() && Canonical(app->GetProjectFileName()) == target) return true;
  return false;
}

// Marks the lists as included by this action and gives them new ids for this run, then brings the
// references between them in line. RestoreIds is the reverse.
void TCustomIncludeProjectAction::GiveFreshIds(TRun& run) {
  Ref<ITargetCollection> lists = run.Project->GetActionLists();
  TStringList oldToNew;
  for (Integer i = 0; i < lists->GetCount(); ++i) {
    Ref<ITarget> list = lists->GetListByIndex(i);
    list->SetParentInstanceID(GetInstanceID());
    list->SetIsIncluded(true);
    list->SetRunInstance(GetRunCount() + 1);
    if (Ref<IZCAction> root = list->GetRootAction()) {
      root->ResetID();
      root->ResetBuildStatus();
    }
    // The old id has to be read before GenerateNewID overwrites it. If it was 1 and becomes 7,
    // IdMap gets "7=1" for the way back and oldToNew gets "1=7" for the references, so a
    // dependency on 1 now points to 7.
    const String oldID = list->GetTargetID();
    list->GenerateNewID();
    run.IdMap.Add(list->GetTargetID() + u"=" + oldID);
    oldToNew.Add(oldID + u"=" + list->GetTargetID());
  }
  lists->FixUpIds();
  // Set as soon as the ids differ and before the references are rewritten, so RestoreIds still
  // acts if that step throws.
  run.FreshIds = true;
  RemapListReferences(lists, oldToNew);
}

void TCustomIncludeProjectAction::RestoreIds(TRun& run) {
  if (!run.FreshIds) return;
  Ref<ITargetCollection> lists = run.Project->GetActionLists();
  for (Integer i = 0; i < lists->GetCount(); ++i) {
    Ref<ITarget> list = lists->GetListByIndex(i);
    list->SetParentInstanceID(GetInstanceID());
    list->SetIsIncluded(false);
    list->SetRunInstance(GetRunCount() + 1);
    if (Ref<IZCAction> root = list->GetRootAction()) root->RestoreID();
    // The list carries its new id at this point, which is the name side of IdMap; a list that is
    // not in the map keeps the id it has.
    const Integer at = run.IdMap.IndexOfName(list->GetTargetID());
    if (at >= 0) list->SetTargetID(run.IdMap.ValueFromIndex(at));
  }
  lists->FixUpIds();
  RemapListReferences(lists, run.IdMap);
  // A second call then returns at once instead of mapping ids that are already the old ones.
  run.FreshIds = false;
}

// Expands the parameters in the host's context and divides them: those the chosen action list
// declares go to ParamValues, the rest to TempParams. Returns false if an expansion failed, after
// trying the others so that each failure is logged.
bool TCustomIncludeProjectAction::SplitParameters(TRun& run) {
  Ref<ITargetParametersCollection> listParameters;
  if (!IsBlank(FRunActionList))
    if (Ref<ITarget> list = run.Project->GetActionLists()->GetListByName(FRunActionList))
      listParameters = list->GetParameters();
  if (FLogParameters && FParams->Count() == 0)
    SendMessage(u"No parameters set for included project.", TStatusTag::Information);
  bool ok = true;
  for (Integer i = 0; i < FParams->Count(); ++i) {
    Ref<IProjectParameter> p = FParams->GetParamByIndex(i);
    const String name = Trim(p->GetName());
    // A parameter without a name is skipped silently, here and in SetIncludedVariables.
    if (name.empty()) continue;
    try {
      const String expandedName = ExpandExpression(p->GetName(), true);
      const String value = ExpandExpression(p->GetValue(), true);
      if (listParameters && listParameters->ContainsVariable(name))
        run.ParamValues->AddParamValue(expandedName, value);
      else
        run.TempParams->Add(expandedName, value, p->GetOutVariableName());
      // Passwords show as asterisks in the log.
      if (FLogParameters)
        SendMessage(u"[" + p->GetName() + u"] set to [" + SafeExpandExpression(p->GetValue(), false) + u"]",
                    TStatusTag::Information);
    } catch (const Exception& e) {
      SendMessage(u"Error expanding variables in Parameter :" + name + u" : " + e.Message(), TStatusTag::Error);
      ok = false;
    }
  }
  return ok;
}

// Writes TempParams into the included project, but only to variables it already defines. An
// undefined one either ends the step at once, when FFailIfUndefinedVars is set, or costs a
// warning. An exception while setting one is logged and the rest are still tried, yet the result
// is false.
bool TCustomIncludeProjectAction::SetIncludedVariables(TRun& run) {
  Ref<IVariableNameSpace> ns = run.App->GetVariableNameSpace();
  bool result = true;
  for (Integer i = 0; i < run.TempParams->Count(); ++i) {
    Ref<IProjectParameter> p = run.TempParams->GetParamByIndex(i);
    const String name = Trim(p->GetName());
    if (name.empty()) continue;
    try {
      if (ns->IsVariableDefined(name)) {
        ns->SetVariableValue(name, Variant(p->GetValue()));
      } else if (FFailIfUndefinedVars) {
        SendMessage(u"Error - Variable : [" + name + u"] does not exist in the included project", TStatusTag::Error);
        return false;
      } else {
        SendMessage(u"Warning -  Variable : [" + name + u"] does not exist in the included project",
                    TStatusTag::Warning);
      }
    } catch (const Exception& e) {
      SendMessage(u"Error Setting Variable in Included project! : " + e.Message(), TStatusTag::Error);
      result = false;
    }
  }
  return result;
}

// Picks the list, prepares the runner and runs it. False means the list was not found; true only
// means nothing prevented the start, and whether the run succeeded is for the caller to read from
// the runner's target.
bool TCustomIncludeProjectAction::StartRun(TRun& run) {
  const String listName = ExpandExpression(FRunActionList, true);
  const bool steppingInto = run.Stepper && run.Stepper->GetStepMode() == TSteppingMode::SteppingInto;
  {
    // The runner is already visible to StopSignalled and TerminateAction, so it is filled in under
    // their lock.
    std::lock_guard<std::mutex> hold(FRunnerLock);
    run.Runner->SetDebugger(run.Stepper);
    run.Runner->SetApplication(run.App);
    run.Runner->SetProject(run.Project);
    // Breakpoints in the included project count only while the stepper is stepping into things.
    run.Runner->SetEnableBreakPoints(steppingInto);
    run.Runner->SetSyncMethod([this](const TSynchronizeMethod& method) { Synchronize(method); });
  }
  Ref<ITargetCollection> lists = run.Project->GetActionLists();
  Ref<ITarget> list;
  // A named list that does not exist is an error; the start list is used only when no name was
  // given.
  if (!listName.empty()) {
    list = lists->GetListByName(listName);
    if (!list) {
      SendMessage(u"Action List [" + listName + u"] not found in project", TStatusTag::Error);
      return false;
    }
  } else {
    list = lists->GetStartActionList();
    if (!list) {
      SendMessage(u"Action List [Default] not found in project", TStatusTag::Error);
      return false;
    }
  }
  run.List = list;
  run.Runner->SetTarget(list);
  list->SetParentInstanceID(GetInstanceID());
  list->IncRunInstance();
  // One level deeper than the action that includes the project.
  run.Runner->SetCallDepth(run.Context->GetCallDepth() + 1);
  run.Runner->SetParamValues(run.ParamValues);
  // The entry id is changed for this run only and is put back on each way out below: no runnable
  // action, an exception, and the normal end.
  const String entry = run.App->GetEntryActionListID();
  run.App->SetEntryActionListID(list->GetTargetID());
  // Null both for a list without a root action and for one whose root has no child that can run;
  // that is a warning, not a failure.
  Ref<IZCAction> first = list->GetRootAction() ? list->GetRootAction()->GetFirstExcutableChildAction() : nullptr;
  if (!first) {
    run.App->SetEntryActionListID(entry);
    SendMessage(u"Action List [" + list->GetListName() + u"] has no runnable actions", TStatusTag::Warning);
    return true;
  }
  run.Runner->SetNextAction(first);
  try {
    run.Stepper->ProcessCommands(run.Runner->GetDebugTarget(), run.Stepper->GetStepMode(), nullptr);
  } catch (...) {
    // What the included run posted reaches the log before the error does.
    TMessagingControl::WaitUntilDrained();
    run.App->SetEntryActionListID(entry);
    throw;
  }
  run.App->SetEntryActionListID(entry);
  return true;
}

// Copies the outcome to the host and saves the included project's information. Execute calls it
// after failed runs too, so error counts and saved values still arrive. An exception is logged and
// turns result to false instead of leaving the method.
void TCustomIncludeProjectAction::TakeResultsBack(TRun& run, bool& result) {
  try {
    Ref<IVariableNameSpace> included = run.App->GetVariableNameSpace();
    Ref<IVariableNameSpace> host = GetVariableNameSpace();
    // The included counters replace the host's instead of being added, since Execute wrote the
    // host's counts into the included namespace beforehand: if the included value is 3, the host's
    // becomes 3.
    SetInteger(host, u"LMIGNOREDRUNERRORS", IntegerOf(included, u"LMIGNOREDRUNERRORS"));
    SetInteger(host, u"LMRUNERRORS", IntegerOf(included, u"LMRUNERRORS"));
    if (FShareHostVariableNameSpace) {
      SetVariable(u"IGNOREDERRORS", Variant(IntegerOf(included, u"IGNOREDERRORS")));
      SetVariable(u"ERRORCOUNT", Variant(IntegerOf(included, u"ERRORCOUNT")));
      // Persistent variables are updated while the proxies are still in place, so this must stay
      // ahead of RemoveProxies.
      run.Project->ProjectInfoUpdatePersistentVariables(run.Project->GetVariables());
      included->RemoveProxies();
      // The project's own variables return only after the proxies that displaced them are gone.
      // Clearing the list keeps EndRun from doing it again.
      for (const Ref<IVariable>& v : run.Displaced) included->AddVariable(v);
      run.Displaced.clear();
      Ref<IZCProject> hostProject = run.Context->GetProject();
      if (Ref<IVariableNameSpace> defined = run.Project->GetRuntimeDefinedVariables()) {
        for (const Ref<IVariable>& v : defined->Variables()) {
          // The record holds the default it was defined with; the host gets the value the run left.
          Ref<IVariable> now = included->GetVariable(v->GetName());
          if (now && now != v && !v->GetIsMacro()) v->SetAsVariant(now->GetAsVariant());
          // When the host project is itself an included one, it records the variable as well, so
          // its own including action can pass it one level further up.
          if (hostProject && hostProject->GetIsIncluded()) hostProject->AddRuntimeDefinedVariable(v);
          if (hostProject && hostProject->GetVariables()) hostProject->GetVariables()->AddVariable(v);
        }
        // Emptied so that these definitions are not handed over a second time.
        defined->Clear();
      }
    } else {
      run.Project->ProjectInfoUpdatePersistentVariables(run.Project->GetVariables());
    }
    run.Project->SaveProjectInfo();
    run.Project->SetIsIncluded(false);
  } catch (const Exception& e) {
    SendMessage(u"Unable to save project information: " + run.FileName + u" : " + e.Message(), TStatusTag::Error);
    result = false;
  }
}

// Copies parameters of the list that ran into host variables. Execute calls it only after a
// successful run with separate namespaces. A name that cannot be served is logged with its reason
// and makes the result false, but the others are still set.
bool TCustomIncludeProjectAction::SetOutVariables(TRun& run) {
  bool result = true;
  Ref<IVariableNameSpace> ns = GetVariableNameSpace();
  Ref<ITargetParametersCollection> parameters = run.List ? run.List->GetParameters() : nullptr;
  for (Integer i = 0; i < FParams->Count(); ++i) {
    Ref<IProjectParameter> p = FParams->GetParamByIndex(i);
    const String out = p->GetOutVariableName();
    if (out.empty()) continue;
    String reason;
    if (!ns) {
      // The tests go from general to specific, and each later one relies on those before it: ns
      // and parameters must exist before they are asked about a name.
      reason = u"Failed to retrieve the Action List runners namespace.";
    } else if (!parameters || !parameters->IsVariableDefined(p->GetName())) {
      reason = u"[" + p->GetName() + u"] does not exist in [" + (run.List ? run.List->GetListName() : String()) +
               u"] namespace.";
    } else if (!ns->IsVariableDefined(out)) {
      reason = u"[" + out + u"] does not exist in [" + ns->GetName() + u"] namespace.";
    } else {
      const Variant value = parameters->GetVariableValue(p->GetName());
      ns->SetVariableValue(out, value);
      String text;
      // The conversion serves the log line only. The variable has been set by now, so a value
      // without a text form does not count as a failure.
      try {
        text = VarToStr(value);
      } catch (const Exception&) {
        text = u"_UnableToConvert_";
      }
      SendMessage(u"Out variable [" + out + u"] was set to [" + text + u"].", TStatusTag::Success);
      continue;
    }
    SendMessage(u"Unable to set out variable [" + out + u"]. " + reason, TStatusTag::Error);
    result = false;
  }
  return result;
}

// Releases what the run holds, whatever stage it reached: it copes with a missing runner,
// application or project. Once App is cleared, a further call does nothing more.
void TCustomIncludeProjectAction::EndRun(TRun& run) {
  if (run.Runner) {
    // Disconnecting the runner and clearing FRunner happen under one lock, so a stop request meets
    // either a connected runner or none.
    std::lock_guard<std::mutex> hold(FRunnerLock);
    run.Runner->SetApplication(nullptr);
    run.Runner->SetProject(nullptr);
    run.Runner->SetDebugger(nullptr);
    FRunner = nullptr;
  }
  run.Runner = nullptr;
  if (!run.App) return;
  // Every path ends here, so a failure half-way leaves nothing included or open.
  if (run.Displaced.size() > 0) {
    Ref<IVariableNameSpace> included = run.App->GetVariableNameSpace();
    included->RemoveProxies();
    for (const Ref<IVariable>& v : run.Displaced) included->AddVariable(v);
    run.Displaced.clear();
  }
  if (run.OpenedByStepper) {
    // Only when the stepper answers false are the old ids, the included mark and the parent link
    // undone here.
    if (!run.Stepper->ReleaseProject(run.App, run.Host)) {
      RestoreIds(run);
      if (run.Project) run.Project->SetIsIncluded(false);
      run.App->SetParentApplication(nullptr, false);
    }
  } else {
    if (run.Project) run.Project->SetIsIncluded(false);
    run.App->CloseProject();
  }
  run.App = nullptr;
  run.Project = nullptr;
}

// Expected failures are logged and return false; a missing host application and unexpected
// exceptions from the run are thrown.
bool TCustomIncludeProjectAction::Execute() {
  TRun run;
  run.Context = GetActionContext();
  run.Host = run.Context ? run.Context->GetApplicationInstance() : nullptr;
  if (!run.Host) throw Exception(u"Unable to get app instance from context!");
  run.Stepper = run.Context->GetStepper();
  if (!TryExpandExpression(u"Project", FProjectFile, run.FileName, true)) return false;
  // Checked before loading, as otherwise a project including itself would load itself again and
  // again.
  if (IncludesItself(run.Host, run.FileName)) {
    SendMessage(cRecursion, TStatusTag::Error);
    return false;
  }
  SendMessage(u"Including Project: " + run.FileName, TStatusTag::Information);

  // A branch and a console host always load their own object; only the IDE steps into the include.
  const bool steppingInto = run.Stepper && run.Stepper->GetStepMode() == TSteppingMode::SteppingInto;
  // All three conditions must hold for the stepper to open the project; in the other cases this
  // action creates, loads and closes its own application.
  const bool throughStepper = steppingInto && !run.Context->GetIsAsync() && !run.Host->GetIsConsole();
  try {
    if (!throughStepper) {
      run.App = NewApplicationInstance(false);
      const bool loaded =
          run.App->LoadProject(run.FileName, TProjectLogMode::DontLoad, run.Host, FShareHostVariableNameSpace, nullptr);
      if (!loaded) throw Exception(u"Failed to load project: " + run.FileName);
    } else {
      Ref<IZCApplicationInstance> opened;
      if (!run.Stepper->OpenProject(opened, run.FileName, run.Host, false, FShareHostVariableNameSpace))
        throw Exception(u"Failed to load project: " + run.FileName);
      run.App = opened;
      // Set only after OpenProject succeeded, because from then on the stepper must release the
      // application.
      run.OpenedByStepper = true;
    }
    run.Project = run.App->GetProject();
    if (!run.Project) throw Exception(u"Failed to load project: " + run.FileName);
  } catch (const Exception& e) {
    SendMessage(u"Project Load Failed : " + e.Message(), TStatusTag::Error);
    // EndRun is not reached from here, so an application created by this action is closed on the
    // spot.
    if (run.App && !run.OpenedByStepper) {
      try {
        run.App->CloseProject();
      } catch (const Exception&) {
        // Nothing more to undo: the object goes with it.
      }
    }
    return false;
  }

  bool result = false;
  // From here on each way out passes through EndRun, either directly or by the catch at the end.
  try {
    run.Project->SetIsIncluded(true);
    run.App->SetIsInteractive(run.Host->GetIsInteractive());
    try {
      Ref<ICoreActionImageManager> images = ActionImageManager();
      Ref<ITargetCollection> lists = run.Project->GetActionLists();
      // Without an image manager the loop does not run at all and the actions keep the image index
      // they have.
      for (Integer i = 0; images && i < lists->GetCount(); ++i)
        ForEachAction(lists->GetListByIndex(i)->GetRootAction(), [&](const Ref<IZCAction>& a) {
          if (auto* impl = dynamic_cast<TZCAction*>(a->GetObjectImplmentation()))
            a->SetimageIndex(images->GetImageIndexByClass(impl->GetActionClass()));
        });
    } catch (const Exception& e) {
      SendMessage(u"Project Load Failed : " + e.Message(), TStatusTag::Error);
      EndRun(run);
      return false;
    }
    GiveFreshIds(run);

    Ref<IVariableNameSpace> hostApp = run.Host->GetVariableNameSpace();
    Ref<IVariableNameSpace> own = GetVariableNameSpace();
    // The host's namespace stays locked while the three flags are read. There is no guard object,
    // so both the exception path and the normal path have to unlock it.
    if (hostApp) hostApp->Lock();
    try {
      if (own) {
        run.IsConsole = own->IsVariableDefined(u"ISCONSOLE") && TextToBool(own->GetVariableValue(u"ISCONSOLE"));
        run.IsAutoBuild = own->IsVariableDefined(u"ISAUTORUN") && TextToBool(own->GetVariableValue(u"ISAUTORUN"));
        run.IsInteractiveBuild =
            own->IsVariableDefined(u"ISINTERACTIVE") && TextToBool(own->GetVariableValue(u"ISINTERACTIVE"));
      }
    } catch (...) {
      if (hostApp) hostApp->Unlock();
      throw;
    }
    if (hostApp) hostApp->Unlock();

    if (!SplitParameters(run)) {
      EndRun(run);
      return false;
    }
    Ref<IVariableNameSpace> included = run.App->GetVariableNameSpace();
    SetInteger(included, u"LMIGNOREDRUNERRORS", IntegerOf(own, u"LMIGNOREDRUNERRORS"));
    SetInteger(included, u"LMRUNERRORS", IntegerOf(own, u"LMRUNERRORS"));
    // Sharing works by proxies: the host's local, parameter and project variables are inserted
    // into the included namespace. InsertProxyOf returns the variable it pushed aside, if there
    // was one, and it is kept for putting back.
    if (FShareHostVariableNameSpace && own) {
      const TVariableScopes scopes{TVariableScope::vtLocal, TVariableScope::vtParameters, TVariableScope::vtProject};
      for (const Ref<IVariable>& v : own->AllVariables(scopes))
        if (Ref<IVariable> displaced = included->InsertProxyOf(v, TVariableScope::vtProject))
          run.Displaced.push_back(displaced);
      SetInteger(included, u"IGNOREDERRORS", IntegerOf(own, u"IGNOREDERRORS"));
      SetInteger(included, u"ERRORCOUNT", IntegerOf(own, u"ERRORCOUNT"));
    }
    if (steppingInto && run.Stepper) run.Stepper->ProjectReady(run.App);
    try {
      // Must come before SetIncludedVariables, or the reset could undo the parameter values.
      // Variables that stand for the host's are left out, so a shared host keeps its values.
      run.App->ResetNonProxyVariables();
    } catch (const Exception& e) {
      SendMessage(u"The included project was unable to reset its variables [" + e.Message() + u"]",
                  TStatusTag::Error);
      EndRun(run);
      return false;
    }
    if (!SetIncludedVariables(run)) {
      EndRun(run);
      return false;
    }
    // Written after the parameters, so a parameter named ISCONSOLE, for instance, cannot override
    // the real flag.
    SetIfDefined(included, u"ISINCLUDEDPROJECT", Variant(true));
    SetIfDefined(included, u"ISCONSOLE", Variant(run.IsConsole));
    SetIfDefined(included, u"ISAUTORUN", Variant(run.IsAutoBuild));
    SetIfDefined(included, u"ISINTERACTIVE", Variant(run.IsInteractiveBuild));
    run.TempParams->Clear();
    SetIfDefined(included, u"LMCALLINGPROJECT", Variant(run.Host->GetProjectFileName()));
    SetIfDefined(included, u"LMCALLINGTARGETID", Variant(CurrentActionListID()));

    {
      // The runner is created and published in FRunner under the lock; from this moment a stop or
      // terminate request reaches the included run.
      std::lock_guard<std::mutex> hold(FRunnerLock);
      auto made = Make<TTargetDependencyRunner>(run.Host, run.Stepper, nullptr, run.Project->GetVariables(), nullptr,
                                                Ref<IZCAction>(this));
      run.Runner = Ref<ITargetDependencyRunner>(made.get());
      run.Runner->SetSyncMethod([this](const TSynchronizeMethod& method) { Synchronize(method); });
      FRunner = run.Runner;
    }
    if (!StartRun(run)) {
      run.Project->SetIsIncluded(false);
      EndRun(run);
      return false;
    }
    // A terminated action counts as failed even if the runner reports a good result.
    const bool succeeded = run.Runner->GetDebugTarget()->GetRunResult() && !GetTerminated();
    if (succeeded) {
      SendMessage(u"Included project successfully run", TStatusTag::Success);
    } else {
      // The texts are copied now because EndRun lets go of the runner, while GetErrors can be
      // asked later.
      StoreErrors(run.Runner->GetErrors(), run.Runner->GetErrorActionDescription());
      if (GetTerminated()) {
        SendMessage(u"Included project was terminated", TStatusTag::Error);
      } else {
        SendMessage(u"Included project reported a failure", TStatusTag::Error);
        SendMessage(u"Error Action : " + run.Runner->GetErrorActionDescription(), TStatusTag::Error);
        SendMessage(u"Errors  : " + run.Runner->GetErrors(), TStatusTag::Error);
      }
    }
    result = succeeded;
    TakeResultsBack(run, result);
    // SetOutVariables stands first, so the out variables are set even when TakeResultsBack has
    // already turned result to false. With a shared namespace the step is left out.
    if (succeeded && !FShareHostVariableNameSpace) result = SetOutVariables(run) && result;
  } catch (...) {
    EndRun(run);
    throw;
  }
  EndRun(run);
  return result;
}

KX_REGISTER_CLASS(TCustomIncludeProjectAction, TZCAction) {
  c.Property(u"ProjectFile", &T::FProjectFile);
  c.Property(u"ShareHostVariableNameSpace", &T::FShareHostVariableNameSpace);
  // Not stored as a property, because GetChildren writes the parameters as child objects.
  c.Property(u"Parameters", &T::GetParameters, &T::SetParameters).Stored(false);
  c.Property(u"RunActionList", &T::FRunActionList);
  c.Property(u"FailIfUndefinedVars", &T::FFailIfUndefinedVars);
  c.Property(u"LogParameters", &T::FLogParameters);
}
KX_ACTION_CLASS(TCustomIncludeProjectAction, {.ActionName = u"Include Project", .Keywords = u"Run Call Lumacron"});

KX_REGISTER_CLASS(TIncludeProjectAction, TCustomIncludeProjectAction) {
  c.Attribute<SerializeAsAttribute>(u"action.project.include");
}
KX_ACTION_CLASS(TIncludeProjectAction, {.ActionName = u"Include Project", .Keywords = u"Run Call Lumacron"});

namespace IncludeProjectAction {
// The parameter types are registered ahead of the action that holds them as children.
void RegisterActions() {
  IncludeProjectParameters::RegisterTypes();
  ActionService()->RegisterAction(u"Flow Control", ActionClassOf<TIncludeProjectAction>(), u"INCLUDEPROJECT");
}
}  // namespace IncludeProjectAction

}  // namespace Kestrix
