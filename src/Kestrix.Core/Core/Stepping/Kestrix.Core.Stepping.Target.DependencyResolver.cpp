/*
 * Turns the dependency records of action lists into a tree by expanding them depth first, and
 * answers questions about that tree. Expand does the recursion and lets the tree's duplicate check
 * detect cycles; ResolveDependenciesFor supplies the root and translates the error, and the two
 * yes/no queries are built on it.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.Target.DependencyResolver.h"

#include "Core/Stepping/Kestrix.Core.Stepping.Target.Dependency.h"

namespace Kestrix {

namespace {

using TNodeRef = Ref<ITargetDependencyNode>;

// Target ids match as the list look-up matches them.
bool SameTarget(const Ref<ITargetDependency>& left, const Ref<ITargetDependency>& right) {
  return SameText(left->GetTargetID(), right->GetTargetID());
}

void Expand(const TNodeRef& node, const Ref<ITarget>& list, const Ref<ITargetCollection>& lists) {
  const TTreeEqualityComparer<Ref<ITargetDependency>> comparer = SameTarget;
  Ref<ITargetDependencies> records = list->GetDependencies();
  if (records)
    for (Integer i = 0; i < records->GetCount(); ++i) {
      // Compares this node with its ancestors before it gets children, which is what ends the
      // recursion. For A -> B -> A, the second A finds the root A above it and raises. A list
      // without records skips the check, as it cannot lead back to itself.
      node->CheckForDuplicates(node, comparer, TVisitorDirection::VisitParents);
      node->AddChild(records->GetItem(i));
    }
  const TTreeNodeList<Ref<ITargetDependency>>& children = node->GetChildren();
  for (size_t i = 0; i < children.size(); ++i) {
    TNodeRef child = children[i];
    const String id = child->GetData()->GetTargetID();
    Ref<ITarget> found = lists->GetListByTargetID(id);
    if (!found) throw EDependencyNotFound(Format(u"Action List [%s] not found in Action List Collection provided", {id}));
    Expand(child, found, lists);
  }
}

}  // namespace

Ref<ITargetDependencyNode> TTargetDependencyResolver::ResolveDependenciesFor(const Ref<ITarget>& ATarget,
                                                                          const Ref<ITargetCollection>& ATargetList) {
  // The root stands for ATarget itself, so a path that leads back to ATarget is caught like any
  // other cycle.
  TNodeRef root(Make<TTreeNode<Ref<ITargetDependency>>>(
      Ref<ITargetDependency>(Make<TTargetDependency>(ATarget->GetTargetID(), nullptr, false, true))));
  try {
    Expand(root, ATarget, ATargetList);
  } catch (const ETreeNodeAlreadyExists& e) {
    throw EDependencyCircularReference(e.Message());
  }
  return root;
}

bool TTargetDependencyResolver::TargetHasCircularDependencies(const Ref<ITarget>& ATarget,
                                                              const Ref<ITargetCollection>& ATargetList) {
  try {
    // The tree is dropped; just the exception matters.
    ResolveDependenciesFor(ATarget, ATargetList);
  } catch (const EDependencyCircularReference&) {
    return true;
  }
  return false;
}

bool TTargetDependencyResolver::TargetIsDependentOf(const Ref<ITarget>& ATarget, const Ref<ITarget>& ADependentOf,
                                                    const Ref<ITargetCollection>& ATargetList) {
  const String id = ATarget->GetTargetID();
  // The tree is built from ADependentOf and searched for ATarget. A cycle in it raises here
  // instead of giving a result.
  for (const auto& record : ResolveDependenciesFor(ADependentOf, ATargetList)->Flattern({TFlatternOption::Unique}))
    if (SameText(record->GetTargetID(), id)) return true;
  return false;
}

}  // namespace Kestrix
