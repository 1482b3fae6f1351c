/*
 * Turns a path text such as "$.a[0]" into a list of operators and runs that list over a value
 * tree. Parsing happens wholly in the constructor, so malformed text throws before a tree is
 * touched. A run then walks the operators recursively: Visit applies one operator to a node, and
 * Continue hands the node it picks to the next operator or, after the last one, adds it to the
 * match list. The match list, the match count, the single-match flag and the root are members that
 * Run sets afresh for each query. Filters are kept as expression trees and tested per child; an
 * operand that is itself a path is resolved by a nested processor.
 */
#include "Libraries/YAML/Kestrix.YAML.Path.h"

#include <cmath>

#include "Libraries/YAML/Kestrix.YAML.Classes.h"
#include "Libraries/YAML/Kestrix.YAML.IO.h"
#include "Libraries/YAML/Kestrix.YAML.Utils.h"

namespace Kestrix {

using VT = TYAMLValueType;
using TOpType = TYAMLPathProcessor::TOperatorType;

namespace {
[[noreturn]] void Fail(const Char* message) { throw EYAMLPathError(message); }
// Code 0 is not whitespace, so SkipWs stops at a NUL character in the text instead of passing over
// it.
bool IsWs(Char c) { return c >= 1 && c <= 32; }
bool IsDigit(Char c) { return c >= u'0' && c <= u'9'; }
bool IsQuote(Char c) { return c == u'\'' || c == u'"'; }
}  // namespace

// ---- parsing -----------------------------------------------------------------------------------------------

class TYAMLPathProcessor::TParser {
 public:
  // Operators are appended straight to the caller's list, which must outlive the parser.
  TParser(const String& text, std::vector<TOperator>& ops)
      : FIn(TInputReaderFactory::CreateFromString(text)), FOps(ops) {}

  // Reads the root sign, then one operator per round until the end. Whitespace is skipped between
  // operators, though not inside dotted names. "$" alone leaves the list empty, which Run takes as
  // a request for the root itself.
  void Parse() {
    SkipWs();
    if (Cur() != u'$') Fail(u"A YAML path must start with a root ($) operator.");
    Next();
    for (;;) {
      SkipWs();
      const Char c = Cur();
      // Both tests are needed: a NUL character inside the text also reads as 0, and it must reach
      // the error below rather than end the path early.
      if (c == 0 && FIn->GetIsEOF()) break;
      if (c == u'$') Fail(u"Multiple root operators ($) in YAML path.");
      if (c == u'.') {
        Next();
        ParseDot();
      } else if (c == u'[') {
        Next();
        ParseBracket();
      } else {
        Fail(u"Operator in YAML path must start with dot (.) or bracket ([).");
      }
    }
  }

 private:
  Char Cur() { return FIn->GetCurrent(); }
  bool AtEnd() { return FIn->GetIsEOF(); }
  void Next() { FIn->Read(); }
  void SkipWs() {
    while (!AtEnd() && IsWs(Cur())) Next();
  }
  // The reference points into the vector, so it holds only until the next operator is appended.
  TOperator& Add(TOpType type) {
    FOps.emplace_back();
    FOps.back().OperatorType = type;
    return FOps.back();
  }

  // Entered with the first dot already consumed. A name runs up to the next dot or open bracket,
  // so spaces belong to it: "$.first name" asks for the key "first name".
  void ParseDot() {
    if (AtEnd()) Fail(u"Child operator in YAML path is missing a member name.");
    if (Cur() == u'*') {
      Next();
      Add(TOpType::Wildcard);
      return;
    }
    // The second dot stays unread on purpose. For "$..b" Parse meets it again and calls back here,
    // which adds the name b; for "$.." that second call fails at the end of the text. A descent
    // operator is therefore never the last in the list.
    if (Cur() == u'.') {
      Add(TOpType::RecursiveDescent);
      return;
    }
    String name(1, Cur());
    Next();
    while (!AtEnd() && Cur() != u'.' && Cur() != u'[') {
      name += Cur();
      Next();
    }
    Add(TOpType::ChildName).Name = std::move(name);
  }

  void ExpectClose() {
    SkipWs();
    if (AtEnd() || Cur() != u']') Fail(u"Missing close bracket (]) in YAML path.");
    Next();
  }

  // A minus counts only when a digit follows it, so a lone "-" is reported as invalid text by the
  // caller.
  bool AtInteger() { return IsDigit(Cur()) || (Cur() == u'-' && IsDigit(FIn->PeekNext())); }

  // Decimal digits without overflow check, as the original computes them; unsigned so the wrap is defined.
  Integer ReadInteger() {
    bool negative = false;
    if (Cur() == u'-') {
      negative = true;
      Next();
    }
    uint32_t v = 0;
    while (!AtEnd() && IsDigit(Cur())) {
      v = v * 10u + static_cast<uint32_t>(Cur() - u'0');
      Next();
    }
    // Negation is done in unsigned arithmetic too: "-3" gives 3, then 4294967293, which the cast
    // turns into -3.
    if (negative) v = 0u - v;
    // Trailing whitespace is consumed here, so callers can test for a comma, colon or bracket at
    // once, as in "[1 , 2]".
    SkipWs();
    return static_cast<Integer>(v);
  }

  // Entered after the open bracket. The first character selects a filter, a quoted name or a star;
  // whatever remains must be an index, an index list or a slice. Each form adds its operator only
  // once its closing bracket has been read.
  void ParseBracket() {
    SkipWs();
    const Char c = Cur();
    if (c == u'?' && !AtEnd()) {
      Next();
      SkipWs();
      if (Cur() != u'(' || AtEnd()) Fail(u"Invalid filter expression in YAML path.");
      Next();
      auto expr = ParseOr();
      SkipWs();
      if (AtEnd() || Cur() != u')') Fail(u"Missing closing parenthesis in filter expression.");
      Next();
      ExpectClose();
      Add(TOpType::Filter).FilterExpression = std::move(expr);
      return;
    }
    if (IsQuote(c) && !AtEnd()) {
      Next();
      // A star right after the quote means the wildcard, not a key: ['*'] selects all children,
      // and ['*a'] is refused because the closing quote must follow the star.
      if (Cur() == u'*' && !AtEnd()) {
        Next();
        if (AtEnd() || !IsQuote(Cur())) Fail(u"Missing end quote in YAML path.");
        if (Cur() != c) Fail(u"Quote mismatch in YAML path.");
        Next();
        ExpectClose();
        Add(TOpType::Wildcard);
        return;
      }
      String name;
      // Either kind of quote stops the name, and the check below then demands the kind that opened
      // it. A name can thus hold neither: ["it's"] stops at the apostrophe and is a mismatch.
      while (!AtEnd() && !IsQuote(Cur())) {
        name += Cur();
        Next();
      }
      if (AtEnd()) Fail(u"Missing end quote in YAML path.");
      if (name.empty()) Fail(u"Child operator in YAML path is missing a member name.");
      if (Cur() != c) Fail(u"Quote mismatch in YAML path.");
      Next();
      ExpectClose();
      Add(TOpType::ChildName).Name = std::move(name);
      return;
    }
    if (c == u'*' && !AtEnd()) {
      Next();
      ExpectClose();
      Add(TOpType::Wildcard);
      return;
    }
    // Stays 0 when the bracket opens with a colon, so "[:3]" starts at the first item.
    Integer start = 0;
    if (AtInteger()) {
      const Integer first = ReadInteger();
      // Negative numbers are refused for a single index and in lists, but not yet for the first
      // number in general, since it may turn out to be a slice start as in "[-4:-2]". Visit relies
      // on this and checks only the upper bound of an index.
      if (Cur() == u']' && !AtEnd()) {
        if (first < 0) Fail(u"Negative array index in YAML path not allowed.");
        Next();
        Add(TOpType::ChildIndex).Index = first;
        return;
      }
      if (Cur() == u',' && !AtEnd()) {
        if (first < 0) Fail(u"Negative array index in YAML path not allowed.");
        std::vector<Integer> indices{first};
        // Each round consumes a comma and one number. Anything but a comma or the closing bracket
        // after the number fails, so the loop can only end on the bracket that is then skipped.
        while (!AtEnd() && Cur() == u',') {
          Next();
          SkipWs();
          if (!AtInteger()) Fail(u"Invalid index in YAML path.");
          const Integer n = ReadInteger();
          if (n < 0) Fail(u"Negative array index in YAML path not allowed.");
          indices.push_back(n);
          if (AtEnd() || (Cur() != u',' && Cur() != u']')) Fail(u"Invalid index in YAML path.");
        }
        Next();
        Add(TOpType::IndexList).Indices = std::move(indices);
        return;
      }
      if (Cur() != u':' || AtEnd()) Fail(u"Invalid text between brackets in YAML path.");
      start = first;
    } else {
      SkipWs();
      if (Cur() != u':' || AtEnd()) Fail(u"Invalid text between brackets in YAML path.");
    }
    // Built locally and appended last. A stop or step that the text omits, as in "[1:]", keeps the
    // default that TOperator gives it.
    TOperator slice;
    slice.OperatorType = TOpType::Slice;
    slice.Index = start;
    Next();
    SkipWs();
    if (AtInteger()) {
      slice.Stop = ReadInteger();
    } else if (AtEnd() || (Cur() != u':' && Cur() != u']')) {
      Fail(u"Invalid slice end value in YAML path.");
    }
    if (!AtEnd() && Cur() == u':') {
      Next();
      SkipWs();
      if (AtInteger()) {
        slice.Step = ReadInteger();
      } else if (AtEnd() || Cur() != u']') {
        Fail(u"Invalid slice step value in YAML path.");
      }
    }
    SkipWs();
    // Reached with a colon only after a step was read, as in "[1:2:3:4]".
    if (!AtEnd() && Cur() == u':') Fail(u"Too many slice arguments in YAML path.");
    if (AtEnd() || Cur() != u']') Fail(u"Missing close bracket (]) in YAML path.");
    Next();
    FOps.push_back(std::move(slice));
  }

  // ---- filters ----

  class TDepth {
   public:
    // Counts open levels of filter recursion while the object lives. The count is put back by hand
    // before failing, because a constructor that throws gets no destructor call. The limit also
    // bounds the recursion of Evaluate, as the tree is no deeper than the parse that built it.
    explicit TDepth(Integer& depth) : FDepth(depth) {
      if (++FDepth > MaxFilterDepth) {
        --FDepth;
        Fail(u"Invalid filter expression in YAML path.");
      }
    }
    ~TDepth() { --FDepth; }

   private:
    Integer& FDepth;
  };

  bool AtPair(Char c) { return !AtEnd() && Cur() == c && FIn->PeekNext() == c; }

  // For flNot the operand goes to the left and the right stays null, which is how Evaluate reads
  // it.
  static std::unique_ptr<TFilterExpression> Logical(TFilterLogical op, std::unique_ptr<TFilterExpression> left,
                                                    std::unique_ptr<TFilterExpression> right) {
    auto e = std::make_unique<TFilterExpression>();
    e->LogicalExpr = std::make_unique<TFilterLogicalExpression>();
    e->LogicalExpr->LogicalOp = op;
    e->LogicalExpr->Left = std::move(left);
    e->LogicalExpr->Right = std::move(right);
    return e;
  }

  // Precedence comes from the call chain: or calls and, and calls not. "a || b && c" becomes or(a,
  // and(b, c)). Chains recurse on the right, so "a || b || c" is or(a, or(b, c)), and each link
  // costs one depth level. A single "|" is not consumed and makes the caller miss its closing
  // parenthesis.
  std::unique_ptr<TFilterExpression> ParseOr() {
    auto left = ParseAnd();
    SkipWs();
    if (AtPair(u'|')) {
      TDepth depth(FDepth);
      FIn->Skip(2);
      return Logical(TFilterLogical::flOr, std::move(left), ParseOr());
    }
    return left;
  }

  std::unique_ptr<TFilterExpression> ParseAnd() {
    auto left = ParseNot();
    SkipWs();
    if (AtPair(u'&')) {
      TDepth depth(FDepth);
      FIn->Skip(2);
      return Logical(TFilterLogical::flAnd, std::move(left), ParseAnd());
    }
    return left;
  }

  // The negation covers the whole comparison that follows: "!@.a == 1" means not (@.a == 1).
  // Repeated signs nest, each one taking a depth level.
  std::unique_ptr<TFilterExpression> ParseNot() {
    SkipWs();
    if (!AtEnd() && Cur() == u'!') {
      TDepth depth(FDepth);
      Next();
      return Logical(TFilterLogical::flNot, ParseNot(), nullptr);
    }
    return ParsePrimary();
  }

  // Parentheses leave no node of their own; the inner expression is returned as it is, and
  // grouping shows only in the shape of the tree.
  std::unique_ptr<TFilterExpression> ParsePrimary() {
    SkipWs();
    if (!AtEnd() && Cur() == u'(') {
      TDepth depth(FDepth);
      Next();
      auto inner = ParseOr();
      SkipWs();
      if (AtEnd() || Cur() != u')') Fail(u"Missing closing parenthesis in filter expression.");
      Next();
      return inner;
    }
    return ParseComparison();
  }

  bool AtComparisonEnd() { return AtEnd() || Cur() == u')' || AtPair(u'&') || AtPair(u'|'); }

  // Reads "left", "left operator right" or "left empty". With no operator, as in "[?(@.isbn)]",
  // the flag on the right operand tells Evaluate to test the left value alone and ignore Operator.
  std::unique_ptr<TFilterExpression> ParseComparison() {
    auto cmp = std::make_unique<TFilterComparison>();
    cmp->LeftOperand = ParseOperand();
    SkipWs();
    if (AtComparisonEnd()) {
      cmp->RightOperand.BoolValue = true;
      cmp->RightOperand.IsTruthinessCheck = true;
    } else {
      cmp->Operator = ParseOperator();
      SkipWs();
      // "empty" may stand without an operand and then means "empty true"; "empty false" selects
      // the values that are not empty.
      if (cmp->Operator == TFilterOperator::foEmpty && (AtComparisonEnd() || Cur() == u']')) {
        cmp->RightOperand.BoolValue = true;
      } else {
        cmp->RightOperand = ParseOperand();
      }
    }
    auto e = std::make_unique<TFilterExpression>();
    e->IsComparison = true;
    e->Comparison = std::move(cmp);
    return e;
  }

  // Only a space, a tab or a closing parenthesis or bracket ends a word. "true&&@.b" is therefore
  // one word and gets refused, while "true && @.b" works.
  String ReadWord() {
    String w;
    while (!AtEnd() && Cur() != u'\t' && Cur() != u' ' && Cur() != u')' && Cur() != u']') {
      w += Cur();
      Next();
    }
    return w;
  }

  TFilterOperator ParseOperator() {
    struct TSym {
      const Char* Text;
      TFilterOperator Op;
    };
    // The two-character symbols must stay ahead of ">" and "<": the first hit wins, and ">" placed
    // earlier would take the start of ">=" and leave "=" to the operand.
    static const TSym symbols[] = {{u"==", TFilterOperator::foEquals},    {u"!=", TFilterOperator::foNotEquals},
                                   {u">=", TFilterOperator::foGreaterEq}, {u"<=", TFilterOperator::foLessEq},
                                   {u">", TFilterOperator::foGreater},    {u"<", TFilterOperator::foLess},
                                   {u"=~", TFilterOperator::foRegexMatch}};
    for (const TSym& s : symbols) {
      const StringView t(s.Text);
      if (Cur() == t[0] && (t.size() == 1 || FIn->PeekNext() == t[1])) {
        FIn->Skip(static_cast<Integer>(t.size()));
        return s.Op;
      }
    }
    const String word = ReadWord();
    if (SameText(word, u"in")) return TFilterOperator::foIn;
    if (SameText(word, u"nin")) return TFilterOperator::foNotIn;
    if (SameText(word, u"contains")) return TFilterOperator::foContains;
    if (SameText(word, u"size")) return TFilterOperator::foSize;
    if (SameText(word, u"empty")) return TFilterOperator::foEmpty;
    Fail(u"Invalid filter operator in YAML path.");
  }

  // Stops at the characters that can start an operator or close the filter, so "@.a.b>=3" yields
  // ".a.b" without needing a space. A space ends the path as well, even within brackets.
  String ReadPathText() {
    String p;
    while (!AtEnd()) {
      const Char c = Cur();
      if (c == u' ' || c == u')' || c == u'&' || c == u'|' || c == u'=' || c == u'!' || c == u'<' || c == u'>')
        break;
      p += c;
      Next();
    }
    return p;
  }

  TFilterOperand ParseOperand() {
    SkipWs();
    if (AtEnd()) Fail(u"Invalid operand in filter expression.");
    TFilterOperand o;
    const Char c = Cur();
    if (c == u'@' || c == u'$') {
      Next();
      o.OperandType = c == u'@' ? TFilterOperandType::fotCurrentItem : TFilterOperandType::fotRootItem;
      // Only a dot opens a path. A path from the current item is stored without its sign, "@.a" as
      // ".a", while "$.a" keeps the dollar; Resolve tells the two starting points apart by that
      // first character.
      if (!AtEnd() && Cur() == u'.') {
        o.OperandType = TFilterOperandType::fotPath;
        o.Path = (c == u'$' ? String(u"$") : String()) + ReadPathText();
      }
      return o;
    }
    if (IsQuote(c)) {
      Next();
      while (!AtEnd() && !IsQuote(Cur())) {
        o.StringValue += Cur();
        Next();
      }
      if (AtEnd()) Fail(u"Missing end quote in YAML path.");
      Next();
      return o;
    }
    if (IsDigit(c) || c == u'-') {
      o.IsNumericLiteral = true;
      bool negative = false;
      if (c == u'-') {
        negative = true;
        Next();
      }
      String text;
      // The minus is taken off beforehand and applied at the end. Text without a point has to
      // parse whole as an Int64, so an exponent needs a point beside it, as in "1.0e5".
      while (!AtEnd() && (IsDigit(Cur()) || Cur() == u'.' || Cur() == u'e' || Cur() == u'E' || Cur() == u'+' ||
                          Cur() == u'-')) {
        text += Cur();
        Next();
      }
      if (text.find(u'.') != String::npos) {
        double d;
        if (!TryStrToFloat(text, d, YAMLFormatSettings())) Fail(u"Invalid operand in filter expression.");
        o.NumericValue = d;
      } else {
        Int64 i;
        // The digit test refuses a second sign: in "--5" the remaining "-5" could otherwise parse
        // as an integer and be negated back to 5.
        if (text.empty() || !IsDigit(text[0]) || !TryStrToInt64(text, i)) Fail(u"Invalid operand in filter expression.");
        o.NumericValue = static_cast<double>(i);
      }
      if (negative) o.NumericValue = -o.NumericValue;
      return o;
    }
    // Tested before the bare words, so an unquoted word beginning with t or f must be a Boolean;
    // text such as "tin" has to be quoted.
    if (c == u't' || c == u'f' || c == u'T' || c == u'F') {
      const String word = ReadWord();
      if (SameText(word, u"true")) o.BoolValue = true;
      else if (!SameText(word, u"false")) Fail(u"Invalid operand in filter expression.");
      return o;
    }
    // Unquoted words become strings, so null here is the text "null" and not a null value. The
    // range test comes first to keep characters beyond ASCII away from IsAlpha.
    if ((c < 128 && TCharClassHelper::IsAlpha(c)) || c == u'_') {
      while (!AtEnd() && TYAMLCharUtils::IsAlphaNumeric(Cur())) {
        o.StringValue += Cur();
        Next();
      }
      return o;
    }
    Fail(u"Invalid operand in filter expression.");
  }

  Ref<IInputReader> FIn;
  std::vector<TOperator>& FOps;
  // Shared by all the TDepth guards of one parse and back at 0 after each complete filter.
  Integer FDepth = 0;
};

TYAMLPathProcessor::TYAMLPathProcessor(const String& expression) {
  TParser(expression, FOperators).Parse();
}

TYAMLPathProcessor::~TYAMLPathProcessor() = default;
TYAMLPathProcessor::TYAMLPathProcessor(TYAMLPathProcessor&&) noexcept = default;

// ---- running -----------------------------------------------------------------------------------------------

namespace {

// Gives null both for an empty reference and for an implementation of the interface other than
// TYAMLValue; Run then ends without matches.
TYAMLValue* OwnNode(const Ref<IYAMLValue>& v) { return v ? dynamic_cast<TYAMLValue*>(v.get()) : nullptr; }

Ref<IYAMLValue> RefOf(TYAMLValue* v) { return Ref<IYAMLValue>(static_cast<IYAMLValue*>(v)); }

// Needs a node that is not null. The type is checked before the static cast, and other types give
// null, so a step that does not fit its node matches nothing instead of failing.
TYAMLSequence* AsSeq(TYAMLValue* v) {
  return v->ValueType() == VT::vtSequence ? static_cast<TYAMLSequence*>(v) : nullptr;
}
TYAMLMapping* AsMap(TYAMLValue* v) { return v->ValueType() == VT::vtMapping ? static_cast<TYAMLMapping*>(v) : nullptr; }

}  // namespace

// Resets all the state of a query, which lets one processor serve several in turn. The list is
// created before the node test, so callers have one to hand out even when nothing can be visited.
void TYAMLPathProcessor::Run(const Ref<IYAMLValue>& root, bool single) {
  FMatches = TYAMLSequence::CreateMatchList(root);
  FMatchCount = 0;
  FSingleMatch = single;
  FRootDocument = root;
  TYAMLValue* node = OwnNode(root);
  if (!node) return;
  if (FOperators.empty()) {
    FMatches->AppendMatch(node);
    ++FMatchCount;
    return;
  }
  Visit(0, node);
}

// Takes the index of the operator just satisfied, not of the next one. For "$.a.b", finding a
// under operator 0 visits its value with operator 1, and finding b there records a match.
void TYAMLPathProcessor::Continue(size_t step, TYAMLValue* node) {
  if (step + 1 < FOperators.size()) {
    Visit(step + 1, node);
  } else {
    FMatches->AppendMatch(node);
    ++FMatchCount;
  }
}

void TYAMLPathProcessor::Visit(size_t step, TYAMLValue* node) {
  // Makes further visits do nothing once a single match is found. The index list and slice loops
  // have no such test of their own and depend on this one.
  if (FSingleMatch && FMatchCount > 0) return;
  const TOperator& op = FOperators[step];
  TYAMLSequence* seq = AsSeq(node);
  TYAMLMapping* map = AsMap(node);
  switch (op.OperatorType) {
    case TOpType::ChildName:
      if (map) {
        const Integer at = map->Find(op.Name);
        if (at >= 0) Continue(step, map->ValueAt(at));
      }
      break;
    case TOpType::ChildIndex:
      if (seq && op.Index < seq->GetCount()) Continue(step, seq->ItemAt(op.Index));
      break;
    case TOpType::Wildcard:
      if (seq) {
        for (Integer i = 0; i < seq->GetCount() && !(FSingleMatch && FMatchCount > 0); ++i)
          Continue(step, seq->ItemAt(i));
      } else if (map) {
        for (Integer i = 0; i < map->GetCount() && !(FSingleMatch && FMatchCount > 0); ++i)
          Continue(step, map->ValueAt(i));
      }
      break;
    case TOpType::IndexList:
      if (seq) {
        // Indices are followed in the order written, repeats included, and those past the end are
        // skipped: "[2,0,9]" on three items visits item 2, then item 0.
        for (Integer index : op.Indices)
          if (index < seq->GetCount()) Continue(step, seq->ItemAt(index));
      }
      break;
    // With five items, "[1:3]" visits 1 and 2, and "[-4:-2]" becomes start 1 and stop 3, visiting
    // the same two. Bounds are then clamped: "[-9:-3]" gives -4 and 2, so it starts at 0 and
    // visits 0 and 1.
    case TOpType::Slice: {
      if (!seq) break;
      const Integer count = seq->GetCount();
      Int64 start, stop;
      if (op.Index < 0) {
        start = static_cast<Int64>(count) + op.Index;
        stop = op.Stop == -1 ? count : static_cast<Int64>(count) + op.Stop;
      } else {
        start = op.Index;
        stop = op.Stop;
        if (op.Stop == -1 || start >= stop) stop = count;
      }
      if (stop > count) stop = count;
      if (start < 0) start = 0;
      // A step of zero or less counts as 1, so the loop always advances; "[0:5:2]" visits 0, 2 and
      // 4. The wide type keeps adding a huge step to i from overflowing.
      const Int64 stride = op.Step <= 0 ? 1 : op.Step;
      for (Int64 i = start; i < stop; i += stride) Continue(step, seq->ItemAt(static_cast<Integer>(i)));
      break;
    }
    // The children are tested, not the node itself; in a mapping the filter sees the member
    // values.
    case TOpType::Filter: {
      auto offer = [&](TYAMLValue* w) {
        if (Evaluate(op.FilterExpression.get(), w)) Continue(step, w);
      };
      if (seq) {
        for (Integer i = 0; i < seq->GetCount() && !(FSingleMatch && FMatchCount > 0); ++i) offer(seq->ItemAt(i));
      } else if (map) {
        for (Integer i = 0; i < map->GetCount() && !(FSingleMatch && FMatchCount > 0); ++i) offer(map->ValueAt(i));
      }
      break;
    }
    // Reading the following operator is in range because the parser never ends a path with a
    // descent. A child that satisfies that operator is passed on as step + 1, so Continue moves to
    // the one after it.
    case TOpType::RecursiveDescent: {
      // Visiting the next step with this node would select the very element or member at hand, so it is
      // continued with directly; scalars hold nothing to descend into.
      const TOperator& next = FOperators[step + 1];
      // The same step is kept for the child, which carries the search to deeper levels. "$..b" on
      // {x: {b: 1}, b: 2} goes into x first and finds 1, then 2.
      auto descend = [&](TYAMLValue* child) {
        if (AsSeq(child) || AsMap(child)) Visit(step, child);
      };
      if (seq) {
        const Integer n = seq->GetCount();
        for (Integer i = 0; i < n && !(FSingleMatch && FMatchCount > 0); ++i) {
          if (next.OperatorType == TOpType::ChildIndex && next.Index == i)
            Continue(step + 1, seq->ItemAt(i));
          else
            descend(seq->ItemAt(i));
        }
      }
      if (map) {
        const bool byName = next.OperatorType == TOpType::ChildName;
        const Integer n = map->GetCount();
        for (Integer i = 0; i < n && !(FSingleMatch && FMatchCount > 0); ++i) {
          if (byName && next.Name == map->KeyAt(i))
            Continue(step + 1, map->ValueAt(i));
          else
            descend(map->ValueAt(i));
        }
      }
      break;
    }
  }
}

namespace {

// The kind follows from which field is set: text first, then Boolean unless the operand was marked
// numeric, then number.
Ref<IYAMLValue> Literal(const TFilterOperand& o) {
  TYAMLCollection* none = nullptr;
  if (!o.StringValue.empty()) return RefOf(New<TYAMLValue>(none, VT::vtString, o.StringValue, String()));
  if (!o.IsNumericLiteral) return RefOf(New<TYAMLValue>(none, VT::vtBoolean, o.BoolValue ? u"True" : u"False", String()));
  // A number without a fraction becomes an integer value whatever its spelling: 3.0 gives 3, while
  // 2.5 stays a float.
  if (o.NumericValue != std::trunc(o.NumericValue))
    return RefOf(New<TYAMLValue>(none, VT::vtFloat, TYAMLCanonical::Float(o.NumericValue), String()));
  return RefOf(New<TYAMLValue>(none, VT::vtInteger, IntToStr(static_cast<Int64>(o.NumericValue)), String()));
}

// Turns an operand into a value to compare. A path is parsed anew for each item tested, and only
// its first match counts; no match or an error gives a null value, so one odd item does not stop
// the query.
Ref<IYAMLValue> Resolve(const TFilterOperand& o, const TFilterContext& ctx) {
  switch (o.OperandType) {
    case TFilterOperandType::fotCurrentItem: return ctx.CurrentItem;
    case TFilterOperandType::fotRootItem: return ctx.RootDocument;
    case TFilterOperandType::fotLiteral: return Literal(o);
    case TFilterOperandType::fotPath: break;
  }
  try {
    // ".a" is given a dollar and run with the current item as its root; "$.a" runs from the
    // document as it stands.
    const bool fromRoot = !o.Path.empty() && o.Path[0] == u'$';
    TYAMLPathProcessor nested(fromRoot ? o.Path : u"$" + o.Path);
    Ref<IYAMLValue> match;
    if (nested.QuerySingle(fromRoot ? ctx.RootDocument : ctx.CurrentItem, match)) return match;
  } catch (...) {
    // A nested path that fails reads as null.
  }
  return TYAMLValue::CreateNull();
}

// Null, false, 0, NaN, empty text and empty collections do not pass. The string "false" does,
// since only its length matters.
bool Truthy(const Ref<IYAMLValue>& v) {
  switch (v->GetValueType()) {
    case VT::vtNull: return false;
    case VT::vtBoolean: return v->AsBoolean();
    case VT::vtInteger: return v->AsInteger() != 0;
    case VT::vtFloat: {
      const double f = v->AsFloat();
      return f != 0 && !std::isnan(f);
    }
    case VT::vtString: return !v->GetRawValue().empty();
    case VT::vtSequence:
    case VT::vtMapping: return v->GetCount() > 0;
    default: return true;
  }
}

bool IsCountable(const Ref<IYAMLValue>& v) {
  return v->GetValueType() == VT::vtSequence || v->GetValueType() == VT::vtMapping;
}

// Floats, and an integer against a float, are equal within 1e-10, so a computed 0.1 + 0.2 matches
// 0.3. Two values of one type outside the listed cases, such as two sequences, are never equal.
// Differing types otherwise compare by their text.
bool Equal(const Ref<IYAMLValue>& l, const Ref<IYAMLValue>& r) {
  const VT a = l->GetValueType(), b = r->GetValueType();
  if (a == VT::vtNull && b == VT::vtNull) return true;
  if (a == b) {
    switch (a) {
      case VT::vtBoolean: return l->AsBoolean() == r->AsBoolean();
      case VT::vtInteger: return l->AsInteger() == r->AsInteger();
      case VT::vtFloat: return std::fabs(l->AsFloat() - r->AsFloat()) < 1e-10;
      case VT::vtString: return l->AsString() == r->AsString();
      default: return false;
    }
  }
  if (a == VT::vtInteger && b == VT::vtFloat)
    return std::fabs(static_cast<double>(l->AsInteger()) - r->AsFloat()) < 1e-10;
  if (a == VT::vtFloat && b == VT::vtInteger)
    return std::fabs(l->AsFloat() - static_cast<double>(r->AsInteger())) < 1e-10;
  return l->AsString() == r->AsString();
}

// Negative when l sorts before r, positive after, 0 when neither.
int Order(const Ref<IYAMLValue>& l, const Ref<IYAMLValue>& r) {
  if (l->IsNumeric() && r->IsNumeric()) {
    // Two integers are compared as Int64, since beyond 2^53 neighbouring values can become the
    // same double. With NaN on either side both tests below are false and the result is 0.
    if (l->IsInteger() && r->IsInteger()) {
      const Int64 a = l->AsInteger(), b = r->AsInteger();
      return a < b ? -1 : (a > b ? 1 : 0);
    }
    const double a = l->IsInteger() ? static_cast<double>(l->AsInteger()) : l->AsFloat();
    const double b = r->IsInteger() ? static_cast<double>(r->AsInteger()) : r->AsFloat();
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  // Text is ordered by character code, so the string "10" comes before the string "9".
  const int c = l->AsString().compare(r->AsString());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

bool CompareYAMLValues(const Ref<IYAMLValue>& l, TFilterOperator op, const Ref<IYAMLValue>& r) {
  switch (op) {
    case TFilterOperator::foEquals: return Equal(l, r);
    case TFilterOperator::foNotEquals: return !Equal(l, r);
    case TFilterOperator::foGreater: return Order(l, r) > 0;
    // Equality is asked separately because Order has no tolerance: 2.99999999999 sorts before 3
    // yet counts as equal to it, so >= holds.
    case TFilterOperator::foGreaterEq: return Order(l, r) > 0 || Equal(l, r);
    case TFilterOperator::foLess: return Order(l, r) < 0;
    case TFilterOperator::foLessEq: return Order(l, r) < 0 || Equal(l, r);
    case TFilterOperator::foContains: {
      const String needle = r->AsString();
      // An empty needle is ruled out first, as find would report it at position 0 of any text.
      return !needle.empty() && l->AsString().find(needle) != String::npos;
    }
    // Collections are measured by their entries, other values by the length of their text.
    case TFilterOperator::foSize: {
      const Int64 n = r->AsInteger();
      if (IsCountable(l)) return l->GetCount() == n;
      return static_cast<Int64>(l->AsString().size()) == n;
    }
    case TFilterOperator::foEmpty: {
      const bool wantEmpty = r->AsBoolean();
      const bool empty = IsCountable(l) ? l->GetCount() == 0 : l->AsString().empty();
      return wantEmpty == empty;
    }
    default: return false;
  }
}

// Incomplete expressions count as false. And and or stop at the first side that decides, which
// spares the nested path queries of the other side.
bool TYAMLPathProcessor::Evaluate(const TFilterExpression* e, TYAMLValue* current) {
  if (!e) return false;
  if (!e->IsComparison) {
    const TFilterLogicalExpression* x = e->LogicalExpr.get();
    if (!x) return false;
    switch (x->LogicalOp) {
      case TFilterLogical::flAnd: return Evaluate(x->Left.get(), current) && Evaluate(x->Right.get(), current);
      case TFilterLogical::flOr: return Evaluate(x->Left.get(), current) || Evaluate(x->Right.get(), current);
      case TFilterLogical::flNot: return !Evaluate(x->Left.get(), current);
    }
    return false;
  }
  const TFilterComparison& c = *e->Comparison;
  const TFilterContext ctx = TFilterContext::Create(RefOf(current), FRootDocument);
  const Ref<IYAMLValue> left = Resolve(c.LeftOperand, ctx);
  // Must come before the right operand is resolved and compared, as a truthiness check carries no
  // operator from the text.
  if (c.RightOperand.IsTruthinessCheck) return Truthy(left);
  return CompareYAMLValues(left, c.Operator, Resolve(c.RightOperand, ctx));
}

Ref<IYAMLSequence> TYAMLPathProcessor::Query(const Ref<IYAMLValue>& root) {
  Run(root, false);
  // The result takes its own reference before the member is cleared; afterwards the list belongs
  // to the caller, and a later run builds a new one.
  Ref<IYAMLSequence> result(FMatches);
  FMatches = nullptr;
  return result;
}

bool TYAMLPathProcessor::QuerySingle(const Ref<IYAMLValue>& doc, Ref<IYAMLValue>& match) {
  Run(doc, true);
  const bool found = FMatchCount > 0;
  // The match is taken out before the list is let go. Without one, the caller gets a null value
  // rather than an empty reference, and the return value tells this apart from a null that was
  // found.
  match = found ? RefOf(FMatches->ItemAt(0)) : TYAMLValue::CreateNull();
  FMatches = nullptr;
  return found;
}

Ref<IYAMLSequence> TYAMLPathProcessor::Query(const Ref<IYAMLValue>& root, const String& expression) {
  // An empty expression gives an empty sequence here, though the parser would refuse it for its
  // missing root sign.
  if (expression.empty())
    return Ref<IYAMLSequence>(New<TYAMLSequence>(static_cast<TYAMLCollection*>(nullptr), String()));
  return TYAMLPathProcessor(expression).Query(root);
}

bool TYAMLPathProcessor::QuerySingle(const Ref<IYAMLValue>& doc, const String& expression, Ref<IYAMLValue>& match) {
  // Cleared first so that a path error leaves no stale value behind. As this happens before doc is
  // read, doc and match must be separate variables.
  match = nullptr;
  if (expression.empty()) {
    match = TYAMLValue::CreateNull();
    return false;
  }
  return TYAMLPathProcessor(expression).QuerySingle(doc, match);
}

}  // namespace Kestrix
