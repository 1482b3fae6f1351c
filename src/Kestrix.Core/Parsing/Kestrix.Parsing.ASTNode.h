/*
 * Implements a syntax tree whose nodes can be searched by text offset or by kind. Length, range
 * and search all read a node's two ends through GetStartPoint and GetEndPoint, so they give the
 * same answer in either storage form. Children enter through the list that GetChildNodes makes,
 * which tells its owner of each addition through ChildAdded. Downward searches go by the
 * children's ranges and upward ones by parent links, and adding a child does not set its link
 * here: that takes a SetParentNode call.
 */
#pragma once

#include <vector>

#include "Lexing/Kestrix.Lexing.TextPosition.h"
#include "Lexing/Kestrix.Lexing.TextRange.h"
#include "Parsing/Kestrix.Parsing.Interfaces.h"

namespace Kestrix {

// The child list of a node: it owns the children; its parent link does not count.
template <class TNodeKind>
class TASTNodeList : public TInterfacedObject, public virtual IASTNodeList<TNodeKind> {
 public:
  using NodeRef = Ref<IASTNode<TNodeKind>>;
  Integer GetCount() const override { return static_cast<Integer>(FItems.size()); }
  NodeRef GetItem(Integer index) const override {
    // Must come before the cast, which would turn a negative index into a huge one. With three
    // items, 0 to 2 pass while -1 and 3 raise.
    if (index < 0 || index >= GetCount()) RaiseListIndexError(index);
    return FItems[static_cast<size_t>(index)];
  }
  void Add(const NodeRef& item) override {
    FItems.push_back(item);
    // Runs after the push, so ChildAdded already finds the item in the list. A list without a
    // parent just stores.
    if (FParentNode) FParentNode->ChildAdded(item);
  }
  IASTNode<TNodeKind>* GetParentNode() const override { return FParentNode; }
  void SetParentNode(IASTNode<TNodeKind>* node) override { FParentNode = node; }

 private:
  std::vector<NodeRef> FItems;
  IASTNode<TNodeKind>* FParentNode = nullptr;
};

// Base of syntax-tree nodes. A tree lives as long as its root is referenced: parents own children, a child's
// parent link does not count. The extent is kept as two plain points until someone asks for the position
// range; from then on that object holds it, so changes made through it are seen.
template <class TNodeKind>
class TASTNodeBase : public TInterfacedObject, public virtual IASTNode<TNodeKind> {
 public:
  using NodeRef = Ref<IASTNode<TNodeKind>>;

  TASTNodeBase() = default;

  void ChildAdded(const NodeRef&) override {}
  String GetDisplayText() const override { return {}; }
  bool GetIsRoot() const override { return false; }

  IASTNode<TNodeKind>* GetParentNode() const override { return FParentNode; }
  void SetParentNode(IASTNode<TNodeKind>* node) override { FParentNode = node; }
  // Counts without making the list, so asking a leaf allocates nothing.
  Integer GetChildNodeCount() const override { return FChildNodes ? FChildNodes->GetCount() : 0; }
  Ref<IASTNodeList<TNodeKind>> GetChildNodes() override {
    if (!FChildNodes) {
      FChildNodes = Make<TASTNodeList<TNodeKind>>();
      // Linked before the list is handed out, otherwise the first Add would not reach ChildAdded.
      FChildNodes->SetParentNode(this);
    }
    return FChildNodes;
  }
  String ToString() const override { return GetDisplayText(); }
  Integer GetLength() const override { return TextPointsLength(GetStartPoint(), GetEndPoint()); }
  ITextRangeRef GetTextRange() const override {
    return TTextRange::Create(GetStartPoint().Offset, GetEndPoint().Offset);
  }
  ITextPositionRangeRef GetTextPositionRange() const override {
    // From here on FStart and FEnd are stale; any new code must go through the point getters and
    // setters, which check for this object first.
    if (!FTextPositionRange)
      FTextPositionRange = TTextPositionRange::Create(FStart.Offset, FStart.Line, FStart.Character, FEnd.Offset,
                                                      FEnd.Line, FEnd.Character);
    return FTextPositionRange;
  }
  ITextPositionRef GetStartTextPosition() const override { return TextPositionOf(GetStartPoint()); }
  void SetStartTextPosition(const ITextPositionRef& value) override {
    if (FTextPositionRange)
      FTextPositionRange->SetStartPosition(value);
    else
      FStart = TextPointOf(value);
  }
  ITextPositionRef GetEndTextPosition() const override { return TextPositionOf(GetEndPoint()); }
  void SetEndTextPosition(const ITextPositionRef& value) override {
    if (FTextPositionRange)
      FTextPositionRange->SetEndPosition(value);
    else
      FEnd = TextPointOf(value);
  }
  TTextPoint GetStartPoint() const override {
    return FTextPositionRange ? TextPointOf(FTextPositionRange->GetStartPosition()) : FStart;
  }
  void SetStartPoint(const TTextPoint& value) override {
    if (FTextPositionRange)
      FTextPositionRange->SetStartPosition(TextPositionOf(value));
    else
      FStart = value;
  }
  TTextPoint GetEndPoint() const override {
    return FTextPositionRange ? TextPointOf(FTextPositionRange->GetEndPosition()) : FEnd;
  }
  void SetEndPoint(const TTextPoint& value) override {
    if (FTextPositionRange)
      FTextPositionRange->SetEndPosition(TextPositionOf(value));
    else
      FEnd = value;
  }
  bool Contains(Integer offset) const override { return GetTextRange()->Contains(offset); }
  bool IntersectsWith(Integer offset) const override { return GetTextRange()->IntersectsWith(offset); }
  bool IsType(TNodeKind kind) const override { return this->GetNodeType() == kind; }

  // Starts at the parent, so the node itself is never the answer; null once the links run out.
  NodeRef FindAncestor(TNodeKind kind) const override {
    for (IASTNode<TNodeKind>* p = FParentNode; p; p = p->GetParentNode())
      if (p->IsType(kind)) return NodeRef(p);
    return nullptr;
  }
  // Looks at direct children only, in list order: where ranges overlap, the earlier child wins. A
  // count of zero also keeps a null FChildNodes from being touched.
  NodeRef FindNode(Integer offset) const override {
    for (Integer i = 0; i < GetChildNodeCount(); ++i) {
      NodeRef child = FChildNodes->GetItem(i);
      if (child->GetTextRange()->Contains(offset)) return child;
    }
    return nullptr;
  }
  // Repeats FindNode one level down until no child holds the offset, so the innermost node on that
  // path is returned.
  NodeRef FindNodeRecursive(Integer offset) const override {
    NodeRef found = FindNode(offset);
    while (found) {
      NodeRef deeper = found->FindNode(offset);
      if (!deeper) break;
      found = deeper;
    }
    return found;
  }
  // Keeps overwriting the result on the way down, so the deepest match wins: on a path of kinds A,
  // B, A, C, asking for A gives the second A.
  NodeRef FindDescendant(Integer offset, TNodeKind kind) const override {
    NodeRef result;
    for (NodeRef node = FindNode(offset); node; node = node->FindNode(offset))
      if (node->IsType(kind)) result = node;
    return result;
  }

 private:
  IASTNode<TNodeKind>* FParentNode = nullptr;
  Ref<IASTNodeList<TNodeKind>> FChildNodes;
  TTextPoint FStart, FEnd;
  mutable ITextPositionRangeRef FTextPositionRange;
};

}  // namespace Kestrix
