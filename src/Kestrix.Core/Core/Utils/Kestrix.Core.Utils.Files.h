// Whole text files with encoding detection, temporary and unique file names, file dates and sizes, and the
// CRC of a file's contents.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

enum class TEncodingType { ANSI, UTF8, UTF16, UFT16BE };

class TByteInfo {
 public:
  TByteInfo() = delete;
  // 0: no byte of 0x80 or above; 1: well-formed UTF-8 from the first such byte on; 2: anything else.
  static Integer DetectUTF8Encoding(const Byte* Bytes, size_t Count);
  static Integer DetectUTF8Encoding(const TBytes& Bytes) { return DetectUTF8Encoding(Bytes.data(), Bytes.size()); }
};

class TFileInfo {
 public:
  TFileInfo() = delete;
  // A new empty file with a unique name in TempPath (the temporary folder when empty): the first three
  // characters of Prefix, four hexadecimal digits and ".tmp". Empty when no file could be made.
  static String GetTemporaryFileName(StringView Prefix, StringView TempPath = StringView());
  // A new empty file named Prefix + Ext in the temporary folder, or Prefix + 1 + Ext, Prefix + 2 + Ext ...
  // while that name is taken; empty when a file cannot be made for another reason.
  static String GetUniqueTempFile(StringView Prefix, StringView Ext);
  static bool IsFileSameExceptExt(StringView File1, StringView File2);
  // "$" and eight upper-case hexadecimal digits.
  static String GetFileCRC(StringView FileName);
};

}  // namespace Kestrix
