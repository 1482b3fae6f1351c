/*
 * Handles the engine's files: temporary files, checksums, dates, and the reading and writing of
 * text in several encodings. Text is read either whole, where the LoadFromFile and LoadFromStream
 * overloads meet in Decode, or piece by piece through TFilePieceReader, which settles the encoding
 * in a first pass and decodes in a second. A byte-order mark decides the encoding before the
 * content is looked at. Writing with plain fmCreate replaces the target whole, while other modes
 * write into the file itself. Checksums run over tables that are built on first use and then
 * shared.
 */
#include "Core/Utils/Kestrix.Core.Utils.Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <array>
#include <vector>
#include <memory>
#include <random>

#include "RTL/AtomicFile.h"
#include "Core/Utils/Kestrix.Core.Utils.FileDate.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Classes.h"
#include "RTL/DateUtils.h"
#include "RTL/Encoding.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

bool IsDelim(Char c) { return c == u'/' || c == u'\\'; }

}  // namespace

// Searches backwards for a dot and stops at a path delimiter, so a dot in a folder name is not
// taken: "a.b/c" with ".txt" gives "a.b/c.txt", and "a/c.pas" gives "a/c.txt". ext must bring its
// own dot.
String ChangeFileExt(StringView name, StringView ext) {
  size_t i = name.size();
  while (i > 0 && !IsDelim(name[i - 1]) && name[i - 1] != u'.') --i;
  if (i > 0 && name[i - 1] == u'.') return String(name.substr(0, i - 1)) + String(ext);
  return String(name) + String(ext);
}

namespace {

[[noreturn]] void RaiseInOutError(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      throw EInOutError(u"File not found");
    case EACCES:
    case EPERM:
      throw EInOutError(u"File access denied");
    case EMFILE:
      throw EInOutError(u"Too many open files");
    default:
      throw EInOutError(u"I/O error " + IntToStr(err));
  }
}

// A created file replaces the old one whole (through a temporary copy); an exclusive create or an opened
// file is written where it is.
bool ReplacesWhole(Word mode) { return (mode & fmCreate) == fmCreate && !(mode & fmExclusive); }

// Creates the file only when the name is free.
int CreateExclusive(const String& name) {
  // O_EXCL makes the test for the name and the creation one step, so two processes cannot both get
  // the same name. 0600 gives access to the owner alone.
  return open(ToUTF8(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace

// Returns 0 when all bytes are below 0x80 (also for no bytes), 1 when the rest forms UTF-8
// sequences, and 2 otherwise. A sequence cut off by the end of the buffer counts as 2, so callers
// that work in pieces must hold back an unfinished character.
Integer TByteInfo::DetectUTF8Encoding(const Byte* Bytes, size_t Count) {
  size_t i = 0;
  while (i < Count && Bytes[i] < 0x80) ++i;
  if (i == Count) return 0;
  // The bounds test is part of the check, so a sequence that runs past Count fails instead of
  // being read beyond the buffer.
  auto trail = [&](size_t k) { return k < Count && Bytes[k] >= 0x80 && Bytes[k] <= 0xBF; };
  while (i < Count) {
    const Byte b = Bytes[i];
    size_t len;
    bool second;  // the second byte's own range
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      second = trail(i + 1);
    } else if (b == 0xE0) {
      len = 3;
      // A second byte below 0xA0 would be a longer spelling of a character that fits in two bytes.
      second = i + 1 < Count && Bytes[i + 1] >= 0xA0 && Bytes[i + 1] <= 0xBF;
    } else if (b >= 0xE1 && b <= 0xEF) {
      len = 3;  // the encoded surrogates (ED A0-BF ..) pass as well
      second = trail(i + 1);
    } else if (b == 0xF0) {
      len = 4;
      // A second byte below 0x90 would spell a character that fits in three bytes.
      second = i + 1 < Count && Bytes[i + 1] >= 0x90 && Bytes[i + 1] <= 0xBF;
    } else if (b >= 0xF1 && b <= 0xF3) {
      len = 4;
      second = trail(i + 1);
    } else if (b == 0xF4) {
      len = 4;
      // A second byte above 0x8F would lie past U+10FFFF, the last code point.
      second = i + 1 < Count && Bytes[i + 1] >= 0x80 && Bytes[i + 1] <= 0x8F;
    } else {
      // 0x80 to 0xC1 and 0xF5 to 0xFF cannot begin a character.
      return 2;
    }
    if (!second) return 2;
    for (size_t k = 2; k < len; ++k)
      if (!trail(i + k)) return 2;
    i += len;
  }
  return 1;
}

// The file is created empty and left in place, which keeps the name reserved for the caller. The
// name has at most three characters of Prefix and four hex digits: "report" and 0x1234 give
// "rep1234.tmp". The search starts at a random number and wraps round through the 16-bit range,
// leaving out 0. Any failure gives the empty text.
String TFileInfo::GetTemporaryFileName(StringView Prefix, StringView TempPath) {
  try {
    String folder = TempPath.empty() ? TPathUtils::GetTemporaryPath() : String(TempPath);
    if (!IsDelim(folder.back())) folder += u'/';
    const String prefix(Prefix.substr(0, 3));
    std::random_device seed;
    std::mt19937 gen(seed());
    const unsigned first = gen() & 0xFFFF;
    for (unsigned n = 0; n < 0x10000; ++n) {
      const unsigned unique = (first + n) & 0xFFFF;
      if (unique == 0) continue;
      const String name = folder + prefix + IntToHex(unique, 4) + u".tmp";
      const int fd = CreateExclusive(name);
      if (fd >= 0) {
        close(fd);
        return name;
      }
      // Only a taken name is worth another try; another error, such as a missing folder, would
      // come back for each number.
      if (errno != EEXIST) break;
    }
  } catch (const Exception&) {
  }
  return String();
}

// Takes the plain name first and then counts up: "log.txt", "log1.txt", "log2.txt". The empty file
// stays behind to hold the name, and an error other than a taken name ends the search with the
// empty text.
String TFileInfo::GetUniqueTempFile(StringView Prefix, StringView Ext) {
  String folder;
  try {
    folder = TPathUtils::GetTemporaryPath();
  } catch (const Exception&) {
    return String();
  }
  if (!IsDelim(folder.back())) folder += u'/';
  for (Int64 n = 0;; ++n) {
    const String name = folder + String(Prefix) + (n == 0 ? String() : IntToStr(n)) + String(Ext);
    const int fd = CreateExclusive(name);
    if (fd >= 0) {
      close(fd);
      return name;
    }
    if (errno != EEXIST) return String();
  }
}

// Returns the open descriptor, which the caller must close. FileName is set only on success and is
// empty when EFCreateError is raised.
int TFileInfo::CreateTemporaryFile(StringView Prefix, StringView Ext, String& FileName) {
  FileName.clear();
  String folder;
  try {
    folder = TPathUtils::GetTemporaryPath();
  } catch (const Exception& e) {
    throw EFCreateError(u"Cannot create a temporary file. " + e.Message());
  }
  std::random_device seed;
  std::mt19937_64 gen(seed());
  static const char16_t digits[] = u"0123456789abcdefghijklmnopqrstuvwxyz";
  int err = EEXIST;
  // A new random name is drawn only while the last one was taken, at most 100 times; err keeps the
  // last failure for the message.
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    String name = folder;
    if (!IsDelim(name.back())) name += u'/';
    name += Prefix;
    for (int i = 0; i < 12; ++i) name += digits[gen() % 36];
    name += Ext;
    const int fd = CreateExclusive(name);
    if (fd >= 0) {
      FileName = name;
      return fd;
    }
    err = errno;
  }
  throw EFCreateError(u"Cannot create a temporary file in \"" + folder + u"\". " + SysErrorMessage(err));
}

// True when no write bit is set for owner, group or others. That says nothing about whether this
// process may write, and a file that cannot be examined gives false.
bool TFileInfo::IsReadOnly(StringView FileName) {
  struct stat st{};
  return stat(ToUTF8(FileName).c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// The result of unlink is dropped, so neither a missing file nor a failed deletion is reported.
void TFileInfo::DeleteFileIfThere(StringView FileName) { ::unlink(ToUTF8(FileName).c_str()); }

// Both extensions are replaced by a bare dot and the rest, folders included, is compared without
// regard to case: "src/Main.pas" and "src/main.dfm" are the same.
bool TFileInfo::IsFileSameExceptExt(StringView File1, StringView File2) {
  return AnsiSameText(ChangeFileExt(File1, u"."), ChangeFileExt(File2, u"."));
}

namespace {

// CRC-32 (reflected, polynomial 0xEDB88320) several bytes a step: table k holds the CRC of a byte followed
// by k zero bytes, so independent lookups replace dependent steps.
using TCRCTables = std::array<std::array<std::uint32_t, 256>, 16>;

// Built on the first call; the initialization of a local static is thread-safe, and the tables are
// not changed afterwards.
const TCRCTables& CRCTables() {
  static const TCRCTables tables = [] {
    TCRCTables t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      // One step for each bit of the byte. For n = 0x80 seven shifts leave 1, and the eighth gives
      // 0xEDB88320, so that is t[0][0x80].
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][n] = c;
    }
    // Each further table feeds one more zero byte into the entry of the table before it, so the
    // tables have to be filled in rising order of k.
    for (std::uint32_t n = 0; n < 256; ++n)
      for (size_t k = 1; k < t.size(); ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
  }();
  return tables;
}

// Put together byte by byte, so the result depends neither on the alignment of p nor on the byte
// order of the machine.
inline std::uint32_t CRCLoad32(const Byte* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Works on the raw register: setting it to all ones at the start and inverting it at the end is
// left to GetFileCRC, so that calls can be chained over consecutive blocks.
std::uint32_t CRCUpdateSliced(std::uint32_t crc, const Byte* p, size_t n) {
  const TCRCTables& t = CRCTables();
  for (; n >= 16; p += 16, n -= 16) {
    // The old register affects only the first four bytes, so it is mixed into a alone.
    const std::uint32_t a = crc ^ CRCLoad32(p), b = CRCLoad32(p + 4), c = CRCLoad32(p + 8), d = CRCLoad32(p + 12);
    // The table number is the count of bytes that still follow in the group: 15 for the first
    // byte, 0 for the last.
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
  }
  // The remaining 0 to 15 bytes go one at a time.
  for (; n > 0; ++p, --n) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Three lanes of a block are summed side by side (the processor overlaps them) and joined after: the register
// is linear, so crc(r, A B) = shift(crc(r, A)) ^ crc(0, B), shift moving a register over a lane of zeros.
constexpr size_t cCRCLane = 4096;

using TCRCShift = std::array<std::array<std::uint32_t, 256>, 4>;

const TCRCShift& CRCLaneShift() {
  static const TCRCShift shift = [] {
    static const Byte zeros[cCRCLane] = {};
    std::array<std::uint32_t, 32> basis{};
    // Runs each single-bit register over a lane of zeros. Because the register is linear, the
    // result for any other value is the XOR of the results for its bits.
    for (int bit = 0; bit < 32; ++bit) basis[bit] = CRCUpdateSliced(std::uint32_t{1} << bit, zeros, cCRCLane);
    // s[k][v] joins the basis entries for the bits of v placed at byte k: s[1][5] is basis[8] ^
    // basis[10].
    TCRCShift s{};
    for (int k = 0; k < 4; ++k)
      for (std::uint32_t v = 0; v < 256; ++v)
        for (int bit = 0; bit < 8; ++bit)
          if (v >> bit & 1) s[k][v] ^= basis[8 * k + bit];
    return s;
  }();
  return shift;
}

// Moves x over one lane of zeros with four lookups, one for each of its bytes, instead of 4096
// byte steps.
inline std::uint32_t CRCShift(const TCRCShift& s, std::uint32_t x) {
  return s[0][x & 0xFF] ^ s[1][(x >> 8) & 0xFF] ^ s[2][(x >> 16) & 0xFF] ^ s[3][x >> 24];
}

// The sliced step for eight bytes: the first byte has seven after it and uses t[7], the last uses
// t[0].
inline std::uint32_t CRCStep8(const TCRCTables& t, std::uint32_t crc, const Byte* p) {
  const std::uint32_t lo = crc ^ CRCLoad32(p), hi = CRCLoad32(p + 4);
  return t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
         t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
}

// Takes blocks of three lanes, 12288 bytes, as long as they last and leaves the rest to
// CRCUpdateSliced. The result is the same as for a single pass over the bytes in order.
std::uint32_t CRCUpdate(std::uint32_t crc, const Byte* p, size_t n) {
  const TCRCTables& t = CRCTables();
  const TCRCShift& s = CRCLaneShift();
  for (; n >= 3 * cCRCLane; p += 3 * cCRCLane, n -= 3 * cCRCLane) {
    // Only the first lane continues the incoming register; the other two start at 0, as the
    // formula above requires.
    std::uint32_t a = crc, b = 0, c = 0;
    // The step of 8 needs a lane length that is a multiple of 8, otherwise a lane would read into
    // the next one.
    for (size_t i = 0; i < cCRCLane; i += 8) {
      a = CRCStep8(t, a, p + i);
      b = CRCStep8(t, b, p + cCRCLane + i);
      c = CRCStep8(t, c, p + 2 * cCRCLane + i);
    }
    // a is moved over the second lane and joined with b, and that result is moved over the third
    // lane and joined with c.
    crc = CRCShift(s, CRCShift(s, a) ^ b) ^ c;
  }
  return CRCUpdateSliced(crc, p, n);
}

}  // namespace

// Gives "$" and eight hex digits. An empty file leaves the start value untouched, and its
// inversion gives "$00000000". A failure to open or read raises EInOutError.
String TFileInfo::GetFileCRC(StringView FileName) {
  const int fd = open(ToUTF8(FileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseInOutError(errno);
  std::uint32_t crc = 0xFFFFFFFFu;
  std::vector<Byte> block(1 << 20);
  for (;;) {
    const ssize_t n = read(fd, block.data(), block.size());
    // A read interrupted by a signal has delivered nothing and is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, so the read error is saved first.
      const int err = errno;
      close(fd);
      RaiseInOutError(err);
    }
    if (n == 0) break;
    crc = CRCUpdate(crc, block.data(), static_cast<size_t>(n));
  }
  close(fd);
  return u"$" + IntToHex(static_cast<Int64>(crc ^ 0xFFFFFFFFu), 8);
}

// ---- Text files ---------------------------------------------------------------------------------------------

namespace {

constexpr Word cDefaultReadMode = fmOpenRead | fmShareDenyWrite;

bool StartsWith(const TBytes& bytes, std::initializer_list<Byte> mark) {
  return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
}

// The encoding of a byte-order mark at the start of bytes and the mark's length; 0 without one.
size_t MarkedEncoding(const TBytes& bytes, TEncoding*& Encoding) {
  if (StartsWith(bytes, {0xEF, 0xBB, 0xBF})) {
    Encoding = TEncoding::UTF8();
    return 3;
  }
  if (StartsWith(bytes, {0xFF, 0xFE})) {
    Encoding = TEncoding::Unicode();
    return 2;
  }
  if (StartsWith(bytes, {0xFE, 0xFF})) {
    Encoding = TEncoding::BigEndianUnicode();
    return 2;
  }
  return 0;
}

// Encoding goes in and out. If the caller sets one, it is used and only its own mark is skipped;
// if it is null, a mark decides, then the content, and the choice is handed back. HasByteOrderMark
// tells whether a mark was skipped.
String Decode(const TBytes& bytes, TEncoding*& Encoding, bool& HasByteOrderMark) {
  size_t skip = 0;
  if (Encoding) {
    const TBytes mark = Encoding->GetPreamble();
    if (!mark.empty() && bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin()))
      skip = mark.size();
  } else if ((skip = MarkedEncoding(bytes, Encoding)) == 0) {
    // Without a mark, pure 7-bit text is ASCII, well-formed sequences mean UTF-8, and the rest is
    // read as ANSI.
    switch (TByteInfo::DetectUTF8Encoding(bytes)) {
      case 0:
        Encoding = TEncoding::ASCII();
        break;
      case 1:
        Encoding = TEncoding::UTF8();
        break;
      default:
        Encoding = TEncoding::ANSI();
        break;
    }
  }
  HasByteOrderMark = skip > 0;
  String text = Encoding->GetString(bytes.data() + skip, bytes.size() - skip);
  // Removes a U+FEFF that is still there after the skipped mark, for instance when the file begins
  // with two.
  if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
  return text;
}

// Reads from the current position to the end; a position at or past the end gives no bytes.
TBytes ReadRest(TStream* Stream) {
  const Int64 rest = Stream->Size() - Stream->Position();
  TBytes bytes(static_cast<size_t>(rest > 0 ? rest : 0));
  if (!bytes.empty()) Stream->ReadBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  return bytes;
}

}  // namespace

String TFileReader::LoadFromFile(StringView FileName) { return LoadFromFile(FileName, cDefaultReadMode); }

String TFileReader::LoadFromFile(StringView FileName, Word Mode) {
  TEncoding* encoding = nullptr;
  bool bom = false;
  return LoadFromFile(FileName, Mode, encoding, bom);
}

// Encoding is looked at before it is set, so the caller must initialize it: null asks for
// detection.
String TFileReader::LoadFromFile(StringView FileName, TEncoding*& Encoding) {
  bool bom = false;
  return LoadFromFile(FileName, cDefaultReadMode, Encoding, bom);
}

String TFileReader::LoadFromFile(StringView FileName, Word Mode, TEncoding*& Encoding) {
  bool bom = false;
  return LoadFromFile(FileName, Mode, Encoding, bom);
}

String TFileReader::LoadFromFile(StringView FileName, TEncoding*& Encoding, bool& HasByteOrderMark) {
  return LoadFromFile(FileName, cDefaultReadMode, Encoding, HasByteOrderMark);
}

String TFileReader::LoadFromFile(StringView FileName, Word Mode, TEncoding*& Encoding, bool& HasByteOrderMark) {
  TFileStream stream{String(FileName), Mode};
  return LoadFromStream(&stream, Encoding, HasByteOrderMark);
}

// Avoids the way through UTF-16 when the file's bytes already are the UTF-8 text, and otherwise
// decodes and converts. Both ways are meant to give the same text.
std::string TFileReader::LoadUTF8FromFile(StringView FileName) {
  TFileStream stream{String(FileName), cDefaultReadMode};
  const TBytes bytes = ReadRest(&stream);
  TEncoding* encoding = nullptr;
  const size_t skip = MarkedEncoding(bytes, encoding);
  const std::string_view rest(reinterpret_cast<const char*>(bytes.data()) + skip, bytes.size() - skip);
  // The bytes are the text's UTF-8 only where decoding would not replace anything (an encoded surrogate, say).
  const Integer kind = skip == 0 ? TByteInfo::DetectUTF8Encoding(bytes) : encoding == TEncoding::UTF8() ? 1 : 2;
  if (kind == 0 || (kind == 1 && IsValidUTF8(rest))) {
    // Decode drops a first character U+FEFF (a second mark), so that goes here too.
    return std::string(rest.starts_with("\xEF\xBB\xBF") ? rest.substr(3) : rest);
  }
  bool bom = false;
  // Decode gets all the bytes, mark included, and makes the choice of encoding again from the
  // start.
  encoding = nullptr;
  return ToUTF8(Decode(bytes, encoding, bom));
}

// The file is read before BeginUpdate, so a failed read leaves Strings as it was. EndUpdate runs
// on both paths, which keeps the update calls paired when SetText throws.
void TFileReader::LoadFromFile(StringView FileName, TStrings* Strings) {
  if (!Strings) throw EArgumentNilException(u"Strings");
  const String text = LoadFromFile(FileName);
  Strings->BeginUpdate();
  try {
    Strings->SetText(text);
  } catch (...) {
    Strings->EndUpdate();
    throw;
  }
  Strings->EndUpdate();
}

String TFileReader::LoadFromStream(TStream* Stream) {
  TEncoding* encoding = nullptr;
  bool bom = false;
  return LoadFromStream(Stream, encoding, bom);
}

String TFileReader::LoadFromStream(TStream* Stream, TEncoding*& Encoding) {
  bool bom = false;
  return LoadFromStream(Stream, Encoding, bom);
}

String TFileReader::LoadFromStream(TStream* Stream, TEncoding*& Encoding, bool& HasByteOrderMark) {
  return Decode(ReadRest(Stream), Encoding, HasByteOrderMark);
}

namespace {
constexpr size_t cPieceBytes = 1 << 18;
}  // namespace

TFilePieceReader::TFilePieceReader(StringView FileName, TTextFileRule Rule)
    : FStream(String(FileName), cDefaultReadMode), FFirst(Rule == TTextFileRule::FileReader) {
  FSize = FStream.Size();
  // The four extra bytes leave room for what stands before a full piece: the head read here or an
  // unfinished character kept from the piece before.
  FBytes.resize(cPieceBytes + 4);
  const size_t head = static_cast<size_t>(FStream.Read(FBytes.data(), 4));
  const TBytes start(FBytes.begin(), FBytes.begin() + static_cast<std::ptrdiff_t>(head));
  const size_t skip = MarkedEncoding(start, FEncoding);
  if (skip == 0) {
    // The pass that the whole read makes over the buffer, a piece at a time: a character cut by a piece's
    // end is checked with the next piece.
    const auto kindOf = [Rule](const Byte* bytes, size_t count) -> Integer {
      if (Rule == TTextFileRule::FileReader) return TByteInfo::DetectUTF8Encoding(bytes, count);
      return IsValidUTF8(std::string_view(reinterpret_cast<const char*>(bytes), count)) ? 1 : 2;
    };
    // The kinds are ordered 0, 1, 2 and the largest one wins: one piece with non-ASCII UTF-8 lifts
    // the file from ASCII to UTF-8, and one malformed piece makes it ANSI and ends the pass. Under
    // the other rule valid bytes count as 1 at once, so plain ASCII is taken as UTF-8.
    Integer kind = 0;
    size_t kept = head;
    for (;;) {
      const size_t n =
          kept + static_cast<size_t>(FStream.Read(FBytes.data() + kept, static_cast<Integer>(cPieceBytes)));
      // Nothing new was read, so the end is reached. A character still unfinished is now checked
      // as it stands instead of being held back.
      const bool last = n == kept;
      const size_t tail = last ? 0 : TEncoding::UTF8()->IncompleteTail(FBytes.data(), n);
      kind = std::max(kind, kindOf(FBytes.data(), n - tail));
      if (last || kind == 2) break;
      std::memmove(FBytes.data(), FBytes.data() + n - tail, tail);
      kept = tail;
    }
    FEncoding = kind == 0 ? TEncoding::ASCII() : kind == 1 ? TEncoding::UTF8() : TEncoding::ANSI();
    // The pass has consumed the stream, so ReadPiece must start again at the first byte with
    // nothing kept.
    FStream.SetPosition(0);
    FKept = 0;
    return;
  }
  FHasByteOrderMark = true;
  // The head has been read from the stream already, so its bytes after the mark are moved to the
  // front for ReadPiece. With a UTF-8 mark, head is 4 and skip is 3, which keeps one byte;
  // FPosition counts it as read.
  FPosition = static_cast<Int64>(head);
  FKept = head - skip;
  std::memmove(FBytes.data(), FBytes.data() + skip, FKept);
}

// Appends the next piece to Text, which is not cleared, and returns false once nothing is left. A
// character cut by the end of the piece stays in FBytes: if two of its three bytes were read,
// FKept is 2 and the next read goes in behind them.
bool TFilePieceReader::ReadPiece(String& Text) {
  const size_t n =
      FKept + static_cast<size_t>(FStream.Read(FBytes.data() + FKept, static_cast<Integer>(cPieceBytes)));
  if (n == 0) return false;
  const bool last = n == FKept;
  const size_t tail = last ? 0 : FEncoding->IncompleteTail(FBytes.data(), n);
  String piece = FEncoding->GetString(FBytes.data(), n - tail);
  // A leading U+FEFF is dropped from the first piece only, and only under the FileReader rule, to
  // match Decode; further on it belongs to the text.
  if (FFirst && !piece.empty() && piece[0] == 0xFEFF) piece.erase(0, 1);
  FFirst = false;
  Text += piece;
  // Counts only newly read bytes, since the kept ones were counted by an earlier call or by the
  // constructor.
  FPosition += static_cast<Int64>(n - FKept);
  std::memmove(FBytes.data(), FBytes.data() + n - tail, tail);
  FKept = tail;
  return true;
}

void TFileWriter::SaveToFile(StringView FileName, StringView Text, TEncoding* Encoding, bool WriteBOM) {
  SaveToFile(FileName, Text, Encoding, WriteBOM, fmCreate);
}

// A null Encoding means UTF-16. The text is encoded in memory before the target is touched, so a
// failure in encoding leaves an existing file as it was.
void TFileWriter::SaveToFile(StringView FileName, StringView Text, TEncoding* Encoding, bool WriteBOM, Word Mode) {
  if (!Encoding) Encoding = TEncoding::Unicode();
  TBytes bytes = WriteBOM ? Encoding->GetPreamble() : TBytes();
  Encoding->Encode(Text, bytes);
  if (ReplacesWhole(Mode)) {
    AtomicWriteFile(String(FileName), bytes.data(), bytes.size());
    return;
  }
  TFileStream stream{String(FileName), Mode};
  stream.WriteBuffer(bytes);
}

void TFileWriter::SaveToFile(StringView FileName, TStream* Stream, TEncoding* Encoding, bool WriteBOM) {
  SaveToFile(FileName, Stream, Encoding, WriteBOM, fmCreate);
}

// The bytes of Stream are copied as they are; Encoding only chooses the mark and converts nothing,
// so it must fit what the stream holds.
void TFileWriter::SaveToFile(StringView FileName, TStream* Stream, TEncoding* Encoding, bool WriteBOM, Word Mode) {
  if (!Encoding) Encoding = TEncoding::Unicode();
  // Exactly one of the two is created, and it owns the output until the end of the function.
  std::unique_ptr<TAtomicFileWriter> whole;
  std::unique_ptr<TFileStream> inPlace;
  if (ReplacesWhole(Mode))
    whole = std::make_unique<TAtomicFileWriter>(String(FileName));
  else
    inPlace = std::make_unique<TFileStream>(String(FileName), Mode);
  TStream& stream = whole ? whole->Stream() : *inPlace;
  if (WriteBOM) stream.WriteBuffer(Encoding->GetPreamble());
  // The rest of the source from its position: a source that was read from part-way is not read past its end.
  const Int64 rest = Stream->Size() - Stream->Position();
  if (rest > 0) stream.CopyFrom(Stream, rest);
  // Comes last, so an exception while copying skips the commit.
  if (whole) whole->Commit();
}

// ---- File dates ---------------------------------------------------------------------------------------------

TDateTime TFileInfo::GetFileDateTime(StringView FileName) {
  struct stat st{};
  // A file that cannot be examined gives 0 as its date.
  if (stat(ToUTF8(FileName).c_str(), &st) != 0) return 0;
  return FileTimeToLocalDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// Returns false for a directory or a failed lookup, and the output parameters then keep their
// values.
bool TFileInfo::GetFileInfo(StringView TheFile, TDateTime& CreatedDate, Int64& Size, TDateTime& ModifiedDate) {
  struct statx sx{};
  if (statx(AT_FDCWD, ToUTF8(TheFile).c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 || S_ISDIR(sx.stx_mode))
    return false;
  const statx_timestamp created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
  // Through the DOS form: whole seconds, rounded down to an even number.
  CreatedDate = FileTimeToLocalDateTime(created.tv_sec & ~Int64{1}, 0);
  // Clearing the lowest bit rounds to the earlier even second on both sides of 1970: 1001 becomes
  // 1000 and -3 becomes -4.
  ModifiedDate = FileTimeToLocalDateTime(sx.stx_mtime.tv_sec & ~Int64{1}, 0);
  Size = static_cast<Int64>(sx.stx_size);
  return true;
}

// Copies the content of Stream and puts its position back whether loading succeeds or throws, so
// the caller can go on reading where it was.
TKestrixMemoryStream::TKestrixMemoryStream(TStream* Stream) {
  const Int64 position = Stream->Position();
  try {
    LoadFromStream(Stream);
  } catch (...) {
    Stream->SetPosition(position);
    throw;
  }
  Stream->SetPosition(position);
}

}  // namespace Kestrix
