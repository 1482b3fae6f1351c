// A generic tree of values: each node owns its children and knows its parent weakly, so the tree lives as long
// as its root is held. Traversals run over the children or up the parents, visiting a node before or after
// the rest; the dependency resolver builds its trees with it.
#pragma once

#include <algorithm>
#include <functional>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "RTL/WeakReference.h"
#include "RTL/Sets.h"

namespace Kestrix {

KX_DECLARE_EXCEPTION(ETreeNodeAlreadyExists)

enum class TRecursionMethod { HeadRecursion, TailRecursion };
enum class TVisitorDirection { VisitChildren, VisitParents };
enum class TFlatternOption { Unique, ExcludeRoot };
using TFlatternOptions = TSet<TFlatternOption>;

// The texts stay as they always were; the duplicate text keeps its placeholders unfilled.
[[noreturn]] void RaiseTreeNodeAlreadyExists();
[[noreturn]] void RaiseTreeStopChildrenInTail();
[[noreturn]] void RaiseTreeStopChildrenInParents();

template <class T>
struct ITreeNode;

template <class T>
using TTreeNodeList = std::vector<Ref<ITreeNode<T>>>;
// Answers false to stop the traversal.
template <class T>
using TTreeNodeVisitProc = std::function<bool(const Ref<ITreeNode<T>>& node)>;
template <class T>
using TTreeEqualityComparer = std::function<bool(const T& left, const T& right)>;
// Negative, zero or positive, as left sorts before, with or after right.
template <class T>
using TTreeComparer = std::function<int(const T& left, const T& right)>;

// A visitor object: told when a traversal begins and ends (also when it fails), asked before each node whether
// it is still active (an inactive visitor visits nothing more) and whether it wants the node; AfterVisit false
// stops the traversal. Clearing visitChildren skips the node's children, which only a head traversal over the
// children can do.
template <class T>
struct ITreeNodeVisitor : virtual IInterface {
  KX_INTERFACE_NOGUID(ITreeNodeVisitor)
  virtual void BeginVisit() = 0;
  virtual void EndVisit() = 0;
  virtual bool IsActive() = 0;
  virtual bool CanVisit(const Ref<ITreeNode<T>>& node) = 0;
  virtual void Visit(const Ref<ITreeNode<T>>& node, bool& visitChildren) = 0;
  virtual bool AfterVisit(const Ref<ITreeNode<T>>& node) = 0;
};

template <class T>
struct ITreeNode : virtual IInterface {
  KX_INTERFACE_NOGUID(ITreeNode)
  // The steps of the visitor form of Accept, one per method and direction.
  virtual bool VisitChildrenHeadFirst(const Ref<ITreeNodeVisitor<T>>& visitor) = 0;
  virtual bool VisitChildrenTailFirst(const Ref<ITreeNodeVisitor<T>>& visitor) = 0;
  virtual bool VisitParentsHeadFirst(const Ref<ITreeNodeVisitor<T>>& visitor) = 0;
  virtual bool VisitParentsTailFirst(const Ref<ITreeNodeVisitor<T>>& visitor) = 0;
  // Nil when there is none or it is gone.
  virtual Ref<ITreeNode<T>> GetParent() = 0;
  virtual void SetParent(const Ref<ITreeNode<T>>& value) = 0;
  virtual const TTreeNodeList<T>& GetChildren() = 0;
  virtual T GetData() = 0;
  virtual void SetData(const T& value) = 0;
  virtual Ref<ITreeNode<T>> AddChild() = 0;
  virtual Ref<ITreeNode<T>> AddChild(const Ref<ITreeNode<T>>& AChild) = 0;
  virtual Ref<ITreeNode<T>> AddChild(const T& AChild) = 0;
  // Walks from this node (ANode is not examined) and raises ETreeNodeAlreadyExists at the first value equal
  // to one met before.
  virtual void CheckForDuplicates(const Ref<ITreeNode<T>>& ANode, const TTreeEqualityComparer<T>& AComparer,
                                  TVisitorDirection ADirection) = 0;
  virtual bool HasChildren() = 0;
  // True when the whole traversal ran.
  virtual bool Accept(const Ref<ITreeNodeVisitor<T>>& visitor, TRecursionMethod ARecursionMethod,
                      TVisitorDirection ADirection) = 0;
  virtual bool Accept(const TTreeNodeVisitProc<T>& AVisitorProc, TRecursionMethod ARecursionMethod,
                      TVisitorDirection ADirection) = 0;
  virtual void SortChildren(const TTreeComparer<T>& AComparer) = 0;
  // Every node after all of its descendants, siblings in order.
  virtual std::vector<T> Flattern(TFlatternOptions AOptions) = 0;
};

namespace TreeDetail {
template <class V>
struct IsRef : std::false_type {};
template <class U>
struct IsRef<Ref<U>> : std::true_type {};

// Flattening with Unique compares value objects by identity: a hash set for interfaces, a search otherwise.
template <class T>
class TSeenValues {
 public:
  bool Insert(const T& value) {
    if constexpr (IsRef<T>::value) {
      const void* id = value ? dynamic_cast<const void*>(static_cast<const IInterface*>(value.get())) : nullptr;
      return FIds.insert(id).second;
    } else {
      if (std::find(FValues.begin(), FValues.end(), value) != FValues.end()) return false;
      FValues.push_back(value);
      return true;
    }
  }

 private:
  std::unordered_set<const void*> FIds;
  std::vector<T> FValues;
};
}  // namespace TreeDetail

template <class T>
class TTreeNode : public TWeakReferencedObject, public virtual ITreeNode<T> {
 public:
  using INode = ITreeNode<T>;
  using NodeRef = Ref<INode>;

  TTreeNode() = default;
  explicit TTreeNode(const T& data) : FData(data) {}
  ~TTreeNode() override {
    // Children go first to last, each before the next is touched.
    for (auto& child : FChildren) child = nullptr;
  }

  bool VisitChildrenHeadFirst(const Ref<ITreeNodeVisitor<T>>& visitor) override {
    if (!visitor->IsActive()) return true;
    bool visitChildren = true;
    if (!VisitSelf(visitor, visitChildren)) return false;
    if (visitChildren)
      for (size_t i = 0; i < FChildren.size(); ++i)
        if (!ChildAt(i)->VisitChildrenHeadFirst(visitor)) return false;
    return true;
  }

  bool VisitChildrenTailFirst(const Ref<ITreeNodeVisitor<T>>& visitor) override {
    if (!visitor->IsActive()) return true;
    for (size_t i = 0; i < FChildren.size(); ++i)
      if (!ChildAt(i)->VisitChildrenTailFirst(visitor)) return false;
    bool visitChildren = true;
    const bool result = VisitSelf(visitor, visitChildren);
    if (!visitChildren) RaiseTreeStopChildrenInTail();
    return result;
  }

  bool VisitParentsHeadFirst(const Ref<ITreeNodeVisitor<T>>& visitor) override {
    if (!visitor->IsActive()) return true;
    bool visitChildren = true;
    const bool result = VisitSelf(visitor, visitChildren);
    if (!visitChildren) RaiseTreeStopChildrenInParents();
    if (!result) return false;
    NodeRef parent = GetParent();
    return !parent || parent->VisitParentsHeadFirst(visitor);
  }

  bool VisitParentsTailFirst(const Ref<ITreeNodeVisitor<T>>& visitor) override {
    if (!visitor->IsActive()) return true;
    if (NodeRef parent = GetParent())
      if (!parent->VisitParentsTailFirst(visitor)) return false;
    bool visitChildren = true;
    const bool result = VisitSelf(visitor, visitChildren);
    if (!visitChildren) RaiseTreeStopChildrenInParents();
    return result;
  }

  NodeRef GetParent() override { return FParent ? FParent->Data() : nullptr; }
  void SetParent(const NodeRef& value) override { FParent = value ? MakeWeak<INode>(value) : nullptr; }
  const TTreeNodeList<T>& GetChildren() override { return FChildren; }
  T GetData() override { return FData; }
  void SetData(const T& value) override { FData = value; }

  NodeRef AddChild() override { return AddChild(NodeRef(Make<TTreeNode<T>>())); }
  NodeRef AddChild(const NodeRef& AChild) override {
    AChild->SetParent(NodeRef(this));
    FChildren.push_back(AChild);
    return AChild;
  }
  NodeRef AddChild(const T& AChild) override { return AddChild(NodeRef(Make<TTreeNode<T>>(AChild))); }

  void CheckForDuplicates(const NodeRef& /*ANode*/, const TTreeEqualityComparer<T>& AComparer,
                          TVisitorDirection ADirection) override {
    std::vector<T> seen;
    Accept(
        [&](const NodeRef& node) {
          T value = node->GetData();
          for (const T& before : seen)
            if (AComparer(before, value)) RaiseTreeNodeAlreadyExists();
          seen.push_back(std::move(value));
          return true;
        },
        TRecursionMethod::HeadRecursion, ADirection);
  }

  bool HasChildren() override { return !FChildren.empty(); }

  bool Accept(const Ref<ITreeNodeVisitor<T>>& visitor, TRecursionMethod ARecursionMethod,
              TVisitorDirection ADirection) override {
    visitor->BeginVisit();
    bool result;
    try {
      const bool head = ARecursionMethod == TRecursionMethod::HeadRecursion;
      if (ADirection == TVisitorDirection::VisitChildren)
        result = head ? VisitChildrenHeadFirst(visitor) : VisitChildrenTailFirst(visitor);
      else
        result = head ? VisitParentsHeadFirst(visitor) : VisitParentsTailFirst(visitor);
    } catch (...) {
      visitor->EndVisit();
      throw;
    }
    visitor->EndVisit();
    return result;
  }

  bool Accept(const TTreeNodeVisitProc<T>& AVisitorProc, TRecursionMethod ARecursionMethod,
              TVisitorDirection ADirection) override {
    const bool head = ARecursionMethod == TRecursionMethod::HeadRecursion;
    NodeRef self(this);
    if (head && !AVisitorProc(self)) return false;
    if (ADirection == TVisitorDirection::VisitChildren) {
      for (size_t i = 0; i < FChildren.size(); ++i)
        if (!ChildAt(i)->Accept(AVisitorProc, ARecursionMethod, ADirection)) return false;
    } else if (NodeRef parent = GetParent()) {
      if (!parent->Accept(AVisitorProc, ARecursionMethod, ADirection)) return false;
    }
    return head || AVisitorProc(self);
  }

  void SortChildren(const TTreeComparer<T>& AComparer) override {
    std::stable_sort(FChildren.begin(), FChildren.end(), [&](const NodeRef& a, const NodeRef& b) {
      return AComparer(a->GetData(), b->GetData()) < 0;
    });
  }

  std::vector<T> Flattern(TFlatternOptions AOptions) override {
    std::vector<T> result;
    TreeDetail::TSeenValues<T> seen;
    const bool unique = AOptions.Contains(TFlatternOption::Unique);
    const bool excludeRoot = AOptions.Contains(TFlatternOption::ExcludeRoot);
    Accept(
        [&](const NodeRef& node) {
          if (excludeRoot && !node->GetParent()) return true;
          T value = node->GetData();
          if (!unique || seen.Insert(value)) result.push_back(std::move(value));
          return true;
        },
        TRecursionMethod::TailRecursion, TVisitorDirection::VisitChildren);
    return result;
  }

 private:
  bool VisitSelf(const Ref<ITreeNodeVisitor<T>>& visitor, bool& visitChildren) {
    NodeRef self(this);
    if (!visitor->CanVisit(self)) return true;
    visitor->Visit(self, visitChildren);
    return visitor->AfterVisit(self);
  }
  // Walks go by index and hold the child they are in, so a visit may add or remove children meanwhile.
  NodeRef ChildAt(size_t i) const { return FChildren[i]; }

  Ref<IWeakReference<INode>> FParent;
  TTreeNodeList<T> FChildren;
  T FData{};
};

}  // namespace Kestrix
