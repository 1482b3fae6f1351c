#include "Libraries/YAML/Kestrix.YAML.Writer.h"

#include <charconv>
#include <cmath>

#include "Libraries/YAML/Kestrix.YAML.Classes.h"
#include "Libraries/YAML/Kestrix.YAML.Parser.h"
#include "Libraries/YAML/Kestrix.YAML.StreamWriter.h"
#include "Libraries/YAML/Kestrix.YAML.TagInfo.h"
#include "Libraries/YAML/Kestrix.YAML.Utils.h"
#include "RTL/AtomicFile.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"

namespace Kestrix {

using VT = TYAMLValueType;

// ---- shared scalar texts -----------------------------------------------------------------------------------

namespace {
bool WriterIsDecimalText(StringView t) {
  size_t i = (!t.empty() && (t[0] == u'+' || t[0] == u'-')) ? 1 : 0;
  if (i >= t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < u'0' || t[i] > u'9') return false;
  return true;
}

String WriterAscii(const char* s, size_t n) { return String(s, s + n); }
}  // namespace

String TYAMLScalarText::Integer(TYAMLValue& value) {
  const String t = Trim(value.RawValue());
  if (WriterIsDecimalText(t)) {
    // Digits as read, without '+' and leading zeros: any size, valid JSON.
    const bool negative = t[0] == u'-';
    size_t i = (t[0] == u'+' || t[0] == u'-') ? 1 : 0;
    while (i + 1 < t.size() && t[i] == u'0') ++i;
    String digits = t.substr(i);
    return negative && digits != u"0" ? u"-" + digits : digits;
  }
  return IntToStr(value.AsInteger());
}

String TYAMLScalarText::Float(TYAMLValue& value, bool json) {
  const String raw = Trim(value.RawValue());
  double d = 0;
  bool converted = true;
  try {
    d = value.AsFloat();
  } catch (const Exception&) {
    converted = false;
  }
  if (converted && std::isnan(d)) return json ? u"null" : u".nan";
  const bool rawInfinite = SameText(raw, u".inf") || SameText(raw, u"+.inf") || SameText(raw, u"-.inf");
  if (converted && std::isinf(d) && rawInfinite) return json ? String(u"null") : String(d < 0 ? u"-.inf" : u".inf");
  bool isFloat = false;
  if (!converted || std::isinf(d)) {
    // Beyond the double range: the text as written, when it is a number text.
    if (TYAMLParser::FastIsNumber(raw, isFloat)) return raw[0] == u'+' ? raw.substr(1) : raw;
    if (!converted) return value.AsString();
    return json ? String(u"null") : String(d < 0 ? u"-.inf" : u".inf");
  }
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%.15g", d);
  if (std::strtod(buf, nullptr) != d) {
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    n = static_cast<int>(r.ptr - buf);
  }
  String text = WriterAscii(buf, static_cast<size_t>(n));
  if (text.find_first_of(u".eEni") == String::npos) text += u".0";
  return text;
}

bool TYAMLAliasBudget::IsAliasUse(TYAMLValue& child, TYAMLCollection* container) {
  if (!child.IsCollection()) return false;
  Ref<IYAMLValue> parent = child.GetParent();
  return parent.get() != static_cast<IYAMLValue*>(static_cast<TYAMLValue*>(container));
}

void TYAMLAliasBudget::Count(Int64 values) {
  if (FAliasDepth == 0) return;
  FExpanded += values;
  if (FExpanded > MaxExpandedValues)
    throw Exception(u"Aliases expand to more than " + IntToStr(MaxExpandedValues) + u" values; the output is refused");
}

// ---- YAML writer -------------------------------------------------------------------------------------------

namespace {
struct TWriterDepthGuard {
  Integer& Depth;
  explicit TWriterDepthGuard(Integer& depth) : Depth(depth) {
    if (++Depth > TYAMLParser::MaxNestingDepth + 1) {
      --Depth;
      throw Exception(u"Maximum nesting depth exceeded");
    }
  }
  ~TWriterDepthGuard() { --Depth; }
};

TYAMLValue& WriterChildOfSequence(TYAMLValue& seq, Integer i) { return *static_cast<TYAMLSequence&>(seq).ItemAt(i); }

bool WriterIsScalarType(TYAMLValue& v) {
  switch (v.ValueType()) {
    case VT::vtNull: case VT::vtBoolean: case VT::vtInteger: case VT::vtFloat: case VT::vtString:
      return true;
    default:
      return false;
  }
}
}  // namespace

TYAMLWriterImpl::TYAMLWriterImpl(const Ref<IYAMLEmitOptions>& options)
    : FOptions(options ? options->Clone() : Ref<IYAMLEmitOptions>(New<TYAMLEmitOptions>())) {}

TYAMLWriterImpl::~TYAMLWriterImpl() = default;

void TYAMLWriterImpl::SetIndentLevel(Integer level) {
  FIndentLevel = level;
  FCurrentIndent.assign(static_cast<size_t>(FOptions->GetIndentSize() * level), u' ');
}

void TYAMLWriterImpl::AddLine(const String& text) { FWriter->WriteLine(text); }

String TYAMLWriterImpl::Comment(TYAMLValue& value) {
  const String c = value.GetComment();
  return c.empty() ? String() : u" # " + c;
}

bool TYAMLWriterImpl::ShouldUseDoubleQuotes(const String& text) {
  for (Char c : text)
    if (c < 32 || c == u'\\' || c == 127 || c == 0x85 || c == 0xA0 || c == 0x2028 || c == 0x2029) return true;
  return false;
}

String TYAMLWriterImpl::EscapeString(const String& text) {
  String out;
  out.reserve(text.size() + 8);
  for (Char c : text) {
    switch (c) {
      case 0: out += u"\\0"; break;
      case 7: out += u"\\a"; break;
      case 8: out += u"\\b"; break;
      case 9: out += u"\\t"; break;
      case 10: out += u"\\n"; break;
      case 11: out += u"\\v"; break;
      case 12: out += u"\\f"; break;
      case 13: out += u"\\r"; break;
      case 0x1B: out += u"\\e"; break;
      case u'"': out += u"\\\""; break;
      case u'\\': out += u"\\\\"; break;
      case 0x85: out += u"\\N"; break;
      case 0xA0: out += u"\\_"; break;
      case 0x2028: out += u"\\L"; break;
      case 0x2029: out += u"\\P"; break;
      default:
        if (c < 32 || c == 127) {
          // Other control characters have no short escape; \x keeps them readable.
          static const char16_t hex[] = u"0123456789ABCDEF";
          out += u"\\x";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += c;
        }
    }
  }
  return out;
}

String TYAMLWriterImpl::EscapeForSingleQuotes(const String& text) {
  String out;
  for (Char c : text) {
    out += c;
    if (c == u'\'') out += u'\'';
  }
  return out;
}

bool TYAMLWriterImpl::NeedsQuoting(const String& text, bool root) {
  if (FOptions->GetQuoteStrings() || text.empty()) return true;
  static const char16_t* const words[] = {u"true", u"false", u"null", u"~", u"yes", u"no", u"on", u"off"};
  for (auto* w : words)
    if (text == w) return true;
  Integer i;
  double d;
  if (TryStrToInt(text, i) || TryStrToFloat(text, d, YAMLFormatSettings())) return true;
  size_t special = 0;
  for (Char c : text) {
    if (c < 32 || c == 127 || c == 0x85 || c == 0xA0 || c == 0x2028 || c == 0x2029) return true;
    if (StringView(u"!\"#%&'*,:>@[\\]`{|}").find(c) != StringView::npos) return true;
    if (StringView(u"$()<^").find(c) != StringView::npos) ++special;
  }
  if (text.front() == u' ' || text.back() == u' ' || text.front() == u'\t' || text.back() == u'\t') return true;
  // Plain only when the parser reads the text back as this very string.
  if (TYAMLParser::IsScalarValueYAML(text) != VT::vtString) return true;
  if (text.size() > 2 && special * 100 / text.size() > 40) return true;
  const Char f = text[0];
  const Char s = text.size() > 1 ? text[1] : Char(0);
  if ((f == u'-' || f == u'?') && (s == u' ' || s == u'\t' || s == 0)) return true;
  // A text that starts like a number is split at its spaces by the reader.
  if ((TYAMLCharUtils::IsDigit(f) || f == u'+' || f == u'-' || f == u'.') && text.find_first_of(u" \t") != String::npos)
    return true;
  if (text.compare(0, 3, u"---") == 0 || text.compare(0, 3, u"...") == 0) return true;
  if (root && ((f >= u'a' && f <= u'z') || (f >= u'A' && f <= u'Z') || f == u'_')) return true;
  return false;
}

String TYAMLWriterImpl::FormatScalar(TYAMLValue& value, bool root) {
  switch (value.ValueType()) {
    case VT::vtNull:
      return FOptions->GetEmitExplicitNull() ? u"null" : String();
    case VT::vtBoolean:
      return value.AsBoolean() ? u"true" : u"false";
    case VT::vtInteger:
      return TYAMLScalarText::Integer(value);
    case VT::vtFloat:
      return TYAMLScalarText::Float(value, false);
    case VT::vtString: {
      const String& t = value.RawValue();
      if (!NeedsQuoting(t, root)) return t;
      if (ShouldUseDoubleQuotes(t)) return u"\"" + EscapeString(t) + u"\"";
      return u"'" + EscapeForSingleQuotes(t) + u"'";
    }
    default:
      return value.AsString();
  }
}

String TYAMLWriterImpl::FormatKey(const String& key) {
  if (!NeedsQuoting(key)) return key;
  if (ShouldUseDoubleQuotes(key)) return u"\"" + EscapeString(key) + u"\"";
  return u"'" + EscapeForSingleQuotes(key) + u"'";
}

String TYAMLWriterImpl::GetFormattedTag(TYAMLValue& value) {
  if (!FOptions->GetEmitTags()) return String();
  const String tag = value.GetTag();
  if (tag.empty()) return String();
  Ref<IYAMLTagInfo> info = value.GetTagInfo();
  if (!info || info->IsUnresolved()) return tag + u" ";
  return info->ToString() + u" ";
}

bool TYAMLWriterImpl::ShouldUseBlockScalar(TYAMLValue& value) {
  if (FOptions->GetBlockScalarStyle() == TYAMLBlockScalarStyle::bssNone || value.ValueType() != VT::vtString)
    return false;
  const String& t = value.RawValue();
  return !t.empty() && t.find_first_of(u"\r\n") != String::npos;
}

String TYAMLWriterImpl::BlockHeader() {
  String h = FOptions->GetBlockScalarStyle() == TYAMLBlockScalarStyle::bssFolded ? u">" : u"|";
  switch (FOptions->GetBlockChompingIndicator()) {
    case TYAMLBlockChompingIndicator::bciStrip: h += u"-"; break;
    case TYAMLBlockChompingIndicator::bciKeep: h += u"+"; break;
    default: break;
  }
  return h;
}

void TYAMLWriterImpl::WriteBlockScalarLines(TYAMLValue& value, Integer levels) {
  const Integer saved = FIndentLevel;
  SetIndentLevel(saved + levels);
  const String& t = value.RawValue();
  size_t start = 0;
  while (start < t.size()) {
    size_t end = t.find_first_of(u"\r\n", start);
    if (end == String::npos) end = t.size();
    AddLine(FCurrentIndent + t.substr(start, end - start));
    if (end < t.size() && t[end] == u'\r' && end + 1 < t.size() && t[end + 1] == u'\n') ++end;
    start = end + 1;
  }
  SetIndentLevel(saved);
}

bool TYAMLWriterImpl::ShouldUseFlowStyle(TYAMLValue& value) {
  switch (FOptions->GetFormat()) {
    case TYAMLOutputFormat::yofFlow:
      return true;
    case TYAMLOutputFormat::yofBlock:
      return false;
    default:
      break;
  }
  if (value.ValueType() == VT::vtMapping) {
    auto& m = static_cast<TYAMLMapping&>(value);
    if (m.GetCount() >= 4) return false;
    for (Integer i = 0; i < m.GetCount(); ++i)
      if (!WriterIsScalarType(*m.ValueAt(i))) return false;
    return true;
  }
  auto& s = static_cast<TYAMLSequence&>(value);
  if (s.GetCount() >= 6) return false;
  for (Integer i = 0; i < s.GetCount(); ++i)
    if (!WriterIsScalarType(*s.ItemAt(i))) return false;
  return true;
}

void TYAMLWriterImpl::WriteCollectionComments(TYAMLValue& value) {
  auto* collection = dynamic_cast<IYAMLCollection*>(&value);
  if (!collection || !collection->GetHasComments()) return;
  TStringList* list = collection->GetComments();
  for (Integer i = 0; i < list->Count(); ++i) AddLine(FCurrentIndent + u"# " + list->Get(i));
}

void TYAMLWriterImpl::FlowText(TYAMLValue& value, TYAMLCollection* container, String& out) {
  const bool alias = container && TYAMLAliasBudget::IsAliasUse(value, container);
  FBudget.Enter(alias);
  FBudget.Count();
  TWriterDepthGuard guard(FDepth);
  switch (value.ValueType()) {
    case VT::vtMapping: {
      auto& m = static_cast<TYAMLMapping&>(value);
      out += u'{';
      for (Integer i = 0; i < m.GetCount(); ++i) {
        if (i) out += u", ";
        out += FormatKey(m.KeyAt(i));
        out += u": ";
        FlowText(*m.ValueAt(i), &m, out);
      }
      out += u'}';
      break;
    }
    case VT::vtSequence:
    case VT::vtSet: {
      auto& s = static_cast<TYAMLSequence&>(value);
      out += u'[';
      for (Integer i = 0; i < s.GetCount(); ++i) {
        if (i) out += u", ";
        FlowText(*s.ItemAt(i), &s, out);
      }
      out += u']';
      break;
    }
    case VT::vtNull:
      // An empty element would not read back inside brackets.
      out += u"null";
      break;
    default:
      out += FormatScalar(value);
  }
  FBudget.Leave(alias);
}

void TYAMLWriterImpl::WriteChild(TYAMLValue& child, TYAMLCollection* container, Integer levels) {
  const bool alias = TYAMLAliasBudget::IsAliasUse(child, container);
  FBudget.Enter(alias);
  const Integer saved = FIndentLevel;
  SetIndentLevel(saved + levels);
  WriteValue(child);
  SetIndentLevel(saved);
  FBudget.Leave(alias);
}

void TYAMLWriterImpl::WriteValue(TYAMLValue& value) {
  TWriterDepthGuard guard(FDepth);
  FBudget.Count();
  switch (value.ValueType()) {
    case VT::vtSequence: WriteSequence(value); break;
    case VT::vtMapping: WriteMapping(value); break;
    case VT::vtSet: WriteSet(value); break;
    default: WriteScalar(value);
  }
}

void TYAMLWriterImpl::WriteScalar(TYAMLValue& value) { AddLine(FCurrentIndent + FormatScalar(value) + Comment(value)); }

void TYAMLWriterImpl::WriteMapping(TYAMLValue& value) {
  auto& m = static_cast<TYAMLMapping&>(value);
  FBudget.Count(m.GetCount());
  WriteCollectionComments(value);
  if (m.GetCount() == 0) return AddLine(FCurrentIndent + u"{}");
  if (ShouldUseFlowStyle(value)) {
    String text;
    FlowText(value, nullptr, text);
    return AddLine(FCurrentIndent + text + Comment(value));
  }
  for (Integer i = 0; i < m.GetCount(); ++i) {
    TYAMLValue& v = *m.ValueAt(i);
    const String k = FormatKey(m.KeyAt(i));
    const String t = GetFormattedTag(v);
    if (v.IsCollection()) {
      if (v.GetCount() > 0 && ShouldUseFlowStyle(v)) {
        String text;
        FlowText(v, &m, text);
        AddLine(FCurrentIndent + k + u": " + text + Comment(v));
      } else if (v.GetCount() == 0) {
        AddLine(FCurrentIndent + k + u": " + t + (v.ValueType() == VT::vtMapping ? u"{}" : u"[]") + Comment(v));
      } else {
        AddLine(FCurrentIndent + k + u":" + (t.empty() ? String() : u" " + t.substr(0, t.size() - 1)) + Comment(v));
        WriteChild(v, &m, 1);
      }
    } else if (ShouldUseBlockScalar(v)) {
      AddLine(FCurrentIndent + k + u": " + t + BlockHeader());
      WriteBlockScalarLines(v, 1);
    } else {
      const String s = FormatScalar(v);
      String line = FCurrentIndent + k + u":";
      if (!t.empty() || !s.empty()) line += u" " + t + s;
      AddLine(line + Comment(v));
    }
  }
}

void TYAMLWriterImpl::WriteSequenceMapping(TYAMLValue& value, const String& firstPrefix) {
  auto& m = static_cast<TYAMLMapping&>(value);
  FBudget.Count(m.GetCount());
  WriteCollectionComments(value);
  if (m.GetCount() == 0) return AddLine(FCurrentIndent + firstPrefix + u"{}");
  for (Integer i = 0; i < m.GetCount(); ++i) {
    TYAMLValue& v = *m.ValueAt(i);
    const String prefix = i == 0 ? firstPrefix : String(u"  ");
    const String k = FormatKey(m.KeyAt(i));
    // Below the key, which stands after the dash: two levels, for the first entry too, or the
    // later keys would read as part of the nested value.
    const Integer deeper = 2;
    if (v.IsCollection()) {
      if (v.GetCount() > 0 && v.ValueType() != VT::vtMapping && ShouldUseFlowStyle(v)) {
        String text;
        FlowText(v, &m, text);
        AddLine(FCurrentIndent + prefix + k + u": " + text + Comment(v));
      } else if (v.GetCount() == 0) {
        AddLine(FCurrentIndent + prefix + k + u": " + (v.ValueType() == VT::vtMapping ? u"{}" : u"[]"));
      } else {
        AddLine(FCurrentIndent + prefix + k + u":" + Comment(v));
        WriteChild(v, &m, deeper);
      }
    } else if (ShouldUseBlockScalar(v)) {
      AddLine(FCurrentIndent + prefix + k + u": " + BlockHeader());
      WriteBlockScalarLines(v, deeper);
    } else {
      const String s = FormatScalar(v);
      AddLine(FCurrentIndent + prefix + k + u":" + (s.empty() ? String() : u" " + s) + Comment(v));
    }
  }
}

void TYAMLWriterImpl::WriteSequence(TYAMLValue& value) {
  auto& s = static_cast<TYAMLSequence&>(value);
  FBudget.Count(s.GetCount());
  WriteCollectionComments(value);
  if (s.GetCount() == 0) return AddLine(FCurrentIndent + u"[]");
  if (ShouldUseFlowStyle(value)) {
    String text;
    FlowText(value, nullptr, text);
    return AddLine(FCurrentIndent + text + Comment(value));
  }
  const bool set = value.ValueType() == VT::vtSet;
  const String dash = set ? u"?" : u"-";
  for (Integer i = 0; i < s.GetCount(); ++i) {
    TYAMLValue& item = WriterChildOfSequence(value, i);
    if (set && item.IsCollection()) {
      // A collection in a set stays on its "?" line: below it, it would read as a complex key.
      String text;
      FlowText(item, &s, text);
      AddLine(FCurrentIndent + u"? " + text + Comment(item));
    } else if (item.ValueType() == VT::vtMapping && item.GetCount() > 0) {
      const bool alias = TYAMLAliasBudget::IsAliasUse(item, &s);
      FBudget.Enter(alias);
      FBudget.Count();
      TWriterDepthGuard guard(FDepth);
      WriteSequenceMapping(item, u"- ");
      FBudget.Leave(alias);
    } else if (item.IsCollection() && item.GetCount() > 0) {
      AddLine(FCurrentIndent + dash + Comment(item));
      WriteChild(item, &s, 1);
    } else if (item.IsCollection()) {
      AddLine(FCurrentIndent + dash + u" " + (item.ValueType() == VT::vtMapping ? u"{}" : u"[]"));
    } else if (!set && ShouldUseBlockScalar(item)) {
      AddLine(FCurrentIndent + u"- " + BlockHeader());
      WriteBlockScalarLines(item, 1);
    } else {
      String text = FormatScalar(item);
      // A bare "?" would open a complex key.
      if (set && text.empty()) text = u"null";
      AddLine(FCurrentIndent + dash + (text.empty() ? String() : u" " + text) + Comment(item));
    }
  }
}

void TYAMLWriterImpl::WriteSet(TYAMLValue& value) { WriteSequence(value); }

void TYAMLWriterImpl::WriteRoot(TYAMLValue& value) {
  FBudget.Reset();
  if (value.IsCollection()) return WriteValue(value);
  if (ShouldUseBlockScalar(value)) {
    AddLine(BlockHeader());
    return WriteBlockScalarLines(value, 1);
  }
  const String text = FormatScalar(value, true);
  if (!text.empty() || !Comment(value).empty()) AddLine(FCurrentIndent + text + Comment(value));
}

template <class F>
void TYAMLWriterImpl::WithSink(TYAMLWriter* sink, F&& body) {
  TYAMLWriter* saved = FWriter;
  const Integer level = FIndentLevel;
  if (!FWriter) FWriter = sink;
  try {
    body();
  } catch (...) {
    FWriter = saved;
    SetIndentLevel(level);
    throw;
  }
  FWriter->Flush();
  FWriter = saved;
  SetIndentLevel(level);
}

void TYAMLWriterImpl::WriteDocumentBody(const Ref<IYAMLDocument>& document) {
  if (FOptions->GetEmitYAMLDirective()) AddLine(u"%YAML " + document->GetVersion()->ToString());
  if (FOptions->GetEmitTagDirectives()) {
    auto& tags = document->GetTagDirectives();
    for (size_t i = 2; i < tags.size(); ++i) AddLine(u"%TAG " + tags[i]->ToString());
  }
  if (FOptions->GetEmitDocumentMarkers() || FOptions->GetEmitTagDirectives() || FOptions->GetEmitYAMLDirective())
    AddLine(u"---");
  Ref<IYAMLValue> root = document->GetRoot();
  WriteRoot(*dynamic_cast<TYAMLValue*>(root.get()));
  if (FOptions->GetEmitDocumentMarkers()) AddLine(u"...");
}

String TYAMLWriterImpl::WriteToString(const Ref<IYAMLValue>& value) {
  TYAMLStringWriter sink;
  WithSink(&sink, [&] { WriteRoot(*dynamic_cast<TYAMLValue*>(value.get())); });
  return sink.ToString();
}

String TYAMLWriterImpl::WriteToString(const Ref<IYAMLDocument>& document) {
  FOptions->SetEncoding(TEncoding::Unicode());
  TYAMLStringWriter sink;
  WithSink(&sink, [&] { WriteDocumentBody(document); });
  return sink.ToString();
}

void TYAMLWriterImpl::WriteToStream(const Ref<IYAMLValue>& value, TStream* stream) {
  TYAMLStreamWriter sink(stream, 8192, FOptions->GetEncoding(), FOptions->GetWriteBOM() && stream->Position() == 0);
  WithSink(&sink, [&] { WriteRoot(*dynamic_cast<TYAMLValue*>(value.get())); });
  sink.Close();
}

void TYAMLWriterImpl::WriteToStream(const Ref<IYAMLDocument>& document, TStream* stream) {
  TYAMLStreamWriter sink(stream, 8192, FOptions->GetEncoding(), FOptions->GetWriteBOM() && stream->Position() == 0);
  WithSink(&sink, [&] { WriteDocumentBody(document); });
  sink.Close();
}

void TYAMLWriterImpl::WriteToFile(const Ref<IYAMLValue>& value, const String& fileName) {
  TAtomicFileWriter file(fileName);
  WriteToStream(value, &file.Stream());
  file.Commit();
}

void TYAMLWriterImpl::WriteToFile(const Ref<IYAMLDocument>& document, const String& fileName) {
  TAtomicFileWriter file(fileName);
  WriteToStream(document, &file.Stream());
  file.Commit();
}

}  // namespace Kestrix
