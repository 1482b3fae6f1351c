/*
 * Checks reading and writing of INI files by comparing the exact bytes on disk. One class works on
 * the file at each call, so its writes show at once and its reads see changes made from outside.
 * The other keeps its content in memory until it is told to update, or until it is destroyed with
 * automatic saving on. The tests also cover what a write must preserve: the other lines, the
 * encoding, the permissions and, on failure, the whole old file.
 */
#include "RTL/IniFiles.h"

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "TestSupport.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;

using Testing::ReadFileBytes;
using Testing::WriteFileBytes;

// Each test gets a fixture of its own and so an empty folder, which lets a test count the files
// left in it.
class IniFiles : public ::testing::Test {
 protected:
  fs::path File() const { return tmp.Path() / "test.ini"; }
  String FileText() const { return FromUTF8(File().string()); }
  Testing::TempDir tmp;
};

TEST_F(IniFiles, ProfileReadsFollowTheWindowsRules) {
  // The content mixes line ends, including a lone carriage return after the first name, which has
  // to end the line just as the others do.
  WriteFileBytes(File(),
           "top=ignored\r\n"
           "[ Main ]\n"
           "; comment=not a key\n"
           "  Name =  spaced value  \r"
           "Quoted=\"  kept  \"\r\n"
           "Single='x'\n"
           "Empty=\n"
           "Bare\n"
           "Name=second wins never\n"
           "Num=0x1F\n"
           "Neg=-12\n"
           "[Other]\n"
           "Name=other\n");
  TIniFile ini(FileText());
  // Sections and keys match in any letter case, spaces around them are cut, and the first of two
  // equal keys wins.
  EXPECT_EQ(u"spaced value", ini.ReadString(u"main", u"NAME", u"d"));
  EXPECT_EQ(u"  kept  ", ini.ReadString(u"Main", u"Quoted", u"d"));
  EXPECT_EQ(u"x", ini.ReadString(u"Main", u"Single", u"d"));
  EXPECT_EQ(u"", ini.ReadString(u"Main", u"Empty", u"d"));
  EXPECT_EQ(u"", ini.ReadString(u"Main", u"Bare", u"d"));
  EXPECT_EQ(u"d", ini.ReadString(u"Main", u"; comment", u"d"));
  EXPECT_EQ(u"d", ini.ReadString(u"Main", u"top", u"d"));
  EXPECT_EQ(u"d", ini.ReadString(u"Missing", u"Name", u"d"));
  EXPECT_EQ(u"other", ini.ReadString(u"OTHER", u"name", u"d"));
  EXPECT_EQ(31, ini.ReadInteger(u"Main", u"Num", 0));
  EXPECT_EQ(-12, ini.ReadInteger(u"Main", u"Neg", 0));
  // Text that is not a number gives the caller's default, not zero.
  EXPECT_EQ(7, ini.ReadInteger(u"Main", u"Name", 7));
  EXPECT_TRUE(ini.SectionExists(u"other"));
  EXPECT_FALSE(ini.SectionExists(u"none"));
  EXPECT_TRUE(ini.ValueExists(u"Main", u"Empty"));
  EXPECT_FALSE(ini.ValueExists(u"Main", u"Nothing"));

  const String longValue(5000, u'v');
  WriteFileBytes(File(), "[S]\nLong=" + std::string(5000, 'v') + "\n");
  EXPECT_EQ(longValue, ini.ReadString(u"S", u"Long", u""));  // every read sees the file as it is now
}

TEST_F(IniFiles, ProfileWritesKeepTheRestOfTheFile) {
  WriteFileBytes(File(), "; head\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
  TIniFile ini(FileText());
  // The key takes the spelling of the call, so x=1 becomes X=10.
  ini.WriteString(u"a", u"X", u"10");    // replaces in place
  ini.WriteString(u"A", u"z", u"3");     // goes after the section's last entry
  ini.WriteString(u"C", u"k", u"\u00FCber");  // a new section at the end
  ini.WriteBool(u"B", u"flag", true);
  // The new entry of the first section lands before the blank line that closes it. The literal is
  // split after \xBC because the letters b and e are hex digits and would be read as part of the
  // escape.
  EXPECT_EQ("; head\r\n[A]\r\nX=10\r\nz=3\r\n\r\n[B]\r\ny=2\r\nflag=1\r\n[C]\r\nk=\xC3\xBC" "ber\r\n",
            ReadFileBytes(File()));
  ini.DeleteKey(u"B", u"Y");
  ini.EraseSection(u"a");
  // The blank line after the erased section goes with it, while the comment above the section
  // stays.
  EXPECT_EQ("; head\r\n[B]\r\nflag=1\r\n[C]\r\nk=\xC3\xBC" "ber\r\n", ReadFileBytes(File()));
  EXPECT_TRUE(ini.ReadBool(u"B", u"flag", false));

  // A new file is made; a folder that does not exist cannot be written to.
  TIniFile fresh(tmp.Text() + u"/new.ini");
  fresh.WriteInteger(u"S", u"n", 5);
  EXPECT_EQ("[S]\r\nn=5\r\n", ReadFileBytes(tmp.Path() / "new.ini"));
  TIniFile nowhere(tmp.Text() + u"/no/such/dir.ini");
  try {
    nowhere.WriteString(u"S", u"n", u"1");
    FAIL();
  } catch (const EIniFileException& e) {
    EXPECT_EQ(u"Unable to write to " + tmp.Text() + u"/no/such/dir.ini", e.Message());
  }
}

TEST_F(IniFiles, EncodingOfTheFileIsKept) {
  // The UTF-16 texts contain zero bytes, so their lengths are given: a 2-byte mark and five 2-byte
  // units make 12, and five more units make 22.
  struct Case {
    std::string before, after;
  } cases[] = {
      {"\xEF\xBB\xBF[S]\r\nk=\xC3\xA9\r\n", "\xEF\xBB\xBF[S]\r\nk=\xC3\xA9\r\nn=1\r\n"},
      {"[S]\r\nk=\xE9\r\n", "[S]\r\nk=\xE9\r\nn=1\r\n"},  // Windows-1252
      {std::string("\xFF\xFE[\0S\0]\0\r\0\n\0", 12), std::string("\xFF\xFE[\0S\0]\0\r\0\n\0n\0=\0" "1\0\r\0\n\0", 22)},
  };
  for (const auto& c : cases) {
    WriteFileBytes(File(), c.before);
    TIniFile ini(FileText());
    ini.WriteString(u"S", u"n", u"1");
    EXPECT_EQ(c.after, ReadFileBytes(File()));
  }
  WriteFileBytes(File(), "[S]\r\nk=\xE9\r\n");
  TIniFile(FileText()).WriteString(u"S", u"n", u"\u4E00");  // not in the ANSI code page: the file turns UTF-8
  // The old value is converted too, from E9 to C3 A9, and no mark is added at the front.
  EXPECT_EQ("[S]\r\nk=\xC3\xA9\r\nn=\xE4\xB8\x80\r\n", ReadFileBytes(File()));
}

TEST_F(IniFiles, FailedWriteLeavesTheOldFileWhole) {
  const std::string old = "[S]\r\nk=old\r\n";
  WriteFileBytes(File(), old);
  // A file-size limit makes the write stop part of the way through.
  signal(SIGXFSZ, SIG_IGN);
  // With the signal ignored, a write past the limit returns an error instead of ending the
  // process.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered, so it can be raised again without special rights. 4096 bytes
  // hold the old file but not the value of 100000 characters.
  small.rlim_cur = 4096;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  TIniFile ini(FileText());
  EXPECT_THROW(ini.WriteString(u"S", u"k", String(100000, u'n')), EIniFileException);
  // The limit applies to the whole process and has to be lifted before later tests write files.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(old, ReadFileBytes(File()));
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(tmp.Path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(1u, files);  // no temporary file left behind
}

TEST_F(IniFiles, MemoryFileWritesOnUpdate) {
  WriteFileBytes(File(), "[S]\r\nk= lead\r\n");
  // Access for the owner alone, so that a rewritten file with default permissions would be noticed
  // below.
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(File(), mode);
  {
    TMemIniFile ini(FileText());
    EXPECT_EQ(u" lead", ini.ReadString(u"s", u"K", u""));  // the memory file keeps the value as written
    ini.WriteString(u"S", u"n", u"1");
    EXPECT_EQ("[S]\r\nk= lead\r\n", ReadFileBytes(File()));
    ini.UpdateFile();
    EXPECT_EQ("[S]\r\nk= lead\r\nn=1\r\n", ReadFileBytes(File()));
    // Left pending on purpose: the object is destroyed without an update, and the check after the
    // block expects this key to be absent.
    ini.WriteString(u"S", u"m", u"2");
  }
  EXPECT_EQ("[S]\r\nk= lead\r\nn=1\r\n", ReadFileBytes(File()));  // no automatic saving
  EXPECT_EQ(mode, fs::status(File()).permissions() & fs::perms::all);
  {
    TMemIniFile ini(FileText());
    ini.SetAutoSave(true);
    // Nothing calls for an update here, so the empty file below can only come from the save at
    // destruction.
    ini.EraseSection(u"S");
  }
  EXPECT_EQ("", ReadFileBytes(File()));
}

}  // namespace
}  // namespace Kestrix
