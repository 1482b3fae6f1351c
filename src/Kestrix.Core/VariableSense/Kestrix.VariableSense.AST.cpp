/*
 * Gives the syntax tree's nodes their text forms and the rules for children being attached. The
 * source node rejects children of the wrong type, while the two expression nodes pick out their
 * name child and keep a reference to it for later name queries.
 */
#include "VariableSense/Kestrix.VariableSense.AST.h"

#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"

namespace Kestrix {

String VariableSenseNodeTypeName(TVariableSenseASTNodeType kind) {
  // Indexed by the enum's value, so the entries must keep the order of TVariableSenseASTNodeType;
  // a value past the end gives an empty string.
  static const char16_t* const kNames[] = {
      u"Source",           u"ObjectExpression",   u"ObjectName",  u"ObjectProperty", u"CollectionExpression",
      u"CollectionIndex",  u"VariableNamespace",  u"VariableExpression", u"VariableName", u"FunctionExpression",
      u"Parameter",        u"Literal",            u"SingleQuotedText",   u"DoubleQuotedText", u"Escaped",
      u"Unknown",
  };
  const auto i = static_cast<size_t>(kind);
  return i < std::size(kNames) ? String(kNames[i]) : String();
}

void TSourceASTNode::ChildAdded(const IVariableSenseASTNodeRef& node) {
  // A null node counts as Unknown and therefore raises as well.
  switch (node ? node->GetNodeType() : TVariableSenseASTNodeType::Unknown) {
    case TVariableSenseASTNodeType::VariableExpression:
    case TVariableSenseASTNodeType::ObjectExpression:
    case TVariableSenseASTNodeType::Escaped:
      return;
    default:
      throw EArgumentException(u"Only variable, object, or escapes can be added to the source node.");
  }
}

void TObjectExpressionNode::ChildAdded(const IVariableSenseASTNodeRef& node) {
  // Other children are let through without being recorded, and a later name child replaces an
  // earlier one.
  if (node && node->GetNodeType() == TVariableSenseASTNodeType::ObjectName)
    if (auto name = Supports<IASTObjectNameNode>(node)) FNameNode = name;
}

TVariableExpressionNode::TVariableExpressionNode() = default;
TVariableExpressionNode::~TVariableExpressionNode() = default;

void TVariableExpressionNode::ChildAdded(const IVariableSenseASTNodeRef& node) {
  if (node && node->GetNodeType() == TVariableSenseASTNodeType::VariableName)
    if (auto name = Supports<IASTVariableNameNode>(node)) FNameNode = name;
}

String TVariableExpressionNode::GetVariableName() const { return FVariable ? FVariable->GetName() : String(); }

Ref<IVariable> TVariableExpressionNode::GetVariable() const { return FVariable; }

void TVariableExpressionNode::SetVariable(const Ref<IVariable>& value) { FVariable = value; }

String TVariableExpressionNode::ToString() const {
  return TVariableSenseASTNodeBase::ToString() + u" \"" + GetVariableName() + u"\"";
}

String TVariableExpressionNode::GetDisplayText() const {
  String scope;
  if (FVariable) {
    // Indexed by the scope's value; one past the end leaves the scope text empty.
    static const char16_t* const kScopes[] = {u"Local",  u"Parameters",  u"Project",
                                              u"System", u"Environment", u"Invalid"};
    const auto i = static_cast<size_t>(FVariable->GetVariableScope());
    if (i < std::size(kScopes)) scope = kScopes[i];
  }
  // The name comes from the name node, so it shows even while no variable is bound; ToString uses
  // the bound variable's name instead.
  return u"Variable : " + (FNameNode ? FNameNode->GetName() : String()) + u" Scope    : " + scope;
}

TQuotedTextNode::TQuotedTextNode(Char quoteChar, String quotedString)
    : FQuoteChar(quoteChar), FQuotedString(std::move(quotedString)) {
  // Drops each occurrence of the quote character, not just the outer pair: with ' as the quote,
  // 'a''b' becomes ab, while a double quote inside stays.
  for (Char c : FQuotedString)
    if (c != FQuoteChar) FStringLiteral += c;
}

}  // namespace Kestrix
