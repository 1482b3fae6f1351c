/*
 * Gives a group of actions its own variable namespace and keeps that namespace linked to the one
 * of the parent action. The constructor creates it, SetParent and HandleParentChanged relink it,
 * and the destructor unlinks it. The same namespace serves storage, search and replace, and the
 * reset that works the variables out again from their defaults.
 */
#include "Core/Actions/Kestrix.Core.Actions.Group.h"

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace Kestrix {

// Throwing here lets the other methods use FLocal without a null check.
TGroupAction::TGroupAction() : FLocal(TCoreIoC::Resolve<IVariableNameSpace>()) {
  if (!FLocal) throw EAssertionFailed(u"The group's local namespace could not be created");
  FLocal->SetName(u"Local");
  FLocal->SetNameSpaceScope(TVariableScope::vtLocal);
}

TGroupAction::~TGroupAction() {
  // References handed out by GetVariableNameSpace can keep the namespace alive after the group, so
  // its link to the parent's namespace is cut first.
  if (FLocal) FLocal->SetParentNamespace(nullptr);
  FLocal = nullptr;
}

void TGroupAction::GetChildren(const TSerializeChildProc& proc) {
  for (const Ref<IVariable>& variable : FLocal->Variables())
    if (Ref<ISerializable> s = Supports<ISerializable>(variable)) proc(s);
  TZCAction::GetChildren(proc);
}

void TGroupAction::AddChildObject(const Ref<ISerializable>& child) {
  // Sorting by interface means variables and child actions may arrive in any order.
  if (Ref<IVariable> variable = Supports<IVariable>(child)) {
    FLocal->AddVariable(variable);
    return;
  }
  TZCAction::AddChildObject(child);
}

Ref<IVariableNameSpace> TGroupAction::GetVariableNameSpace() { return FLocal; }

bool TGroupAction::ActionHasVariables() { return FLocal->GetCount() > 0; }

std::unique_ptr<TStringList> TGroupAction::GetDefinedVariables() {
  auto names = std::make_unique<TStringList>();
  for (const Ref<IVariable>& variable : FLocal->Variables()) names->Add(variable->GetName());
  return names;
}

void TGroupAction::SetParent(const Ref<IZCAction>& value) {
  // The base has to store the new parent first, because UpdateNamespaceParent reads it back
  // through GetParent.
  TZCAction::SetParent(value);
  UpdateNamespaceParent();
}

void TGroupAction::HandleParentChanged() { UpdateNamespaceParent(); }

void TGroupAction::UpdateNamespaceParent() {
  Ref<IZCAction> parent = GetParent();
  // For a group directly inside another group this is the outer group's "Local" namespace. Without
  // a parent the link is cleared, so no former parent's variables stay in reach.
  FLocal->SetParentNamespace(parent ? parent->GetVariableNameSpace() : nullptr);
}

void TGroupAction::EndAction(bool result) {
  // Recorded before the base call, so code that runs from there already reads the new result.
  FLastEndResult = result;
  TZCAction::EndAction(result);
}

void TGroupAction::ResetLocalVariables() { ResetLocalVariablesEx(true); }

void TGroupAction::ResetLocalVariablesEx(bool raiseExceptions) {
  // Default values are expanded by the group's own expander, and each reset starts with a fresh
  // recursion guard.
  const TVariableExpanderFunc expand = [this](bool defaults, const Ref<IVariableNameSpace>& nameSpace,
                                              const Ref<IVariableAntiRecursion>& antiRecursion, const String& text,
                                              bool raise) {
    return ExpandExpressionFunc(defaults, nameSpace, antiRecursion, text, raise);
  };
  FLocal->ResetVariables(expand, Make<TVariableAntiRecursion>(), raiseExceptions, TVariableScopes{}, true);
}

void TGroupAction::DoInternalSearch(const std::function<bool(const String& text)>& matches,
                                    const std::function<void(const String& propertyPath, const String& value)>& found) {
  // Name and default value are tested separately, so one variable can be reported twice.
  for (const Ref<IVariable>& variable : FLocal->Variables()) {
    const String name = variable->GetName();
    if (matches(name)) found(u"Variable.Name", name);
    const String value = variable->GetDefaultValue();
    if (matches(value)) found(u"Variable: " + name + u".DefaultValue", value);
  }
}

void TGroupAction::DoInternalReplace(const String& propertyPath, const String& oldText, const String& newText,
                                     bool ignoreCase) {
  const size_t dot = propertyPath.find(u'.');
  if (dot == String::npos || !AnsiSameText(propertyPath.substr(0, dot), u"LocalVariable") ||
      !AnsiSameText(propertyPath.substr(dot + 1), u"DefaultValue"))
    return;
  for (const Ref<IVariable>& variable : FLocal->Variables()) {
    const String value = variable->GetDefaultValue();
    // The whole default value has to equal the old text: with "a" as old text, a default of "ab"
    // stays as it is. Each variable that matches is changed.
    if (ignoreCase ? AnsiSameText(value, oldText) : value == oldText) variable->SetDefaultValue(newText);
  }
}

String TGroupAction::GetQuickHelpFilename() { return u"ActionGroup.html"; }
Integer TGroupAction::GetHelpTopicID() { return 508; }

// The group has no work of its own, so reaching it counts as success.
bool TGroupAction::Execute() { return true; }

KX_REGISTER_CLASS(TGroupAction, TZCAction) { c.Attribute<SerializeAsAttribute>(u"action.group"); }
KX_ACTION_CLASS(TGroupAction, {.ActionName = u"Action Group"});

namespace GroupAction {
void RegisterActions() { ActionService()->RegisterAction(u"Flow Control", ActionClassOf<TGroupAction>(), u"HACTION_GROUP"); }
}  // namespace GroupAction

}  // namespace Kestrix
