#include "VariableSense/Kestrix.VariableSense.Parser.h"

#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"

namespace Kestrix {

namespace {

using TK = TTokenKind;
using NK = TVariableSenseASTNodeType;
using EK = TVariableSenseParserErrorType;

String ClosingText(TK closer) {
  switch (closer) {
    case TK::tkPercent:
      return u"%";
    case TK::tkCloseBracket:
      return u"]";
    default:
      return u")";
  }
}

String Quoted(const String& s) { return u"\"" + s + u"\"."; }

}  // namespace

// Saves the resolver's state for the inside of one reference, so that a reference nested in an argument does
// not disturb the chain of the reference around it; also counts the nesting.
class TVariableSenseParser::TStateGuard {
 public:
  explicit TStateGuard(TVariableSenseParser& parser) : FParser(parser) {
    ++FParser.FDepth;
    if (FParser.FResolver) FParser.FResolver->PushState();
  }
  ~TStateGuard() {
    if (FParser.FResolver) FParser.FResolver->PopState();
    --FParser.FDepth;
  }
  TStateGuard(const TStateGuard&) = delete;
  TStateGuard& operator=(const TStateGuard&) = delete;

 private:
  TVariableSenseParser& FParser;
};

TVariableSenseParser::TVariableSenseParser(const Ref<IVariableSenseParserOptions>& options,
                                           const Ref<IVariableAntiRecursion>& antiRecursion,
                                           const Ref<IObjectTypeResolver>& resolver)
    : FResolver(resolver), FAntiRecursion(antiRecursion), FOptions(options) {}

TVariableSenseParser::~TVariableSenseParser() = default;

String TVariableSenseParser::ErrorString(EK kind, const String& got, const String& extra) {
  switch (kind) {
    case EK::ExpectedPercent:
      return u"Expected % or . or ( but got " + Quoted(got);
    case EK::ExpectedCommaOrOpenParen:
      return u"Expected , or ( but got " + Quoted(got);
    case EK::ExpectedCommaOrCloseParen:
      return u"Expected , or ) but got " + Quoted(got);
    case EK::ExpectedPeriodOrClosingToken:
      return u"Expected . or " + extra + u" but got " + Quoted(got);
    case EK::ExpectedOpenParenthesis:
      return u"Expected ( but got " + Quoted(got);
    case EK::ExpectedCloseParenthesis:
      return u"Expected ) but got " + Quoted(got);
    case EK::ExpectedClosingToken:
      return u"Expected " + extra + u" but got " + Quoted(got);
    case EK::ExpectedPeriodOrPercentOrOpenBracket:
      return u"Expected Period or Percent but got " + Quoted(got);
    case EK::ExpectedText:
      return u"Expected text but got [" + got + u"]";
    case EK::ExpectedPeriod:
      return u"Expected . but got " + Quoted(got);
    case EK::EmptyVariableReference:
      return u"Empty Variable Reference.";
    case EK::Unclosed:
      return u"Unclosed Variable reference.";
    case EK::WhitespaceNotAllowed:
      return u"Whitespace not allowed in variable/object/property names.";
    case EK::InvalidChar:
      return u"Invalid Characters(s) - " + Quoted(extra);
    case EK::UnexpectedLineEnding:
      return u"Unexpected line ending.";
    case EK::UnexpectedEscape:
      return u"Unexpected escape character [" + got + u"]";
    case EK::UnknownNameSpaceOrObject:
      return u"NameSpace\\Variable \"" + got + u"\" does not exist!";
    case EK::UnknownVariableOrObject:
      return u"Variable\\Object \"" + got + u"\" does not exist!";
    case EK::UnknownVariable:
      return u"Variable \"" + got + u"\" does not exist!";
    case EK::UnknownObject:
      return u"Object \"" + got + u"\" does not exist!";
    case EK::UnknownProperty:
      return u"Property \"" + got + u"\" does not exist!";
    case EK::NestingTooDeep:
      return u"References are nested more than " + IntToStr(cMaxNesting) + u" levels deep.";
  }
  throw Exception(u"GetErrorString - Undefined error type [" + IntToStr(static_cast<Integer>(kind)) + u"].");
}

String TVariableSenseParser::GetErrorString(EK kind, const String& gotText, const String& extraText) {
  return ErrorString(kind, gotText, extraText);
}

TVariableSenseParser::LexerRef TVariableSenseParser::CreateLexer(const ITextReaderRef& reader) {
  return LexerRef(New<TVariableSenseLexer>(reader));
}

TVariableSenseParser::NodeRef TVariableSenseParser::CreateNode(NK kind, const TTextPoint& position) {
  const String text = CurrentText();
  NodeRef node;
  switch (kind) {
    case NK::Source:
      node = Make<TSourceASTNode>();
      break;
    case NK::ObjectExpression:
      node = Make<TObjectExpressionNode>();
      break;
    case NK::ObjectName:
      node = Make<TObjectNameNode>(text);
      break;
    case NK::ObjectProperty:
      node = Make<TObjectPropertyNode>();
      break;
    case NK::CollectionExpression:
    case NK::CollectionIndex:
      return nullptr;
    case NK::VariableNamespace:
      node = Make<TNamespaceNode>(text);
      break;
    case NK::VariableExpression:
      node = Make<TVariableExpressionNode>();
      break;
    case NK::VariableName:
      node = Make<TVariableNameNode>(text);
      break;
    case NK::FunctionExpression:
      node = Make<TFunctionExpressionNode>(text);
      break;
    case NK::Parameter:
      node = Make<TParameterNode>();
      break;
    case NK::Literal:
      node = Make<TLiteralNode>(text);
      break;
    case NK::SingleQuotedText:
      node = Make<TQuotedTextNode>(u'\'', text);
      break;
    case NK::DoubleQuotedText:
      node = Make<TQuotedTextNode>(u'"', text);
      break;
    case NK::Escaped:
      node = Make<TEscapedNode>(text);
      break;
    default:
      throw Exception(u"Unknown node type passed to TVariableSenseParser.");
  }
  node->SetStartPoint(position);
  return node;
}

bool TVariableSenseParser::AdvanceToNextIf(const TTokenKinds& kinds) {
  if (!kinds.Contains(PeekKind())) return false;
  AdvanceToNext();
  return true;
}

TK TVariableSenseParser::Kind() const { return CurrentToken() ? CurrentToken()->GetTokenKind() : TK::tkEOF; }

TK TVariableSenseParser::PeekKind() { return Lexer()->PeekNextID(); }

String TVariableSenseParser::CurrentText() const { return CurrentToken() ? CurrentToken()->GetText() : String(); }

void TVariableSenseParser::SkipWhitespace() {
  while (Kind() == TK::tkWhiteSpace) AdvanceToNext();
}

bool TVariableSenseParser::Resolve(const String& name, Hint& hint, IDescriptorRef& desc) {
  desc = nullptr;
  if (!FResolver) return false;
  return FResolver->Resolve(name, String(), FAntiRecursion, hint, desc) && desc;
}

void TVariableSenseParser::DoParse(const DataRef& parseData) {
  FDepth = 0;
  FSourceNode = nullptr;
  auto store = [&] {
    if (FSourceNode) {
      parseData->SetRange(FSourceNode->GetTextRange());
      parseData->SetAST(NodeRef(FSourceNode));
    }
    FSourceNode = nullptr;
  };
  try {
    SourceRule();
  } catch (...) {
    store();
    throw;
  }
  store();
}

// Recovery after an error: runs up to just before the next closer (or the end of the text). It succeeds only
// when the error was found at the closer or the end and nothing else follows before the next closer.
bool TVariableSenseParser::Recover(TK closer) {
  while (!IsAtEnd() && Kind() != TK::tkEOF) {
    const TK next = PeekKind();
    if (next == closer || next == TK::tkEOF) break;
    AdvanceToNext();
  }
  return Kind() == closer || Kind() == TK::tkEOF;
}

bool TVariableSenseParser::SourceRule() {
  if (FResolver) FResolver->Reset();
  Lexer()->Reset();
  FSourceNode = Make<TSourceASTNode>();
  FSourceNode->SetStartPoint(TextPointOf(Lexer()->TextPosition()));
  const NodeRef source(FSourceNode);
  const bool percent = !FOptions || !FOptions->GetIgnorePercentExpressions();
  const bool dollar = !FOptions || !FOptions->GetIgnoreDollarExpressions();
  AdvanceToNext();
  for (;;) {
    switch (Kind()) {
      case TK::tkEOF:
        // A text that is only its end gives an empty node that ends where it starts.
        FSourceNode->SetEndPoint(PrevToken() ? PrevToken()->GetEndPoint() : FSourceNode->GetStartPoint());
        return true;
      case TK::tkPercent:
        if (percent) {
          if (!PercentForm(source, CurrentToken()->GetStartPoint())) return false;
          continue;
        }
        break;
      case TK::tkDollar:
        if (dollar) {
          if (!DollarForm(source, CurrentToken()->GetStartPoint())) return false;
          continue;
        }
        break;
      default:
        break;
    }
    AdvanceToNext();
  }
}

bool TVariableSenseParser::PercentForm(const NodeRef& parent, const TTextPoint& start) {
  const TK next = PeekKind();
  if (next == TK::tkPercent) {
    auto escaped = Make<TEscapedNode>(u"%");
    escaped->SetStartPoint(start);
    AdvanceToNext();
    escaped->SetEndPoint(CurrentToken()->GetEndPoint());
    parent->GetChildNodes()->Add(NodeRef(escaped));
    AdvanceToNext();
    return true;
  }
  if (next == TK::tkEOF) {
    ReportError(EK::EmptyVariableReference);
    return false;
  }
  AdvanceToNext();
  if (!Inside(parent, TK::tkPercent, start)) return false;
  if (!AdvanceToNextIf(TK::tkPercent)) ReportError(EK::ExpectedPercent);
  return true;
}

bool TVariableSenseParser::DollarForm(const NodeRef& parent, const TTextPoint& start) {
  const TK next = PeekKind();
  if (next == TK::tkDollar) {
    AdvanceToNext();
    if (PeekKind() == TK::tkOpenParenthesis) {
      auto escaped = Make<TEscapedNode>(u"$(");
      escaped->SetStartPoint(start);
      AdvanceToNext();
      escaped->SetEndPoint(CurrentToken()->GetEndPoint());
      parent->GetChildNodes()->Add(NodeRef(escaped));
    }
    // Either way the walk goes on after the two dollar signs (and the parenthesis of an escape).
    AdvanceToNext();
    return true;
  }
  if (next != TK::tkOpenParenthesis) {  // a lone dollar sign is plain text
    AdvanceToNext();
    return true;
  }
  AdvanceToNext();
  AdvanceToNext();
  if (!Inside(parent, TK::tkCloseParenthesis, start)) return false;
  if (!AdvanceToNextIf(TK::tkCloseParenthesis)) ReportError(EK::ExpectedCloseParenthesis);
  return true;
}

bool TVariableSenseParser::Inside(const NodeRef& parent, TK closer, const TTextPoint& start) {
  TStateGuard guard(*this);
  if (FDepth > cMaxNesting) {
    ReportError(EK::NestingTooDeep);
    return false;
  }
  bool doNotExpand = false;
  if (Kind() == TK::tkExclamation) {
    doNotExpand = true;
    AdvanceToNext();
  }
  if (Kind() != TK::tkText) {
    ReportError(EK::UnknownVariableOrObject);
    return Recover(closer);
  }
  if (FResolver) FResolver->Reset();
  const TK next = PeekKind();
  Hint hint = next == TK::tkDot ? Hint::VariableNamespace : next == closer ? Hint::VariableName : Hint::Unknown;
  IDescriptorRef desc;
  if (!Resolve(CurrentText(), hint, desc)) hint = Hint::VariableName;

  switch (hint) {
    case Hint::ObjectName: {
      auto node = Make<TObjectExpressionNode>();
      node->SetStartPoint(start);
      parent->GetChildNodes()->Add(NodeRef(node));
      if (!ObjectRule(node, desc, closer)) return false;
      node->SetEndPoint(CurrentToken()->GetEndPoint());
      return true;
    }
    case Hint::VariableNamespace: {
      auto node = Make<TVariableExpressionNode>();
      node->SetStartPoint(start);
      node->SetExpandExpression(!doNotExpand);
      parent->GetChildNodes()->Add(NodeRef(node));
      node->GetChildNodes()->Add(CreateNode(NK::VariableNamespace, CurrentToken()->GetStartPoint()));
      bool ok = NamespaceRule(node, closer);
      if (ok && !node->GetIsInvalid()) ok = BindVariable(node, closer, true);
      if (!ok) return false;
      node->SetEndPoint(CurrentToken()->GetEndPoint());
      return true;
    }
    case Hint::VariableName: {
      auto node = Make<TVariableExpressionNode>();
      node->SetStartPoint(start);
      node->SetExpandExpression(!doNotExpand);
      parent->GetChildNodes()->Add(NodeRef(node));
      bool ok = VariableRule(node, closer, desc);
      if (ok) ok = BindVariable(node, closer, false);
      node->SetEndPoint(CurrentToken()->GetEndPoint());
      return ok;
    }
    default:
      return true;
  }
}

// A name bound as a variable must be one: anything else found under it fails the reference.
bool TVariableSenseParser::BindVariable(const Ref<TVariableExpressionNode>& node, TK closer, bool viaNamespace) {
  const IDescriptorRef desc = node->GetDescriptor();
  const Ref<IVariableDescriptor> variable = Supports<IVariableDescriptor>(desc);
  node->SetVariable(variable ? variable->Variable() : nullptr);
  if (variable) {
    if (viaNamespace && node->GetVariable() &&
        node->GetVariable()->GetVariableScope() == TVariableScope::vtEnvironment)
      variable->SetUseDefault(true);
    return true;
  }
  if (!desc) return true;
  node->SetDescriptor(nullptr);
  const auto nameNode = node->GetNameNode();
  ReportError(EK::UnknownVariable,
              nameNode ? nameNode->GetStartTextPosition() : CurrentToken()->GetStartPosition(),
              CurrentToken()->GetStartPosition(), nameNode ? nameNode->GetName() : CurrentText(), String());
  return Recover(closer);
}

bool TVariableSenseParser::NamespaceRule(const Ref<TVariableExpressionNode>& node, TK closer) {
  auto fail = [&](EK kind) {
    ReportError(kind);
    node->SetIsInvalid(true);
    return Recover(closer);
  };
  if (Kind() != TK::tkText) return fail(EK::UnknownNameSpaceOrObject);
  AdvanceToNext();
  if (Kind() != TK::tkDot) return fail(EK::ExpectedPeriod);
  AdvanceToNext();
  if (Kind() != TK::tkText) return fail(EK::UnknownVariableOrObject);
  Hint hint = Hint::VariableName;
  IDescriptorRef desc;
  if (Resolve(CurrentText(), hint, desc)) {
    const Ref<IVariableDescriptor> variable = Supports<IVariableDescriptor>(desc);
    if (!variable) return fail(EK::UnknownVariable);
    node->SetVariable(variable->Variable());
    if (node->GetVariable() && node->GetVariable()->GetVariableScope() == TVariableScope::vtEnvironment)
      variable->SetUseDefault(true);
  }
  return VariableRule(node, closer, desc);
}

bool TVariableSenseParser::VariableRule(const Ref<TVariableExpressionNode>& node, TK closer,
                                        const IDescriptorRef& given) {
  auto nameNode = Make<TVariableNameNode>(CurrentText());
  nameNode->SetStartPoint(CurrentToken()->GetStartPoint());
  nameNode->SetEndPoint(CurrentToken()->GetEndPoint());
  node->GetChildNodes()->Add(NodeRef(nameNode));
  node->SetDescriptor(given);
  if (Kind() != TK::tkText) {
    ReportError(EK::UnknownVariableOrObject);
    return Recover(closer);
  }
  String name = CurrentText();
  AdvanceToNext();

  // Balanced parentheses belong to the name: $(ProgramFiles(x86)).
  bool grew = false;
  Integer depth = 0;
  for (TK k = Kind(); k == TK::tkText || k == TK::tkOpenParenthesis || k == TK::tkCloseParenthesis; k = Kind()) {
    if (k == TK::tkCloseParenthesis && depth == 0) {
      if (closer == TK::tkCloseParenthesis) break;
      ReportError(EK::ExpectedPeriodOrClosingToken, ClosingText(closer));
      return Recover(closer);
    }
    if (k == TK::tkOpenParenthesis) ++depth;
    if (k == TK::tkCloseParenthesis) --depth;
    name += CurrentText();
    nameNode->SetName(name);
    nameNode->SetEndPoint(CurrentToken()->GetEndPoint());
    grew = true;
    AdvanceToNext();
  }
  IDescriptorRef desc = grew ? nullptr : given;
  if (grew || !desc) {
    Hint hint = Hint::Unknown;
    Resolve(name, hint, desc);
    node->SetDescriptor(desc);
  }
  if (Kind() == closer) {
    if (desc) return true;
    ReportError(EK::UnknownVariableOrObject, nameNode->GetStartTextPosition(), CurrentToken()->GetStartPosition(),
                name, String());
    return Recover(closer);
  }
  if (Kind() == TK::tkDot) return DottedRule(node, nameNode, closer, name, static_cast<bool>(desc));
  ReportError(EK::ExpectedPeriodOrClosingToken, ClosingText(closer));
  return Recover(closer);
}

// A member of the variable's value: a function (with its arguments) or, so that %P.Length% works, a property.
// Either stands in the chain as a function node holding the member's descriptor.
bool TVariableSenseParser::ChainMember(const Ref<TVariableExpressionNode>& node, const IDescriptorRef& desc) {
  auto function = Make<TFunctionExpressionNode>(CurrentText(), desc);
  function->SetStartPoint(CurrentToken()->GetStartPoint());
  node->GetChildNodes()->Add(NodeRef(function));
  AdvanceToNext();
  if (Kind() == TK::tkOpenBracket || Kind() == TK::tkOpenParenthesis) return ArgumentRule(function);
  return true;
}

bool TVariableSenseParser::DottedRule(const Ref<TVariableExpressionNode>& node, const Ref<TVariableNameNode>& nameNode,
                                      TK closer, String fullName, bool bound) {
  if (!AdvanceToNextIf(TK::tkDot)) {
    ReportError(EK::ExpectedPeriod);
    return Recover(closer);
  }
  fullName += u'.';
  if (Kind() != TK::tkText) {
    ReportError(EK::UnknownProperty);
    return Recover(closer);
  }
  for (;;) {
    fullName += CurrentText();
    const TK k = Kind();
    if (k == TK::tkDot) {
      AdvanceToNext();
      if (Kind() != TK::tkText && Kind() != closer) {
        ReportError(EK::ExpectedText);
        Recover(closer);
        return false;
      }
    } else if (k != TK::tkText) {
      if (k != closer) {
        ReportError(EK::ExpectedPeriodOrClosingToken, ClosingText(closer));
        Recover(closer);
        return false;
      }
    } else {
      bool found = false;
      if (bound) {
        Hint hint = Hint::FunctionExpression;
        IDescriptorRef member;
        if (Resolve(CurrentText(), hint, member) &&
            (hint == Hint::FunctionExpression || hint == Hint::ObjectProperty)) {
          if (!ChainMember(node, member)) return false;
          found = true;
        }
      }
      if (!found) {
        // Only a variable or a function counts here, so every token is taken once.
        Hint hint = Hint::VariableName;
        IDescriptorRef desc;
        const bool resolved = Resolve(fullName, hint, desc);
        const Ref<IVariableDescriptor> variable =
            resolved && hint == Hint::VariableName ? Supports<IVariableDescriptor>(desc) : nullptr;
        if (variable) {
          nameNode->SetName(fullName);
          nameNode->SetEndPoint(CurrentToken()->GetEndPoint());
          node->SetDescriptor(desc);
          node->SetVariable(variable->Variable());
          AdvanceToNext();
          found = true;
        } else if (resolved && hint == Hint::FunctionExpression) {
          if (!ChainMember(node, desc)) return false;
          found = true;
        } else {
          AdvanceToNext();
        }
      }
      bound = found;
    }
    if (Kind() == closer) {
      if (bound) return true;
      ReportError(EK::UnknownVariableOrObject, nameNode->GetStartTextPosition(), CurrentToken()->GetStartPosition(),
                  fullName, String());
      return Recover(closer);
    }
  }
}

bool TVariableSenseParser::ObjectRule(const Ref<TObjectExpressionNode>& node, const IDescriptorRef& desc,
                                      TK closer) {
  auto name = Make<TObjectNameNode>(CurrentText());
  name->SetStartPoint(CurrentToken()->GetStartPoint());
  name->SetDescriptor(desc);
  node->GetChildNodes()->Add(NodeRef(name));
  AdvanceToNext();
  if (Kind() == closer) return true;
  if (Kind() != TK::tkDot) {
    ReportError(EK::ExpectedPeriodOrClosingToken, ClosingText(closer));
    return Recover(closer);
  }
  AdvanceToNext();
  if (Kind() == TK::tkText) return MemberRule(node, closer);
  ReportError(EK::UnknownProperty);
  return Recover(closer);
}

// A period before the closer ends the chain, and a run of periods counts as one.
bool TVariableSenseParser::MemberRule(const Ref<TObjectExpressionNode>& node, TK closer) {
  for (;;) {
    if (Kind() == TK::tkText) {
      const TK next = PeekKind();
      Hint hint = next == TK::tkOpenBracket || next == TK::tkOpenParenthesis ? Hint::FunctionExpression
                                                                            : Hint::ObjectProperty;
      IDescriptorRef desc;
      if (!Resolve(CurrentText(), hint, desc)) {
        ReportError(EK::UnknownProperty);
        return Recover(closer);
      }
      if (hint == Hint::ObjectProperty) {
        auto property = Make<TObjectPropertyNode>(desc);
        property->SetStartPoint(CurrentToken()->GetStartPoint());
        node->GetChildNodes()->Add(NodeRef(property));
        AdvanceToNext();
      } else if (hint == Hint::FunctionExpression) {
        auto function = Make<TFunctionExpressionNode>(CurrentText(), desc);
        function->SetStartPoint(CurrentToken()->GetStartPoint());
        node->GetChildNodes()->Add(NodeRef(function));
        AdvanceToNext();
        if ((Kind() == TK::tkOpenBracket || Kind() == TK::tkOpenParenthesis) && !ArgumentRule(function))
          return false;
      } else {
        ReportError(EK::UnknownProperty);
        return Recover(closer);
      }
    }
    if (Kind() == TK::tkDot) {
      AdvanceToNext();
    } else if (Kind() != closer) {
      ReportError(EK::ExpectedPeriod);
      return Recover(closer);
    }
    if (Kind() == closer) return true;
  }
}

bool TVariableSenseParser::ArgumentRule(const Ref<TFunctionExpressionNode>& function) {
  const TK opener = Kind();
  const TK closer = opener == TK::tkOpenBracket ? TK::tkCloseBracket : TK::tkCloseParenthesis;
  AdvanceToNext();
  if (Kind() == opener) AdvanceToNext();
  SkipWhitespace();
  while (Kind() != closer && Kind() != TK::tkEOF) {
    SkipWhitespace();
    NodeRef parameter = CreateNode(NK::Parameter, CurrentToken()->GetStartPoint());
    if (!ArgumentItem(parameter, closer)) return false;
    function->GetChildNodes()->Add(parameter);
    SkipWhitespace();
    if (Kind() == TK::tkComma) {
      AdvanceToNext();
      continue;
    }
    if (Kind() != closer) {
      ReportError(EK::ExpectedCommaOrCloseParen);
      if (!Recover(closer)) return false;
    }
  }
  if (AdvanceToNextIf(closer)) return true;
  ReportError(EK::ExpectedClosingToken, ClosingText(closer));
  return Recover(closer);
}

// One argument: literals, quoted texts and nested references (whatever the options say) up to a comma, a
// blank or the list's closer.
bool TVariableSenseParser::ArgumentItem(const NodeRef& parameter, TK closer) {
  for (TK k = Kind(); k != closer && k != TK::tkComma && k != TK::tkWhiteSpace && k != TK::tkEOF; k = Kind()) {
    switch (k) {
      case TK::tkText:
        parameter->GetChildNodes()->Add(CreateNode(NK::Literal, CurrentToken()->GetStartPoint()));
        AdvanceToNext();
        break;
      case TK::tkSingleQuote:
      case TK::tkDoubleQuote:
        if (!QuotedText(parameter)) return false;
        break;
      case TK::tkPercent:
        if (!PercentForm(parameter, TextPointOf(Lexer()->TextPosition()))) return false;
        break;
      case TK::tkDollar:
        if (!DollarForm(parameter, TextPointOf(Lexer()->TextPosition()))) return false;
        break;
      default:
        ReportError(EK::UnknownVariableOrObject);
        return Recover(closer);
    }
  }
  return true;
}

// Inside quotes everything is text; a backslash takes the quote or another backslash literally.
bool TVariableSenseParser::QuotedText(const NodeRef& parameter) {
  const TK quote = Kind();
  AdvanceToNext();
  String text;
  while (Kind() != quote && Kind() != TK::tkEOF) {
    if (Kind() == TK::tkEscape) {
      const TK next = PeekKind();
      if (next != quote && next != TK::tkEscape) {
        ReportError(EK::UnexpectedEscape);
        return Recover(quote);
      }
      AdvanceToNext();
    } else if (Kind() == TK::tkLineEnd) {
      ReportError(EK::UnexpectedLineEnding);
      return Recover(quote);
    }
    text += CurrentText();
    AdvanceToNext();
  }
  parameter->GetChildNodes()->Add(NodeRef(Make<TLiteralNode>(std::move(text))));
  AdvanceToNextIf(quote);
  return true;
}

}  // namespace Kestrix
