/*
 * Exercises a reference-counted string builder that tracks the used length apart from the buffer's
 * capacity. The tests follow both numbers while text is added, cut, read and saved, because
 * reading the text also changes the capacity.
 */
#include "Core/Classes/Kestrix.Core.Classes.IStringBuilder.h"

#include "RTL/Encoding.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

TEST(ZCStringBuilder, GrowsByDoublingAndKeepsEveryCharacter) {
  auto sb = CreateStringBuilder();
  EXPECT_EQ(1024, sb->GetBufferLength());
  EXPECT_TRUE(sb->IsEmptyString());
  String expected;
  for (int i = 0; i < 5000; ++i) {
    const Char c = static_cast<Char>(u'a' + i % 26);
    sb->AddChar(c);
    expected += c;
  }
  EXPECT_EQ(8192, sb->GetBufferLength());  // 1024 -> 2048 -> 4096 -> 8192
  EXPECT_EQ(5000, sb->GetActualLength());
  EXPECT_EQ(expected, sb->AsString());
  EXPECT_EQ(5000, sb->GetBufferLength());  // AsString shrinks the buffer to the text
  EXPECT_EQ(expected, sb->AsString());

  // Doubling 5000 gives only 10000, but 5000 + 20000 = 25000 characters are needed.
  sb->AddString(String(20000, u'x'));  // doubling is not enough: exactly what is needed
  EXPECT_EQ(25000, sb->GetBufferLength());
  sb->AddString(u"");
  EXPECT_EQ(25000, sb->GetActualLength());

  sb->Reset();
  EXPECT_TRUE(sb->IsEmptyString());
  EXPECT_EQ(1024, sb->GetBufferLength());
  EXPECT_EQ(u"", sb->AsString());
}

TEST(ZCStringBuilder, LinesLengthsAndCount) {
  auto sb = CreateStringBuilder();
  sb->AddLine(u"one");
  sb->AddString(u"two");
  EXPECT_EQ(u"one\r\ntwo", sb->AsString());
  // Cuts the line break and "two" off by moving the used length back.
  sb->SetActualLength(3);
  EXPECT_EQ(u"one", sb->AsString());
  sb->SetActualLength(100);  // above the capacity (now 3): lowered to it
  EXPECT_EQ(3, sb->GetActualLength());
  // AsString has shrunk the capacity to 3, so it must be raised before the used length can grow to
  // 5. The two characters gained are zeros.
  sb->SetBufferLength(10);
  sb->SetActualLength(5);
  EXPECT_EQ(String(u"one\0\0", 5), sb->AsString());
  sb->SetBufferLength(2);  // the used length follows a smaller capacity
  EXPECT_EQ(2, sb->GetActualLength());
  EXPECT_EQ(u"on", sb->AsString());

  EXPECT_EQ(1, sb->GetMyRefCount());
  {
    Ref<IZCStringBuilder> other = sb;
    EXPECT_EQ(2, sb->GetMyRefCount());
  }
  EXPECT_EQ(1, sb->GetMyRefCount());
}

TEST(ZCStringBuilder, SavesThroughTheFileWriter) {
  Testing::TempDir tmp;
  auto sb = CreateStringBuilder();
  sb->AddString(u"\u00FC");
  const String name = tmp.Text() + u"/b.txt";
  // Reads the file anew at each call, so the second check sees the second save.
  auto bytes = [&] { return Testing::ReadFileBytes(ToUTF8(name)); };
  sb->SaveToFile(name, TEncoding::UTF8());
  EXPECT_EQ("\xEF\xBB\xBF\xC3\xBC", bytes());
  sb->SaveToFile(name, false, nullptr);
  // Without an encoding the character is written as its UTF-16 bytes, low byte first and with no
  // mark. The length is explicit because the second byte is zero.
  EXPECT_EQ(std::string("\xFC\0", 2), bytes());
  // Saving shrinks the buffer to the text as AsString does.
  EXPECT_EQ(1, sb->GetBufferLength());
}

}  // namespace
}  // namespace Kestrix
