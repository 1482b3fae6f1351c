/*
 * Turns the characters of an input reader into YAML or JSON tokens, one per call. NextToken and
 * PeekToken share a buffer of one token and otherwise go through ReadToken to ReadRawToken, which
 * settles indentation, picks the token kind from the current character and calls a Read helper for
 * the text. The helpers consume from the shared reader, so each starts where the last one stopped.
 * The indent stack, the flow depth and FInValueContext, which decides whether a colon ends plain
 * text, carry over from token to token. Bad input leaves as EYAMLParseException with the reader's
 * position.
 */
#include "Libraries/YAML/Kestrix.YAML.Lexer.h"

#include "Libraries/YAML/Kestrix.YAML.IO.h"
#include "Libraries/YAML/Kestrix.YAML.Utils.h"
#include "Libraries/YAML/Kestrix.YAML.h"

namespace Kestrix {

EYAMLParseException::EYAMLParseException(const String& message, Integer line, Integer column)
    : Exception(message + u" at line " + IntToStr(line) + u", column " + IntToStr(column)),
      FLine(line),
      FColumn(column) {}

// The kind is used as the index, so the table must follow the order of TYAMLTokenKind; a new kind
// needs its name at the same place.
String YAMLTokenKindName(TYAMLTokenKind kind) {
  static const char16_t* const names[] = {u"EOF",      u"NewLine",  u"Indent",       u"Key",       u"Value",
                                          u"SequenceItem", u"Colon", u"Comma",       u"LBracket",  u"RBracket",
                                          u"LBrace",   u"RBrace",   u"QuotedString", u"Literal",   u"Folded",
                                          u"Directive", u"DocStart", u"DocEnd",      u"Anchor",    u"Alias",
                                          u"Tag",      u"Comment",  u"SetItem"};
  return names[static_cast<size_t>(kind)];
}

namespace {
bool LexerIsLineBreak(Char c) { return c == u'\n' || c == u'\r'; }
bool LexerIsDigit(Char c) { return c >= u'0' && c <= u'9'; }
bool LexerIsIdent(Char c) { return TCharClassHelper::IsIdentifierChar(c); }
bool LexerIsHex(Char c) { return TYAMLCharUtils::IsHexidecimal(c); }

// Code points above 0xFFFF become a surrogate pair. For 0x1F600 the subtraction leaves 0xF600, its
// upper bits give 0xD800 + 0x3D = 0xD83D and its lower ten bits 0xDC00 + 0x200 = 0xDE00. Values
// beyond 0x10FFFF have no UTF-16 form and turn into a question mark.
void LexerAppendCodePoint(String& out, Cardinal cp) {
  if (cp > 0x10FFFF) {
    out += u'?';
  } else if (cp > 0xFFFF) {
    cp -= 0x10000;
    out += static_cast<Char>(0xD800 + (cp >> 10));
    out += static_cast<Char>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<Char>(cp);
  }
}

// Cuts everything up to and including the space character from both ends, so tabs, line breaks, #0
// and other control characters go as well.
String LexerTrim(const String& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}
}  // namespace

// FText is a second, non-owning pointer to the same reader and stays null unless that is a string
// reader. JSON mode is read from the options once, here; null options mean YAML. The indent stack
// starts with the base level 0, which is never popped.
TYAMLLexer::TYAMLLexer(const Ref<IInputReader>& reader, const Ref<IYAMLParserOptions>& options)
    : FReader(reader),
      FText(dynamic_cast<TStringInputReader*>(reader.get())),
      FOptions(options),
      FJSONMode(options && options->GetJSONMode()),
      FIndentStack{0} {
  FStringBuilder.reserve(1024);
}

// The class-qualified calls here and below bypass virtual dispatch on the string reader. Both
// branches move or read the same object, so mixing these helpers with direct calls on FReader
// keeps one common position.
inline bool TYAMLLexer::AtEnd() { return FText ? FText->TStringInputReader::GetIsEOF() : FReader->GetIsEOF(); }
inline Integer TYAMLLexer::Line() { return FText ? FText->TStringInputReader::GetLine() : FReader->GetLine(); }
inline Integer TYAMLLexer::Column() { return FText ? FText->TStringInputReader::GetColumn() : FReader->GetColumn(); }
inline Char TYAMLLexer::Cur() { return FText ? FText->TStringInputReader::GetCurrent() : FReader->GetCurrent(); }
inline Char TYAMLLexer::Peek(Integer distance) {
  return FText ? FText->TStringInputReader::Peek(distance) : FReader->Peek(distance);
}
inline Char TYAMLLexer::Advance() { return FText ? FText->TStringInputReader::Read() : FReader->Read(); }

// These report where the reader stands, not where a token starts. After PeekToken they already lie
// behind the peeked token, so IsAtEnd can be true while that token still waits.
Integer TYAMLLexer::GetLine() { return Line(); }
Integer TYAMLLexer::GetColumn() { return Column(); }
bool TYAMLLexer::IsAtEnd() { return AtEnd(); }
// Appends the run of characters before the first that stops it or breaks the line, in one move over a string
// reader; 0 for other readers, which go character by character.
template <class Stop>
size_t TYAMLLexer::TakeInLine(String& out, Stop stop) {
  // The 0 sends callers into their own loop over Advance, which must therefore accept the same
  // characters.
  if (!FText) return 0;
  const StringView rest = FText->Rest();
  size_t n = 0;
  while (n < rest.size() && !LexerIsLineBreak(rest[n]) && !stop(rest[n])) ++n;
  if (n > 0) {
    out.append(rest.data(), n);
    // AdvanceInLine adds the count to the column and leaves the line alone, which is right because
    // the run above stops before a line break.
    FText->AdvanceInLine(static_cast<Integer>(n));
  }
  return n;
}

// In JSON mode a #0 character ends the text even if the reader has more to give.
inline bool TYAMLLexer::AtJSONTextEnd() { return FJSONMode && !AtEnd() && Cur() == 0; }

void TYAMLLexer::Raise(const String& message) {
  throw EYAMLParseException(message, Line(), Column());
}

TYAMLToken TYAMLLexer::NextToken() {
  if (FHasPeekedToken) {
    FHasPeekedToken = false;
    // Moving the token out empties what an earlier PeekToken reference refers to, so callers must
    // not use that reference after NextToken.
    return std::move(FPeekedToken);
  }
  return ReadToken();
}

TYAMLToken TYAMLLexer::ReadToken() {
  TYAMLToken t = ReadRawToken();
  const TYAMLTokenKind k = t.TokenKind;
  // Remembers whether a lone dash may come next. After a line break, an indent or another dash it
  // opens a list item; after, say, a colon it does not. Peeked tokens pass through here once, when
  // they are read, so the flag matches the order in the text.
  FLineOpen = k == TYAMLTokenKind::NewLine || k == TYAMLTokenKind::Indent || k == TYAMLTokenKind::SequenceItem;
  return t;
}

const TYAMLToken& TYAMLLexer::PeekToken() {
  if (!FHasPeekedToken) {
    FPeekedToken = ReadToken();
    FHasPeekedToken = true;
  }
  return FPeekedToken;
}

void TYAMLLexer::PushIndentLevel(Integer level) {
  // The base level counts towards the limit. The check comes before the push, so a failure leaves
  // the stack as it was.
  if (static_cast<Integer>(FIndentStack.size()) >= MaxIndentLevels) Raise(u"Maximum nesting depth exceeded");
  FIndentStack.push_back(level);
}

Integer TYAMLLexer::PopIndentLevel() {
  if (FIndentStack.size() <= 1) Raise(u"Cannot pop base indent level");
  const Integer level = FIndentStack.back();
  FIndentStack.pop_back();
  return level;
}

void TYAMLLexer::SkipWhitespace() {
  while (!AtEnd() && IsWhitespace(Cur())) Advance();
}

Integer TYAMLLexer::SkipWhitespaceAndCalculateIndent() {
  Integer count = 0;
  while (!AtEnd()) {
    const Char c = Cur();
    if (c == u' ') {
      ++count;
    } else if (c == u'\t') {
      // This runs before it is known whether the line holds anything, so in YAML a leading tab
      // raises even on an otherwise empty line. In JSON a tab counts as two columns: two spaces
      // and a tab make 4.
      if (!FJSONMode) Raise(u"Tabs are not allowed for indentation in YAML");
      count += 2;
    } else {
      break;
    }
    Advance();
  }
  return count;
}

// Tells which characters end plain text. A colon ends a key, but once FInValueContext is set it
// belongs to the text, so the value 12:30 stays in one piece.
bool TYAMLLexer::IsPlainStop(Char c) const {
  switch (c) {
    case u'\n': case u'\r': case u'#': case u',': case u'[': case u']': case u'{': case u'}':
      return true;
    case u':':
      return !FInValueContext;
    case 0:
      return FJSONMode;
    default:
      return false;
  }
}

TYAMLToken TYAMLLexer::ReadRawToken() {
  for (;;) {
    TYAMLToken t;
    // Taken before any whitespace is skipped, so that an Indent token reports the start of its
    // line. Other tokens get their position again below, once their first character is reached.
    t.Line = Line();
    t.Column = Column();
    if (FFlowDepth > 0) {
      // Inside flow collections line breaks and indentation only separate tokens.
      while (!AtEnd() && (IsWhitespace(Cur()) || LexerIsLineBreak(Cur()))) {
        // A new line inside a flow collection may start with a key, whose colon has to end it
        // again.
        if (LexerIsLineBreak(Cur())) FInValueContext = false;
        Advance();
      }
      t.IndentLevel = FSequenceItemIndent != -1 ? FSequenceItemIndent : CurrentIndentLevel();
    } else if (Column() == 1 && !AtEnd()) {
      // The width of the indentation becomes the token's level. A deeper line pushes one level and
      // returns Indent at once; its content follows with the next call, when the column is no
      // longer 1.
      const Integer count = SkipWhitespaceAndCalculateIndent();
      t.IndentLevel = count;
      // A line of nothing but spaces opens no level.
      const bool blank = AtEnd() || LexerIsLineBreak(Cur()) || AtJSONTextEnd();
      if (!blank && count > CurrentIndentLevel()) {
        PushIndentLevel(count);
        t.TokenKind = TYAMLTokenKind::Indent;
        return t;
      }
      // A shallower line gives no token of its own; the parser sees it in IndentLevel. With levels
      // 0, 2, 4 and a line indented by 2, the 4 is dropped and 2 stays on top. The blank test
      // keeps empty lines inside a block from closing it.
      if (!blank)
        while (FIndentStack.size() > 1 && count < FIndentStack.back()) FIndentStack.pop_back();
    } else {
      // After a dash, the rest of the line takes the dash's column as its level, so in "  - name"
      // both the item and the name have level 2.
      t.IndentLevel = FSequenceItemIndent != -1 ? FSequenceItemIndent : CurrentIndentLevel();
      SkipWhitespace();
    }
    if (AtEnd() || AtJSONTextEnd()) {
      t.Line = Line();
      t.Column = Column();
      return t;
    }
    t.Line = Line();
    t.Column = Column();
    const Char c = Cur();
    const Char next = Peek(1);
    auto valueFloatOrNumber = [&] {
      t.TokenKind = TYAMLTokenKind::Value;
      // IsSpecialFloat looks ahead without consuming, so ReadNumber still finds the sign if the
      // test fails.
      t.Value = IsSpecialFloat() ? ReadSpecialFloat() : ReadNumber();
    };
    switch (c) {
      case u'\n':
      case u'\r':
        t.TokenKind = TYAMLTokenKind::NewLine;
        Advance();
        // CR LF makes a single NewLine token.
        if (c == u'\r' && !AtEnd() && Cur() == u'\n') Advance();
        // The level set by a dash and the value context both last until the end of the line.
        FSequenceItemIndent = -1;
        FInValueContext = false;
        return t;
      case u'!':
        t.TokenKind = TYAMLTokenKind::Tag;
        t.Value = ReadTag(t.Prefix);
        return t;
      case u'"':
        t.TokenKind = TYAMLTokenKind::QuotedString;
        t.Value = ReadDoubleQuotedString();
        return t;
      case u'\'':
        if (FJSONMode) Raise(u"Single-quoted strings are not valid in JSON");
        t.TokenKind = TYAMLTokenKind::QuotedString;
        t.Value = ReadSingleQuotedString();
        return t;
      case u'#':
        t.TokenKind = TYAMLTokenKind::Comment;
        t.Value = ReadComment();
        return t;
      case u'%':
        t.TokenKind = TYAMLTokenKind::Directive;
        t.Value = ReadDirective();
        return t;
      case u'&':
      case u'*':
        t.TokenKind = c == u'&' ? TYAMLTokenKind::Anchor : TYAMLTokenKind::Alias;
        Advance();
        t.Value = ReadAnchorOrAlias();
        // The name reader returns an empty string when no identifier character follows, and the
        // caller has to reject it because it knows which kind was meant.
        if (t.Value.empty()) Raise(c == u'&' ? u"Invalid anchor name" : u"Invalid alias name");
        return t;
      case u'+':
        valueFloatOrNumber();
        return t;
      case u',':
        t.TokenKind = TYAMLTokenKind::Comma;
        Advance();
        FInValueContext = false;
        return t;
      case u'-':
        // A dash alone on its line opens an item whose value follows below.
        if (IsWhitespace(next) || ((LexerIsLineBreak(next) || next == 0) && FLineOpen)) {
          t.TokenKind = TYAMLTokenKind::SequenceItem;
          // Nested dashes each set a new level: in "- - a" the first gives 0, the second 2, and
          // the text takes 2.
          t.IndentLevel = FSequenceItemIndent = Column() - 1;
          Advance();
          return t;
        }
        if (next == u'-' && Peek(2) == u'-') {
          t.TokenKind = TYAMLTokenKind::DocStart;
          FReader->Skip(3);
          return t;
        }
        valueFloatOrNumber();
        return t;
      case u'.':
        if (next == u'.' && Peek(2) == u'.') {
          t.TokenKind = TYAMLTokenKind::DocEnd;
          FReader->Skip(3);
          return t;
        }
        // ".5" is a number in YAML and an error in JSON. Other text with a leading dot leaves the
        // switch and is tried as a special float, then read as plain text.
        if (LexerIsDigit(next)) {
          if (FJSONMode) Raise(u"Decimal numbers must have a leading digit before the dot in JSON");
          t.TokenKind = TYAMLTokenKind::Value;
          t.Value = ReadNumber();
          return t;
        }
        break;
      case u':':
        t.TokenKind = TYAMLTokenKind::Colon;
        Advance();
        // From here a further colon is part of plain text until something below resets the flag,
        // such as a comma or a line break.
        FInValueContext = true;
        return t;
      case u'>':
        t.TokenKind = TYAMLTokenKind::Folded;
        t.Value = ReadFoldedScalar();
        return t;
      case u'|':
        t.TokenKind = TYAMLTokenKind::Literal;
        t.Value = ReadLiteralScalar();
        return t;
      case u'?':
        if (IsWhitespace(next) || LexerIsLineBreak(next)) {
          t.TokenKind = TYAMLTokenKind::SetItem;
          // A set's entries line up under its first "?", also where that one follows "- " or another "? ".
          t.IndentLevel = Column() - 1;
          Advance();
          return t;
        }
        t.TokenKind = TYAMLTokenKind::Value;
        t.Value = ReadUnquotedString();
        if (t.Value.empty()) continue;
        return t;
      case u'[':
      case u'{':
        t.TokenKind = c == u'[' ? TYAMLTokenKind::LBracket : TYAMLTokenKind::LBrace;
        Advance();
        // Any depth above 0 turns off NewLine and Indent tokens; both kinds of bracket share this
        // one counter.
        ++FFlowDepth;
        FInValueContext = false;
        return t;
      case u']':
      case u'}':
        t.TokenKind = c == u']' ? TYAMLTokenKind::RBracket : TYAMLTokenKind::RBrace;
        Advance();
        // The guard keeps an unmatched closing bracket from taking the depth below 0.
        if (FFlowDepth > 0) --FFlowDepth;
        if (c == u']') FInValueContext = false;
        return t;
      default:
        if (LexerIsDigit(c)) {
          t.TokenKind = TYAMLTokenKind::Value;
          // Must be asked before ReadNumber, which would stop seeing a date at the first dash and
          // treat the whole as plain text.
          t.Value = IsTimestampStart() ? ReadTimestamp() : ReadNumber();
          return t;
        }
        break;
    }
    t.TokenKind = TYAMLTokenKind::Value;
    if (IsSpecialFloat()) {
      t.Value = ReadSpecialFloat();
      return t;
    }
    // This consumes at least one character, since those that IsPlainStop refuses at the start have
    // been dealt with above. That is what lets the loop go round after an empty result without
    // standing still.
    t.Value = ReadUnquotedString();
    if (!t.Value.empty()) return t;
    // Only characters that trim away: read on.
  }
}

// The line break stays unread and becomes the next token outside flow collections; whitespace
// after the "#" is dropped.
String TYAMLLexer::ReadComment() {
  Advance();  // '#'
  SkipWhitespace();
  String text;
  while (!AtEnd() && !LexerIsLineBreak(Cur())) text += Advance();
  return text;
}

String TYAMLLexer::ReadDirective() {
  String text;
  while (!AtEnd() && !LexerIsLineBreak(Cur())) text += Advance();
  return text;
}

// Expects the backslash to be consumed and the reader to stand on the line break. The break and
// the next line's leading whitespace vanish, so "ab\" followed by a line "   cd" reads as "abcd".
void TYAMLLexer::SkipQuotedLineContinuation() {
  if (FJSONMode) Raise(u"Line continuation (backslash followed by newline) is not valid in JSON");
  const Char c = Advance();
  if (c == u'\r' && !AtEnd() && Cur() == u'\n') Advance();
  SkipWhitespace();
}

void TYAMLLexer::ReadHexDigits(Integer count, const String& message, Cardinal& value) {
  value = 0;
  for (Integer i = 0; i < count; ++i) {
    if (AtEnd() || !LexerIsHex(Cur())) Raise(message);
    const Char h = Advance();
    // Setting bit 0x20 turns A to F into a to f. For "1F" the value goes from 1 to 1 * 16 + 15 =
    // 31.
    value = value * 16 + static_cast<Cardinal>(h <= u'9' ? h - u'0' : (h | 0x20) - u'a' + 10);
  }
}

String TYAMLLexer::ReadDoubleQuotedString() {
  Advance();  // opening quotation mark
  // The builder is a member so that its capacity is reused from token to token. Returning the
  // reference copies the text, which keeps the result intact when the builder is cleared again.
  String& out = FStringBuilder;
  out.clear();
  for (;;) {
    if (AtEnd()) Raise(u"Unterminated quoted string");
    // After a run has been taken, the loop starts over to test for the end. A result of 0 means
    // that the current character needs handling of its own or that the reader is not a string
    // reader.
    if (TakeInLine(out, [](Char r) { return r == u'"' || r == u'\\'; })) continue;
    const Char c = Cur();
    if (c == u'"') {
      Advance();
      return out;
    }
    if (LexerIsLineBreak(c) && FJSONMode)
      Raise(u"Literal line breaks are not allowed in JSON strings. Use \\n for newlines.");
    // In YAML a literal line break also arrives here and is kept as it stands.
    if (c != u'\\') {
      out += Advance();
      continue;
    }
    Advance();  // backslash
    if (AtEnd()) Raise(u"Unterminated quoted string");
    const Char e = Cur();
    if (LexerIsLineBreak(e)) {
      SkipQuotedLineContinuation();
      continue;
    }
    Char simple = 0;
    // JSON accepts a subset of the escapes, so the switch records both whether a letter is known
    // and whether JSON allows it. The checks follow before the letter is consumed, so errors point
    // at it.
    bool jsonOk = true;
    bool known = true;
    switch (e) {
      case u'0': simple = 0; jsonOk = false; break;
      case u'a': simple = 7; jsonOk = false; break;
      case u'b': simple = 8; break;
      case u't': simple = 9; break;
      case u'n': simple = 10; break;
      case u'v': simple = 11; jsonOk = false; break;
      case u'f': simple = 12; break;
      case u'r': simple = 13; break;
      case u'e': simple = 0x1B; jsonOk = false; break;
      case u' ': simple = u' '; jsonOk = false; break;
      case u'"': simple = u'"'; break;
      case u'/': simple = u'/'; break;
      case u'\\': simple = u'\\'; break;
      case u'N': simple = 0x85; jsonOk = false; break;
      case u'_': simple = 0xA0; jsonOk = false; break;
      case u'L': simple = 0x2028; jsonOk = false; break;
      case u'P': simple = 0x2029; jsonOk = false; break;
      case u'x': jsonOk = false; break;
      case u'u': break;
      case u'U': jsonOk = false; break;
      default: known = false; break;
    }
    if (!known) Raise(String(u"Invalid escape sequence: \\") + e);
    if (FJSONMode && !jsonOk) {
      if (e == u'x') Raise(u"Invalid escape sequence in JSON: \\x is not supported");
      if (e == u'U') Raise(u"Invalid escape sequence in JSON: \\U is not supported, use \\u instead");
      Raise(String(u"Invalid escape sequence in JSON: \\") + e + u" is not supported");
    }
    Advance();
    Cardinal v = 0;
    if (e == u'x') {
      ReadHexDigits(2, u"Invalid hex escape sequence: \\x requires 2 hex digits", v);
      out += static_cast<Char>(v);
    } else if (e == u'u') {
      ReadHexDigits(4, u"Invalid Unicode escape sequence: \\u requires 4 hex digits", v);
      out += static_cast<Char>(v);
    } else if (e == u'U') {
      ReadHexDigits(8, u"Invalid Unicode escape sequence: \\U requires 8 hex digits", v);
      LexerAppendCodePoint(out, v);
    } else {
      out += simple;
    }
  }
}

String TYAMLLexer::ReadSingleQuotedString() {
  Advance();  // opening apostrophe
  String out;
  for (;;) {
    if (AtEnd()) Raise(u"Unterminated quoted string");
    const Char c = Cur();
    if (c == u'\'') {
      // Two apostrophes stand for one, so 'it''s' reads as it's. This has to be tested before the
      // single one is taken as the end.
      if (Peek(1) == u'\'') {
        FReader->Skip(2);
        out += u'\'';
        continue;
      }
      Advance();
      return out;
    }
    if (LexerIsLineBreak(c) && FJSONMode)
      Raise(u"Literal line breaks are not allowed in JSON strings. Use \\n for newlines.");
    // A backslash has a meaning here just before a line break; elsewhere it is an ordinary
    // character.
    if (c == u'\\' && LexerIsLineBreak(Peek(1))) {
      Advance();
      SkipQuotedLineContinuation();
      continue;
    }
    out += Advance();
  }
}

// With resetBuilder false the text continues what ReadNumber has already put into FStringBuilder,
// which is how "123abc" comes out whole. Trimming makes a new string, so the builder can be
// reused.
String TYAMLLexer::ReadUnquotedString(bool resetBuilder) {
  if (resetBuilder) FStringBuilder.clear();
  TakeInLine(FStringBuilder, [this](Char r) { return IsPlainStop(r); });
  while (!AtEnd() && !IsPlainStop(Cur())) FStringBuilder += Advance();
  return LexerTrim(FStringBuilder);
}

String TYAMLLexer::ReadNumber() {
  String& text = FStringBuilder;
  text.clear();
  // The sign stays in the text; the result is the number as written, not a converted value.
  if (Cur() == u'-' || Cur() == u'+') text += Advance();
  if (!AtEnd() && Cur() == u'0') {
    text += Advance();
    const Char p = Cur();
    const Char lower = static_cast<Char>(p | 0x20);
    if (!AtEnd() && (lower == u'b' || lower == u'o' || lower == u'x')) {
      // JSON has no prefixed numbers. The "0" already in the builder is kept and the rest is read
      // as plain text, so 0x1F comes back whole.
      if (FJSONMode) return ReadUnquotedString(false);
      text += Advance();
      while (!AtEnd() && (lower == u'x' ? LexerIsHex(Cur())
                            : lower == u'o' ? TCharClassHelper::IsOctalDigit(Cur())
                                            : TCharClassHelper::IsBinaryDigit(Cur())))
        text += Advance();
      // Prefixed numbers have neither fraction nor exponent, but still need the check for trailing
      // text: 0xZZ collects "0x" and is then completed as plain text.
      goto done;
    }
    if (FJSONMode && !AtEnd() && LexerIsDigit(Cur())) Raise(u"Numbers with leading zeros are not valid in JSON");
  }
  while (!AtEnd() && (LexerIsDigit(Cur()) || Cur() == u'_')) {
    const Char d = Advance();
    // Underscores group digits and are left out: 1_000 gives 1000.
    if (d != u'_') text += d;
  }
  if (!AtEnd() && Cur() == u'.') {
    text += Advance();
    while (!AtEnd() && LexerIsDigit(Cur())) text += Advance();
    // A second dot means this is no number: 1.2.3 is returned whole as plain text.
    if (!AtEnd() && Cur() == u'.') return ReadUnquotedString(false);
  }
  if (!AtEnd() && (Cur() == u'e' || Cur() == u'E')) {
    text += Advance();
    if (!AtEnd() && (Cur() == u'+' || Cur() == u'-')) text += Advance();
    if (FJSONMode && (AtEnd() || !LexerIsDigit(Cur())))
      Raise(u"Invalid number format in JSON: exponent must have at least one digit after e/E");
    while (!AtEnd() && LexerIsDigit(Cur())) text += Advance();
  }
done:
  // A plain scalar that merely starts like a number stays whole ("123abc", "12:30" as a value).
  if (!FJSONMode && !AtEnd() && !IsWhitespace(Cur()) && !IsPlainStop(Cur())) return ReadUnquotedString(false);
  return text;
}

String TYAMLLexer::ReadAnchorOrAlias() {
  String name;
  while (!AtEnd() && LexerIsIdent(Cur())) name += Advance();
  return name;
}

// Accepts the forms !<...>, !!name, !handle!name and !name, and returns the text with its
// exclamation marks. Just the handle form sets prefix: !e!point gives the prefix "e" and the value
// "!e!point".
String TYAMLLexer::ReadTag(String& prefix) {
  Advance();  // '!'
  String text = u"!";
  if (Cur() == u'<' && !AtEnd()) {
    while (!AtEnd() && !LexerIsLineBreak(Cur())) {
      const Char c = Advance();
      text += c;
      if (c == u'>') break;
    }
    return text;
  }
  if (Cur() == u'!' && !AtEnd()) {
    text += Advance();
    const size_t before = text.size();
    while (!AtEnd() && LexerIsIdent(Cur())) text += Advance();
    if (text.size() == before) Raise(u"Invalid tag name");
    return text;
  }
  // Whether this is a handle or the tag's own name shows when the next character is known: another
  // "!" makes it a handle.
  String name;
  while (!AtEnd() && LexerIsIdent(Cur())) name += Advance();
  if (!AtEnd() && Cur() == u'!') {
    Advance();
    String rest;
    while (!AtEnd() && LexerIsIdent(Cur())) rest += Advance();
    if (rest.empty()) Raise(u"Invalid tag name");
    prefix = name;
    return u"!" + name + u"!" + rest;
  }
  if (name.empty()) Raise(u"Invalid tag name");
  return text + name;
}

// Four digits and a dash are enough: 2024-01-15 qualifies, 12345 does not.
bool TYAMLLexer::IsTimestampStart() {
  return LexerIsDigit(Cur()) && LexerIsDigit(Peek(1)) && LexerIsDigit(Peek(2)) && LexerIsDigit(Peek(3)) &&
         Peek(4) == u'-';
}

String TYAMLLexer::ReadTimestamp() {
  String text;
  auto collect = [&] {
    while (!AtEnd()) {
      const Char c = Cur();
      // A colon ends the text when whitespace, a line break or nothing follows. So 10:30:00 stays
      // whole, while a date used as a key stops before its colon.
      if (c == 0 || c == u'\t' || LexerIsLineBreak(c) || c == u' ' || c == u'#' || c == u',' || c == u'[' ||
          c == u']' || c == u'{' || c == u'}' || (c == u':' && (IsWhitespace(Peek(1)) || LexerIsLineBreak(Peek(1)) || Peek(1) == 0)))
        break;
      text += Advance();
    }
  };
  collect();
  // A space may part date and time. The look ahead joins the next word if it starts with a digit
  // and has a colon within ten characters and before the next space. "2024-01-15 10:30:00" is
  // therefore one value, while in "2024-01-15 10 items" the date ends at the space.
  if (!AtEnd() && Cur() == u' ' && LexerIsDigit(Peek(1))) {
    bool hasColon = false;
    for (Integer i = 1; i <= 10; ++i) {
      const Char c = Peek(i);
      if (c == 0 || c == u' ' || LexerIsLineBreak(c)) break;
      if (c == u':') {
        hasColon = true;
        break;
      }
    }
    if (hasColon) {
      text += Advance();
      collect();
    }
  }
  return LexerTrim(text);
}

// Decides by Peek alone, so the reader stays where it is. For "-.inf" the sign moves i to 1, the
// dot is at 1, the word at 2 to 4 and the character behind it at 5. That last one must not
// continue a name, which rules out ".info".
bool TYAMLLexer::IsSpecialFloat() {
  Integer i = 0;
  if (Peek(0) == u'+' || Peek(0) == u'-') ++i;
  if (Peek(i) != u'.') return false;
  String word;
  for (Integer k = 1; k <= 3; ++k) word += Peek(i + k);
  static const char16_t* const words[] = {u"nan", u"NaN", u"NAN", u"inf", u"Inf", u"INF"};
  bool match = false;
  for (auto* w : words) match = match || word == w;
  if (!match) return false;
  const Char after = Peek(i + 4);
  return !(TCharClassHelper::IsAlphaNumeric(after) || after == u'_');
}

// Expects IsSpecialFloat to have said yes: it takes an optional sign and four characters without
// looking at them.
String TYAMLLexer::ReadSpecialFloat() {
  String text;
  if (Cur() == u'+' || Cur() == u'-') text += Advance();
  for (int k = 0; k < 4; ++k) text += Advance();
  return text;
}

// Reads the header and then whole lines, until one with text is indented less than the block.
// Literal lines are kept one by one; folded ones are joined. The chomp sign is handed back for
// LexerChomp to apply.
void TYAMLLexer::ReadBlockLines(bool folded, std::vector<String>& lines, Char& chomp) {
  Advance();  // indicator
  Integer explicitIndent = 0;
  chomp = 0;
  while (!AtEnd() && !LexerIsLineBreak(Cur())) {
    const Char c = Cur();
    // The sign and the digit may come in either order, as in "|2-" or "|-2".
    if (c == u'-' || c == u'+') {
      chomp = c;
    } else if (c >= u'1' && c <= u'9') {
      explicitIndent = c - u'0';
    } else if (!IsWhitespace(c)) {
      break;
    }
    Advance();
  }
  while (!AtEnd() && !LexerIsLineBreak(Cur())) Advance();  // a comment
  // The line break and the empty lines right after it.
  auto skipBreak = [&] {
    const Char c = Advance();
    if (c == u'\r' && !AtEnd() && Cur() == u'\n') Advance();
  };
  if (!AtEnd()) skipBreak();
  while (!AtEnd() && LexerIsLineBreak(Cur())) skipBreak();
  Integer blockIndent = -1;
  bool inRun = false;  // folding: the last line is an open run at the block's indentation
  while (!AtEnd()) {
    // The spaces must be counted before it is clear whether the line still belongs to the block,
    // so the way back is kept open.
    FReader->SavePosition();
    Integer spaces = 0;
    while (!AtEnd() && Cur() == u' ') {
      ++spaces;
      Advance();
    }
    const bool blank = AtEnd() || LexerIsLineBreak(Cur());
    if (!blank) {
      if (blockIndent < 0) {
        // Without a digit in the header, the first line with text sets the indentation for the
        // whole block.
        blockIndent = explicitIndent > 0 ? explicitIndent : spaces;
      } else if (spaces < blockIndent) {
        // Back at column 1, ReadRawToken measures this line's indentation itself and can close
        // levels.
        FReader->RestorePosition();
        FInValueContext = false;
        return;
      }
    }
    // Has to happen before the next round: the stream reader throws on a second save and keeps its
    // buffer growing while a position is held.
    FReader->ClearSavedPosition();
    String text;
    while (!AtEnd() && !LexerIsLineBreak(Cur())) text += Advance();
    if (!AtEnd()) skipBreak();
    if (blank) {
      // Folding: a blank line only ends the run.
      if (folded) inRun = false;
      else lines.emplace_back();
      continue;
    }
    // Indentation beyond the block's own is part of the text: with a block at 2, a line with 4
    // spaces keeps 2 of them.
    const Integer extra = spaces > blockIndent ? spaces - blockIndent : 0;
    if (!folded) {
      lines.push_back(String(static_cast<size_t>(extra), u' ') + text);
    } else if (extra > 0) {
      // When folding, a deeper line stands alone and also ends the run. With a block at 2, the
      // lines "a", "b", a deeper "c" and "d" become "a b", "  c" and "d".
      lines.push_back(String(static_cast<size_t>(extra), u' ') + text);
      inRun = false;
    } else if (inRun) {
      lines.back() += u' ' + LexerTrim(text);
    } else {
      lines.push_back(LexerTrim(text));
      inRun = true;
    }
  }
  FInValueContext = false;
}

namespace {
// Joins the lines with CR LF, whatever breaks the input used. The lines "a", "b" and an empty one
// give "a", "b" and one final break by default, no final break with "-", and two breaks after "b"
// with "+", which keeps the empty line.
String LexerChomp(std::vector<String>& lines, Char chomp) {
  String out;
  if (chomp == u'+') {
    for (auto& l : lines) out += l + u"\r\n";
    return out;
  }
  if (chomp == u'-') {
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
  } else {
    while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += u"\r\n";
    out += lines[i];
  }
  if (chomp != u'-') out += u"\r\n";
  return out;
}
}  // namespace

String TYAMLLexer::ReadLiteralScalar() {
  std::vector<String> lines;
  Char chomp = 0;
  ReadBlockLines(false, lines, chomp);
  return LexerChomp(lines, chomp);
}

String TYAMLLexer::ReadFoldedScalar() {
  std::vector<String> lines;
  Char chomp = 0;
  ReadBlockLines(true, lines, chomp);
  return LexerChomp(lines, chomp);
}

}  // namespace Kestrix
