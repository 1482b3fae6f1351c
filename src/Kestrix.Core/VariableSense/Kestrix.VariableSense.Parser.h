// The parser of the reference language: turns a property text into a Source node whose children are the
// text's references and escapes, binding every name through the resolver while it parses. Errors are
// collected in the parse result; a reference that cannot recover from its error ends the parse.
#pragma once

#include <vector>

#include "Parsing/Kestrix.Parsing.BaseParser.h"
#include "VariableSense/Kestrix.VariableSense.AST.h"
#include "VariableSense/Kestrix.VariableSense.Lexer.h"

namespace Kestrix {

using IVariableSenseParser = IParser<TVariableSenseASTNodeType, TVariableSenseParserErrorType>;
using IVariableSenseParseData = IParseData<TVariableSenseASTNodeType, TVariableSenseParserErrorType>;
using IVariableSenseParseError = IParseError<TVariableSenseParserErrorType>;

// One node of a parse as plain values. The engine reads these; the node objects of GetAST are made from them
// when first asked for.
struct TVariableSenseNode {
  TVariableSenseASTNodeType Kind = TVariableSenseASTNodeType::Unknown;
  bool IsInvalid = false;
  bool ExpandExpression = true;  // a VariableExpression without the "!" marker
  TTextPoint Start, End;
  String Text;  // the name, the literal or the unescaped value
  IDescriptorRef Descriptor;
  Ref<IVariable> Variable;
  Integer FirstChild = -1, LastChild = -1, NextSibling = -1;
  Integer NameNode = -1;  // a VariableExpression's VariableName child, an ObjectExpression's ObjectName child
};

class TVariableSenseParseData : public TParseResult<TVariableSenseASTNodeType, TVariableSenseParserErrorType> {
 public:
  using NodeRef = IVariableSenseASTNodeRef;

  // The Source node is the first one, once a parse has made it.
  const std::vector<TVariableSenseNode>& Nodes() const { return FNodes; }
  bool HasSource() const { return !FNodes.empty(); }

  NodeRef GetAST() const override;

  Integer AddNode(TVariableSenseASTNodeType kind, TTextPoint start);
  void AddChild(Integer parent, Integer child);
  TVariableSenseNode& Node(Integer index) { return FNodes[static_cast<size_t>(index)]; }

 private:
  NodeRef MakeNode(Integer index) const;
  std::vector<TVariableSenseNode> FNodes;
};

class TVariableSenseParser
    : public TBaseParser<TTokenKind, TVariableSenseASTNodeType, TVariableSenseParserErrorType> {
  using Base = TBaseParser<TTokenKind, TVariableSenseASTNodeType, TVariableSenseParserErrorType>;

 public:
  using Hint = TVariableSenseASTNodeType;

  // References nested in arguments, and variable values expanded inside references, deeper than this end the
  // parse with NestingTooDeep, so that no text can exhaust the stack of the thread that parses it.
  static constexpr Integer cMaxNesting = 200;

  // One level of nesting on this thread for as long as it lives; the engine takes one for every variable value
  // it expands inside a reference.
  class TNesting {
   public:
    TNesting();
    ~TNesting();
    TNesting(const TNesting&) = delete;
    TNesting& operator=(const TNesting&) = delete;
    static Integer Depth();
  };

  // Options may be nil (both forms on); the resolver may be nil (no name is found).
  TVariableSenseParser(const Ref<IVariableSenseParserOptions>& options,
                       const Ref<IVariableAntiRecursion>& antiRecursion, const Ref<IObjectTypeResolver>& resolver);
  ~TVariableSenseParser() override;

  // Parse with the result's own type.
  Ref<TVariableSenseParseData> ParseText(const String& text);

  // Whether this parser reads each reference form (its options may switch one off).
  bool PercentFormOn() const { return !FOptions || !FOptions->GetIgnorePercentExpressions(); }
  bool DollarFormOn() const { return !FOptions || !FOptions->GetIgnoreDollarExpressions(); }

  // What a parse of "%name%" binds, where name is one text token without the "!" marker: true with the variable
  // and its descriptor's use-default mark when the parse makes a plain variable reference of it without an
  // error; false where it would take any other way (an object, a namespace, an unknown or unbound name, too deep).
  bool BindPlainReference(const String& name, Ref<IVariable>& variable, bool& useDefault);

  // The message of an error kind; raises for a value outside the enumeration.
  static String ErrorString(TVariableSenseParserErrorType kind, const String& gotText, const String& extraText);

 protected:
  LexerRef CreateLexer(const ITextReaderRef& reader) override;
  void DoParse(const DataRef& parseData) override;
  String GetErrorString(TVariableSenseParserErrorType kind, const String& gotText,
                        const String& extraText) override;
  ResultRef CreateParseData() override;

  // A node of the kind, starting at position, named after the current token where the kind has a name; -1 for
  // the collection kinds.
  Integer CreateNode(TVariableSenseASTNodeType kind, TTextPoint position);
  using Base::AdvanceToNextIf;
  bool AdvanceToNextIf(const TTokenKinds& kinds);

 private:
  class TStateGuard;

  TVariableSenseNode& N(Integer index) { return FData->Node(index); }
  Integer AddNode(TVariableSenseASTNodeType kind, TTextPoint start) { return FData->AddNode(kind, start); }
  void AddChild(Integer parent, Integer child) { FData->AddChild(parent, child); }

  bool SourceRule();
  bool PercentForm(Integer parent, TTextPoint start);
  bool DollarForm(Integer parent, TTextPoint start);
  bool Inside(Integer parent, TTokenKind closer, TTextPoint start);
  bool VariableRule(Integer node, TTokenKind closer, const IDescriptorRef& desc);
  bool NamespaceRule(Integer node, TTokenKind closer);
  bool DottedRule(Integer node, Integer nameNode, TTokenKind closer, String fullName, bool bound);
  bool ChainMember(Integer node, const IDescriptorRef& desc);
  bool BindVariable(Integer node, TTokenKind closer, bool viaNamespace);
  bool ObjectRule(Integer node, const IDescriptorRef& desc, TTokenKind closer);
  bool MemberRule(Integer node, TTokenKind closer);
  bool ArgumentRule(Integer function);
  bool ArgumentItem(Integer parameter, TTokenKind closer);
  bool QuotedText(Integer parameter);
  bool Recover(TTokenKind closer);
  bool Resolve(const String& name, Hint& hint, IDescriptorRef& desc);
  void SkipWhitespace();
  TTokenKind Kind() const { return CurrentKind(); }

  TVariableSenseParseData* FData = nullptr;  // the result of the running parse
  TVariableSenseLexer* FRunLexer = nullptr;   // the lexer of the running parse
  Ref<IObjectTypeResolver> FResolver;
  Ref<IVariableAntiRecursion> FAntiRecursion;
  Ref<IVariableSenseParserOptions> FOptions;
};

}  // namespace Kestrix
