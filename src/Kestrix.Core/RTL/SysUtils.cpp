#include "RTL/SysUtils.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

namespace Kestrix {

// ---- Exception ----------------------------------------------------------------------------------------------

Exception::Exception(String message) : FMessage(std::move(message)), FWhat(StringToUTF8(FMessage)) {}

void Exception::SetMessage(String message) {
  FMessage = std::move(message);
  FWhat = StringToUTF8(FMessage);
}

String SysErrorMessage(Integer errorCode) {
  char buf[256];
  // The GNU strerror_r may return a static text instead of filling buf.
  const char* text = strerror_r(errorCode, buf, sizeof buf);
  return UTF8ToString(text ? text : "");
}

void RaiseLastOSError() { RaiseLastOSError(errno); }

String ExpandFileName(StringView fileName) {
  if (fileName.empty()) return {};
  std::error_code ec;
  const auto p = std::filesystem::absolute(std::filesystem::path(StringToUTF8(fileName)), ec);
  if (ec) return String(fileName);
  return UTF8ToString(p.lexically_normal().string());
}

void RaiseLastOSError(Integer lastError) {
  if (lastError == 0) throw EOSError(u"A call to an OS function failed", 0);
  throw EOSError(u"System Error.  Code: " + IntToStr(lastError) + u".\r\n" + SysErrorMessage(lastError), lastError);
}

// ---- UTF-8 --------------------------------------------------------------------------------------------------

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at s[i]; returns the code point or -1 (and consumes one byte) when invalid.
int32_t DecodeUTF8(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len;
  uint32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    ++i;
    return -1;
  }
  if (i + len > s.size()) {
    ++i;
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are invalid.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += len;
  return static_cast<int32_t>(cp);
}

}  // namespace

String UTF8ToString(std::string_view s) {
  String out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const int32_t cp = DecodeUTF8(s, i);
    if (cp < 0) {
      out.push_back(kReplacement);
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      const uint32_t v = static_cast<uint32_t>(cp) - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

bool IsValidUTF8(std::string_view s) {
  size_t i = 0;
  while (i < s.size())
    if (DecodeUTF8(s, i) < 0) return false;
  return true;
}

std::string StringToUTF8(StringView s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;  // a lone surrogate has no UTF-8 form
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// ---- Windows-1252 -------------------------------------------------------------------------------------------

namespace {
// Bytes 0x80..0x9F; the five undefined ones map to the C1 control of the same value, as Windows does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
}  // namespace

String AnsiToString(std::string_view s) {
  String out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    out.push_back(b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : static_cast<char16_t>(b));
  }
  return out;
}

std::string StringToAnsi(StringView s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    char mapped = '?';
    for (int k = 0; k < 32; ++k)
      if (kCp1252High[k] == c) {
        mapped = static_cast<char>(0x80 + k);
        break;
      }
    // A surrogate pair is one character and becomes one '?'.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
    out.push_back(mapped);
  }
  return out;
}

// ---- Case ---------------------------------------------------------------------------------------------------

Char UpCase(Char c) { return (c >= u'a' && c <= u'z') ? static_cast<Char>(c - 32) : c; }
Char LoCase(Char c) { return (c >= u'A' && c <= u'Z') ? static_cast<Char>(c + 32) : c; }

String UpperCase(StringView s) {
  String r(s);
  for (auto& c : r) c = UpCase(c);
  return r;
}

String LowerCase(StringView s) {
  String r(s);
  for (auto& c : r) c = LoCase(c);
  return r;
}

Integer CompareStr(StringView a, StringView b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<Integer>(a[i]) - static_cast<Integer>(b[i]);
  return static_cast<Integer>(a.size()) - static_cast<Integer>(b.size());
}

Integer CompareText(StringView a, StringView b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const Char x = UpCase(a[i]), y = UpCase(b[i]);
    if (x != y) return static_cast<Integer>(x) - static_cast<Integer>(y);
  }
  return static_cast<Integer>(a.size()) - static_cast<Integer>(b.size());
}

bool SameStr(StringView a, StringView b) { return a == b; }

bool SameText(StringView a, StringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpCase(a[i]) != UpCase(b[i])) return false;
  return true;
}

namespace {
enum class IcuCase { Upper, Lower, Fold };

String IcuConvert(StringView s, IcuCase kind) {
  if (s.empty()) return {};
  String out(s.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t len;
    const auto* src = reinterpret_cast<const UChar*>(s.data());
    auto* dst = reinterpret_cast<UChar*>(out.data());
    const auto cap = static_cast<int32_t>(out.size());
    const auto srcLen = static_cast<int32_t>(s.size());
    if (kind == IcuCase::Upper)
      len = u_strToUpper(dst, cap, src, srcLen, "", &err);
    else if (kind == IcuCase::Lower)
      len = u_strToLower(dst, cap, src, srcLen, "", &err);
    else
      len = u_strFoldCase(dst, cap, src, srcLen, U_FOLD_CASE_DEFAULT, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(len) + 1, u'\0');
      continue;
    }
    if (U_FAILURE(err)) return String(s);
    out.resize(static_cast<size_t>(len));
    return out;
  }
  return String(s);
}
}  // namespace

String AnsiUpperCase(StringView s) { return IcuConvert(s, IcuCase::Upper); }
String AnsiLowerCase(StringView s) { return IcuConvert(s, IcuCase::Lower); }

Integer AnsiCompareStr(StringView a, StringView b) {
  const int32_t r = u_strCompare(reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                                 reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()), true);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

Integer AnsiCompareText(StringView a, StringView b) {
  UErrorCode err = U_ZERO_ERROR;
  const int32_t r = u_strCaseCompare(reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                                     reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()),
                                     U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER, &err);
  if (U_FAILURE(err)) return CompareText(a, b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool AnsiSameStr(StringView a, StringView b) { return a == b; }
bool AnsiSameText(StringView a, StringView b) { return AnsiCompareText(a, b) == 0; }

// ---- Basic text operations ----------------------------------------------------------------------------------

String Trim(StringView s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return String(s.substr(b, e - b));
}

String TrimLeft(StringView s) {
  size_t b = 0;
  while (b < s.size() && s[b] <= u' ') ++b;
  return String(s.substr(b));
}

String TrimRight(StringView s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] <= u' ') --e;
  return String(s.substr(0, e));
}

String Copy(StringView s, Int64 index, Int64 count) {
  if (index < 1) index = 1;
  const auto len = static_cast<Int64>(s.size());
  if (index > len || count <= 0) return {};
  if (count > len - index + 1) count = len - index + 1;
  return String(s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count)));
}

Integer Pos(StringView sub, StringView s, Integer offset) {
  if (sub.empty() || offset < 1 || static_cast<size_t>(offset) > s.size()) return 0;
  const size_t p = s.find(sub, static_cast<size_t>(offset - 1));
  return p == StringView::npos ? 0 : static_cast<Integer>(p + 1);
}

String StringOfChar(Char c, Integer count) { return count > 0 ? String(static_cast<size_t>(count), c) : String(); }

String StringReplaceAll(StringView s, StringView oldPattern, StringView newPattern) {
  if (oldPattern.empty()) return String(s);
  String out;
  size_t i = 0;
  for (;;) {
    const size_t p = s.find(oldPattern, i);
    if (p == StringView::npos) break;
    out.append(s.substr(i, p - i));
    out.append(newPattern);
    i = p + oldPattern.size();
  }
  out.append(s.substr(i));
  return out;
}

bool StartsText(StringView prefix, StringView s) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}
bool EndsText(StringView suffix, StringView s) {
  return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}
bool StartsStr(StringView prefix, StringView s) { return s.substr(0, prefix.size()) == prefix; }
bool EndsStr(StringView suffix, StringView s) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// ---- Integers -----------------------------------------------------------------------------------------------

String UIntToStr(UInt64 value) {
  char16_t buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value);
  String r;
  r.reserve(static_cast<size_t>(n) + 1);
  while (n) r.push_back(buf[--n]);
  return r;
}

String IntToStr(Int64 value) {
  if (value < 0) return u"-" + UIntToStr(0 - static_cast<UInt64>(value));
  return UIntToStr(static_cast<UInt64>(value));
}

String IntToHex(Int64 value, Integer digits) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  auto v = static_cast<UInt64>(value);
  String r;
  do {
    r.insert(r.begin(), kHex[v & 0xF]);
    v >>= 4;
  } while (v);
  while (static_cast<Integer>(r.size()) < digits) r.insert(r.begin(), u'0');
  return r;
}

namespace {
// Parses an optionally signed decimal or hexadecimal integer into a magnitude.
bool ParseInteger(StringView s, bool& negative, UInt64& magnitude) {
  size_t i = 0;
  while (i < s.size() && s[i] <= u' ') ++i;
  negative = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
    negative = s[i] == u'-';
    ++i;
  }
  bool hex = false;
  if (i < s.size() && s[i] == u'$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  if (i >= s.size()) return false;
  UInt64 v = 0;
  for (; i < s.size(); ++i) {
    const Char c = s[i];
    unsigned d;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (hex && c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (hex && c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    else
      return false;
    const unsigned base = hex ? 16 : 10;
    if (v > (std::numeric_limits<UInt64>::max() - d) / base) return false;
    v = v * base + d;
  }
  magnitude = v;
  return true;
}
}  // namespace

bool TryStrToInt64(StringView s, Int64& value) {
  bool neg;
  UInt64 mag;
  if (!ParseInteger(s, neg, mag)) return false;
  if (neg) {
    if (mag > static_cast<UInt64>(std::numeric_limits<Int64>::max()) + 1) return false;
    value = static_cast<Int64>(0 - mag);
  } else {
    if (mag > static_cast<UInt64>(std::numeric_limits<Int64>::max())) return false;
    value = static_cast<Int64>(mag);
  }
  return true;
}

bool TryStrToUInt64(StringView s, UInt64& value) {
  bool neg;
  UInt64 mag;
  if (!ParseInteger(s, neg, mag) || (neg && mag != 0)) return false;
  value = mag;
  return true;
}

bool TryStrToInt(StringView s, Integer& value) {
  Int64 v;
  if (!TryStrToInt64(s, v) || v < std::numeric_limits<Integer>::min() || v > std::numeric_limits<Integer>::max())
    return false;
  value = static_cast<Integer>(v);
  return true;
}

Integer StrToInt(StringView s) {
  Integer v;
  if (!TryStrToInt(s, v)) throw EConvertError(u"'" + String(s) + u"' is not a valid integer value");
  return v;
}

Int64 StrToInt64(StringView s) {
  Int64 v;
  if (!TryStrToInt64(s, v)) throw EConvertError(u"'" + String(s) + u"' is not a valid integer value");
  return v;
}

Integer StrToIntDef(StringView s, Integer def) {
  Integer v;
  return TryStrToInt(s, v) ? v : def;
}

Int64 StrToInt64Def(StringView s, Int64 def) {
  Int64 v;
  return TryStrToInt64(s, v) ? v : def;
}

}  // namespace Kestrix
