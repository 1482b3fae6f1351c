/*
 * Writes INI files into a temporary directory and reads them back as section lists, key lists and
 * single values, matching section and key names without regard to letter case. One test uses
 * thousands of keys and a very long value; the other checks the bytes of a file saved with an
 * encoding.
 */
#include "Core/Classes/Kestrix.Core.Classes.IniFile.h"

#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

TEST(KestrixIniFile, ListsAndLongValues) {
  Testing::TempDir tmp;
  const String name = tmp.Text() + u"/p.zcd";
  std::string content = "[{A1}]\r\nx=1\r\n;c=no\r\n\r\n[Props]\r\n";
  for (int i = 0; i < 3000; ++i) content += "key" + std::to_string(i) + "=" + std::string(10, 'v') + "\r\n";
  // One more key after the 3000 numbered ones, which is why Props must list 3001 names.
  content += "long=" + std::string(5000, 'L') + "\r\n[Last]\r\n";
  Testing::WriteFileBytes(ToUTF8(name), content);

  TKestrixIniFile ini(name);
  EXPECT_EQ(String(5000, u'L'), ini.ReadString(u"props", u"LONG", u""));
  TStringList list;
  // This entry must vanish, which shows that reading the sections replaces what the list held.
  list.Add(u"stale");
  ini.ReadSections(list);
  EXPECT_EQ(u"{A1}\r\nProps\r\nLast\r\n", list.Text());
  ini.ReadSection(u"Props", list);
  ASSERT_EQ(3001, list.Count());  // far beyond any fixed buffer
  EXPECT_EQ(u"key2999", list[2999]);
  // An update left open by the read would keep the list's change notifications held back.
  EXPECT_EQ(0, list.UpdateCount());
  ini.ReadSectionValues(u"{a1}", list);
  EXPECT_EQ(u"x=1\r\n", list.Text());
  ini.ReadSection(u"Missing", list);
  EXPECT_EQ(0, list.Count());

  // The file does not exist: lists come back empty and a value read returns its default.
  TKestrixIniFile missing(tmp.Text() + u"/none.ini");
  missing.ReadSections(list);
  EXPECT_EQ(0, list.Count());
  EXPECT_EQ(u"d", missing.ReadString(u"a", u"b", u"d"));
}

TEST(KestrixIniFile, MemoryFileWithAnEncodingWritesItsMark) {
  Testing::TempDir tmp;
  const String name = tmp.Text() + u"/o.ini";
  {
    TMemIniFile ini(name, TEncoding::UTF8());
    ini.WriteString(u"S", u"k", u"\u00FC");
    // WriteString changes only the copy in memory; this call puts it on disk.
    ini.UpdateFile();
  }
  EXPECT_EQ("\xEF\xBB\xBF[S]\r\nk=\xC3\xBC\r\n", Testing::ReadFileBytes(ToUTF8(name)));
  TMemIniFile again(name, TEncoding::UTF8());
  EXPECT_EQ(u"\u00FC", again.ReadString(u"s", u"K", u""));
}

}  // namespace
}  // namespace Kestrix
