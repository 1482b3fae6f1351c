/*
 * Converts between UTF-16 strings and bytes in several encodings and works out which encoding a
 * buffer uses. Each concrete encoding overrides Encode, which appends to the caller's buffer, and
 * Decode, which returns a new string; the public GetBytes, GetByteCount and GetString are thin
 * layers over those two. The standard encodings are function-local singletons compared by address,
 * while GetEncoding builds a separate ICU-backed object for other code pages. A caller reading in
 * blocks asks IncompleteTail how many bytes to hold back before it decodes a block.
 */
#include "RTL/Encoding.h"

#include <unicode/ucnv.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

constexpr Char kReplacement = 0xFFFD;

std::string_view AsChars(const Byte* data, size_t count) {
  return {reinterpret_cast<const char*>(data), count};
}

// Adds to the end and leaves what out already holds, as the contract of Encode demands.
void Append(TBytes& out, const std::string& bytes) {
  out.insert(out.end(), reinterpret_cast<const Byte*>(bytes.data()),
             reinterpret_cast<const Byte*>(bytes.data()) + bytes.size());
}

bool IsHighSurrogate(Char c) { return c >= 0xD800 && c <= 0xDBFF; }

class TUTF8Encoding final : public TEncoding {
 public:
  TBytes GetPreamble() const override { return {0xEF, 0xBB, 0xBF}; }
  // One UTF-16 unit needs at most three UTF-8 bytes, since a surrogate pair spends two units on
  // four bytes. The bound counts one unit more than asked: 10 units give 33 bytes.
  Integer GetMaxByteCount(Integer charCount) const override { return (charCount + 1) * 3; }
  Integer GetMaxCharCount(Integer byteCount) const override { return byteCount + 1; }
  Integer CodePage() const override { return 65001; }
  void Encode(StringView s, TBytes& out) const override { Append(out, StringToUTF8(s)); }
  String Decode(const Byte* data, size_t count) const override { return UTF8ToString(AsChars(data, count)); }

  size_t IncompleteTail(const Byte* data, size_t count) const override {
    // Find the last lead byte among the final four and see whether its sequence runs past the end.
    const size_t stop = count > 4 ? count - 4 : 0;
    for (size_t i = count; i > stop;) {
      --i;
      const Byte b = data[i];
      // Continuation bytes say nothing about the length of their sequence, so the search steps
      // back over them to the lead byte.
      if ((b & 0xC0) == 0x80) continue;
      // A length of one also covers bytes that cannot start a longer sequence, such as 0xC0 or
      // 0xFF. They are not held back, because no later byte could complete them.
      size_t need = 1;
      if (b >= 0xC2 && b <= 0xDF)
        need = 2;
      else if (b >= 0xE0 && b <= 0xEF)
        need = 3;
      else if (b >= 0xF0 && b <= 0xF4)
        need = 4;
      // For 41 E2 82 the scan skips 82 and stops at E2 with i = 1 and need = 3. As 1 + 3 exceeds
      // the count of 3, the last two bytes are reported as the tail.
      return i + need > count ? count - i : 0;
    }
    return 0;
  }
};

class TUnicodeEncoding : public TEncoding {
 public:
  explicit TUnicodeEncoding(bool bigEndian) : FBigEndian(bigEndian) {}
  TBytes GetPreamble() const override { return FBigEndian ? TBytes{0xFE, 0xFF} : TBytes{0xFF, 0xFE}; }
  Integer GetMaxByteCount(Integer charCount) const override { return (charCount + 1) * 2; }
  // Rounds a half unit up and adds one, so 5 bytes give 2 + 1 + 1 = 4, enough for the three units
  // that Decode makes of them.
  Integer GetMaxCharCount(Integer byteCount) const override { return byteCount / 2 + byteCount % 2 + 1; }
  Integer CodePage() const override { return FBigEndian ? 1201 : 1200; }

  // Writes exactly two bytes for each unit without looking at surrogates, so an unpaired one goes
  // through unchanged. U+20AC becomes AC 20 in little-endian order and 20 AC in big-endian order.
  void Encode(StringView s, TBytes& out) const override {
    const size_t at = out.size();
    out.resize(at + s.size() * 2);
    Byte* p = out.data() + at;
    for (Char c : s) {
      const Byte lo = static_cast<Byte>(c & 0xFF), hi = static_cast<Byte>(c >> 8);
      *p++ = FBigEndian ? hi : lo;
      *p++ = FBigEndian ? lo : hi;
    }
  }

  String Decode(const Byte* data, size_t count) const override {
    // An odd last byte is left out of this count, which keeps the read of 2 * i + 1 inside the
    // data; the byte is accounted for after the loop.
    String r(count / 2, u'\0');
    for (size_t i = 0; i < r.size(); ++i) {
      const Byte a = data[2 * i], b = data[2 * i + 1];
      r[i] = FBigEndian ? static_cast<Char>((a << 8) | b) : static_cast<Char>((b << 8) | a);
    }
    if (count % 2) r.push_back(kReplacement);  // half a character
    return r;
  }

  size_t IncompleteTail(const Byte* data, size_t count) const override {
    // An odd byte is half a unit and has to wait for the next block. The check for a high
    // surrogate then looks at the last whole unit before it.
    size_t tail = count % 2;
    const size_t whole = count - tail;
    // Keep a high surrogate back as well, so that the pair is decoded together.
    if (whole >= 2) {
      const Byte a = data[whole - 2], b = data[whole - 1];
      const auto c = FBigEndian ? static_cast<Char>((a << 8) | b) : static_cast<Char>((b << 8) | a);
      // The little-endian bytes 3D D8 00 give a tail of one for the odd byte, and the unit 0xD83D
      // before it raises the tail to three.
      if (IsHighSurrogate(c)) tail += 2;
    }
    return tail;
  }

 private:
  bool FBigEndian;
};

class TAnsiEncoding final : public TEncoding {
 public:
  Integer GetMaxByteCount(Integer charCount) const override { return charCount + 1; }
  Integer GetMaxCharCount(Integer byteCount) const override { return byteCount; }
  bool IsSingleByte() const override { return true; }
  Integer CodePage() const override { return 1252; }
  void Encode(StringView s, TBytes& out) const override { Append(out, StringToAnsi(s)); }
  String Decode(const Byte* data, size_t count) const override { return AnsiToString(AsChars(data, count)); }
};

class TASCIIEncoding final : public TEncoding {
 public:
  Integer GetMaxByteCount(Integer charCount) const override { return charCount + 1; }
  Integer GetMaxCharCount(Integer byteCount) const override { return byteCount; }
  bool IsSingleByte() const override { return true; }
  Integer CodePage() const override { return 20127; }
  void Encode(StringView s, TBytes& out) const override {
    for (size_t i = 0; i < s.size(); ++i) {
      const Char c = s[i];
      // A surrogate pair is one character, so its second half is skipped and the pair yields a
      // single question mark. A lone surrogate also yields one.
      if (IsHighSurrogate(c) && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
      out.push_back(c < 0x80 ? static_cast<Byte>(c) : Byte('?'));
    }
  }
  String Decode(const Byte* data, size_t count) const override {
    String r(count, u'\0');
    for (size_t i = 0; i < count; ++i) r[i] = data[i] < 0x80 ? static_cast<Char>(data[i]) : u'?';
    return r;
  }
};

// Another code page, through an ICU converter of its own per call: one instance may serve several threads.
class TCodePageEncoding final : public TEncoding {
 public:
  TCodePageEncoding(Integer codePage, std::string converterName, Integer maxCharSize)
      : FCodePage(codePage), FName(std::move(converterName)), FMaxCharSize(maxCharSize) {}
  // FMaxCharSize is ICU's largest byte count for one UTF-16 unit. Encode sizes its output buffer
  // by this bound, so lowering it could make a conversion fail for lack of room.
  Integer GetMaxByteCount(Integer charCount) const override { return (charCount + 1) * FMaxCharSize; }
  Integer GetMaxCharCount(Integer byteCount) const override { return byteCount + 1; }
  bool IsSingleByte() const override { return FMaxCharSize == 1; }
  Integer CodePage() const override { return FCodePage; }
  void Encode(StringView s, TBytes& out) const override {
    if (s.empty()) return;
    // The converter is opened before out grows, so an EEncodingError from Open leaves the caller's
    // buffer as it was.
    auto conv = Open();
    UErrorCode status = U_ZERO_ERROR;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(GetMaxByteCount(static_cast<Integer>(s.size()))));
    const int32_t n = ucnv_fromUChars(conv.get(), reinterpret_cast<char*>(out.data() + at),
                                      static_cast<int32_t>(out.size() - at), s.data(),
                                      static_cast<int32_t>(s.size()), &status);
    // The buffer was grown to the worst case, so it is cut back to the n bytes written. On failure
    // it returns to its old length, and the caller sees nothing appended rather than an exception.
    out.resize(U_FAILURE(status) ? at : at + static_cast<size_t>(n));
  }
  String Decode(const Byte* data, size_t count) const override {
    if (count == 0) return String();
    auto conv = Open();
    UErrorCode status = U_ZERO_ERROR;
    // Allows two UTF-16 units for each input byte and one more for the terminator; 4 bytes get
    // room for 9 units.
    String r(count * 2 + 1, u'\0');
    const int32_t n = ucnv_toUChars(conv.get(), r.data(), static_cast<int32_t>(r.size()),
                                    reinterpret_cast<const char*>(data), static_cast<int32_t>(count), &status);
    r.resize(U_FAILURE(status) ? 0 : static_cast<size_t>(n));
    return r;
  }

  // The converter of a code page by ICU's Windows, then IBM names; nil when ICU knows neither.
  static std::unique_ptr<UConverter, void (*)(UConverter*)> OpenCodePage(Integer codePage, std::string& name) {
    // The name that worked stays in the caller's string, so the same converter can be opened again
    // later. For 866 the names tried are windows-866 and then ibm-866.
    for (const char* prefix : {"windows-", "ibm-"}) {
      name = prefix + std::to_string(codePage);
      UErrorCode status = U_ZERO_ERROR;
      UConverter* conv = ucnv_open(name.c_str(), &status);
      if (U_SUCCESS(status) && conv) return {conv, &ucnv_close};
      if (conv) ucnv_close(conv);
    }
    return {nullptr, &ucnv_close};
  }

 private:
  std::unique_ptr<UConverter, void (*)(UConverter*)> Open() const {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(FName.c_str(), &status);
    if (U_FAILURE(status) || !conv) throw EEncodingError(u"Code page " + IntToStr(FCodePage) + u" is not available");
    // The caller owns the converter, and the deleter closes it on each way out of Encode or
    // Decode, exceptions included.
    return {conv, &ucnv_close};
  }
  Integer FCodePage;
  std::string FName;
  Integer FMaxCharSize;
};

bool StartsWith(const Byte* data, size_t size, const TBytes& preamble) {
  // An encoding without a mark has an empty preamble and must not count as found. The size test
  // comes before memcmp so that a short buffer is not read past its end.
  return !preamble.empty() && size >= preamble.size() && std::memcmp(data, preamble.data(), preamble.size()) == 0;
}

String FormatIndex(const char16_t* text, Integer value) {
  String r(text);
  r += u" (";
  r += IntToStr(value);
  r += u")";
  return r;
}

}  // namespace

TEncoding* TEncoding::UTF8() {
  // A function-local static is built on first use, and the language makes that first use
  // thread-safe. The fixed address is what IsStandardEncoding compares.
  static TUTF8Encoding instance;
  return &instance;
}

TEncoding* TEncoding::Unicode() {
  static TUnicodeEncoding instance(false);
  return &instance;
}

TEncoding* TEncoding::BigEndianUnicode() {
  static TUnicodeEncoding instance(true);
  return &instance;
}

TEncoding* TEncoding::ANSI() {
  static TAnsiEncoding instance;
  return &instance;
}

TEncoding* TEncoding::ASCII() {
  static TASCIIEncoding instance;
  return &instance;
}

TEncoding* TEncoding::Default() { return ANSI(); }

bool TEncoding::IsStandardEncoding(const TEncoding* encoding) {
  // Compares addresses, not code pages, so an object from GetEncoding's ICU path is not standard
  // and its owner has to free it. A null pointer gives false.
  return encoding && (encoding == UTF8() || encoding == Unicode() || encoding == BigEndianUnicode() ||
                      encoding == ANSI() || encoding == ASCII());
}

TEncoding* TEncoding::GetEncoding(Integer codePage) {
  switch (codePage) {
    case 65001: return UTF8();
    case 1200: return Unicode();
    case 1201: return BigEndianUnicode();
    case 0:  // the ANSI code page
    case 1252: return ANSI();
    case 20127: return ASCII();
    default: break;
  }
  std::string name;
  // Code page 1 and negative numbers skip the ICU lookup and end in the same error as an unknown
  // page.
  auto conv = codePage > 1 ? TCodePageEncoding::OpenCodePage(codePage, name)
                           : std::unique_ptr<UConverter, void (*)(UConverter*)>(nullptr, &ucnv_close);
  if (!conv) throw EEncodingError(u"Unknown code page: " + IntToStr(codePage));
  // The converter opened here only proves the name and supplies the character size. It closes when
  // this function returns, and the new object opens its own from the name.
  return new TCodePageEncoding(codePage, name, ucnv_getMaxCharSize(conv.get()));
}

Integer TEncoding::GetBufferEncoding(const Byte* data, size_t size, TEncoding*& encoding,
                                     TEncoding* defaultEncoding) {
  if (encoding) {
    const TBytes preamble = encoding->GetPreamble();
    return StartsWith(data, size, preamble) ? static_cast<Integer>(preamble.size()) : 0;
  }
  // None of the three marks is the beginning of another, so the order of the candidates does not
  // affect the result.
  for (TEncoding* candidate : {Unicode(), BigEndianUnicode(), UTF8()}) {
    const TBytes preamble = candidate->GetPreamble();
    if (StartsWith(data, size, preamble)) {
      encoding = candidate;
      return static_cast<Integer>(preamble.size());
    }
  }
  if (defaultEncoding)
    encoding = defaultEncoding;
  else
    encoding = IsValidUTF8(AsChars(data, size)) ? UTF8() : ANSI();
  return 0;
}

TBytes TEncoding::GetBytes(StringView s) const {
  TBytes out;
  Encode(s, out);
  return out;
}

// Encodes the whole text and discards the bytes, so it costs as much as GetBytes; call GetBytes
// alone when the bytes are needed too.
Integer TEncoding::GetByteCount(StringView s) const { return static_cast<Integer>(GetBytes(s).size()); }

String TEncoding::GetString(const TBytes& bytes, Integer index, Integer count) const {
  const auto size = static_cast<Integer>(bytes.size());
  if (index < 0 || index > size) throw EEncodingError(FormatIndex(u"Start index out of bounds", index));
  // Subtracting avoids the overflow that index + count could cause. With 10 bytes and index 8, a
  // count of 3 is refused because only 2 remain; index 10 with count 0 is accepted.
  if (count < 0 || size - index < count) throw EEncodingError(FormatIndex(u"Invalid count", count));
  return Decode(bytes.data() + index, static_cast<size_t>(count));
}

size_t TEncoding::IncompleteTail(const Byte*, size_t) const { return 0; }

}  // namespace Kestrix
