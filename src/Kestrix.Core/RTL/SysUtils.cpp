/*
 * Converts between text and values: UTF-16 to and from UTF-8 and Windows-1252, letter case,
 * integers, floating point, booleans, GUIDs and format strings, and it also handles the end of
 * reference-counted objects. Parsing runs through functions that return false and leave the output
 * value untouched on bad input; the raising and default-value forms wrap them. Floating-point
 * output goes through one decimal record, which both the plain conversions and Format use. The
 * state kept between calls is a constant set of default format settings, a C locale for number
 * parsing and a pool of random bytes per thread.
 */
#include "RTL/SysUtils.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <charconv>
#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <clocale>
#include <locale.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

namespace Kestrix {

// ---- Exception ----------------------------------------------------------------------------------------------

Exception::Exception(String message) : FMessage(std::move(message)), FWhat(StringToUTF8(FMessage)) {}

// FWhat is the UTF-8 form of FMessage, as the constructor builds it, so both must change together.
// Assigning FWhat also invalidates a pointer taken earlier into its text.
void Exception::SetMessage(String message) {
  FMessage = std::move(message);
  FWhat = StringToUTF8(FMessage);
}

// Reached in two ways. ReleaseLast has set the destroying flag before it calls this, so the loop
// is skipped and the count bits are 0. In a direct destruction the flag is still clear, and this
// method sets it itself, provided that the count is 0.
void TInterfacedObject::BeforeDestruction() {
  // Marks the object as dying; a count above 0 means someone still holds it.
  Integer expected = FRefCount.load(std::memory_order_acquire);
  while (!(expected & cDestroyingFlag)) {
    if (expected != 0) throw EInvalidPointer(u"Invalid pointer operation");
    // A failed exchange reloads expected, so both tests run again on the new value. That covers a
    // reference taken in between as well as a spurious failure of the weak form.
    if (FRefCount.compare_exchange_weak(expected, cDestroyingFlag, std::memory_order_acq_rel)) return;
  }
  if ((expected & 0x7FFFFFFF) != 0) throw EInvalidPointer(u"Invalid pointer operation");
}

// Drops one reference and returns true when the caller must delete the object. The remaining count
// goes out through a parameter, since the object may be gone by the time the caller needs it.
bool TInterfacedObject::ReleaseLast(Integer& remaining) noexcept {
  const Integer n = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  remaining = n & 0x7FFFFFFF;
  // The whole value is tested, not the masked count. A reference taken and dropped while the
  // object is being destroyed leaves the flag behind, so n is not 0 and no second destruction
  // starts.
  if (n != 0) return false;
  // Nothing can raise a count of 0 again, so this thread alone owns the object now.
  Integer expected = 0;
  if (!FRefCount.compare_exchange_strong(expected, cDestroyingFlag, std::memory_order_acq_rel)) return false;
  // BeforeDestruction cannot refuse here (the count is 0); an override that raises does not keep a dead
  // object alive.
  try {
    BeforeDestruction();
  } catch (...) {
  }
  return true;
}

// The result sits in a local variable because no member may be read after delete this.
Integer TInterfacedObject::_Release() noexcept {
  Integer remaining = 0;
  if (ReleaseLast(remaining)) delete this;
  return remaining;
}

String SysErrorMessage(Integer errorCode) {
  char buf[256];
  // The GNU strerror_r may return a static text instead of filling buf.
  const char* text = strerror_r(errorCode, buf, sizeof buf);
  return UTF8ToString(text ? text : "");
}

// Reads errno at the moment of the call, so it must come directly after the failed system call,
// before other code can change errno.
void RaiseLastOSError() { RaiseLastOSError(errno); }

// Makes the name absolute against the current directory and then removes "." and ".." by text
// alone, so the file need not exist and symbolic links are not followed. With /a/b as the current
// directory, "../c.txt" gives "/a/c.txt". If the directory cannot be determined, the name comes
// back unchanged.
String ExpandFileName(StringView fileName) {
  if (fileName.empty()) return {};
  std::error_code ec;
  const auto p = std::filesystem::absolute(std::filesystem::path(StringToUTF8(fileName)), ec);
  if (ec) return String(fileName);
  return UTF8ToString(p.lexically_normal().string());
}

// Code 0 means that no error was recorded, so it gets a general message instead of a system text.
// The code is also handed to the exception as a number, which saves callers from parsing the
// message.
void RaiseLastOSError(Integer lastError) {
  if (lastError == 0) throw EOSError(u"A call to an OS function failed", 0);
  throw EOSError(u"System Error.  Code: " + IntToStr(lastError) + u".\r\n" + SysErrorMessage(lastError), lastError);
}

void RaiseListIndexError(Integer index) {
  throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
}

// ---- UTF-8 --------------------------------------------------------------------------------------------------

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at s[i]; returns the code point or -1 (and consumes one byte) when invalid.
int32_t DecodeUTF8(std::string_view s, size_t& i) {
  // The caller guarantees i < s.size(); this first read is not checked.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len;
  uint32_t cp;
  // C0 and C1 could start only overlong two-byte forms, F5 and above would pass U+10FFFF, and 80
  // to BF are continuation bytes. None of them is a valid first byte, so they fall to the last
  // branch. The masks keep the payload bits of the first byte.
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
  // The sequence is cut off by the end of the text. This test must come before the loop, which
  // reads up to len - 1 further bytes without checking.
  if (i + len > s.size()) {
    ++i;
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    // Only the first byte is consumed on failure, so the byte that broke the sequence is decoded
    // afresh. E2 41 gives one error and then the letter A.
    if ((b & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    // Each continuation byte adds six bits. E2 82 AC starts with 2, becomes 0x82 and then 0x20AC,
    // the euro sign.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are invalid.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    // Here too a single byte is skipped. ED A0 80, an encoded surrogate, therefore counts as three
    // errors, because A0 and 80 cannot start a sequence either.
    ++i;
    return -1;
  }
  i += len;
  return static_cast<int32_t>(cp);
}

}  // namespace

void AppendUTF8ToString(String& target, std::string_view s) {
  const size_t start = target.size();
  target.resize(start + s.size());  // the most it can take: one unit per byte
  // The pointer stays valid because target is not resized again until the end. The space suffices:
  // one, two or three bytes give one unit, four bytes give two, and an invalid byte gives one
  // replacement character.
  char16_t* out = target.data() + start;
  size_t i = 0;
  while (i < s.size()) {
    // Runs of ASCII are widened without decoding.
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) *out++ = static_cast<char16_t>(s[i++]);
    if (i == s.size()) break;
    const int32_t cp = DecodeUTF8(s, i);
    if (cp < 0) {
      *out++ = kReplacement;
    } else if (cp < 0x10000) {
      *out++ = static_cast<char16_t>(cp);
    } else {
      // Splits the 20 bits above 0x10000 into a surrogate pair. For U+1F600, v is 0xF600, its
      // upper ten bits are 0x3D and its lower ten 0x200, giving D83D DE00.
      const uint32_t v = static_cast<uint32_t>(cp) - 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (v >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    }
  }
  // Cuts off the units that multi-byte sequences did not need.
  target.resize(static_cast<size_t>(out - target.data()));
}

String UTF8ToString(std::string_view s) {
  String out;
  AppendUTF8ToString(out, s);
  return out;
}

// Uses the same decoder as AppendUTF8ToString, so a text accepted here converts without an error
// replacement. Empty text is valid.
bool IsValidUTF8(std::string_view s) {
  size_t i = 0;
  while (i < s.size())
    if (DecodeUTF8(s, i) < 0) return false;
  return true;
}

void AppendStringToUTF8(std::string& out, StringView s) {
  // The length first, then the bytes in place: a push per byte costs several times more.
  auto isPair = [&](size_t i) {
    // The bounds test stands before the reads of s[i + 1], so a high surrogate at the very end
    // counts as unpaired.
    return s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF;
  };
  // This counting pass and the writing pass below must agree on the size of each character. If one
  // changes alone, the second writes past the buffer or leaves zero bytes at its end.
  size_t bytes = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const size_t run = i;
    while (i < s.size() && s[i] < 0x80) ++i;
    bytes += i - run;
    if (i == s.size()) break;
    const uint32_t c = s[i];
    if (c < 0x800) {
      bytes += 2;
    } else if (isPair(i)) {
      bytes += 4;
      // Steps over the low surrogate, which the four bytes already cover; the loop's own increment
      // then passes the high one.
      ++i;
    } else {
      bytes += 3;  // a lone surrogate becomes the replacement character, three bytes too
    }
  }
  const size_t start = out.size();
  out.resize(start + bytes);
  char* p = out.data() + start;
  for (size_t i = 0; i < s.size(); ++i) {
    while (i < s.size() && s[i] < 0x80) *p++ = static_cast<char>(s[i++]);
    if (i == s.size()) break;
    uint32_t cp = s[i];
    if (isPair(i)) {
      // Reverses the surrogate split: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;  // a lone surrogate has no UTF-8 form
    }
    if (cp < 0x800) {
      *p++ = static_cast<char>(0xC0 | (cp >> 6));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (cp >> 12));
      *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (cp >> 18));
      *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
}

std::string StringToUTF8(StringView s) {
  std::string out;
  AppendStringToUTF8(out, s);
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
    // Outside 0x80..0x9F a Windows-1252 byte equals its code point, so only that block needs the
    // table. Byte 0x80 reads entry 0 and becomes U+20AC. One byte gives one unit, so the reserved
    // size is exact.
    out.push_back(b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : static_cast<char16_t>(b));
  }
  return out;
}

std::string StringToAnsi(StringView s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    // These ranges have the same value in both encodings. U+0080 to U+009F are left to the table
    // search, because most of the bytes there mean something else.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // Stays '?' when the table holds no match. U+20AC is found at k = 0 and gives byte 0x80;
    // U+0081 is in the table as itself and survives, while U+0080 is not and becomes '?'.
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
// Like UpCase, this changes ASCII letters alone and passes accented ones through. AnsiUpperCase,
// AnsiLowerCase and AnsiFoldCase handle the rest of Unicode.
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

// Compares UTF-16 units by value, and on a common prefix the shorter text comes first. The sign
// carries the order; the size of the result is just a difference, as "a" against "c" gives -2.
Integer CompareStr(StringView a, StringView b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<Integer>(a[i]) - static_cast<Integer>(b[i]);
  return static_cast<Integer>(a.size()) - static_cast<Integer>(b.size());
}

// Folds to upper case, which affects the order of the signs between Z and a: "_" (0x5F) sorts
// after "a", taken as 0x41. AnsiCompareText folds to lower case and puts "_" first, so a list
// sorted with one must not be searched with the other.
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
  // ASCII folding maps one unit to one unit, so texts of different length cannot be equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpCase(a[i]) != UpCase(b[i])) return false;
  return true;
}

namespace {
enum class IcuCase { Upper, Lower, Fold };

bool IsAsciiText(StringView s) {
  for (char16_t c : s)
    if (c >= 0x80) return false;
  return true;
}

String IcuConvert(StringView s, IcuCase kind) {
  if (s.empty()) return {};
  // ASCII text maps the same in ICU's root locale: no need to ask it.
  if (IsAsciiText(s)) {
    String r(s);
    if (kind == IcuCase::Upper)
      for (auto& c : r) c = UpCase(c);
    else
      for (auto& c : r) c = LoCase(c);
    return r;
  }
  // Conversion can lengthen a text, as a sharp s becomes SS in upper case. Eight spare units cover
  // a few such cases, and the second attempt handles the others.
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
      // On overflow ICU reports the length it needs, so the next attempt fits. The extra unit
      // leaves room for the terminating zero.
      out.assign(static_cast<size_t>(len) + 1, u'\0');
      continue;
    }
    // Any other ICU error gives the text back unconverted rather than raising. Warnings, such as a
    // missing terminator, do not count as failures here.
    if (U_FAILURE(err)) return String(s);
    out.resize(static_cast<size_t>(len));
    return out;
  }
  return String(s);
}
}  // namespace

String AnsiUpperCase(StringView s) { return IcuConvert(s, IcuCase::Upper); }
String AnsiLowerCase(StringView s) { return IcuConvert(s, IcuCase::Lower); }
String AnsiFoldCase(StringView s) { return IcuConvert(s, IcuCase::Fold); }

Integer AnsiCompareStr(StringView a, StringView b) {
  // The last argument asks for code point order, so characters beyond U+FFFF sort after
  // U+E000..U+FFFF. CompareStr goes by units and puts their surrogates before that range.
  const int32_t r = u_strCompare(reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                                 reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()), true);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

Integer AnsiCompareText(StringView a, StringView b) {
  // A shortcut that has to order texts as the ICU call below does. It folds to lower case because
  // Unicode default folding does the same with ASCII letters.
  if (IsAsciiText(a) && IsAsciiText(b)) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      const Char x = LoCase(a[i]), y = LoCase(b[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
  }
  UErrorCode err = U_ZERO_ERROR;
  const int32_t r = u_strCaseCompare(reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                                     reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()),
                                     U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER, &err);
  // If ICU fails, the order falls back to ASCII folding, so the caller still gets a result.
  if (U_FAILURE(err)) return CompareText(a, b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool AnsiSameStr(StringView a, StringView b) { return a == b; }
// Equality stops at the first ASCII pair that differs: Unicode folding maps each ASCII letter as ASCII folding
// does and never shortens a text, so an ASCII prefix that differs, or one text ending inside the other's, decides.
// Only a non-ASCII character met before that needs the full comparison.
bool AnsiSameText(StringView a, StringView b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // The full comparison starts over from the beginning and may find texts of different length
    // equal. "Straße" and "STRASSE" agree for four characters, then the sharp s leads here, and
    // folding it to "ss" makes them equal.
    if (a[i] >= 0x80 || b[i] >= 0x80) return AnsiCompareText(a, b) == 0;
    if (LoCase(a[i]) != LoCase(b[i])) return false;
  }
  return a.size() == b.size();
}

// ---- Basic text operations ----------------------------------------------------------------------------------

String Trim(StringView s) {
  // Everything up to U+0020 counts as blank, including tabs, line breaks and other control
  // characters; a no-break space (U+00A0) stays. For a text of blanks alone b reaches e, and the
  // result is empty.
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

// Positions start at 1. An index below 1 moves to 1 without shortening count, so index 0 with
// count 2 on "abc" gives "ab".
String Copy(StringView s, Int64 index, Int64 count) {
  if (index < 1) index = 1;
  const auto len = static_cast<Int64>(s.size());
  if (index > len || count <= 0) return {};
  // Compares count with what is left instead of adding it to index, so a huge count meaning "the
  // rest" cannot overflow. With length 5 and index 4, count 10 becomes 2.
  if (count > len - index + 1) count = len - index + 1;
  return String(s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count)));
}

// Returns a position starting at 1, with 0 for not found, and searches from offset on. "a" in
// "banana" from offset 3 gives 4. An empty sub is never found.
Integer Pos(StringView sub, StringView s, Integer offset) {
  if (sub.empty() || offset < 1 || static_cast<size_t>(offset) > s.size()) return 0;
  const size_t p = s.find(sub, static_cast<size_t>(offset - 1));
  return p == StringView::npos ? 0 : static_cast<Integer>(p + 1);
}

String StringOfChar(Char c, Integer count) { return count > 0 ? String(static_cast<size_t>(count), c) : String(); }

String StringReplaceAll(StringView s, StringView oldPattern, StringView newPattern) {
  // An empty pattern would match at i without moving it forward, and the loop would not end.
  if (oldPattern.empty()) return String(s);
  String out;
  size_t i = 0;
  for (;;) {
    const size_t p = s.find(oldPattern, i);
    if (p == StringView::npos) break;
    out.append(s.substr(i, p - i));
    out.append(newPattern);
    // The search goes on behind the match in the source, so inserted text is not searched again
    // and matches do not overlap: replacing "aa" by "b" in "aaa" gives "ba".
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
// substr shortens itself to the text, so a text shorter than prefix simply compares unequal.
// EndsStr needs its explicit size test because the subtraction would wrap round.
bool StartsStr(StringView prefix, StringView s) { return s.substr(0, prefix.size()) == prefix; }
bool EndsStr(StringView suffix, StringView s) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

String WrapText(StringView line, StringView breakStr, StringView breakChars, Integer maxCol) {
  const auto isBreakChar = [&](Char c) { return breakChars.find(c) != StringView::npos; };
  const auto isQuote = [](Char c) { return c == u'\'' || c == u'"'; };
  const auto breakAt = [&](size_t at) { return !breakStr.empty() && line.substr(at).starts_with(breakStr); };
  const ptrdiff_t n = static_cast<ptrdiff_t>(line.size());
  String result;
  // linePos is the start of the current output line and breakPos the last character that may end
  // it, both as indexes into line. With maxCol 5, "aaa bbb ccc" is cut when col reaches 6 at the
  // first b; breakPos is 3, so "aaa " goes out with its blank, and "bbb " and "ccc" follow on
  // lines of their own.
  ptrdiff_t pos = 0, linePos = 0, breakPos = -1;
  Int64 col = 1;
  Char quote = 0;
  bool existingBreak = false;
  while (pos < n) {
    const Char c = line[pos];
    if (!breakStr.empty() && c == breakStr[0]) {
      if (quote == 0) {
        existingBreak = breakAt(pos);
        if (existingBreak) {
          // Moves to the last character of a break already in the text and marks it as the end of
          // the line, so that the break is copied along with the line.
          pos += static_cast<ptrdiff_t>(breakStr.size()) - 1;
          breakPos = pos;
        }
      }
    } else if (isBreakChar(c)) {
      if (quote == 0) breakPos = pos;
    } else if (isQuote(c)) {
      // Only the same quote character ends a quotation; the other kind inside it is ignored. While
      // a quotation is open no break is made, so an unpaired apostrophe holds back all later
      // breaks.
      if (c == quote)
        quote = 0;
      else if (quote == 0)
        quote = c;
    }
    ++pos;
    ++col;
    // A break in the text ends the line at any width. Otherwise the line must be too long and have
    // a break position beyond its start, so a long word without one is left whole.
    if (quote == 0 && (existingBreak || (col > maxCol && breakPos > linePos))) {
      result.append(line.substr(linePos, breakPos - linePos + 1));
      const bool brokenInText = existingBreak;
      if (!isQuote(c)) {
        // Break characters and line breaks right after the break belong to the next line, unscanned.
        while (pos < n) {
          if (isBreakChar(line[pos])) {
            ++pos;
            existingBreak = false;
          } else if (breakAt(pos)) {
            pos += static_cast<ptrdiff_t>(breakStr.size());
            existingBreak = true;
          } else {
            break;
          }
        }
      }
      // No break is added at the end of the text, nor where the text has its own, whether it
      // caused this one or came directly after it.
      if (pos < n && !existingBreak && !brokenInText) result.append(breakStr);
      linePos = breakPos + 1;
      // The characters scanned since breakPos already belong to the new line, so the column counts
      // them instead of starting at 1.
      col = pos - linePos + 1;
      existingBreak = false;
    }
  }
  if (linePos < n) result.append(line.substr(linePos));
  return result;
}

String WrapText(StringView line, Integer maxCol) { return WrapText(line, u"\n", u" -\t", maxCol); }

// ---- Integers -----------------------------------------------------------------------------------------------

String UIntToStr(UInt64 value) {
  // The largest value, 18446744073709551615, has 20 digits. They are produced from the last to the
  // first, and the loop below reverses them.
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
  // Negating in unsigned arithmetic is defined for the smallest Int64 as well: its magnitude 2^63
  // does not fit Int64 but fits UInt64.
  if (value < 0) return u"-" + UIntToStr(0 - static_cast<UInt64>(value));
  return UIntToStr(static_cast<UInt64>(value));
}

String IntToHex(Int64 value, Integer digits) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  // A negative value shows its 64-bit two's complement, so -1 gives sixteen F. The digits
  // parameter is a minimum and does not cut: 255 with 4 digits gives "00FF".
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
  // Leading blanks are skipped, trailing ones make the text invalid. The sign stands before the
  // prefix, so "-$10" gives the magnitude 16 with negative set.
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
  // Rejects empty text as well as a sign or prefix with no digits after it.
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
    // Tests before multiplying, since an unsigned overflow would wrap unnoticed. With v =
    // 1844674407370955161 in decimal, the digit 5 still fits and gives the largest UInt64, while 6
    // is refused.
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
    // A negative number may reach 2^63, one more than a positive one. Hexadecimal text is held to
    // the same limits as a magnitude, not read as a bit pattern, so sixteen F digits fail here.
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
  // A minus sign is accepted in front of zero alone, so "-0" reads as 0.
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

// ---- Format settings ----------------------------------------------------------------------------------------

namespace Kestrix {

const TFormatSettings& FormatSettings() {
  // Created on first use, which C++ makes thread-safe, so static initialisers elsewhere can call
  // it too. Callers share the one constant object.
  static const TFormatSettings settings;
  return settings;
}

// ---- Floating point -----------------------------------------------------------------------------------------

namespace {

// A value as decimal digits: value = 0.Digits * 10^Exponent. No digits means zero.
struct TFloatRec {
  // Places the decimal point in front of the digits: 123.45 is "12345" with Exponent 3, and 0.001
  // is "1" with Exponent -2.
  Integer Exponent = 0;
  bool Negative = false;
  bool Nan = false;
  bool Inf = false;
  // ASCII digits without trailing zeros, since FloatToDecimal strips them. Code that needs a fixed
  // number of places adds the zeros itself.
  std::string Digits;
};

// Tied to the "%.17e" below, which yields one digit before the point and 17 after it. The two must
// change together.
constexpr Integer kMaxDigits = 18;

// Rounds to `precision` significant digits, and to no more than `decimals` digits after the decimal point.
// The value is first taken to 18 digits (exactly rounded), then rounded half away from zero.
TFloatRec FloatToDecimal(double value, Integer precision, Integer decimals) {
  TFloatRec r;
  if (std::isnan(value)) {
    r.Nan = true;
    return r;
  }
  r.Negative = std::signbit(value);
  if (std::isinf(value)) {
    r.Inf = true;
    return r;
  }
  if (value == 0) {
    // Drops the sign of a negative zero, so that no "-0" is printed.
    r.Negative = false;
    return r;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17e", std::fabs(value));
  std::string digits;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits.push_back(*p);
  // p stands on the 'e'. printf puts one digit before the point and this record none, so the
  // exponent goes up by one: 123.45 prints as e+02 and gets Exponent 3.
  const Integer exp10 = static_cast<Integer>(std::strtol(p + 1, nullptr, 10));
  r.Exponent = exp10 + 1;
  precision = std::clamp(precision, 1, kMaxDigits);
  Int64 n = precision;
  // Digits to keep are those before the point plus the allowed decimals. 1234.567 with 2 decimals
  // has Exponent 4, so 6 digits remain: 1234.57.
  if (static_cast<Int64>(r.Exponent) + decimals < n) n = static_cast<Int64>(r.Exponent) + decimals;
  // The first digit lies beyond the place that decides rounding, so the value is zero: 0.004 to
  // one decimal gives n = -1. At n = 0 that digit itself decides, and 0.07 becomes 0.1.
  if (n < 0) {
    r.Negative = false;
    r.Exponent = 0;
    return r;
  }
  const bool up = static_cast<size_t>(n) < digits.size() && digits[static_cast<size_t>(n)] >= '5';
  digits.resize(static_cast<size_t>(n));
  if (up) {
    Integer i = static_cast<Integer>(n) - 1;
    for (; i >= 0; --i) {
      if (digits[static_cast<size_t>(i)] == '9') {
        digits[static_cast<size_t>(i)] = '0';
      } else {
        ++digits[static_cast<size_t>(i)];
        break;
      }
    }
    // The carry ran through all the digits. 99.97 to one decimal keeps 999, which turns into 000;
    // the 1 in front and the higher Exponent make it 100.
    if (i < 0) {
      digits.insert(digits.begin(), '1');
      ++r.Exponent;
    }
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // All digits were rounded away. The sign goes too, so -0.001 with 2 decimals prints as 0.00, not
  // -0.00.
  if (digits.empty()) {
    r.Negative = false;
    r.Exponent = 0;
  }
  r.Digits = std::move(digits);
  return r;
}

// minDigits pads with zeros and does not cut: exponent 5 with 3 digits and a forced sign gives
// "E+005".
void AppendExponent(String& out, Integer exponent, Integer minDigits, bool forceSign) {
  out.push_back(u'E');
  if (exponent < 0) {
    out.push_back(u'-');
    exponent = -exponent;
  } else if (forceSign) {
    out.push_back(u'+');
  }
  String e = UIntToStr(static_cast<UInt64>(exponent));
  for (Integer k = static_cast<Integer>(e.size()); k < minDigits; ++k) out.push_back(u'0');
  out.append(e);
}

// d.dddE[-]x with trailing zeros removed (the general form's scientific notation).
String GeneralScientific(const TFloatRec& r, Integer minExpDigits, Char decimal) {
  String out;
  // Needs at least one digit, so callers must deal with zero first.
  out.push_back(static_cast<Char>(r.Digits[0]));
  if (r.Digits.size() > 1) {
    out.push_back(decimal);
    for (size_t i = 1; i < r.Digits.size(); ++i) out.push_back(static_cast<Char>(r.Digits[i]));
  }
  // Exponent counts from before the first digit, while this notation has one digit in front of the
  // point, hence the 1 less. The plus sign appears only together with padding: "1E20" with 0
  // digits, "1E+0020" with 4.
  AppendExponent(out, r.Exponent - 1, minExpDigits, minExpDigits > 0);
  return out;
}

// The integer and fraction digits of a fixed-point text; `decimals` < 0 means "as many as there are".
void FixedParts(const TFloatRec& r, Integer decimals, String& intPart, String& fracPart) {
  intPart.clear();
  fracPart.clear();
  const auto nd = static_cast<Integer>(r.Digits.size());
  if (r.Exponent <= 0) {
    intPart = u"0";
  } else {
    for (Integer i = 0; i < r.Exponent; ++i) intPart.push_back(i < nd ? static_cast<Char>(r.Digits[static_cast<size_t>(i)]) : u'0');
  }
  // For 0.00123 the digits are "123" and Exponent is -2, so "as many as there are" means 5. The
  // loop then starts at di = -2 and writes two zeros before 123. Positions behind the last digit
  // become zeros as well.
  const Integer fracDigits = decimals >= 0 ? decimals : std::max(0, nd - r.Exponent);
  for (Integer i = 0; i < fracDigits; ++i) {
    const Integer di = r.Exponent + i;
    fracPart.push_back(di >= 0 && di < nd ? static_cast<Char>(r.Digits[static_cast<size_t>(di)]) : u'0');
  }
}

String GroupThousands(const String& intPart, Char separator) {
  if (separator == 0) return intPart;
  String out;
  const size_t n = intPart.size();
  for (size_t i = 0; i < n; ++i) {
    // Counts from the right: in 1234567 a separator comes before positions 1 and 4, where 6 and 3
    // digits remain. The test for i > 0 keeps one from standing in front of 123456.
    if (i > 0 && (n - i) % 3 == 0) out.push_back(separator);
    out.push_back(intPart[i]);
  }
  return out;
}

// number comes without a sign; the chosen layout adds the minus or the brackets. A format number
// outside the listed cases gets the default layout, which is also the one for 0.
String CurrencyText(const String& number, bool negative, const TFormatSettings& fs) {
  const String& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 1: return number + c;
      case 2: return c + u" " + number;
      case 3: return number + u" " + c;
      default: return c + number;
    }
  }
  switch (fs.NegCurrFormat) {
    case 1: return u"-" + c + number;
    case 2: return c + u"-" + number;
    case 3: return c + number + u"-";
    case 4: return u"(" + number + c + u")";
    case 5: return u"-" + number + c;
    case 6: return number + u"-" + c;
    case 7: return number + c + u"-";
    case 8: return u"-" + number + u" " + c;
    case 9: return u"-" + c + u" " + number;
    case 10: return number + u" " + c + u"-";
    case 11: return c + u" " + number + u"-";
    case 12: return c + u" -" + number;
    case 13: return number + u"- " + c;
    case 14: return u"(" + c + u" " + number + u")";
    case 15: return u"(" + number + u" " + c + u")";
    default: return u"(" + c + number + u")";
  }
}

String FloatToText(double value, TFloatFormat format, Integer precision, Integer digits, const TFormatSettings& fs) {
  precision = std::clamp(precision, 1, kMaxDigits);
  digits = std::max(digits, 0);
  const Char dec = fs.DecimalSeparator;
  TFloatRec r;
  switch (format) {
    case TFloatFormat::ffExponent:
    case TFloatFormat::ffGeneral:
      // 9999 decimals put no limit on the digits of a double, so precision alone decides the
      // rounding here.
      r = FloatToDecimal(value, precision, 9999);
      break;
    default:
      // The fixed formats round at the decimal places with the full 18 digits. precision serves
      // them later as the limit for integer digits, not for rounding.
      r = FloatToDecimal(value, kMaxDigits, std::min(digits, kMaxDigits));
      break;
  }
  if (r.Nan) return u"NAN";
  if (r.Inf) return r.Negative ? u"-INF" : u"INF";
  String sign = r.Negative ? u"-" : u"";

  switch (format) {
    case TFloatFormat::ffGeneral: {
      if (r.Digits.empty()) return u"0";
      // Fixed notation for values from 0.00001 up to `precision` integer digits, else scientific.
      if (r.Exponent > precision || r.Exponent < -4) return sign + GeneralScientific(r, std::min(digits, 4), dec);
      String ip, fp;
      FixedParts(r, -1, ip, fp);
      return fp.empty() ? sign + ip : sign + ip + dec + fp;
    }
    case TFloatFormat::ffExponent: {
      String out = sign;
      const String d = r.Digits.empty() ? String() : FromUTF8(r.Digits);
      out.push_back(d.empty() ? u'0' : d[0]);
      if (precision > 1) {
        out.push_back(dec);
        for (Integer i = 1; i < precision; ++i) out.push_back(i < static_cast<Integer>(d.size()) ? d[static_cast<size_t>(i)] : u'0');
      }
      // Zero has no digits and is written with exponent 0. 1234.5 with precision 5 and 3 exponent
      // digits gives "1.2345E+003".
      AppendExponent(out, r.Digits.empty() ? 0 : r.Exponent - 1, std::min(digits, 4), true);
      return out;
    }
    default: {
      if (r.Exponent > precision) {
        // Too many integer digits for a fixed text: the general form takes over.
        TFloatRec g = FloatToDecimal(value, precision, 9999);
        // The value is rounded again because precision, not the number of decimals, counts in this
        // form. With precision 15, 1E15 has Exponent 16 and comes here. Currency text loses its
        // symbol this way.
        return sign + GeneralScientific(g, 0, dec);
      }
      String ip, fp;
      FixedParts(r, std::min(digits, kMaxDigits), ip, fp);
      if (format != TFloatFormat::ffFixed) ip = GroupThousands(ip, fs.ThousandSeparator);
      String number = fp.empty() ? ip : ip + dec + fp;
      if (format == TFloatFormat::ffCurrency) return CurrencyText(number, r.Negative, fs);
      return sign + number;
    }
  }
}

}  // namespace

String FloatToStrF(double value, TFloatFormat format, Integer precision, Integer digits,
                   const TFormatSettings& settings) {
  return FloatToText(value, format, precision, digits, settings);
}

String FloatToStrF(double value, TFloatFormat format, Integer precision, Integer digits) {
  return FloatToText(value, format, precision, digits, FormatSettings());
}

String FloatToStr(double value, const TFormatSettings& settings) {
  // 15 significant digits hide the binary rounding, so 0.1 + 0.2 prints as 0.3. The text therefore
  // need not read back as exactly the same double.
  return FloatToText(value, TFloatFormat::ffGeneral, 15, 0, settings);
}

String FloatToStr(double value) { return FloatToStr(value, FormatSettings()); }

bool TryStrToFloat(StringView s, double& value, const TFormatSettings& settings) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  // The ASCII text for the C library, on the stack when it is short.
  char shortText[64];
  std::string longText;
  char* text = shortText;
  // Each input character gives at most one output character, and the terminating zero needs one
  // more place. Up to 63 characters fit on the stack.
  if (e - b >= sizeof shortText) {
    longText.resize(e - b + 1);
    text = longText.data();
  }
  size_t length = 0;
  auto put = [&](char c) { text[length++] = c; };
  size_t i = b;
  if (i < e && (s[i] == u'+' || s[i] == u'-')) {
    // A plus sign is skipped rather than copied, because from_chars does not accept one in front.
    if (s[i] == u'-') put('-');
    ++i;
  }
  size_t mantissaDigits = 0;
  for (; i < e && s[i] >= u'0' && s[i] <= u'9'; ++i, ++mantissaDigits) put(static_cast<char>(s[i]));
  if (i < e && s[i] == settings.DecimalSeparator) {
    // The C library gets a point whatever separator the settings use.
    put('.');
    for (++i; i < e && s[i] >= u'0' && s[i] <= u'9'; ++i, ++mantissaDigits) put(static_cast<char>(s[i]));
  }
  // Digits on either side of the separator are enough, so "5." and ".5" pass while a lone
  // separator fails. Since only digits are copied, names such as INF and NAN do not get through.
  if (mantissaDigits == 0) return false;
  if (i < e && (s[i] == u'e' || s[i] == u'E')) {
    put('e');
    ++i;
    if (i < e && (s[i] == u'+' || s[i] == u'-')) put(static_cast<char>(s[i++]));
    size_t expDigits = 0;
    for (; i < e && s[i] >= u'0' && s[i] <= u'9'; ++i, ++expDigits) put(static_cast<char>(s[i]));
    if (expDigits == 0) return false;
  }
  if (i != e) return false;
  // from_chars rounds as strtod does and ignores the locale; what it calls out of range goes to strtod_l,
  // which tells overflow from underflow.
  double quick = 0;
  const auto r = std::from_chars(text, text + length, quick);
  if (r.ec == std::errc() && r.ptr == text + length) {
    value = quick;
    return true;
  }
  // strtod_l with the C locale: the host may have switched the process locale.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // strtod_l sets errno on a range error but does not clear it on success, so an old ERANGE would
  // be mistaken for an overflow.
  errno = 0;
  char* end = nullptr;
  // strtod_l needs the terminating zero; from_chars was given the end of the text instead.
  text[length] = 0;
  const double v = strtod_l(text, &end, cLocale);
  if (end != text + length) return false;
  if (errno == ERANGE && std::isinf(v)) return false;  // too large; too small reads as zero or a denormal
  value = v;
  return true;
}

bool TryStrToFloat(StringView s, double& value) { return TryStrToFloat(s, value, FormatSettings()); }

double StrToFloat(StringView s, const TFormatSettings& settings) {
  double v;
  if (!TryStrToFloat(s, v, settings)) throw EConvertError(u"'" + String(s) + u"' is not a valid floating point value");
  return v;
}

double StrToFloat(StringView s) { return StrToFloat(s, FormatSettings()); }

double StrToFloatDef(StringView s, double def) {
  double v;
  return TryStrToFloat(s, v) ? v : def;
}

// ---- Booleans -----------------------------------------------------------------------------------------------

String BoolToStr(bool value, bool useBoolStrs) {
  if (useBoolStrs) return value ? u"True" : u"False";
  return value ? u"-1" : u"0";
}

bool TryStrToBool(StringView s, bool& value) {
  double d;
  // Numbers are tried first and any value but 0 is true, so both forms that BoolToStr writes read
  // back. Blanks around a number are accepted, but not around the words, which are compared as
  // they stand.
  if (TryStrToFloat(s, d)) {
    value = d != 0;
    return true;
  }
  if (AnsiSameText(s, u"True")) {
    value = true;
    return true;
  }
  if (AnsiSameText(s, u"False")) {
    value = false;
    return true;
  }
  return false;
}

bool StrToBool(StringView s) {
  bool v;
  if (!TryStrToBool(s, v)) throw EConvertError(u"'" + String(s) + u"' is not a valid boolean value");
  return v;
}

bool StrToBoolDef(StringView s, bool def) {
  bool v;
  return TryStrToBool(s, v) ? v : def;
}

// ---- Format -------------------------------------------------------------------------------------------------

namespace {

[[noreturn]] void FormatError(bool missing, StringView fmt) {
  // The message quotes the format, cut to 31 characters.
  const String shown(fmt.substr(0, 31));
  if (missing) throw EConvertError(u"No argument for format '" + shown + u"'");
  throw EConvertError(u"Format '" + shown + u"' invalid or incompatible with argument");
}

String HexOf(UInt64 v, Integer minDigits) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  String r;
  do {
    r.insert(r.begin(), kHex[v & 0xF]);
    v >>= 4;
  } while (v);
  while (static_cast<Integer>(r.size()) < minDigits) r.insert(r.begin(), u'0');
  return r;
}

}  // namespace

// Copies plain text and replaces each specifier by one argument, converted by its type letter and
// then padded. A wrong letter, a wrong argument type or a missing argument raises EConvertError,
// so no partial text is returned.
String Format(StringView fmt, const TVarRec* args, size_t count, const TFormatSettings& fs) {
  String out;
  out.reserve(fmt.size() + 16);
  size_t argIndex = 0;
  size_t i = 0;
  const size_t n = fmt.size();

  auto nextArg = [&]() -> const TVarRec& {
    // Arguments are used in the order of the calls to this function: a "*" width, a "*" precision,
    // then the value. "%*.*f" with 8, 2 and 3.14159 gives "3.14" with four blanks in front.
    if (argIndex >= count) FormatError(true, fmt);
    return args[argIndex++];
  };
  // A number written in the format or "*" (an integer argument); -1 when neither is there.
  auto readNumber = [&]() -> Int64 {
    if (i < n && fmt[i] == u'*') {
      ++i;
      const TVarRec& a = nextArg();
      if (a.VType != TVarRec::vtInteger && a.VType != TVarRec::vtInt64) FormatError(false, fmt);
      return a.VInt64;
    }
    if (i >= n || fmt[i] < u'0' || fmt[i] > u'9') return -1;
    Int64 v = 0;
    for (; i < n && fmt[i] >= u'0' && fmt[i] <= u'9'; ++i) {
      v = v * 10 + (fmt[i] - u'0');
      // Checked after each digit, so v stays far from overflow however many digits the format
      // holds.
      if (v > 1000000) FormatError(false, fmt);
    }
    return v;
  };

  while (i < n) {
    const Char c = fmt[i];
    if (c != u'%') {
      out.push_back(c);
      ++i;
      continue;
    }
    ++i;
    if (i >= n) FormatError(false, fmt);
    if (fmt[i] == u'%') {
      out.push_back(u'%');
      ++i;
      continue;
    }
    // "%" [index ":"] ["-"] [width] ["." prec] type
    Int64 width = readNumber();
    // The number read first was an argument index, not a width. It moves argIndex for good: in
    // "%1:s %s" the second specifier takes argument 2. A colon without a number means index 0.
    if (i < n && fmt[i] == u':') {
      ++i;
      argIndex = static_cast<size_t>(std::max<Int64>(width, 0));
      width = -1;
    }
    bool left = false;
    if (i < n && fmt[i] == u'-') {
      left = true;
      ++i;
    }
    // Reads the width when none is known yet, which is the case after an index or a minus: for
    // "%-5s" the first attempt finds no number and this one finds 5.
    if (width < 0) width = readNumber();
    Int64 prec = -1;
    if (i < n && fmt[i] == u'.') {
      ++i;
      prec = readNumber();
      // A point without a number means precision 0, which differs from no point at all, where each
      // type uses its own default.
      if (prec < 0) prec = 0;
    }
    if (i >= n) FormatError(false, fmt);
    const Char type = UpCase(fmt[i++]);
    const TVarRec& a = nextArg();
    const bool isInt = a.VType == TVarRec::vtInteger || a.VType == TVarRec::vtInt64;
    String text;
    switch (type) {
      case u'D':
      case u'U': {
        if (!isInt) FormatError(false, fmt);
        bool neg = false;
        UInt64 mag;
        // A 32-bit argument is held in a 64-bit field, so a negative one must be cut back to 32
        // bits: -1 shows as 4294967295, not as a 20-digit number.
        if (type == u'U' && a.VType == TVarRec::vtInteger) {
          mag = static_cast<UInt64>(a.VInt64) & 0xFFFFFFFFu;
        } else if (type == u'U' || a.VUnsigned || a.VInt64 >= 0) {
          mag = static_cast<UInt64>(a.VInt64);
        } else {
          neg = true;
          mag = 0 - static_cast<UInt64>(a.VInt64);
        }
        String digits = UIntToStr(mag);
        // Precision pads the digits before the sign is added, so "%.5d" with -42 gives "-00042".
        if (prec > static_cast<Int64>(digits.size())) digits.insert(0, static_cast<size_t>(prec) - digits.size(), u'0');
        text = neg ? u"-" + digits : digits;
        break;
      }
      case u'X': {
        if (!isInt) FormatError(false, fmt);
        UInt64 v = static_cast<UInt64>(a.VInt64);
        // Keeps a negative 32-bit value at eight digits: -1 gives FFFFFFFF instead of sixteen F.
        if (a.VType == TVarRec::vtInteger) v &= 0xFFFFFFFFu;
        text = HexOf(v, static_cast<Integer>(std::max<Int64>(prec, 0)));
        break;
      }
      case u'E':
      case u'F':
      case u'G':
      case u'N':
      case u'M': {
        // Integers are not converted, so "%f" with an integer argument raises an error.
        if (a.VType != TVarRec::vtExtended) FormatError(false, fmt);
        const double v = a.VExtended;
        switch (type) {
          case u'E':
            text = FloatToText(v, TFloatFormat::ffExponent, prec < 0 ? 15 : static_cast<Integer>(prec), 3, fs);
            break;
          case u'G':
            text = FloatToText(v, TFloatFormat::ffGeneral, prec < 0 ? 15 : static_cast<Integer>(prec), 3, fs);
            break;
          case u'F':
            // The three fixed forms pass 18 as precision, so they turn to scientific notation only
            // for numbers with more than 18 integer digits. Here prec is the number of decimals, 2
            // by default.
            text = FloatToText(v, TFloatFormat::ffFixed, kMaxDigits, prec < 0 ? 2 : static_cast<Integer>(prec), fs);
            break;
          case u'N':
            text = FloatToText(v, TFloatFormat::ffNumber, kMaxDigits, prec < 0 ? 2 : static_cast<Integer>(prec), fs);
            break;
          default:
            text = FloatToText(v, TFloatFormat::ffCurrency, kMaxDigits,
                               prec < 0 ? fs.CurrencyDecimals : static_cast<Integer>(prec), fs);
            break;
        }
        break;
      }
      case u'P': {
        if (a.VType != TVarRec::vtPointer) FormatError(false, fmt);
        text = HexOf(reinterpret_cast<std::uintptr_t>(a.VPointer), static_cast<Integer>(sizeof(void*) * 2));
        break;
      }
      case u'S': {
        switch (a.VType) {
          case TVarRec::vtUnicodeString: text = String(a.VString); break;
          case TVarRec::vtPWideChar: text = a.VPWideChar ? String(a.VPWideChar) : String(); break;
          case TVarRec::vtPChar: text = a.VPChar ? UTF8ToString(a.VPChar) : String(); break;
          case TVarRec::vtWideChar: text = String(1, a.VWideChar); break;
          // A single byte is read as Windows-1252, whereas a char pointer is read as UTF-8: one
          // byte alone cannot hold a longer UTF-8 sequence.
          case TVarRec::vtChar: text = AnsiToString(std::string_view(&a.VChar, 1)); break;
          default: FormatError(false, fmt);
        }
        // For text, precision is a maximum length, counted in UTF-16 units.
        if (prec >= 0 && static_cast<Int64>(text.size()) > prec) text.resize(static_cast<size_t>(prec));
        break;
      }
      default:
        FormatError(false, fmt);
    }
    // Width is a minimum: longer text stays whole, shorter text is filled with blanks on the left,
    // or on the right after a minus.
    if (width > static_cast<Int64>(text.size())) {
      const auto pad = static_cast<size_t>(width) - text.size();
      if (left)
        text.append(pad, u' ');
      else
        text.insert(0, pad, u' ');
    }
    out.append(text);
  }
  return out;
}

String Format(StringView fmt, std::initializer_list<TVarRec> args, const TFormatSettings& settings) {
  return Format(fmt, args.begin(), args.size(), settings);
}

String Format(StringView fmt, std::initializer_list<TVarRec> args) {
  return Format(fmt, args.begin(), args.size(), FormatSettings());
}

}  // namespace Kestrix

// ---- GUIDs --------------------------------------------------------------------------------------------------

namespace Kestrix {

namespace {

// Random bytes for GUIDs, taken from the system 16 GUIDs at a time: one system call per GUID was most of the
// cost of creating objects. A forked child starts with an empty pool, so parent and child never share ids.
struct TGUIDPool {
  Byte Bytes[256];
  // Offset of the first unused byte. It starts at the end, which means empty, so the first request
  // of a thread fills the pool.
  size_t Next = sizeof Bytes;
};
thread_local TGUIDPool GGUIDPool;
// Only the child handler is set. It runs in the thread that called fork, the one thread that
// exists in the child, so resetting that thread's pool is enough.
[[maybe_unused]] const int kGUIDPoolForkGuard = pthread_atfork(nullptr, nullptr, [] { GGUIDPool.Next = sizeof GGUIDPool.Bytes; });

bool FillGUIDPool(TGUIDPool& pool) {
  size_t got = 0;
  while (got < sizeof pool.Bytes) {
    const ssize_t n = getrandom(pool.Bytes + got, sizeof pool.Bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // getrandom may deliver fewer bytes than asked for, so the rest is requested again. Next is
    // reset after a complete fill; a failure leaves the pool empty and the next call tries anew.
    got += static_cast<size_t>(n);
  }
  pool.Next = 0;
  return true;
}

}  // namespace

HRESULT CreateGUID(TGUID& guid) {
  TGUIDPool& pool = GGUIDPool;
  // The pool holds exactly 16 GUIDs. After the last one Next is 256, and 256 + 16 passes the end,
  // so the pool is filled again.
  if (pool.Next + 16 > sizeof pool.Bytes && !FillGUIDPool(pool)) return E_FAIL;
  Byte b[16];
  std::memcpy(b, pool.Bytes + pool.Next, sizeof b);
  std::memset(pool.Bytes + pool.Next, 0, sizeof b);  // each byte is handed out once
  pool.Next += sizeof b;
  // Builds the fields from the highest byte down, so the text shows the bytes in pool order on any
  // processor.
  guid.D1 = (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
            (static_cast<std::uint32_t>(b[2]) << 8) | b[3];
  guid.D2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
  guid.D3 = static_cast<std::uint16_t>((((b[6] << 8) | b[7]) & 0x0FFF) | 0x4000);  // version 4
  for (int i = 0; i < 8; ++i) guid.D4[i] = b[8 + i];
  guid.D4[0] = static_cast<std::uint8_t>((guid.D4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return S_OK;
}

TGUID CreateGUID() {
  TGUID g;
  // Nothing between the failed getrandom and this line changes errno, so the exception carries the
  // real cause.
  if (Failed(CreateGUID(g))) throw EOSError(u"No random source for a new GUID", errno);
  return g;
}

String GUIDToString(const TGUID& g) {
  // Written into place digit by digit: every new object takes one, so the text is built without a
  // string for each part.
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  // 32 digits, four dashes and two braces. There is no terminating zero, hence the explicit length
  // at the end.
  char16_t text[38];
  char16_t* out = text;
  const auto put = [&out](std::uint32_t v, int digits) {
    // Starts with the highest digit and writes leading zeros: 0x1A with 4 digits uses shifts 12,
    // 8, 4 and 0 and gives 001A.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) *out++ = kHex[(v >> shift) & 0xF];
  };
  *out++ = u'{';
  put(g.D1, 8);
  *out++ = u'-';
  put(g.D2, 4);
  *out++ = u'-';
  put(g.D3, 4);
  *out++ = u'-';
  for (int i = 0; i < 8; ++i) {
    if (i == 2) *out++ = u'-';
    put(g.D4[i], 2);
  }
  *out++ = u'}';
  return String(text, 38);
}

bool TryStringToGUID(StringView s, TGUID& guid) {
  // Besides checking the form, this keeps the unchecked reads below within the text: the digits
  // and dashes take up the 36 characters between the braces.
  if (s.size() != 38 || s[0] != u'{' || s[37] != u'}') return false;
  size_t i = 1;
  auto read = [&](int digits, std::uint32_t& v) {
    v = 0;
    for (int k = 0; k < digits; ++k, ++i) {
      const Char c = s[i];
      std::uint32_t d;
      if (c >= u'0' && c <= u'9')
        d = c - u'0';
      else if (c >= u'a' && c <= u'f')
        d = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F')
        d = c - u'A' + 10;
      else
        return false;
      v = (v << 4) | d;
    }
    return true;
  };
  auto dash = [&] { return s[i++] == u'-'; };
  // Filled as a local value and copied at the end, so guid stays unchanged when a later part of
  // the text is invalid.
  TGUID g;
  std::uint32_t v;
  if (!read(8, v)) return false;
  g.D1 = v;
  if (!dash() || !read(4, v)) return false;
  g.D2 = static_cast<std::uint16_t>(v);
  if (!dash() || !read(4, v)) return false;
  g.D3 = static_cast<std::uint16_t>(v);
  if (!dash()) return false;
  for (int k = 0; k < 8; ++k) {
    if (k == 2 && !dash()) return false;
    if (!read(2, v)) return false;
    g.D4[k] = static_cast<std::uint8_t>(v);
  }
  guid = g;
  return true;
}

TGUID StringToGUID(StringView s) {
  TGUID g;
  if (!TryStringToGUID(s, g)) throw EConvertError(u"'" + String(s) + u"' is not a valid GUID value");
  return g;
}

Integer CompareGUID(const TGUID& a, const TGUID& b) {
  // Compares instead of subtracting, since the difference of two 32-bit fields may not fit
  // Integer. The first field that differs decides the order.
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (a.D1 != b.D1) return cmp(a.D1, b.D1);
  if (a.D2 != b.D2) return cmp(a.D2, b.D2);
  if (a.D3 != b.D3) return cmp(a.D3, b.D3);
  for (int i = 0; i < 8; ++i)
    if (a.D4[i] != b.D4[i]) return cmp(a.D4[i], b.D4[i]);
  return 0;
}

}  // namespace Kestrix
