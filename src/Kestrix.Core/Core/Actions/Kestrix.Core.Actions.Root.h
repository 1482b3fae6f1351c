// The root of an action list's tree. It is not one of the list's steps; it answers the list's namespace (the
// list's parameters) to every action below it, which ask their parents up to here.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix {

class TRootAction : public TZCAction, public virtual IRootAction {
  KX_REFLECT(TRootAction)

 public:
  // The list's namespace while it lives, else the project's variables, else nil.
  Ref<IVariableNameSpace> GetVariableNameSpace() override;
  // Held weakly; then every action of the tree that owns a namespace relinks it to its parent's.
  void SetVariableNameSpace(const Ref<IVariableNameSpace>& value) override;

 private:
  Ref<IWeakReference<IVariableNameSpace>> FNameSpace;
};

}  // namespace Kestrix
