#include "Core/Actions/Kestrix.Core.Actions.Root.h"

#include <vector>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.Startup.h"
#include "RTL/KnownCast.h"
#include "RTL/Reflection.h"

namespace Kestrix {

Ref<IVariableNameSpace> TRootAction::GetVariableNameSpace() {
  if (FNameSpace)
    if (Ref<IVariableNameSpace> ns = FNameSpace->Data()) return ns;
  Ref<IZCProject> project = GetProject();
  return project ? project->GetVariables() : nullptr;
}

void TRootAction::SetVariableNameSpace(const Ref<IVariableNameSpace>& value) {
  if (!value) {
    FNameSpace = nullptr;
    return;
  }
  FNameSpace = MakeWeak<IVariableNameSpace>(value);  // a target that cannot be held weakly raises; ours stays
  // Depth first, a node before its children, without recursion.
  std::vector<Ref<IZCAction>> pending{Ref<IZCAction>(this)};
  while (!pending.empty()) {
    Ref<IZCAction> node = std::move(pending.back());
    pending.pop_back();
    if (auto* owner = KnownCast<IOwnsVariableNamespace>(node.get())) owner->UpdateNamespaceParent();
    for (Integer i = node->GetChildActionCount() - 1; i >= 0; --i) pending.push_back(node->GetChildAction(i));
  }
}

KX_REGISTER_CLASS(TRootAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"rootaction");
  c.Attribute<SerializeClassAliasAttribute>(u"TZCAction");
  c.Property(u"ID", &T::GetObjectID, &T::SetObjectID).Stored(false);  // a stored root carries no id
}
// No display name of its own: the root is no action type users pick.
KX_ACTION_CLASS(TRootAction, {});

namespace {
void RegisterTypes() { TSerializationRegistry::RegisterClass<TRootAction>(); }
}  // namespace
KX_STARTUP_STEP(TStartupStep::UnitRegistrations, RegisterTypes);

}  // namespace Kestrix
