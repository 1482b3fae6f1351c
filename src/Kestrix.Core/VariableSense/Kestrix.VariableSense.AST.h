// The syntax tree of a property text: the references and escapes it holds, in text order, with the names
// bound while parsing.
#pragma once

#include "Parsing/Kestrix.Parsing.ASTNode.h"
#include "VariableSense/Kestrix.VariableSense.Interfaces.h"

namespace Kestrix {

using IVariableSenseASTNode = IASTNode<TVariableSenseASTNodeType>;
using IVariableSenseASTNodeRef = Ref<IASTNode<TVariableSenseASTNodeType>>;

// The part common to the tree's interfaces. They inherit virtually because a class such as
// TObjectNameNode reaches this one both through TNameNode and through IASTObjectNameNode; it must
// hold a single copy, so that the overrides in the shared base serve both paths.
struct IASTVariableSenseNode : virtual IASTNode<TVariableSenseASTNodeType> {
  KX_INTERFACE_NOGUID(IASTVariableSenseNode)
  virtual bool GetIsInvalid() const = 0;
  virtual void SetIsInvalid(bool value) = 0;
  virtual bool GetHasChildren() const = 0;
};

// Adds no members; it lets a caller recognise the root by interface as well as by node type.
struct IASTSourceNode : virtual IASTVariableSenseNode {
  KX_INTERFACE_NOGUID(IASTSourceNode)
};

// The name access shared by object names, namespaces and variable names, so code that needs only
// the name can treat them alike.
struct IASTNameNode : virtual IASTVariableSenseNode {
  KX_INTERFACE_NOGUID(IASTNameNode)
  virtual String GetName() const = 0;
  virtual void SetName(const String& value) = 0;
  virtual bool GetNameIsValid() const = 0;
};

// Adds the descriptor the name is bound to. It starts as null and is put in from outside, so test
// it before use.
struct IASTObjectNameNode : virtual IASTNameNode {
  KX_INTERFACE_NOGUID(IASTObjectNameNode)
  virtual IDescriptorRef GetDescriptor() const = 0;
  virtual void SetDescriptor(const IDescriptorRef& value) = 0;
};

// GetName is a shortcut through the name node: it gives an empty string until an ObjectName child
// has been added, and GetNameNode gives null until then.
struct IASTObjectExpressionNode : virtual IASTVariableSenseNode {
  KX_INTERFACE_NOGUID(IASTObjectExpressionNode)
  virtual Ref<IASTObjectNameNode> GetNameNode() const = 0;
  virtual String GetName() const = 0;
};

struct IASTObjectPropertyNode : virtual IASTVariableSenseNode {
  KX_INTERFACE_NOGUID(IASTObjectPropertyNode)
  virtual IDescriptorRef GetDescriptor() const = 0;
  virtual void SetDescriptor(const IDescriptorRef& value) = 0;
};

// Has the same members as IASTVariableNameNode but stays a separate interface, so that a namespace
// child of a variable expression is not mistaken for its name.
struct IASTVariableNamespaceNode : virtual IASTNameNode {
  KX_INTERFACE_NOGUID(IASTVariableNamespaceNode)
};

struct IASTVariableNameNode : virtual IASTNameNode {
  KX_INTERFACE_NOGUID(IASTVariableNameNode)
};

// Keeps three independent things: the descriptor, the name node found among the children and the
// bound variable. Setting one does not update the others, so the code that binds a reference must
// set each one it needs.
struct IASTVariableExpressionNode : virtual IASTVariableSenseNode {
  KX_INTERFACE_NOGUID(IASTVariableExpressionNode)
  virtual IDescriptorRef GetDescriptor() const = 0;
  virtual void SetDescriptor(const IDescriptorRef& value) = 0;
  // The bound variable's name; empty without one.
  virtual String GetVariableName() const = 0;
  virtual Ref<IASTVariableNameNode> GetNameNode() const = 0;
  virtual Ref<IVariable> GetVariable() const = 0;
  virtual void SetVariable(const Ref<IVariable>& value) = 0;
  // False for the "!" form: the variable's text is used as read.
  virtual bool GetExpandExpression() const = 0;
  virtual void SetExpandExpression(bool value) = 0;
};

// Unlike the object and variable expressions, a function stores its name itself instead of reading
// it from a name child.
struct IASTFunctionExpressionNode : virtual IASTVariableSenseNode {
  KX_INTERFACE_NOGUID(IASTFunctionExpressionNode)
  virtual IDescriptorRef GetDescriptor() const = 0;
  virtual void SetDescriptor(const IDescriptorRef& value) = 0;
  virtual String GetName() const = 0;
  virtual void SetName(const String& value) = 0;
};

// Has no value of its own, so what a parameter holds can only be its child nodes.
struct IASTFunctionParameterNode : virtual IASTVariableSenseNode {
  KX_INTERFACE_NOGUID(IASTFunctionParameterNode)
};

// Shared by plain, quoted and numeric literals; in each case the value is available as text.
struct IASTLiteralNode : virtual IASTVariableSenseNode {
  KX_INTERFACE_NOGUID(IASTLiteralNode)
  virtual String GetStringLiteral() const = 0;
};

struct IASTEscapedNode : virtual IASTVariableSenseNode {
  KX_INTERFACE_NOGUID(IASTEscapedNode)
  virtual String GetUnEscapedValue() const = 0;
  virtual void SetUnEscapedValue(const String& value) = 0;
};

// Implements the common interface once for the concrete nodes. A subclass has to supply
// GetNodeType, and ToString then yields that type's name unless it is overridden too.
class TVariableSenseASTNodeBase : public TASTNodeBase<TVariableSenseASTNodeType>,
                                  public virtual IASTVariableSenseNode {
 public:
  bool GetIsInvalid() const override { return FIsInvalid; }
  void SetIsInvalid(bool value) override { FIsInvalid = value; }
  bool GetHasChildren() const override { return GetChildNodeCount() > 0; }
  String ToString() const override { return VariableSenseNodeTypeName(GetNodeType()); }

 private:
  // Changed only through SetIsInvalid; the flag is not passed on to the parent or the children, so
  // a caller that wants to know about a whole subtree must visit it.
  bool FIsInvalid = false;
};

// The root of the tree. It adds no state, just the limit on which children may be attached.
class TSourceASTNode : public TVariableSenseASTNodeBase, public virtual IASTSourceNode {
 public:
  TVariableSenseASTNodeType GetNodeType() const override { return TVariableSenseASTNodeType::Source; }
  // Only references and escapes stand at the top level.
  void ChildAdded(const IVariableSenseASTNodeRef& node) override;
};

class TNameNode : public TVariableSenseASTNodeBase, public virtual IASTNameNode {
 public:
  explicit TNameNode(String name = String()) : FName(std::move(name)) {}
  // The default that TObjectNameNode inherits; the namespace and variable name classes override
  // it. A plain TNameNode also reports ObjectName but lacks IASTObjectNameNode, which is why
  // TObjectExpressionNode checks the interface as well as the type.
  TVariableSenseASTNodeType GetNodeType() const override { return TVariableSenseASTNodeType::ObjectName; }
  String GetName() const override { return FName; }
  void SetName(const String& value) override { FName = value; }
  bool GetNameIsValid() const override { return FNameIsValid; }

 private:
  String FName;
  bool FNameIsValid = false;
};

class TObjectNameNode : public TNameNode, public virtual IASTObjectNameNode {
 public:
  using TNameNode::TNameNode;
  // Null until SetDescriptor is called, since the inherited constructors take just a name.
  IDescriptorRef GetDescriptor() const override { return FDescriptor; }
  void SetDescriptor(const IDescriptorRef& value) override { FDescriptor = value; }

 private:
  IDescriptorRef FDescriptor;
};

class TObjectExpressionNode : public TVariableSenseASTNodeBase, public virtual IASTObjectExpressionNode {
 public:
  TVariableSenseASTNodeType GetNodeType() const override { return TVariableSenseASTNodeType::ObjectExpression; }
  void ChildAdded(const IVariableSenseASTNodeRef& node) override;
  Ref<IASTObjectNameNode> GetNameNode() const override { return FNameNode; }
  String GetName() const override { return FNameNode ? FNameNode->GetName() : String(); }

 private:
  // A second reference to a node that was added as a child, set only in ChildAdded; null means no
  // object name has been seen.
  Ref<IASTObjectNameNode> FNameNode;
};

// The descriptor can be given at construction or later; until then it is null, and the node keeps
// no name of its own.
class TObjectPropertyNode : public TVariableSenseASTNodeBase, public virtual IASTObjectPropertyNode {
 public:
  explicit TObjectPropertyNode(IDescriptorRef descriptor = nullptr) : FDescriptor(std::move(descriptor)) {}
  TVariableSenseASTNodeType GetNodeType() const override { return TVariableSenseASTNodeType::ObjectProperty; }
  IDescriptorRef GetDescriptor() const override { return FDescriptor; }
  void SetDescriptor(const IDescriptorRef& value) override { FDescriptor = value; }

 private:
  IDescriptorRef FDescriptor;
};

// Differs from TVariableNameNode only in the type and interface it reports, and
// TVariableExpressionNode relies on both to pick the right child.
class TNamespaceNode : public TNameNode, public virtual IASTVariableNamespaceNode {
 public:
  using TNameNode::TNameNode;
  TVariableSenseASTNodeType GetNodeType() const override { return TVariableSenseASTNodeType::VariableNamespace; }
};

class TVariableNameNode : public TNameNode, public virtual IASTVariableNameNode {
 public:
  using TNameNode::TNameNode;
  TVariableSenseASTNodeType GetNodeType() const override { return TVariableSenseASTNodeType::VariableName; }
};

// Ties the written name to the variable it refers to. GetNameNode answers from the text and
// GetVariable from the binding, so an unbound reference can still be shown by its written name.
class TVariableExpressionNode : public TVariableSenseASTNodeBase, public virtual IASTVariableExpressionNode {
 public:
  TVariableExpressionNode();
  ~TVariableExpressionNode() override;
  TVariableSenseASTNodeType GetNodeType() const override { return TVariableSenseASTNodeType::VariableExpression; }
  void ChildAdded(const IVariableSenseASTNodeRef& node) override;
  // The kind, then the bound variable's name in double quotes.
  String ToString() const override;
  // "Variable : <name> Scope    : <scope>"; the scope part is empty without a bound variable.
  String GetDisplayText() const override;

  IDescriptorRef GetDescriptor() const override { return FDescriptor; }
  void SetDescriptor(const IDescriptorRef& value) override { FDescriptor = value; }
  String GetVariableName() const override;
  Ref<IASTVariableNameNode> GetNameNode() const override { return FNameNode; }
  Ref<IVariable> GetVariable() const override;
  void SetVariable(const Ref<IVariable>& value) override;
  bool GetExpandExpression() const override { return FExpandExpression; }
  void SetExpandExpression(bool value) override { FExpandExpression = value; }

 private:
  IDescriptorRef FDescriptor;
  // Set by ChildAdded when a VariableName child arrives; null before that.
  Ref<IASTVariableNameNode> FNameNode;
  // Null while unbound, in which case GetVariableName is empty.
  Ref<IVariable> FVariable;
  // Starts as true, so whoever builds a node for the "!" form must switch it off.
  bool FExpandExpression = true;
};

class TFunctionExpressionNode : public TVariableSenseASTNodeBase, public virtual IASTFunctionExpressionNode {
 public:
  // The initialisers follow the order of the fields, which is the order C++ runs them in, not that
  // of the parameters.
  explicit TFunctionExpressionNode(String name = String(), IDescriptorRef descriptor = nullptr)
      : FDescriptor(std::move(descriptor)), FName(std::move(name)) {}
  TVariableSenseASTNodeType GetNodeType() const override { return TVariableSenseASTNodeType::FunctionExpression; }
  IDescriptorRef GetDescriptor() const override { return FDescriptor; }
  void SetDescriptor(const IDescriptorRef& value) override { FDescriptor = value; }
  String GetName() const override { return FName; }
  void SetName(const String& value) override { FName = value; }

 private:
  IDescriptorRef FDescriptor;
  String FName;
};

class TParameterNode : public TVariableSenseASTNodeBase, public virtual IASTFunctionParameterNode {
 public:
  TVariableSenseASTNodeType GetNodeType() const override { return TVariableSenseASTNodeType::Parameter; }
};

class TLiteralNode : public TVariableSenseASTNodeBase, public virtual IASTLiteralNode {
 public:
  explicit TLiteralNode(String literal = String()) : FStringLiteral(std::move(literal)) {}
  TVariableSenseASTNodeType GetNodeType() const override { return TVariableSenseASTNodeType::Literal; }
  String GetStringLiteral() const override { return FStringLiteral; }

 protected:
  // Protected because TQuotedTextNode fills it in its constructor body, after the base has started
  // it empty.
  String FStringLiteral;
};

// A literal written in quotes; the literal is the quoted text without its quote characters.
class TQuotedTextNode : public TLiteralNode {
 public:
  TQuotedTextNode(Char quoteChar, String quotedString);
  // The text as it was passed in, quote characters included; GetStringLiteral gives it without
  // them.
  String GetQuotedStringLiteral() const { return FQuotedString; }
  // Tells single from double quotes. The node type cannot, since a quoted text reports Literal
  // like its base class.
  Char GetQuoteChar() const { return FQuoteChar; }

 private:
  Char FQuoteChar;
  String FQuotedString;
};

// Keeps the number as text without parsing or checking it, and reports Literal; only the class
// sets it apart.
class TNumberNode : public TLiteralNode {
 public:
  using TLiteralNode::TLiteralNode;
};

// Stores the value as given and does no unescaping itself, so the caller must pass the text
// already converted.
class TEscapedNode : public TVariableSenseASTNodeBase, public virtual IASTEscapedNode {
 public:
  explicit TEscapedNode(String value = String()) : FUnEscapedValue(std::move(value)) {}
  TVariableSenseASTNodeType GetNodeType() const override { return TVariableSenseASTNodeType::Escaped; }
  String GetUnEscapedValue() const override { return FUnEscapedValue; }
  void SetUnEscapedValue(const String& value) override { FUnEscapedValue = value; }

 private:
  String FUnEscapedValue;
};

}  // namespace Kestrix
