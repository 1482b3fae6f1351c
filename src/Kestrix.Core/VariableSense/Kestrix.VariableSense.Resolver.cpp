/*
 * Turns one name of a reference into a descriptor by trying several lookups, and keeps what was
 * found as the context for the next name. Resolve starts with the lookup the hint selects and then
 * falls back through the others in a fixed order. RootObject, Member and Variable leave their
 * descriptor in FPrevDescriptor, where Member searches next; Namespace leaves FResolvedNamespace,
 * which Variable prefers to the namespace given at construction. Reset clears both, and PushState
 * and PopState set them aside and bring them back.
 */
#include "VariableSense/Kestrix.VariableSense.Resolver.h"

#include "VariableSense/Kestrix.VariableSense.Descriptor.Variable.h"
#include "VariableSense/Kestrix.VariableSense.ExpressionEngine.h"

namespace Kestrix {

TVariableSenseResolver::TVariableSenseResolver(const Ref<IVariableNameSpace>& variableNamespace,
                                               const Ref<IRootDescriptor>& rootDescriptor, bool maskPasswords)
    : FVariableNamespace(variableNamespace), FRootDescriptor(rootDescriptor), FMaskPasswords(maskPasswords) {}

TVariableSenseResolver::~TVariableSenseResolver() = default;

bool TVariableSenseResolver::Resolve(const String& value, const String&,
                                     const Ref<IVariableAntiRecursion>& antiRecursion, Hint& hint,
                                     Ref<IDescriptor>& desc) {
  desc = nullptr;
  bool found = false;
  switch (hint) {
    case Hint::ObjectName:
      found = RootObject(value, hint, desc);
      break;
    case Hint::ObjectProperty:
      found = Member(value, hint, desc);
      break;
    case Hint::VariableNamespace:
      found = Namespace(value, antiRecursion, desc);
      break;
    case Hint::VariableName:
      found = Variable(value, antiRecursion, desc);
      break;
    // Any other hint selects no first lookup, so the name goes straight to the fallbacks below.
    default:
      break;
  }
  // A member lookup by hint that failed is not asked again.
  if (!found && FPrevDescriptor && hint != Hint::ObjectProperty) found = Member(value, hint, desc);
  // A failed lookup leaves the hint as the caller gave it, so these tests still skip the kind the
  // switch has tried.
  if (!found && hint != Hint::ObjectName) found = RootObject(value, hint, desc);
  if (!found && hint != Hint::VariableNamespace && Namespace(value, antiRecursion, desc)) {
    found = true;
    hint = Hint::VariableNamespace;
  }
  if (!found && hint != Hint::VariableName && Variable(value, antiRecursion, desc)) {
    found = true;
    hint = Hint::VariableName;
  }
  return found;
}

bool TVariableSenseResolver::RootObject(const String& name, Hint& hint, Ref<IDescriptor>& desc) {
  if (!FRootDescriptor || !FRootDescriptor->TryGetMember(name, desc) || !desc) return false;
  FPrevDescriptor = desc;
  hint = Hint::ObjectName;
  return true;
}

bool TVariableSenseResolver::Member(const String& name, Hint& hint, Ref<IDescriptor>& desc) {
  if (!FPrevDescriptor || !FPrevDescriptor->TryGetMember(name, desc) || !desc) return false;
  FPrevDescriptor = desc;
  // The descriptor itself decides the kind: a member that implements IFunctionDescriptor comes
  // back as a function, whatever the hint was.
  hint = dynamic_cast<IFunctionDescriptor*>(desc.get()) ? Hint::FunctionExpression : Hint::ObjectProperty;
  return true;
}

bool TVariableSenseResolver::Namespace(const String& name, const Ref<IVariableAntiRecursion>& antiRecursion,
                                       Ref<IDescriptor>& desc) {
  // The assignment replaces an earlier namespace even when nothing is found; a Variable call after
  // a failed lookup therefore searches FVariableNamespace.
  FResolvedNamespace = FVariableNamespace ? FVariableNamespace->ResolveNamespace(name) : nullptr;
  if (!FResolvedNamespace) return false;
  // The descriptor keeps the expander for the variables it hands out later.
  desc = Make<TVariableNamespaceDescriptor>(FResolvedNamespace, antiRecursion, FMaskPasswords,
                                            FEngine ? FEngine->ExpanderFunc() : TVariableExpanderFunc());
  return true;
}

bool TVariableSenseResolver::Variable(const String& name, const Ref<IVariableAntiRecursion>& antiRecursion,
                                      Ref<IDescriptor>& desc) {
  const Ref<IVariableNameSpace>& ns = FResolvedNamespace ? FResolvedNamespace : FVariableNamespace;
  Ref<IVariable> v;
  if (!ns || !ns->TryResolveVariable(name, v) || !v) return false;
  // Counts finds, not distinct variables: a password variable resolved twice adds 2.
  if (FMaskPasswords && v->GetIsPassword()) ++FMasked;
  // The variable is read now, within the engine's call.
  static const TVariableExpanderFunc kOwn;
  desc = Make<TVariableDescriptor>(v, antiRecursion, FMaskPasswords,
                                   FEngine ? FEngine->ImmediateExpanderFunc() : kOwn);
  // Lets the next name be looked up as a member of this variable.
  FPrevDescriptor = desc;
  return true;
}

void TVariableSenseResolver::Reset() {
  FResolvedNamespace = nullptr;
  FPrevDescriptor = nullptr;
}

void TVariableSenseResolver::SetVariableNameSpace(const Ref<IVariableNameSpace>& value) { FVariableNamespace = value; }

void TVariableSenseResolver::PushState() {
  FStack.push_back({std::move(FResolvedNamespace), std::move(FPrevDescriptor)});
  // The moved-from references are set to null explicitly, so the nested state starts with no
  // context.
  Reset();
}

void TVariableSenseResolver::PopState() {
  // Without a matching PushState the current context stays as it is.
  if (FStack.empty()) return;
  FResolvedNamespace = std::move(FStack.back().ResolvedNamespace);
  FPrevDescriptor = std::move(FStack.back().PrevDescriptor);
  FStack.pop_back();
}

}  // namespace Kestrix
