/*
 * Splits a text into tokens, one for each call of ReadToken, whose first character picks the kind.
 * Only blanks, a CR LF pair and text runs take more than one character. References and escapes are
 * not recognised at this level: "%%" comes out as two tkPercent tokens, so pairing them is left to
 * whoever reads the tokens.
 */
#include "VariableSense/Kestrix.VariableSense.Lexer.h"

namespace Kestrix {

// Must list each character that has its own case in ReadToken, or a text run would swallow it. The
// exception is "!", which counts only where a token starts: "!a" gives tkExclamation and a text,
// "a!b" a single text.
bool IsVariableSenseStopChar(Char c) {
  switch (c) {
    case 0:
    case 9:
    case 10:
    case 13:
    case u' ':
    case u'"':
    case u'$':
    case u'%':
    case u'\'':
    case u'(':
    case u')':
    case u',':
    case u'.':
    case u'[':
    case u'\\':
    case u']':
      return true;
    default:
      return false;
  }
}

TVariableSenseLexer::Token TVariableSenseLexer::ReadToken() {
  const Char c = ReadChar();
  switch (c) {
    case 0:
      return CreateToken(TTokenKind::tkEOF, false, u"EOF");
    case 9:
    case u' ':
      while (PeekChar() == 9 || PeekChar() == u' ') ReadChar();
      return CreateToken(TTokenKind::tkWhiteSpace, false, u" ");
    case 13:
      // CR LF makes one line end, while LF CR makes two.
      if (PeekChar() == 10) ReadChar();
      return CreateToken(TTokenKind::tkLineEnd, true, u"CRLF");
    case 10:
      return CreateToken(TTokenKind::tkLineEnd, true, u"CRLF");
    case u'!':
      return CreateToken(TTokenKind::tkExclamation, false);
    case u'"':
      return CreateToken(TTokenKind::tkDoubleQuote, false);
    case u'$':
      return CreateToken(TTokenKind::tkDollar, false);
    case u'%':
      return CreateToken(TTokenKind::tkPercent, false);
    case u'\'':
      return CreateToken(TTokenKind::tkSingleQuote, false);
    case u'(':
      return CreateToken(TTokenKind::tkOpenParenthesis, false);
    case u')':
      return CreateToken(TTokenKind::tkCloseParenthesis, false);
    case u',':
      return CreateToken(TTokenKind::tkComma, false);
    case u'.':
      return CreateToken(TTokenKind::tkDot, false);
    case u'[':
      return CreateToken(TTokenKind::tkOpenBracket, false);
    case u'\\':
      return CreateToken(TTokenKind::tkEscape, false);
    case u']':
      return CreateToken(TTokenKind::tkCloseBracket, false);
    default: {
      // A run holds no line end, so it is stepped over at once.
      const Char* chars = Chars();
      Integer offset = Offset();
      // The offset counts from 1, so a run that reaches the end of the text stops at length + 1.
      const Integer length = Length();
      while (offset <= length && !IsVariableSenseStopChar(chars[offset - 1])) ++offset;
      SetOffset(offset);
      return CreateToken(TTokenKind::tkText, false);
    }
  }
}

}  // namespace Kestrix
