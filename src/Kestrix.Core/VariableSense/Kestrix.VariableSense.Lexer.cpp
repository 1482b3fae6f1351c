#include "VariableSense/Kestrix.VariableSense.Lexer.h"

namespace Kestrix {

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
  ITextReader& reader = Reader();
  const Char c = reader.Read();
  switch (c) {
    case 0:
      return CreateToken(TTokenKind::tkEOF, false, u"EOF");
    case 9:
    case u' ':
      while (reader.Peek() == 9 || reader.Peek() == u' ') reader.Read();
      return CreateToken(TTokenKind::tkWhiteSpace, false, u" ");
    case 13:
      if (reader.Peek() == 10) reader.Read();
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
      // A run holds no line end, so it is read straight from the text rather than a character at a time.
      const TSharedText text = reader.GetOrigin();
      if (!text) return CreateToken(TTokenKind::tkText, false);
      Integer offset = reader.GetOffset();
      const auto length = static_cast<Integer>(text->size());
      while (offset <= length && !IsVariableSenseStopChar((*text)[static_cast<size_t>(offset - 1)])) ++offset;
      reader.SetOffset(offset);
      return CreateToken(TTokenKind::tkText, false);
    }
  }
}

}  // namespace Kestrix
