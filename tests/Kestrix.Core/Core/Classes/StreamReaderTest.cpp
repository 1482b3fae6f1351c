/*
 * Exercises a text reader that fills a byte buffer from a stream, decodes it and hands out
 * characters, blocks, lines or the whole rest. Most tests place a character, a line break or an
 * encoding mark where one fill ends and the next begins, since that is where decoding state must
 * be carried over. Others cover the end of the stream, rewinding, argument checks and stream
 * ownership.
 */
#include "Core/Classes/Kestrix.Core.Classes.StreamReader.h"

#include <fstream>

#include "RTL/Encoding.h"
#include "RTL/SysUtils.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

// A memory stream that hands out at most FChunk bytes per read and remembers the largest request.
class TChunkedStream : public TBytesStream {
 public:
  TChunkedStream(TBytes bytes, Integer chunk) : TBytesStream(std::move(bytes)), FChunk(chunk) {}
  using TStream::Read;
  Integer Read(void* buffer, Integer count) override {
    // Records the count the reader asked for, before it is cut down to FChunk.
    LargestRequest = std::max(LargestRequest, count);
    return TBytesStream::Read(buffer, std::min(count, FChunk));
  }
  Integer LargestRequest = 0;

 private:
  Integer FChunk;
};

TBytes Utf8(StringView s) { return TEncoding::UTF8()->GetBytes(s); }

TEST(StreamReader, MultiByteCharactersSplitAcrossFills) {
  // Every cut position of a 2-, 3- and 4-byte character at the 4096-byte fill edge.
  for (const char16_t* wide : {u"\u00E9", u"\u20AC", u"\U0001F600"}) {
    // With 4095 letters a 2-byte character is cut after its first byte. A 4-byte one is cut after
    // 3, 2 or 1 bytes with 4093, 4094 or 4095 letters, and 4096 puts the whole character behind
    // the edge.
    for (size_t before = 4090; before <= 4096; ++before) {
      const String line = String(before, u'a') + wide + u"xyz";
      TBytesStream stream(Utf8(line + u"\nsecond"));
      TStreamReader reader(&stream);
      EXPECT_EQ(line, reader.ReadLine()) << before;
      EXPECT_EQ(u"second", reader.ReadLine());
      EXPECT_TRUE(reader.EndOfStream());
    }
  }
  // Many multi-byte characters through small fills.
  String text;
  // Each round adds 2 + 3 + 4 + 1 = 10 bytes. Multiples of 128 therefore fall at offsets 8, 6, 4,
  // 2 and 0 of the group, which cuts the 4-byte character after 3 bytes or 1 and the 3-byte one
  // after 2.
  for (int i = 0; i < 500; ++i) text += u"\u00E9\u20AC\U0001F600z";
  TBytesStream stream(Utf8(text));
  TStreamReader reader(&stream, TEncoding::UTF8(), false, 128);
  EXPECT_EQ(text, reader.ReadToEnd());
}

TEST(StreamReader, StreamThatDeliversFewBytesAtATime) {
  const String text = u"\u20AC\U0001F600\u00E9\r\nnext";
  for (Integer chunk : {1, 2, 3}) {
    TChunkedStream stream(Utf8(text), chunk);
    // A read shorter than the buffer must not be taken for the end of the stream. Even 3 bytes at
    // a time cannot deliver the 4-byte character in one read.
    TStreamReader reader(&stream, TEncoding::UTF8(), false, 128);
    EXPECT_EQ(u"\u20AC\U0001F600\u00E9", reader.ReadLine()) << chunk;
    EXPECT_EQ(u"next", reader.ReadLine()) << chunk;
  }
}

TEST(StreamReader, Utf16SurrogatePairAcrossFillEdge) {
  const String text = String(63, u'a') + u"\U0001F600" + u"b";  // the pair sits on bytes 126 to 129
  for (TEncoding* encoding : {TEncoding::Unicode(), TEncoding::BigEndianUnicode()}) {
    TBytes bytes = encoding->GetPreamble();
    encoding->Encode(text, bytes);
    TBytesStream stream(bytes);
    // UTF-8 is only the starting choice: with detection on, the mark in the data wins, and
    // CurrentEncoding then returns that shared encoding object.
    TStreamReader reader(&stream, TEncoding::UTF8(), true, 128);
    EXPECT_EQ(text, reader.ReadToEnd());
    EXPECT_EQ(encoding, reader.CurrentEncoding());
  }
}

TEST(StreamReader, DetectsUtf16FileWithMark) {
  Testing::TempDir dir;
  const auto path = dir.Path() / "wide.txt";
  {
    std::ofstream out(path, std::ios::binary);
    // The text contains zero bytes, so its length is passed explicitly: 2 bytes of mark and 5
    // characters of 2 bytes make 12. The enclosing block closes the file before the reader opens
    // it.
    out << std::string("\xFF\xFE" "h\0i\0\r\0\n\0\xE9\0", 12);
  }
  TStreamReader reader(FromUTF8(path.string()), TEncoding::UTF8(), true);
  EXPECT_EQ(u"hi", reader.ReadLine());
  EXPECT_EQ(u"\u00E9", reader.ReadLine());
  EXPECT_EQ(TEncoding::Unicode(), reader.CurrentEncoding());
  EXPECT_THROW(TStreamReader(dir.Text() + u"/none.txt"), EFOpenError);
}

TEST(StreamReader, PreambleSkippedWithoutDetectionAndAfterRewind) {
  TBytesStream stream(TBytes{0xEF, 0xBB, 0xBF, 'a', 'b'});
  TStreamReader reader(&stream, TEncoding::UTF8(), false);
  EXPECT_EQ(u"ab", reader.ReadToEnd());
  reader.Rewind();
  // The mark has to be skipped a second time, otherwise the first character here would be U+FEFF.
  EXPECT_EQ('a', reader.Peek());
  EXPECT_EQ(u"ab", reader.ReadLine());

  // With detection on, the mark that picked the encoding is skipped again after Rewind.
  TBytesStream wide(TBytes{0xFE, 0xFF, 0, 'x'});
  TStreamReader detecting(&wide);
  EXPECT_EQ(u"x", detecting.ReadLine());
  detecting.Rewind();
  EXPECT_EQ(u"x", detecting.ReadLine());
}

TEST(StreamReader, LineEnds) {
  TBytesStream stream(Utf8(u"lf\ncr\rcrlf\r\n\nlast"));
  TStreamReader reader(&stream);
  // A lone LF, a lone CR and a CR LF pair each end one line. The extra LF after the pair ends an
  // empty line, and the last line needs no break.
  for (const char16_t* expected : {u"lf", u"cr", u"crlf", u"", u"last"}) EXPECT_EQ(expected, reader.ReadLine());
  EXPECT_TRUE(reader.EndOfStream());
  // Past the end a line read gives the same empty text as an empty line, so a caller must ask
  // EndOfStream to tell them apart. Character and block reads return -1 instead.
  EXPECT_EQ(u"", reader.ReadLine());
  EXPECT_EQ(-1, reader.Read());
  EXPECT_EQ(-1, reader.Peek());
  TCharArray buffer(4);
  EXPECT_EQ(-1, reader.Read(buffer, 0, 4));
  EXPECT_EQ(u"", reader.ReadToEnd());

  // A CR that ends one fill and the LF that starts the next are one break.
  TBytesStream split(Utf8(String(127, u'a') + u"\r\nb"));
  // The 127 letters and the CR fill the 128 bytes exactly, so the LF is first in the next fill.
  // Treating it as a new break would put an empty line before "b".
  TStreamReader splitReader(&split, TEncoding::UTF8(), false, 128);
  EXPECT_EQ(String(127, u'a'), splitReader.ReadLine());
  EXPECT_EQ(u"b", splitReader.ReadLine());
  EXPECT_TRUE(splitReader.EndOfStream());
}

TEST(StreamReader, CharacterAndBlockReads) {
  TBytesStream stream(Utf8(u"ab\u20ACcdef"));
  TStreamReader reader(&stream);
  EXPECT_EQ('a', reader.Peek());
  EXPECT_EQ('a', reader.Read());
  TCharArray buffer(6, u'-');
  // The 1 is an index into the buffer, not the stream: indexes 1 to 3 are written and the dashes
  // around them stay.
  EXPECT_EQ(3, reader.ReadBlock(buffer, 1, 3));
  EXPECT_EQ((TCharArray{u'-', u'b', u'\u20AC', u'c', u'-', u'-'}), buffer);
  EXPECT_EQ(3, reader.Read(buffer, 0, 6));  // only three remain
  EXPECT_EQ(u'f', buffer[2]);
  // Index 4 plus 3 characters needs 7 places in a buffer of 6. The range is checked even though
  // the stream is at its end, where a valid request would return -1.
  EXPECT_THROW(reader.Read(buffer, 4, 3), EArgumentOutOfRangeException);
  EXPECT_TRUE(reader.EndOfStream());
  // The reader has read ahead, so moving the stream is not enough: its buffered data and end state
  // must go too before it can start again at position 0.
  reader.DiscardBufferedData();
  stream.SetPosition(0);
  EXPECT_EQ(u"ab\u20ACcdef", reader.ReadLine());
}

TEST(StreamReader, CutCharacterAtTheEndBecomesReplacement) {
  // 0xE2 0x82 are the first two bytes of the three-byte euro sign. Each of them yields its own
  // replacement character, hence two in the result.
  TBytesStream stream(TBytes{'o', 'k', 0xE2, 0x82});
  TStreamReader reader(&stream, TEncoding::UTF8(), false, 128);
  EXPECT_EQ(u"ok\uFFFD\uFFFD", reader.ReadToEnd());
}

TEST(StreamReader, SmallBufferIsRaisedTo128) {
  // The chunk limit is far above the 1000 bytes available, so LargestRequest shows the buffer size
  // the reader chose by itself.
  TChunkedStream stream(TBytes(1000, 'x'), 100000);
  TStreamReader reader(&stream, TEncoding::UTF8(), false, 10);
  EXPECT_EQ('x', reader.Read());
  EXPECT_EQ(128, stream.LargestRequest);
}

TEST(StreamReader, NilArgumentsAndOwnership) {
  try {
    // The cast gives the null pointer a type, so the constructor taking a stream is the one
    // called.
    TStreamReader reader(static_cast<TStream*>(nullptr));
    FAIL();
  } catch (const EArgumentNilException& e) {
    EXPECT_EQ(u"Parameter Stream cannot be nil", e.Message());
  }
  TMemoryStream stream;
  try {
    TStreamReader reader(&stream, static_cast<TEncoding*>(nullptr));
    FAIL();
  } catch (const EArgumentNilException& e) {
    EXPECT_EQ(u"Parameter Encoding cannot be nil", e.Message());
  }
  // An owned stream is freed on Close (the leak checker would see it otherwise); reads then end.
  auto* owned = new TBytesStream(Utf8(u"abc"));
  TStreamReader reader(owned);
  reader.OwnStream();
  reader.Close();
  EXPECT_EQ(-1, reader.Read());
  EXPECT_EQ(u"", reader.ReadLine());
  EXPECT_TRUE(reader.EndOfStream());
}

}  // namespace
}  // namespace Kestrix
