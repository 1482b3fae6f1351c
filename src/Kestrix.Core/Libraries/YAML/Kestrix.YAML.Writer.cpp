/*
 * Writes value trees and documents as YAML text and holds the number texts and the alias limit
 * that the JSON writer shares. Each WriteTo method makes a sink, WithSink puts it in FWriter, and
 * WriteRoot descends through WriteValue into the mapping and sequence methods. At each collection
 * ShouldUseFlowStyle helps decide between one line built by FlowText and block lines sent through
 * AddLine. The sink, indentation, depth and alias budget are fields shared by the whole descent,
 * so one writer object can do one write at a time.
 */
#include "Libraries/YAML/Kestrix.YAML.Writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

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
// Accepts one optional sign and then at least one digit; an empty text or a bare sign is no
// number.
bool WriterIsDecimalText(StringView t) {
  size_t i = (!t.empty() && (t[0] == u'+' || t[0] == u'-')) ? 1 : 0;
  if (i >= t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < u'0' || t[i] > u'9') return false;
  return true;
}

}  // namespace

namespace {
// The result is a view into s, so s must outlive it. Control characters count as blanks here,
// since everything up to the space is cut.
StringView WriterTrimmed(const String& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return StringView(s).substr(b, e - b);
}

// What printf's "%.15g" gives for a normal double whose shortest round-trip text has at most 15 digits: those
// digits, padded to 15 and trimmed again, are its rounding to 15. False when the shortest text is longer.
bool WriterGeneral15(double d, String& out) {
  // The negated comparison turns away NaN along with subnormal numbers. Infinity would pass, so
  // the caller has to deal with it first, as AppendFloat does.
  if (d != 0 && !(std::fabs(d) >= std::numeric_limits<double>::min())) return false;
  char sci[40];
  // The shortest scientific text splits easily into digits and exponent: 150 gives 1.5e+02, so the
  // digits are 15 and the exponent is 2.
  const auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  const char* p = sci;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[20];
  size_t count = 0;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p == '.') continue;
    // Nothing has been appended to out yet, so after false the caller can write the number another
    // way.
    if (count == 15) return false;
    digits[count++] = *p;
  }
  int exponent = 0;
  // from_chars reads a '-' but refuses a '+', which is therefore skipped.
  std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exponent);
  if (negative) out += u'-';
  // The limits are those of %.15g: 1e14 is written out with its zeros, 1e15 as 1e+15.
  if (exponent < -4 || exponent >= 15) {
    out += static_cast<Char>(digits[0]);
    if (count > 1) {
      out += u'.';
      for (size_t i = 1; i < count; ++i) out += static_cast<Char>(digits[i]);
    }
    out += exponent < 0 ? u"e-" : u"e+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    // printf gives the exponent at least two digits, as in 1e-05.
    if (magnitude < 10) out += u'0';
    char e[8];
    const auto er = std::to_chars(e, e + sizeof e, magnitude);
    for (const char* q = e; q < er.ptr; ++q) out += static_cast<Char>(*q);
  } else if (exponent >= 0) {
    // Digits before the point. For 150 this is 3 with 2 digits at hand, so one zero is filled in;
    // for 1.5 it is 1 and the 5 goes behind the point.
    const size_t whole = static_cast<size_t>(exponent) + 1;
    for (size_t i = 0; i < whole; ++i) out += i < count ? static_cast<Char>(digits[i]) : u'0';
    if (count > whole) {
      out += u'.';
      for (size_t i = whole; i < count; ++i) out += static_cast<Char>(digits[i]);
    }
  } else {
    out += u"0.";
    // 0.00015 has the exponent -4, so three zeros stand before the digits 15.
    out.append(static_cast<size_t>(-exponent - 1), u'0');
    for (size_t i = 0; i < count; ++i) out += static_cast<Char>(digits[i]);
  }
  return true;
}
}  // namespace

void TYAMLScalarText::AppendInteger(TYAMLValue& value, String& out) {
  const StringView t = WriterTrimmed(value.RawValue());
  if (WriterIsDecimalText(t)) {
    // Digits as read, without '+' and leading zeros: any size, valid JSON.
    size_t i = (t[0] == u'+' || t[0] == u'-') ? 1 : 0;
    while (i + 1 < t.size() && t[i] == u'0') ++i;
    // The loop above leaves the last digit standing, so 000 becomes 0 and -007 becomes -7. A
    // negative zero loses its sign.
    const StringView digits = t.substr(i);
    if (t[0] == u'-' && digits != u"0") out += u'-';
    out += digits;
    return;
  }
  // Any text that is not plain decimal digits takes its value from AsInteger.
  out += IntToStr(value.AsInteger());
}

String TYAMLScalarText::Integer(TYAMLValue& value) {
  String out;
  AppendInteger(value, out);
  return out;
}

// Settles NaN first, then infinity and failed conversions, and formats what is left as a finite
// number. Raw text is kept where a double cannot hold the number.
void TYAMLScalarText::AppendFloat(TYAMLValue& value, bool json, String& out) {
  const StringView raw = WriterTrimmed(value.RawValue());
  double d = 0;
  bool converted = true;
  bool isFloat = false;
  if (TYAMLParser::FastIsNumber(raw, isFloat)) {
    // What AsFloat does with a number text, without its copies and exception.
    converted = TryStrToFloat(raw, d, YAMLFormatSettings());
  } else {
    try {
      d = value.AsFloat();
    } catch (const Exception&) {
      converted = false;
    }
  }
  if (converted && std::isnan(d)) {
    // JSON has no NaN or infinity, so null takes their place there.
    out += json ? u"null" : u".nan";
    return;
  }
  if (!converted || std::isinf(d)) {
    const bool rawInfinite = SameText(raw, u".inf") || SameText(raw, u"+.inf") || SameText(raw, u"-.inf");
    if (converted && rawInfinite) {
      out += json ? u"null" : d < 0 ? u"-.inf" : u".inf";
    } else if (TYAMLParser::FastIsNumber(raw, isFloat)) {
      // Beyond the double range: the text as written, when it is a number text.
      out += raw[0] == u'+' ? raw.substr(1) : raw;
    } else if (!converted) {
      out += value.AsString();
    } else {
      out += json ? u"null" : d < 0 ? u"-.inf" : u".inf";
    }
    return;
  }
  // out may already hold other text, so the test at the end must look at this number alone.
  const size_t start = out.size();
  if (!WriterGeneral15(d, out)) {
    // A normal double gets here only with a shortest text of 16 or 17 digits, which 15 cannot match; a
    // subnormal one may still read back from 15.
    char buf[64];
    int n = 0;
    if (std::fabs(d) < std::numeric_limits<double>::min()) {
      n = std::snprintf(buf, sizeof buf, "%.15g", d);
      // Setting n to 0 marks a 15-digit text that does not read back as d; the shortest round-trip
      // text is used then.
      if (std::strtod(buf, nullptr) != d) n = 0;
    }
    // The sum of 0.1 and 0.2 takes this way and gives 0.30000000000000004.
    if (n == 0) n = static_cast<int>(std::to_chars(buf, buf + sizeof buf, d).ptr - buf);
    for (int i = 0; i < n; ++i) out += static_cast<Char>(buf[i]);
  }
  // A whole number gets a fraction so that it reads back as a float and not as an integer: 3
  // becomes 3.0, while 1e+20 is left alone.
  if (StringView(out).substr(start).find_first_of(u".eEni") == StringView::npos) out += u".0";
}

String TYAMLScalarText::Float(TYAMLValue& value, bool json) {
  String out;
  AppendFloat(value, json, out);
  return out;
}

// A collection knows one parent. Reached through any other container it is a shared node being
// written out again. Scalars are not treated as aliases.
bool TYAMLAliasBudget::IsAliasUse(TYAMLValue& child, TYAMLCollection* container) {
  if (!child.IsCollection()) return false;
  return child.ParentCollection() != container;
}

// Values outside aliases are not counted, so a large tree without aliases has no limit here.
// Inside them the number can explode: thirty levels that each use the one below twice expand to
// over a billion values.
void TYAMLAliasBudget::Count(Int64 values) {
  if (FAliasDepth == 0) return;
  FExpanded += values;
  if (FExpanded > MaxExpandedValues)
    throw Exception(u"Aliases expand to more than " + IntToStr(MaxExpandedValues) + u" values; the output is refused");
}

// ---- YAML writer -------------------------------------------------------------------------------------------

namespace {
// Bounds the recursion and gives the level back on every way out of the scope, exceptions
// included.
struct TWriterDepthGuard {
  Integer& Depth;
  explicit TWriterDepthGuard(Integer& depth) : Depth(depth) {
    if (++Depth > TYAMLParser::MaxNestingDepth + 1) {
      // A constructor that throws gets no destructor call, so the step is undone by hand.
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

// Works on a copy of the options, so later changes by the caller have no effect here and the
// encoding set in WriteToString stays out of the caller's object.
TYAMLWriterImpl::TYAMLWriterImpl(const Ref<IYAMLEmitOptions>& options)
    : FOptions(options ? options->Clone() : Ref<IYAMLEmitOptions>(New<TYAMLEmitOptions>())) {}

TYAMLWriterImpl::~TYAMLWriterImpl() = default;

// Changes the level and its ready-made spaces together. Setting FIndentLevel directly would leave
// FCurrentIndent behind, and that is what the lines are built from.
void TYAMLWriterImpl::SetIndentLevel(Integer level) {
  FIndentLevel = level;
  FCurrentIndent.assign(static_cast<size_t>(FOptions->GetIndentSize() * level), u' ');
}

// Needs a current FWriter, so it may run only inside WithSink.
void TYAMLWriterImpl::AddLine(const String& text) { FWriter->WriteLine(text); }

String TYAMLWriterImpl::Comment(TYAMLValue& value) {
  const String c = value.GetComment();
  return c.empty() ? String() : u" # " + c;
}

// Single quotes know no escape but the doubled quote, so control characters and the Unicode line
// breaks need the double-quoted form.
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
          // Two digits are enough, as c is at most 127 here: DEL becomes \x7F.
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

// Inside single quotes a quote is written twice: it's becomes it''s.
String TYAMLWriterImpl::EscapeForSingleQuotes(const String& text) {
  String out;
  for (Char c : text) {
    out += c;
    if (c == u'\'') out += u'\'';
  }
  return out;
}

// Decides whether a string could be misread without quotes. The tests run from cheap ones to the
// parser's own verdict and the rules on how a text begins, and the first hit wins.
bool TYAMLWriterImpl::NeedsQuoting(const String& text, bool root) {
  if (FOptions->GetQuoteStrings() || text.empty()) return true;
  static const char16_t* const words[] = {u"true", u"false", u"null", u"~", u"yes", u"no", u"on", u"off"};
  for (auto* w : words)
    if (text == w) return true;
  Integer i;
  double d;
  // A string that looks like a number, such as "12", would come back as a number.
  if (TryStrToInt(text, i) || TryStrToFloat(text, d, YAMLFormatSettings())) return true;
  size_t special = 0;
  for (Char c : text) {
    if (c < 32 || c == 127 || c == 0x85 || c == 0xA0 || c == 0x2028 || c == 0x2029) return true;
    // One of these characters anywhere is enough. Those in the next test are merely counted for
    // the share checked further down.
    if (StringView(u"!\"#%&'*,:>@[\\]`{|}").find(c) != StringView::npos) return true;
    if (StringView(u"$()<^").find(c) != StringView::npos) ++special;
  }
  // Blanks at the ends of a plain text would be lost when it is read.
  if (text.front() == u' ' || text.back() == u' ' || text.front() == u'\t' || text.back() == u'\t') return true;
  // Plain only when the parser reads the text back as this very string.
  if (TYAMLParser::IsScalarValueYAML(text) != VT::vtString) return true;
  // Integer percentage of the counted characters, for texts of three or more: a<b has 33 and
  // passes this test, $(a) has 75 and is quoted.
  if (text.size() > 2 && special * 100 / text.size() > 40) return true;
  const Char f = text[0];
  const Char s = text.size() > 1 ? text[1] : Char(0);
  // A '-' or '?' that stands alone or before a blank would open a sequence item or a key; s is 0
  // for a text of one character.
  if ((f == u'-' || f == u'?') && (s == u' ' || s == u'\t' || s == 0)) return true;
  // A text that starts like a number is split at its spaces by the reader, which also drops its underscores
  // ("1_000" is 1000, "1_a" reads as "1a").
  if ((TYAMLCharUtils::IsDigit(f) || f == u'+' || f == u'-' || f == u'.') && text.find_first_of(u" \t_") != String::npos)
    return true;
  // A line that starts this way would read as a document marker.
  if (text.compare(0, 3, u"---") == 0 || text.compare(0, 3, u"...") == 0) return true;
  // With root set, hello is written as 'hello'; without it the word stays plain.
  if (root && ((f >= u'a' && f <= u'z') || (f >= u'A' && f <= u'Z') || f == u'_')) return true;
  return false;
}

String TYAMLWriterImpl::FormatScalar(TYAMLValue& value, bool root) {
  switch (value.ValueType()) {
    case VT::vtNull:
      // The result may be empty, so callers must leave out the space before it, or write null
      // where a bare indicator would change the meaning.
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

// Keys follow the quoting rules of string values, so a key such as true or 12 is quoted and stays
// a string.
String TYAMLWriterImpl::FormatKey(const String& key) {
  if (!NeedsQuoting(key)) return key;
  if (ShouldUseDoubleQuotes(key)) return u"\"" + EscapeString(key) + u"\"";
  return u"'" + EscapeForSingleQuotes(key) + u"'";
}

// A tag comes with one trailing space, so callers can join it directly to the value; where nothing
// follows, WriteMapping cuts the space off again.
String TYAMLWriterImpl::GetFormattedTag(TYAMLValue& value) {
  if (!FOptions->GetEmitTags()) return String();
  const String tag = value.GetTag();
  if (tag.empty()) return String();
  Ref<IYAMLTagInfo> info = value.GetTagInfo();
  if (!info || info->IsUnresolved()) return tag + u" ";
  return info->ToString() + u" ";
}

// Strings without a line break gain nothing from the block form and stay on their line.
bool TYAMLWriterImpl::ShouldUseBlockScalar(TYAMLValue& value) {
  if (FOptions->GetBlockScalarStyle() == TYAMLBlockScalarStyle::bssNone || value.ValueType() != VT::vtString)
    return false;
  const String& t = value.RawValue();
  return !t.empty() && t.find_first_of(u"\r\n") != String::npos;
}

String TYAMLWriterImpl::BlockHeader() {
  // The sign after the style character rules the final line breaks: |- drops them, |+ keeps them,
  // and no sign keeps one.
  String h = FOptions->GetBlockScalarStyle() == TYAMLBlockScalarStyle::bssFolded ? u">" : u"|";
  switch (FOptions->GetBlockChompingIndicator()) {
    case TYAMLBlockChompingIndicator::bciStrip: h += u"-"; break;
    case TYAMLBlockChompingIndicator::bciKeep: h += u"+"; break;
    default: break;
  }
  return h;
}

// Writes the text line by line, levels deeper than the current line, and puts the old level back.
// A break at the very end adds no further line, as the loop stops at the end of the text.
void TYAMLWriterImpl::WriteBlockScalarLines(TYAMLValue& value, Integer levels) {
  const Integer saved = FIndentLevel;
  SetIndentLevel(saved + levels);
  const String& t = value.RawValue();
  size_t start = 0;
  while (start < t.size()) {
    size_t end = t.find_first_of(u"\r\n", start);
    if (end == String::npos) end = t.size();
    AddLine(FCurrentIndent + t.substr(start, end - start));
    // Steps over the second half of CR LF so that the pair counts as one break; otherwise an empty
    // line would appear between the two.
    if (end < t.size() && t[end] == u'\r' && end + 1 < t.size() && t[end + 1] == u'\n') ++end;
    start = end + 1;
  }
  SetIndentLevel(saved);
}

// Takes collections only: whatever is not a mapping is cast to a sequence. With neither flow nor
// block demanded, small collections of scalars share a line: a mapping of three entries does, one
// of four goes to block lines, and for sequences five is the most.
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

// Appends the whole subtree to out without a line break, nested collections included. It handles
// alias, count and depth itself, because it recurses without WriteValue.
void TYAMLWriterImpl::FlowText(TYAMLValue& value, TYAMLCollection* container, String& out) {
  // A null container means that the value was already entered by the method that is writing it, so
  // it must not be taken for an alias here.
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
    case VT::vtSet: {
      // Brackets would read back as a sequence; an empty set has no braces form and stays "[]" as in blocks.
      auto& s = static_cast<TYAMLSequence&>(value);
      if (s.GetCount() == 0) {
        out += u"[]";
        break;
      }
      out += u'{';
      for (Integer i = 0; i < s.GetCount(); ++i) {
        // Each member is a key without a value, so a set of a and b becomes {? a, ? b}.
        out += i ? u", ? " : u"? ";
        FlowText(*s.ItemAt(i), &s, out);
      }
      out += u'}';
      break;
    }
    case VT::vtSequence: {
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
  // An exception skips this call; WriteRoot resets the budget before the next write.
  FBudget.Leave(alias);
}

// Wraps WriteValue in the alias budget and a deeper indentation. If it throws, WithSink restores
// the level.
void TYAMLWriterImpl::WriteChild(TYAMLValue& child, TYAMLCollection* container, Integer levels) {
  const bool alias = TYAMLAliasBudget::IsAliasUse(child, container);
  FBudget.Enter(alias);
  const Integer saved = FIndentLevel;
  SetIndentLevel(saved + levels);
  WriteValue(child);
  SetIndentLevel(saved);
  FBudget.Leave(alias);
}

// Every block-style descent passes here, which makes it the place that bounds depth and counts the
// value itself.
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
  // Entries are counted here because scalar ones are written below without a call of WriteValue.
  FBudget.Count(m.GetCount());
  WriteCollectionComments(value);
  // Without entries there would be no line at all, and the value would read as null.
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
      // Empty collections are left to the next branch, which also writes their tag.
      if (v.GetCount() > 0 && ShouldUseFlowStyle(v)) {
        String text;
        FlowText(v, &m, text);
        AddLine(FCurrentIndent + k + u": " + text + Comment(v));
      } else if (v.GetCount() == 0) {
        AddLine(FCurrentIndent + k + u": " + t + (v.ValueType() == VT::vtMapping ? u"{}" : u"[]") + Comment(v));
      } else {
        // The key ends its line, so the tag loses its trailing space; the entries follow one level
        // deeper.
        AddLine(FCurrentIndent + k + u":" + (t.empty() ? String() : u" " + t.substr(0, t.size() - 1)) + Comment(v));
        WriteChild(v, &m, 1);
      }
    } else if (ShouldUseBlockScalar(v)) {
      AddLine(FCurrentIndent + k + u": " + t + BlockHeader());
      WriteBlockScalarLines(v, 1);
    } else {
      const String s = FormatScalar(v);
      String line = FCurrentIndent + k + u":";
      // A null that is not spelled out leaves just the key and colon, without a trailing blank.
      if (!t.empty() || !s.empty()) line += u" " + t + s;
      AddLine(line + Comment(v));
    }
  }
}

// Writes a mapping as a sequence item: the first key follows the dash, and later keys get two
// spaces so that all keys start in the same column. firstPrefix must therefore be two characters
// wide.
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
      // Unlike WriteMapping, this keeps a nested mapping with entries in block lines, however
      // small it is.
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

// Writes sequences and sets alike; they differ in the indicator, '-' or '?', and in how nested
// collections are placed.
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
      // This item goes neither through WriteChild nor through WriteValue, so alias, count and
      // depth are handled here. The guard lasts until the end of this branch.
      const bool alias = TYAMLAliasBudget::IsAliasUse(item, &s);
      FBudget.Enter(alias);
      FBudget.Count();
      TWriterDepthGuard guard(FDepth);
      WriteSequenceMapping(item, u"- ");
      FBudget.Leave(alias);
    } else if (item.IsCollection() && item.GetCount() > 0) {
      // The indicator stands alone on its line and the nested items follow one level deeper.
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
  // The budget belongs to a single write; without the reset, earlier writes would use it up.
  FBudget.Reset();
  if (value.IsCollection()) return WriteValue(value);
  if (ShouldUseBlockScalar(value)) {
    // The header stands alone on the first line, and the text is indented one level below it.
    AddLine(BlockHeader());
    return WriteBlockScalarLines(value, 1);
  }
  const String text = FormatScalar(value, true);
  // A null root that is not spelled out and has no comment produces no line.
  if (!text.empty() || !Comment(value).empty()) AddLine(FCurrentIndent + text + Comment(value));
}

template <class F>
void TYAMLWriterImpl::WithSink(TYAMLWriter* sink, F&& body) {
  // Sink and level are restored on both ways out, so the object can be used again after a failed
  // write. A writer that is already current stays in use, and the flush goes to it.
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
  // Must come before the old writer is put back, as FWriter may be null afterwards.
  FWriter->Flush();
  FWriter = saved;
  SetIndentLevel(level);
}

void TYAMLWriterImpl::WriteDocumentBody(const Ref<IYAMLDocument>& document) {
  if (FOptions->GetEmitYAMLDirective()) AddLine(u"%YAML " + document->GetVersion()->ToString());
  if (FOptions->GetEmitTagDirectives()) {
    auto& tags = document->GetTagDirectives();
    // Starts at the third entry; the first two tag directives are not written.
    for (size_t i = 2; i < tags.size(); ++i) AddLine(u"%TAG " + tags[i]->ToString());
  }
  // Directives must be closed by this marker, so it is written after them even when markers are
  // switched off.
  if (FOptions->GetEmitDocumentMarkers() || FOptions->GetEmitTagDirectives() || FOptions->GetEmitYAMLDirective())
    AddLine(u"---");
  Ref<IYAMLValue> root = document->GetRoot();
  WriteRoot(*dynamic_cast<TYAMLValue*>(root.get()));
  if (FOptions->GetEmitDocumentMarkers()) AddLine(u"...");
}

String TYAMLWriterImpl::WriteToString(const Ref<IYAMLValue>& value) {
  TYAMLStringWriter sink;
  WithSink(&sink, [&] { WriteRoot(*dynamic_cast<TYAMLValue*>(value.get())); });
  // Read after WithSink has flushed the sink.
  return sink.ToString();
}

String TYAMLWriterImpl::WriteToString(const Ref<IYAMLDocument>& document) {
  FOptions->SetEncoding(TEncoding::Unicode());
  TYAMLStringWriter sink;
  WithSink(&sink, [&] { WriteDocumentBody(document); });
  return sink.ToString();
}

void TYAMLWriterImpl::WriteToStream(const Ref<IYAMLValue>& value, TStream* stream) {
  // A byte-order mark belongs at the very start, so a stream that is already past it gets none.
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
  // Comes last, so an exception during the write leaves the method before the file is committed.
  file.Commit();
}

void TYAMLWriterImpl::WriteToFile(const Ref<IYAMLDocument>& document, const String& fileName) {
  TAtomicFileWriter file(fileName);
  WriteToStream(document, &file.Stream());
  file.Commit();
}

}  // namespace Kestrix
