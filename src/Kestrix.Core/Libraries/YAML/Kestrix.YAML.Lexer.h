// Splits YAML or JSON text into tokens for the parser. Scalars come with their escapes applied; what a scalar
// means (null, number, date) is left to the parser.
#pragma once

#include <vector>

#include "RTL/SysUtils.h"

namespace Kestrix {

struct IInputReader;
struct IYAMLParserOptions;
class TStringInputReader;

// Every reading error of the library; the message ends in the place of the error.
class EYAMLParseException : public Exception {
 public:
  EYAMLParseException(const String& message, Integer line, Integer column);
  const char16_t* ClassName() const noexcept override { return u"EYAMLParseException"; }
  Integer Line() const { return FLine; }
  Integer Column() const { return FColumn; }

 private:
  Integer FLine, FColumn;
};

enum class TYAMLTokenKind : Byte {
  EOF_,
  NewLine,
  Indent,
  Key,
  Value,
  SequenceItem,
  Colon,
  Comma,
  LBracket,
  RBracket,
  LBrace,
  RBrace,
  QuotedString,
  Literal,
  Folded,
  Directive,
  DocStart,
  DocEnd,
  Anchor,
  Alias,
  Tag,
  Comment,
  SetItem
};

// The kind's name as messages show it ("Colon", "EOF").
String YAMLTokenKindName(TYAMLTokenKind kind);

struct TYAMLToken {
  TYAMLTokenKind TokenKind = TYAMLTokenKind::EOF_;
  String Prefix;
  String Value;
  Integer Line = 0, Column = 0;
  Integer IndentLevel = 0;
};

class TYAMLLexer {
 public:
  struct TTag {
    String Prefix, Handle;
  };

  // More nested indentation levels than this, the base included, are refused.
  static constexpr Integer MaxIndentLevels = 100;

  TYAMLLexer(const Ref<IInputReader>& reader, const Ref<IYAMLParserOptions>& options);
  TYAMLLexer(const TYAMLLexer&) = delete;
  TYAMLLexer& operator=(const TYAMLLexer&) = delete;

  TYAMLToken NextToken();
  const TYAMLToken& PeekToken();
  TYAMLTokenKind PeekTokenKind() { return PeekToken().TokenKind; }
  Integer GetLine();
  Integer GetColumn();
  bool IsAtEnd();
  bool JSONMode() const { return FJSONMode; }

  static bool IsWhitespace(Char c) { return c == u' ' || c == u'\t'; }

  void SkipWhitespace();
  Integer SkipWhitespaceAndCalculateIndent();
  String ReadComment();
  String ReadDirective();
  String ReadDoubleQuotedString();
  String ReadSingleQuotedString();
  String ReadUnquotedString(bool resetBuilder = true);
  String ReadNumber();
  String ReadAnchorOrAlias();
  String ReadTag(String& prefix);
  String ReadTimestamp();
  bool IsTimestampStart();
  bool IsSpecialFloat();
  String ReadSpecialFloat();
  String ReadLiteralScalar();
  String ReadFoldedScalar();

  void PushIndentLevel(Integer level);
  Integer PopIndentLevel();
  Integer CurrentIndentLevel() const { return FIndentStack.empty() ? 0 : FIndentStack.back(); }

 private:
  [[noreturn]] void Raise(const String& message);
  // The reader's state, without virtual calls when it reads a string.
  bool AtEnd();
  Integer Line();
  Integer Column();
  TYAMLToken ReadToken();
  TYAMLToken ReadRawToken();
  Char Cur();
  Char Peek(Integer distance);
  Char Advance();
  bool IsPlainStop(Char c) const;
  // In JSON mode a NUL outside a string ends the text, as a C string would; nothing after it is read.
  bool AtJSONTextEnd();
  template <class Stop>
  size_t TakeInLine(String& out, Stop stop);
  void ReadHexDigits(Integer count, const String& message, Cardinal& value);
  void ReadBlockLines(bool folded, std::vector<String>& lines, Char& chomp);
  void SkipQuotedLineContinuation();

  Ref<IInputReader> FReader;
  TStringInputReader* FText = nullptr;  // FReader, when it reads a string
  Ref<IYAMLParserOptions> FOptions;
  bool FJSONMode = false;
  std::vector<Integer> FIndentStack;
  Integer FSequenceItemIndent = -1;
  bool FInValueContext = false;
  // Inside '[' or '{' line breaks and indentation only separate tokens.
  Integer FFlowDepth = 0;
  // Nothing but indentation or dashes so far on this line: a dash at its end opens an item.
  bool FLineOpen = true;
  String FStringBuilder;
  TYAMLToken FPeekedToken;
  bool FHasPeekedToken = false;
};

}  // namespace Kestrix
