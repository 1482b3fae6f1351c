/*
 * Checks two buffered file streams and a buffered text writer against real files in a temporary
 * directory. The tests push small, large or edge-crossing reads and writes through a buffer, then
 * compare the bytes on disk with an expected string built by hand. Because data may still sit in
 * the buffer, the disk is read only after the stream has left its block or been closed, flushed or
 * committed. The first stream buffers through one window, the second through pages, and the text
 * builder adds encoding, line ends and closing rules on top.
 */
#include <functional>

#include "Core/Classes/Kestrix.Core.Classes.BufferedFileStream.h"
#include "Core/Classes/Kestrix.Core.Classes.BufferedFileStreamRTL.h"
#include "Core/Classes/Kestrix.Core.Classes.BufferedTextFileBuilder.h"
#include "RTL/Encoding.h"
#include "RTL/SysUtils.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using Testing::ReadFileBytes;
using Testing::WriteFileBytes;

std::string Pattern(size_t n) {
  // The period of 23 shares no factor with the power-of-two buffer sizes, so data shifted by a
  // whole buffer shows up as a mismatch: offset 4096 holds the letter for 4096 % 23 = 2, not the
  // one at offset 0.
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + i % 23);
  return s;
}

class BufferedStreams : public ::testing::Test {
 protected:
  std::filesystem::path PathOf(const char* name) const { return FDir.Path() / name; }
  String NameOf(const char* name) const { return FromUTF8(PathOf(name).string()); }
  Testing::TempDir FDir;
};

// ---- TBufferedFileStream ------------------------------------------------------------------------------------

TEST_F(BufferedStreams, WindowOneByteWritesReadBack) {
  const std::string expected = Pattern(10000);
  {
    TBufferedFileStream f(NameOf("one.bin"), fmCreate, 4096);
    for (char c : expected) f.WriteBuffer(&c, 1);
    EXPECT_EQ(0, f.Seek(0, soBeginning));
    std::string back(10000, '\0');
    // Steps of 3 do not divide 4096, so the read at 4095 straddles that offset; the last read asks
    // for the single byte left at 9999.
    for (size_t i = 0; i < back.size(); i += 3)
      f.ReadBuffer(&back[i], static_cast<Int64>(std::min<size_t>(3, back.size() - i)));
    EXPECT_EQ(expected, back);
  }
  EXPECT_EQ(expected, ReadFileBytes(PathOf("one.bin")));
}

TEST_F(BufferedStreams, WindowWriteAcrossItsEndKeepsTheFileBehindIt) {
  const std::string original = Pattern(10000);
  WriteFileBytes(PathOf("cross.bin"), original);
  {
    TBufferedFileStream f(NameOf("cross.bin"), fmOpenReadWrite, 4096);
    // Ten bytes from 4090 put six before offset 4096 and four after it, so one write has to be
    // split over two window positions.
    f.Seek(4090, soBeginning);
    f.WriteBuffer("0123456789", 10);
    EXPECT_EQ(4100, f.Position());
    char c;
    // Byte 4100 was never written, so it must come from the file even though the bytes just before
    // it are new.
    f.ReadBuffer(&c, 1);
    EXPECT_EQ(original[4100], c);
  }
  std::string expected = original;
  expected.replace(4090, 10, "0123456789");
  EXPECT_EQ(expected, ReadFileBytes(PathOf("cross.bin")));
}

TEST_F(BufferedStreams, WindowNeverWritesStaleBytesBack) {
  WriteFileBytes(PathOf("stale.bin"), std::string(8192, 'a'));
  {
    TBufferedFileStream f(NameOf("stale.bin"), fmOpenReadWrite, 4096);
    const std::string big(8192, 'b');
    f.WriteBuffer(big.data(), 8192);  // straight to the file
    f.Seek(100, soBeginning);
    // The window must be filled from the file as it stands after the large write. Bytes kept from
    // before it would put 'a' back around the X.
    f.WriteBuffer("X", 1);
  }
  std::string expected(8192, 'b');
  expected[100] = 'X';
  EXPECT_EQ(expected, ReadFileBytes(PathOf("stale.bin")));
}

TEST_F(BufferedStreams, WindowLargeTransfersSeeBufferedBytes) {
  TBufferedFileStream f(NameOf("large.bin"), fmCreate, 1024);
  f.WriteBuffer("xyz", 3);
  const std::string big = Pattern(2000);
  // The three bytes before are still small enough to be buffered, so the large write has to land
  // behind them, at offset 3.
  f.WriteBuffer(big.data(), 2000);
  EXPECT_EQ(2003, f.Seek(0, soEnd));
  f.SetPosition(0);
  std::string back(2003, '\0');
  f.ReadBuffer(back.data(), 2003);  // larger than the window: read from the file
  EXPECT_EQ("xyz" + big, back);
  // The stream is still open when the file is compared, so buffered bytes must be pushed out
  // first.
  f.FlushBuffer();
  EXPECT_EQ("xyz" + big, ReadFileBytes(PathOf("large.bin")));
}

TEST_F(BufferedStreams, WindowSizeChangeIntoTheWindow) {
  {
    TBufferedFileStream f(NameOf("cut.bin"), fmCreate, 4096);
    const std::string data = Pattern(100);
    f.WriteBuffer(data.data(), 100);
    // The cut falls inside data that may still be buffered. Bytes 50 to 99 must not reach the file
    // later, and the next write at the end goes to offset 50.
    f.SetSize(50);
    EXPECT_EQ(50, f.Size());
    f.Seek(0, soEnd);
    f.WriteBuffer("!", 1);
  }
  EXPECT_EQ(Pattern(50) + "!", ReadFileBytes(PathOf("cut.bin")));
}

TEST_F(BufferedStreams, WindowOpenFailureNamesTheFile) {
  EXPECT_THROW(TBufferedFileStream(NameOf("missing.bin"), fmOpenRead, 4096), EFOpenError);
}

// ---- TpsBufferedHandleStream --------------------------------------------------------------------------------

TEST_F(BufferedStreams, PageSizes) {
  // A request is rounded up to a multiple of 1024 and kept within 1024 to 32768: 3000 gives 3072,
  // 31745 gives 32768, 0 gives 1024.
  struct Case {
    Integer request, page;
  } cases[] = {{40000, 32768}, {3000, 3072}, {1024, 1024}, {1, 1024}, {31744, 31744}, {31745, 32768}, {0, 1024}};
  TFileStream file(NameOf("pages.bin"), fmCreate);
  for (const auto& c : cases) EXPECT_EQ(c.page, TpsBufferedHandleStream(file.Handle(), c.request).PageSize());
}

TEST_F(BufferedStreams, PageWritesAndReadsAcrossPageEdges) {
  const std::string expected = Pattern(10000);
  {
    TpsBufferedFileStream f(NameOf("paged.bin"), fmCreate, 1024);
    EXPECT_EQ(NameOf("paged.bin"), f.FileName());
    for (char c : expected) ASSERT_EQ(1, f.Write(&c, 1));
    // 10000 bytes are nine full pages and 784 bytes of a tenth; the size must count that
    // unfinished page too.
    EXPECT_EQ(10000, f.Size());
    f.Seek(0, soBeginning);
    std::string back(10000, '\0');
    for (size_t i = 0; i < back.size(); i += 7)
      f.ReadBuffer(&back[i], static_cast<Int64>(std::min<size_t>(7, back.size() - i)));
    EXPECT_EQ(expected, back);
    char c;
    // At the end of the stream Read reports 0 bytes instead of raising.
    EXPECT_EQ(0, f.Read(&c, 1));
    // A read that spans three pages in one call.
    f.Seek(1000, soBeginning);
    // Bytes 1000 to 3099 take the last 24 of page 0, all of pages 1 and 2, and the first 28 of
    // page 3.
    std::string span(2100, '\0');
    f.ReadBuffer(span.data(), 2100);
    EXPECT_EQ(expected.substr(1000, 2100), span);
  }
  EXPECT_EQ(expected, ReadFileBytes(PathOf("paged.bin")));
}

TEST_F(BufferedStreams, PagePartialWriteKeepsTheFilesOtherBytes) {
  WriteFileBytes(PathOf("partial.bin"), std::string(5000, 'a'));
  {
    TFileStream file(NameOf("partial.bin"), fmOpenReadWrite);
    // Declared after the file whose handle it uses, so it is destroyed first, while that handle is
    // still open.
    TpsBufferedHandleStream f(file.Handle(), 1024);
    f.SetMustFlush(true);
    EXPECT_EQ(5000, f.Size());
    f.Seek(1500, soBeginning);
    f.WriteBuffer("XYZ", 3);
    f.Seek(-2, soEnd);
    f.WriteBuffer("end!", 4);  // grows the stream by two bytes
    EXPECT_EQ(5002, f.Size());
    f.Commit();
  }
  std::string expected(5000, 'a');
  expected.replace(1500, 3, "XYZ");
  expected.replace(4998, 2, "end!");
  EXPECT_EQ(expected, ReadFileBytes(PathOf("partial.bin")));
}

TEST_F(BufferedStreams, PageSeekBeyondTheSizeRaises) {
  TpsBufferedFileStream f(NameOf("seek.bin"), fmCreate, 1024);
  f.WriteBuffer("abc", 3);
  EXPECT_EQ(3, f.Seek(0, soEnd));
  // The end itself, 3, is a valid position; one past it, a negative one and 3 + 1 are refused, and
  // a refused seek leaves the position alone.
  EXPECT_THROW(f.Seek(4, soBeginning), EOSError);
  EXPECT_THROW(f.Seek(-1, soBeginning), EOSError);
  EXPECT_THROW(f.Seek(1, soCurrent), EOSError);
  EXPECT_EQ(3, f.Position());
}

TEST_F(BufferedStreams, PageSetSizeDropsBytesCutOff) {
  {
    TpsBufferedFileStream f(NameOf("shrink.bin"), fmCreate, 1024);
    const std::string data = Pattern(3000);
    f.WriteBuffer(data.data(), 3000);
    // The position was 3000 and is pulled back to the new end.
    f.SetSize(100);
    EXPECT_EQ(100, f.Position());
    EXPECT_EQ(100, f.Size());
    // Growing again must not bring the old pattern back: offsets 100 to 1998 read as 1899 zeros
    // before the z.
    f.SetSize(2000);  // grows with zeros
    f.Seek(1999, soBeginning);
    f.WriteBuffer("z", 1);
  }
  EXPECT_EQ(Pattern(100) + std::string(1899, '\0') + "z", ReadFileBytes(PathOf("shrink.bin")));
}

TEST_F(BufferedStreams, PageFileOpenErrors) {
  EXPECT_THROW(TpsBufferedFileStream(NameOf("none.bin"), fmOpenRead, 1024), EFOpenError);
}

// ---- Text-file builder --------------------------------------------------------------------------------------

TEST_F(BufferedStreams, BuilderMarkAndEmptiness) {
  auto builder = CreateBufferedTextFileBuilder(NameOf("u.txt"), fmCreate, 4096, false, TEncoding::UTF8());
  EXPECT_TRUE(builder->IsEmpty());
  // The three bytes are the UTF-8 mark, which does not count as content.
  EXPECT_EQ(3, builder->GetPosition());
  builder->WriteLine(u"caf\u00E9");
  EXPECT_FALSE(builder->IsEmpty());
  builder->WriteChar(u'\xD83D');  // a pair written one half at a time is still one character
  builder->WriteChar(u'\xDE00');
  builder->Close();
  EXPECT_EQ("\xEF\xBB\xBF" "caf\xC3\xA9\r\n\xF0\x9F\x98\x80", ReadFileBytes(PathOf("u.txt")));
  // 3 for the mark, 5 for the word with its two-byte é, 2 for the line end and 4 for the pair; the
  // size stays available after closing.
  EXPECT_EQ(14, builder->GetSize());
  EXPECT_EQ(NameOf("u.txt"), builder->GetFileName());

  // With no encoding given there is no mark, and each of the two characters becomes one byte.
  auto ansi = CreateBufferedTextFileBuilder(NameOf("a.txt"), fmCreate, 4096, false, nullptr);
  EXPECT_TRUE(ansi->IsEmpty());
  ansi->Write(u"\u00E9\u20AC");
  ansi->Flush();
  EXPECT_EQ(2, ansi->GetSize());
  EXPECT_EQ("\xE9\x80", ReadFileBytes(PathOf("a.txt")));
}

TEST_F(BufferedStreams, BuilderAfterClose) {
  auto builder = CreateBufferedTextFileBuilder(NameOf("c.txt"), fmCreate, 16, false, TEncoding::Unicode());
  builder->Write(u"abc");
  builder->Close();
  builder->Close();
  builder->Flush();
  // A two-byte mark and three two-byte characters; the repeated Close and the late Flush change
  // nothing.
  EXPECT_EQ(8, builder->GetSize());
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { builder->GetPosition(); }, [&] { builder->SetPosition(0); }, [&] { builder->IsEmpty(); },
           [&] { builder->Write(u"x"); }}) {
    try {
      call();
      ADD_FAILURE() << "nothing raised";
    } catch (const Exception& e) {
      EXPECT_EQ(u"File is Closed!", e.Message());
    }
  }
}

TEST_F(BufferedStreams, BuilderLongExportThroughSmallWindow) {
  std::string expected;
  {
    auto builder = CreateBufferedTextFileBuilder(NameOf("log.txt"), fmCreate, 256, false, TEncoding::ANSI());
    for (int i = 0; i < 1000; ++i) {
      builder->WriteLine(u"line " + IntToStr(i));
      expected += "line " + std::to_string(i) + "\r\n";
    }
    // Asked while the builder is open, so the count must include text not yet written out.
    EXPECT_EQ(static_cast<Int64>(expected.size()), builder->GetSize());
  }
  EXPECT_EQ(expected, ReadFileBytes(PathOf("log.txt")));
}

TEST_F(BufferedStreams, BuilderDeleteOnClose) {
  {
    auto builder = CreateBufferedTextFileBuilder(NameOf("tmp.txt"), fmCreate, 4096, true, nullptr);
    builder->Write(u"gone");
    builder->Close();
    // Close alone keeps the file; it goes when the builder is destroyed at the end of the block.
    EXPECT_TRUE(std::filesystem::exists(PathOf("tmp.txt")));
  }
  EXPECT_FALSE(std::filesystem::exists(PathOf("tmp.txt")));
}

}  // namespace
}  // namespace Kestrix
