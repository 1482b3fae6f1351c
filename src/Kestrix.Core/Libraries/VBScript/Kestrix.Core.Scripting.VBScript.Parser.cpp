/*
 * Recursive-descent parser that turns VBScript tokens into a unit of statement and expression
 * nodes, entering procedures, classes and global names as it meets them. Control runs from DoParse
 * through ParseProgram to ParseBlock, ParseStatement and ParseExpr, which call one another for
 * nested code. A parse method starts on the first token of its construct and leaves the first
 * token after it current. The methods share the procedure and class being read and the loop, With
 * and nesting depths, so whoever changes one of these has to restore it. The first error is stored
 * in the result and thrown, and DoParse catches it.
 */
#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Parser.h"

#include <charconv>
#include <cmath>
#include <string>

#include "RTL/DateUtils.h"

namespace Kestrix {

using VK = TVBTokenKind;

namespace {

// Thrown at the first error; the parse ends there.
struct TVBParseStop {};

// An Op of None with power 0 stands for a token that is no binary operator; callers test Op, not
// the power.
struct TVBBinaryOp {
  TVBOp Op;
  Integer Power;
};

// Binding powers, loosest first: Imp, Eqv, Xor, Or, And, Not, the comparisons, &, + -, Mod, \, * /, unary -, ^.
constexpr Integer kVBNotPower = 6;
// Lies between * (12) and ^ (14), so -2 ^ 2 is -(2 ^ 2) while -2 * 3 is (-2) * 3.
constexpr Integer kVBNegPower = 13;

// Operators of equal power group from the left, because ParseBinaryTail asks for power + 1 on the
// right side. Not is absent: it is a prefix and ParseUnary handles it.
TVBBinaryOp VBBinaryOpOf(VK kind) {
  switch (kind) {
    case VK::kwImp: return {TVBOp::Imp, 1};
    case VK::kwEqv: return {TVBOp::Eqv, 2};
    case VK::kwXor: return {TVBOp::Xor, 3};
    case VK::kwOr: return {TVBOp::Or, 4};
    case VK::kwAnd: return {TVBOp::And, 5};
    case VK::tkEq: return {TVBOp::Eq, 7};
    case VK::tkNe: return {TVBOp::Ne, 7};
    case VK::tkLt: return {TVBOp::Lt, 7};
    case VK::tkGt: return {TVBOp::Gt, 7};
    case VK::tkLe: return {TVBOp::Le, 7};
    case VK::tkGe: return {TVBOp::Ge, 7};
    case VK::kwIs: return {TVBOp::Is, 7};
    case VK::tkAmp: return {TVBOp::Concat, 8};
    case VK::tkPlus: return {TVBOp::Add, 9};
    case VK::tkMinus: return {TVBOp::Sub, 9};
    case VK::kwMod: return {TVBOp::Mod, 10};
    case VK::tkBackslash: return {TVBOp::IntDiv, 11};
    case VK::tkStar: return {TVBOp::Mul, 12};
    case VK::tkSlash: return {TVBOp::Div, 12};
    case VK::tkCaret: return {TVBOp::Pow, 14};
    default: return {TVBOp::None, 0};
  }
}

// ParseBlock stops at these tokens without consuming them, and its caller decides whether the one
// found closes its construct. The end of the text is among them, so an unclosed block ends too.
bool IsVBBlockEnd(VK kind) {
  switch (kind) {
    case VK::tkEOF:
    case VK::kwEnd:
    case VK::kwElse:
    case VK::kwElseIf:
    case VK::kwCase:
    case VK::kwLoop:
    case VK::kwNext:
    case VK::kwWend:
      return true;
    default:
      return false;
  }
}

// Keywords are not names here; a keyword in brackets is, since the lexer gives it as a bracket
// name.
bool IsVBNameToken(VK kind) { return kind == VK::tkIdentifier || kind == VK::tkBracketName; }

// yyyy-mm-dd, optionally followed by a time of day.
bool VBTryIsoDate(StringView s, TDateTime& value) {
  // The length test has to come first: the reads at fixed positions below rely on at least 10
  // characters.
  if (s.size() < 10 || s[4] != u'-' || s[7] != u'-') return false;
  // Reads exactly n digits and fails on any other character. With at most four digits the value
  // stays within 9999, so a Word can't overflow.
  auto num = [&](size_t at, size_t n, Word& out) {
    Word v = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (s[i] < u'0' || s[i] > u'9') return false;
      v = static_cast<Word>(v * 10 + (s[i] - u'0'));
    }
    out = v;
    return true;
  };
  Word y, m, d;
  if (!num(0, 4, y) || !num(5, 2, m) || !num(8, 2, d)) return false;
  TDateTime date;
  // Digits alone don't make a date: 2024-02-30 passes the checks above and is refused here.
  if (!TryEncodeDate(y, m, d, date)) return false;
  const String rest = Trim(s.substr(10));
  TDateTime time = 0;
  // "2024-05-01" leaves no rest and keeps time 0; "2024-05-01 12:30" leaves "12:30". A rest that
  // is no time of day rejects the whole text, not just its tail.
  if (!rest.empty() && !TryStrToTime(rest, time)) return false;
  value = date + time;
  return true;
}

}  // namespace

// Working state for one procedure. It lives on the stack of ParseProcedure, with FProc pointing to
// it while the body is read. A slot is the index of the name in Proc->SlotNames: parameters come
// first, then locals in the order of their declaration.
struct TVBScriptParser::TProcContext {
  TVBProcedure* Proc = nullptr;
  std::unordered_map<String, Integer> Slots;  // folded name -> slot
};

// The scope may be null. Only the pointer is kept, so the scope has to outlive the parse.
TVBScriptParser::TVBScriptParser(TVBCompileMode mode, const TVBCompileScope* scope) : FMode(mode), FScope(scope) {}
TVBScriptParser::~TVBScriptParser() = default;

// A syntax error doesn't leave here as TVBParseStop: it shows as Failed and Error in the returned
// result. The cast relies on CreateParseData making this result type.
Ref<TVBScriptParseResult> TVBScriptParser::ParseText(const String& text) {
  ResultRef result = ParseResult(TTextReader::Create(text));
  return Ref<TVBScriptParseResult>(static_cast<TVBScriptParseResult*>(result.get()));
}

TVBScriptParser::LexerRef TVBScriptParser::CreateLexer(const ITextReaderRef& reader) {
  return LexerRef(New<TVBScriptLexer>(reader));
}

// ParseText and DoParse cast the data to TVBScriptParseResult without a check, so no other type
// may be made here.
TVBScriptParser::ResultRef TVBScriptParser::CreateParseData() {
  return ResultRef(New<TVBScriptParseResult>());
}

String TVBScriptParser::GetErrorString(Integer kind, const String&, const String&) { return VBScriptErrorText(kind); }

void TVBScriptParser::DoParse(const DataRef&) {
  FResult = Ref<TVBScriptParseResult>(static_cast<TVBScriptParseResult*>(ParseData().get()));
  FResult->Unit = Ref<TVBScriptUnit>(New<TVBScriptUnit>());
  FUnit = FResult->Unit.get();
  FUnit->Mode = FMode;
  // The unit starts with the globals of the scope at the same indexes. DeclareGlobal depends on
  // this: an index below the scope's count means an inherited name.
  if (FScope && FScope->Globals) FUnit->Globals = *FScope->Globals;
  if (FScope) FUnit->Scope = FScope->Procedure;
  try {
    ParseProgram();
  } catch (const TVBParseStop&) {
    // The unit is dropped on failure, so the caller gets the error but no half-built tree.
    FResult->Failed = true;
    FResult->Unit = nullptr;
  }
  // FUnit is a plain pointer into the unit and is meant for this parse alone; clearing FResult
  // gives up the parser's own reference to the result.
  FUnit = nullptr;
  FResult = nullptr;
}

// Does not return, which is why many switch cases end in Fail with no break. An empty description
// takes the standard text for the number. Columns are stored from 0: Character 5 becomes Column 4.
void TVBScriptParser::Fail(Integer number, const Token& at, const String& description) {
  FResult->Error.Number = number;
  FResult->Error.Description = description.empty() ? VBScriptErrorText(number) : description;
  FResult->Error.Line = at.Start.Line;
  FResult->Error.Column = at.Start.Character - 1;
  throw TVBParseStop();
}

// Comments and continuations are dropped here, so the grammar methods don't have to expect them
// between two tokens.
void TVBScriptParser::Next() {
  Token t;
  do {
    t = Lexer()->NextData();
  } while (t.Kind == VK::tkComment || t.Kind == VK::tkContinuation);
  // The token becomes current before it is checked. A malformed token thus ends the parse when it
  // is reached, after any error in the text before it.
  AdvanceTo(t);
  switch (t.Kind) {
    case VK::tkInvalidChar: Fail(1032);
    case VK::tkUnterminatedString: Fail(1033);
    case VK::tkUnterminatedBracket: Fail(1007);
    default: break;
  }
}

// The end of the text counts, so the last line needs no line end. The Else of a one-line If does
// not count; the methods that can meet it test for it themselves.
bool TVBScriptParser::AtEndOfStatement() const {
  const VK k = Kind();
  return k == VK::tkNewLine || k == VK::tkColon || k == VK::tkEOF;
}

// Only checks; the separator stays current for SkipSeparators or ParseInline to consume.
void TVBScriptParser::ExpectEndOfStatement() {
  if (!AtEndOfStatement()) Fail(1025);
}

void TVBScriptParser::SkipSeparators() {
  while (Kind() == VK::tkNewLine || Kind() == VK::tkColon) Next();
}

// The number is the error to report when the token is of another kind. A matching token is
// consumed.
void TVBScriptParser::Expect(TVBTokenKind kind, Integer number) {
  if (Kind() != kind) Fail(number);
  Next();
}

// Serves words such as Step, Preserve and Default, which have a meaning in certain places but are
// no keywords and stay usable as names. A bracketed [Step] doesn't match. Comparing lengths first
// avoids fetching the text of most tokens.
bool TVBScriptParser::IsWord(StringView word) const {
  if (Kind() != VK::tkIdentifier) return false;
  const Integer length = TextPointsLength(Current().Start, Current().End);
  return static_cast<size_t>(length) == word.size() && SameText(CurrentText(), word);
}

// Consumes the name and returns a string interned in the unit. The number is the error to give
// when the token is no name.
const String* TVBScriptParser::ReadName(Integer number) {
  if (!IsVBNameToken(Kind())) Fail(number);
  String text = CurrentText();
  // The brackets are not part of the name: [a b] has 5 characters and gives the 3 characters a b.
  // The limit of 255 applies to names without brackets.
  if (Kind() == VK::tkBracketName) text = text.substr(1, text.size() - 2);
  else if (text.size() > 255) Fail(1030);
  const String* name = FUnit->Intern(text);
  Next();
  return name;
}

// Limits recursion, so deeply nested text ends in a syntax error and not in a stack overflow. Each
// successful return needs its matching Leave. A depth equal to the limit is still accepted.
void TVBScriptParser::Enter() {
  if (++FDepth > cVBScriptMaxNesting)
    Fail(1002, Current(),
         u"Syntax error (nesting is limited to " + IntToStr(cVBScriptMaxNesting) + u" levels)");
}

// ---- Statements ---------------------------------------------------------------------------------------------

void TVBScriptParser::ParseProgram() {
  // Loads the first token; the methods below expect a current one.
  Next();
  // In this mode the text is a single expression. Blank lines and colons around it are ignored,
  // and anything else after it is error 1025.
  if (FMode == TVBCompileMode::Expression) {
    SkipSeparators();
    FUnit->Expression = ParseExpr();
    SkipSeparators();
    if (Kind() != VK::tkEOF) Fail(1025);
    return;
  }
  SkipSeparators();
  // Option Explicit is accepted only here, ahead of all other statements; ParseStatement rejects
  // Option wherever it comes later.
  if (Kind() == VK::kwOption) {
    Next();
    if (!IsWord(u"Explicit")) Fail(1002);
    Next();
    ExpectEndOfStatement();
    FUnit->OptionExplicit = true;
  }
  FUnit->Body = ParseBlock(TBlockKind::TopLevel);
  // The top-level block also stops at words like Next or End. Nothing is open at this point, so
  // whatever isn't the end of the text closes nothing.
  if (Kind() != VK::tkEOF) StrayTerminator();
  FUnit->WithDepth = std::max(FUnit->WithDepth, Integer(0));
}

// Next and Loop have error numbers of their own; other closing words share 1024. Does not return.
void TVBScriptParser::StrayTerminator() {
  switch (Kind()) {
    case VK::kwNext: Fail(1055);
    case VK::kwLoop: Fail(1038);
    default: Fail(1024);
  }
}

// Returns the first statement of a linked list, or nil for an empty block, with the closing token
// still current.
TVBStmt* TVBScriptParser::ParseBlock(TBlockKind kind) {
  TVBStmt* first = nullptr;
  // tail points to the link to fill next, first the head and then the Next of the last statement,
  // so the first statement needs no special case.
  TVBStmt** tail = &first;
  for (;;) {
    SkipSeparators();
    if (IsVBBlockEnd(Kind())) return first;
    TVBStmt* s = ParseStatement(kind);
    // Procedures and classes give nil: they are entered in the unit and leave no statement in the
    // list, but still need an end of statement after them.
    if (s) {
      *tail = s;
      tail = &s->Next;
      // Counts the statements linked at top level. ParseProcedure and ParseClass store the count
      // with each definition, so a definition with 2 stands after the second statement.
      if (kind == TBlockKind::TopLevel) ++FTopStatements;
    }
    ExpectEndOfStatement();
  }
}

// The statements of a block inside a statement; loopDepth counts the loops that Exit may leave.
TVBStmt* TVBScriptParser::ParseInnerBlock(Integer* loopDepth) {
  ++FBlockDepth;
  // While and With pass no counter, since Exit can't name them: Exit Do within a While needs a Do
  // further out.
  if (loopDepth) ++*loopDepth;
  TVBStmt* body = ParseBlock(TBlockKind::Inner);
  if (loopDepth) --*loopDepth;
  --FBlockDepth;
  return body;
}

// The statements of a one-line If: up to the line end, or an Else of this If.
TVBStmt* TVBScriptParser::ParseInline(bool allowElse) {
  TVBStmt* first = nullptr;
  TVBStmt** tail = &first;
  for (;;) {
    while (Kind() == VK::tkColon) Next();
    // In If a Then If b Then x Else y, the inner If is parsed as a statement of the outer one and
    // meets Else first, so y belongs to b.
    if (Kind() == VK::tkNewLine || Kind() == VK::tkEOF || (allowElse && Kind() == VK::kwElse)) return first;
    TVBStmt* s = ParseStatement(TBlockKind::Inner);
    if (s) {
      *tail = s;
      tail = &s->Next;
    }
    if (!(AtEndOfStatement() || (allowElse && Kind() == VK::kwElse))) Fail(1025);
  }
}

// The node belongs to the unit. The position comes from a saved token, because the parser has
// often moved on by the time the node is made.
TVBStmt* TVBScriptParser::NewStmt(TVBStmtKind kind, const Token& at) {
  auto* s = FUnit->New<TVBStmt>();
  s->Kind = kind;
  s->Line = at.Start.Line;
  s->Column = at.Start.Character - 1;
  return s;
}

// Parses one statement and leaves its terminator current. The result is nil for procedures and
// classes, which register themselves.
TVBStmt* TVBScriptParser::ParseStatement(TBlockKind kind) {
  // Copied before any Next, so nodes and errors can refer to the start of the statement.
  const Token at = Current();
  const bool topLevel = kind == TBlockKind::TopLevel && FBlockDepth == 0;
  switch (Kind()) {
    // A valid Option line was consumed by ParseProgram, so one that arrives here is in the wrong
    // place.
    case VK::kwOption: Fail(1002);
    case VK::kwDim: Next(); return ParseDim(TVBStmtKind::Dim, at, false);
    case VK::kwReDim: {
      Next();
      bool preserve = false;
      if (IsWord(u"Preserve")) {
        preserve = true;
        Next();
      }
      return ParseDim(TVBStmtKind::ReDim, at, preserve);
    }
    case VK::kwConst: Next(); return ParseConst(at, false);
    case VK::kwPublic:
    case VK::kwPrivate: {
      if (!topLevel) Fail(1024);
      const bool isPublic = Kind() == VK::kwPublic;
      Next();
      // Default has a meaning only for class members, which ParseClassMember reads.
      if (IsWord(u"Default")) Fail(1048);
      switch (Kind()) {
        case VK::kwSub: Next(); ParseProcedure(TVBProcKind::Sub, isPublic, false, nullptr, at); return nullptr;
        case VK::kwFunction:
          Next();
          ParseProcedure(TVBProcKind::Function, isPublic, false, nullptr, at);
          return nullptr;
        case VK::kwProperty: Fail(1048);
        case VK::kwConst: Next(); return ParseConst(at, isPublic);
        // Public or Private before anything else is read as a variable list, as in Public a, b.
        default: return ParseDim(TVBStmtKind::Dim, at, false);
      }
    }
    case VK::kwSub:
    case VK::kwFunction: {
      if (!topLevel) Fail(1002);
      const TVBProcKind k = Kind() == VK::kwSub ? TVBProcKind::Sub : TVBProcKind::Function;
      Next();
      // Without a scope word a procedure is public.
      ParseProcedure(k, true, false, nullptr, at);
      return nullptr;
    }
    case VK::kwProperty: Fail(1048);
    case VK::kwClass:
      if (!topLevel || FProc) Fail(1002);
      Next();
      ParseClass(at);
      return nullptr;
    case VK::kwErase: {
      Next();
      TVBStmt* s = NewStmt(TVBStmtKind::Erase, at);
      const Token nameAt = Current();
      // Erase takes a single plain name. In Erase a(1) the parenthesis stays unread and fails the
      // caller's end-of-statement check.
      s->Target = NewExpr(TVBExprKind::Name, nameAt);
      s->Target->Name = ReadName();
      return s;
    }
    case VK::kwOn: Next(); return ParseOnError(at);
    case VK::kwIf: Next(); return ParseIf(at);
    case VK::kwSelect: Next(); return ParseSelect(at);
    case VK::kwFor: Next(); return ParseFor(at);
    case VK::kwDo: Next(); return ParseDo(at);
    case VK::kwWhile: Next(); return ParseWhile(at);
    case VK::kwWith: Next(); return ParseWith(at);
    case VK::kwExit: Next(); return ParseExit(at);
    case VK::kwCall: Next(); return ParseCallOrAssign(true, at);
    case VK::kwSet: Next(); return ParseAssign(true, at);
    case VK::kwLet: Next(); return ParseAssign(false, at);
    case VK::kwStop: Next(); return NewStmt(TVBStmtKind::Stop, at);
    case VK::tkIdentifier:
    case VK::tkBracketName:
    case VK::tkDot:
    case VK::kwMe:
      return ParseCallOrAssign(false, at);
    default:
      // Blocks stop at these words before calling this method, so they turn up here from a
      // one-line If: If a Then Loop fails with 1038.
      if (IsVBBlockEnd(Kind())) StrayTerminator();
      Fail(1024);
  }
}

TVBStmt* TVBScriptParser::ParseAssign(bool isSet, const Token& at) {
  // The target is read without binary operators; ParseExpr would take the = as a comparison. In
  // Let a = b = c the first = assigns and the second compares.
  TVBExpr* target = ParsePostfix(ParsePrimary());
  if (target->Kind == TVBExprKind::Me || target->Kind == TVBExprKind::Literal) Fail(1002, at);
  Expect(VK::tkEq, 1011);
  TVBStmt* s = NewStmt(TVBStmtKind::Assign, at);
  s->IsSet = isSet;
  s->Target = target;
  s->Value = ParseExpr();
  return s;
}

// Reads a name with its members and argument lists, then decides by what follows: = makes an
// assignment, anything else a call. After Call an = is not taken as an assignment.
TVBStmt* TVBScriptParser::ParseCallOrAssign(bool explicitCall, const Token& at) {
  if (!explicitCall && Kind() != VK::tkDot && Kind() != VK::kwMe && !IsVBNameToken(Kind())) Fail(1024);
  if (explicitCall && !IsVBNameToken(Kind()) && Kind() != VK::tkDot && Kind() != VK::kwMe) Fail(1010);
  TVBExpr* chain = ParsePostfix(ParsePrimary());
  if (!explicitCall && Kind() == VK::tkEq) {
    if (chain->Kind == TVBExprKind::Me) Fail(1002, at);
    Next();
    TVBStmt* s = NewStmt(TVBStmtKind::Assign, at);
    s->Target = chain;
    s->Value = ParseExpr();
    return s;
  }
  // Call and its parentheses are syntax only: what passes by value is marked by a Paren node.
  TVBStmt* s = NewStmt(TVBStmtKind::Call, at);
  std::vector<TVBExpr*> args;
  // The last argument list is the call's; in f()() the calls before it are the target, which takes no more.
  const bool split = chain->Kind == TVBExprKind::Call && chain->Object->Kind != TVBExprKind::Call;
  if (chain->Kind == TVBExprKind::Call && !split) {
    if (!(AtEndOfStatement() || Kind() == VK::kwElse)) Fail(1025);
    s->Target = chain;
    return s;
  }
  if (explicitCall) {
    // Call f(x) takes over the argument list as it was parsed, so x stays unmarked; only Call
    // f((x)) brings a Paren node along.
    if (split) {
      s->Target = chain->Object;
      s->Args = chain->Args;
      s->ArgCount = chain->ArgCount;
    } else {
      s->Target = chain;
    }
    return s;
  }
  if (AtEndOfStatement() || Kind() == VK::kwElse) {
    if (split) {
      // Without Call, parentheses around several arguments are an error: f(1, 2) fails, while f 1,
      // 2 and Call f(1, 2) pass.
      if (chain->ArgCount > 1) Fail(1044, at);
      s->Target = chain->Object;
      if (chain->ArgCount == 1 && chain->Args[0]->Kind != TVBExprKind::Missing) {
        // f (x) and f(x) pass x by value.
        TVBExpr* p = NewExpr(TVBExprKind::Paren, at);
        p->Line = chain->Args[0]->Line;
        p->Column = chain->Args[0]->Column;
        // An inner Paren is replaced, not wrapped again, so f ((x)) also ends up with one Paren
        // node around x.
        p->Object = chain->Args[0]->Kind == TVBExprKind::Paren ? chain->Args[0]->Object : chain->Args[0];
        args.push_back(p);
      }
    } else {
      s->Target = chain;
    }
  } else if (chain->Kind == TVBExprKind::Call && chain->ArgCount == 1 &&
             chain->Args[0]->Kind != TVBExprKind::Missing &&
             (Kind() == VK::tkComma || VBBinaryOpOf(Kind()).Op != TVBOp::None)) {
    // f (x), y and f (x) + 1, y: the parentheses belong to the first argument.
    s->Target = chain->Object;
    TVBExpr* first = chain->Args[0];
    // A comma right after the parenthesis means that (x) is the whole first argument, so it gets
    // the Paren mark for passing by value.
    if (Kind() == VK::tkComma) {
      TVBExpr* p = NewExpr(TVBExprKind::Paren, at);
      p->Line = first->Line;
      p->Column = first->Column;
      p->Object = first->Kind == TVBExprKind::Paren ? first->Object : first;
      first = p;
    } else {
      if (first->Kind == TVBExprKind::Paren) first = first->Object;
      // ParsePostfix has already taken (x) as an argument list, so the expression is resumed from
      // x. In f (a) * 2, b the first argument becomes a * 2 and the second is b. The result is a
      // computed value and needs no Paren mark.
      first = ParseBinaryTail(first, 0);
    }
    args.push_back(first);
    // An empty place between commas is kept as a Missing node so later arguments hold their
    // positions: f (x), , y gives x, Missing, y.
    while (Kind() == VK::tkComma) {
      Next();
      if (Kind() == VK::tkComma || AtEndOfStatement() || Kind() == VK::kwElse)
        args.push_back(NewExpr(TVBExprKind::Missing, Current()));
      else
        args.push_back(ParseArg());
    }
  } else {
    // Arguments follow without parentheses here. f -1 is a call with the argument -1, not a
    // subtraction, because ParseArg starts with a sign. f(0) x keeps f(0) as the target and passes
    // x.
    if (chain->Kind == TVBExprKind::Call && chain->ArgCount > 1) Fail(1025);
    s->Target = chain;
    for (;;) {
      // The comma is not consumed here but by the step below, so f , x gives Missing and then x.
      if (Kind() == VK::tkComma)
        args.push_back(NewExpr(TVBExprKind::Missing, Current()));
      else
        args.push_back(ParseArg());
      if (Kind() != VK::tkComma) break;
      Next();
      if (AtEndOfStatement() || Kind() == VK::kwElse) args.push_back(NewExpr(TVBExprKind::Missing, Current()));
    }
  }
  if (!args.empty()) {
    s->Args = FUnit->NewArray(args);
    s->ArgCount = static_cast<Integer>(args.size());
  }
  return s;
}

// Reads names separated by commas for Dim, ReDim and Const. After each name item is called to read
// what may follow it and to fill in the declaration. It also gets the token of the name, so a
// duplicate is reported there and not at the start of the statement.
template <class TItem>
TVBStmt* TVBScriptParser::ParseDeclList(TVBStmtKind kind, const Token& at, TItem item) {
  TVBStmt* s = NewStmt(kind, at);
  std::vector<TVBVarDecl> vars;
  for (;;) {
    TVBVarDecl d;
    const Token nameAt = Current();
    d.Line = nameAt.Start.Line;
    d.Column = nameAt.Start.Character - 1;
    d.Name = ReadName();
    item(d, nameAt);
    vars.push_back(d);
    if (Kind() != VK::tkComma) break;
    Next();
  }
  // The list is gathered in a vector because its length isn't known in advance, then placed in an
  // array of the unit.
  s->Vars = FUnit->NewDecls(vars);
  s->VarCount = static_cast<Integer>(vars.size());
  return s;
}

// Dim takes only integer literals as bounds, ReDim any expressions. Dim a() is an array without
// bounds; ReDim a() fails with 1023 and ReDim a with 1005.
TVBStmt* TVBScriptParser::ParseDim(TVBStmtKind kind, const Token& at, bool preserve) {
  TVBStmt* s = ParseDeclList(kind, at, [&](TVBVarDecl& d, const Token& nameAt) {
    if (Kind() == VK::tkLParen) {
      d.IsArray = true;
      Next();
      std::vector<TVBExpr*> bounds;
      if (Kind() != VK::tkRParen) {
        for (;;) {
          if (kind == TVBStmtKind::Dim) {
            if (Kind() != VK::tkInteger) Fail(1026);
            bounds.push_back(Literal(Current()));
            Next();
          } else {
            bounds.push_back(ParseExpr());
          }
          if (Kind() != VK::tkComma) break;
          Next();
        }
      } else if (kind == TVBStmtKind::ReDim) {
        Fail(1023);
      }
      Expect(VK::tkRParen, 1006);
      d.Bounds = FUnit->NewArray(bounds);
      d.BoundCount = static_cast<Integer>(bounds.size());
    } else if (kind == TVBStmtKind::ReDim) {
      Fail(1005);
    }
    // ReDim enters no name; only Dim declares.
    if (kind == TVBStmtKind::Dim) {
      // FClass stays set while a method body is read, so FProc has to be tested as well: Dim in a
      // method makes a local, Dim directly in the class a field.
      if (FClass && !FProc) {
        // fields are entered by the class reader
      } else if (FProc) {
        DeclareLocal(*d.Name, nameAt);
      } else {
        DeclareGlobal(*d.Name, TVBGlobalKind::Variable, nameAt, nullptr, nullptr);
      }
    }
  });
  // For ReDim this carries Preserve; Dim passes false.
  s->Flag = preserve;
  return s;
}

// The unnamed argument is the scope word's, and it has no effect: Public Const and Private Const
// give the same node.
TVBStmt* TVBScriptParser::ParseConst(const Token& at, bool) {
  return ParseDeclList(TVBStmtKind::Const, at, [&](TVBVarDecl& d, const Token& nameAt) {
    Expect(VK::tkEq, 1011);
    // A literal, a signed number, or one in parentheses.
    Integer parens = 0;
    // No recursion happens here, yet each parenthesis counts as a nesting level, as it would in an
    // expression.
    while (Kind() == VK::tkLParen) {
      Enter();
      ++parens;
      Next();
    }
    // Taken before the sign, so the unary node of -1 has the position of the minus.
    const Token valueAt = Current();
    TVBOp sign = TVBOp::None;
    if (Kind() == VK::tkMinus || Kind() == VK::tkPlus) {
      sign = Kind() == VK::tkMinus ? TVBOp::Neg : TVBOp::Plus;
      Next();
    }
    switch (Kind()) {
      case VK::tkInteger: case VK::tkHex: case VK::tkOctal: case VK::tkFloat:
        break;
      case VK::tkString: case VK::tkDate: case VK::kwTrue: case VK::kwFalse: case VK::kwEmpty: case VK::kwNull:
      case VK::kwNothing:
        // A sign is allowed before numbers only; -"a" and -True fall through to error 1045.
        if (sign == TVBOp::None) break;
        [[fallthrough]];
      default:
        Fail(1045);
    }
    d.Value = Literal(Current());
    Next();
    // The literal itself holds no sign: Const c = -1 becomes a Neg node over the literal 1.
    if (sign != TVBOp::None) {
      TVBExpr* u = NewExpr(TVBExprKind::Unary, valueAt);
      u->Op = sign;
      u->Object = d.Value;
      d.Value = u;
    }
    for (; parens > 0; --parens) {
      Expect(VK::tkRParen, 1006);
      Leave();
    }
    if (FProc)
      DeclareLocal(*d.Name, nameAt);
    else if (!FClass)
      DeclareGlobal(*d.Name, TVBGlobalKind::Constant, nameAt, nullptr, nullptr);
  });
}

// Error, Resume and GoTo are ordinary words to the lexer, but Next is a keyword and so is tested
// by kind.
TVBStmt* TVBScriptParser::ParseOnError(const Token& at) {
  if (!IsWord(u"Error")) Fail(1002);
  Next();
  if (IsWord(u"Resume")) {
    Next();
    if (Kind() != VK::kwNext) Fail(1002);
    Next();
    return NewStmt(TVBStmtKind::OnErrorResumeNext, at);
  }
  if (IsWord(u"GoTo")) {
    Next();
    // The text is compared, not the value, so GoTo 00 is refused as well.
    if (Kind() != VK::tkInteger || CurrentText() != u"0") Fail(1002);
    Next();
    return NewStmt(TVBStmtKind::OnErrorGoto0, at);
  }
  Fail(1002);
}

TVBStmt* TVBScriptParser::ParseIf(const Token& at) {
  Enter();
  TVBStmt* s = NewStmt(TVBStmtKind::If, at);
  s->Cond = ParseExpr();
  Expect(VK::kwThen, 1017);
  // Anything after Then on the same line selects the one-line form. Comments are already skipped
  // by Next, so Then followed by only a comment still opens a block.
  if (Kind() != VK::tkNewLine && Kind() != VK::tkEOF) {
    // One line: If c Then a : b Else c : d
    s->Body = ParseInline(true);
    if (Kind() == VK::kwElse) {
      Next();
      // An If has one Else, so this part is read with allowElse false: in If a Then x Else y Else
      // z the second Else is an error.
      s->Else = ParseInline(false);
    }
    Leave();
    return s;
  }
  ++FBlockDepth;
  s->Body = ParseBlock(TBlockKind::Inner);
  TVBStmt* tail = s;
  for (;;) {
    // An ElseIf becomes an If node in the Else of the one before, with Flag set. If a, ElseIf b,
    // Else c gives If a whose Else is If b, whose Else is c. All share one End If, so no recursion
    // or extra Enter is needed.
    if (Kind() == VK::kwElseIf) {
      const Token elseIfAt = Current();
      Next();
      TVBStmt* e = NewStmt(TVBStmtKind::If, elseIfAt);
      e->Flag = true;
      e->Cond = ParseExpr();
      Expect(VK::kwThen, 1017);
      e->Body = ParseBlock(TBlockKind::Inner);
      tail->Else = e;
      tail = e;
      continue;
    }
    if (Kind() == VK::kwElse) {
      Next();
      tail->Else = ParseBlock(TBlockKind::Inner);
      // After Else only End may follow; a further ElseIf or Else is error 1014.
      if (Kind() != VK::kwEnd) Fail(1014);
    }
    if (Kind() != VK::kwEnd) Fail(1014);
    Next();
    Expect(VK::kwIf, 1012);
    break;
  }
  --FBlockDepth;
  Leave();
  return s;
}

TVBStmt* TVBScriptParser::ParseSelect(const Token& at) {
  Enter();
  Expect(VK::kwCase, 1021);
  TVBStmt* s = NewStmt(TVBStmtKind::Select, at);
  s->Cond = ParseExpr();
  ExpectEndOfStatement();
  // Blank lines may stand between the head and the first Case, but no statements.
  SkipSeparators();
  ++FBlockDepth;
  TVBCase** tail = &s->Cases;
  bool sawElse = false;
  while (Kind() == VK::kwCase) {
    // Case Else has to be the last one.
    if (sawElse) Fail(1014);
    auto* c = FUnit->New<TVBCase>();
    c->Line = Current().Start.Line;
    Next();
    if (Kind() == VK::kwElse) {
      Next();
      // Case Else gets no values, while any other Case has at least one.
      sawElse = true;
    } else {
      std::vector<TVBExpr*> values;
      for (;;) {
        values.push_back(ParseExpr());
        if (Kind() != VK::tkComma) break;
        Next();
      }
      c->Values = FUnit->NewArray(values);
      c->ValueCount = static_cast<Integer>(values.size());
    }
    c->Body = ParseBlock(TBlockKind::Inner);
    *tail = c;
    tail = &c->Next;
  }
  // With no Case read yet, the text after the head was not a Case (1021); after one, the Select
  // was not closed properly (1014). A Select with no Case at all is accepted.
  if (Kind() != VK::kwEnd) Fail(s->Cases ? 1014 : 1021);
  Next();
  Expect(VK::kwSelect, 1022);
  --FBlockDepth;
  Leave();
  return s;
}

TVBStmt* TVBScriptParser::ParseFor(const Token& at) {
  Enter();
  TVBStmt* s;
  if (Kind() == VK::kwEach) {
    Next();
    s = NewStmt(TVBStmtKind::ForEach, at);
    const Token nameAt = Current();
    // The loop variable is a plain name in both forms; For a(1) = 1 fails with 1011 because = is
    // expected after a.
    s->Var = NewExpr(TVBExprKind::Name, nameAt);
    s->Var->Name = ReadName();
    Expect(VK::kwIn, 1046);
    s->Value = ParseExpr();
  } else {
    s = NewStmt(TVBStmtKind::For, at);
    const Token nameAt = Current();
    s->Var = NewExpr(TVBExprKind::Name, nameAt);
    s->Var->Name = ReadName();
    Expect(VK::tkEq, 1011);
    s->Value = ParseExpr();
    Expect(VK::kwTo, 1013);
    s->Limit = ParseExpr();
    if (IsWord(u"Step")) {
      Next();
      s->Step = ParseExpr();
    }
  }
  ExpectEndOfStatement();
  // For and For Each share this counter, so Exit For is valid in either.
  s->Body = ParseInnerBlock(&FForDepth);
  if (Kind() != VK::kwNext) Fail(1020);
  Next();
  // A name after Next is read and dropped; it is not compared with the loop variable.
  if (IsVBNameToken(Kind())) ReadName();
  Leave();
  return s;
}

TVBStmt* TVBScriptParser::ParseDo(const Token& at) {
  Enter();
  TVBStmt* s = NewStmt(TVBStmtKind::Do, at);
  if (Kind() == VK::kwWhile || Kind() == VK::kwUntil) {
    // The test may stand at the top or the bottom, not both. Until tells the sense of the
    // condition and Flag that it comes after the body: Do ... Loop Until x sets both. With no test
    // at all Cond is not set.
    s->Until = Kind() == VK::kwUntil;
    Next();
    s->Cond = ParseExpr();
  }
  if (!AtEndOfStatement()) Fail(1028);
  s->Body = ParseInnerBlock(&FDoDepth);
  if (Kind() != VK::kwLoop) Fail(1019);
  Next();
  if (Kind() == VK::kwWhile || Kind() == VK::kwUntil) {
    if (s->Cond) Fail(1025);
    s->Until = Kind() == VK::kwUntil;
    s->Flag = true;
    Next();
    s->Cond = ParseExpr();
  }
  Leave();
  return s;
}

TVBStmt* TVBScriptParser::ParseWhile(const Token& at) {
  Enter();
  TVBStmt* s = NewStmt(TVBStmtKind::While, at);
  s->Cond = ParseExpr();
  ExpectEndOfStatement();
  s->Body = ParseInnerBlock();
  if (Kind() != VK::kwWend) Fail(1018);
  Next();
  Leave();
  return s;
}

// With blocks are numbered by nesting. The outermost in a procedure or at top level gets 0, one
// inside it 1, and the procedure or unit then records 2 as its greatest depth.
TVBStmt* TVBScriptParser::ParseWith(const Token& at) {
  Enter();
  TVBStmt* s = NewStmt(TVBStmtKind::With, at);
  // Parsed before the depth is raised, so in With .child the .child still refers to the With
  // around it.
  s->Value = ParseExpr();
  ExpectEndOfStatement();
  s->WithDepth = FWithDepth++;
  if (FProc)
    FProc->Proc->WithDepth = std::max(FProc->Proc->WithDepth, FWithDepth);
  else
    FUnit->WithDepth = std::max(FUnit->WithDepth, FWithDepth);
  s->Body = ParseInnerBlock();
  if (Kind() != VK::kwEnd) Fail(1014);
  Next();
  Expect(VK::kwWith, 1029);
  --FWithDepth;
  Leave();
  return s;
}

TVBStmt* TVBScriptParser::ParseExit(const Token& at) {
  TVBStmt* s = NewStmt(TVBStmtKind::Exit, at);
  // Outside a procedure this is only a filler; the procedure cases below also require FProc.
  const TVBProcKind proc = FProc ? FProc->Proc->Kind : TVBProcKind::Sub;
  bool valid = false;
  switch (Kind()) {
    case VK::kwSub: s->ExitKind = TVBExitKind::Sub; valid = FProc && proc == TVBProcKind::Sub; break;
    case VK::kwFunction:
      s->ExitKind = TVBExitKind::Function;
      valid = FProc && proc == TVBProcKind::Function;
      break;
    case VK::kwProperty:
      s->ExitKind = TVBExitKind::Property;
      // The Get, Let and Set kinds all leave by Exit Property, so every kind but Sub and Function
      // is accepted.
      valid = FProc && proc != TVBProcKind::Sub && proc != TVBProcKind::Function;
      break;
    // The two loop counters are independent: in a For within a Do, both Exit For and Exit Do are
    // valid.
    case VK::kwFor: s->ExitKind = TVBExitKind::For; valid = FForDepth > 0; break;
    case VK::kwDo: s->ExitKind = TVBExitKind::Do; valid = FDoDepth > 0; break;
    default: Fail(1002);
  }
  if (!valid) Fail(1039, at);
  Next();
  return s;
}

// ---- Declarations -------------------------------------------------------------------------------------------

void TVBScriptParser::DeclareGlobal(const String& name, TVBGlobalKind kind, const Token& at,
                                    const TVBProcedure* proc, const TVBClass* cls) {
  // Variables, constants, procedures and classes share one table, so a name may be used for only
  // one of them.
  const Integer existing = FUnit->Globals.Find(name);
  if (existing >= 0) {
    TVBGlobal& g = FUnit->Globals.At(existing);
    // A procedure of a text run before may be replaced by ExecuteGlobal; one of this text may not.
    const bool inherited = FScope && FScope->Globals && existing < FScope->Globals->Count();
    if (!(inherited && kind == TVBGlobalKind::Procedure && g.Kind == TVBGlobalKind::Procedure))
      Fail(1041, at);
    // The entry is changed in place, so a replaced procedure keeps its index.
    g.Procedure = proc;
    return;
  }
  TVBGlobal g;
  g.Name = name;
  g.Kind = kind;
  g.Procedure = proc;
  g.Class = cls;
  FUnit->Globals.Add(std::move(g));
}

// Call only while FProc is set. Parameters already hold slots: in a Sub with parameter a, Dim b
// gets slot 1 and Dim a fails with 1041.
void TVBScriptParser::DeclareLocal(const String& name, const Token& at) {
  TVBProcedure* proc = FProc->Proc;
  String key = VBScriptNameKey(name);
  if (FProc->Slots.count(key)) Fail(1041, at);
  // The size is taken before the name is appended, which makes it the index of the new slot. The
  // key is folded for lookup; SlotNames keeps the name as written.
  FProc->Slots.emplace(std::move(key), static_cast<Integer>(proc->SlotNames.size()));
  proc->SlotNames.push_back(name);
}

// Appends a member, or merges a property accessor into the property of the same name. A second
// Get, or a field and a method of one name, is error 1041.
void TVBScriptParser::AddMember(TVBClass* cls, TVBMember member, const Token& at) {
  String key = VBScriptNameKey(member.Name);
  auto found = cls->Index.find(key);
  if (found != cls->Index.end()) {
    TVBMember& m = cls->Members[static_cast<size_t>(found->second)];
    // Property Get, Let and Set of one name are one member.
    if (m.Kind != TVBMemberKind::Property || member.Kind != TVBMemberKind::Property ||
        (member.Get && m.Get) || (member.Let && m.Let) || (member.Set && m.Set))
      Fail(1041, at);
    if (member.Get) m.Get = member.Get;
    if (member.Let) m.Let = member.Let;
    if (member.Set) m.Set = member.Set;
    // One public accessor makes the whole property public.
    m.Public = m.Public || member.Public;
    return;
  }
  cls->Index.emplace(std::move(key), static_cast<Integer>(cls->Members.size()));
  cls->Members.push_back(std::move(member));
}

// Starts on the name, with the kind word consumed. The header is read and the procedure
// registered, then the body is read with fresh depth counters, and last the object goes to its
// owner.
void TVBScriptParser::ParseProcedure(TVBProcKind kind, bool isPublic, bool isDefault, TVBClass* cls,
                                     const Token& at) {
  // The tables get the plain pointer before the body is read, while owned keeps the object alive.
  // The address stays the same when ownership moves at the end.
  auto owned = std::make_unique<TVBProcedure>();
  TVBProcedure* proc = owned.get();
  proc->Kind = kind;
  proc->Public = isPublic;
  proc->Default = isDefault;
  proc->Class = cls;
  proc->Line = at.Start.Line;
  const Token nameAt = Current();
  proc->Name = *ReadName();
  TProcContext context;
  context.Proc = proc;
  if (Kind() == VK::tkLParen) {
    Next();
    if (Kind() != VK::tkRParen) {
      for (;;) {
        TVBParam p;
        if (Kind() == VK::kwByVal || Kind() == VK::kwByRef) {
          p.ByVal = Kind() == VK::kwByVal;
          Next();
        }
        const Token paramAt = Current();
        p.Name = *ReadName();
        if (Kind() == VK::tkLParen) {
          Next();
          Expect(VK::tkRParen, 1006);
          p.IsArray = true;
        }
        // Parameters are entered directly and not through DeclareLocal, because FProc doesn't
        // point to this context yet.
        String key = VBScriptNameKey(p.Name);
        if (context.Slots.count(key)) Fail(1041, paramAt);
        context.Slots.emplace(std::move(key), static_cast<Integer>(proc->SlotNames.size()));
        proc->SlotNames.push_back(p.Name);
        proc->Params.push_back(std::move(p));
        if (Kind() != VK::tkComma) break;
        Next();
      }
    }
    Expect(VK::tkRParen, 1006);
  }
  // These two are noted on the class and also entered as ordinary methods below. A Function with
  // such a name gets no special role.
  if (cls && kind == TVBProcKind::Sub &&
      (SameText(proc->Name, u"Class_Initialize") || SameText(proc->Name, u"Class_Terminate"))) {
    if (!proc->Params.empty()) Fail(1053, nameAt);
    if (SameText(proc->Name, u"Class_Initialize"))
      cls->Initialize = proc;
    else
      cls->Terminate = proc;
  }
  // The assigned value arrives as a parameter, so Let and Set need at least one.
  if ((kind == TVBProcKind::PropertyLet || kind == TVBProcKind::PropertySet) && proc->Params.empty())
    Fail(1054, nameAt);
  // Entered before the body is read, so the body may call itself.
  if (cls) {
    TVBMember m;
    m.Name = proc->Name;
    m.Public = isPublic;
    // Each accessor kind fills its own pointer, which lets AddMember join Get, Let and Set without
    // overwriting.
    switch (kind) {
      case TVBProcKind::Sub:
      case TVBProcKind::Function: m.Kind = TVBMemberKind::Method; m.Method = proc; break;
      case TVBProcKind::PropertyGet: m.Kind = TVBMemberKind::Property; m.Get = proc; break;
      case TVBProcKind::PropertyLet: m.Kind = TVBMemberKind::Property; m.Let = proc; break;
      case TVBProcKind::PropertySet: m.Kind = TVBMemberKind::Property; m.Set = proc; break;
    }
    AddMember(cls, std::move(m), nameAt);
    if (isDefault) {
      // Looked up by name, since AddMember may have merged the procedure into an earlier member
      // and not appended it. A default on a second, different member is error 1052.
      const Integer index = cls->FindMember(proc->Name);
      if (cls->DefaultMember >= 0 && cls->DefaultMember != index) Fail(1052, at);
      cls->DefaultMember = index;
    }
  } else {
    DeclareGlobal(proc->Name, TVBGlobalKind::Procedure, nameAt, proc, nullptr);
  }
  ExpectEndOfStatement();
  FProc = &context;
  // The body has its own loops and With blocks: Exit and .name can't reach outside it, and With
  // numbering begins at 0 again.
  const Integer forDepth = FForDepth, doDepth = FDoDepth, withDepth = FWithDepth;
  FForDepth = FDoDepth = FWithDepth = 0;
  proc->Body = ParseBlock(TBlockKind::Procedure);
  // The body may have stopped at a word that closes nothing here, such as Loop. A missing End is
  // reported as 1014, stray words by their own numbers.
  if (Kind() != VK::kwEnd) {
    if (Kind() == VK::tkEOF) Fail(1014);
    StrayTerminator();
  }
  Next();
  switch (kind) {
    case TVBProcKind::Sub: Expect(VK::kwSub, 1016); break;
    case TVBProcKind::Function: Expect(VK::kwFunction, 1015); break;
    default: Expect(VK::kwProperty, 1050); break;
  }
  FForDepth = forDepth;
  FDoDepth = doDepth;
  FWithDepth = withDepth;
  // context ends with this call, so FProc must not keep pointing to it.
  FProc = nullptr;
  if (cls) {
    cls->Procedures.push_back(std::move(owned));
  } else {
    // Body statements are not counted in FTopStatements, so this is the number of top-level
    // statements before the procedure. Methods get no entry; they belong to their class.
    FUnit->Definitions.push_back({proc, nullptr, FTopStatements});
    FUnit->Procedures.push_back(std::move(owned));
  }
}

void TVBScriptParser::ParseClass(const Token& at) {
  auto owned = std::make_unique<TVBClass>();
  TVBClass* cls = owned.get();
  cls->Line = at.Start.Line;
  const Token nameAt = Current();
  cls->Name = *ReadName();
  DeclareGlobal(cls->Name, TVBGlobalKind::Class, nameAt, nullptr, cls);
  ExpectEndOfStatement();
  // Set until End Class: it makes Dim declare fields and permits Me in the methods.
  FClass = cls;
  FUnit->Definitions.push_back({nullptr, cls, FTopStatements});
  // Ownership moves to the unit before the members are read; cls stays valid because the object
  // itself doesn't move.
  FUnit->Classes.push_back(std::move(owned));
  for (;;) {
    SkipSeparators();
    if (Kind() == VK::kwEnd) {
      Next();
      Expect(VK::kwClass, 1047);
      break;
    }
    // Without this test a missing End Class would be reported by ParseClassMember as 1024.
    if (Kind() == VK::tkEOF) Fail(1014);
    ParseClassMember(cls);
    ExpectEndOfStatement();
  }
  FClass = nullptr;
}

void TVBScriptParser::ParseClassMember(TVBClass* cls) {
  const Token at = Current();
  // Members without a scope word are public. scoped records that a word was given, which allows
  // Public x as a field and forbids Public Dim x.
  bool isPublic = true, isDefault = false, scoped = false;
  if (Kind() == VK::kwPublic || Kind() == VK::kwPrivate) {
    isPublic = Kind() == VK::kwPublic;
    scoped = true;
    Next();
    // Default may follow Public only, and further down it is limited to Sub, Function and Property
    // Get.
    if (IsWord(u"Default")) {
      if (!isPublic) Fail(1057);
      isDefault = true;
      Next();
    }
  } else if (Kind() != VK::kwDim && Kind() != VK::kwSub && Kind() != VK::kwFunction && Kind() != VK::kwProperty) {
    Fail(1024);
  }
  switch (Kind()) {
    case VK::kwSub:
      Next();
      ParseProcedure(TVBProcKind::Sub, isPublic, isDefault, cls, at);
      return;
    case VK::kwFunction:
      Next();
      ParseProcedure(TVBProcKind::Function, isPublic, isDefault, cls, at);
      return;
    case VK::kwProperty: {
      Next();
      TVBProcKind kind;
      // Get is an ordinary word to the lexer, Let and Set are keywords, hence the two kinds of
      // test.
      if (IsWord(u"Get"))
        kind = TVBProcKind::PropertyGet;
      else if (Kind() == VK::kwLet)
        kind = TVBProcKind::PropertyLet;
      else if (Kind() == VK::kwSet)
        kind = TVBProcKind::PropertySet;
      else
        Fail(1049);
      if (isDefault && kind != TVBProcKind::PropertyGet) Fail(1058, at);
      Next();
      ParseProcedure(kind, isPublic, isDefault, cls, at);
      return;
    }
    case VK::kwDim:
      if (scoped) Fail(1010);
      Next();
      break;
    default:
      if (!scoped) Fail(1024);
      break;
  }
  if (isDefault) Fail(1056, at);
  // With FClass set and FProc nil, ParseDim only reads the list; the names are entered in the loop
  // below.
  TVBStmt* s = ParseDim(TVBStmtKind::Dim, at, false);
  for (Integer i = 0; i < s->VarCount; ++i) {
    TVBVarDecl field = s->Vars[i];
    TVBMember m;
    m.Name = *field.Name;
    m.Kind = TVBMemberKind::Field;
    m.Public = isPublic;
    m.Field = static_cast<Integer>(cls->Fields.size());
    // The index the member is about to get. This holds because AddMember either appends a field or
    // fails, and never merges one.
    field.Ref = {TVBNameKind::Member, static_cast<Integer>(cls->Members.size())};
    // AddMember reports duplicates at a token, so one is made from the stored position, with the
    // column counted from 1 again: Column 4 becomes Character 5.
    Token fieldAt = at;
    fieldAt.Start.Line = field.Line;
    fieldAt.Start.Character = field.Column + 1;
    AddMember(cls, std::move(m), fieldAt);
    cls->Fields.push_back(field);
  }
}

// ---- Expressions --------------------------------------------------------------------------------------------

TVBExpr* TVBScriptParser::NewExpr(TVBExprKind kind, const Token& at) {
  auto* e = FUnit->New<TVBExpr>();
  e->Kind = kind;
  e->Line = at.Start.Line;
  e->Column = at.Start.Character - 1;
  return e;
}

// Takes operators of at least minPower and leaves looser ones to the caller. Enter here makes each
// parenthesis, sign or right operand count toward the nesting limit.
TVBExpr* TVBScriptParser::ParseExpr(Integer minPower) {
  Enter();
  TVBExpr* e = ParseBinaryTail(ParseUnary(), minPower);
  Leave();
  // Parentheses that only group leave no node; an argument's pass it by value (ParseArg).
  return e->Kind == TVBExprKind::Paren ? e->Object : e;
}

// Differs from ParseExpr in keeping an outer Paren node: (x) as an argument stays marked, while
// (x) + 1 is a plain Binary node.
TVBExpr* TVBScriptParser::ParseArg() {
  Enter();
  TVBExpr* e = ParseBinaryTail(ParseUnary(), 0);
  Leave();
  return e;
}

// In 1 + 2 * 3 the right side of + (9) is read with minimum 10, so it takes 2 * 3 (12). In 1 - 2 -
// 3 the second minus (9) is below 10, so the right side is just 2 and the loop makes (1 - 2) - 3.
// The same rule gives (2 ^ 3) ^ 2.
TVBExpr* TVBScriptParser::ParseBinaryTail(TVBExpr* left, Integer minPower) {
  for (;;) {
    const TVBBinaryOp op = VBBinaryOpOf(Kind());
    if (op.Op == TVBOp::None || op.Power < minPower) return left;
    const Token at = Current();
    Next();
    TVBExpr* e = NewExpr(TVBExprKind::Binary, at);
    e->Op = op.Op;
    // Grouping is now held by the tree, so the Paren node is no longer needed.
    e->Object = left->Kind == TVBExprKind::Paren ? left->Object : left;
    e->Right = ParseExpr(op.Power + 1);
    left = e;
  }
}

TVBExpr* TVBScriptParser::ParseUnary() {
  const Token at = Current();
  TVBOp op = TVBOp::None;
  Integer power = 0;
  switch (Kind()) {
    case VK::kwNot: op = TVBOp::Not; power = kVBNotPower; break;
    case VK::tkMinus: op = TVBOp::Neg; power = kVBNegPower; break;
    case VK::tkPlus: op = TVBOp::Plus; power = kVBNegPower; break;
    default: return ParsePostfix(ParsePrimary());
  }
  Next();
  TVBExpr* e = NewExpr(TVBExprKind::Unary, at);
  e->Op = op;
  // Not a = b And c reads its operand with minimum 6: the comparison (7) goes inside the Not, And
  // (5) stays outside.
  e->Object = ParseExpr(power);
  return e;
}

TVBExpr* TVBScriptParser::ParsePrimary() {
  const Token at = Current();
  switch (Kind()) {
    case VK::tkInteger: case VK::tkHex: case VK::tkOctal: case VK::tkFloat: case VK::tkString: case VK::tkDate:
    case VK::kwTrue: case VK::kwFalse: case VK::kwEmpty: case VK::kwNull: {
      TVBExpr* e = Literal(at);
      Next();
      return e;
    }
    case VK::kwNothing:
      Next();
      return NewExpr(TVBExprKind::Nothing, at);
    case VK::tkIdentifier:
    case VK::tkBracketName: {
      TVBExpr* e = NewExpr(TVBExprKind::Name, at);
      e->Name = ReadName();
      return e;
    }
    case VK::kwMe: {
      // Me needs both a class and a method around it; directly in the class body or in a plain
      // procedure it is an error.
      if (!FClass || !FProc) Fail(1037);
      Next();
      return NewExpr(TVBExprKind::Me, at);
    }
    case VK::tkDot: {
      Next();
      TVBExpr* e = NewExpr(TVBExprKind::WithMember, at);
      // The number of the innermost With, matching the one ParseWith stored; -1 when none is open.
      e->WithDepth = FWithDepth - 1;
      e->Name = ReadName();
      return e;
    }
    case VK::tkLParen: {
      Next();
      TVBExpr* inner = ParseExpr();
      Expect(VK::tkRParen, 1006);
      // The node stays so callers can tell (x) from x; ParseExpr and ParseBinaryTail remove it
      // where it only groups.
      TVBExpr* e = NewExpr(TVBExprKind::Paren, at);
      e->Object = inner;
      return e;
    }
    case VK::kwNew: {
      Next();
      TVBExpr* e = NewExpr(TVBExprKind::New, at);
      // New takes just a class name; ParsePostfix adds no member or argument list to it.
      e->Name = ReadName();
      return e;
    }
    default:
      Fail(1023);
  }
}

TVBExpr* TVBScriptParser::ParsePostfix(TVBExpr* head) {
  switch (head->Kind) {
    // Literals, parenthesised expressions and New are returned as they are, so no "." or "(" is
    // read after them.
    case TVBExprKind::Name: case TVBExprKind::Me: case TVBExprKind::WithMember: break;
    default: return head;
  }
  // The chain grows outward: a.b(1).c becomes member c of a call on member b of a.
  for (;;) {
    // "a.b" is a member; ".d .e" in a With is .d called with .e.
    if (Kind() == VK::tkDot && Prev().End.Offset == Current().Start.Offset) {
      const Token at = Current();
      Next();
      TVBExpr* e = NewExpr(TVBExprKind::Member, at);
      e->Object = head;
      e->Name = ReadName();
      head = e;
    } else if (Kind() == VK::tkLParen) {
      const Token at = Current();
      Next();
      std::vector<TVBExpr*> args;
      ParseArgs(args);
      // An index looks the same as a call: a(1) is a Call node whether a is an array or a
      // function, since names aren't looked up here.
      TVBExpr* e = NewExpr(TVBExprKind::Call, at);
      e->Object = head;
      e->Args = FUnit->NewArray(args);
      e->ArgCount = static_cast<Integer>(args.size());
      head = e;
    } else {
      return head;
    }
  }
}

// The opening parenthesis is already consumed. f() gives no arguments, f(a,,b) gives a, Missing,
// b, and f(a,) gives a, Missing.
void TVBScriptParser::ParseArgs(std::vector<TVBExpr*>& args) {
  if (Kind() == VK::tkRParen) {
    Next();
    return;
  }
  for (;;) {
    if (Kind() == VK::tkComma || Kind() == VK::tkRParen)
      args.push_back(NewExpr(TVBExprKind::Missing, Current()));
    else
      args.push_back(ParseArg());
    if (Kind() != VK::tkComma) break;
    Next();
  }
  Expect(VK::tkRParen, 1006);
}

// Works on the given token and doesn't advance; the caller does that.
TVBExpr* TVBScriptParser::Literal(const Token& at) {
  TVBExpr* e = NewExpr(TVBExprKind::Literal, at);
  switch (at.Kind) {
    case VK::tkString: e->Value = FUnit->Constant(Variant(StringValue(at))); break;
    case VK::tkDate: e->Value = DateValue(at); break;
    case VK::kwTrue: e->Value = FUnit->Constant(Variant(true)); break;
    case VK::kwFalse: e->Value = FUnit->Constant(Variant(false)); break;
    case VK::kwEmpty: e->Value = FUnit->Constant(Variant()); break;
    case VK::kwNull: e->Value = FUnit->Constant(Variant::Null()); break;
    // Nothing has a node kind of its own and no value. ParseConst comes this way, while
    // ParsePrimary makes the node directly.
    case VK::kwNothing: e->Kind = TVBExprKind::Nothing; break;
    default: e->Value = NumberValue(at); break;
  }
  return e;
}

// Expects a token with both quotes, which holds because Next rejects an unterminated string.
String TVBScriptParser::StringValue(const Token& at) const {
  const String text = TokenText(at);
  String value;
  value.reserve(text.size() - 2);
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    value += text[i];
    // Quotes inside the text come in pairs and count as one. For "a""b" the loop adds a, adds the
    // first inner quote and skips the second, then adds b.
    if (text[i] == u'"') ++i;
  }
  return value;
}

// A decimal integer takes the smallest type that holds it: 32767 is 16 bits, 32768 is 32 bits,
// 2147483648 a double.
const Variant* TVBScriptParser::NumberValue(const Token& at) {
  const String text = TokenText(at);
  if (at.Kind == VK::tkFloat || at.Kind == VK::tkInteger) {
    std::string ascii(text.begin(), text.end());
    if (at.Kind == VK::tkInteger) {
      uint64_t v = 0;
      // Up to 18 digits always fit in 64 bits. Longer text goes straight to the double, even if
      // its leading digits are zeros.
      bool big = ascii.size() > 18;
      if (!big) std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
      if (!big && v <= 32767) return FUnit->Constant(Variant(static_cast<int16_t>(v)));
      if (!big && v <= 2147483647) return FUnit->Constant(Variant(static_cast<int32_t>(v)));
    }
    double d = 0;
    const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), d);
    // A number too large for a double, such as 1e999, is an error and does not become infinity.
    if (r.ec != std::errc() || !std::isfinite(d)) Fail(1031, at);
    return FUnit->Constant(Variant(d));
  }
  // &H.. and &O.. (or &..): 16 bits when they fit, else 32; a trailing & asks for 32.
  size_t begin = 1;
  // &H10 and &O17 have a letter to skip; in &17 the digits start right after the &.
  if (text.size() > 1 && (text[1] == u'h' || text[1] == u'H' || text[1] == u'o' || text[1] == u'O')) begin = 2;
  size_t end = text.size();
  const bool isLong = end > begin && text[end - 1] == u'&';
  if (isLong) --end;
  // A prefix without digits is refused; in &H& the last & is the suffix, so nothing remains.
  if (end == begin) Fail(1031, at);
  const unsigned base = at.Kind == VK::tkHex ? 16 : 8;
  uint64_t v = 0;
  for (size_t i = begin; i < end; ++i) {
    const Char c = text[i];
    // Setting bit 0x20 makes the letter lower case, so F and f both give 15. The digits are not
    // checked, so the token has to hold digits of its base only.
    const unsigned digit = c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10;
    v = v * base + digit;
    // Tested at each digit: v was at most 32 bits before the step, so the 64-bit product can't
    // wrap.
    if (v > 0xFFFFFFFFull) Fail(1031, at);
  }
  // The bits are kept and the sign follows from the width: &HFFFF is -1, &HFFFF& is 65535 and
  // &HFFFFFFFF is -1 again.
  if (!isLong && v <= 0xFFFF) return FUnit->Constant(Variant(static_cast<int16_t>(static_cast<uint16_t>(v))));
  return FUnit->Constant(Variant(static_cast<int32_t>(static_cast<uint32_t>(v))));
}

const Variant* TVBScriptParser::DateValue(const Token& at) {
  const String text = TokenText(at);
  const String inner = Trim(StringView(text).substr(1, text.size() - 2));
  TDateTime value;
  // The year-month-day form is tried first, so its reading doesn't depend on the format settings
  // used for other dates. Text that fits neither is a syntax error.
  if (!VBTryIsoDate(inner, value) && !TryStrToDateTime(inner, value, FormatSettings())) Fail(1002, at);
  return FUnit->Constant(Variant::FromDateTime(value));
}

}  // namespace Kestrix
