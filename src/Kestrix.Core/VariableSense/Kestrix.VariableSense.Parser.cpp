/*
 * Walks the tokens of a text once and builds its nodes in one flat list, linked by index, looking
 * each name up through the resolver on the way. DoParse points FData at the result and SourceRule
 * steps over plain text until a reference starts; PercentForm or DollarForm takes the opener and
 * closer, and Inside picks the object, namespace or variable rule for what stands between.
 * Arguments lead back into the two forms, so the rules are recursive. A rule returns true when the
 * walk can go on, and false travels up through its callers and ends the parse. On success Inside
 * leaves the closer as the current token, and the form that called it consumes it.
 */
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

namespace {
// Shared by all parsers on the thread, so a parser started while another one's reference is being
// expanded goes on counting from the outer depth.
thread_local Integer tNesting = 0;
}  // namespace

TVariableSenseParser::TNesting::TNesting() { ++tNesting; }
TVariableSenseParser::TNesting::~TNesting() { --tNesting; }
Integer TVariableSenseParser::TNesting::Depth() { return tNesting; }

// ---- The parse result ---------------------------------------------------------------------------------------

Integer TVariableSenseParseData::AddNode(NK kind, TTextPoint start) {
  if (FNodes.empty()) FNodes.reserve(16);
  // Growing the list can move its elements, so a reference from Node or N is void after the next
  // AddNode. That is why the rules pass indexes around and call N again for each access.
  TVariableSenseNode& node = FNodes.emplace_back();
  node.Kind = kind;
  node.Start = start;
  return static_cast<Integer>(FNodes.size() - 1);
}

// Children keep the order in which they are added; a name child is remembered as its expression's name.
void TVariableSenseParseData::AddChild(Integer parent, Integer child) {
  // The child must be new and belong to no other parent, since it has a single NextSibling link.
  // Adding nodes 3 and 5 to a parent gives FirstChild 3, LastChild 5 and NextSibling 5 on node 3.
  TVariableSenseNode& p = Node(parent);
  if (p.LastChild < 0)
    p.FirstChild = child;
  else
    Node(p.LastChild).NextSibling = child;
  p.LastChild = child;
  const NK kind = Node(child).Kind;
  if ((p.Kind == NK::VariableExpression && kind == NK::VariableName) ||
      (p.Kind == NK::ObjectExpression && kind == NK::ObjectName))
    p.NameNode = child;
}

TVariableSenseParseData::NodeRef TVariableSenseParseData::GetAST() const {
  // The tree is built on the first call and kept, so changes to the nodes after that do not show
  // in it. Before a parse has added its Source node the result stays nil and a later call tries
  // again.
  if (!FAST && !FNodes.empty()) FAST = MakeNode(0);
  return FAST;
}

// Copies one node and then, by recursion, its children, so the depth of the calls follows the
// nesting of the text.
TVariableSenseParseData::NodeRef TVariableSenseParseData::MakeNode(Integer index) const {
  const TVariableSenseNode& n = FNodes[static_cast<size_t>(index)];
  NodeRef node;
  switch (n.Kind) {
    case NK::Source:
      node = Make<TSourceASTNode>();
      break;
    case NK::ObjectExpression:
      node = Make<TObjectExpressionNode>();
      break;
    case NK::ObjectName: {
      auto name = Make<TObjectNameNode>(n.Text);
      name->SetDescriptor(n.Descriptor);
      node = name;
      break;
    }
    case NK::ObjectProperty:
      node = Make<TObjectPropertyNode>(n.Descriptor);
      break;
    case NK::VariableNamespace:
      node = Make<TNamespaceNode>(n.Text);
      break;
    case NK::VariableExpression: {
      auto expression = Make<TVariableExpressionNode>();
      expression->SetDescriptor(n.Descriptor);
      expression->SetVariable(n.Variable);
      expression->SetExpandExpression(n.ExpandExpression);
      node = expression;
      break;
    }
    case NK::VariableName:
      node = Make<TVariableNameNode>(n.Text);
      break;
    case NK::FunctionExpression:
      node = Make<TFunctionExpressionNode>(n.Text, n.Descriptor);
      break;
    case NK::Parameter:
      node = Make<TParameterNode>();
      break;
    case NK::Literal:
      node = Make<TLiteralNode>(n.Text);
      break;
    case NK::SingleQuotedText:
      node = Make<TQuotedTextNode>(u'\'', n.Text);
      break;
    case NK::DoubleQuotedText:
      node = Make<TQuotedTextNode>(u'"', n.Text);
      break;
    case NK::Escaped:
      node = Make<TEscapedNode>(n.Text);
      break;
    default:
      return nullptr;
  }
  node->SetStartPoint(n.Start);
  node->SetEndPoint(n.End);
  if (n.IsInvalid)
    if (auto marked = Supports<IASTVariableSenseNode>(node)) marked->SetIsInvalid(true);
  // The sibling links are followed from the first child until -1, which keeps the children in the
  // order of AddChild.
  for (Integer c = n.FirstChild; c >= 0; c = FNodes[static_cast<size_t>(c)].NextSibling)
    node->GetChildNodes()->Add(MakeNode(c));
  return node;
}

// ---- The parser ---------------------------------------------------------------------------------------------

// Saves the resolver's state for the inside of one reference, so that a reference nested in an argument does
// not disturb the chain of the reference around it; also counts the nesting.
class TVariableSenseParser::TStateGuard {
 public:
  explicit TStateGuard(TVariableSenseParser& parser) : FParser(parser) {
    if (FParser.FResolver) FParser.FResolver->PushState();
  }
  ~TStateGuard() {
    if (FParser.FResolver) FParser.FResolver->PopState();
  }
  TStateGuard(const TStateGuard&) = delete;
  TStateGuard& operator=(const TStateGuard&) = delete;

 private:
  TVariableSenseParser& FParser;
  // As a member it is counted before the constructor's body pushes the resolver state, and
  // released after the destructor has popped it. The outermost reference therefore sees a depth of
  // 1.
  TNesting FLevel;
};

TVariableSenseParser::TVariableSenseParser(const Ref<IVariableSenseParserOptions>& options,
                                           const Ref<IVariableAntiRecursion>& antiRecursion,
                                           const Ref<IObjectTypeResolver>& resolver)
    : FResolver(resolver), FAntiRecursion(antiRecursion), FOptions(options) {}

TVariableSenseParser::~TVariableSenseParser() = default;

Ref<TVariableSenseParseData> TVariableSenseParser::ParseText(const String& text) {
  ResultRef result = ParseResult(TTextReader::Create(text));
  // The cast is unchecked and relies on CreateParseData making this class; DoParse relies on the
  // same. An override that returns another type would break both.
  return Ref<TVariableSenseParseData>(static_cast<TVariableSenseParseData*>(result.get()));
}

TVariableSenseParser::ResultRef TVariableSenseParser::CreateParseData() {
  return ResultRef(New<TVariableSenseParseData>());
}

// The got text is what the parser found, and extra is the closer it wanted or the invalid
// characters. With ExpectedPeriodOrClosingToken, got "]" and extra "%", the message reads:
// Expected . or % but got "]".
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
  // The switch has no default, so a kind added to the enumeration without a message here ends up
  // at this exception.
  throw Exception(u"GetErrorString - Undefined error type [" + IntToStr(static_cast<Integer>(kind)) + u"].");
}

String TVariableSenseParser::GetErrorString(EK kind, const String& gotText, const String& extraText) {
  return ErrorString(kind, gotText, extraText);
}

TVariableSenseParser::LexerRef TVariableSenseParser::CreateLexer(const ITextReaderRef& reader) {
  auto* lexer = New<TVariableSenseLexer>(reader);
  // A borrowed pointer that lets SourceRule call NextRun on the concrete lexer; ownership goes out
  // with the returned reference, so the pointer is good only while that lexer lives.
  FRunLexer = lexer;
  return LexerRef(lexer);
}

Integer TVariableSenseParser::CreateNode(NK kind, TTextPoint position) {
  switch (kind) {
    case NK::CollectionExpression:
    case NK::CollectionIndex:
      return -1;
    case NK::Source:
    case NK::ObjectExpression:
    case NK::ObjectProperty:
    case NK::VariableExpression:
    case NK::Parameter:
      return AddNode(kind, position);
    case NK::ObjectName:
    case NK::VariableNamespace:
    case NK::VariableName:
    case NK::FunctionExpression:
    case NK::Literal:
    case NK::SingleQuotedText:
    case NK::DoubleQuotedText:
    case NK::Escaped: {
      // The text is that of the current token, so a caller must create the node before it
      // advances.
      String text = CurrentText();
      const Integer node = AddNode(kind, position);
      N(node).Text = std::move(text);
      return node;
    }
    default:
      throw Exception(u"Unknown node type passed to TVariableSenseParser.");
  }
}

bool TVariableSenseParser::AdvanceToNextIf(const TTokenKinds& kinds) {
  // Tests the token after the current one, so on success the matching token becomes the current
  // one and is not yet consumed.
  if (!kinds.Contains(PeekKind())) return false;
  AdvanceToNext();
  return true;
}

void TVariableSenseParser::SkipWhitespace() {
  while (Kind() == TK::tkWhiteSpace) AdvanceToNext();
}

// The hint works both ways: the caller puts in the kind it expects and reads back the kind that
// was found, which may differ. Success needs a descriptor as well as the resolver's yes.
bool TVariableSenseParser::Resolve(const String& name, Hint& hint, IDescriptorRef& desc) {
  desc = nullptr;
  if (!FResolver) return false;
  return FResolver->Resolve(name, String(), FAntiRecursion, hint, desc) && desc;
}

void TVariableSenseParser::DoParse(const DataRef&) {
  FData = static_cast<TVariableSenseParseData*>(ParseData().get());
  // Runs on both ways out, so that FData does not outlive the parse even when a rule throws. An
  // exception may come before the Source node exists, hence the test.
  auto store = [&] {
    if (FData->HasSource()) {
      const TVariableSenseNode& source = FData->Node(0);
      FData->SetRangeOffsets(source.Start.Offset, source.End.Offset);
    }
    FData = nullptr;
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
  // Clears what an earlier parse may have left in the resolver, so names here start from a fresh
  // chain.
  if (FResolver) FResolver->Reset();
  Lexer()->Reset();
  const Integer source = AddNode(NK::Source, Lexer()->TextPoint());
  const bool percent = !FOptions || !FOptions->GetIgnorePercentExpressions();
  const bool dollar = !FOptions || !FOptions->GetIgnoreDollarExpressions();
  // Loads the first token; the loop below expects the current token to be one that has not been
  // handled yet.
  AdvanceToNext();
  for (;;) {
    switch (Kind()) {
      case TK::tkEOF:
        // A text that is only its end gives an empty node that ends where it starts.
        N(source).End = HasPrev() ? Prev().End : N(source).Start;
        return true;
      case TK::tkPercent:
        if (percent) {
          if (!PercentForm(source, Current().Start)) return false;
          // The form has already moved to the token after the reference, so the plain-text step
          // must be skipped. In "%a%%b%" it would otherwise run over the percent sign that opens
          // the second reference.
          continue;
        }
        break;
      case TK::tkDollar:
        if (dollar) {
          if (!DollarForm(source, Current().Start)) return false;
          continue;
        }
        break;
      default:
        break;
    }
    // Between references only a reference's start, a line end and the end matter: the plain text in between
    // is one step.
    AdvanceTo(FRunLexer->NextRun(TK::tkText, [](Char c) {
      return c == u'%' || c == u'$' || c == 13 || c == 10 || c == 0;
    }));
  }
}

// Expects the opening percent sign as the current token, and start as its position. "%%" becomes
// one Escaped node holding "%", while a percent sign at the very end of the text is an empty
// reference and ends the parse.
bool TVariableSenseParser::PercentForm(Integer parent, TTextPoint start) {
  const TK next = PeekKind();
  if (next == TK::tkPercent) {
    const Integer escaped = AddNode(NK::Escaped, start);
    N(escaped).Text = u"%";
    AdvanceToNext();
    N(escaped).End = Current().End;
    AddChild(parent, escaped);
    AdvanceToNext();
    return true;
  }
  if (next == TK::tkEOF) {
    ReportError(EK::EmptyVariableReference);
    return false;
  }
  AdvanceToNext();
  if (!Inside(parent, TK::tkPercent, start)) return false;
  // A missing closer is reported but does not stop the walk. For an unclosed "%a" the name rule
  // first reports that it expected a period or closer, recovers at the end of the text, and then
  // this line reports the missing percent sign too.
  if (!AdvanceToNextIf(TK::tkPercent)) ReportError(EK::ExpectedPercent);
  return true;
}

// Dollar signs are taken in pairs from the left. In "$$$(a)" the first two are passed over as
// text, and the third, now followed by the parenthesis, opens a reference.
bool TVariableSenseParser::DollarForm(Integer parent, TTextPoint start) {
  const TK next = PeekKind();
  if (next == TK::tkDollar) {
    AdvanceToNext();
    if (PeekKind() == TK::tkOpenParenthesis) {
      const Integer escaped = AddNode(NK::Escaped, start);
      N(escaped).Text = u"$(";
      AdvanceToNext();
      N(escaped).End = Current().End;
      AddChild(parent, escaped);
    }
    // Either way the walk goes on after the two dollar signs (and the parenthesis of an escape).
    AdvanceToNext();
    return true;
  }
  if (next != TK::tkOpenParenthesis) {  // a lone dollar sign is plain text
    AdvanceToNext();
    return true;
  }
  // Two steps: onto the parenthesis, then onto the first token inside, where Inside expects to
  // start.
  AdvanceToNext();
  AdvanceToNext();
  if (!Inside(parent, TK::tkCloseParenthesis, start)) return false;
  if (!AdvanceToNextIf(TK::tkCloseParenthesis)) ReportError(EK::ExpectedCloseParenthesis);
  return true;
}

// The start is the opener's position and End is taken while the closer is current, so a finished
// node spans the whole reference, both marks included.
bool TVariableSenseParser::Inside(Integer parent, TK closer, TTextPoint start) {
  TStateGuard guard(*this);
  // The guard has already counted this reference, so 200 levels pass and the next one is refused.
  // There is no recovery, because going on would only meet the same depth again.
  if (TNesting::Depth() > cMaxNesting) {
    ReportError(EK::NestingTooDeep);
    return false;
  }
  bool doNotExpand = false;
  // The "!" marker is kept on variable expressions as ExpandExpression false; on an object
  // reference it is accepted and has no effect.
  if (Kind() == TK::tkExclamation) {
    doNotExpand = true;
    AdvanceToNext();
  }
  if (Kind() != TK::tkText) {
    ReportError(EK::UnknownVariableOrObject);
    return Recover(closer);
  }
  // Starts a new chain for this reference. The state of the reference around it was pushed by the
  // guard and comes back when the guard is destroyed.
  if (FResolver) FResolver->Reset();
  const TK next = PeekKind();
  // The token after the name gives the first guess: a period as in "%A.B%" suggests a namespace,
  // the closer as in "%A%" a variable, and anything else, such as the parenthesis in
  // "$(ProgramFiles(x86))", leaves it open. The resolver's answer then decides the branch.
  Hint hint = next == TK::tkDot ? Hint::VariableNamespace : next == closer ? Hint::VariableName : Hint::Unknown;
  IDescriptorRef desc;
  // An unknown name is no error yet. VariableRule may still find it once parentheses or dotted
  // parts are joined on, and it reports the failure if not.
  if (!Resolve(CurrentText(), hint, desc)) hint = Hint::VariableName;

  switch (hint) {
    case Hint::ObjectName: {
      const Integer node = AddNode(NK::ObjectExpression, start);
      AddChild(parent, node);
      if (!ObjectRule(node, desc, closer)) return false;
      N(node).End = Current().End;
      return true;
    }
    case Hint::VariableNamespace: {
      const Integer node = AddNode(NK::VariableExpression, start);
      N(node).ExpandExpression = !doNotExpand;
      AddChild(parent, node);
      AddChild(node, CreateNode(NK::VariableNamespace, Current().Start));
      bool ok = NamespaceRule(node, closer);
      // A reference that NamespaceRule marked invalid has had its error reported, so it is not
      // bound as well.
      if (ok && !N(node).IsInvalid) ok = BindVariable(node, closer, true);
      if (!ok) return false;
      N(node).End = Current().End;
      return true;
    }
    case Hint::VariableName: {
      const Integer node = AddNode(NK::VariableExpression, start);
      N(node).ExpandExpression = !doNotExpand;
      AddChild(parent, node);
      bool ok = VariableRule(node, closer, desc);
      if (ok) ok = BindVariable(node, closer, false);
      N(node).End = Current().End;
      return ok;
    }
    default:
      return true;
  }
}

// The steps of Inside, VariableRule and BindVariable for a reference that is one name and its closer.
bool TVariableSenseParser::BindPlainReference(const String& name, Ref<IVariable>& variable, bool& useDefault) {
  TStateGuard guard(*this);
  if (TNesting::Depth() > cMaxNesting) return false;
  if (FResolver) FResolver->Reset();
  Hint hint = Hint::VariableName;
  IDescriptorRef desc;
  if (!Resolve(name, hint, desc)) hint = Hint::VariableName;
  if (hint != Hint::VariableName) return false;
  // Mirrors the second lookup of VariableRule, which drops the expectation of a variable when the
  // first one found nothing.
  if (!desc) {
    Hint again = Hint::Unknown;
    Resolve(name, again, desc);
  }
  auto* bound = dynamic_cast<IVariableDescriptor*>(desc.get());
  if (!bound) return false;
  variable = bound->Variable();
  if (!variable) return false;
  useDefault = bound->GetUseDefault();
  return true;
}

// A name bound as a variable must be one: anything else found under it fails the reference.
bool TVariableSenseParser::BindVariable(Integer node, TK closer, bool viaNamespace) {
  const IDescriptorRef desc = N(node).Descriptor;
  auto* variable = dynamic_cast<IVariableDescriptor*>(desc.get());
  N(node).Variable = variable ? variable->Variable() : nullptr;
  if (variable) {
    const Ref<IVariable>& v = N(node).Variable;
    // An environment variable reached through a namespace is marked on the final descriptor,
    // because DottedRule may have replaced the one that NamespaceRule marked.
    if (viaNamespace && v && v->GetVariableScope() == TVariableScope::vtEnvironment) variable->SetUseDefault(true);
    return true;
  }
  // No descriptor is not a new error: a failed lookup was already reported by the rule that read
  // the name.
  if (!desc) return true;
  N(node).Descriptor = nullptr;
  const Integer nameNode = N(node).NameNode;
  // The error spans from the start of the name to the current token and quotes the whole name,
  // which may be made of several tokens.
  ReportError(EK::UnknownVariable, nameNode >= 0 ? N(nameNode).Start : Current().Start, Current().Start,
              nameNode >= 0 ? N(nameNode).Text : CurrentText(), String());
  return Recover(closer);
}

bool TVariableSenseParser::NamespaceRule(Integer node, TK closer) {
  // The invalid mark stays even if recovery succeeds, and it keeps Inside from binding the node
  // afterwards.
  auto fail = [&](EK kind) {
    ReportError(kind);
    N(node).IsInvalid = true;
    return Recover(closer);
  };
  if (Kind() != TK::tkText) return fail(EK::UnknownNameSpaceOrObject);
  AdvanceToNext();
  if (Kind() != TK::tkDot) return fail(EK::ExpectedPeriod);
  AdvanceToNext();
  if (Kind() != TK::tkText) return fail(EK::UnknownVariableOrObject);
  Hint hint = Hint::VariableName;
  IDescriptorRef desc;
  // A failed lookup is passed on without an error, since VariableRule may find a longer name. A
  // name that is found but is no variable fails at once.
  if (Resolve(CurrentText(), hint, desc)) {
    auto* variable = dynamic_cast<IVariableDescriptor*>(desc.get());
    if (!variable) return fail(EK::UnknownVariable);
    N(node).Variable = variable->Variable();
    const Ref<IVariable>& v = N(node).Variable;
    if (v && v->GetVariableScope() == TVariableScope::vtEnvironment) variable->SetUseDefault(true);
  }
  return VariableRule(node, closer, desc);
}

bool TVariableSenseParser::VariableRule(Integer node, TK closer, const IDescriptorRef& given) {
  const Integer nameNode = CreateNode(NK::VariableName, Current().Start);
  N(nameNode).End = Current().End;
  AddChild(node, nameNode);
  N(node).Descriptor = given;
  if (Kind() != TK::tkText) {
    ReportError(EK::UnknownVariableOrObject);
    return Recover(closer);
  }
  String name = CurrentText();
  AdvanceToNext();

  // Balanced parentheses belong to the name: $(ProgramFiles(x86)).
  bool grew = false;
  Integer depth = 0;
  // In "$(ProgramFiles(x86))" the inner opening parenthesis raises depth to 1, "x86" is appended,
  // and the first closing one brings depth back to 0. The next closing one meets depth 0 and is
  // the reference's closer, so the name is "ProgramFiles(x86)".
  for (TK k = Kind(); k == TK::tkText || k == TK::tkOpenParenthesis || k == TK::tkCloseParenthesis; k = Kind()) {
    if (k == TK::tkCloseParenthesis && depth == 0) {
      if (closer == TK::tkCloseParenthesis) break;
      // In a percent reference a parenthesis never closes it, so one without a partner is an
      // error.
      ReportError(EK::ExpectedPeriodOrClosingToken, ClosingText(closer));
      return Recover(closer);
    }
    if (k == TK::tkOpenParenthesis) ++depth;
    if (k == TK::tkCloseParenthesis) --depth;
    name += CurrentText();
    N(nameNode).Text = name;
    N(nameNode).End = Current().End;
    grew = true;
    AdvanceToNext();
  }
  // The given descriptor belongs to the first token alone. Once the name has grown it no longer
  // applies, and the longer name is looked up afresh.
  IDescriptorRef desc = grew ? nullptr : given;
  if (grew || !desc) {
    Hint hint = Hint::Unknown;
    Resolve(name, hint, desc);
    N(node).Descriptor = desc;
  }
  if (Kind() == closer) {
    if (desc) return true;
    ReportError(EK::UnknownVariableOrObject, N(nameNode).Start, Current().Start, name, String());
    return Recover(closer);
  }
  // An unbound name is still allowed here, as it may be the first part of a variable whose own
  // name contains periods.
  if (Kind() == TK::tkDot) return DottedRule(node, nameNode, closer, name, static_cast<bool>(desc));
  ReportError(EK::ExpectedPeriodOrClosingToken, ClosingText(closer));
  return Recover(closer);
}

// A member of the variable's value: a function (with its arguments) or, so that %P.Length% works, a property.
// Either stands in the chain as a function node holding the member's descriptor.
bool TVariableSenseParser::ChainMember(Integer node, const IDescriptorRef& desc) {
  const Integer function = CreateNode(NK::FunctionExpression, Current().Start);
  N(function).Descriptor = desc;
  AddChild(node, function);
  AdvanceToNext();
  // Brackets and parentheses both open an argument list; without either, the member stands with no
  // parameters.
  if (Kind() == TK::tkOpenBracket || Kind() == TK::tkOpenParenthesis) return ArgumentRule(function);
  return true;
}

// Takes the parts after the first period one by one, while bound tells whether what was read so
// far means something. If A is unknown in "%A.B.C%", the lookups are "A.B" and then "A.B.C", and a
// variable found under the last one gives the name node that full text.
bool TVariableSenseParser::DottedRule(Integer node, Integer nameNode, TK closer, String fullName, bool bound) {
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
        // The walk is moved on, but its result is dropped: this error ends the parse wherever
        // recovery stops.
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
      // A member of the value found so far wins over a variable named by the full dotted text,
      // which is tried only when no member matches.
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
        auto* variable =
            resolved && hint == Hint::VariableName ? dynamic_cast<IVariableDescriptor*>(desc.get()) : nullptr;
        if (variable) {
          N(nameNode).Text = fullName;
          N(nameNode).End = Current().End;
          N(node).Descriptor = desc;
          N(node).Variable = variable->Variable();
          AdvanceToNext();
          found = true;
        } else if (resolved && hint == Hint::FunctionExpression) {
          if (!ChainMember(node, desc)) return false;
          found = true;
        } else {
          AdvanceToNext();
        }
      }
      // The last part decides. With A known but neither a member X nor a variable "A.X", bound
      // turns false and the closer reports "A.X" as unknown. A period just before the closer
      // leaves bound as it was, so it is accepted after a bound part.
      bound = found;
    }
    if (Kind() == closer) {
      if (bound) return true;
      ReportError(EK::UnknownVariableOrObject, N(nameNode).Start, Current().Start, fullName, String());
      return Recover(closer);
    }
  }
}

// An object name alone is a complete reference. A period after it must be followed by a member, so
// "%Obj.%" is an error, unlike a period after a later member.
bool TVariableSenseParser::ObjectRule(Integer node, const IDescriptorRef& desc, TK closer) {
  const Integer name = CreateNode(NK::ObjectName, Current().Start);
  N(name).Descriptor = desc;
  AddChild(node, name);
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
bool TVariableSenseParser::MemberRule(Integer node, TK closer) {
  for (;;) {
    if (Kind() == TK::tkText) {
      const TK next = PeekKind();
      // An opening bracket or parenthesis after the name makes a function the expected kind, but
      // the node is made from the kind that comes back.
      Hint hint = next == TK::tkOpenBracket || next == TK::tkOpenParenthesis ? Hint::FunctionExpression
                                                                            : Hint::ObjectProperty;
      IDescriptorRef desc;
      if (!Resolve(CurrentText(), hint, desc)) {
        ReportError(EK::UnknownProperty);
        return Recover(closer);
      }
      if (hint == Hint::ObjectProperty) {
        // A property node carries its descriptor and no text, while a function node made by
        // CreateNode also keeps the name as written.
        const Integer property = AddNode(NK::ObjectProperty, Current().Start);
        N(property).Descriptor = desc;
        AddChild(node, property);
        AdvanceToNext();
      } else if (hint == Hint::FunctionExpression) {
        const Integer function = CreateNode(NK::FunctionExpression, Current().Start);
        N(function).Descriptor = desc;
        AddChild(node, function);
        AdvanceToNext();
        if ((Kind() == TK::tkOpenBracket || Kind() == TK::tkOpenParenthesis) && !ArgumentRule(function))
          return false;
      } else {
        ReportError(EK::UnknownProperty);
        return Recover(closer);
      }
    }
    // Each turn either consumes a token or returns, so the loop ends. In "%Obj.A..B.%" the doubled
    // period takes two turns and the last one meets the closer.
    if (Kind() == TK::tkDot) {
      AdvanceToNext();
    } else if (Kind() != closer) {
      ReportError(EK::ExpectedPeriod);
      return Recover(closer);
    }
    if (Kind() == closer) return true;
  }
}

bool TVariableSenseParser::ArgumentRule(Integer function) {
  const TK opener = Kind();
  // The list has to end with the partner of its own opener, so the closer is independent of the
  // one the surrounding reference waits for.
  const TK closer = opener == TK::tkOpenBracket ? TK::tkCloseBracket : TK::tkCloseParenthesis;
  AdvanceToNext();
  if (Kind() == opener) AdvanceToNext();
  SkipWhitespace();
  while (Kind() != closer && Kind() != TK::tkEOF) {
    SkipWhitespace();
    // A parameter is made even when nothing stands before the comma, so "[a,,b]" gives three
    // parameters with the middle one empty, while "[]" gives none.
    const Integer parameter = CreateNode(NK::Parameter, Current().Start);
    if (!ArgumentItem(parameter, closer)) return false;
    AddChild(function, parameter);
    SkipWhitespace();
    if (Kind() == TK::tkComma) {
      AdvanceToNext();
      continue;
    }
    if (Kind() != closer) {
      ReportError(EK::ExpectedCommaOrCloseParen);
      // After a successful recovery the current token is the closer or the end of the text, and
      // both end the loop.
      if (!Recover(closer)) return false;
    }
  }
  if (AdvanceToNextIf(closer)) return true;
  ReportError(EK::ExpectedClosingToken, ClosingText(closer));
  return Recover(closer);
}

// One argument: literals, quoted texts and nested references (whatever the options say) up to a comma, a
// blank or the list's closer.
bool TVariableSenseParser::ArgumentItem(Integer parameter, TK closer) {
  // One argument can hold several children in text order: "a%B%c" gives a literal, a variable
  // expression and another literal. A percent sign here opens a nested reference and does not
  // close the surrounding one.
  for (TK k = Kind(); k != closer && k != TK::tkComma && k != TK::tkWhiteSpace && k != TK::tkEOF; k = Kind()) {
    switch (k) {
      case TK::tkText:
        AddChild(parameter, CreateNode(NK::Literal, Current().Start));
        AdvanceToNext();
        break;
      case TK::tkSingleQuote:
      case TK::tkDoubleQuote:
        if (!QuotedText(parameter)) return false;
        break;
      case TK::tkPercent:
        if (!PercentForm(parameter, Lexer()->TextPoint())) return false;
        break;
      case TK::tkDollar:
        if (!DollarForm(parameter, Lexer()->TextPoint())) return false;
        break;
      default:
        ReportError(EK::UnknownVariableOrObject);
        return Recover(closer);
    }
  }
  return true;
}

// Inside quotes everything is text; a backslash takes the quote or another backslash literally.
bool TVariableSenseParser::QuotedText(Integer parameter) {
  const TK quote = Kind();
  AdvanceToNext();
  String text;
  while (Kind() != quote && Kind() != TK::tkEOF) {
    if (Kind() == TK::tkEscape) {
      const TK next = PeekKind();
      // Only the quote in use and the backslash can be escaped, so a backslash before a double
      // quote inside single quotes is an error.
      if (next != quote && next != TK::tkEscape) {
        ReportError(EK::UnexpectedEscape);
        return Recover(quote);
      }
      // Steps onto the escaped character, which is appended below without passing the loop's test
      // again; otherwise an escaped quote would end the text.
      AdvanceToNext();
    } else if (Kind() == TK::tkLineEnd) {
      ReportError(EK::UnexpectedLineEnding);
      return Recover(quote);
    }
    text += CurrentText();
    AdvanceToNext();
  }
  // The pieces become one Literal with the escapes already removed and no record of which quote
  // was used. It gets an empty position, and empty quotes still give a literal with empty text.
  const Integer literal = AddNode(NK::Literal, TTextPoint{});
  N(literal).Text = std::move(text);
  AddChild(parameter, literal);
  // At the end of the text there is no quote to take. No error is raised here, because
  // ArgumentRule then finds its own closer missing and reports that.
  AdvanceToNextIf(quote);
  return true;
}

}  // namespace Kestrix
