/*
 * Tests the text layers that YAML handling rests on: readers, writers, character helpers, ISO 8601
 * dates and tags. StreamOf turns bytes into a memory stream and ReadAll drains a reader while
 * noting the place of each character, so string, stream and file readers can be checked in the
 * same way. Several texts are longer than one 8192-byte block, because the stream reader must hide
 * block ends from its callers. The writer, date and tag tests compare sizes, texts and messages
 * directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "Libraries/YAML/Kestrix.YAML.IO.h"
#include "Libraries/YAML/Kestrix.YAML.StreamWriter.h"
#include "Libraries/YAML/Kestrix.YAML.TagInfo.h"
#include "Libraries/YAML/Kestrix.YAML.Utils.h"
#include "RTL/Classes.h"
#include "RTL/DateUtils.h"
#include "RTL/Encoding.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

// The caller owns the stream. The tests hold it in a unique_ptr declared before the reader, so it
// outlives the reader that uses it. The position goes back to the start because writing leaves it
// behind the last byte.
TMemoryStream* StreamOf(const std::string& bytes) {
  auto* m = new TMemoryStream();
  m->WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  m->SetPosition(0);
  return m;
}

// Everything a reader delivers, with each character's line and column.
struct TRead {
  String Text;
  std::vector<std::pair<Integer, Integer>> Places;
};
TRead ReadAll(IInputReader& r) {
  TRead out;
  while (!r.GetIsEOF()) {
    // The place has to be taken before Read, which moves on to the next character; this way
    // Places[i] belongs to Text[i].
    out.Places.emplace_back(r.GetLine(), r.GetColumn());
    out.Text += r.Read();
  }
  return out;
}

// An empty input is at its end from the start. Position, line and column are then -1 and the
// current character is 0, and both kinds of reader must agree on that.
TEST(YAMLReaders, EmptyInput) {
  std::unique_ptr<TMemoryStream> m(StreamOf(""));
  for (Ref<IInputReader> r : {TInputReaderFactory::CreateFromString(u""), TInputReaderFactory::CreateFromStream(m.get())}) {
    EXPECT_TRUE(r->GetIsEOF());
    EXPECT_EQ(r->GetCurrent(), 0);
    EXPECT_EQ(r->GetPosition(), -1);
    EXPECT_EQ(r->GetLine(), -1);
    EXPECT_EQ(r->GetColumn(), -1);
    EXPECT_EQ(r->Read(), 0);
  }
}

TEST(YAMLReaders, LineBreaksByReader) {
  struct TCase {
    std::string Text;
    std::pair<Integer, Integer> StringPlace, StreamPlace;
  } cases[] = {
      {"a\r\nb", {2, 1}, {2, 1}},
      {"a\rb", {1, 2}, {2, 1}},
      {"a\nb", {2, 1}, {2, 1}},
  };
  for (const auto& c : cases) {
    Ref<IInputReader> s = TInputReaderFactory::CreateFromString(FromUTF8(c.Text));
    std::unique_ptr<TMemoryStream> m(StreamOf(c.Text));
    Ref<IInputReader> t = TInputReaderFactory::CreateFromStream(m.get());
    EXPECT_EQ(ReadAll(*s).Places.back(), c.StringPlace) << c.Text;
    EXPECT_EQ(ReadAll(*t).Places.back(), c.StreamPlace) << c.Text;
  }
}

// Peek counts from the current character, so Peek(0) is that character itself, and a distance past
// the end or below zero gives 0. Skip returns the last character it passed: Skip(2) on "abc"
// returns b and leaves c current, and Skip(0) passes nothing and returns 0.
TEST(YAMLReaders, PeekSkipAndErrors) {
  std::unique_ptr<TMemoryStream> m(StreamOf("abc"));
  for (Ref<IInputReader> r : {TInputReaderFactory::CreateFromString(u"abc"), TInputReaderFactory::CreateFromStream(m.get())}) {
    EXPECT_EQ(r->Peek(0), r->GetCurrent());
    EXPECT_EQ(r->PeekNext(), u'b');
    EXPECT_EQ(r->Peek(5), 0);
    EXPECT_EQ(r->Peek(-1), 0);
    EXPECT_EQ(r->Skip(2), u'b');
    EXPECT_EQ(r->GetPrevious(), u'b');
    EXPECT_EQ(r->GetCurrent(), u'c');
    EXPECT_EQ(r->Skip(0), 0);
    EXPECT_EQ(MessageOf<EArgumentException>([&] { r->Skip(-1); }), u"Input reader cannot read backwards");
    EXPECT_EQ(MessageOf([&] { r->RestorePosition(); }), u"No saved position");
  }
  Ref<IInputReader> s = TInputReaderFactory::CreateFromString(u"abc");
  s->SavePosition();
  s->Read();
  s->SavePosition();  // the second save wins
  s->Read();
  s->RestorePosition();
  EXPECT_EQ(s->GetCurrent(), u'b');
  Ref<IInputReader> t = TInputReaderFactory::CreateFromStream(m.get());
  // Unlike the string reader above, the stream reader refuses a second save while one is open, so
  // code that takes either reader must not save twice in a row.
  t->SavePosition();
  EXPECT_EQ(MessageOf([&] { t->SavePosition(); }), u"Nested save detected - not supported");
  EXPECT_EQ(MessageOf<EArgumentNilException>([] { TInputReaderFactory::CreateFromStream(nullptr); }),
            u"Parameter Stream cannot be nil");
}

TEST(YAMLReaders, StreamEncodingsAndBlockEdges) {
  // UTF-16LE with its mark; the mark is not a character.
  TBytes utf16 = TEncoding::Unicode()->GetPreamble();
  // Encode adds to the buffer, which already holds the byte order mark, so the stream carries the
  // mark first and the text after it.
  TEncoding::Unicode()->Encode(u"k: \U0001F600", utf16);
  std::unique_ptr<TMemoryStream> a(StreamOf(std::string(utf16.begin(), utf16.end())));
  EXPECT_EQ(ReadAll(*TInputReaderFactory::CreateFromStream(a.get())).Text, u"k: \U0001F600");
  // A two-byte character across the 8192-byte block end.
  std::string text(8191, 'x');
  // With 8191 letters in front, the first byte of this character is the last of the block and its
  // second byte opens the next. Decoding each block by itself would break it; read correctly, the
  // text has 8191 + 1 = 8192 characters.
  text += "\xC3\xA9";
  std::unique_ptr<TMemoryStream> b(StreamOf(text));
  const String read = ReadAll(*TInputReaderFactory::CreateFromStream(b.get())).Text;
  ASSERT_EQ(read.size(), 8192u);
  EXPECT_EQ(read.back(), u'\u00E9');
  // Bad UTF-8 without a mark is replaced, never read as another code page.
  std::unique_ptr<TMemoryStream> c(StreamOf("a\xFF" "b"));
  // The one bad byte becomes one replacement character, and the b behind it must survive.
  EXPECT_EQ(ReadAll(*TInputReaderFactory::CreateFromStream(c.get())).Text, u"a\uFFFDb");
}

TEST(YAMLReaders, RestoreReturnsAcrossBlocks) {
  std::string text;
  // The alphabet repeats every 26 characters, and 8192 leaves a remainder of 2 when divided by 26,
  // so a reader that is off by a whole block delivers the wrong letter.
  for (int i = 0; i < 30000; ++i) text += static_cast<char>('a' + i % 26);
  std::unique_ptr<TMemoryStream> m(StreamOf(text));
  Ref<IInputReader> r = TInputReaderFactory::CreateFromStream(m.get());
  r->Skip(100);
  r->SavePosition();
  const Integer line = r->GetLine(), column = r->GetColumn();
  const Char current = r->GetCurrent(), previous = r->GetPrevious();
  // Goes about three blocks past the saved place, so restoring has to bring back text that is no
  // longer in the current block.
  r->Skip(25000);
  r->RestorePosition();
  // Positions count from 1: with 100 characters passed, the current one is number 101. In the
  // zero-based text that is index 100, where the final comparison starts.
  EXPECT_EQ(r->GetPosition(), 101);
  EXPECT_EQ(r->GetLine(), line);
  EXPECT_EQ(r->GetColumn(), column);
  EXPECT_EQ(r->GetCurrent(), current);
  EXPECT_EQ(r->GetPrevious(), previous);
  EXPECT_EQ(ReadAll(*r).Text, FromUTF8(text.substr(100)));
}

TEST(YAMLReaders, PeekAheadAcrossBlocks) {
  std::string text;
  for (int i = 0; i < 30000; ++i) text += static_cast<char>('a' + i % 26);
  std::unique_ptr<TMemoryStream> m(StreamOf(text));
  Ref<IInputReader> r = TInputReaderFactory::CreateFromStream(m.get());
  // For the last seven characters of a block, Peek(7) must fetch from the next block while reading
  // continues in this one. The loop bound keeps every peeked index inside the text.
  for (size_t i = 0; i + 7 < text.size(); ++i) {
    // An assertion that stops at once, so that one slip does not produce thousands of failures.
    ASSERT_EQ(r->Peek(7), static_cast<Char>(text[i + 7])) << i;
    r->Read();
  }
}

// No encoding is passed in, so the reader must recognise UTF-16 by the mark at the start of the
// file.
TEST(YAMLReaders, FileReader) {
  TempDir dir;
  const auto path = dir.Path() / "in.yaml";
  TBytes bytes = TEncoding::Unicode()->GetPreamble();
  TEncoding::Unicode()->Encode(u"k: \u00E9", bytes);
  WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(ReadAll(*TInputReaderFactory::CreateFromFile(FromUTF8(path.string()))).Text, u"k: \u00E9");
}

TEST(YAMLWriters, StreamWriterBuffersEncodesAndMarks) {
  TMemoryStream m;
  {
    TYAMLStreamWriter w(&m, 10, TEncoding::Unicode(), true);
    // The requested size of 10 is raised to 128. The 300 letters written below do not fit into
    // that, so the text leaves the buffer in more than one piece.
    EXPECT_EQ(w.BufferSize(), 128);
    w.WriteLine(u"a");
    w.Write(String(300, u'b'));
    w.Close();
  }
  // Two bytes for the mark, then two for each of a, CR, LF and the 300 letters, 608 in all. The
  // sum also proves that the mark is written once and not with each piece.
  EXPECT_EQ(m.Size(), 2 + 2 * (3 + 300));
  TMemoryStream n;
  n.WriteBuffer(std::string(10, ' ').data(), 10);
  {
    TYAMLStreamWriter w(&n, 8192, TEncoding::UTF8(), true);
    w.Write(u"x");
    w.Close();
  }
  // The stream already held ten bytes, so no mark is put in the middle although one was asked for,
  // and x adds the eleventh byte.
  EXPECT_EQ(n.Size(), 11);
  TYAMLStringWriter s;
  s.Write(u"a");
  s.WriteLine(u"b");
  s.WriteLine();
  EXPECT_EQ(s.ToString(), u"ab\r\n\r\n");
}

// Leaving the writer's block has two outcomes. On the normal way out the new text takes its place
// without a call to Close; when an exception unwinds the block, the file must stay as it was.
TEST(YAMLWriters, FileWriterReplacesTheFileWholeOrNotAtAll) {
  TempDir dir;
  const auto path = dir.Path() / "out.yaml";
  {
    TYAMLStreamWriter w(FromUTF8(path.string()));
    w.WriteLine(u"k: \u00E9");
  }
  EXPECT_EQ(ReadFileBytes(path), "k: \xC3\xA9\r\n");

  // A writer given up part-way (its caller raised after more than a buffer's worth was written) leaves the old
  // text whole and no copy beside it.
  EXPECT_THROW(
      {
        TYAMLStreamWriter w(FromUTF8(path.string()), 128, TEncoding::UTF8(), false);
        w.Write(String(1000, u'x'));
        throw Exception(u"stopped");
      },
      Exception);
  EXPECT_EQ(ReadFileBytes(path), "k: \xC3\xA9\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
}

// The letter é is alphabetic for IsAlpha but is no identifier character, so the two checks cannot
// stand in for each other.
TEST(YAMLUtils, CharacterClasses) {
  EXPECT_TRUE(TCharClassHelper::IsIdentifierChar(u'-'));
  EXPECT_TRUE(TCharClassHelper::IsIdentifierChar(u'_'));
  EXPECT_FALSE(TCharClassHelper::IsIdentifierChar(u'.'));
  EXPECT_FALSE(TCharClassHelper::IsIdentifierChar(u'\u00E9'));
  EXPECT_TRUE(TCharClassHelper::IsHexDigit(u'f'));
  EXPECT_FALSE(TCharClassHelper::IsOctalDigit(u'8'));
  EXPECT_TRUE(TCharClassHelper::IsLineBreak(u'\r'));
  EXPECT_TRUE(TYAMLCharUtils::IsAlpha(u'\u00E9'));
  EXPECT_EQ(TYAMLCharUtils::SpaceStr(0), u"");
  EXPECT_EQ(TYAMLCharUtils::SpaceStr(3), u"   ");
  EXPECT_EQ(TYAMLCharUtils::SpaceStr(40).size(), 40u);
}

// A character above U+FFFF is written as two escapes, one for each 16-bit unit, and a lone
// surrogate is escaped in the same way and not dropped. Those are built from Char values, since a
// string literal cannot name a surrogate. The slash and U+007F pass through unchanged.
TEST(YAMLUtils, JSONEscaping) {
  struct TCase {
    String In, Out;
  } cases[] = {
      {u"\t", u"\\t"},
      {u"\"", u"\\\""},
      {u"\u0001", u"\\u0001"},
      {u"\U0001F600", u"\\uD83D\\uDE00"},
      {u"a\\b/\u007F", u"a\\\\b/\u007F"},
      {String(1, Char(0xD800)) + u"x", u"\\uD800x"},
      {String(1, Char(0xDC00)), u"\\uDC00"},
      {u"\b\f\n\r\u001F", u"\\b\\f\\n\\r\\u001F"},
  };
  for (const auto& c : cases) EXPECT_EQ(TYAMLCharUtils::EscapeStringForJSON(c.In), c.Out);
  TMemoryStream m;
  {
    TYAMLStreamWriter w(&m);
    TYAMLCharUtils::EscapeStringForJSONToWriter(u"a\tb", w);
    w.Close();
  }
  // The output is a, a backslash, t and b: four bytes, which also shows that a writer made with
  // default arguments adds no mark.
  EXPECT_EQ(m.Size(), 4);
}

// The zone is pinned to five hours behind UTC in winter and four in summer, so results do not
// depend on the machine. Text without an offset is local time, so the bare date 2001-12-14 is
// 05:00 in UTC. Text with an offset is converted: noon at +02:00 in July is 10:00 in UTC and 06:00
// local.
TEST(YAMLDates, ParsingUnderAZone) {
  TScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
  struct TCase {
    String Text;
    bool UTC;
    TDateTime Expected;
  } cases[] = {
      {u"2001-12-14t21:59:43.10-05:00", true, EncodeDateTime(2001, 12, 15, 2, 59, 43, 100)},
      {u"2001-12-14", false, EncodeDate(2001, 12, 14)},
      {u"2001-12-14", true, EncodeDateTime(2001, 12, 14, 5, 0, 0, 0)},
      {u"20011214T215943Z", true, EncodeDateTime(2001, 12, 14, 21, 59, 43, 0)},
      {u"20011214T215943Z", false, EncodeDateTime(2001, 12, 14, 16, 59, 43, 0)},
      {u"2001-12-14 21:59:43", false, EncodeDateTime(2001, 12, 14, 21, 59, 43, 0)},
      {u"2001-07-14T12:00:00+02:00", false, EncodeDateTime(2001, 7, 14, 6, 0, 0, 0)},
      {u"2001-12-14T21:59:43.5Z", true, EncodeDateTime(2001, 12, 14, 21, 59, 43, 500)},
  };
  for (const auto& c : cases) {
    const TDateTime v =
        c.UTC ? TYAMLDateUtils::ISO8601StrToUTCDateTime(c.Text) : TYAMLDateUtils::ISO8601StrToLocalDateTime(c.Text);
    // The values are counted in days, so 1e-9 is less than a tenth of a millisecond. That absorbs
    // rounding but still catches a lost millisecond.
    EXPECT_NEAR(v, c.Expected, 1e-9) << ToUTF8(c.Text) << (c.UTC ? " utc" : " local");
  }
  // The offset is the one in force on the date being written, not today's: -05:00 in December,
  // -04:00 in July. Milliseconds appear when they are not zero.
  EXPECT_EQ(TYAMLDateUtils::LocalDateToISO8601Str(EncodeDateTime(2001, 12, 14, 21, 59, 43, 250)),
            u"2001-12-14T21:59:43.250-05:00");
  EXPECT_EQ(TYAMLDateUtils::LocalDateToISO8601Str(EncodeDateTime(2001, 7, 14, 21, 59, 43, 0)),
            u"2001-07-14T21:59:43-04:00");
}

// Zero and empty text stand for each other: formatting 0 gives an empty string, and parsing an
// empty string gives 0.
TEST(YAMLDates, FormattingAndErrors) {
  EXPECT_EQ(TYAMLDateUtils::UTCDateToISO8601Str(0), u"");
  EXPECT_EQ(TYAMLDateUtils::UTCDateToISO8601Str(EncodeDateTime(2001, 12, 14, 21, 59, 43, 250)),
            u"2001-12-14T21:59:43.250Z");
  EXPECT_EQ(TYAMLDateUtils::ISO8601StrToUTCDateTime(u""), 0);
  // Day 30 gets past the first check and fails when the date is put together, so the message wraps
  // that of the encoder. Month 13 is turned away earlier, with a message of its own.
  EXPECT_EQ(MessageOf([] { TYAMLDateUtils::ISO8601StrToUTCDateTime(u"2001-02-30"); }),
            u"Error creating datetime from ISO 8601 string \"2001-02-30\": Invalid argument to date encode");
  EXPECT_EQ(MessageOf([] { TYAMLDateUtils::ISO8601StrToUTCDateTime(u"2001-13-01"); }),
            u"Invalid date/time values in ISO 8601 string: 2001-13-01");
  EXPECT_EQ(MessageOf([] { TYAMLDateUtils::ISO8601StrToUTCDateTime(u"2001121"); }),
            u"Invalid ISO 8601 date format: 2001121");
}

// A known handle is replaced by its prefix: "!!str" splits into "!!" and "str" and resolves to the
// prefix followed by "str". The handle "!e!" has no prefix here, so that tag resolves to its own
// text. A bare word and a lone "!" stay unresolved, with all other parts empty.
TEST(YAMLTags, ParsingByKind) {
  struct TCase {
    String Text;
    TYAMLTagType Type;
    String Resolved, Handle, Suffix, Prefix;
  } cases[] = {
      {u"!!str", TYAMLTagType::ytStandard, u"tag:yaml.org,2002:str", u"!!", u"str", u"tag:yaml.org,2002:"},
      {u"!e!thing", TYAMLTagType::ytCustom, u"!e!thing", u"!e!", u"thing", u""},
      {u"!<tag:acme,2000:app/x>", TYAMLTagType::ytVerbatim, u"tag:acme,2000:app/x", u"", u"", u""},
      {u"tag:acme,2000:x", TYAMLTagType::ytGlobal, u"tag:acme,2000:x", u"", u"", u""},
      {u"plainname", TYAMLTagType::ytUnresolved, u"", u"", u"", u""},
      {u"!local", TYAMLTagType::ytLocal, u"!local", u"!", u"local", u"!"},
      {u"!", TYAMLTagType::ytUnresolved, u"", u"", u"", u""},
  };
  for (const auto& c : cases) {
    Ref<IYAMLTagInfo> t = TYAMLTagInfoFactory::ParseTag(c.Text);
    EXPECT_EQ(t->GetTagType(), c.Type) << ToUTF8(c.Text);
    EXPECT_EQ(t->GetResolvedTag(), c.Resolved) << ToUTF8(c.Text);
    EXPECT_EQ(t->GetHandle(), c.Handle) << ToUTF8(c.Text);
    EXPECT_EQ(t->GetSuffix(), c.Suffix) << ToUTF8(c.Text);
    EXPECT_EQ(t->GetPrefix(), c.Prefix) << ToUTF8(c.Text);
  }
}

// Letter case does not matter when standard tags are compared, but the kind does: a local and a
// standard tag with the same name differ.
TEST(YAMLTags, EqualityOrderAndValidity) {
  EXPECT_TRUE(TYAMLTagInfoFactory::ParseTag(u"!!str")->AreEqual(TYAMLTagInfoFactory::ParseTag(u"!!STR")));
  EXPECT_FALSE(TYAMLTagInfoFactory::CreateLocalTag(u"str")->AreEqual(TYAMLTagInfoFactory::CreateStandardTag(u"str")));
  std::vector<Ref<IYAMLTagInfo>> tags{TYAMLTagInfoFactory::ParseTag(u"!local"), TYAMLTagInfoFactory::ParseTag(u"!!int"),
                                      TYAMLTagInfoFactory::ParseTag(u"tag:x:y")};
  // The three-way result is turned into the strict less-than that std::sort requires. The tags
  // start in an order in which each one has to move, so a comparison without effect would show.
  std::sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) {
    return TYAMLTagInfoFactory::CompareTagsByPriority(a, b) < 0;
  });
  EXPECT_EQ(tags[0]->ToString(), u"!!int");
  EXPECT_EQ(tags[1]->ToString(), u"tag:x:y");
  EXPECT_EQ(tags[2]->ToString(), u"!local");
  EXPECT_TRUE(TYAMLTagInfoFactory::IsValidTagHandle(u"!!"));
  EXPECT_TRUE(TYAMLTagInfoFactory::IsValidTagHandle(u"!e-1!"));
  EXPECT_FALSE(TYAMLTagInfoFactory::IsValidTagHandle(u"!"));
  EXPECT_FALSE(TYAMLTagInfoFactory::IsValidTagSuffix(u""));
  EXPECT_FALSE(TYAMLTagInfoFactory::IsValidTagSuffix(u"a b"));
  // The lower-case short name is translated to its long form, while "Str" comes back just as it
  // was given.
  EXPECT_EQ(TYAMLTagInfoFactory::GetStandardTagType(u"seq"), u"sequence");
  EXPECT_EQ(TYAMLTagInfoFactory::GetStandardTagType(u"Str"), u"Str");
}

}  // namespace
}  // namespace Kestrix::Testing
