/*
 * Covers encoding detection, file checksums, temporary names and the comparison of paths without
 * their extension. The checksum and naming tests create real files in a temporary folder of their
 * own, to which the fixture points TMPDIR.
 */
#include "Core/Utils/Kestrix.Core.Utils.Files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "RTL/SysUtils.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;

// The result is 0 for pure ASCII, 1 for well-formed multi-byte sequences and 2 as soon as one is
// broken, even after good ones. The literal before "cd" is split because a hex escape would
// otherwise take in the c and d as further digits.
TEST(ByteInfo, DetectUTF8Encoding) {
  struct Case {
    std::string bytes;
    Integer expected;
  } cases[] = {
      {"", 0},
      {"plain ascii\r\n", 0},
      {"\xC3\xBC", 1},                 // u with diaeresis
      {"ab\xC3\xBC" "cd", 1},
      {"\xE0\xA0\x80", 1},
      {"\xE0\x9F\x80", 2},             // E0 wants A0-BF next
      {"\xED\xA0\x80", 1},             // an encoded surrogate passes
      {"\xF0\x90\x80\x80", 1},
      {"\xF0\x8F\x80\x80", 2},
      {"\xF4\x8F\xBF\xBF", 1},
      {"\xF4\x90\x80\x80", 2},
      {"\xF3\xBF\xBF\xBF", 1},
      {"\xFC", 2},                     // a lone Windows-1252 byte
      {"\xC0\x80", 2},
      {"\xC3", 2},                     // cut off by the end
      {"\xE1\x80", 2},
      {"\xC3\xBC\xFC", 2},
  };
  for (const auto& c : cases) {
    const TBytes b(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(c.expected, TByteInfo::DetectUTF8Encoding(b)) << testing::PrintToString(c.bytes);
  }
}

class FileInfo : public ::testing::Test {
 protected:
  // Calls that name no folder then create their files in tmp, where the tests can predict the full
  // path.
  void SetUp() override { env.Set("TMPDIR", tmp.Str()); }
  Testing::TempDir tmp;
  // Declared after tmp and therefore destroyed first, while the folder still exists.
  Testing::TScopedEnv env;
};

TEST_F(FileInfo, CrcOfTheFileBytes) {
  std::ofstream(tmp.Path() / "abc", std::ios::binary) << "abc";
  std::ofstream(tmp.Path() / "empty", std::ios::binary);
  std::ofstream(tmp.Path() / "long", std::ios::binary) << std::string(1000, 'a');  // several blocks
  EXPECT_EQ(u"$352441C2", TFileInfo::GetFileCRC(tmp.Text() + u"/abc"));
  EXPECT_EQ(u"$00000000", TFileInfo::GetFileCRC(tmp.Text() + u"/empty"));
  EXPECT_EQ(u"$9A38DA03", TFileInfo::GetFileCRC(tmp.Text() + u"/long"));
  // Sixteen bytes a step, blocks of three lanes and reads of a mebibyte: lengths that leave each kind of tail
  // and cross a read, against the bit-by-bit definition.
  std::string bytes;
  for (size_t i = 0; i < (1u << 20) + 13; ++i) bytes += static_cast<char>((i * 7919u) >> 3);
  // 12288 is three lanes of 4096 bytes, tried with one byte less and one more. 24581 is two such
  // blocks and 5 bytes, and the last length runs 13 bytes past a mebibyte.
  const size_t lengths[] = {1, 7, 15, 16, 17, 255, 12287, 12288, 12289, 24581, size_t{1} << 20, bytes.size()};
  for (size_t length : lengths) {
    // Plain CRC-32: start with all bits set, shift right, and apply the polynomial whenever a 1
    // drops out. The final inversion follows in the comparison.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
      crc ^= static_cast<Byte>(bytes[i]);
      for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // it is read.
    std::ofstream(tmp.Path() / "pattern", std::ios::binary) << bytes.substr(0, length);
    EXPECT_EQ(u"$" + IntToHex(static_cast<Int64>(crc ^ 0xFFFFFFFFu), 8), TFileInfo::GetFileCRC(tmp.Text() + u"/pattern"))
        << length;
  }
  try {
    TFileInfo::GetFileCRC(tmp.Text() + u"/missing");
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(u"File not found", e.Message());
  }
}

TEST_F(FileInfo, TemporaryAndUniqueFiles) {
  // Only the first three characters of the prefix are used, as the check for "/lum" and the length
  // below show.
  const String a = TFileInfo::GetTemporaryFileName(u"lumaX");
  const String b = TFileInfo::GetTemporaryFileName(u"lum", tmp.Text() + u"/");
  ASSERT_NE(u"", a);
  EXPECT_NE(a, b);
  EXPECT_EQ(0u, a.find(tmp.Text() + u"/lum"));
  EXPECT_EQ(tmp.Text().size() + 12, a.size());  // "/" + "lum" + four digits + ".tmp"
  EXPECT_TRUE(EndsStr(u".tmp", b));
  EXPECT_TRUE(fs::is_regular_file(fs::path(ToUTF8(a))));
  EXPECT_EQ(0u, fs::file_size(fs::path(ToUTF8(a))));
  // A missing folder gives an empty name and no exception, so callers have to test for it.
  EXPECT_EQ(u"", TFileInfo::GetTemporaryFileName(u"x", tmp.Text() + u"/missing"));

  EXPECT_EQ(tmp.Text() + u"/run.log", TFileInfo::GetUniqueTempFile(u"run", u".log"));
  // The same request gets another name because the first call already created run.log.
  EXPECT_EQ(tmp.Text() + u"/run1.log", TFileInfo::GetUniqueTempFile(u"run", u".log"));
  fs::create_directory(tmp.Path() / "run2.log");  // any kind of entry takes the name
  EXPECT_EQ(tmp.Text() + u"/run3.log", TFileInfo::GetUniqueTempFile(u"run", u".log"));
  EXPECT_EQ(u"", TFileInfo::GetUniqueTempFile(u"no/such/", u".log"));
}

TEST(FileNames, SameExceptExtension) {
  struct Case {
    String a, b;
    bool same;
  } cases[] = {
      {u"C:\\Dir\\Project.lmp5", u"c:\\dir\\project.lmpInf", true},
      {u"/dir/project.lmp5", u"/DIR/Project", true},
      {u"/dir/project.a.b", u"/dir/project.a.c", true},
      {u"/dir/project.a.b", u"/dir/project.c", false},
      {u"/dir.x/file", u"/dir.y/file", false},
      {u"/d\u00C9/f.txt", u"/d\u00E9/f.log", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.same, TFileInfo::IsFileSameExceptExt(c.a, c.b)) << StringToUTF8(c.a) << " ~ " << StringToUTF8(c.b);
}

}  // namespace
}  // namespace Kestrix
