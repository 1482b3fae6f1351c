// The parser of the reference language: turns a property text into a Source node whose children are the
// text's references and escapes, binding every name through the resolver while it parses. Errors are
// collected in the parse result; a reference that cannot recover from its error ends the parse.
#pragma once

#include "Parsing/Kestrix.Parsing.BaseParser.h"
#include "VariableSense/Kestrix.VariableSense.AST.h"
#include "VariableSense/Kestrix.VariableSense.Lexer.h"

namespace Kestrix {

using IVariableSenseParser = IParser<TVariableSenseASTNodeType, TVariableSenseParserErrorType>;
using IVariableSenseParseData = IParseData<TVariableSenseASTNodeType, TVariableSenseParserErrorType>;
using IVariableSenseParseError = IParseError<TVariableSenseParserErrorType>;

class TVariableSenseParser
    : public TBaseParser<TTokenKind, TVariableSenseASTNodeType, TVariableSenseParserErrorType> {
  using Base = TBaseParser<TTokenKind, TVariableSenseASTNodeType, TVariableSenseParserErrorType>;

 public:
  using Hint = TVariableSenseASTNodeType;
  using NodeRef = IVariableSenseASTNodeRef;

  // References nested in arguments deeper than this end the parse with NestingTooDeep, so that no text can
  // exhaust the stack of the thread that parses it.
  static constexpr Integer cMaxNesting = 200;

  // Options may be nil (both forms on); the resolver may be nil (no name is found).
  TVariableSenseParser(const Ref<IVariableSenseParserOptions>& options,
                       const Ref<IVariableAntiRecursion>& antiRecursion, const Ref<IObjectTypeResolver>& resolver);
  ~TVariableSenseParser() override;

  // The message of an error kind; raises for a value outside the enumeration.
  static String ErrorString(TVariableSenseParserErrorType kind, const String& gotText, const String& extraText);

 protected:
  LexerRef CreateLexer(const ITextReaderRef& reader) override;
  void DoParse(const DataRef& parseData) override;
  String GetErrorString(TVariableSenseParserErrorType kind, const String& gotText,
                        const String& extraText) override;

  // A node of the kind, starting at position, named after the current token where the kind has a name.
  NodeRef CreateNode(TVariableSenseASTNodeType kind, const TTextPoint& position);
  using Base::AdvanceToNextIf;
  bool AdvanceToNextIf(const TTokenKinds& kinds);

 private:
  class TStateGuard;

  bool SourceRule();
  bool PercentForm(const NodeRef& parent, const TTextPoint& start);
  bool DollarForm(const NodeRef& parent, const TTextPoint& start);
  bool Inside(const NodeRef& parent, TTokenKind closer, const TTextPoint& start);
  bool VariableRule(const Ref<TVariableExpressionNode>& node, TTokenKind closer, const IDescriptorRef& desc);
  bool NamespaceRule(const Ref<TVariableExpressionNode>& node, TTokenKind closer);
  bool DottedRule(const Ref<TVariableExpressionNode>& node, const Ref<TVariableNameNode>& nameNode,
                  TTokenKind closer, String fullName, bool bound);
  bool ChainMember(const Ref<TVariableExpressionNode>& node, const IDescriptorRef& desc);
  bool BindVariable(const Ref<TVariableExpressionNode>& node, TTokenKind closer, bool viaNamespace);
  bool ObjectRule(const Ref<TObjectExpressionNode>& node, const IDescriptorRef& desc, TTokenKind closer);
  bool MemberRule(const Ref<TObjectExpressionNode>& node, TTokenKind closer);
  bool ArgumentRule(const Ref<TFunctionExpressionNode>& function);
  bool ArgumentItem(const NodeRef& parameter, TTokenKind closer);
  bool QuotedText(const NodeRef& parameter);
  bool Recover(TTokenKind closer);
  bool Resolve(const String& name, Hint& hint, IDescriptorRef& desc);
  void SkipWhitespace();
  TTokenKind Kind() const;
  TTokenKind PeekKind();
  String CurrentText() const;

  Ref<TSourceASTNode> FSourceNode;
  Ref<IObjectTypeResolver> FResolver;
  Ref<IVariableAntiRecursion> FAntiRecursion;
  Ref<IVariableSenseParserOptions> FOptions;
  Integer FDepth = 0;
};

}  // namespace Kestrix
