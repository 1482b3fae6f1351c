// Builds the dependency tree of an action list: the lists it depends on as children, their dependencies below
// them, with cycles and unknown lists refused before anything runs.
#pragma once

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.Tree.h"

namespace Kestrix {

KX_DECLARE_EXCEPTION(EDependencyNotFound)
KX_DECLARE_EXCEPTION(EDependencyCircularReference)

using ITargetDependencyNode = ITreeNode<Ref<ITargetDependency>>;

class TTargetDependencyResolver {
 public:
  // The root holds a new record for ATarget's own target id. A list reached along two paths appears once on
  // each; one that reappears on its own path raises EDependencyCircularReference, an unknown target id
  // EDependencyNotFound.
  static Ref<ITargetDependencyNode> ResolveDependenciesFor(const Ref<ITarget>& ATarget,
                                                           const Ref<ITargetCollection>& ATargetList);
  // EDependencyNotFound passes through.
  static bool TargetHasCircularDependencies(const Ref<ITarget>& ATarget, const Ref<ITargetCollection>& ATargetList);
  // True as well when both are the same list.
  static bool TargetIsDependentOf(const Ref<ITarget>& ATarget, const Ref<ITarget>& ADependentOf,
                                  const Ref<ITargetCollection>& ATargetList);
};

}  // namespace Kestrix
