// The grammar of the text project format: it checks the text, creates each stored object through the
// serialization registry, sets its published properties by name and hands the project over in a one-node
// syntax tree. Grammar errors are collected in the parse result; the reader turns them into one exception.
#pragma once

#include <map>
#include <vector>

#include "Core/DSL/Kestrix.Core.DSL.Lexer.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Opaque.h"
#include "Parsing/Kestrix.Parsing.ASTNode.h"
#include "Parsing/Kestrix.Parsing.BaseParser.h"

namespace Kestrix {

struct IZCProject;
struct ICustomPropertyObject;
class TProjectLoadReport;
enum class TProjectLoadNoteKind : Byte;
struct TRttiCacheItem;
class TPropInfo;

enum class TDSLParserErrorType : Byte {
  ExpectedProject,
  ExpectedBegin,
  ExpectedScriptBegin,
  ExpectedEnd,
  ExpectedScriptEnd,
  ExpectedEquals,
  ExpectedLineEnd,
  ExpectedEqualsOrGreaterThanOrLineEnd,
  ExpectedText,
  ExpectedPropertyName,
  ProjectClassNotFound,
  // A property line that raised while it was applied; the message is the exception's.
  PropertyFailed,
  // Objects nested deeper than cDSLMaxObjectNesting.
  NestedTooDeep,
  // A quoted value whose closing quote never comes: the rest of the file would be its text.
  UnterminatedQuotedValue,
};

// How deep objects may nest below the project; deeper text is refused rather than read by unbounded recursion.
inline constexpr Integer cDSLMaxObjectNesting = 200;

enum class TDSLASTNodeType : Byte { ntProject };

using IDSLASTNode = IASTNode<TDSLASTNodeType>;

struct IProjectASTNode : virtual IDSLASTNode {
  KX_INTERFACE_NOGUID(IProjectASTNode)
  virtual Ref<IZCProject> GetProject() = 0;
};

class TProjectASTNode : public TASTNodeBase<TDSLASTNodeType>, public virtual IProjectASTNode {
 public:
  explicit TProjectASTNode(const Ref<IZCProject>& project);
  ~TProjectASTNode() override;
  TDSLASTNodeType GetNodeType() const override { return TDSLASTNodeType::ntProject; }
  bool GetIsRoot() const override { return true; }
  Ref<IZCProject> GetProject() override;

 private:
  Ref<IZCProject> FProject;
};

using IDSLParseData = IParseData<TDSLASTNodeType, TDSLParserErrorType>;
using IDSLParseDataRef = Ref<IDSLParseData>;

class TDSLParser : public TBaseParser<TDSLTokenKind, TDSLASTNodeType, TDSLParserErrorType> {
 public:
  TDSLParser();
  ~TDSLParser() override;

 protected:
  LexerRef CreateLexer(const ITextReaderRef& reader) override;
  void DoParse(const DataRef& parseData) override;
  String GetErrorString(TDSLParserErrorType kind, const String& gotText, const String& extraText) override;

 private:
  using TLookup = const TRttiCacheItem*;

  void MatchProject();
  // name and line: the object's stored name as the file has it and the line it stands on.
  bool MatchObject(const Ref<ISerializable>& object, const Ref<ISerializable>& root, const String& name,
                   Integer line);
  bool MatchObjectBody(const Ref<ISerializable>& object, const Ref<ISerializable>& root);
  bool MatchObjectEnd();
  bool MatchProperty(const Ref<ISerializable>& object, const Ref<ISerializable>& root, TLookup lookup);
  bool MatchPropertyValue(const Ref<ISerializable>& object, const String& name, const Token& nameToken,
                          TLookup lookup);
  bool MatchObjectWithRecovery(const Ref<ISerializable>& parent, const Ref<ISerializable>& root, const String& name,
                               const Token& nameToken);
  bool MatchScriptProperty(const Ref<ISerializable>& object, const String& name, const Token& nameToken,
                           TLookup lookup);
  bool ReadPropertyValue(String& value, TOpaqueValueForm& form);
  void ReadPropertyValueText(String& value);
  bool ReadPropertyValueQuotedText(String& value);
  bool ReadScriptProperty(String& script);

  // Null for an opaque object, which the property readers rely on to skip their cast.
  TLookup GeneratePropertyLookupFor(const Ref<ISerializable>& object);
  // The published, writable property of that lower-cased name, nil when there is none.
  static const TPropInfo* FindProperty(TLookup lookup, const String& name);
  void Next() { AdvanceToNext(); }
  TDSLTokenKind Kind() const { return CurrentKind(); }
  void SkipWhiteSpace();
  void SkipNewLine();
  void SkipWhiteSpaceAndNewLines();
  // The text of a quoted-text token without its quotes.
  String QuotedTokenText(const Token& token) const;
  // Whether a quoted-text token ends in its closing quote, not at the end of the text.
  bool IsClosedQuote(const Token& token) const;

  // Records the error at the current token; with an open load report, notes it in plain words too.
  void Fail(TDSLParserErrorType kind);
  Integer ErrorCount() const;
  // Notes for the open load report; nothing without one.
  void Note(TProjectLoadNoteKind kind, const TTextPoint& at, const String& text);
  void Warn(Integer line, const String& text);
  void WarnUnknownProperty(const Token& nameToken);
  // "property 'NAME' of OBJECT: " for the innermost open object.
  String PropertyPlace(const Token& nameToken) const;
  // The message of an error in the words a user reads: "line end" for CRLF, "the end of the file" for the end.
  String PlainErrorText(TDSLParserErrorType kind, const Token& token);
  String SourceLineAt(const TTextPoint& at) const;
  String DecryptString(const String& value);
  String DecryptStringWithKey(const String& value, const String& key);

  Ref<IZCProject> FProject;
  Ref<TProjectASTNode> FProjectNode;
  Integer FDepth = 0;
  TProjectLoadReport* FReport = nullptr;
  struct TOpenObject {
    String Name;
    Integer Line = 0;
  };
  std::vector<TOpenObject> FOpen;  // the objects whose bodies are being read, innermost last
};

}  // namespace Kestrix
