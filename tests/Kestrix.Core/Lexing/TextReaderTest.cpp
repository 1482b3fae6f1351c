/*
 * Steps a text reader forwards and backwards through short texts and decodes streams into text.
 * Offsets count from 1 and name the next character to read; a fresh reader stands at -1, and the
 * end is one past the last character. Reads and peeks return 0 when there is no character to give.
 */
#include "Lexing/Kestrix.Lexing.TextReader.h"
#include "RTL/Classes.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

TEST(TextReader, EmptyText) {
  auto r = TTextReader::Create(u"");
  EXPECT_EQ(-1, r->GetOffset());
  EXPECT_TRUE(r->GetIsAtStart());
  EXPECT_FALSE(r->GetIsAtEnd());
  EXPECT_EQ(0, r->Read());
  EXPECT_EQ(0, r->Current());
  EXPECT_EQ(0, r->ReadReverse());
  EXPECT_EQ(0, r->PeekReverse());
  r->SetOffset(1);
  EXPECT_TRUE(r->GetIsAtEnd());
  EXPECT_EQ(0, r->Read());
}

TEST(TextReader, LinesCountAtCrForwardAndLfBackward) {
  auto r = TTextReader::Create(u"a\r\nb");
  EXPECT_EQ(u'a', r->Read());
  // The carriage return raises the line to 2, and the line feed after it adds nothing, so a CR LF
  // pair counts once.
  EXPECT_EQ(13, r->Read());
  EXPECT_EQ(2, r->GetLine());
  EXPECT_EQ(10, r->Read());
  EXPECT_EQ(2, r->GetLine());
  EXPECT_EQ(u'b', r->Read());
  EXPECT_TRUE(r->GetIsAtEnd());
  EXPECT_EQ(0, r->Read());  // past the end: no move
  EXPECT_EQ(5, r->GetOffset());
  r->SetOffset(3);
  // A reverse read returns the character at the offset and then steps back: 3 gives the line feed,
  // 2 the carriage return, which leaves 1.
  EXPECT_EQ(10, r->ReadReverse());
  EXPECT_EQ(1, r->GetLine());
  EXPECT_EQ(13, r->ReadReverse());
  EXPECT_EQ(1, r->GetLine());
  EXPECT_EQ(1, r->GetOffset());
}

TEST(TextReader, PeeksAndStack) {
  auto r = TTextReader::Create(u"abcdef");
  EXPECT_EQ(u'a', r->Peek());
  EXPECT_EQ(u'c', r->Peek(3));
  EXPECT_EQ(0, r->Peek(0));
  // Peeking moved the fresh reader from -1 to 1, the first character.
  EXPECT_EQ(1, r->GetOffset());
  r->SetOffset(5);
  EXPECT_EQ(u'c', r->PeekReverse());    // offset - 2
  EXPECT_EQ(u'a', r->PeekReverse(3));
  EXPECT_EQ(0, r->PeekReverse(4));
  r->Push();
  r->Read();
  r->Push();
  r->Read();
  EXPECT_TRUE(r->GetHasStackEntries());
  // The stack holds 5 and 6 while the reader stands at 7; PopAll goes back to the oldest entry, 5.
  EXPECT_TRUE(r->PopAll());
  EXPECT_EQ(5, r->GetOffset());
  EXPECT_FALSE(r->Pop());
  EXPECT_FALSE(r->PopAll());
  r->Push();
  r->Drop();
  EXPECT_FALSE(r->GetHasStackEntries());
  EXPECT_EQ(u"bcd", r->SubString(2, 3));
  // A length past the end is cut to what is left, and a start outside 1 to 6 gives an empty text.
  EXPECT_EQ(u"ef", r->SubString(5, 10));
  EXPECT_EQ(u"", r->SubString(0, 3));
  EXPECT_EQ(u"", r->SubString(7, 1));
}

TEST(TextReader, ReadTo) {
  auto r = TTextReader::Create(u"ab;cd");
  EXPECT_TRUE(r->ReadTo(u';'));
  // The semicolon is character 3, and the reader stops just behind it.
  EXPECT_EQ(4, r->GetOffset());
  EXPECT_FALSE(r->ReadTo(u';'));
  EXPECT_TRUE(r->GetIsAtEnd());
  try {
    r->ReadTo(u'a', u'b');
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(u"Not Implemented!", e.Message());
  }
  EXPECT_THROW(r->ReadReverseTo(u'a'), Exception);
}

TEST(TextReader, FromStreamByMarkOrContent) {
  // A byte order mark decides first and is not part of the text. The byte E9 announces a
  // three-byte UTF-8 sequence that never completes, so that case falls back to the ANSI code page.
  // Texts with zero bytes need an explicit length.
  struct Case {
    std::string bytes;
    String text;
  } cases[] = {
      {"\xEF\xBB\xBF\xC3\xA9" "a", u"\u00E9a"},  // UTF-8 mark
      {std::string("\xFF\xFE" "a\0\xAC\x20", 6), u"a\u20AC"},  // UTF-16LE mark
      {std::string("\xFE\xFF\0a", 4), u"a"},                    // UTF-16BE mark
      {"\xC3\xA9", u"\u00E9"},                    // valid UTF-8 without a mark
      {"\xE9\x80", u"\u00E9\u20AC"},             // otherwise the ANSI code page
      {"", u""},
  };
  for (const auto& c : cases) {
    TMemoryStream stream;
    stream.WriteBuffer(c.bytes.data(), static_cast<Int64>(c.bytes.size()));
    stream.SetPosition(0);
    EXPECT_EQ(c.text, TTextReader::Create(stream)->GetContent());
  }
}

}  // namespace
}  // namespace Kestrix
