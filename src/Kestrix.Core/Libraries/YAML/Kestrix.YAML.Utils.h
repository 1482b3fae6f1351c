// Character classes for the lexer, JSON string escaping, small string helpers and ISO 8601 date texts of the
// YAML and JSON library.
#pragma once

#include "RTL/SysUtils.h"

namespace Kestrix {

class TStringBuilder;
class TYAMLStreamWriter;

enum : Word {
  ccWhitespace = 1 << 0,
  ccDigit = 1 << 1,
  ccHexDigit = 1 << 2,
  ccLetter = 1 << 3,
  ccAlphaNumeric = 1 << 4,
  ccLineBreak = 1 << 5,
  ccIdentifier = 1 << 6,
  ccOctalDigit = 1 << 7,
  ccBinaryDigit = 1 << 8,
};

// One entry per UTF-16 code unit; built on first use and only read afterwards.
const Word* CharClassTable();

struct TCharClassHelper {
  static bool Has(Char c, Word flag) { return (CharClassTable()[c] & flag) != 0; }
  static bool IsWhitespace(Char c) { return Has(c, ccWhitespace); }
  static bool IsDigit(Char c) { return Has(c, ccDigit); }
  static bool IsHexDigit(Char c) { return Has(c, ccHexDigit); }
  static bool IsAlphaNumeric(Char c) { return Has(c, ccAlphaNumeric); }
  static bool IsIdentifierChar(Char c) { return Has(c, ccIdentifier); }
  static bool IsOctalDigit(Char c) { return Has(c, ccOctalDigit); }
  static bool IsBinaryDigit(Char c) { return Has(c, ccBinaryDigit); }
  static bool IsLineBreak(Char c) { return Has(c, ccLineBreak); }
  static bool IsAlpha(Char c) { return Has(c, ccLetter); }
  static bool IsDigitOrUnderscore(Char c) { return Has(c, ccDigit) || c == u'_'; }
};

struct TYAMLCharUtils {
  // By the Unicode character categories, not the table.
  static bool IsAlpha(Char c);
  static bool IsAlphaNumeric(Char c);
  static bool IsDigit(Char c) { return c >= u'0' && c <= u'9'; }
  static bool IsDigitOrUnderScore(Char c) { return IsDigit(c) || c == u'_'; }
  static bool IsHexidecimal(Char c) {
    return IsDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
  }
  static String SpaceStr(Integer count);
  static String StringOfChar(Char c, Integer count);
  static String EscapeStringForJSON(StringView text);
  static void EscapeStringForJSON(StringView text, TStringBuilder& builder);
  // Appends the escaped text to out.
  static void AppendStringForJSON(StringView text, String& out);
  // The same as UTF-8.
  static void AppendStringForJSON(StringView text, std::string& out);
  static void EscapeStringForJSONToWriter(StringView text, TYAMLStreamWriter& writer);
};

struct TStringBuilderHelper {
  // Empties the builder and keeps its capacity.
  static void Reset(TStringBuilder& builder);
};

struct TYAMLDateUtils {
  static String LocalDateToISO8601Str(TDateTime value);
  static String UTCDateToISO8601Str(TDateTime value);
  static TDateTime ISO8601StrToLocalDateTime(const String& text);
  static TDateTime ISO8601StrToUTCDateTime(const String& text);
};

}  // namespace Kestrix
