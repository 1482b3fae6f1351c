// A name resolver for the parser's tests and fuzz target: a root table, a namespace chain, and the lookup
// order the engine's resolver uses (by hint first, then a member of the last thing found, a root object, a
// namespace, a variable). Free of the test framework so that the fuzz target can use it too.
#pragma once

#include <utility>
#include <vector>

#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Variable.h"
#include "VariableSense/Kestrix.VariableSense.Interfaces.h"

namespace Kestrix::Testing {

// Looks up one name of a dotted expression per Resolve call and carries the context between calls
// in two fields: FPrev, the object a member is sought in, and FResolved, the namespace a variable
// is sought in. The caller passes its guess in hint and reads back what the name turned out to be.
class TTableResolver : public TInterfacedObject, public virtual IObjectTypeResolver {
 public:
  using Hint = TVariableSenseASTNodeType;

  TTableResolver(Ref<IVariableNameSpace> nameSpace, IDescriptorRef root, bool maskPasswords = false)
      : FNameSpace(std::move(nameSpace)), FRoot(std::move(root)), FMask(maskPasswords) {}

  bool Resolve(const String& name, const String&, const Ref<IVariableAntiRecursion>& guard, Hint& hint,
               IDescriptorRef& desc) override {
    desc = nullptr;
    ++Calls;
    bool found = false;
    switch (hint) {
      case Hint::ObjectName:
        found = RootObject(name, hint, desc);
        break;
      case Hint::ObjectProperty:
        found = Member(name, hint, desc);
        break;
      case Hint::VariableNamespace:
        found = NameSpace(name, guard, desc);
        break;
      case Hint::VariableName:
        found = VariableOf(name, guard, desc);
        break;
      default:
        break;
    }
    // Runs for every hint once something was found before, so in A.B a member B of A wins over a
    // root object B, unless the hint was ObjectName.
    if (!found && FPrev) found = Member(name, hint, desc);
    if (!found && hint != Hint::ObjectName) found = RootObject(name, hint, desc);
    // A failed look-up here also clears FResolved, so the variable look-up below goes to
    // FNameSpace instead of the namespace found earlier.
    if (!found && hint != Hint::VariableNamespace && NameSpace(name, guard, desc)) {
      found = true;
      hint = Hint::VariableNamespace;
    }
    if (!found && hint != Hint::VariableName && VariableOf(name, guard, desc)) {
      found = true;
      hint = Hint::VariableName;
    }
    return found;
  }
  void Reset() override {
    FResolved = nullptr;
    FPrev = nullptr;
  }
  void SetVariableNameSpace(const Ref<IVariableNameSpace>& value) override { FNameSpace = value; }
  void PushState() override {
    // A nested expression starts with no context, and PopState brings back the outer one.
    FStack.emplace_back(FResolved, FPrev);
    Reset();
  }
  void PopState() override {
    // An unmatched PopState leaves the current context as it is.
    if (FStack.empty()) return;
    std::tie(FResolved, FPrev) = FStack.back();
    FStack.pop_back();
  }

  size_t StackDepth() const { return FStack.size(); }
  size_t Calls = 0;

 private:
  bool RootObject(const String& name, Hint& hint, IDescriptorRef& desc) {
    if (!FRoot || !FRoot->TryGetMember(name, desc) || !desc) return false;
    FPrev = desc;
    hint = Hint::ObjectName;
    return true;
  }
  bool Member(const String& name, Hint& hint, IDescriptorRef& desc) {
    if (!FPrev || !FPrev->TryGetMember(name, desc) || !desc) return false;
    FPrev = desc;
    // A function found under the hint ObjectProperty changes the hint, so the caller can expect
    // arguments.
    hint = Supports<IFunctionDescriptor>(desc) ? Hint::FunctionExpression : Hint::ObjectProperty;
    return true;
  }
  bool NameSpace(const String& name, const Ref<IVariableAntiRecursion>& guard, IDescriptorRef& desc) {
    FResolved = FNameSpace ? FNameSpace->ResolveNamespace(name) : nullptr;
    if (!FResolved) return false;
    desc = Make<TVariableNamespaceDescriptor>(FResolved, guard, FMask);
    return true;
  }
  bool VariableOf(const String& name, const Ref<IVariableAntiRecursion>& guard, IDescriptorRef& desc) {
    // After a namespace hit the name is sought in that namespace only; there is no second try in
    // FNameSpace.
    const Ref<IVariableNameSpace> ns = FResolved ? FResolved : FNameSpace;
    Ref<IVariable> v;
    if (!ns || !ns->TryResolveVariable(name, v) || !v) return false;
    desc = Make<TVariableDescriptor>(v, guard, FMask);
    // A variable becomes the object for the next member, while a namespace hit leaves FPrev alone.
    FPrev = desc;
    return true;
  }

  Ref<IVariableNameSpace> FNameSpace;
  IDescriptorRef FRoot;
  bool FMask;
  Ref<IVariableNameSpace> FResolved;
  IDescriptorRef FPrev;
  std::vector<std::pair<Ref<IVariableNameSpace>, IDescriptorRef>> FStack;
};

}  // namespace Kestrix::Testing
