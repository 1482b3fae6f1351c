/*
 * Puts known bytes into files and streams and checks what the text readers and writers make of
 * them: the decoded text, the encoding found and whether a byte order mark was seen. The reader
 * that works in pieces is held to the results of the one-shot readers instead of to fixed text.
 * Table-driven tests reuse one file name, so each case must write its bytes before it reads. The
 * last test leaves text aside and covers file times, sizes and the results for missing files.
 */
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "Core/Utils/Kestrix.Core.Utils.FileDate.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "RTL/Classes.h"
#include "RTL/DateUtils.h"
#include "RTL/Encoding.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const String& name) { return Testing::ReadFileBytes(ToUTF8(name)); }

void WriteAll(const String& name, const std::string& bytes) { Testing::WriteFileBytes(ToUTF8(name), bytes); }

// GoogleTest builds a new fixture object for each test, so tests do not share a directory and may
// reuse the same file names.
class TextFiles : public ::testing::Test {
 protected:
  String Name(const char16_t* n) const { return tmp.Text() + u"/" + n; }
  Testing::TempDir tmp;
};

TEST_F(TextFiles, EncodingIsDetected) {
  // Detection goes by mark first, then by content: 7-bit bytes report ASCII, valid UTF-8 sequences
  // report UTF-8, and anything else falls back to ANSI, as with the lone 0xFC in "gr\xFC". Once a
  // mark has settled the encoding there is no fallback, so the same 0xFC after a UTF-8 mark
  // decodes to U+FFFD.
  struct Case {
    std::string bytes;
    String text;
    TEncoding* encoding;
    bool bom;
  } cases[] = {
      {"", u"", TEncoding::ASCII(), false},
      {"plain\r\nascii", u"plain\r\nascii", TEncoding::ASCII(), false},
      {"gr\xC3\xBC\xC3\x9F", u"gr\u00FC\u00DF", TEncoding::UTF8(), false},
      {"gr\xFC", u"gr\u00FC", TEncoding::ANSI(), false},
      {"\x80", u"\u20AC", TEncoding::ANSI(), false},
      {"\xEF\xBB\xBFgr\xC3\xBC", u"gr\u00FC", TEncoding::UTF8(), true},
      {std::string("\xFF\xFEg\0\xFC\0", 6), u"g\u00FC", TEncoding::Unicode(), true},
      {std::string("\xFE\xFF\0g\0\xFC", 6), u"g\u00FC", TEncoding::BigEndianUnicode(), true},
      // Where the bytes are not the text's own UTF-8: a second mark, an encoded surrogate, a broken sequence.
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", u"x", TEncoding::UTF8(), true},
      {"a\xED\xA0\x80" "b", u"a\uFFFD\uFFFD\uFFFD" u"b", TEncoding::UTF8(), false},
      {"\xEF\xBB\xBFgr\xFC", u"gr\uFFFD", TEncoding::UTF8(), true},
  };
  for (const auto& c : cases) {
    WriteAll(Name(u"f.txt"), c.bytes);
    TEncoding* encoding = nullptr;
    // Starts as the opposite of the expected value, so a reader that never sets the flag fails the
    // case.
    bool bom = !c.bom;
    EXPECT_EQ(c.text, TFileReader::LoadFromFile(Name(u"f.txt"), encoding, bom)) << testing::PrintToString(c.bytes);
    EXPECT_EQ(c.encoding, encoding) << testing::PrintToString(c.bytes);
    EXPECT_EQ(c.bom, bom) << testing::PrintToString(c.bytes);
    // The same text for readers that take it in UTF-8, most of it handed over as the file's bytes.
    EXPECT_EQ(ToUTF8(c.text), TFileReader::LoadUTF8FromFile(Name(u"f.txt"))) << testing::PrintToString(c.bytes);
  }
  EXPECT_THROW(TFileReader::LoadUTF8FromFile(Name(u"missing.txt")), EFOpenError);
}

// A long file read a piece at a time: the pieces join to the text of one read, with the same encoding and
// mark, also where the byte that decides the encoding comes late or a character is cut by a piece's end. Under
// the string list's rule they join to what the list reads, where the two rules differ as well: 7-bit text,
// encoded surrogates and a second mark.
TEST_F(TextFiles, PiecesJoinToTheTextOfOneRead) {
  // The piece length the cases are built around, 262144 bytes. The loop below moves the critical
  // bytes from four before this border to four after it.
  const size_t piece = 1 << 18;
  // These files fit into a single piece and cover the empty file, a mark with no text after it,
  // and doubled marks.
  std::vector<std::string> files = {"",           "plain", "\xEF\xBB\xBF", "gr\xC3\xBC", "\xED\xA0\x80",
                                    "\xEF\xBB\xBF\xEF\xBB\xBFx", std::string("\xFF\xFE\xFF\xFEx\0", 6)};
  for (size_t at = piece - 4; at <= piece + 4; ++at) {
    // With at = 262142 the four-byte character has two bytes on each side of the border. The text
    // before it is pure ASCII, so the first piece alone cannot settle the encoding.
    files.push_back(std::string(at, 'a') + "\xF0\x9F\x98\x80" + "b");  // UTF-8, found only in the second piece
    // The two-byte sequence reads as valid UTF-8; only the final 0xFC, at offset 2 * at + 2, rules
    // that out. For at = 262144 that is byte 524290, past the second border, and the earlier text
    // must still come out as ANSI.
    files.push_back(std::string(at, 'a') + "\xC3\xBC" + std::string(at, 'b') + "\xFC");  // ANSI, decided late
    files.push_back(std::string(at, 'a') + "\xED\xB0\x80" + "b");  // a surrogate's bytes, cut
    files.push_back("\xEF\xBB\xBF" + std::string(at, 'a') + "\xE2\x82\xAC" + "b");
    std::string wide = "\xFF\xFE";
    // Each step adds one two-byte unit after the two-byte mark. With at = 262140 the surrogate
    // pair starts at byte 262142, so its halves fall into different pieces.
    for (size_t i = 0; i < at / 2; ++i) wide += std::string("x\0", 2);
    files.push_back(wide + std::string("\x3D\xD8\x00\xDE", 4) + std::string("y\0", 2));  // a pair, cut
  }
  for (const std::string& bytes : files) {
    SCOPED_TRACE(bytes.size());
    WriteAll(Name(u"f.txt"), bytes);
    TEncoding* encoding = nullptr;
    bool bom = false;
    const String whole = TFileReader::LoadFromFile(Name(u"f.txt"), encoding, bom);
    TKestrixStringList list;
    const String listed = list.LoadTextFromFile(Name(u"f.txt"));
    for (const TTextFileRule rule : {TTextFileRule::FileReader, TTextFileRule::StringList}) {
      const bool asList = rule == TTextFileRule::StringList;
      TFilePieceReader reader(Name(u"f.txt"), rule);
      // ReadPiece appends to this string and does not replace it, which is why it can be compared
      // with the whole text once the loop ends.
      String text;
      int pieces = 0;
      while (reader.ReadPiece(text)) ++pieces;
      // The list normalises line breaks while loading, so its rule needs the same step here. It
      // runs on the joined text because a CR LF could straddle two pieces.
      if (asList) TKestrixStringList::NormalizeLineBreaks(text);
      EXPECT_TRUE((asList ? listed : whole) == text) << asList;
      EXPECT_EQ(asList ? list.Encoding() : encoding, reader.Encoding()) << asList;
      EXPECT_EQ(asList ? list.HasBOM() : bom, reader.HasByteOrderMark()) << asList;
      EXPECT_EQ(reader.Size(), reader.Position());
      // An upper bound on the successful reads: at most one for a file shorter than a piece, at
      // most two for exactly 262144 bytes.
      EXPECT_LE(pieces, static_cast<int>(bytes.size() / piece + 1));
    }
  }
}

// A given encoding switches detection off. The UTF-8 mark read as ANSI is therefore ordinary text
// and yields three characters, and C3 BC becomes two characters instead of one.
TEST_F(TextFiles, GivenEncodingDecodesAndSkipsOnlyItsOwnMark) {
  struct Case {
    std::string bytes;
    TEncoding* encoding;
    String text;
    bool bom;
  } cases[] = {
      {"\xEF\xBB\xBFx", TEncoding::UTF8(), u"x", true},
      {"x\xC3\xBC", TEncoding::UTF8(), u"x\u00FC", false},
      {"\xEF\xBB\xBFx", TEncoding::ANSI(), u"\u00EF\u00BB\u00BFx", false},
      {std::string("\xFF\xFEx\0", 4), TEncoding::Unicode(), u"x", true},
      {"\xC3\xBC", TEncoding::ANSI(), u"\u00C3\u00BC", false},
  };
  for (const auto& c : cases) {
    WriteAll(Name(u"f.txt"), c.bytes);
    // The encoding is passed by reference, so a local copy goes in and is checked afterwards: a
    // given encoding must come back unchanged.
    TEncoding* encoding = c.encoding;
    bool bom = false;
    EXPECT_EQ(c.text, TFileReader::LoadFromFile(Name(u"f.txt"), fmOpenRead, encoding, bom))
        << testing::PrintToString(c.bytes);
    EXPECT_EQ(c.encoding, encoding);
    EXPECT_EQ(c.bom, bom) << testing::PrintToString(c.bytes);
  }
  EXPECT_THROW(TFileReader::LoadFromFile(Name(u"missing.txt")), EFOpenError);
}

TEST_F(TextFiles, WrittenBytesAndRoundTrips) {
  // The characters take one, two and three bytes in UTF-8 but two bytes each in UTF-16, so the
  // five characters make 10 bytes there, or 12 with the mark.
  const String text = u"A\u00FC\u20AC\r\n";
  struct Case {
    TEncoding* encoding;
    bool bom;
    std::string bytes;
  } cases[] = {
      {TEncoding::UTF8(), true, "\xEF\xBB\xBF" "A\xC3\xBC\xE2\x82\xAC\r\n"},
      {TEncoding::UTF8(), false, "A\xC3\xBC\xE2\x82\xAC\r\n"},
      {TEncoding::Unicode(), true, std::string("\xFF\xFE" "A\0\xFC\0\xAC\x20\r\0\n\0", 12)},
      {nullptr, false, std::string("A\0\xFC\0\xAC\x20\r\0\n\0", 10)},  // no encoding: UTF-16 LE
      {TEncoding::BigEndianUnicode(), true, std::string("\xFE\xFF\0A\0\xFC\x20\xAC\0\r\0\n", 12)},
      {TEncoding::ANSI(), true, "A\xFC\x80\r\n"},  // the ANSI code page has no mark
  };
  for (const auto& c : cases) {
    TFileWriter::SaveToFile(Name(u"out.txt"), text, c.encoding, c.bom);
    EXPECT_EQ(c.bytes, ReadAll(Name(u"out.txt")));
    // A null encoding asks the reader to detect it, which works for the marked files and also for
    // the ANSI one, whose bytes are not valid UTF-8. Without a mark the encoding has to be named,
    // since UTF-16 could not be told from the bytes.
    TEncoding* encoding = c.bom ? nullptr : (c.encoding ? c.encoding : TEncoding::Unicode());
    EXPECT_EQ(text, TFileReader::LoadFromFile(Name(u"out.txt"), encoding));
  }
  // Overwriting cuts the old content.
  TFileWriter::SaveToFile(Name(u"out.txt"), u"x", TEncoding::UTF8(), false);
  EXPECT_EQ("x", ReadAll(Name(u"out.txt")));
}

TEST_F(TextFiles, StreamsFromTheirPosition) {
  TBytesStream source(TBytes{'s', 'k', 'i', 'p', 0xC3, 0xBC});
  // Reading starts at the current position, so "skip" is left out and only the two bytes of the
  // last character are decoded.
  source.SetPosition(4);
  EXPECT_EQ(u"\u00FC", TFileReader::LoadFromStream(&source));

  source.SetPosition(2);
  TFileWriter::SaveToFile(Name(u"s.txt"), &source, TEncoding::UTF8(), true);
  EXPECT_EQ("\xEF\xBB\xBFip\xC3\xBC", ReadAll(Name(u"s.txt")));

  // The copy takes all six bytes although the source stands at 3, and leaves the source's position
  // where it was.
  source.SetPosition(3);
  TKestrixMemoryStream copy(&source);
  EXPECT_EQ(3, source.Position());
  EXPECT_EQ(6, copy.Size());
  EXPECT_EQ(0, std::memcmp(copy.Memory(), "skip\xC3\xBC", 6));
}

TEST_F(TextFiles, IntoAStringList) {
  WriteAll(Name(u"lines.txt"), "one\r\ntwo\nthree\r\n");
  TStringList list;
  // Loading replaces the content: with this line kept, the count below would be 4.
  list.Add(u"old");
  TFileReader::LoadFromFile(Name(u"lines.txt"), &list);
  ASSERT_EQ(3, list.Count());
  EXPECT_EQ(u"three", list[2]);
  // Zero means that every update begun during the load was also ended; otherwise the list would go
  // on holding back its change notifications.
  EXPECT_EQ(0, list.UpdateCount());
  EXPECT_THROW(TFileReader::LoadFromFile(Name(u"lines.txt"), static_cast<TStrings*>(nullptr)), Exception);
}

TEST_F(TextFiles, FileTimesAndInfo) {
  const String file = Name(u"dated.txt");
  WriteAll(file, "12345");
  TDateTime created = -1, modified = -1, accessed = -1;
  ASSERT_TRUE(GetFileTimes(file, created, modified, accessed));
  EXPECT_GT(modified, EncodeDate(2000, 1, 1));

  const TDateTime stamp = EncodeDateTime(2021, 3, 4, 5, 6, 7, 890);
  ASSERT_TRUE(SetFileTimes(file, stamp, TFileTimes::ftModified));
  TDateTime m2 = 0, a2 = 0, c2 = 0;
  ASSERT_TRUE(GetFileTimes(file, c2, m2, a2));
  // Dates count in days, so this tolerance is one millisecond.
  EXPECT_NEAR(stamp, m2, 1.0 / MSecsPerDay);
  EXPECT_NEAR(accessed, a2, 1.0 / MSecsPerDay);  // only the last-write time changed
  EXPECT_NEAR(stamp, TFileInfo::GetFileDateTime(file), 1.0 / MSecsPerDay);
  EXPECT_FALSE(SetFileTimes(file, stamp, TFileTimes::ftCreated));  // cannot be set here

  const TDateTime other = EncodeDateTime(2020, 1, 2, 3, 4, 5, 0);
  ASSERT_TRUE(SetFileTimes(file, stamp, other, other));
  TDateTime one = 0;
  ASSERT_TRUE(GetFileTimes(file, one, TFileTimes::ftAccessed));
  EXPECT_NEAR(other, one, 1.0 / MSecsPerDay);

  TDateTime infoCreated = 0, infoModified = 0;
  Int64 size = 0;
  ASSERT_TRUE(TFileInfo::GetFileInfo(file, infoCreated, size, infoModified));
  EXPECT_EQ(5, size);
  // The odd second 5 comes back as 4, so the step rounds down.
  EXPECT_NEAR(EncodeDateTime(2020, 1, 2, 3, 4, 4, 0), infoModified, 1.0 / MSecsPerDay);  // two-second steps
  EXPECT_FALSE(TFileInfo::GetFileInfo(tmp.Text(), infoCreated, size, infoModified));

  // Starts at a value other than zero, so the check below proves that a failed call clears its
  // output.
  TDateTime none = 5;
  EXPECT_FALSE(GetFileTimes(Name(u"missing"), none, TFileTimes::ftModified));
  EXPECT_EQ(0, none);
  EXPECT_FALSE(GetFileTimes(Name(u"missing"), created, modified, accessed));
  // The three variables still hold the times read at the start, so a zero sum shows that the
  // failed call reset them.
  EXPECT_EQ(0, created + modified + accessed);
  EXPECT_EQ(0, TFileInfo::GetFileDateTime(Name(u"missing")));
  EXPECT_FALSE(TFileInfo::GetFileInfo(Name(u"missing"), infoCreated, size, infoModified));
  EXPECT_FALSE(SetFileTimes(Name(u"missing"), stamp, TFileTimes::ftModified));
}

}  // namespace
}  // namespace Kestrix
