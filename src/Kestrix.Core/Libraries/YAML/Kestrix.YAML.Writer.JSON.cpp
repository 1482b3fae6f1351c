#include "Libraries/YAML/Kestrix.YAML.Writer.JSON.h"

#include "Libraries/YAML/Kestrix.YAML.Classes.h"
#include "Libraries/YAML/Kestrix.YAML.Parser.h"
#include "Libraries/YAML/Kestrix.YAML.StreamWriter.h"
#include "Libraries/YAML/Kestrix.YAML.Utils.h"
#include "RTL/AtomicFile.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"

namespace Kestrix {

using VT = TYAMLValueType;

TJSONWriterImpl::TJSONWriterImpl(const Ref<IYAMLEmitOptions>& options)
    : FOptions(options ? options->Clone() : Ref<IYAMLEmitOptions>(New<TYAMLEmitOptions>())),
      FPrettyPrint(FOptions->GetPrettyPrint()),
      FIndentSize(FOptions->GetIndentSize()) {}

void TJSONWriterImpl::WriteNewlineAndIndent(String& out) {
  // One append of a prefix of the line break and the deepest indentation so far.
  const size_t length = 2 + static_cast<size_t>(FIndentSize * FIndentLevel);
  if (FIndentText.size() < length) {
    FIndentText = u"\r\n";
    FIndentText.append(length * 2, u' ');
  }
  out.append(FIndentText, 0, length);
}

namespace {
void JSONAppendEscaped(const String& text, String& out) {
  out += u'"';
  TYAMLCharUtils::AppendStringForJSON(text, out);
  out += u'"';
}
}  // namespace

void TJSONWriterImpl::WriteValue(TYAMLValue& value, TYAMLCollection* container, String& out) {
  const bool alias = container && TYAMLAliasBudget::IsAliasUse(value, container);
  FBudget.Enter(alias);
  FBudget.Count();
  switch (value.ValueType()) {
    case VT::vtMapping: {
      if (++FDepth > TYAMLParser::MaxNestingDepth + 1) throw Exception(u"Maximum nesting depth exceeded");
      auto& m = static_cast<TYAMLMapping&>(value);
      out += u'{';
      if (m.GetCount() > 0) {
        ++FIndentLevel;
        for (Integer i = 0; i < m.GetCount(); ++i) {
          if (i) out += u',';
          if (FPrettyPrint) WriteNewlineAndIndent(out);
          JSONAppendEscaped(m.KeyAt(i), out);
          out += FPrettyPrint ? u": " : u":";
          WriteValue(*m.ValueAt(i), &m, out);
        }
        --FIndentLevel;
        if (FPrettyPrint) WriteNewlineAndIndent(out);
      }
      out += u'}';
      --FDepth;
      break;
    }
    case VT::vtSequence:
    case VT::vtSet: {
      if (++FDepth > TYAMLParser::MaxNestingDepth + 1) throw Exception(u"Maximum nesting depth exceeded");
      auto& s = static_cast<TYAMLSequence&>(value);
      out += u'[';
      if (s.GetCount() > 0) {
        ++FIndentLevel;
        for (Integer i = 0; i < s.GetCount(); ++i) {
          if (i) out += u',';
          if (FPrettyPrint) WriteNewlineAndIndent(out);
          WriteValue(*s.ItemAt(i), &s, out);
        }
        --FIndentLevel;
        if (FPrettyPrint) WriteNewlineAndIndent(out);
      }
      out += u']';
      --FDepth;
      break;
    }
    case VT::vtNull:
      out += u"null";
      break;
    case VT::vtBoolean:
      out += value.AsBoolean() ? u"true" : u"false";
      break;
    case VT::vtInteger:
      TYAMLScalarText::AppendInteger(value, out);
      break;
    case VT::vtFloat:
      TYAMLScalarText::AppendFloat(value, true, out);
      break;
    default:
      JSONAppendEscaped(value.ValueType() == VT::vtString ? value.RawValue() : value.AsString(), out);
  }
  FBudget.Leave(alias);
}

void TJSONWriterImpl::AppendValue(const Ref<IYAMLValue>& value, String& out) {
  FBudget.Reset();
  FDepth = 0;
  FIndentLevel = 0;
  try {
    WriteValue(*dynamic_cast<TYAMLValue*>(value.get()), nullptr, out);
  } catch (...) {
    FDepth = 0;
    FIndentLevel = 0;
    throw;
  }
}

String TJSONWriterImpl::WriteToString(const Ref<IYAMLValue>& value) {
  String out;
  AppendValue(value, out);
  return out;
}

String TJSONWriterImpl::WriteToString(const Ref<IYAMLDocument>& document) { return WriteToString(document->GetRoot()); }

void TJSONWriterImpl::WriteToStream(const Ref<IYAMLValue>& value, TStream* stream) {
  const String text = WriteToString(value);
  TYAMLStreamWriter sink(stream, 8192, FOptions->GetEncoding(), FOptions->GetWriteBOM() && stream->Position() == 0);
  sink.Write(text);
  sink.Close();
}

void TJSONWriterImpl::WriteToStream(const Ref<IYAMLDocument>& document, TStream* stream) {
  WriteToStream(document->GetRoot(), stream);
}

void TJSONWriterImpl::WriteToFile(const Ref<IYAMLValue>& value, const String& fileName) {
  TAtomicFileWriter file(fileName);
  WriteToStream(value, &file.Stream());
  file.Commit();
}

void TJSONWriterImpl::WriteToFile(const Ref<IYAMLDocument>& document, const String& fileName) {
  WriteToFile(document->GetRoot(), fileName);
}

}  // namespace Kestrix
