/*
 * Cuts the project text into tokens, the first character of each deciding its kind; whatever is
 * not a blank, a line end, a sign or a quoted text is a word, checked against the keyword table.
 * The words "beginscript" and "endscript" switch a mode kept between calls, in which a quote is
 * ordinary text, so a lone quote in a script cannot swallow its end. Script blocks can also be
 * read as whole lines, past the tokens but from the same offset.
 */
#include "Core/DSL/Kestrix.Core.DSL.Lexer.h"

namespace Kestrix {

using TK = TDSLTokenKind;

TDSLTokenKind GetKeyword(StringView word, bool allowProject) {
  // The table is fixed; comparing ignoring ASCII case is the look-up of the lower-cased word.
  static constexpr struct {
    StringView Word;
    TK Kind;
  } keywords[] = {{u"project", TK::tkProject},
                  {u"begin", TK::tkBegin},
                  {u"beginscript", TK::tkBeginScript},
                  {u"end", TK::tkEnd},
                  {u"endscript", TK::tkEndScript}};
  for (const auto& k : keywords)
    if (word.size() == k.Word.size() && SameText(word, k.Word))
      return k.Kind == TK::tkProject && !allowProject ? TK::tkText : k.Kind;
  return TK::tkText;
}

TDSLLexer::Token TDSLLexer::ReadToken() {
  const Char c = PeekChar();
  if (c == 0) {
    ReadChar();
    return CreateToken(TK::tkEOF, false);
  }
  switch (c) {
    case 9:
    case u' ':
      while (PeekChar() == 9 || PeekChar() == u' ') ReadChar();
      return CreateToken(TK::tkWhiteSpace, false, u"White Space");
    case 13:
      ReadChar();
      if (PeekChar() == 10) ReadChar();
      return CreateToken(TK::tkLineEnd, true, u"CRLF");
    case 10:
      ReadChar();
      return CreateToken(TK::tkLineEnd, true, u"CRLF");
    case u'+':
      ReadChar();
      return CreateToken(TK::tkPlus, false);
    case u'=':
      ReadChar();
      return CreateToken(TK::tkEquals, false);
    case u'>':
      ReadChar();
      return CreateToken(TK::tkGreaterThan, false);
    case u'"':
      if (!FScriptMode) return QuotedTextProc();
      break;
    default:
      break;
  }
  return TextProc();
}

// Up to the first quote after an even number of backslashes; the quotes belong to the token's source text.
TDSLLexer::Token TDSLLexer::QuotedTextProc() {
  ReadChar();
  Integer backslashes = 0;
  for (;;) {
    const Char c = PeekChar();
    if (c == 0 && Offset() > Length()) break;
    ReadChar();
    if (c == u'"' && backslashes % 2 == 0) break;
    // In a\"b" the first quote follows one backslash and is text, the second closes; after two
    // backslashes a quote closes again.
    backslashes = c == u'\\' ? backslashes + 1 : 0;
    if (c == 13) {
      if (PeekChar() == 10) ReadChar();
      LineBreakInToken();
    } else if (c == 10) {
      LineBreakInToken();
    }
  }
  return CreateToken(TK::tkQuotedText, false);
}

TDSLLexer::Token TDSLLexer::TextProc() {
  const Char* chars = Chars();
  const Integer start = Offset();
  Integer offset = start;
  const Integer length = Length();
  while (offset <= length) {
    const Char c = chars[offset - 1];
    // Signs do not end a word: Width=5 is one word, while Width = 5 gives a name, an equals sign
    // and a value.
    if (c == 0 || c == 9 || c == 10 || c == 13 || c == u' ') break;
    ++offset;
  }
  // Offsets count from 1 and this one is just past the word: "project" at the very start gives 8
  // and passes the test for 7 below, one leading blank makes it 9.
  SetOffset(offset);
  // "project" is a keyword only as the first word of the whole text.
  const TK kind = GetKeyword(StringView(chars + start - 1, static_cast<size_t>(offset - start)), offset - 1 <= 7);
  if (kind == TK::tkBeginScript) FScriptMode = true;
  if (kind == TK::tkEndScript) FScriptMode = false;
  return CreateToken(kind, false);
}

bool TDSLLexer::ReadLine(String& line, Integer& lineStart) {
  line.clear();
  lineStart = Offset();
  if (Offset() > Length()) return false;
  for (;;) {
    const Char c = PeekChar();
    if (c == 0 || c == 10 || c == 13) break;
    line += ReadChar();
  }
  if (PeekChar() == 13) {
    ReadChar();
    if (PeekChar() == 10) ReadChar();
  } else if (PeekChar() == 10) {
    ReadChar();
  } else if (PeekChar() == 0 && Offset() <= Length()) {
    // A NUL inside the text must be stepped over, or ReadScript would get an empty line from the
    // same offset without end.
    ReadChar();
  }
  return true;
}

String TDSLLexer::ReadScript(Integer indent) {
  String result, line;
  Integer lineStart = 0;
  bool first = true;
  while (ReadLine(line, lineStart)) {
    const size_t text = line.find_first_not_of(u" \t");
    if (text != String::npos && line.size() - text >= 9 && SameText(StringView(line).substr(text, 9), u"endscript")) {
      // Going back to the line's start leaves "endscript" to be read as a token, which also ends
      // the script mode.
      SetOffset(lineStart);
      break;
    }
    size_t cut = 0;
    while (cut < line.size() && static_cast<Integer>(cut) < indent - 1 && line[cut] == u' ') ++cut;
    if (!first) result += u"\r\n";
    result += line.substr(cut);
    first = false;
  }
  return result;
}

}  // namespace Kestrix
