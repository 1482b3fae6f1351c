// The grammar of the text project format: it checks the text, creates each stored object through the
// serialization registry, sets its published properties by name and hands the project over in a one-node
// syntax tree. Grammar errors are collected in the parse result; the reader turns them into one exception.
#pragma once

#include <map>

#include "Core/DSL/Kestrix.Core.DSL.Lexer.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Opaque.h"
#include "Parsing/Kestrix.Parsing.ASTNode.h"
#include "Parsing/Kestrix.Parsing.BaseParser.h"

namespace Kestrix {

struct IZCProject;
struct ICustomPropertyObject;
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
  bool MatchObject(const Ref<ISerializable>& object, const Ref<ISerializable>& root);
  bool MatchObjectBody(const Ref<ISerializable>& object, const Ref<ISerializable>& root);
  bool MatchObjectEnd();
  bool MatchProperty(const Ref<ISerializable>& object, const Ref<ISerializable>& root, TLookup lookup);
  bool MatchPropertyValue(const Ref<ISerializable>& object, const String& name, const Token& nameToken,
                          TLookup lookup);
  bool MatchObjectWithRecovery(const Ref<ISerializable>& parent, const Ref<ISerializable>& root, const String& name);
  bool MatchScriptProperty(const Ref<ISerializable>& object, const String& name, TLookup lookup);
  bool ReadPropertyValue(String& value, TOpaqueValueForm& form);
  void ReadPropertyValueText(String& value);
  void ReadPropertyValueQuotedText(String& value);
  bool ReadScriptProperty(String& script);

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
  String DecryptString(const String& value);
  String DecryptStringWithKey(const String& value, const String& key);

  Ref<IZCProject> FProject;
  Ref<TProjectASTNode> FProjectNode;
  Integer FDepth = 0;
};

}  // namespace Kestrix
