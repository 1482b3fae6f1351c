// Writes value trees of the YAML and JSON library as JSON text, compact or indented.
#pragma once

#include "Libraries/YAML/Kestrix.YAML.Writer.h"

namespace Kestrix {

struct TJSONBytes;

class TJSONWriterImpl {
 public:
  explicit TJSONWriterImpl(const Ref<IYAMLEmitOptions>& options);
  TJSONWriterImpl(const TJSONWriterImpl&) = delete;
  TJSONWriterImpl& operator=(const TJSONWriterImpl&) = delete;

  String WriteToString(const Ref<IYAMLValue>& value);
  String WriteToString(const Ref<IYAMLDocument>& document);
  void WriteToStream(const Ref<IYAMLValue>& value, TStream* stream);
  void WriteToStream(const Ref<IYAMLDocument>& document, TStream* stream);
  void WriteToFile(const Ref<IYAMLValue>& value, const String& fileName);
  void WriteToFile(const Ref<IYAMLDocument>& document, const String& fileName);
  // The text of one value into out, for callers that join several.
  void AppendValue(const Ref<IYAMLValue>& value, String& out);

 private:
  template <class Out>
  void WriteRoot(const Ref<IYAMLValue>& value, Out& out);
  template <class Out>
  void WriteValue(TYAMLValue& value, TYAMLCollection* container, Out& out);
  void WriteNewlineAndIndent(String& out);
  void WriteNewlineAndIndent(TJSONBytes& out);

  Ref<IYAMLEmitOptions> FOptions;
  bool FPrettyPrint;
  Integer FIndentSize;  // of the copied options, which nothing changes
  Integer FIndentLevel = 0;
  Integer FDepth = 0;
  String FIndentText;        // a line break and spaces
  std::string FIndentBytes;  // the same in UTF-8
  String FScalar;            // the text of a number
  TYAMLAliasBudget FBudget;
};

}  // namespace Kestrix
