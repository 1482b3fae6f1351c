/*
 * Checks memory, string and file streams, and string lists saved to and loaded from files and
 * streams. The streams share one contract: a position that reads and writes advance, Read and
 * Write that report a short count, and ReadBuffer and WriteBuffer that raise instead. The file
 * tests close each stream by ending its block before they look at the bytes on disk.
 */
#include <functional>

#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "RTL/SysUtils.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using Testing::ReadFileBytes;
using Testing::WriteFileBytes;

using Testing::MessageOf;

TEST(MemoryStream, ReadWriteSeekAndSize) {
  TMemoryStream s;
  s.WriteBuffer("hello", 5);
  EXPECT_EQ(5, s.Size());
  EXPECT_EQ(5, s.Position());
  EXPECT_EQ(1, s.Seek(-4, soCurrent));
  char buf[8] = {};
  // Four bytes are left of the eight asked for, so a short count comes back; the zeroed buf ends
  // the text.
  EXPECT_EQ(4, s.Read(buf, 8));
  EXPECT_STREQ("ello", buf);
  EXPECT_EQ(0, s.Read(buf, 8));

  s.SetPosition(8);  // past the end: the gap is filled with zeros when written
  s.WriteBuffer("!", 1);
  EXPECT_EQ(9, s.Size());
  EXPECT_EQ(0, s.Memory()[6]);
  s.SetSize(3);
  // Shrinking pulls the position back from 9 to the new end.
  EXPECT_EQ(3, s.Position());
  EXPECT_EQ(3, s.Seek(0, soEnd));
  s.SetPosition(0);
  // Read settles for less, ReadBuffer does not: four bytes are asked for and three are there.
  EXPECT_EQ(u"Stream read error", MessageOf<EReadError>([&] { s.ReadBuffer(buf, 4); }));
  s.SetPosition(-1);
  EXPECT_EQ(0, s.Read(buf, 1));
  EXPECT_EQ(0, s.Write("x", 1));
  s.Clear();
  EXPECT_EQ(0, s.Size());
  EXPECT_EQ(0, s.Position());
  // A write that starts inside and ends past the end overwrites, then grows.
  s.WriteBuffer("hel", 3);
  s.SetPosition(1);
  s.WriteBuffer("ABCD", 4);
  EXPECT_EQ(5, s.Size());
  EXPECT_EQ(5, s.Position());
  EXPECT_EQ("hABCD", std::string(reinterpret_cast<const char*>(s.Memory()), 5));
}

TEST(MemoryStream, CopyFrom) {
  TBytesStream source(TBytes{1, 2, 3, 4, 5});
  source.SetPosition(3);
  TMemoryStream target;
  EXPECT_EQ(5, target.CopyFrom(&source, 0));  // 0: all of it, from the start
  EXPECT_EQ(5, target.Size());
  source.SetPosition(1);
  TMemoryStream part;
  // With a count other than zero the copy starts where the source stands, at its second byte. It
  // leaves two bytes, too few for the ten asked for below.
  EXPECT_EQ(2, part.CopyFrom(&source, 2, 1));
  EXPECT_EQ(2, part.Memory()[0]);
  EXPECT_EQ(3, part.Memory()[1]);
  EXPECT_THROW(part.CopyFrom(&source, 10), EReadError);
}

TEST(StringStream, EncodingsAndDataString) {
  TStringStream ansi(u"\u00E9\u20AC");
  EXPECT_EQ(2, ansi.Size());
  EXPECT_EQ(TEncoding::ANSI(), ansi.Encoding());
  EXPECT_EQ(u"\u00E9\u20AC", ansi.DataString());
  EXPECT_EQ(0, ansi.Position());

  TStringStream wide(u"ab", TEncoding::Unicode());
  EXPECT_EQ(4, wide.Size());
  // Writing goes on from the position, which is at the start after construction, so without this
  // the new text would overwrite "ab".
  wide.Seek(0, soEnd);
  wide.WriteString(u"\U0001F600");
  EXPECT_EQ(u"ab\U0001F600", wide.DataString());
  wide.SetPosition(2);
  // The count is in bytes: 2 give one UTF-16 unit, and 100 is cut to the 4 left, a surrogate pair.
  EXPECT_EQ(u"b", wide.ReadString(2));
  EXPECT_EQ(u"\U0001F600", wide.ReadString(100));
  EXPECT_EQ(u"", wide.ReadString(1));
  EXPECT_EQ(8, wide.Bytes().size());
}

TEST(FileStream, CreateOpenAndErrorsNamingTheFile) {
  Testing::TempDir dir;
  const String name = dir.Text() + u"/data.bin";
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("abcdef", 6);
    EXPECT_EQ(6, f.Size());
    EXPECT_EQ(name, f.FileName());
  }
  {
    TFileStream f(name, fmOpenReadWrite | fmShareDenyNone);
    f.SetPosition(2);
    f.WriteBuffer("XY", 2);
    f.SetSize(5);
    // The write ended at 4; SetSize moves the position to the new size, here forward.
    EXPECT_EQ(5, f.Position());
  }
  EXPECT_EQ("abXYe", ReadFileBytes(dir.Path() / "data.bin"));
  {
    TFileStream f(name, fmOpenRead | fmShareDenyWrite);
    char buf[8] = {};
    EXPECT_EQ(5, f.Read(buf, 8));
    EXPECT_EQ(0, f.Write("z", 1));  // read-only: nothing written
    EXPECT_THROW(f.WriteBuffer("z", 1), EWriteError);
  }
  {
    TFileStream f(name, fmOpenWrite);
    f.Seek(0, soEnd);
    f.WriteBuffer("!", 1);
  }
  EXPECT_EQ("abXYe!", ReadFileBytes(dir.Path() / "data.bin"));

  // The folder sub is never made: the path is tidied as text, and the message shows the tidied
  // name.
  const String missing = dir.Text() + u"/sub/../none.txt";
  EXPECT_EQ(u"Cannot open file \"" + dir.Text() + u"/none.txt\". No such file or directory",
            MessageOf<EFOpenError>([&] { TFileStream f(missing, fmOpenRead); }));
  EXPECT_EQ(u"Cannot create file \"" + dir.Text() + u"/nofolder/x.txt\". No such file or directory",
            MessageOf<EFCreateError>([&] { TFileStream f(dir.Text() + u"/nofolder/x.txt", fmCreate); }));
  // The system lets a folder be opened for reading, so the stream has to refuse it itself.
  EXPECT_EQ(u"Cannot open file \"" + dir.Text() + u"\". Is a directory",
            MessageOf<EFOpenError>([&] { TFileStream f(dir.Text(), fmOpenRead); }));
  EXPECT_EQ(u"Cannot create file \"" + name + u"\". File exists",
            MessageOf<EFCreateError>([&] { TFileStream f(name, fmCreate | fmExclusive); }));
}

TEST(FileStream, PositionsBeyondFourGigabytes) {
  Testing::TempDir dir;
  TFileStream f(dir.Text() + u"/big.bin", fmCreate);
  // This is 5,368,709,127, more than 32 bits hold, so an offset cut to 32 bits would land
  // elsewhere.
  const Int64 far = (Int64(5) << 30) + 7;
  EXPECT_EQ(far, f.Seek(far, soBeginning));
  f.WriteBuffer("x", 1);
  EXPECT_EQ(far + 1, f.Size());
  EXPECT_EQ(far + 1, f.Position());
  f.SetSize(0);
  EXPECT_EQ(0, f.Size());
}

TEST(StringListFiles, EncodingsAndMarks) {
  Testing::TempDir dir;
  const auto path = dir.Path() / "list.txt";
  const String name = FromUTF8(path.string());

  TStringList list;
  list.AddStrings({u"a", u"\u00E9"});
  list.SaveToFile(name, TEncoding::UTF8());
  // The literal is split so that the letter a is not read as part of the hex escape before it.
  EXPECT_EQ("\xEF\xBB\xBF" "a\r\n\xC3\xA9\r\n", ReadFileBytes(path));
  list.SaveToFile(name, TEncoding::Unicode());
  // The zero bytes call for an explicit length: 2 for the mark and 12 for six UTF-16 units.
  EXPECT_EQ(std::string("\xFF\xFE" "a\0\r\0\n\0\xE9\0\r\0\n\0", 14), ReadFileBytes(path));
  list.SaveToFile(name);  // never loaded: the ANSI code page, which has no mark
  EXPECT_EQ("a\r\n\xE9\r\n", ReadFileBytes(path));

  // A mark decides the encoding. Without one, bytes that are valid UTF-8 are taken as UTF-8 and
  // others as ANSI, as the lone E9 shows. An empty file counts as UTF-8 without a mark.
  struct Case {
    std::string bytes;
    TStringDynArray items;
    TEncoding* encoding;
    bool bom;
  } cases[] = {
      {"\xEF\xBB\xBF" "x\ny", {u"x", u"y"}, TEncoding::UTF8(), true},
      {std::string("\xFE\xFF\0x\0\r\0y", 8), {u"x", u"y"}, TEncoding::BigEndianUnicode(), true},
      {"caf\xC3\xA9\r\n", {u"caf\u00E9"}, TEncoding::UTF8(), false},
      {"caf\xE9\r\n", {u"caf\u00E9"}, TEncoding::ANSI(), false},
      {"", {}, TEncoding::UTF8(), false},
  };
  for (const auto& c : cases) {
    WriteFileBytes(path, c.bytes);
    TStringList loaded;
    loaded.LoadFromFile(name);
    EXPECT_EQ(c.items, loaded.ToStringArray()) << c.bytes;
    EXPECT_EQ(c.encoding, loaded.Encoding()) << c.bytes;
    EXPECT_EQ(c.bom, loaded.WriteBOM()) << c.bytes;
  }

  // A file saved back without an encoding keeps the encoding and mark it was read with.
  WriteFileBytes(path, "caf\xC3\xA9\r\n");
  TStringList roundTrip;
  roundTrip.LoadFromFile(name);
  roundTrip.SaveToFile(name);
  EXPECT_EQ("caf\xC3\xA9\r\n", ReadFileBytes(path));

  // An explicit encoding decodes bytes that are not marked.
  WriteFileBytes(path, "caf\xC3\xA9");
  TStringList forced;
  forced.LoadFromFile(name, TEncoding::ANSI());
  EXPECT_EQ(u"caf\u00C3\u00A9", forced[0]);

  TStringList missing;
  EXPECT_THROW(missing.LoadFromFile(dir.Text() + u"/none"), EFOpenError);
}

TEST(StringListFiles, StreamFromItsPosition) {
  TStringStream s(u"skip|one\r\ntwo", TEncoding::UTF8());
  // The text "skip|" is five ASCII characters, so five bytes in UTF-8.
  s.SetPosition(5);
  TStringList list;
  list.LoadFromStream(&s);
  EXPECT_EQ((TStringDynArray{u"one", u"two"}), list.ToStringArray());
  TMemoryStream out;
  list.SaveToStream(&out, TEncoding::UTF8());
  // Both items take five bytes, three letters and a line end, the last one included.
  EXPECT_EQ(10, out.Size());  // read without a mark, so none is written
  list.SetWriteBOM(true);
  out.Clear();
  list.SaveToStream(&out, TEncoding::UTF8());
  EXPECT_EQ(3 + 10, out.Size());
}

}  // namespace
}  // namespace Kestrix
