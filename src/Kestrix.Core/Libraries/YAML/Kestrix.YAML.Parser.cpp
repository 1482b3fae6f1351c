/*
 * Turns the lexer's tokens into trees of values and wraps each tree in a document. A parse method
 * starts with FCurrentToken on the first token of its construct and leaves it on the first token
 * after it, so control passes between methods through that one token and the lexer's single token
 * of lookahead. ParseValue picks the method by token kind, and the collection methods call it
 * again for their children. Comments waiting for an owner, anchors, tag handles and the nesting
 * depth are kept in fields shared by all of them. Parse reads one document; ParseAll goes on to
 * the end of the text and resets anchors and directives between documents.
 */
#include "Libraries/YAML/Kestrix.YAML.Parser.h"

#include "Libraries/YAML/Kestrix.YAML.Classes.h"
#include "Libraries/YAML/Kestrix.YAML.TagInfo.h"
#include "Libraries/YAML/Kestrix.YAML.Utils.h"

namespace Kestrix {

using K = TYAMLTokenKind;
using VT = TYAMLValueType;

namespace {
// The prefix "!!" stands for by default; a TAG directive for the same handle replaces it for its
// document.
const char16_t* const ParserSecondaryPrefix = u"tag:yaml.org,2002:";

// Cuts control characters as well as spaces, since everything up to U+0020 counts as blank. The
// result is a view into the argument, so the argument's text must outlive it.
StringView ParserTrim(StringView s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

bool ParserIsDigit(Char c) { return c >= u'0' && c <= u'9'; }
bool ParserIsLetter(Char c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Folds ASCII letters only; any other character has to match exactly.
bool ParserSameIgnoreCase(StringView a, StringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    Char x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<Char>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<Char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Tests the prefix alone, so "0xZZ" passes too. JSON mode uses it to refuse such text;
// ParserIsRadixInteger goes on to check the digits. Setting bit 0x20 turns B, O and X into lower
// case.
bool ParserIsRadixText(StringView t) {
  if (t.size() <= 2 || t[0] != u'0') return false;
  const Char c = static_cast<Char>(t[1] | 0x20);
  return c == u'b' || c == u'o' || c == u'x';
}

// A radix text the value model converts: digits of its base after the prefix, hexadecimal in 32 bits.
bool ParserIsRadixInteger(StringView t) {
  if (!ParserIsRadixText(t)) return false;
  const Char base = static_cast<Char>(t[1] | 0x20);
  // Ten characters are the prefix and eight hexadecimal digits, which is 32 bits. "0x123456789"
  // has eleven and ends up as a string.
  if (base == u'x' && t.size() > 10) return false;
  for (size_t i = 2; i < t.size(); ++i) {
    const Char c = t[i];
    const bool ok = base == u'b'   ? (c == u'0' || c == u'1')
                    : base == u'o' ? (c >= u'0' && c <= u'7')
                                   : TYAMLCharUtils::IsHexidecimal(c);
    if (!ok) return false;
  }
  return true;
}

// Gives -1 for a character that is no digit or lies past the end. The callers' range checks refuse
// a negative number, so they need no separate test for it.
Integer ParserDigits(StringView t, size_t at, size_t count) {
  Integer v = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (i >= t.size() || !ParserIsDigit(t[i])) return -1;
    v = v * 10 + (t[i] - u'0');
  }
  return v;
}

// Counts nesting on the way in and out of a value.
struct TParserDepthGuard {
  // A reference to the parser's own counter. The destructor also runs when a parse error unwinds
  // the stack, so the count comes back to its old value on each way out.
  Integer& Depth;
  explicit TParserDepthGuard(Integer& depth) : Depth(depth) { ++Depth; }
  ~TParserDepthGuard() { --Depth; }
};
}  // namespace

// The lexer cannot be copied, so the parser only refers to it and the lexer must outlive the
// parser. The first token is read here because every parse method expects FCurrentToken to be
// filled already.
TYAMLParser::TYAMLParser(TYAMLLexer& lexer, const Ref<IYAMLParserOptions>& options)
    : FOptions(options), FJSONMode(options->GetJSONMode()), FLexer(lexer) {
  InitializeDirectiveDefaults();
  NextToken();
}

// ---- tokens ------------------------------------------------------------------------------------------------

void TYAMLParser::NextToken() {
  // Taken before the lexer moves on. Once a closing bracket or brace has been consumed, this is
  // the line the flow methods compare with a comment's line to see whether the comment belongs to
  // the collection.
  FLastTokenLine = FLexer.GetLine();
  FCurrentToken = FLexer.NextToken();
  // ParseAll compares this count before and after a document to notice that nothing was consumed.
  ++FTokenCount;
}

// The error gets the place of the current token. A check made after NextToken therefore points at
// the token that follows the text it complains about.
void TYAMLParser::RaiseParseError(const String& message) {
  throw EYAMLParseException(message, FCurrentToken.Line, FCurrentToken.Column);
}

// For tokens the grammar demands: anything else raises. MatchToken is the counterpart for optional
// tokens and leaves the current token alone when the kind differs.
void TYAMLParser::ExpectToken(K kind) {
  if (FCurrentToken.TokenKind != kind)
    RaiseParseError(u"Expected " + YAMLTokenKindName(kind) + u" but got " + YAMLTokenKindName(FCurrentToken.TokenKind));
  NextToken();
}

bool TYAMLParser::MatchToken(K kind) {
  if (FCurrentToken.TokenKind != kind) return false;
  NextToken();
  return true;
}

// Comments passed on the way are queued by ProcessComment, not lost. An Indent token stops the
// loop.
void TYAMLParser::SkipNewlines() {
  for (;;) {
    if (FCurrentToken.TokenKind == K::NewLine) {
      NextToken();
    } else if (FCurrentToken.TokenKind == K::Comment) {
      ProcessComment(FCurrentToken.Value);
      NextToken();
    } else {
      return;
    }
  }
}

// The loops over items and keys test FCurrentToken directly, so an Indent standing before the next
// dash, "?" or key would end them too early.
void TYAMLParser::SkipLineBreaksAndOneIndent() {
  SkipNewlines();
  if (MatchToken(K::Indent)) SkipNewlines();
}

// Only the colon after a scalar makes it a key. Peeking leaves both tokens in place, so the caller
// can still decide to read a plain scalar.
bool TYAMLParser::IsKeyStart() {
  const K k = FCurrentToken.TokenKind;
  return (k == K::Value || k == K::QuotedString) && FLexer.PeekTokenKind() == K::Colon;
}

// ---- typing ------------------------------------------------------------------------------------------------

bool TYAMLParser::FastIsNumber(StringView t, bool& isFloat) {
  // Accepts an optional sign, digits, an optional fraction and an optional exponent. Digits are
  // needed on both sides of the point, so "1." and ".5" fail; "1e5" is a float and "007" an
  // integer. isFloat may already be true when the result is false, as for "1.5x", so read it only
  // after success.
  isFloat = false;
  size_t i = 0;
  const size_t n = t.size();
  if (i < n && (t[i] == u'+' || t[i] == u'-')) {
    ++i;
    if (i >= n) return false;
  }
  const size_t digitsStart = i;
  while (i < n && ParserIsDigit(t[i])) ++i;
  if (i == digitsStart) return false;
  if (i < n && t[i] == u'.') {
    ++i;
    const size_t f = i;
    while (i < n && ParserIsDigit(t[i])) ++i;
    if (i == f) return false;
    isFloat = true;
  }
  if (i < n && (t[i] == u'e' || t[i] == u'E')) {
    ++i;
    if (i < n && (t[i] == u'+' || t[i] == u'-')) ++i;
    const size_t e = i;
    while (i < n && ParserIsDigit(t[i])) ++i;
    if (i == e) return false;
    isFloat = true;
  }
  return i == n;
}

bool TYAMLParser::IsTimestampPattern(StringView t) {
  // The length is tested first, so positions 4 and 7 exist. The shortest form is a bare date such
  // as "2024-01-02".
  if (t.size() < 10 || t[4] != u'-' || t[7] != u'-') return false;
  const Integer y = ParserDigits(t, 0, 4), m = ParserDigits(t, 5, 2), d = ParserDigits(t, 8, 2);
  if (y < 100 || y > 2400 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  if (t.size() == 10) return true;
  if (t[10] != u'T' && t[10] != u't' && t[10] != u' ') return false;
  StringView rest = t.substr(11);
  // Takes the zone off the end so that only the time is left to check. In
  // "2024-01-02T10:20:30+05:30" rest is "10:20:30+05:30", 14 characters with the sign at 8 and the
  // colon at 11; cutting six leaves "10:20:30". The last branch handles a zone of hours only, such
  // as "+05".
  if (!rest.empty() && (rest.back() == u'Z' || rest.back() == u'z')) {
    rest.remove_suffix(1);
  } else if (t.size() > 15 && rest.size() >= 6 && (rest[rest.size() - 6] == u'+' || rest[rest.size() - 6] == u'-') &&
             rest[rest.size() - 3] == u':') {
    rest.remove_suffix(6);
  } else if (t.size() > 12 && rest.size() >= 3 && (rest[rest.size() - 3] == u'+' || rest[rest.size() - 3] == u'-')) {
    rest.remove_suffix(3);
  }
  if (rest.size() < 5 || rest[2] != u':') return false;
  const Integer h = ParserDigits(rest, 0, 2), mi = ParserDigits(rest, 3, 2);
  if (h < 0 || h > 23 || mi < 0 || mi > 59) return false;
  if (rest.size() == 5) return true;
  // Text after the seconds, such as the fraction in "10:20:30.25", takes no part in the test.
  if (rest.size() < 8 || rest[5] != u':') return false;
  const Integer s = ParserDigits(rest, 6, 2);
  return s >= 0 && s <= 59;
}

// Words must match in exact lower case. vtString is not yet an acceptance: ParseScalar looks at
// such text again and raises for radix numbers and for words like True or yes.
TYAMLValueType TYAMLParser::IsScalarValueJSON(StringView t) {
  if (t == u"null") return VT::vtNull;
  if (t == u"true" || t == u"false") return VT::vtBoolean;
  if (ParserIsRadixText(t)) return VT::vtString;
  if (!t.empty() && (t[0] == u'-' || t[0] == u'+' || ParserIsDigit(t[0]))) {
    bool isFloat = false;
    if (FastIsNumber(t, isFloat)) return isFloat ? VT::vtFloat : VT::vtInteger;
  }
  return VT::vtString;
}

// Text that passes none of the tests is a string. "NULL" and "TRUE" are strings too, as only the
// spellings listed here count.
TYAMLValueType TYAMLParser::IsScalarValueYAML(StringView t) {
  if (t == u"~" || t == u"null" || t == u"Null") return VT::vtNull;
  if (t == u"true" || t == u"True" || t == u"false" || t == u"False") return VT::vtBoolean;
  if (t.size() >= 2 && t.size() <= 3) {
    static const char16_t* const words[] = {u"yes", u"no", u"on", u"off"};
    for (auto* w : words) {
      if (!ParserSameIgnoreCase(t, w)) continue;
      // All lower case, or a capital first letter and the rest in any case.
      if (t[0] >= u'a' && t[0] <= u'z') {
        // "yes", "Yes" and "YES" are Booleans; "yES" leaves the loop here and ends as a string.
        bool lower = true;
        for (Char c : t) lower = lower && c >= u'a' && c <= u'z';
        if (!lower) break;
      }
      return VT::vtBoolean;
    }
  }
  {
    StringView s = t;
    // A sign may stand before ".inf" but not before ".nan": equal sizes of s and t mean that no
    // sign was removed. "-.inf" is a float, "-.nan" a string.
    if (!s.empty() && (s[0] == u'+' || s[0] == u'-')) s.remove_prefix(1);
    if (ParserSameIgnoreCase(s, u".inf") || (s.size() == t.size() && ParserSameIgnoreCase(s, u".nan")))
      return VT::vtFloat;
  }
  if (IsTimestampPattern(t)) return VT::vtTimestamp;
  // A radix text with wrong digits, such as "0b12", fails here and also as a decimal number, so it
  // stays a string.
  if (ParserIsRadixInteger(t)) return VT::vtInteger;
  bool isFloat = false;
  if (FastIsNumber(t, isFloat)) return isFloat ? VT::vtFloat : VT::vtInteger;
  return VT::vtString;
}

TYAMLValueType TYAMLParser::IsScalarValue(StringView text, bool jsonMode) {
  // Tested before trimming, so only truly empty text is null in YAML; text made of blanks comes
  // out as a string in both modes. Trimming serves the test alone, and the caller's text keeps its
  // blanks.
  if (text.empty()) return jsonMode ? VT::vtString : VT::vtNull;
  const StringView t = ParserTrim(text);
  return jsonMode ? IsScalarValueJSON(t) : IsScalarValueYAML(t);
}

// ---- values ------------------------------------------------------------------------------------------------

TYAMLParser::TValue TYAMLParser::ParseValue(TYAMLCollection* parent, const String& tag) {
  // A block value may begin on a later line than its key or dash, so breaks and indentation before
  // it are dropped. Whether the value belongs to that key or dash is decided by the caller before
  // it calls.
  for (;;) {
    const K k = FCurrentToken.TokenKind;
    if (k == K::NewLine || k == K::Indent) {
      NextToken();
    } else if (k == K::Comment) {
      ProcessComment(FCurrentToken.Value);
      NextToken();
    } else {
      break;
    }
  }
  // Tags and anchors in a row nest calls too; the bound covers them with the collections.
  TParserDepthGuard guard(FDepth);
  // The guard has already counted this call, so a depth of exactly MaxNestingDepth is allowed and
  // the next one raises.
  if (FDepth > MaxNestingDepth) RaiseParseError(u"Maximum nesting depth exceeded");
  switch (FCurrentToken.TokenKind) {
    case K::EOF_:
      // Text that ends where a value is due gives a null, which still carries the tag read before
      // it.
      return TValue(New<TYAMLValue>(parent, VT::vtNull, String(), tag));
    case K::Value:
    case K::QuotedString:
      // The scalar is the first key of a block mapping, and ParseMapping reads it again from the
      // current token.
      if (FLexer.PeekTokenKind() == K::Colon) return ParseMapping(parent, tag);
      return ParseScalar(parent, tag);
    case K::Literal:
    case K::Folded:
      return ParseScalar(parent, tag);
    case K::SequenceItem:
      return ParseSequence(parent, tag);
    case K::SetItem:
      if (FLexer.PeekTokenKind() == K::NewLine)
        RaiseParseError(u"complex keys in non flow format are not currently supported");
      return ParseSet(parent, tag);
    case K::LBracket:
      return ParseFlowSequence(parent, tag);
    case K::LBrace:
      return ParseFlowMapping(parent, tag);
    case K::RBracket:
      // RaiseParseError throws, so control does not fall into the next case.
      RaiseParseError(u"Unexpected closing bracket \"]\" - no matching opening bracket");
    case K::RBrace:
      RaiseParseError(u"Unexpected closing brace \"}\" - no matching opening brace");
    case K::Anchor:
      return ParseAnchoredValue(parent, tag);
    case K::Alias:
      return ParseAlias();
    case K::Tag:
      return ParseTaggedValue(parent, tag);
    default:
      RaiseParseError(u"Unexpected token in value context : " + YAMLTokenKindName(FCurrentToken.TokenKind));
  }
}

// Reads one scalar and gives it a type. Only plain text is typed; a quoted "12" or a block scalar
// stays a string.
TYAMLParser::TValue TYAMLParser::ParseScalar(TYAMLCollection* parent, const String& tag) {
  const K kind = FCurrentToken.TokenKind;
  TValue value;
  // Moves along with each joined piece, so that a comment is matched against the line where the
  // scalar ends.
  Integer line = FCurrentToken.Line;
  if (kind == K::Value) {
    String text = std::move(FCurrentToken.Value);
    // Kept for the missing colon message, which names only the first piece as the key.
    const size_t firstLength = text.size();
    NextToken();
    // Plain pieces that follow each other directly are joined with one space and typed as a whole.
    // "12" and "34" become the string "12 34", while "2024-01-02" and "10:20" become a timestamp.
    while (FCurrentToken.TokenKind == K::Value) {
      text += u' ';
      text += FCurrentToken.Value;
      line = FCurrentToken.Line;
      NextToken();
    }
    const VT type = IsScalarValue(text, FJSONMode);
    // A word at document level is a key without its colon, unless it reads as null or a Boolean.
    if (!parent && firstLength > 0 && (ParserIsLetter(text[0]) || text[0] == u'_') && type != VT::vtNull &&
        type != VT::vtBoolean)
      RaiseParseError(u"Missing colon after key \"" + text.substr(0, firstLength) + u"\"");
    if (type == VT::vtString) {
      if (FJSONMode) {
        if (ParserIsRadixText(text))
          RaiseParseError(u"Invalid number format in JSON: \"" + text +
                          u"\". JSON does not support hex, octal, or binary number literals.");
        // Compared without regard to case, which catches "True" or "NO". Exact "true" and "false"
        // have been typed as Booleans and do not reach this point.
        static const char16_t* const literals[] = {u"yes", u"no", u"on", u"off", u"true", u"false", u"~"};
        bool bad = text.empty();
        for (auto* l : literals) bad = bad || ParserSameIgnoreCase(text, l);
        if (bad)
          RaiseParseError(u"Invalid literal value in JSON: \"" + text +
                          u"\". JSON only supports true, false, null, numbers, and quoted strings.");
      }
      // Applies in both modes, but only to text typed as a string.
      bool badChars = !text.empty() && text[0] == u'@';
      if (!badChars && text.size() > 2) {
        size_t special = 0;
        for (Char c : text)
          if (StringView(u"#$%&()*<>\\^|").find(c) != StringView::npos) ++special;
        // Whole percent, rounded down: 2 special characters in 5 give 40 and pass, 3 in 7 give 42
        // and are refused. Texts of one or two characters are not measured.
        badChars = special * 100 / text.size() > 40;
      }
      if (badChars) RaiseParseError(u"Invalid characters in unquoted string: \"" + text + u"\"");
    }
    value = TValue(New<TYAMLValue>(parent, type, std::move(text), tag));
  } else if (kind == K::QuotedString || kind == K::Literal || kind == K::Folded) {
    value = TValue(New<TYAMLValue>(parent, VT::vtString, std::move(FCurrentToken.Value), tag));
    NextToken();
  } else {
    RaiseParseError(u"Expected scalar value");
  }
  CheckForSameLineComment(value.get(), line);
  return value;
}

// Gives a comment on the value's last line to the value itself. A comment on a later line stays
// the current token, and SkipNewlines queues it. An empty comment is consumed without being set.
void TYAMLParser::CheckForSameLineComment(TYAMLValue* value, Integer line) {
  if (FCurrentToken.TokenKind == K::Comment && FCurrentToken.Line == line) {
    if (!FCurrentToken.Value.empty()) value->SetComment(FCurrentToken.Value);
    NextToken();
  }
}

void TYAMLParser::ProcessComment(const String& text) {
  if (!text.empty()) FPendingComments.push_back(text);
}

// While FIsDocumentLevel holds, a collection without a parent leaves the queue as it is. The first
// collection with a parent clears the flag and takes everything queued so far.
void TYAMLParser::AssignPendingCommentsToCollection(TYAMLCollection* collection, bool hasParent) {
  if (FIsDocumentLevel && !hasParent) return;
  FIsDocumentLevel = false;
  for (const auto& c : FPendingComments) collection->AddComment(c);
  FPendingComments.clear();
}

TYAMLParser::TValue TYAMLParser::ParseSequence(TYAMLCollection* parent, const String& tag) {
  // Created before its items because each item is given its parent on construction.
  Ref<TYAMLSequence> seq(New<TYAMLSequence>(parent, tag));
  AssignPendingCommentsToCollection(seq.get(), parent != nullptr);
  // The first dash sets the level. A dash at another level ends the loop and is left to the
  // caller, which may be the sequence around this one.
  const Integer level = FCurrentToken.IndentLevel;
  while (FCurrentToken.TokenKind == K::SequenceItem && FCurrentToken.IndentLevel == level) {
    const Integer dashLine = FCurrentToken.Line;
    NextToken();
    // Something stands on the dash's own line. Its line and indentation are noted for
    // ParseMapping, in case it is the first key of a mapping: content in column 3 gives an indent
    // of 2. An inner dash on the same line overwrites what the outer one noted.
    if (FCurrentToken.TokenKind != K::NewLine && FCurrentToken.TokenKind != K::Comment) {
      FItemLine = dashLine;
      FItemIndent = FCurrentToken.Column - 1;
    }
    SkipNewlines();
    // An item with nothing after its dash: what follows on a later line no deeper than the dash is not its
    // content (the next item, or a key of a mapping around the sequence).
    if (FCurrentToken.TokenKind == K::EOF_ ||
        (FCurrentToken.TokenKind == K::SequenceItem && FCurrentToken.IndentLevel <= level) ||
        (FCurrentToken.Line > dashLine && FCurrentToken.IndentLevel <= level))
      seq->AddParsed(TValue(New<TYAMLValue>(seq.get(), VT::vtNull, String(), String())));
    else
      seq->AddParsed(ParseValue(seq.get(), String()));
    // The next dash usually stands behind a line break and an Indent, which have to go before the
    // loop tests it.
    SkipLineBreaksAndOneIndent();
  }
  return seq;
}

TYAMLParser::TValue TYAMLParser::ParseSet(TYAMLCollection* parent, const String& tag) {
  Ref<TYAMLSet> set(New<TYAMLSet>(parent, tag));
  AssignPendingCommentsToCollection(set.get(), parent != nullptr);
  // As in ParseSequence, only "?" entries at the level of the first one belong to this set.
  const Integer level = FCurrentToken.IndentLevel;
  while (FCurrentToken.TokenKind == K::SetItem && FCurrentToken.IndentLevel == level) {
    NextToken();
    SkipNewlines();
    set->AddParsed(ParseValue(set.get(), String()));
    SkipLineBreaksAndOneIndent();
  }
  return set;
}

// Must run while the key is still the current token: the error then points at the key, and the
// text has not been moved out yet. Without dkError nothing is checked here and the repeated key
// goes on to the mapping. The cast requires that callers pass a TYAMLMapping.
void TYAMLParser::CheckDuplicate(TYAMLCollection* mapping, const String& key) {
  if (FOptions->GetDuplicateKeyBehavior() == TYAMLDuplicateKeyBehavior::dkError &&
      static_cast<TYAMLMapping*>(mapping)->Find(key) >= 0)
    RaiseParseError(u"duplicated mapping key : \"" + key + u"\"");
}

TYAMLParser::TValue TYAMLParser::ParseMapping(TYAMLCollection* parent, const String& tag) {
  Ref<TYAMLMapping> map(New<TYAMLMapping>(parent, tag));
  AssignPendingCommentsToCollection(map.get(), parent != nullptr);
  const Integer level = FCurrentToken.IndentLevel;
  // The first key of a mapping that starts on a sequence item's line is indented to where the item begins.
  bool first = true;
  // If "a" follows a dash and stands in column 3, this is 2. A next key at indent level 2 is then
  // a sibling and "a" gets null, while a key at level 4 is read as the value of "a".
  const Integer firstIndent = FCurrentToken.Line == FItemLine ? FItemIndent : level;
  // A key left of level ends this mapping and is picked up by the loop of a mapping further out.
  while (IsKeyStart() && FCurrentToken.IndentLevel >= level) {
    if (FJSONMode && FCurrentToken.TokenKind != K::QuotedString)
      RaiseParseError(u"Object keys must be quoted strings in JSON");
    CheckDuplicate(map.get(), FCurrentToken.Value);
    // The text is moved out, and level and column are read, before NextToken replaces the current
    // token.
    String key = std::move(FCurrentToken.Value);
    const Integer keyLevel = FCurrentToken.IndentLevel;
    const Integer keyColumn = FCurrentToken.Column;
    const Integer keyIndent = first ? firstIndent : keyLevel;
    first = false;
    NextToken();
    ExpectToken(K::Colon);
    SkipLineBreaksAndOneIndent();
    TValue value;
    // A dash left of a key that follows another item's dash is the next item of that sequence.
    const bool nextItem = FCurrentToken.TokenKind == K::SequenceItem && FCurrentToken.IndentLevel < keyColumn - 1 &&
                          FCurrentToken.IndentLevel <= keyLevel;
    // These are the cases of a key without a value. A dash in the key's own column does not count
    // as one: with "items:" in column 1 and a dash at level 0, 0 < 0 is false, so the sequence
    // becomes the value of "items". With "- a:" the key is in column 3, and a dash at level 0
    // starts the next item.
    if (FCurrentToken.TokenKind == K::EOF_ || nextItem || (IsKeyStart() && FCurrentToken.IndentLevel <= keyIndent))
      value = TValue(New<TYAMLValue>(map.get(), VT::vtNull, String(), String()));
    else
      value = ParseValue(map.get(), String());
    // The merge key is not stored as an entry; the mapping under it, often an alias, hands its
    // entries to this one.
    if (key == u"<<") {
      if (value->IsMapping()) map->MergeMapping(Ref<IYAMLMapping>(dynamic_cast<IYAMLMapping*>(value.get())));
    } else {
      map->Put(std::move(key), value);
    }
    SkipLineBreaksAndOneIndent();
  }
  return map;
}

TYAMLParser::TValue TYAMLParser::ParseFlowSequence(TYAMLCollection* parent, const String& tag) {
  Ref<TYAMLSequence> seq(New<TYAMLSequence>(parent, tag));
  AssignPendingCommentsToCollection(seq.get(), parent != nullptr);
  NextToken();  // '['
  SkipNewlines();
  // In YAML mode a comma here reaches ParseValue, which raises its general message.
  if (FJSONMode && FCurrentToken.TokenKind == K::Comma)
    RaiseParseError(u"Missing array element: array cannot start with comma in JSON");
  // An empty "[]" is finished by this match and skips the loop.
  if (!MatchToken(K::RBracket)) {
    for (;;) {
      SkipNewlines();
      if (FJSONMode && IsKeyStart())
        RaiseParseError(u"Invalid syntax: object key-value pairs are not allowed in JSON arrays");
      // In YAML mode an element may be a key with its value. "[a: 1, b: 2]" gives two mappings of
      // one key each, because the comma ends ParseMapping's loop.
      seq->AddParsed(ParseValue(seq.get(), String()));
      SkipNewlines();
      if (FCurrentToken.TokenKind == K::Comma) {
        NextToken();
        SkipNewlines();
        if (FJSONMode && FCurrentToken.TokenKind == K::Comma)
          RaiseParseError(u"Missing array element: consecutive commas are not allowed in JSON");
        // A bracket right after a comma closes the sequence in YAML mode and adds no null item; in
        // JSON mode it is an error.
        if (FCurrentToken.TokenKind == K::RBracket) {
          if (FJSONMode) RaiseParseError(u"Missing array element: trailing comma is not allowed in JSON");
          NextToken();
          break;
        }
        continue;
      }
      if (FCurrentToken.TokenKind == K::RBracket) {
        NextToken();
        break;
      }
      if (FCurrentToken.TokenKind == K::EOF_)
        RaiseParseError(u"Unexpected end of file in flow sequence (missing \"]\")");
      RaiseParseError(u"Expected \",\" or \"]\" in flow sequence");
    }
  }
  const Integer line = FLastTokenLine;
  if (FCurrentToken.TokenKind == K::Comment && FCurrentToken.Line == line) CheckForSameLineComment(seq.get(), line);
  // Only a flow collection at document level checks what follows. For a nested one, the next token
  // belongs to the collection around it.
  if (!parent) CheckAfterRootFlow(true);
  return seq;
}

TYAMLParser::TValue TYAMLParser::ParseFlowMapping(TYAMLCollection* parent, const String& tag) {
  // A "?" right after the brace marks a set. Nothing has been consumed yet, so ParseFlowSet starts
  // at the brace itself.
  if (!FJSONMode && FLexer.PeekTokenKind() == K::SetItem) return ParseFlowSet(parent, tag);
  Ref<TYAMLMapping> map(New<TYAMLMapping>(parent, tag));
  AssignPendingCommentsToCollection(map.get(), parent != nullptr);
  NextToken();  // '{'
  SkipNewlines();
  if (!MatchToken(K::RBrace)) {
    for (;;) {
      SkipNewlines();
      MatchToken(K::Indent);
      const K k = FCurrentToken.TokenKind;
      if (k == K::EOF_) RaiseParseError(u"Unexpected end of file in flow mapping (expected key)");
      if (k != K::Value && k != K::QuotedString) RaiseParseError(u"Expected key in flow mapping");
      if (FJSONMode && k != K::QuotedString) RaiseParseError(u"Object keys must be quoted strings in JSON");
      // Checked before the key is moved out of the token and before the value is read, so a
      // repeated key raises at its own place.
      CheckDuplicate(map.get(), FCurrentToken.Value);
      String key = std::move(FCurrentToken.Value);
      NextToken();
      ExpectToken(K::Colon);
      SkipNewlines();
      map->Put(std::move(key), ParseValue(map.get(), String()));
      if (FlowEntryEnds(u"Expected \",\" or \"}\" in flow mapping")) break;
    }
  }
  const Integer line = FLastTokenLine;
  if (FCurrentToken.TokenKind == K::Comment && FCurrentToken.Line == line) CheckForSameLineComment(map.get(), line);
  if (!parent) CheckAfterRootFlow(false);
  return map;
}

// Steps past the end of one entry. True means the closing brace has been consumed, false that
// another entry has to follow. After a comma, YAML mode also accepts the brace; in JSON mode it
// stays current, so "{"a": 1,}" raises in ParseFlowMapping where a key is expected.
bool TYAMLParser::FlowEntryEnds(const char16_t* error) {
  SkipNewlines();
  if (MatchToken(K::Comma)) {
    SkipNewlines();
    return !FJSONMode && MatchToken(K::RBrace);
  }
  if (MatchToken(K::RBrace)) return true;
  RaiseParseError(error);
}

// Reached only from ParseFlowMapping after it has seen "{" and "?", so there is no case for empty
// braces.
TYAMLParser::TValue TYAMLParser::ParseFlowSet(TYAMLCollection* parent, const String& tag) {
  Ref<TYAMLSet> set(New<TYAMLSet>(parent, tag));
  AssignPendingCommentsToCollection(set.get(), parent != nullptr);
  NextToken();  // '{'
  for (;;) {
    SkipNewlines();
    MatchToken(K::Indent);
    if (FCurrentToken.TokenKind == K::EOF_) RaiseParseError(u"Unexpected end of file in flow set (missing \"}\")");
    // Every entry needs its own "?", not just the first.
    if (!MatchToken(K::SetItem)) RaiseParseError(u"Expected \"?\" in flow set");
    SkipNewlines();
    // "? " right before a comma or the brace is an empty entry.
    if (FCurrentToken.TokenKind == K::Comma || FCurrentToken.TokenKind == K::RBrace)
      set->AddParsed(TValue(New<TYAMLValue>(set.get(), VT::vtNull, String(), String())));
    else
      set->AddParsed(ParseValue(set.get(), String()));
    if (FlowEntryEnds(u"Expected \",\" or \"}\" in flow set")) break;
  }
  const Integer line = FLastTokenLine;
  if (FCurrentToken.TokenKind == K::Comment && FCurrentToken.Line == line) CheckForSameLineComment(set.get(), line);
  if (!parent) CheckAfterRootFlow(false);
  return set;
}

// After a flow collection at document level, only a line break, a comment or the end of the text
// may follow; that token is left for the caller. The flag merely chooses between the bracket and
// brace wordings.
void TYAMLParser::CheckAfterRootFlow(bool bracket) {
  const K k = FCurrentToken.TokenKind;
  switch (k) {
    case K::EOF_:
    case K::NewLine:
    case K::Comment:
      return;
    case K::Value:
    case K::QuotedString:
      RaiseParseError(bracket ? u"Unexpected text after closing bracket" : u"Unexpected text after closing brace");
    case K::Comma:
      RaiseParseError(bracket ? u"Unexpected comma after closing bracket" : u"Unexpected comma after closing brace");
    case K::RBracket:
      RaiseParseError(u"Unexpected closing bracket \"]\" - no matching opening bracket");
    case K::RBrace:
      RaiseParseError(u"Unexpected closing brace \"}\" - no matching opening brace");
    default:
      RaiseParseError(String(bracket ? u"Unexpected token after closing bracket: " : u"Unexpected token after closing brace: ") +
                      YAMLTokenKindName(k));
  }
}

TYAMLParser::TValue TYAMLParser::ParseAnchoredValue(TYAMLCollection* parent, const String& tag) {
  // A copy, because NextToken replaces the token while the name is still needed.
  const String name = FCurrentToken.Value;
  auto raiseDefined = [&] { RaiseParseError(u"Anchor \"" + name + u"\" already defined"); };
  // This early test reports a repeated name at the anchor itself, before its value is read. Names
  // are unique within a document; ParseAll empties the map between documents.
  if (FAnchorMap.count(name)) raiseDefined();
  NextToken();
  // A tag written before the anchor is handed on to the value. Reading the value may register
  // further anchors, even one of the same name, which is why the name is looked up a second time.
  TValue value = ParseValue(parent, tag);
  // Registered only once the value is complete, so no value can contain itself.
  if (FAnchorMap.count(name)) raiseDefined();
  FAnchorMap.emplace(name, value);
  return value;
}

// Returns the stored value as it is, without the parent or tag of the place where the alias
// stands. An alias inside the value of its own anchor counts as undefined, since that anchor is
// not registered yet.
TYAMLParser::TValue TYAMLParser::ParseAlias() {
  auto it = FAnchorMap.find(FCurrentToken.Value);
  if (it == FAnchorMap.end()) RaiseParseError(u"Undefined alias \"" + FCurrentToken.Value + u"\"");
  TValue value = it->second;
  const Integer line = FCurrentToken.Line;
  NextToken();
  (void)line;
  return value;
}

// A tag passed in from outside is ignored, so of several tags in a row the innermost one counts.
TYAMLParser::TValue TYAMLParser::ParseTaggedValue(TYAMLCollection* parent, const String&) {
  const String tagText = FCurrentToken.Value;
  NextToken();
  SkipNewlines();
  const String tag = ResolveTag(tagText);
  TValue value = ParseValue(parent, tag);
  // The tag is compared as written, not in its resolved form. Any tag but "!!set" returns the
  // value unchanged, and so does a value that was read as a set already.
  if (!ParserSameIgnoreCase(tagText, u"!!set") || value->IsSet()) return value;
  if (value->IsMapping()) {
    auto* map = static_cast<TYAMLMapping*>(value.get());
    // The set is built from the keys alone: "!!set {a: 1, b: 2}" holds "a" and "b", and the values
    // are dropped.
    Ref<TYAMLSet> set(New<TYAMLSet>(parent, tag));
    for (Integer i = 0; i < map->GetCount(); ++i)
      set->AddParsed(TValue(New<TYAMLValue>(set.get(), VT::vtString, map->KeyAt(i), String())));
    return set;
  }
  if (value->IsSequence()) {
    auto* seq = static_cast<TYAMLSequence*>(value.get());
    // Each item goes in as its text, so the number 1 becomes the string "1".
    Ref<TYAMLSet> set(New<TYAMLSet>(parent, tag));
    for (Integer i = 0; i < seq->GetCount(); ++i)
      set->AddParsed(TValue(New<TYAMLValue>(set.get(), VT::vtString, seq->ItemAt(i)->AsString(), String())));
    return set;
  }
  RaiseParseError(u"Cannot apply !!set tag to scalar value");
}

// ---- directives and tags -----------------------------------------------------------------------------------

void TYAMLParser::InitializeDirectiveDefaults() {
  // Puts version 1.2 and the two standard handles in force. It has to run before each document's
  // directives are read, or those of the previous document would still apply.
  FYAMLVersion = TYAMLVersionDirective::YAML_1_2();
  FHasYAMLDirective = false;
  FTagDirectives.clear();
  FTagDirectives.emplace_back(New<TYAMLTagDirective>(u"!", u"!"));
  FTagDirectives.emplace_back(New<TYAMLTagDirective>(u"!!", ParserSecondaryPrefix));
}

// Leaves no handle at all, not even the standard ones, so ResolveTag returns tags as written until
// InitializeDirectiveDefaults runs or a TAG directive adds a handle. The version is kept.
void TYAMLParser::ClearDirectives() {
  FTagDirectives.clear();
  FHasYAMLDirective = false;
}

void TYAMLParser::ProcessDirective(const String& line) {
  // For "%TAG !e! x" the first space is at 4, so the name is the 3 characters after the mark,
  // "TAG", and the arguments are "!e! x". Directives with other names are ignored.
  const size_t space = line.find(u' ');
  const String name = line.substr(1, space == String::npos ? String::npos : space - 1);
  const String args = space == String::npos ? String() : String(ParserTrim(StringView(line).substr(space)));
  if (ParserSameIgnoreCase(name, u"YAML")) ParseYAMLDirective(args);
  else if (ParserSameIgnoreCase(name, u"TAG")) ParseTAGDirective(args);
}

void TYAMLParser::ParseYAMLDirective(const String& args) {
  if (FHasYAMLDirective) RaiseParseError(u"Multiple YAML directives are not allowed in the same document");
  // Splits at the first dot, so "1.2.3" leaves "2.3" as the minor part, which is no integer and
  // raises.
  const size_t dot = args.find(u'.');
  if (dot == String::npos) RaiseParseError(u"Invalid YAML directive format, expected \"major.minor\"");
  Integer major = 0, minor = 0;
  if (!TryStrToInt(args.substr(0, dot), major) || !TryStrToInt(args.substr(dot + 1), minor))
    RaiseParseError(u"Invalid YAML version numbers");
  const String text = IntToStr(major) + u"." + IntToStr(minor);
  if (major > 1)
    RaiseParseError(u"Unsupported YAML version " + text + u" - major version " + IntToStr(major) + u" not supported");
  Ref<IYAMLVersionDirective> version(New<TYAMLVersionDirective>(major, minor));
  // Major is at most 1 here. 0.x and 1.0 raise, 1.1 and 1.2 pass by the second half of the test,
  // and 1.3 or higher passes by the first.
  if ((major < 1 || minor <= 2) && !(major == 1 && (minor == 1 || minor == 2)))
    RaiseParseError(u"Incompatible YAML version " + text);
  FYAMLVersion = version;
  FHasYAMLDirective = true;
}

void TYAMLParser::ParseTAGDirective(const String& args) {
  if (args.empty()) RaiseParseError(u"TAG directive requires handle and prefix");
  std::vector<String> parts;
  String part;
  for (Char c : args) {
    if (c == u' ' || c == u'\t') {
      // Moving from a string leaves its content unspecified, so the clear below is needed before
      // the next part is collected.
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  // The last part has no blank behind it to push it. Parts after the second are ignored.
  if (!part.empty()) parts.push_back(part);
  if (parts.size() < 2) RaiseParseError(u"TAG directive requires both handle and prefix");
  const String& handle = parts[0];
  if (handle[0] != u'!') RaiseParseError(u"TAG handle must start with \"!\"");
  // A lone "!" and named handles such as "!e!" pass; "!e" raises.
  if (handle.size() > 1 && handle.back() != u'!') RaiseParseError(u"Named TAG handle must end with \"!\"");
  Ref<IYAMLTagDirective> entry(New<TYAMLTagDirective>(handle, parts[1]));
  // A handle declared again replaces its entry in place, so the list holds one entry per handle.
  for (auto& e : FTagDirectives)
    if (e->GetHandle() == handle) {
      e = entry;
      return;
    }
  FTagDirectives.push_back(entry);
}

String TYAMLParser::ResolveTag(const String& tag) {
  for (const auto& e : FTagDirectives) {
    const String h = e->GetHandle();
    if (tag.compare(0, h.size(), h) == 0) return e->GetPrefix() + tag.substr(h.size());
  }
  // A tag that begins with no known handle is passed on as written.
  return tag;
}

Ref<IYAMLTagInfo> TYAMLParser::CreateTagInfo(const String& tagText) {
  // Settled before the handles are looked at, since neither text names a type.
  if (tagText.empty() || tagText == u"?") return TYAMLTagInfoFactory::CreateUnresolvedTag(tagText);
  for (const auto& e : FTagDirectives) {
    const String h = e->GetHandle();
    if (tagText.compare(0, h.size(), h) != 0) continue;
    const String suffix = tagText.substr(h.size());
    if (h == u"!!") return TYAMLTagInfoFactory::CreateStandardTag(suffix);
    if (h == u"!") return TYAMLTagInfoFactory::CreateLocalTag(suffix);
    return TYAMLTagInfoFactory::CreateCustomTag(h, suffix, e->GetPrefix());
  }
  return TYAMLTagInfoFactory::ParseTag(tagText);
}

// ---- documents ---------------------------------------------------------------------------------------------

Ref<IYAMLDocument> TYAMLParser::MakeDocument(const Ref<IYAMLValue>& root) {
  // The document gets the version and handles in force at this moment, so this must be called
  // before they are reset for the next document.
  return Ref<IYAMLDocument>(New<TYAMLDocument>(root, FYAMLVersion, &FTagDirectives));
}

// Reads one document with its directives. Both "---" and "..." are optional. A directive is
// processed before NextToken because its text is in the current token.
Ref<IYAMLDocument> TYAMLParser::ParseDocument() {
  for (;;) {
    if (FCurrentToken.TokenKind == K::Directive) {
      ProcessDirective(FCurrentToken.Value);
      NextToken();
    } else if (FCurrentToken.TokenKind == K::NewLine || FCurrentToken.TokenKind == K::Comment) {
      SkipNewlines();
    } else {
      break;
    }
  }
  MatchToken(K::DocStart);
  SkipNewlines();
  // The null parent marks the document level and switches on the checks for a missing colon and
  // for text after a flow collection.
  TValue root = ParseValue(nullptr, String());
  MatchToken(K::DocEnd);
  return MakeDocument(Ref<IYAMLValue>(static_cast<IYAMLValue*>(root.get())));
}

Ref<IYAMLDocument> TYAMLParser::Parse() {
  try {
    InitializeDirectiveDefaults();
    for (;;) {
      if (FCurrentToken.TokenKind == K::Directive) {
        ProcessDirective(FCurrentToken.Value);
        NextToken();
      } else if (!MatchToken(K::NewLine)) {
        break;
      }
    }
    // Nothing but directives and line breaks gives a document with a null root. A text of comments
    // alone goes on to ParseDocument, where ParseValue meets the end and makes the null.
    if (FCurrentToken.TokenKind == K::EOF_) return MakeDocument(TYAMLValue::CreateNull());
    return ParseDocument();
  } catch (const EYAMLParseException&) {
    // This handler has to come first, since EYAMLParseException is itself an Exception. Parse
    // errors pass with their own place; other library exceptions become parse errors at the
    // current token.
    throw;
  } catch (const Exception&) {
    RaiseParseError(u"Unexpected parsing error");
  }
}

std::vector<Ref<IYAMLDocument>> TYAMLParser::ParseAll() {
  std::vector<Ref<IYAMLDocument>> docs;
  SkipNewlines();
  Integer number = 0;
  while (FCurrentToken.TokenKind != K::EOF_) {
    ++number;
    const Int64 before = FTokenCount;
    try {
      // The first document uses the defaults set by the constructor. Later ones start afresh, so
      // an alias cannot reach an anchor of an earlier document.
      if (number > 1) {
        FAnchorMap.clear();
        InitializeDirectiveDefaults();
      }
      SkipNewlines();
      while (FCurrentToken.TokenKind == K::Directive) {
        ProcessDirective(FCurrentToken.Value);
        NextToken();
        SkipNewlines();
      }
      if (FCurrentToken.TokenKind == K::EOF_) break;
      // Tells an empty document from no document: "---" followed by another "---", "..." or the
      // end adds a null root, while a "..." by itself adds nothing and is merely consumed.
      bool sawStart = false;
      if (MatchToken(K::DocStart)) {
        sawStart = true;
        SkipNewlines();
      }
      const K k = FCurrentToken.TokenKind;
      if (k != K::DocStart && k != K::DocEnd && k != K::EOF_) {
        TValue root = ParseValue(nullptr, String());
        docs.push_back(MakeDocument(Ref<IYAMLValue>(static_cast<IYAMLValue*>(root.get()))));
      } else if (sawStart) {
        docs.push_back(MakeDocument(TYAMLValue::CreateNull()));
        if (k == K::EOF_) break;
      }
      MatchToken(K::DocEnd);
      SkipNewlines();
      // A document that consumed nothing would repeat for ever.
      if (FTokenCount == before) RaiseParseError(u"Unexpected token in value context : " +
                                                 YAMLTokenKindName(FCurrentToken.TokenKind));
    } catch (const EYAMLParseException& e) {
      // Adds the number of the document while keeping line and column. The number counts turns of
      // the loop, so a turn that added no document counts as well.
      throw EYAMLParseException(u"Error in document " + IntToStr(number) + u": " + e.Message(), e.Line(), e.Column());
    }
  }
  // The result is never empty: text without a document yields one null document, made without
  // version or tag handles.
  if (docs.empty()) docs.push_back(Ref<IYAMLDocument>(New<TYAMLDocument>(TYAMLValue::CreateNull(), nullptr, nullptr)));
  return docs;
}

}  // namespace Kestrix
