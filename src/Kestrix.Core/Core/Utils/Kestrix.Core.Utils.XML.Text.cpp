// The XML unit's text escaping and its report of unit-test results, which need no XML library.
#include "Core/Utils/Kestrix.Core.Utils.XML.h"

#include <utility>

#include "RTL/DateUtils.h"

namespace Kestrix {

// ---- Text ---------------------------------------------------------------------------------------------------

namespace {
// Stands for an escaped ampersand while the texts are escaped and unescaped; met in a text, it is taken for one.
constexpr StringView cAmpMarker = u"[[-xy-amp--]]";

bool InvalidXMLChar(Char c) { return (c < 32 && c != 9 && c != 10 && c != 13) || c == 0xFFFE || c == 0xFFFF; }
}  // namespace

String StripInvalidXML(const String& text) {
  String out = text;
  for (Char& c : out)
    if (InvalidXMLChar(c)) c = u' ';
  return out;
}

// One pass doing what the replacements in their order do: invalid characters become spaces, "&amp;" and the
// marker text both become "&amp;amp;", every other "&" becomes "&amp;", then < > and (with quotes) ' ".
String EscapeForXML(const String& text, bool quotes, bool cdata) {
  if (cdata) return StringReplaceAll(StripInvalidXML(text), u"]]>", u"]>");
  String out;
  out.reserve(text.size() + text.size() / 8 + 8);
  const StringView t(text);
  for (size_t i = 0; i < t.size(); ++i) {
    const Char c = t[i];
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'\'':
        if (quotes) out += u"&#39;"; else out += c;
        break;
      case u'"':
        if (quotes) out += u"&quot;"; else out += c;
        break;
      case u'[':
        if (t.substr(i, cAmpMarker.size()) == cAmpMarker) {
          out += u"&amp;amp;";
          i += cAmpMarker.size() - 1;
        } else {
          out += c;
        }
        break;
      default:
        out += InvalidXMLChar(c) ? u' ' : c;
    }
  }
  return out;
}

// One pass doing what the replacements in their order do: &quot; &#39; &gt; &lt; become their characters,
// "&amp;amp;" and the marker text become "&amp;", "&amp;" becomes "&", and every line break becomes CR LF.
String UnEscapeForXML(const String& text) {
  if (StringView(text).find_first_of(u"&[\n") == StringView::npos) return text;  // the usual case: nothing to do
  String out;
  out.reserve(text.size() + text.size() / 16);
  const StringView t(text);
  auto at = [&](size_t i, StringView what) { return t.substr(i, what.size()) == what; };
  for (size_t i = 0; i < t.size(); ++i) {
    // The runs between the characters that may change are copied whole.
    const size_t run = i;
    while (i < t.size() && t[i] != u'&' && t[i] != u'[' && t[i] != u'\n' && t[i] != u'\r') ++i;
    out.append(t.substr(run, i - run));
    if (i == t.size()) break;
    const Char c = t[i];
    if (c == u'&') {
      static constexpr std::pair<StringView, StringView> cEntities[] = {
          {u"&quot;", u"\""}, {u"&#39;", u"'"}, {u"&gt;", u">"}, {u"&lt;", u"<"}, {u"&amp;amp;", u"&amp;"},
          {u"&amp;", u"&"}};
      bool done = false;
      for (const auto& [entity, with] : cEntities)
        if (at(i, entity)) {
          out += with;
          i += entity.size() - 1;
          done = true;
          break;
        }
      if (!done) out += c;
    } else if (c == u'[' && at(i, cAmpMarker)) {
      out += u"&amp;";
      i += cAmpMarker.size() - 1;
    } else if (c == u'\n') {
      out += u"\r\n";
    } else if (c == u'\r' && i + 1 < t.size() && t[i + 1] == u'\n') {
      out += u"\r\n";
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

String UnEscapeForXML(String&& text) {
  if (StringView(text).find_first_of(u"&[\n") == StringView::npos) return std::move(text);
  return UnEscapeForXML(static_cast<const String&>(text));
}

// ---- Unit-test results --------------------------------------------------------------------------------------

namespace {

String Attr(const char16_t* name, const String& value) { return u" " + String(name) + u"=\"" + value + u"\""; }
String BoolText(bool b) { return b ? u"true" : u"false"; }
String TimeText(double dt) { return FormatDateTime(u"yyyy\"-\"mm\"-\"dd\"T\"hh\":\"nn\":\"ss\".\"zzz", dt); }

}  // namespace

String TZCUnitTestResult::AsXmlString() const {
  return u"<ZCUnitTestResult" + Attr(u"Name", EscapeForXML(Name, true, false)) + Attr(u"Executed", BoolText(Executed)) +
         Attr(u"Result", BoolText(Result)) + Attr(u"Time", IntToStr(Time)) + Attr(u"StartTime", TimeText(StartTime)) +
         Attr(u"EndTime", TimeText(EndTime)) + u"> <Message><![CDATA[" + EscapeForXML(Message, false, true) +
         u"]]></Message> <StackTrace><![CDATA[" + EscapeForXML(StackTrace, false, true) +
         u"]]></StackTrace></ZCUnitTestResult>";
}

String TZCUnitTestRun::AsXmlString() const {
  String out = u"<ZCUnitTestRun" + Attr(u"Name", EscapeForXML(Name, true, false)) + Attr(u"TotalRun", IntToStr(TotalRun)) +
               Attr(u"TotalNotRun", IntToStr(TotalNotRun)) + Attr(u"TotalPassed", IntToStr(TotalPassed)) +
               Attr(u"TotalFailed", IntToStr(TotalFailed)) + Attr(u"TotalDuration", FloatToStr(TotalDuration)) +
               u"><Results>";
  for (const TZCUnitTestResult& r : Results) out += r.AsXmlString();
  return out + u"</Results></ZCUnitTestRun>";
}

TZCUnitTestRun* GetResultsTotal(const TZCArrayOfNUnitTestResult& results, const String& name) {
  auto* run = new TZCUnitTestRun;
  run->Name = name;
  run->Results = results;
  for (const TZCUnitTestResult& r : results) {
    if (!r.Executed) {
      ++run->TotalNotRun;
    } else {
      if (r.Result)
        ++run->TotalPassed;
      else
        ++run->TotalFailed;
      run->TotalDuration += static_cast<double>(r.Time);
    }
  }
  run->TotalRun = run->TotalPassed + run->TotalFailed + run->TotalNotRun;
  return run;
}

}  // namespace Kestrix
