/*
 * Checks the conversion between strings and bytes: each encoding's mark and bytes, the replacement
 * of what cannot be converted, and the choice of an encoding from a buffer's first bytes.
 * Encodings are compared by pointer, because the standard ones are shared objects, while those
 * made for other code pages belong to the caller. One test covers data cut in the middle of a
 * character, which matters to code that decodes in pieces.
 */
#include "RTL/Encoding.h"

#include <memory>

#include "RTL/SysUtils.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

TEST(Encoding, PreamblesAndRoundTrips) {
  // The characters take one, two, three and four bytes in UTF-8; the last is a surrogate pair in
  // UTF-16, D83D then DE00.
  const String text = u"a\u00E9\u20AC\U0001F600";
  struct Case {
    TEncoding* encoding;
    TBytes preamble;
    TBytes bytes;
  } cases[] = {
      {TEncoding::UTF8(),
       {0xEF, 0xBB, 0xBF},
       {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}},
      {TEncoding::Unicode(), {0xFF, 0xFE}, {'a', 0, 0xE9, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}},
      {TEncoding::BigEndianUnicode(), {0xFE, 0xFF}, {0, 'a', 0, 0xE9, 0x20, 0xAC, 0xD8, 0x3D, 0xDE, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding->CodePage());
    EXPECT_EQ(c.preamble, c.encoding->GetPreamble());
    // The expected bytes hold no mark: whoever writes a file has to put the preamble in front.
    EXPECT_EQ(c.bytes, c.encoding->GetBytes(text));
    EXPECT_EQ(text, c.encoding->GetString(c.bytes));
    EXPECT_TRUE(TEncoding::IsStandardEncoding(c.encoding));
  }
  // The ANSI code page has no mark and turns what it cannot hold into '?'.
  EXPECT_TRUE(TEncoding::ANSI()->GetPreamble().empty());
  // The surrogate pair turns into a single question mark, so loss is counted by character and not
  // by UTF-16 unit.
  EXPECT_EQ((TBytes{'a', 0xE9, 0x80, '?'}), TEncoding::ANSI()->GetBytes(text));
  EXPECT_EQ(u"a\u00E9\u20AC?", TEncoding::ANSI()->GetString(TBytes{'a', 0xE9, 0x80, '?'}));
  EXPECT_EQ(TEncoding::ANSI(), TEncoding::Default());
  EXPECT_EQ((TBytes{'a', '?', '?', '?'}), TEncoding::ASCII()->GetBytes(text));
  EXPECT_EQ(u"a?", TEncoding::ASCII()->GetString(TBytes{'a', 0xE9}));
}

TEST(Encoding, InvalidBytesAreReplacedNotDropped) {
  // One bad byte costs one replacement character, and decoding goes on with the byte after it.
  EXPECT_EQ(u"a\uFFFDb", TEncoding::UTF8()->GetString(TBytes{'a', 0xFF, 'b'}));
  // The odd byte left at the end is half a UTF-16 unit and is replaced as well.
  EXPECT_EQ(u"a\uFFFD", TEncoding::Unicode()->GetString(TBytes{'a', 0, 'b'}));
}

TEST(Encoding, ByteOrderMarkDetectionAndAnsiFallback) {
  struct Case {
    TBytes bytes;
    TEncoding* expected;
    Integer bomLength;
  } cases[] = {
      {{0xEF, 0xBB, 0xBF, 'a'}, TEncoding::UTF8(), 3},
      {{0xFF, 0xFE, 'a', 0}, TEncoding::Unicode(), 2},
      {{0xFE, 0xFF, 0, 'a'}, TEncoding::BigEndianUnicode(), 2},
      {{'a', 'b'}, TEncoding::UTF8(), 0},
      {{0xC3, 0xA9}, TEncoding::UTF8(), 0},
      {{0xE9}, TEncoding::ANSI(), 0},        // not UTF-8: the ANSI code page
      {{'a', 0xC3}, TEncoding::ANSI(), 0},   // a cut UTF-8 sequence is not UTF-8
      {{0xEF, 0xBB}, TEncoding::ANSI(), 0},  // half a mark
      {{}, TEncoding::UTF8(), 0},
  };
  for (const auto& c : cases) {
    // Null on entry asks for detection; an encoding passed in is kept, as the end of this test
    // shows.
    TEncoding* found = nullptr;
    EXPECT_EQ(c.bomLength, TEncoding::GetBufferEncoding(c.bytes, found));
    EXPECT_EQ(c.expected, found) << c.bytes.size();
  }
  TEncoding* found = nullptr;
  // The third argument takes the place of the ANSI code page as the answer for bytes that are not
  // UTF-8.
  EXPECT_EQ(0, TEncoding::GetBufferEncoding(TBytes{0xE9}, found, TEncoding::Unicode()));
  EXPECT_EQ(TEncoding::Unicode(), found);
  // A given encoding only has its own mark skipped.
  found = TEncoding::UTF8();
  EXPECT_EQ(0, TEncoding::GetBufferEncoding(TBytes{0xFF, 0xFE, 'a', 0}, found));
  EXPECT_EQ(TEncoding::UTF8(), found);
  EXPECT_EQ(3, TEncoding::GetBufferEncoding(TBytes{0xEF, 0xBB, 0xBF}, found));
}

// The tail is the number of bytes at the end that begin a character without finishing it.
// Continuation bytes with no lead byte count as 0, since more input could not complete them; a
// high surrogate followed by one odd byte counts as 3.
TEST(Encoding, IncompleteTail) {
  struct Case {
    TEncoding* encoding;
    TBytes bytes;
    size_t tail;
  } cases[] = {
      {TEncoding::UTF8(), {'a', 0xE2, 0x82, 0xAC}, 0},
      {TEncoding::UTF8(), {'a', 0xE2, 0x82}, 2},
      {TEncoding::UTF8(), {'a', 0xE2}, 1},
      {TEncoding::UTF8(), {0xF0, 0x9F, 0x98}, 3},
      {TEncoding::UTF8(), {'a', 0xC3, 0xA9}, 0},
      {TEncoding::UTF8(), {0x80, 0x80, 0x80, 0x80}, 0},
      {TEncoding::Unicode(), {'a', 0, 'b'}, 1},
      {TEncoding::Unicode(), {'a', 0, 0x3D, 0xD8}, 2},
      {TEncoding::Unicode(), {0x3D, 0xD8, 0x00}, 3},
      {TEncoding::BigEndianUnicode(), {0xD8, 0x3D}, 2},
      {TEncoding::ANSI(), {0xE9}, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.tail, c.encoding->IncompleteTail(c.bytes.data(), c.bytes.size()))
        << c.encoding->CodePage() << " " << c.bytes.size();
}

TEST(Encoding, GetStringRangeErrors) {
  const TBytes bytes{'a', 'b', 'c'};
  EXPECT_EQ(u"bc", TEncoding::UTF8()->GetString(bytes, 1, 2));
  // A start equal to the length is allowed when no bytes are asked for.
  EXPECT_EQ(u"", TEncoding::UTF8()->GetString(bytes, 3, 0));
  // Two bytes from index 2 would end at 4, past the length of 3.
  EXPECT_THROW(TEncoding::UTF8()->GetString(bytes, 2, 2), EEncodingError);
  try {
    TEncoding::UTF8()->GetString(bytes, -1, 1);
    FAIL();
  } catch (const EEncodingError& e) {
    EXPECT_EQ(u"Start index out of bounds (-1)", e.Message());
  }
}

TEST(Encoding, CodePagesByNumber) {
  EXPECT_EQ(TEncoding::UTF8(), TEncoding::GetEncoding(65001));
  EXPECT_EQ(TEncoding::ANSI(), TEncoding::GetEncoding(1252));
  // OEM 437 and Cyrillic 1251 through ICU: new instances the caller frees.
  struct Case {
    Integer codePage;
    TBytes bytes;
    String text;
  };
  const Case cases[] = {{437, {'a', 0x82, 0xB0}, u"a\u00e9\u2591"}, {1251, {0xC0, 0xFF}, u"\u0410\u044f"}};
  for (const Case& c : cases) {
    // The smart pointer frees the new instance; the shared encodings compared above must not be
    // held this way.
    std::unique_ptr<TEncoding> encoding(TEncoding::GetEncoding(c.codePage));
    EXPECT_FALSE(TEncoding::IsStandardEncoding(encoding.get()));
    EXPECT_EQ(c.codePage, encoding->CodePage());
    EXPECT_TRUE(encoding->IsSingleByte());
    EXPECT_EQ(c.text, encoding->GetString(c.bytes));
    EXPECT_EQ(c.bytes, encoding->GetBytes(c.text));
  }
  for (Integer unknown : {-5, 4242}) {
    try {
      // The call should throw before the delete runs; the delete only frees an instance that was
      // returned against expectation.
      delete TEncoding::GetEncoding(unknown);
      ADD_FAILURE() << unknown;
    } catch (const EEncodingError& e) {
      EXPECT_EQ(u"Unknown code page: " + IntToStr(unknown), e.Message());
    }
  }
}

}  // namespace
}  // namespace Kestrix
