/*
 * Cuts VBScript text into tokens, one for each ReadToken call, which picks a reader by the first
 * character after the blanks. The readers move the offset past what they accept, then make a token
 * of the kind found; broken text comes out as kinds such as tkUnterminatedString or tkInvalidChar.
 * Offsets are 1-based, so chars[offset - 1] is the current character and an offset above Length()
 * means the end. FLast carries the kind of the previous token between calls, because a word after
 * a dot is a name even when it spells a keyword or "rem".
 */
#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Lexer.h"

#include <unicode/uchar.h>

namespace Kestrix {

using VK = TVBTokenKind;

namespace {

struct TVBKeywordEntry {
  StringView Word;  // lower case
  VK Kind;
  // A literal with static storage, so the pointer VBScriptKeywordText hands out stays valid.
  const char16_t* Text;
};

// Words must be lower case, since VBScriptKeyword folds its input before comparing. "rem" is
// absent because ReadWord turns it into a comment; words such as "step", "preserve" and "explicit"
// are absent too and come out as tkIdentifier.
constexpr TVBKeywordEntry kVBKeywords[] = {
    {u"and", VK::kwAnd, u"And"},         {u"byref", VK::kwByRef, u"ByRef"},
    {u"byval", VK::kwByVal, u"ByVal"},   {u"call", VK::kwCall, u"Call"},
    {u"case", VK::kwCase, u"Case"},      {u"class", VK::kwClass, u"Class"},
    {u"const", VK::kwConst, u"Const"},   {u"dim", VK::kwDim, u"Dim"},
    {u"do", VK::kwDo, u"Do"},            {u"each", VK::kwEach, u"Each"},
    {u"else", VK::kwElse, u"Else"},      {u"elseif", VK::kwElseIf, u"ElseIf"},
    {u"empty", VK::kwEmpty, u"Empty"},   {u"end", VK::kwEnd, u"End"},
    {u"eqv", VK::kwEqv, u"Eqv"},         {u"erase", VK::kwErase, u"Erase"},
    {u"exit", VK::kwExit, u"Exit"},      {u"false", VK::kwFalse, u"False"},
    {u"for", VK::kwFor, u"For"},         {u"function", VK::kwFunction, u"Function"},
    {u"if", VK::kwIf, u"If"},            {u"imp", VK::kwImp, u"Imp"},
    {u"in", VK::kwIn, u"In"},            {u"is", VK::kwIs, u"Is"},
    {u"let", VK::kwLet, u"Let"},         {u"loop", VK::kwLoop, u"Loop"},
    {u"me", VK::kwMe, u"Me"},            {u"mod", VK::kwMod, u"Mod"},
    {u"new", VK::kwNew, u"New"},         {u"next", VK::kwNext, u"Next"},
    {u"not", VK::kwNot, u"Not"},         {u"nothing", VK::kwNothing, u"Nothing"},
    {u"null", VK::kwNull, u"Null"},      {u"on", VK::kwOn, u"On"},
    {u"option", VK::kwOption, u"Option"}, {u"or", VK::kwOr, u"Or"},
    {u"private", VK::kwPrivate, u"Private"}, {u"property", VK::kwProperty, u"Property"},
    {u"public", VK::kwPublic, u"Public"}, {u"redim", VK::kwReDim, u"ReDim"},
    {u"select", VK::kwSelect, u"Select"}, {u"set", VK::kwSet, u"Set"},
    {u"stop", VK::kwStop, u"Stop"},      {u"sub", VK::kwSub, u"Sub"},
    {u"then", VK::kwThen, u"Then"},      {u"to", VK::kwTo, u"To"},
    {u"true", VK::kwTrue, u"True"},      {u"until", VK::kwUntil, u"Until"},
    {u"wend", VK::kwWend, u"Wend"},      {u"while", VK::kwWhile, u"While"},
    {u"with", VK::kwWith, u"With"},      {u"xor", VK::kwXor, u"Xor"},
};

bool IsVBDigit(Char c) { return c >= u'0' && c <= u'9'; }
bool IsVBHexDigit(Char c) { return IsVBDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool IsVBLineEnd(Char c) { return c == 13 || c == 10; }

}  // namespace

// Tests one UTF-16 unit. Surrogates are refused because half a pair is no character to classify,
// so letters outside the basic plane can't be part of a name. Digits and "_" aren't letters:
// ReadWord takes them only after the first character.
bool IsVBScriptLetter(Char c) {
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) return true;
  return c >= 0x80 && (c < 0xD800 || c > 0xDFFF) && u_isalpha(c);
}

TVBTokenKind VBScriptKeyword(StringView word) {
  // The table's words run from 2 ("do") to 8 characters ("function"). The upper limit also
  // protects the buffer below, so a longer keyword needs both raised.
  if (word.size() < 2 || word.size() > 8) return VK::tkIdentifier;
  char16_t lower[8];
  for (size_t i = 0; i < word.size(); ++i) {
    const Char c = word[i];
    // Table words are plain ASCII, so one other character settles it.
    if (c >= 0x80) return VK::tkIdentifier;
    lower[i] = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  }
  const StringView key(lower, word.size());
  for (const auto& k : kVBKeywords)
    if (k.Word == key) return k.Kind;
  return VK::tkIdentifier;
}

// Gives nullptr for a kind that has no table entry, such as tkIdentifier.
const char16_t* VBScriptKeywordText(TVBTokenKind kind) {
  for (const auto& k : kVBKeywords)
    if (k.Kind == kind) return k.Text;
  return nullptr;
}

TVBScriptLexer::Token TVBScriptLexer::ReadToken() {
  while (PeekChar() == u' ' || PeekChar() == 9) {
    if (Offset() > Length()) break;
    ReadChar();
    // Moves the token's start along, so that leading blanks don't become part of it.
    IncTokenStart();
  }
  const VK last = FLast;
  Token token;
  const Char c = PeekChar();
  // A zero character inside the text isn't the end; it falls through to the switch and becomes
  // tkInvalidChar.
  if (c == 0 && Offset() > Length()) {
    token = CreateToken(VK::tkEOF, false, u"end of script");
  } else if (c == 13 || c == 10) {
    ReadChar();
    // CR LF makes one tkNewLine; a lone CR or LF makes one as well.
    if (c == 13 && PeekChar() == 10) ReadChar();
    token = CreateToken(VK::tkNewLine, true);
  } else if (IsVBScriptLetter(c)) {
    token = ReadWord();
    // After "." every word is a member name, keywords too.
    if (last == VK::tkDot && token.Kind != VK::tkIdentifier) token.Kind = VK::tkIdentifier;
  } else if (IsVBDigit(c) || (c == u'.' && IsVBDigit(Offset() < Length() ? Chars()[Offset()] : Char(0)))) {
    // A dot directly before a digit starts a number, so ".5" is one tkFloat and not tkDot followed
    // by 5.
    token = ReadNumber();
  } else {
    switch (c) {
      case u'\'':
        SkipToLineEnd();
        token = CreateToken(VK::tkComment, false);
        break;
      case u'"':
        token = ReadString();
        break;
      case u'#':
        token = ReadDate();
        break;
      case u'&':
        token = ReadAmpersand();
        break;
      case u'[': {
        ReadChar();
        while (PeekChar() != u']' && !IsVBLineEnd(PeekChar()) && Offset() <= Length()) ReadChar();
        // Whatever stands before "]" on the same line is accepted, even nothing, as in "[]". An
        // unclosed name stops before the line end, which then makes its own tkNewLine.
        if (PeekChar() == u']') {
          ReadChar();
          token = CreateToken(VK::tkBracketName, false);
        } else {
          token = CreateToken(VK::tkUnterminatedBracket, false);
        }
        break;
      }
      case u'_': {
        // " _" and a line end: the statement goes on on the next line.
        Integer at = Offset() + 1;
        while (at <= Length() && (Chars()[at - 1] == u' ' || Chars()[at - 1] == 9)) ++at;
        if (at <= Length() && IsVBLineEnd(Chars()[at - 1])) {
          // Goes to the line end itself, past blanks after the underscore, and takes CR LF as one.
          // No tkNewLine results, so the statement isn't cut.
          SetOffset(at);
          const Char end = ReadChar();
          if (end == 13 && PeekChar() == 10) ReadChar();
          LineBreakInToken();
          token = CreateToken(VK::tkContinuation, false);
          return token;  // the token before it stays the last for "." rules
        }
        ReadChar();
        token = CreateToken(VK::tkInvalidChar, false);
        break;
      }
      case u'<':
        // The second character must follow directly: "< >" gives tkLt and tkGt, and "=<" gives
        // tkEq and tkLt.
        ReadChar();
        if (PeekChar() == u'>') {
          ReadChar();
          token = CreateToken(VK::tkNe, false);
        } else if (PeekChar() == u'=') {
          ReadChar();
          token = CreateToken(VK::tkLe, false);
        } else {
          token = CreateToken(VK::tkLt, false);
        }
        break;
      case u'>':
        ReadChar();
        if (PeekChar() == u'=') {
          ReadChar();
          token = CreateToken(VK::tkGe, false);
        } else {
          token = CreateToken(VK::tkGt, false);
        }
        break;
      default: {
        VK kind = VK::tkInvalidChar;
        switch (c) {
          case u'(': kind = VK::tkLParen; break;
          case u')': kind = VK::tkRParen; break;
          case u',': kind = VK::tkComma; break;
          case u'.': kind = VK::tkDot; break;
          case u':': kind = VK::tkColon; break;
          case u'+': kind = VK::tkPlus; break;
          case u'-': kind = VK::tkMinus; break;
          case u'*': kind = VK::tkStar; break;
          case u'/': kind = VK::tkSlash; break;
          case u'\\': kind = VK::tkBackslash; break;
          case u'^': kind = VK::tkCaret; break;
          case u'=': kind = VK::tkEq; break;
          default: break;
        }
        // Consumes the character even when it is unknown; otherwise the next call would meet it
        // again and never advance.
        ReadChar();
        token = CreateToken(kind, false);
        break;
      }
    }
  }
  // Newlines and comments count here as well, so a dot at the end of a line doesn't turn the next
  // line's first word into a member name.
  FLast = token.Kind;
  return token;
}

// Stops on the line end without taking it, so a comment is still followed by tkNewLine.
void TVBScriptLexer::SkipToLineEnd() {
  const Char* chars = Chars();
  Integer offset = Offset();
  const Integer length = Length();
  while (offset <= length && !IsVBLineEnd(chars[offset - 1])) ++offset;
  SetOffset(offset);
}

TVBScriptLexer::Token TVBScriptLexer::ReadWord() {
  const Char* chars = Chars();
  const Integer start = Offset();
  // The caller has already checked the first character.
  Integer offset = start + 1;
  const Integer length = Length();
  while (offset <= length) {
    const Char c = chars[offset - 1];
    if (!(IsVBScriptLetter(c) || IsVBDigit(c) || c == u'_')) break;
    ++offset;
  }
  SetOffset(offset);
  // For "Dim x" at start 1 the loop stops at offset 4, giving 3 characters from chars + 0.
  const StringView word(chars + start - 1, static_cast<size_t>(offset - start));
  // Only the whole word counts: "remark" stays an identifier, and so does "rem" after a dot.
  if (FLast != VK::tkDot && word.size() == 3 && SameText(word, u"rem")) {
    SkipToLineEnd();
    return CreateToken(VK::tkComment, false);
  }
  return CreateToken(VBScriptKeyword(word), false);
}

TVBScriptLexer::Token TVBScriptLexer::ReadNumber() {
  bool isFloat = false;
  while (IsVBDigit(PeekChar())) ReadChar();
  if (PeekChar() == u'.') {
    isFloat = true;
    ReadChar();
    while (IsVBDigit(PeekChar())) ReadChar();
  }
  if (PeekChar() == u'e' || PeekChar() == u'E') {
    const Char* chars = Chars();
    Integer at = Offset() + 1;
    if (at <= Length() && (chars[at - 1] == u'+' || chars[at - 1] == u'-')) ++at;
    // The exponent is taken only if a digit follows it, after an optional sign. "1e+5" is one
    // tkFloat, while "1e" gives tkInteger for "1" and leaves "e" to be read as a word.
    if (at <= Length() && IsVBDigit(chars[at - 1])) {
      while (at <= Length() && IsVBDigit(chars[at - 1])) ++at;
      SetOffset(at);
      isFloat = true;
    }
  }
  return CreateToken(isFloat ? VK::tkFloat : VK::tkInteger, false);
}

TVBScriptLexer::Token TVBScriptLexer::ReadString() {
  ReadChar();
  const Char* chars = Chars();
  Integer offset = Offset();
  const Integer length = Length();
  for (;;) {
    // A string can't span lines. The line end is left in place for the next token.
    if (offset > length || IsVBLineEnd(chars[offset - 1])) {
      SetOffset(offset);
      return CreateToken(VK::tkUnterminatedString, false);
    }
    if (chars[offset - 1] == u'"') {
      // A doubled quote is part of the string and both are stepped over. In "a""b" (6 characters)
      // the pair at 3 and 4 moves offset to 5, and the quote at 6 closes the string.
      if (offset + 1 <= length && chars[offset] == u'"') {
        offset += 2;
        continue;
      }
      SetOffset(offset + 1);
      return CreateToken(VK::tkString, false);
    }
    ++offset;
  }
}

// Looks ahead for a closing "#" on the same line without checking what lies between. If there is
// none, just the "#" is consumed as tkInvalidChar and the rest of the line is lexed normally.
TVBScriptLexer::Token TVBScriptLexer::ReadDate() {
  const Char* chars = Chars();
  Integer offset = Offset() + 1;
  while (offset <= Length() && chars[offset - 1] != u'#' && !IsVBLineEnd(chars[offset - 1])) ++offset;
  if (offset <= Length() && chars[offset - 1] == u'#') {
    SetOffset(offset + 1);
    return CreateToken(VK::tkDate, false);
  }
  ReadChar();
  return CreateToken(VK::tkInvalidChar, false);
}

// Decides between the concatenation operator and a hex or octal literal by the next character
// alone. "a&hello" therefore yields a, the tkHex "&he" and the word "llo"; a blank after "&" keeps
// it an operator.
TVBScriptLexer::Token TVBScriptLexer::ReadAmpersand() {
  ReadChar();
  const Char next = PeekChar();
  if (next == u'h' || next == u'H') {
    ReadChar();
    while (IsVBHexDigit(PeekChar())) ReadChar();
    // A closing "&" belongs to the literal, so "&hFF&" is one token.
    if (PeekChar() == u'&') ReadChar();
    return CreateToken(VK::tkHex, false);
  }
  if (next == u'o' || next == u'O' || (next >= u'0' && next <= u'7')) {
    // The "o" is optional: "&17" and "&o17" are both tkOctal, but "&8" is tkAmp followed by a
    // number.
    if (!IsVBDigit(next)) ReadChar();
    while (PeekChar() >= u'0' && PeekChar() <= u'7') ReadChar();
    if (PeekChar() == u'&') ReadChar();
    return CreateToken(VK::tkOctal, false);
  }
  return CreateToken(VK::tkAmp, false);
}

}  // namespace Kestrix
