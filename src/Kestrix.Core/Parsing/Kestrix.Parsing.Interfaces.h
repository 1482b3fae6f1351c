// Interfaces of the parsing framework: syntax-tree nodes, parse errors, parse results and parsers, each a
// template over the language's node kind and error kind.
#pragma once

#include "Lexing/Kestrix.Lexing.Interfaces.h"

namespace Kestrix {

// Declared ahead because the list and the node refer to each other.
template <class TNodeKind>
struct IASTNode;

template <class TNodeKind>
struct IASTNodeList : virtual IInterface {
  KX_INTERFACE_NOGUID(IASTNodeList)
  using NodeRef = Ref<IASTNode<TNodeKind>>;
  virtual Integer GetCount() const = 0;
  virtual NodeRef GetItem(Integer index) const = 0;
  virtual void Add(const NodeRef& item) = 0;
  // A plain pointer that keeps nothing alive: a node owns its list, so a counted link back would
  // form a cycle that is never freed.
  virtual IASTNode<TNodeKind>* GetParentNode() const = 0;
  virtual void SetParentNode(IASTNode<TNodeKind>* node) = 0;
};

template <class TNodeKind>
struct IASTNode : virtual IInterface {
  KX_INTERFACE_NOGUID(IASTNode)
  using NodeRef = Ref<IASTNode<TNodeKind>>;
  // TASTNodeBase leaves this one to the concrete node class; IsType, and with it the searches by
  // kind, depends on the answer.
  virtual TNodeKind GetNodeType() const = 0;
  virtual IASTNode* GetParentNode() const = 0;
  virtual Integer GetChildNodeCount() const = 0;
  // Not const, since TASTNodeBase makes the list on the first call. To merely look for children,
  // GetChildNodeCount is cheaper.
  virtual Ref<IASTNodeList<TNodeKind>> GetChildNodes() = 0;
  virtual String GetDisplayText() const = 0;
  virtual String ToString() const = 0;
  virtual bool GetIsRoot() const = 0;
  virtual Integer GetLength() const = 0;
  virtual ITextRangeRef GetTextRange() const = 0;
  virtual ITextPositionRangeRef GetTextPositionRange() const = 0;
  virtual ITextPositionRef GetStartTextPosition() const = 0;
  virtual void SetStartTextPosition(const ITextPositionRef& value) = 0;
  virtual ITextPositionRef GetEndTextPosition() const = 0;
  virtual void SetEndTextPosition(const ITextPositionRef& value) = 0;
  virtual bool Contains(Integer offset) const = 0;
  virtual NodeRef FindAncestor(TNodeKind kind) const = 0;
  virtual NodeRef FindDescendant(Integer offset, TNodeKind kind) const = 0;
  virtual NodeRef FindNode(Integer offset) const = 0;
  virtual NodeRef FindNodeRecursive(Integer offset) const = 0;
  virtual bool IntersectsWith(Integer offset) const = 0;
  virtual bool IsType(TNodeKind kind) const = 0;
  // The two ends as plain values; parsers copy token ends with these without making position objects.
  virtual TTextPoint GetStartPoint() const = 0;
  virtual void SetStartPoint(const TTextPoint& value) = 0;
  virtual TTextPoint GetEndPoint() const = 0;
  virtual void SetEndPoint(const TTextPoint& value) = 0;
  // Called by the child list when a node is added to it.
  virtual void ChildAdded(const NodeRef& node) = 0;
  virtual void SetParentNode(IASTNode* node) = 0;
};

template <class TErrorKind>
struct IParseError : virtual IInterface {
  KX_INTERFACE_NOGUID(IParseError)
  virtual String GetErrorDescription() const = 0;
  virtual ITextPositionRangeRef GetTextPositionRange() const = 0;
  virtual TErrorKind GetErrorType() const = 0;
};

template <class TErrorKind>
struct IParseErrors : virtual IInterface {
  KX_INTERFACE_NOGUID(IParseErrors)
  virtual Integer GetCount() const = 0;
  // Counts from 0, so the latest error is at GetCount() - 1.
  virtual Ref<IParseError<TErrorKind>> GetError(Integer index) const = 0;
  // Order matters: TBaseParser compares a new report with the last error added and drops it if it
  // starts before that error's end.
  virtual void Add(const Ref<IParseError<TErrorKind>>& error) = 0;
};

template <class TNodeKind, class TErrorKind>
struct IParseData : virtual IInterface {
  KX_INTERFACE_NOGUID(IParseData)
  virtual ITextRangeRef GetRange() const = 0;
  virtual void SetRange(const ITextRangeRef& value) = 0;
  virtual Ref<IASTNode<TNodeKind>> GetAST() const = 0;
  virtual void SetAST(const Ref<IASTNode<TNodeKind>>& value) = 0;
  // Must hand out the live list, not a copy, because TBaseParser fetches it for each report and
  // adds to what it gets.
  virtual Ref<IParseErrors<TErrorKind>> GetErrors() const = 0;
  virtual bool GetHasErrors() const = 0;
};

template <class TNodeKind, class TErrorKind>
struct IParser : virtual IInterface {
  KX_INTERFACE_NOGUID(IParser)
  using DataRef = Ref<IParseData<TNodeKind, TErrorKind>>;
  // Parsing begins wherever the reader stands; TBaseParser takes that offset as the start of the
  // result's range.
  virtual DataRef Parse(const ITextReaderRef& reader) = 0;
  // Moves the caller's reader to the given place first. Line comes before offset, and as both are
  // Integer, swapped arguments still compile.
  virtual DataRef Parse(const ITextReaderRef& reader, Integer line, Integer offset) = 0;
  virtual DataRef Parse(const String& text) = 0;
};

}  // namespace Kestrix
