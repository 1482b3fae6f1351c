// Writes value trees of the YAML and JSON library as YAML text, to a string, a stream or a file.
#pragma once

#include <memory>

#include "Libraries/YAML/Kestrix.YAML.h"

namespace Kestrix {

class TStream;
class TYAMLValue;
class TYAMLCollection;
class TYAMLWriter;

// The scalar texts both writers share, and the bound on what aliases may expand to.
struct TYAMLScalarText {
  // Decimal; a decimal text beyond 64 bits keeps its digits.
  static String Integer(TYAMLValue& value);
  static void AppendInteger(TYAMLValue& value, String& out);
  // Reads back as the same double; ".0" where the text would read as an integer. Non-finite values give
  // ".nan", ".inf" and "-.inf", or null for JSON.
  static String Float(TYAMLValue& value, bool json);
  static void AppendFloat(TYAMLValue& value, bool json, String& out);
};

// Counts the values written again because an alias shares them; past the budget the write fails.
class TYAMLAliasBudget {
 public:
  static constexpr Int64 MaxExpandedValues = 1000000;
  // Whether child, met inside container, is a shared value written again.
  static bool IsAliasUse(TYAMLValue& child, TYAMLCollection* container);
  void Enter(bool aliasUse) { FAliasDepth += aliasUse ? 1 : 0; }
  void Leave(bool aliasUse) { FAliasDepth -= aliasUse ? 1 : 0; }
  void Count(Int64 values = 1);
  void Reset() { FAliasDepth = 0, FExpanded = 0; }

 private:
  Integer FAliasDepth = 0;
  Int64 FExpanded = 0;
};

class TYAMLWriterImpl {
 public:
  explicit TYAMLWriterImpl(const Ref<IYAMLEmitOptions>& options);
  ~TYAMLWriterImpl();
  TYAMLWriterImpl(const TYAMLWriterImpl&) = delete;
  TYAMLWriterImpl& operator=(const TYAMLWriterImpl&) = delete;

  String WriteToString(const Ref<IYAMLValue>& value);
  String WriteToString(const Ref<IYAMLDocument>& document);
  void WriteToStream(const Ref<IYAMLValue>& value, TStream* stream);
  void WriteToStream(const Ref<IYAMLDocument>& document, TStream* stream);
  void WriteToFile(const Ref<IYAMLValue>& value, const String& fileName);
  void WriteToFile(const Ref<IYAMLDocument>& document, const String& fileName);
  Ref<IYAMLEmitOptions> Options() const { return FOptions; }

  bool NeedsQuoting(const String& text, bool root = false);
  static bool ShouldUseDoubleQuotes(const String& text);
  static String EscapeString(const String& text);
  static String EscapeForSingleQuotes(const String& text);
  String FormatScalar(TYAMLValue& value, bool root = false);
  String FormatKey(const String& key);

 private:
  template <class F>
  void WithSink(TYAMLWriter* sink, F&& body);
  void WriteDocumentBody(const Ref<IYAMLDocument>& document);
  void WriteRoot(TYAMLValue& value);
  void WriteValue(TYAMLValue& value);
  void WriteMapping(TYAMLValue& value);
  void WriteSequence(TYAMLValue& value);
  void WriteSet(TYAMLValue& value);
  void WriteScalar(TYAMLValue& value);
  void WriteSequenceMapping(TYAMLValue& value, const String& firstPrefix);
  void WriteBlockScalarLines(TYAMLValue& value, Integer levels);
  void WriteCollectionComments(TYAMLValue& value);
  void WriteChild(TYAMLValue& child, TYAMLCollection* container, Integer levels);
  void FlowText(TYAMLValue& value, TYAMLCollection* container, String& out);
  String GetFormattedTag(TYAMLValue& value);
  String BlockHeader();
  bool ShouldUseBlockScalar(TYAMLValue& value);
  bool ShouldUseFlowStyle(TYAMLValue& value);
  void AddLine(const String& text);
  void SetIndentLevel(Integer level);
  String Comment(TYAMLValue& value);

  Integer FIndentLevel = 0;
  String FCurrentIndent;
  Ref<IYAMLEmitOptions> FOptions;
  TYAMLWriter* FWriter = nullptr;
  Integer FDepth = 0;
  TYAMLAliasBudget FBudget;
};

}  // namespace Kestrix
