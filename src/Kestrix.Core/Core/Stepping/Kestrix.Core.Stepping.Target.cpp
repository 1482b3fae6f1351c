/*
 * Holds a program's action lists as data that can be stored, searched and copied for a run. A
 * reader builds a list by creating it, handing over its children one at a time and then calling
 * Loaded, which settles the target id, connects the parameters to the project's variables and
 * adopts the actions of an older root. Clone makes the separate copy that a run works on, with its
 * own action tree and parameters. The collection keeps the lists in order, finds them by name or
 * target id, and can put a copy in a list's slot and later restore the original. Parameters form a
 * variable namespace attached to the root action, so replacing either the root or the parameters
 * means attaching them again.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.Target.h"

#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Root.h"
#include "Core/Classes/Kestrix.Core.Classes.InterfacedStringList.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Opaque.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.Dependency.h"
#include "RTL/Reflection.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

namespace {

// Every action of a tree, the root first, then depth first with the children in order; stops when visit
// answers true and returns that action.
template <class F>
Ref<IZCAction> FindInTree(const Ref<IZCAction>& root, F visit) {
  // An explicit stack replaces recursion, so a deep tree costs heap and not call stack.
  std::vector<Ref<IZCAction>> pending{root};
  while (!pending.empty()) {
    Ref<IZCAction> node = std::move(pending.back());
    pending.pop_back();
    // A null root or null child is dropped before visit sees it, so visitors need no null check.
    if (!node) continue;
    if (visit(node)) return node;
    // Pushed last to first because the stack hands back the newest entry: children A, B, C go in
    // as C, B, A, and A comes out next with its whole subtree before B. Without children i starts
    // at -1 and nothing is pushed. The children are read only after visit has returned, so a
    // visitor may change them.
    for (Integer i = node->GetChildActionCount() - 1; i >= 0; --i) pending.push_back(node->GetChildAction(i));
  }
  return nullptr;
}

TVariableType VariableTypeOf(TTargetParamType type) {
  switch (type) {
    case TTargetParamType::paString:
      return TVariableType::btString;
    case TTargetParamType::paInteger:
      return TVariableType::btInteger;
    case TTargetParamType::paFloat:
      return TVariableType::btDouble;
    case TTargetParamType::paBoolean:
      return TVariableType::btBoolean;
    case TTargetParamType::paDateTime:
      return TVariableType::btDateTime;
  }
  // Reached only by a value outside the five cases above.
  return TVariableType::btVariant;
}

// Holds the monitor of an object for the length of a scope and leaves it on an exception too. It
// keeps a bare pointer, so the object must outlive the guard; copying is forbidden because a
// second destructor would leave the monitor twice.
class TMonitorGuard {
 public:
  explicit TMonitorGuard(const TObject* obj) : FObj(obj) { TMonitor::Enter(FObj); }
  ~TMonitorGuard() { TMonitor::Exit(FObj); }
  TMonitorGuard(const TMonitorGuard&) = delete;
  TMonitorGuard& operator=(const TMonitorGuard&) = delete;

 private:
  const TObject* FObj;
};

}  // namespace

// ---- Parameters ---------------------------------------------------------------------------------------------

TTargetParameter::TTargetParameter() { TCustomVariable::SetVariableScope(TVariableScope::vtParameters); }

TTargetParameter::TTargetParameter(TTargetParameter& source)
    : TCustomVariable(source),
      FParamType(source.FParamType),
      FReturnValueTo(source.FReturnValueTo),
      FDisplayOrder(source.FDisplayOrder) {
  // Set again here so that the scope does not depend on what the base copy constructor took over.
  TCustomVariable::SetVariableScope(TVariableScope::vtParameters);
}

Ref<IVariable> TTargetParameter::Clone() { return Ref<IVariable>(New<TTargetParameter>(*this)); }

// The argument is dropped without an error, so a caller or a stored value naming another scope has
// no effect.
void TTargetParameter::SetVariableScope(TVariableScope) {
  TCustomVariable::SetVariableScope(TVariableScope::vtParameters);
}

void TTargetParameter::SetParamType(TTargetParamType value) {
  FParamType = value;
  // The variable type follows along, for example paInteger gives btInteger. A value above
  // paDateTime is still kept in FParamType but leaves the variable type as it was.
  if (static_cast<Byte>(value) <= static_cast<Byte>(TTargetParamType::paDateTime)) SetVariableType(VariableTypeOf(value));
}

KX_REGISTER_CLASS(TTargetParameter, TCustomVariable) {
  c.Attribute<SerializeAsAttribute>(u"target.arg");
  c.Attribute<SerializeClassAliasAttribute>(u"TZCActionListParameter");
  c.Property(u"Name", &T::GetName, &T::SetName);
  c.Property(
       u"AsVariant", [](T& t) { return t.GetAsVariant(); }, [](T& t, const Variant& v) { t.SetAsVariant(v); })
      .Stored(false);
  // The default given here must match the initial value of FParamType in the class, or a parameter
  // stored without this property would read back with another type.
  c.Property(u"ParamType", &T::GetParamType, &T::SetParamType).Default(TTargetParamType::paString);
  c.Property(u"ReturnValueTo", &T::FReturnValueTo);
  c.Property(u"DisplayOrder", &T::GetDisplayOrder, &T::SetDisplayOrder);
  // DefaultValue stays the variable's published property. The variable's other properties are not part of
  // a parameter's stored form.
  c.Property(u"GroupName", &T::GetGroupName, &T::SetGroupName).Public();
  c.Property(u"EncryptedValue", &T::GetEncryptedValue, &T::SetEncryptedValue).Public();
  c.Property(u"VariableScope", &T::GetVariableScope, &T::SetVariableScope).Public();
  c.Property(u"IsMacro", &T::GetIsMacro, &T::SetIsMacro).Public();
  c.Property(u"MakeEnv", &T::GetMakeEnv, &T::SetMakeEnv).Public();
  c.Property(u"IsPersistent", &T::GetIsPersistent, &T::SetIsPersistent).Public();
  c.Property(u"Comment", &T::GetComment, &T::SetComment).Public();
  c.Property(u"VariableType", &T::GetVariableType, &T::SetVariableType).Public();
  c.Property(u"FormatString", &T::GetFormatString, &T::SetFormatString).Public();
  c.Property(u"CanonicalizePath", &T::GetCanonicalizePath, &T::SetCanonicalizePath).Public();
}

TTargetParametersCollection::TTargetParametersCollection() { SetName(u"TargetParameters"); }

// The name is set before the parameter joins the collection, because lookup and removal both go by
// name.
Ref<ITargetParameter> TTargetParametersCollection::AddNewParameter(const String& AName) {
  Ref<ITargetParameter> p = Make<TTargetParameter>();
  p->SetName(AName);
  AddExistingParameter(p);
  return p;
}

void TTargetParametersCollection::AddExistingParameter(const Ref<ITargetParameter>& value) {
  if (!value) throw EAssertionFailed(u"A parameter must be given");
  // A parameter made elsewhere may arrive through the interface with another scope, so it is set
  // before the variable is added.
  value->SetVariableScope(TVariableScope::vtParameters);
  AddVariable(Ref<IVariable>(value));
}

// Removal goes by name and not by identity: passing a different object with the same name removes
// the one held here. Null is ignored.
void TTargetParametersCollection::RemoveParam(const Ref<ITargetParameter>& value) {
  if (value) RemoveVariable(value->GetName());
}

Ref<ITargetParameter> TTargetParametersCollection::GetParamByName(const String& name) {
  return Supports<ITargetParameter>(GetVariable(name));
}

// A separate list of references, so callers can add or remove parameters while walking it.
// Variables that are not parameters are left out.
TTargetParameterList TTargetParametersCollection::ToList() {
  TTargetParameterList list;
  for (const Ref<IVariable>& v : Variables())
    if (Ref<ITargetParameter> p = Supports<ITargetParameter>(v)) list.push_back(p);
  return list;
}

// Each parameter is cloned, so a value changed in the copy does not reach the source. The parent
// namespace is not carried over; the caller has to set it, as the run copy constructor of TTarget
// does. The copy also gets a fixed name of its own in place of the source's.
Ref<ITargetParametersCollection> TTargetParametersCollection::Clone() {
  Ref<TTargetParametersCollection> clone = Make<TTargetParametersCollection>();
  clone->SetNameSpaceScope(GetNameSpaceScope());
  for (const Ref<ITargetParameter>& p : ToList())
    clone->AddExistingParameter(Supports<ITargetParameter>(p->Clone()));
  clone->SetName(u"ClonedTargetParameters");
  return Ref<ITargetParametersCollection>(clone);
}

Ref<IVariableNameSpace> TTargetParametersCollection::DoThreadSafeClone() { return Ref<IVariableNameSpace>(Clone()); }

KX_REGISTER_CLASS(TTargetParametersCollection, TVariableNamespace) {
  c.Attribute<SerializeAsAttribute>(u"target.args");
  c.Attribute<SerializeAsAliasAttribute>(u"actionlist.parameters");
  c.Attribute<SerializeClassAliasAttribute>(u"TZCActionListParametersCollection");
}

// ---- List ---------------------------------------------------------------------------------------------------

TTarget::TTarget()
    : FTargetID(GetObjectID()),
      FCreatedID(FTargetID),
      FParameters(Make<TTargetParametersCollection>()),
      FDependencies(Make<TTargetDependencies>()) {
  FParameters->SetNameSpaceScope(TVariableScope::vtParameters);
  SetRoot(Make<TRootAction>());
}

// The delegated constructor has already made a root and an empty parameter collection; only their
// parent, name and run count change here. FTargetID then takes the caller's id in place of the
// generated one.
TTarget::TTarget(const String& ATargetID, const Ref<IVariableNameSpace>& variableNamespace) : TTarget() {
  FParameters->SetParentNamespace(variableNamespace);
  FParameters->SetName(u"PseudoTargetParameters");
  FRootAction->SetRunCount(1);
  FTargetID = ATargetID;
  FIsPseudo = true;
}

// Takes over the action tree, dependencies, parameters and target id. The list name is left to
// Clone, while the status, run instance and the main, included and pseudo flags stay at the
// defaults of a new list. A null newRoot raises before anything is copied.
TTarget::TTarget(TTarget& source, const Ref<IVariableNameSpace>& variableNS, const Ref<ISerializable>& newRoot)
    : TTarget() {
  if (!newRoot) throw EAssertionFailed(u"A run copy of an action list needs a root object");
  Ref<IZCAction> copy;
  {
    // Two threads copying one list one after the other get the same tree.
    TMonitorGuard hold(&source);
    // The result is kept outside the block so that the source's monitor is released before the
    // rest of the copy is put together.
    copy = source.FRootAction->CloneAction(true, newRoot, true);
  }
  Ref<IRootAction> root = Supports<IRootAction>(copy);
  if (!root) throw EAssertionFailed(u"The copy of a root action is no root action");
  // Assigned directly and not through SetRoot, because FParameters is still the empty collection
  // of the delegated constructor. The root is attached further down, once the cloned parameters
  // are in place.
  FRootAction = root;
  FDependencies = source.FDependencies->Clone();
  FParameters = source.FParameters->Clone();
  FParameters->SetNameSpaceScope(TVariableScope::vtParameters);
  FParameters->SetParentNamespace(variableNS);
  FRootAction->SetVariableNameSpace(FParameters);
  FTargetID = source.FTargetID;
  FProxy = Ref<IInterface>(newRoot.get());
}

// The root must not be null, and FParameters must already exist. The former root is dropped with
// its children; nothing is moved across.
void TTarget::SetRoot(const Ref<IRootAction>& root) {
  FRootAction = root;
  FRootAction->SetVariableNameSpace(FParameters);
}

Ref<IZCAction> TTarget::GetRootAction() { return FRootAction; }

void TTarget::GetChildren(const TSerializeChildProc& proc) {
  TSerializableObject::GetChildren(proc);
  // Written singly, not as a collection; AddChildObject accepts both forms when reading.
  for (const Ref<ITargetParameter>& p : FParameters->ToList())
    if (Ref<ISerializable> s = Supports<ISerializable>(p)) proc(s);
  proc(FRootAction);
  if (FDependencies->GetCount() > 0)
    if (Ref<ISerializable> s = Supports<ISerializable>(FDependencies)) proc(s);
  for (const auto& other : FOtherChildren) proc(other);
}

// The order of the tests matters: a root action is also an IZCAction, so testing for the plain
// action first would treat every root as an old one. Null is ignored, and a kind that no test
// recognises is kept for writing back.
void TTarget::AddChildObject(const Ref<ISerializable>& child) {
  if (!child) return;
  if (Supports<IOpaqueObject>(child)) {
    FOtherChildren.push_back(child);  // an unregistered object is kept, never taken for an old root
  } else if (Ref<IRootAction> root = Supports<IRootAction>(child)) {
    SetRoot(root);
  } else if (Ref<IZCAction> action = Supports<IZCAction>(child)) {
    FOldRoot = action;  // an older file: its children move to our root when the list is loaded
  } else if (Ref<ITargetParameter> parameter = Supports<ITargetParameter>(child)) {
    FParameters->AddExistingParameter(parameter);
  } else if (Ref<ITargetParametersCollection> parameters = Supports<ITargetParametersCollection>(child)) {
    // The collection replaces the current one, including parameters added singly before it. The
    // root must be attached again or it would keep using the old namespace; with this and SetRoot,
    // root and parameters may arrive in either order.
    FParameters = parameters;
    FParameters->SetNameSpaceScope(TVariableScope::vtParameters);
    FRootAction->SetVariableNameSpace(FParameters);
  } else if (Ref<ITargetDependencies> dependencies = Supports<ITargetDependencies>(child)) {
    FDependencies = dependencies;
  } else {
    FOtherChildren.push_back(child);
  }
}

void TTarget::Loaded() {
  TSerializableObject::Loaded();
  // A list stored without its target id takes its stored object id, as a new list does; the random one made
  // when it was created would change with every read.
  if (FTargetID.empty() || FTargetID == FCreatedID) FTargetID = GetObjectID();
  // Without a project as root object the parameters keep the parent they have.
  if (Ref<IZCProject> project = Supports<IZCProject>(GetRootObject())) {
    Ref<IVariableNameSpace> variables = project->GetVariables();
    FParameters->SetParentNamespace(variables);
    FParameters->SetMessageChannel(variables ? variables->GetMessageChannel() : nullptr);
  }
  // Done whether or not there is a project, so the root ends up on the final parameter collection.
  FRootAction->SetVariableNameSpace(FParameters);
  if (Ref<IZCAction> old = std::move(FOldRoot)) {
    std::vector<Ref<IZCAction>> children;
    // The children are gathered first because RemoveChildren empties the list this loop reads; the
    // local references keep them alive until they have their new parent.
    for (Integer i = 0; i < old->GetChildActionCount(); ++i) children.push_back(old->GetChildAction(i));
    old->RemoveChildren();  // at once: taking them one by one from the front would move the rest each time
    for (const auto& child : children) child->SetParent(FRootAction);
  }
}

// Stored lists may carry the target id under the name UniqueID; it is matched ignoring case and
// read as TargetID.
String TTarget::GetRenamedProperty(const String& name) {
  return SameText(name, u"UniqueID") ? String(u"TargetID") : TSerializableObject::GetRenamedProperty(name);
}

bool TTarget::ValidateActionList(const Ref<IZCApplicationInstance>& application,
                                 const Ref<IZCActionValidateErrorList>& errorList) {
  return FRootAction->InternalValidate(application, errorList, true);
}

void TTarget::Reset() {
  FRootAction->ResetBuildStatus();
  // An included list keeps its run instance across a reset; for others counting starts again at 0.
  if (!FIsIncluded) FRunInstance.store(0);
}

// Without newRoot the copy shares the root object of this list's root action; if that is null as
// well, the copy constructor raises. The build status is reset on the copy only, so the source
// keeps its own.
Ref<ITarget> TTarget::Clone(const Ref<ISerializable>& newRoot, const Ref<IVariableNameSpace>& variableNS) {
  Ref<TTarget> clone = Make<TTarget>(*this, variableNS, newRoot ? newRoot : FRootAction->GetRootObject());
  clone->SetListName(GetListName());
  clone->FRootAction->ResetBuildStatus();
  return Ref<ITarget>(clone);
}

Integer TTarget::GetActionCount() {
  // Starting at -1 cancels the visit to the root: a root with two children, one of which has a
  // child of its own, gives four visits and a count of 3.
  Integer count = -1;  // the root is not counted
  FindInTree(FRootAction, [&](const Ref<IZCAction>&) {
    ++count;
    return false;
  });
  return count;
}

// FindInTree serves as a plain walk here, since the visitor answers false throughout. Children are
// read after the visit, so the walk goes on into whatever children an action has once it is
// reloaded.
void TTarget::ReloadAllCustomActionsFromPackageDefs() {
  FindInTree(FRootAction, [](const Ref<IZCAction>& a) {
    if (Ref<IZCCustomUserAction> user = Supports<IZCCustomUserAction>(a)) user->ReloadFromActionDef();
    return false;
  });
}

// Children alone are not enough: if none of them comes back as the first executable one, the list
// counts as having no actions.
bool TTarget::HasActions() {
  return FRootAction->GetChildActionCount() > 0 && FRootAction->GetFirstExcutableChildAction();
}

// The root takes part in the search, so its own id finds it. The comparison is exact, and null
// means no match.
Ref<IZCAction> TTarget::FindActionByID(const String& id) {
  return FindInTree(FRootAction, [&](const Ref<IZCAction>& a) { return a->GetObjectID() == id; });
}

Ref<IZCAction> TTarget::FindActionByOriginalID(const String& id) {
  return FindInTree(FRootAction, [&](const Ref<IZCAction>& a) { return a->GetOriginalActionID() == id; });
}

// Descriptions need not be unique; the first match in tree order wins.
Ref<IZCAction> TTarget::FindActionByDescription(const String& text) {
  return FindInTree(FRootAction, [&](const Ref<IZCAction>& a) { return a->GetDescription() == text; });
}

// Object id and target id get the same GUID, as in a newly created list. A collection holding this
// list still has the old id as its string until FixUpIds runs.
void TTarget::GenerateNewID() {
  const String id = GUIDToString(CreateGUID());
  SetObjectID(id);
  FTargetID = id;
}

void TTarget::ResetLocalVariablesForDesignTime() { FRootAction->ResetLocalVariblesForDesignTime(); }
// Removes the actions only; the root, parameters and dependencies stay.
void TTarget::Clear() { FRootAction->RemoveChildren(); }

// Root object and parent namespace change together, so a list taken out of a project with null no
// longer reaches that project's variables.
void TTarget::SetProject(const Ref<IZCProject>& project) {
  if (project) {
    SetRootObject(Supports<ISerializable>(project));
    FParameters->SetParentNamespace(project->GetVariables());
  } else {
    SetRootObject(nullptr);
    FParameters->SetParentNamespace(nullptr);
  }
}

void TTarget::SetDependencies(const Ref<ITargetDependencies>& dependencies) { FDependencies->Assign(dependencies); }

KX_REGISTER_CLASS(TTarget, TSerializableObject) {
  c.Attribute<SerializeAsAttribute>(u"target");
  c.Attribute<SerializeAsAliasAttribute>(u"actionlist");
  c.Attribute<SerializeClassAliasAttribute>(u"TZCActionList");
  // TargetID and Name are the only properties registered here; parameters, actions and
  // dependencies travel as children. The main flag is not among them: the collection sets it again
  // when it reads a list named "Default".
  c.Property(u"TargetID", &T::GetTargetID, &T::SetTargetID);
  c.Property(u"Name", &T::GetListName, &T::SetListName);
}

// ---- Collection ---------------------------------------------------------------------------------------------

TTargetCollection::TTargetCollection() : FList(TInterfacedStringList::Create()) {}
TTargetCollection::~TTargetCollection() = default;

// Null before a project is set and, as the reference is weak, also once the project is gone.
Ref<IZCProject> TTargetCollection::Project() { return FProject ? FProject->Data() : nullptr; }

void TTargetCollection::AttachToProject(const Ref<ITarget>& list) {
  Ref<IZCProject> project = Project();
  if (!project) return;
  list->SetRootObject(Supports<ISerializable>(project));
  if (Ref<ITargetParametersCollection> parameters = list->GetParameters())
    parameters->SetParentNamespace(project->GetVariables());
}

void TTargetCollection::GetChildren(const TSerializeChildProc& proc) {
  TSerializableObject::GetChildren(proc);
  for (Integer i = 0; i < FList->GetCount(); ++i) {
    auto pushed = FPushedTargets.find(FList->GetString(i));
    Ref<ITarget> list = pushed != FPushedTargets.end() ? pushed->second : Supports<ITarget>(FList->GetObject(i));
    if (list) proc(list);
  }
}

void TTargetCollection::AddChildObject(const Ref<ISerializable>& child) {
  // Inserting at the front moves the other lists, so the stored positions no longer hold.
  InvalidateIndex();
  Ref<ITarget> list = Supports<ITarget>(child);
  if (!list)
    throw Exception(u"Attempting to add " + ClassNameOf(child ? child->GetImplementation() : nullptr) +
                    u" to ActionListCollection");
  // The name is compared ignoring case, so "default" counts too. Lists with other names are
  // appended without a check for duplicates.
  if (!SameText(list->GetListName(), u"Default")) {
    FList->AddObject(list->GetTargetID(), list);
    return;
  }
  while (Ref<ITarget> existing = GetListByName(u"Default")) RemoveActionList(existing);
  // Lists standing at 0 and 1 move to 1 and 2, which leaves the main list first.
  FList->InsertObject(0, list->GetTargetID(), list);
  list->SetIsMain(true);
}

// Puts target in the slot of the list with the same id. With id "A" at position 2, the original
// goes into FPushedTargets under "A" and slot 2 holds target until PopTarget. Position and id stay
// the same, so the index remains usable, and lookups by name, position or id now return target.
void TTargetCollection::PushTarget(const Ref<ITarget>& target) {
  if (!target) throw EAssertionFailed(u"PushTarget needs an action list");
  const String id = target->GetTargetID();
  const Integer index = FList->IndexOf(id);
  if (index < 0) throw EAssertionFailed(u"PushTarget: no action list with the id " + id + u" in the collection");
  FPushedTargets[id] = Supports<ITarget>(FList->GetObject(index));
  FList->SetObject(index, target);
}

// Only the id of target is used, to find the slot and the saved original. It must be the id the
// list was pushed under, or this raises.
void TTargetCollection::PopTarget(const Ref<ITarget>& target) {
  if (!target) throw EAssertionFailed(u"PopTarget needs an action list");
  const String id = target->GetTargetID();
  auto pushed = FPushedTargets.find(id);
  const Integer index = FList->IndexOf(id);
  if (pushed == FPushedTargets.end() || index < 0)
    throw EAssertionFailed(u"PopTarget: no action list with the id " + id + u" was pushed");
  // Copied out first, because erasing the entry destroys the reference it holds.
  Ref<ITarget> original = pushed->second;
  FPushedTargets.erase(pushed);
  FList->SetObject(index, original);
}

Integer TTargetCollection::GetCount() { return FList->GetCount(); }

// Names are unique ignoring case among lists created this way; a second one raises before anything
// is made.
Ref<ITarget> TTargetCollection::AddNewActionList(const String& AName) {
  if (GetListByName(AName)) throw Exception(u"Action List : [" + AName + u"] already exists");
  Ref<ITarget> list = Make<TTarget>();
  list->SetListName(AName);
  if (Ref<IZCProject> project = Project()) {
    AttachToProject(list);
    list->SetProject(project);
  }
  FList->AddObject(list->GetTargetID(), list);
  // Must follow AddObject, since the position recorded is the last one in the list.
  IndexAppended(list);
  return list;
}

// An index past the end appends and a negative one goes to the front: with three lists, 3 appends,
// 2 inserts before the last and -5 becomes 0. A null value adds nothing.
void TTargetCollection::Insert(const Ref<ITarget>& value, Integer index) {
  InvalidateIndex();
  if (!value) return;
  if (index > GetCount() - 1)
    FList->AddObject(value->GetTargetID(), value);
  else
    FList->InsertObject(std::max<Integer>(index, 0), value->GetTargetID(), value);
  AttachToProject(value);
}

void TTargetCollection::RemoveActionList(const Ref<ITarget>& value) {
  InvalidateIndex();
  FList->Remove(value);
}

Ref<ITarget> TTargetCollection::GetListByIndex(Integer index) {
  if (index < 0 || index >= GetCount()) RaiseListIndexError(index);
  return Supports<ITarget>(FList->GetObject(index));
}

// Returns the first match in list order, ignoring case, or null. In a pushed slot it is the pushed
// list whose name is compared.
Ref<ITarget> TTargetCollection::GetListByName(const String& name) {
  for (Integer i = 0; i < FList->GetCount(); ++i) {
    Ref<ITarget> list = Supports<ITarget>(FList->GetObject(i));
    if (list && AnsiSameText(list->GetListName(), name)) return list;
  }
  return nullptr;
}

// Only marks the index as out of date; the next GetListByTargetID rebuilds it. Needed wherever
// lists change position.
void TTargetCollection::InvalidateIndex() {
  std::lock_guard<std::mutex> hold(FIndexLock);
  FIndexBuilt = false;
}

void TTargetCollection::IndexAppended(const Ref<ITarget>& list) {
  std::lock_guard<std::mutex> hold(FIndexLock);
  // While no index is built there is nothing to extend, as the rebuild will pick the list up.
  // emplace leaves an existing key alone, so with duplicate ids the earlier list stays the one
  // found. A fourth list is recorded at position 3.
  if (FIndexBuilt) FIndex.emplace(UpperCase(list->GetTargetID()), FList->GetCount() - 1);
}

// Makes at most two passes. The first uses the index as it stands; if the id is missing or the
// list found there no longer has it, fresh forces a rebuild and a second pass, whose miss is final
// and gives null. An unknown id therefore costs a full rebuild.
Ref<ITarget> TTargetCollection::GetListByTargetID(const String& id) {
  const String key = UpperCase(id);  // the folding SameText compares by
  std::lock_guard<std::mutex> hold(FIndexLock);
  bool fresh = false;
  for (;;) {
    if (!FIndexBuilt || fresh) {
      FIndex.clear();
      for (Integer i = 0; i < FList->GetCount(); ++i)
        if (Ref<ITarget> list = Supports<ITarget>(FList->GetObject(i)))
          FIndex.emplace(UpperCase(list->GetTargetID()), i);
      FIndexBuilt = true;
      fresh = true;
    }
    auto found = FIndex.find(key);
    // A position may lie beyond the end of a list that has since become shorter, so it is checked
    // before the slot is read.
    if (found != FIndex.end() && found->second < FList->GetCount()) {
      Ref<ITarget> list = Supports<ITarget>(FList->GetObject(found->second));
      if (list && SameText(list->GetTargetID(), id)) return list;
    }
    if (fresh) return nullptr;
    fresh = true;  // an id may have changed since the index was built
  }
}

// The start list is chosen by its name, not by the main flag.
Ref<ITarget> TTargetCollection::GetStartActionList() { return GetListByName(u"Default"); }

void TTargetCollection::Swap(Integer index1, Integer index2) {
  InvalidateIndex();
  if (index1 < 0 || index1 >= GetCount()) RaiseListIndexError(index1);
  if (index2 < 0 || index2 >= GetCount()) RaiseListIndexError(index2);
  FList->Exchange(index1, index2);
}

// Afterwards the collection holds a single empty list, "Default", marked as main. The old lists
// lose their actions before being dropped, so whoever still holds one sees it empty. The new list
// can only be made after FList is cleared, because AddNewActionList refuses a name already
// present.
void TTargetCollection::Reset() {
  InvalidateIndex();
  for (Integer i = 0; i < FList->GetCount(); ++i)
    if (Ref<ITarget> list = Supports<ITarget>(FList->GetObject(i))) list->Clear();
  FList->Clear();
  FPushedTargets.clear();
  AddNewActionList(u"Default")->SetIsMain(true);
}

// The project is held weakly, so the collection does not keep it alive. Passing null detaches the
// lists as well.
void TTargetCollection::SetProject(const Ref<IZCProject>& project) {
  FProject = project ? MakeWeak<IZCProject>(project) : nullptr;
  for (Integer i = 0; i < FList->GetCount(); ++i)
    if (Ref<ITarget> list = Supports<ITarget>(FList->GetObject(i))) list->SetProject(project);
}

// Brings the stored strings back in line with lists whose id has changed. PushTarget and PopTarget
// find a slot by that string, while GetListByTargetID asks the lists themselves.
void TTargetCollection::FixUpIds() {
  InvalidateIndex();
  for (Integer i = 0; i < FList->GetCount(); ++i)
    if (Ref<ITarget> list = Supports<ITarget>(FList->GetObject(i))) FList->SetString(i, list->GetTargetID());
}

// Appending moves no other list, so the index is extended and not thrown away as in Insert.
void TTargetCollection::Add(const Ref<ITarget>& value) {
  if (!value) return;
  FList->AddObject(value->GetTargetID(), value);
  IndexAppended(value);
  if (Ref<IZCProject> project = Project()) value->SetRootObject(Supports<ISerializable>(project));
}

KX_REGISTER_CLASS(TTargetCollection, TSerializableObject) {
  c.Attribute<SerializeAsAttribute>(u"targets");
  c.Attribute<SerializeAsAliasAttribute>(u"actionlists");
  c.Attribute<SerializeClassAliasAttribute>(u"TZCActionListCollection");
}

namespace {
// Lists, collections and parameters for reading and writing, the parameter type under its old name, and a new
// list or collection for every request.
void RegisterTypes() {
  TSerializationRegistry::RegisterClasses({ClassInfo<TTarget>(), ClassInfo<TTargetCollection>(),
                                           ClassInfo<TTargetParameter>(), ClassInfo<TTargetParametersCollection>()});
  // The conversion returns the text unchanged; only the type's name differs between the two forms.
  TSerializationRegistry::RegisterTypeConversion(u"TZCActionListParamType", u"TTargetParamType",
                                                 [](const String& value) { return value; });
  TCoreIoCRegister::RegisterType<ITargetCollection, TTargetCollection>(false);
  TCoreIoCRegister::RegisterType<ITarget, TTarget>(false);
}
}  // namespace
KX_STARTUP_STEP(TStartupStep::Targets, RegisterTypes);

}  // namespace Kestrix
