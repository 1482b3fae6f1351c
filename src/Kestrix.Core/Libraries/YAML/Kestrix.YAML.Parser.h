// Builds the value tree of YAML or JSON text from the lexer's tokens: one document or a stream of them, with
// directives, anchors and aliases, the merge key, sets and comments, and the strict checks of JSON mode.
#pragma once

#include <unordered_map>
#include <vector>

#include "Libraries/YAML/Kestrix.YAML.Lexer.h"
#include "Libraries/YAML/Kestrix.YAML.h"

namespace Kestrix {

class TYAMLCollection;
class TYAMLValue;

class TYAMLParser {
 public:
  // Collections nested deeper than this are refused, so every recursive walk of an accepted tree is bounded.
  static constexpr Integer MaxNestingDepth = 1000;

  TYAMLParser(TYAMLLexer& lexer, const Ref<IYAMLParserOptions>& options);
  TYAMLParser(const TYAMLParser&) = delete;
  TYAMLParser& operator=(const TYAMLParser&) = delete;

  Ref<IYAMLDocument> Parse();
  std::vector<Ref<IYAMLDocument>> ParseAll();
  Ref<IYAMLTagInfo> CreateTagInfo(const String& tagText);

  // Plain-text typing, also used by the writers to tell whether a text reads back as a string.
  static TYAMLValueType IsScalarValue(StringView text, bool jsonMode);
  static TYAMLValueType IsScalarValueYAML(StringView text);
  static TYAMLValueType IsScalarValueJSON(StringView text);
  static bool FastIsNumber(StringView text, bool& isFloat);
  static bool IsTimestampPattern(StringView text);

 private:
  using TValue = Ref<TYAMLValue>;
  void NextToken();
  void ExpectToken(TYAMLTokenKind kind);
  bool MatchToken(TYAMLTokenKind kind);
  void SkipNewlines();
  void SkipLineBreaksAndOneIndent();
  bool IsKeyStart();
  [[noreturn]] void RaiseParseError(const String& message);
  TValue ParseValue(TYAMLCollection* parent, const String& tag);
  TValue ParseScalar(TYAMLCollection* parent, const String& tag);
  TValue ParseSequence(TYAMLCollection* parent, const String& tag);
  TValue ParseSet(TYAMLCollection* parent, const String& tag);
  TValue ParseMapping(TYAMLCollection* parent, const String& tag);
  TValue ParseFlowSequence(TYAMLCollection* parent, const String& tag);
  TValue ParseFlowMapping(TYAMLCollection* parent, const String& tag);
  // "{? a, ? b}": the braces of a mapping whose entries are keys alone, read as a set.
  TValue ParseFlowSet(TYAMLCollection* parent, const String& tag);
  // After an entry of braces: true when the closing brace ends them (also after a comma, outside JSON), false
  // when a comma leads to the next entry; error otherwise.
  bool FlowEntryEnds(const char16_t* error);
  TValue ParseAnchoredValue(TYAMLCollection* parent, const String& tag);
  TValue ParseAlias();
  TValue ParseTaggedValue(TYAMLCollection* parent, const String& tag);
  void CheckAfterRootFlow(bool bracket);
  void CheckDuplicate(TYAMLCollection* mapping, const String& key);
  void ProcessComment(const String& text);
  void AssignPendingCommentsToCollection(TYAMLCollection* collection, bool hasParent);
  void CheckForSameLineComment(TYAMLValue* value, Integer line);
  void InitializeDirectiveDefaults();
  void ClearDirectives();
  void ProcessDirective(const String& line);
  void ParseYAMLDirective(const String& args);
  void ParseTAGDirective(const String& args);
  String ResolveTag(const String& tag);
  Ref<IYAMLDocument> ParseDocument();
  Ref<IYAMLDocument> MakeDocument(const Ref<IYAMLValue>& root);

  Ref<IYAMLParserOptions> FOptions;
  bool FJSONMode;
  TYAMLLexer& FLexer;
  TYAMLToken FCurrentToken;
  std::unordered_map<String, Ref<TYAMLValue>> FAnchorMap;
  std::vector<String> FPendingComments;
  Integer FLastTokenLine = 0;
  bool FIsDocumentLevel = true;
  Ref<IYAMLVersionDirective> FYAMLVersion;
  bool FHasYAMLDirective = false;
  TYAMLTagDirectiveList FTagDirectives;
  Integer FDepth = 0;
  Int64 FTokenCount = 0;
  // Where the content of the last sequence item begins when it stands on its dash's line: a mapping that
  // starts there is indented to that column, not to the dash.
  Integer FItemLine = -1;
  Integer FItemIndent = 0;
};

}  // namespace Kestrix
