/*
 * Turns a piece of HTML into markup that Pango's parser can read. HtmlToPangoMarkup repairs the
 * UTF-8 first, then walks from one "<" to the next, handing the text between tags and the parsed
 * tags to a TMarkupWriter in source order. The writer keeps the elements still open and the state
 * of the current line, so blanks collapse across tags and badly nested HTML still comes out
 * properly nested. Its Finish must run after the last piece and before Out is read, or open
 * elements would stay unclosed.
 */
#include "ZCPDFKitMarkup.h"

#include <cstdint>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

namespace ZCPDF::Kit {

namespace {

// Appends one code point as UTF-8. Zero, surrogates and values above 0x10FFFF are replaced by
// U+FFFD first, because numeric entities can ask for any of them. Example: 0x20AC takes the
// three-byte branch and gives E2 82 AC.
void MarkupAppendUtf8(std::string& out, uint32_t c) {
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Invalid UTF-8 would make the markup unreadable: each bad byte becomes U+FFFD, control characters a blank.
std::string MarkupValidUtf8(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      out += (b < 0x20 && b != '\n' && b != '\t' && b != '\r') ? ' ' : static_cast<char>(b);
      ++i;
      continue;
    }
    int len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    uint32_t c = len == 4 ? b & 0x07 : len == 3 ? b & 0x0F : b & 0x1F;
    // The length test comes first, so a sequence cut off by the end of the string is refused
    // without reading past it.
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (s[i + k] & 0x3F);
    }
    // Refuses overlong forms, surrogates and the control characters U+0080 to U+009F. The latter
    // become U+FFFD per byte instead of a blank: C2 85 yields two of them.
    if (ok && ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
               (c >= 0xD800 && c <= 0xDFFF) || (c >= 0x80 && c < 0xA0)))
      ok = false;
    if (!ok) {
      MarkupAppendUtf8(out, 0xFFFD);
      // Moves on by one byte, not by the expected length, so a valid character right after a
      // broken lead byte is still kept.
      ++i;
      continue;
    }
    out.append(in, i, len);
    i += len;
  }
  return out;
}

// Changes ASCII letters alone, independent of the locale, so the bytes of multi-byte UTF-8
// characters pass through untouched.
char MarkupLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string MarkupLowerText(std::string s) {
  for (char& c : s) c = MarkupLower(c);
  return s;
}

struct TMarkupEntity {
  const char* Name;
  uint32_t Code;
};
// Names are matched with their case as written here. The no-break space survives the writer's
// blank collapsing, which tests for ASCII blanks only.
constexpr TMarkupEntity kMarkupEntities[] = {
    {"amp", '&'},     {"lt", '<'},      {"gt", '>'},       {"quot", '"'},     {"apos", '\''},   {"nbsp", 0xA0},
    {"copy", 0xA9},   {"reg", 0xAE},    {"deg", 0xB0},     {"laquo", 0xAB},   {"raquo", 0xBB},  {"euro", 0x20AC},
    {"ndash", 0x2013}, {"mdash", 0x2014}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"bull", 0x2022}, {"hellip", 0x2026}, {"trade", 0x2122}, {"pound", 0xA3}, {"yen", 0xA5},
    {"sect", 0xA7},   {"para", 0xB6},   {"middot", 0xB7},  {"times", 0xD7},   {"divide", 0xF7},
};

// Decodes the entities of a text run; an unknown one stays as written.
std::string MarkupDecodeEntities(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const size_t semi = s.find(';', i + 1);
    // A semicolon more than 12 bytes away does not belong to this "&", which is then plain text.
    // This also keeps a stray "&" from swallowing the words up to some later semicolon.
    if (semi == std::string::npos || semi - i > 12) {
      out += '&';
      continue;
    }
    const std::string name = s.substr(i + 1, semi - i - 1);
    bool done = false;
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string digits = name.substr(hex ? 2 : 1);
      // At most eight digits, so the largest value, FFFFFFFF in hex, still fits 32 bits. The
      // digits are checked beforehand because strtoul would also accept signs and blanks.
      if (!digits.empty() && digits.size() <= 8 &&
          digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos) {
        MarkupAppendUtf8(out, static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10)));
        done = true;
      }
    } else {
      for (const TMarkupEntity& e : kMarkupEntities)
        if (name == e.Name) {
          MarkupAppendUtf8(out, e.Code);
          done = true;
          break;
        }
    }
    // Jumps to the semicolon and the loop steps past it. Decoded output is not scanned again, so
    // "&amp;lt;" becomes the text "&lt;" and not "<".
    if (done) i = semi;
    else out += '&';
  }
  return out;
}

struct TMarkupTag {
  std::string Name;
  bool Closing = false;
  std::vector<std::pair<std::string, std::string>> Attributes;
};

// Splits what stands between "<" and ">" into a lower-case name and its attributes. Slashes
// between the parts are skipped, so "br/" is named "br". Attribute values keep their case and have
// their entities decoded.
TMarkupTag MarkupParseTag(const std::string& body) {
  TMarkupTag tag;
  size_t i = 0;
  const size_t n = body.size();
  auto space = [&](size_t k) { return k < n && (body[k] == ' ' || body[k] == '\t' || body[k] == '\n' || body[k] == '\r'); };
  while (space(i)) ++i;
  if (i < n && body[i] == '/') {
    tag.Closing = true;
    ++i;
  }
  while (i < n && !space(i) && body[i] != '/') tag.Name += MarkupLower(body[i++]);
  while (i < n) {
    while (i < n && (space(i) || body[i] == '/')) ++i;
    std::string name;
    while (i < n && !space(i) && body[i] != '=' && body[i] != '/') name += MarkupLower(body[i++]);
    while (space(i)) ++i;
    std::string value;
    if (i < n && body[i] == '=') {
      ++i;
      while (space(i)) ++i;
      if (i < n && (body[i] == '"' || body[i] == '\'')) {
        const char q = body[i++];
        while (i < n && body[i] != q) value += body[i++];
        // Steps over the closing quote; if there is none, the value has run to the end of the
        // body.
        if (i < n) ++i;
      } else {
        while (i < n && !space(i)) value += body[i++];
      }
    }
    if (!name.empty()) tag.Attributes.emplace_back(name, MarkupDecodeEntities(value));
  }
  return tag;
}

struct TMarkupColor {
  const char* Name;
  const char* Hex;
};
constexpr TMarkupColor kMarkupColors[] = {
    {"black", "#000000"}, {"white", "#FFFFFF"},  {"red", "#FF0000"},    {"green", "#008000"}, {"blue", "#0000FF"},
    {"yellow", "#FFFF00"}, {"gray", "#808080"},  {"grey", "#808080"},   {"silver", "#C0C0C0"}, {"maroon", "#800000"},
    {"purple", "#800080"}, {"fuchsia", "#FF00FF"}, {"lime", "#00FF00"}, {"olive", "#808000"}, {"navy", "#000080"},
    {"teal", "#008080"},  {"aqua", "#00FFFF"},   {"orange", "#FFA500"},
};

// A colour Pango reads for certain: #rgb, #rrggbb or one of the basic names; empty otherwise.
std::string MarkupColor(const std::string& value) {
  std::string v = MarkupLowerText(value);
  if (!v.empty() && v[0] == '#' && (v.size() == 4 || v.size() == 7) &&
      v.find_first_not_of("0123456789abcdef", 1) == std::string::npos)
    return v;
  for (const TMarkupColor& c : kMarkupColors)
    if (v == c.Name) return c.Hex;
  // The caller leaves the colour out when it gets an empty string, so an unknown name costs the
  // colour and not the whole markup.
  return {};
}

// HTML font sizes 1 to 7 (or relative to 3) in points.
int MarkupFontPoints(const std::string& value) {
  static constexpr int points[] = {8, 10, 12, 14, 18, 24, 36};
  // Zero means "no size given" to the caller, here and for text without a number or outside -10 to
  // 10. A sign makes the number relative to 3: "+1" becomes 4 and gives 14 points, while "-5"
  // becomes -2, is raised to 1 and gives 8.
  if (value.empty()) return 0;
  char* end = nullptr;
  long n = std::strtol(value.c_str(), &end, 10);
  if (end == value.c_str() || n < -10 || n > 10) return 0;
  if (value[0] == '+' || value[0] == '-') n += 3;
  if (n < 1) n = 1;
  if (n > 7) n = 7;
  return points[n - 1];
}

// An element the writer has opened and not yet closed. Open is kept with its attributes so that
// the element can be opened again unchanged. HtmlName is the name as parsed, so "</b>" does not
// close a "strong".
struct TMarkupOpen {
  std::string HtmlName;
  std::string Open;   // the markup that opens it
  std::string Close;  // and closes it
};

// Builds the markup in Out. FOpen is the stack of open elements, innermost last. FLineStart says
// that nothing but blanks has come since the last break, and FSpace that the last character was a
// blank; both last from one Text call to the next, so "a " followed by " b" gives a single blank.
class TMarkupWriter {
 public:
  std::string Out;

  void Text(const std::string& raw) {
    // Entities are decoded before blanks are collapsed and escaped again at the end, so "&lt;"
    // passes through as a literal character and cannot open a tag.
    const std::string text = MarkupDecodeEntities(raw);
    std::string run;
    for (char c : text) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        if (!FLineStart && !FSpace) run += ' ';
        FSpace = true;
      } else {
        run += c;
        FSpace = false;
        FLineStart = false;
      }
    }
    KitXmlEscape(Out, run);
  }

  void Break() {
    Out += '\n';
    FLineStart = true;
    FSpace = false;
  }

  void Tag(const TMarkupTag& tag) {
    const std::string& n = tag.Name;
    if (n == "br") {
      if (!tag.Closing) Break();
      return;
    }
    if (n == "p") {
      // Opening and closing "p" act alike: they end a line that has text and do nothing on an
      // empty one. So "</p><p>" gives one line break, while two "br" give an empty line.
      if (!FLineStart) Break();
      return;
    }
    std::string open;
    std::string close;
    if (n == "b" || n == "strong") open = "<b>", close = "</b>";
    else if (n == "i" || n == "em") open = "<i>", close = "</i>";
    else if (n == "u") open = "<u>", close = "</u>";
    else if (n == "sub") open = "<sub>", close = "</sub>";
    else if (n == "sup") open = "<sup>", close = "</sup>";
    else if (n == "font") {
      open = "<span";
      for (const auto& [name, value] : tag.Attributes) {
        if (name == "face" && !value.empty()) {
          open += " font_family=\"";
          // The value is checked again because decoding its entities may have brought in control
          // characters, such as "&#1;", after the source was checked.
          KitXmlEscape(open, MarkupValidUtf8(value));
          open += "\"";
        } else if (name == "size") {
          // Pango takes a plain number here as 1024ths of a point: size 3 is 12 points and is
          // written as 12288.
          if (const int pt = MarkupFontPoints(value)) open += " size=\"" + std::to_string(pt * 1024) + "\"";
        } else if (name == "color") {
          const std::string color = MarkupColor(value);
          if (!color.empty()) open += " foreground=\"" + color + "\"";
        }
      }
      open += ">";
      close = "</span>";
    } else {
      return;  // other tags are dropped; their text stays
    }
    if (!tag.Closing) {
      if (FOpen.size() >= 64) return;  // deeper nesting adds nothing visible
      FOpen.push_back({n, open, close});
      Out += open;
      return;
    }
    // A closing tag closes its element and whatever was left open inside it, which is opened again after.
    for (size_t k = FOpen.size(); k-- > 0;) {
      // Searches from the innermost element outwards. A closing tag that matches nothing open
      // falls through the loop and is ignored.
      if (FOpen[k].HtmlName != n) continue;
      for (size_t j = FOpen.size(); j-- > k;) Out += FOpen[j].Close;
      // Copied before the resize below destroys them. Example: "<b>x<i>y</b>z</i>" comes out as
      // "<b>x<i>y</i></b><i>z</i>".
      std::vector<TMarkupOpen> reopen(FOpen.begin() + static_cast<long>(k) + 1, FOpen.end());
      FOpen.resize(k);
      for (const TMarkupOpen& o : reopen) {
        Out += o.Open;
        FOpen.push_back(o);
      }
      return;
    }
  }

  // Closes what is still open, innermost first, then drops line breaks from the very end so that
  // they add no empty lines.
  void Finish() {
    for (size_t j = FOpen.size(); j-- > 0;) Out += FOpen[j].Close;
    FOpen.clear();
    while (!Out.empty() && Out.back() == '\n') Out.pop_back();
  }

 private:
  std::vector<TMarkupOpen> FOpen;
  bool FLineStart = true;
  bool FSpace = false;
};

// The text to find must be given in lower case, since only the searched string is lowered.
size_t MarkupFindNoCase(const std::string& s, const std::string& what, size_t from) {
  for (size_t i = from; i + what.size() <= s.size(); ++i) {
    size_t k = 0;
    while (k < what.size() && MarkupLower(s[i + k]) == what[k]) ++k;
    if (k == what.size()) return i;
  }
  return std::string::npos;
}

}  // namespace

// The two arguments must be different strings, because out grows while text is being read.
void KitXmlEscape(std::string& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
}

std::string HtmlToPangoMarkup(const std::string& source) {
  // Done before the scan so that every later step, and Pango's parser, which refuses invalid
  // UTF-8, works on repaired text.
  const std::string html = MarkupValidUtf8(source);
  TMarkupWriter w;
  size_t i = 0;
  const size_t n = html.size();
  while (i < n) {
    const size_t lt = html.find('<', i);
    if (lt == std::string::npos) {
      w.Text(html.substr(i));
      break;
    }
    if (lt > i) w.Text(html.substr(i, lt - i));
    // A "<" that opens no tag ("5 < 6") is text.
    const char next = lt + 1 < n ? html[lt + 1] : ' ';
    if (!std::isalpha(static_cast<unsigned char>(next)) && next != '/' && next != '!' && next != '?') {
      w.Text("<");
      i = lt + 1;
      continue;
    }
    if (html.compare(lt, 4, "<!--") == 0) {
      const size_t end = html.find("-->", lt + 4);
      // A comment that is not closed takes the rest of the source with it.
      i = end == std::string::npos ? n : end + 3;
      continue;
    }
    const size_t gt = html.find('>', lt + 1);
    if (gt == std::string::npos) {
      // Without a ">" there is no tag, so the rest is kept as text, "<" included.
      w.Text(html.substr(lt));
      break;
    }
    const std::string body = html.substr(lt + 1, gt - lt - 1);
    i = gt + 1;
    if (!body.empty() && (body[0] == '!' || body[0] == '?')) continue;
    const TMarkupTag tag = MarkupParseTag(body);
    // Reached by forms such as "</>" or "</3>", whose name is empty or does not start with a
    // letter: they are shown as written.
    if (tag.Name.empty() || !(std::isalpha(static_cast<unsigned char>(tag.Name[0])))) {
      w.Text(html.substr(lt, gt + 1 - lt));
      continue;
    }
    if (!tag.Closing && (tag.Name == "head" || tag.Name == "title" || tag.Name == "style" || tag.Name == "script")) {
      const size_t end = MarkupFindNoCase(html, "</" + tag.Name, i);
      // With no closing tag the rest of the source counts as the element's content and is dropped;
      // text written so far stays.
      if (end == std::string::npos) break;
      const size_t endGt = html.find('>', end);
      i = endGt == std::string::npos ? n : endGt + 1;
      continue;
    }
    w.Tag(tag);
  }
  w.Finish();
  return w.Out;
}

}  // namespace ZCPDF::Kit
