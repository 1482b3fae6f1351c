#include "Libraries/YAML/Kestrix.YAML.Writer.JSON.h"

#include <algorithm>
#include <string>
#include <vector>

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

// The text goes out as UTF-16 into a String, or as UTF-8 bytes that a stream takes once they are whole, so no
// UTF-16 copy of the text and no conversion of it is ever made for a stream or a file. The bytes are made in
// blocks, never moved as they grow, which the heap hands out again from one write to the next; a memory stream
// then gets room for all of them at once. A buffer that doubled as it grew touched twice the text's size in
// fresh pages, which cost more than writing the text.
struct TJSONBytes {
  static constexpr size_t cBlock = size_t{1} << 16;
  std::vector<std::string> Full;  // blocks done
  std::string Data;               // the block being written

  TJSONBytes() { Data.reserve(cBlock); }
  // Between two values: a full block is put by and a new one begun.
  void NextBlock() {
    if (Data.size() < cBlock) return;
    Full.push_back(std::move(Data));
    Data = std::string();
    Data.reserve(cBlock);
  }
  size_t Size() const {
    size_t n = Data.size();
    for (const std::string& block : Full) n += block.size();
    return n;
  }
};

namespace {

void NextBlock(String&) {}
void NextBlock(TJSONBytes& out) { out.NextBlock(); }

constexpr Integer cUTF8CodePage = 65001;

void Put(String& out, char c) { out += static_cast<Char>(c); }
void Put(TJSONBytes& out, char c) { out.Data += c; }
void Put(String& out, std::string_view ascii) { out.append(ascii.begin(), ascii.end()); }
void Put(TJSONBytes& out, std::string_view ascii) { out.Data.append(ascii); }
void PutText(String& out, StringView text) { out.append(text); }
void PutText(TJSONBytes& out, StringView text) { AppendStringToUTF8(out.Data, text); }
void PutEscaped(String& out, StringView text) {
  out += u'"';
  TYAMLCharUtils::AppendStringForJSON(text, out);
  out += u'"';
}
void PutEscaped(TJSONBytes& out, StringView text) {
  out.Data += '"';
  TYAMLCharUtils::AppendStringForJSON(text, out.Data);
  out.Data += '"';
}

// The line break and the indentation: one append of a prefix of a break and the deepest indentation so far.
template <class Text>
void PutIndent(Text& indent, size_t length, std::basic_string_view<typename Text::value_type> lineBreak) {
  if (indent.size() < length) {
    indent = lineBreak;
    indent.append(length * 2, ' ');
  }
}

}  // namespace

void TJSONWriterImpl::WriteNewlineAndIndent(String& out) {
  const size_t length = 2 + static_cast<size_t>(FIndentSize * FIndentLevel);
  PutIndent(FIndentText, length, StringView(u"\r\n"));
  out.append(FIndentText, 0, length);
}

void TJSONWriterImpl::WriteNewlineAndIndent(TJSONBytes& out) {
  const size_t length = 2 + static_cast<size_t>(FIndentSize * FIndentLevel);
  PutIndent(FIndentBytes, length, std::string_view("\r\n"));
  out.Data.append(FIndentBytes, 0, length);
}

template <class Out>
void TJSONWriterImpl::WriteValue(TYAMLValue& value, TYAMLCollection* container, Out& out) {
  NextBlock(out);
  const bool alias = container && TYAMLAliasBudget::IsAliasUse(value, container);
  FBudget.Enter(alias);
  FBudget.Count();
  switch (value.ValueType()) {
    case VT::vtMapping: {
      if (++FDepth > TYAMLParser::MaxNestingDepth + 1) throw Exception(u"Maximum nesting depth exceeded");
      auto& m = static_cast<TYAMLMapping&>(value);
      Put(out, '{');
      if (m.GetCount() > 0) {
        ++FIndentLevel;
        for (Integer i = 0; i < m.GetCount(); ++i) {
          if (i) Put(out, ',');
          if (FPrettyPrint) WriteNewlineAndIndent(out);
          PutEscaped(out, m.KeyAt(i));
          Put(out, FPrettyPrint ? std::string_view(": ") : std::string_view(":"));
          WriteValue(*m.ValueAt(i), &m, out);
        }
        --FIndentLevel;
        if (FPrettyPrint) WriteNewlineAndIndent(out);
      }
      Put(out, '}');
      --FDepth;
      break;
    }
    case VT::vtSequence:
    case VT::vtSet: {
      if (++FDepth > TYAMLParser::MaxNestingDepth + 1) throw Exception(u"Maximum nesting depth exceeded");
      auto& s = static_cast<TYAMLSequence&>(value);
      Put(out, '[');
      if (s.GetCount() > 0) {
        ++FIndentLevel;
        for (Integer i = 0; i < s.GetCount(); ++i) {
          if (i) Put(out, ',');
          if (FPrettyPrint) WriteNewlineAndIndent(out);
          WriteValue(*s.ItemAt(i), &s, out);
        }
        --FIndentLevel;
        if (FPrettyPrint) WriteNewlineAndIndent(out);
      }
      Put(out, ']');
      --FDepth;
      break;
    }
    case VT::vtNull:
      Put(out, "null");
      break;
    case VT::vtBoolean:
      Put(out, value.AsBoolean() ? std::string_view("true") : std::string_view("false"));
      break;
    case VT::vtInteger:
      FScalar.clear();
      TYAMLScalarText::AppendInteger(value, FScalar);
      PutText(out, FScalar);
      break;
    case VT::vtFloat:
      FScalar.clear();
      TYAMLScalarText::AppendFloat(value, true, FScalar);
      PutText(out, FScalar);
      break;
    default:
      if (value.ValueType() == VT::vtString)
        PutEscaped(out, value.RawValue());
      else
        PutEscaped(out, value.AsString());
  }
  FBudget.Leave(alias);
}

template <class Out>
void TJSONWriterImpl::WriteRoot(const Ref<IYAMLValue>& value, Out& out) {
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

void TJSONWriterImpl::AppendValue(const Ref<IYAMLValue>& value, String& out) { WriteRoot(value, out); }

String TJSONWriterImpl::WriteToString(const Ref<IYAMLValue>& value) {
  String out;
  AppendValue(value, out);
  return out;
}

String TJSONWriterImpl::WriteToString(const Ref<IYAMLDocument>& document) { return WriteToString(document->GetRoot()); }

void TJSONWriterImpl::WriteToStream(const Ref<IYAMLValue>& value, TStream* stream) {
  TEncoding* encoding = FOptions->GetEncoding();
  const bool utf8 = !encoding || encoding->CodePage() == cUTF8CodePage;
  // The text is made first: a write that fails leaves the stream as it was.
  TJSONBytes bytes;
  String text;
  if (utf8)
    WriteRoot(value, bytes);
  else
    text = WriteToString(value);
  TYAMLStreamWriter sink(stream, 8192, encoding, FOptions->GetWriteBOM() && stream->Position() == 0);
  if (utf8) {
    // UTF-8 follows the byte-order mark the sink holds as it stands.
    sink.Flush();
    if (auto* memory = dynamic_cast<TMemoryStream*>(stream))
      memory->SetCapacity(memory->Position() + static_cast<Int64>(bytes.Size()));
    bytes.Full.push_back(std::move(bytes.Data));
    constexpr size_t cMostAWrite = size_t{1} << 30;  // a stream's count is an Integer
    for (const std::string& block : bytes.Full)
      for (size_t at = 0; at < block.size(); at += cMostAWrite)
        stream->WriteBuffer(block.data() + at, static_cast<Integer>(std::min(cMostAWrite, block.size() - at)));
  } else {
    sink.Write(text);
  }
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
