// Text encodings of the class library: UTF-8, UTF-16 in both byte orders, 7-bit ASCII and the "ANSI code page"
// (Windows-1252 here), with their byte-order marks and the detection of an encoding from a buffer's start.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

class KX_API TEncoding : public TObject {
 public:
  // The shared instances; they live as long as the process and are never freed by their users.
  static TEncoding* UTF8();
  static TEncoding* Unicode();           // UTF-16 little-endian
  static TEncoding* BigEndianUnicode();  // UTF-16 big-endian
  static TEncoding* ANSI();              // Windows-1252
  static TEncoding* ASCII();             // 7-bit; other characters become '?'
  static TEncoding* Default();           // the ANSI code page
  static bool IsStandardEncoding(const TEncoding* encoding);
  // The encoding of a Windows code page (0 is the ANSI one): a shared instance for the standard ones, else a
  // new one (through ICU) that the caller frees. EEncodingError names a code page that is not known.
  static TEncoding* GetEncoding(Integer codePage);

  // Finds the encoding of a buffer from its byte-order mark and returns the mark's length. When encoding is
  // already set, only that encoding's own mark is looked for. Without a mark, encoding becomes
  // defaultEncoding or, when none is given, UTF-8 for valid UTF-8 and the ANSI code page for anything else.
  static Integer GetBufferEncoding(const Byte* data, size_t size, TEncoding*& encoding,
                                   TEncoding* defaultEncoding = nullptr);
  static Integer GetBufferEncoding(const TBytes& buffer, TEncoding*& encoding, TEncoding* defaultEncoding = nullptr) {
    return GetBufferEncoding(buffer.data(), buffer.size(), encoding, defaultEncoding);
  }

  TBytes GetBytes(StringView s) const;
  Integer GetByteCount(StringView s) const;
  // Invalid byte sequences decode to U+FFFD, so no byte is silently lost.
  String GetString(const Byte* data, size_t count) const { return Decode(data, count); }
  String GetString(const TBytes& bytes) const { return Decode(bytes.data(), bytes.size()); }
  // EEncodingError when index or count lie outside bytes.
  String GetString(const TBytes& bytes, Integer index, Integer count) const;
  Integer GetCharCount(const Byte* data, size_t count) const {
    return static_cast<Integer>(Decode(data, count).size());
  }

  virtual TBytes GetPreamble() const { return {}; }
  virtual Integer GetMaxByteCount(Integer charCount) const = 0;
  virtual Integer GetMaxCharCount(Integer byteCount) const = 0;
  virtual bool IsSingleByte() const { return false; }
  virtual Integer CodePage() const = 0;
  // The number of bytes at the end of data that start a character whose remaining bytes are missing; a
  // reader that fills a buffer in blocks keeps them for its next block.
  virtual size_t IncompleteTail(const Byte* data, size_t count) const;

  // Encodes s and appends the bytes to out.
  virtual void Encode(StringView s, TBytes& out) const = 0;
  virtual String Decode(const Byte* data, size_t count) const = 0;

 protected:
  TEncoding() = default;
};

}  // namespace Kestrix
