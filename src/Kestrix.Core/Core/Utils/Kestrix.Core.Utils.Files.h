// Whole text files with encoding detection, temporary and unique file names, file dates and sizes, and the
// CRC of a file's contents.
#pragma once

#include "RTL/Classes.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

class TEncoding;

// The name with its extension (from the last "." after the last '/' or '\') replaced by ext, which
// includes its dot; a name without an extension gets ext appended.
KX_API String ChangeFileExt(StringView name, StringView ext);

enum class TEncodingType { ANSI, UTF8, UTF16, UFT16BE };

// Whole text files. Without a given encoding a byte-order mark of UTF-8 or UTF-16 (either order) decides;
// without a mark 7-bit bytes read as ASCII, well-formed UTF-8 as UTF-8 and anything else in the ANSI code page.
// A given encoding is used to decode; only its own mark is skipped. The mode is the open and share mode of
// the file (default: read, writers locked out).
class KX_API TFileReader {
 public:
  TFileReader() = delete;
  static String LoadFromFile(StringView FileName);
  static String LoadFromFile(StringView FileName, Word Mode);
  static String LoadFromFile(StringView FileName, TEncoding*& Encoding);
  static String LoadFromFile(StringView FileName, Word Mode, TEncoding*& Encoding);
  static String LoadFromFile(StringView FileName, TEncoding*& Encoding, bool& HasByteOrderMark);
  static String LoadFromFile(StringView FileName, Word Mode, TEncoding*& Encoding, bool& HasByteOrderMark);
  // Sets the list's text to the file's text, inside one update.
  static void LoadFromFile(StringView FileName, TStrings* Strings);
  // The text LoadFromFile gives, in UTF-8, for readers that hand it to a library taking UTF-8: a file in
  // ASCII or UTF-8 comes back as its bytes (without its mark), any other is decoded and encoded again.
  static std::string LoadUTF8FromFile(StringView FileName);
  // The bytes from the stream's position to its end.
  static String LoadFromStream(TStream* Stream);
  static String LoadFromStream(TStream* Stream, TEncoding*& Encoding);
  static String LoadFromStream(TStream* Stream, TEncoding*& Encoding, bool& HasByteOrderMark);
};

// How a text file without a byte-order mark is taken.
enum class TTextFileRule {
  // As TFileReader reads: 7-bit bytes as ASCII, well-formed UTF-8 as UTF-8, anything else in the ANSI code page;
  // a U+FEFF that starts the decoded text goes.
  FileReader,
  // As TKestrixStringList reads: valid UTF-8 (IsValidUTF8) as UTF-8, anything else in the ANSI code page; the
  // decoded text is kept whole.
  StringList,
};

// A text file read a piece at a time, with the encoding and mark LoadFromFile finds (without a mark, a first
// pass over the file decides), so that a long file is never held whole. The pieces joined are the text
// LoadFromFile returns (the string list's text before its line breaks are made even, under the StringList
// rule); no piece ends inside a character.
class KX_API TFilePieceReader {
 public:
  explicit TFilePieceReader(StringView FileName, TTextFileRule Rule = TTextFileRule::FileReader);
  TEncoding* Encoding() const { return FEncoding; }
  bool HasByteOrderMark() const { return FHasByteOrderMark; }
  Int64 Size() const { return FSize; }
  // The file's bytes read so far.
  Int64 Position() const { return FPosition; }
  // Appends the next piece's text to Text; false at the end of the file, with nothing appended.
  bool ReadPiece(String& Text);

 private:
  size_t Fill();
  TFileStream FStream;
  TEncoding* FEncoding = nullptr;
  bool FHasByteOrderMark = false;
  bool FFirst = true;  // a U+FEFF that starts the first piece goes
  Int64 FSize = 0, FPosition = 0;
  TBytes FBytes;
  size_t FKept = 0;  // bytes of the last read's incomplete character, at the start of FBytes
};

// Creates (or overwrites) a file: the encoding's mark when WriteBOM is set and it has one, then the text
// (UTF-16 little-endian when no encoding is given).
class KX_API TFileWriter {
 public:
  TFileWriter() = delete;
  static void SaveToFile(StringView FileName, StringView Text, TEncoding* Encoding, bool WriteBOM);
  static void SaveToFile(StringView FileName, StringView Text, TEncoding* Encoding, bool WriteBOM, Word Mode);
  // After the mark, the bytes of Stream from its position to its end.
  static void SaveToFile(StringView FileName, TStream* Stream, TEncoding* Encoding, bool WriteBOM);
  static void SaveToFile(StringView FileName, TStream* Stream, TEncoding* Encoding, bool WriteBOM, Word Mode);
};

class TByteInfo {
 public:
  TByteInfo() = delete;
  // 0: no byte of 0x80 or above; 1: well-formed UTF-8 from the first such byte on; 2: anything else.
  static Integer DetectUTF8Encoding(const Byte* Bytes, size_t Count);
  static Integer DetectUTF8Encoding(const TBytes& Bytes) { return DetectUTF8Encoding(Bytes.data(), Bytes.size()); }
};

class KX_API TFileInfo {
 public:
  TFileInfo() = delete;
  // A new empty file with a unique name in TempPath (the temporary folder when empty): the first three
  // characters of Prefix, four hexadecimal digits and ".tmp". Empty when no file could be made.
  static String GetTemporaryFileName(StringView Prefix, StringView TempPath = StringView());
  // A new empty file named Prefix + Ext in the temporary folder, or Prefix + 1 + Ext, Prefix + 2 + Ext ...
  // while that name is taken; empty when a file cannot be made for another reason.
  static String GetUniqueTempFile(StringView Prefix, StringView Ext);
  // A new empty file in the temporary folder named Prefix, twelve random letters and digits, and Ext, created
  // exclusively (mode 0600) and left open for writing: returns the descriptor and sets FileName. Names taken
  // by earlier files are passed over; EFCreateError naming the folder when it takes no file.
  static int CreateTemporaryFile(StringView Prefix, StringView Ext, String& FileName);
  static bool IsFileSameExceptExt(StringView File1, StringView File2);
  // No write permission bit is set (links followed). The bits decide, not access(): root may write anything,
  // yet a file without write bits is read-only. False when nothing has the name.
  static bool IsReadOnly(StringView FileName);
  // Removes the file when there is one; a missing file or a failure is not reported.
  static void DeleteFileIfThere(StringView FileName);
  // "$" and eight upper-case hexadecimal digits.
  static String GetFileCRC(StringView FileName);
  // The last-write time in local time (links followed); 0 when the file does not exist.
  static TDateTime GetFileDateTime(StringView FileName);
  // False when nothing has the name or it is a folder; the times in local time at two-second resolution.
  static bool GetFileInfo(StringView TheFile, TDateTime& CreatedDate, Int64& Size, TDateTime& ModifiedDate);
};

// A memory stream holding a copy of another stream's whole content; the other stream keeps its position.
class TKestrixMemoryStream : public TMemoryStream {
 public:
  explicit TKestrixMemoryStream(TStream* Stream);
};

}  // namespace Kestrix
