/*
 * Exercises the registry calls, which keep a root key in a database file of its own, against
 * stores in temporary folders. The fixture points two environment variables at those folders, so a
 * test begins without a store and its first write creates one. Tests write through the RegSet
 * functions and then read, enumerate or delete through the matching calls, going to TRegistryStore
 * directly for the file name, the raw bytes or a bare key. The last three cover a store written by
 * two processes, one removed or replaced while open, and one overwritten with junk.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

class MiniReg : public ::testing::Test {
 protected:
  void SetUp() override { FEnv.Set("LUMACRON_APPDATA", FUser.Str()).Set("LUMACRON_COMMON_APPDATA", FCommon.Str()); }
  // Members are destroyed in reverse order, so FEnv goes before the folders its variables point
  // to. Keep it declared last.
  Testing::TempDir FUser, FCommon;
  Testing::TScopedEnv FEnv;
};

TEST_F(MiniReg, StoreIsCreatedByTheFirstWriteUnderTheMatchingFolder) {
  String s;
  // Reading before any write must fail without leaving a file behind, which the next check
  // confirms.
  EXPECT_FALSE(RegGetString(HKEY_CURRENT_USER, u"Software\\Lumacron\\Name", s));
  EXPECT_FALSE(std::filesystem::exists(ToUTF8(TRegistryStore::DatabaseFile(HKEY_CURRENT_USER))));
  // A path is split at its last backslash into key and value name, and RegKeyExists looks at the
  // key part alone. "Name" has an empty key part and so asks for the root, while "Software\" asks
  // for the key Software.
  EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, u"Name"));  // the root key itself
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, u"Software\\"));

  // The same path goes to both roots with different texts, so a mix-up of the two files would show
  // in the reads below.
  ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, u"Software\\Lumacron\\Name", u"user"));
  ASSERT_TRUE(RegSetString(HKEY_LOCAL_MACHINE, u"Software\\Lumacron\\Name", u"machine"));
  EXPECT_EQ(FUser.Text() + u"/Lumacron/Registry/HKEY_CURRENT_USER.db",
            TRegistryStore::DatabaseFile(HKEY_CURRENT_USER));
  EXPECT_EQ(FCommon.Text() + u"/Lumacron/Registry/HKEY_LOCAL_MACHINE.db",
            TRegistryStore::DatabaseFile(HKEY_LOCAL_MACHINE));
  EXPECT_TRUE(std::filesystem::exists(ToUTF8(TRegistryStore::DatabaseFile(HKEY_CURRENT_USER))));
  EXPECT_TRUE(RegGetString(HKEY_CURRENT_USER, u"Software\\Lumacron\\Name", s));
  EXPECT_EQ(u"user", s);
  EXPECT_TRUE(RegGetString(HKEY_LOCAL_MACHINE, u"Software\\Lumacron\\Name", s));
  EXPECT_EQ(u"machine", s);
  // A handle that is not a known root makes the write return false rather than raise.
  EXPECT_FALSE(RegSetString(static_cast<HKEY>(42), u"x", u"y"));
}

TEST_F(MiniReg, ValueTypes) {
  const HKEY k = HKEY_CURRENT_USER;
  ASSERT_TRUE(RegSetString(k, u"T\\sz", u"text \u00e4\u20ac"));
  ASSERT_TRUE(RegSetExpandString(k, u"T\\expand", u"%HOME%\\x"));
  // The explicit length is needed because a plain literal would end at the embedded NUL.
  ASSERT_TRUE(RegSetMultiString(k, u"T\\multi", String(u"a\0b", 3)));
  ASSERT_TRUE(RegSetDWORD(k, u"T\\dword", 0xDEADBEEFu));
  ASSERT_TRUE(RegSetString(k, u"rootvalue", u"at the root"));

  String s;
  Cardinal d = 0, type = 99;
  EXPECT_TRUE(RegGetString(k, u"T\\sz", s));
  EXPECT_EQ(u"text \u00e4\u20ac", s);
  EXPECT_TRUE(RegGetExpandString(k, u"T\\expand", s));
  EXPECT_EQ(u"%HOME%\\x", s);  // not expanded
  EXPECT_TRUE(RegGetMultiString(k, u"T\\multi", s));
  // Three characters were written and four come back: the list is read with a NUL after its last
  // entry too.
  EXPECT_EQ(String(u"a\0b\0", 4), s);
  EXPECT_TRUE(RegGetDWORD(k, u"T\\dword", d));
  EXPECT_EQ(0xDEADBEEFu, d);
  EXPECT_TRUE(RegGetString(k, u"rootvalue", s));
  EXPECT_EQ(u"at the root", s);

  const std::pair<const char16_t*, Cardinal> types[] = {
      {u"T\\sz", REG_SZ}, {u"T\\expand", REG_EXPAND_SZ}, {u"T\\multi", REG_MULTI_SZ}, {u"T\\dword", REG_DWORD}};
  for (const auto& [path, expected] : types) {
    EXPECT_TRUE(RegGetValueType(k, path, type));
    EXPECT_EQ(expected, type) << StringToUTF8(path);
  }
  EXPECT_FALSE(RegGetValueType(k, u"T\\none", type));
  // A failed lookup also resets the type. The variable still held REG_DWORD from the loop, so the
  // zero can only come from this call.
  EXPECT_EQ(0u, type);

  // A value of another type does not read.
  EXPECT_FALSE(RegGetString(k, u"T\\dword", s));
  EXPECT_FALSE(RegGetString(k, u"T\\expand", s));
  EXPECT_FALSE(RegGetDWORD(k, u"T\\sz", d));
  EXPECT_FALSE(RegGetExpandString(k, u"T\\sz", s));
  EXPECT_FALSE(RegGetMultiString(k, u"T\\sz", s));

  // The stored bytes are the registry's: UTF-16 with the terminating NUL, DWORD little-endian.
  TBytes data;
  // ReadValue takes key and value name separately and skips the type check, which gives access to
  // the raw bytes.
  EXPECT_TRUE(TRegistryStore::ReadValue(k, u"T", u"sz", type, data));
  // The text has 7 UTF-16 units, "text " plus two more, and the NUL makes 8, so 8 * 2 = 16 bytes.
  EXPECT_EQ(16u, data.size());
  EXPECT_TRUE(TRegistryStore::ReadValue(k, u"T", u"dword", type, data));
  EXPECT_EQ((TBytes{0xEF, 0xBE, 0xAD, 0xDE}), data);

  // A string read stops at its first NUL; writing again replaces value and type.
  ASSERT_TRUE(RegSetString(k, u"T\\sz", String(u"ab\0cd", 5)));
  EXPECT_TRUE(RegGetString(k, u"T\\sz", s));
  EXPECT_EQ(u"ab", s);
  ASSERT_TRUE(RegSetDWORD(k, u"T\\sz", 7));
  EXPECT_TRUE(RegGetDWORD(k, u"T\\sz", d));
  EXPECT_EQ(7u, d);
}

TEST_F(MiniReg, KeysAndNamesIgnoreCase) {
  const HKEY k = HKEY_CURRENT_USER;
  // The key contains a non-ASCII letter on purpose: folding only A-Z would miss it in the lookups
  // below.
  ASSERT_TRUE(RegSetString(k, u"Software\\\u00c4rger\\Value", u"1"));
  String s;
  EXPECT_TRUE(RegGetString(k, u"SOFTWARE\\\u00e4RGER\\VALUE", s));
  EXPECT_EQ(u"1", s);
  ASSERT_TRUE(RegSetString(k, u"software\\\u00e4rger\\VALUE", u"2"));
  EXPECT_TRUE(RegEnumValues(k, u"Software\\\u00c4rger", s));
  EXPECT_EQ(u"VALUE", s);  // one value, with the latest spelling
  EXPECT_TRUE(RegEnumKeys(k, u"Software", s));
  EXPECT_EQ(u"\u00c4rger", s);  // the key keeps its first spelling
  EXPECT_TRUE(RegValueExists(k, u"software\\\u00c4RGER\\value"));
  EXPECT_TRUE(RegKeyExists(k, u"SOFTWARE\\\u00e4rger\\"));
}

TEST_F(MiniReg, SubkeysEnumerationAndDeletion) {
  const HKEY k = HKEY_CURRENT_USER;
  // These writes matter for the keys they create on the way. The mixed capitals and the unsorted
  // order give the enumeration something to put right.
  ASSERT_TRUE(RegSetString(k, u"App\\Zeta\\v", u""));
  ASSERT_TRUE(RegSetString(k, u"App\\alpha\\v", u""));
  ASSERT_TRUE(RegSetString(k, u"App\\Beta\\Deep\\v", u""));
  ASSERT_TRUE(RegSetDWORD(k, u"App\\second", 2));
  ASSERT_TRUE(RegSetDWORD(k, u"App\\first", 1));
  // Writing an existing value again must not move it to the end of the enumeration.
  ASSERT_TRUE(RegSetDWORD(k, u"App\\second", 3));

  String names;
  EXPECT_TRUE(RegEnumKeys(k, u"App", names));
  // Subkeys come sorted without regard to case; by character code "Beta" would precede "alpha".
  EXPECT_EQ(u"alpha\r\nBeta\r\nZeta", names);
  EXPECT_TRUE(RegEnumValues(k, u"App", names));
  EXPECT_EQ(u"second\r\nfirst", names);  // the order they were first written
  EXPECT_TRUE(RegEnumValues(k, u"App\\alpha", names));
  EXPECT_EQ(u"v", names);
  // A missing key gives false, whereas an existing key without subkeys gives true and an empty
  // list.
  EXPECT_FALSE(RegEnumKeys(k, u"Nothing", names));
  EXPECT_TRUE(RegEnumKeys(k, u"App\\Zeta", names));
  EXPECT_EQ(u"", names);

  EXPECT_TRUE(RegKeyExists(k, u"App\\Beta\\"));
  EXPECT_TRUE(RegKeyExists(k, u"App\\Beta\\Deep\\v"));
  EXPECT_FALSE(RegKeyExists(k, u"App\\Gamma\\"));

  // Deletion does not recurse, so a tree has to be removed from its deepest key upwards, as the
  // next two calls do.
  EXPECT_FALSE(RegDelKey(k, u"App\\Beta"));  // has a subkey
  EXPECT_TRUE(RegDelKey(k, u"App\\Beta\\Deep"));
  EXPECT_TRUE(RegDelKey(k, u"App\\Beta"));
  EXPECT_FALSE(RegKeyExists(k, u"App\\Beta\\"));
  EXPECT_FALSE(RegDelKey(k, u"App\\Beta"));

  EXPECT_TRUE(RegDelValue(k, u"App\\first"));
  EXPECT_FALSE(RegDelValue(k, u"App\\first"));
  EXPECT_FALSE(RegValueExists(k, u"App\\first"));
  EXPECT_TRUE(RegEnumValues(k, u"App", names));
  EXPECT_EQ(u"second", names);

  // A deleted key takes its values with it; a new key of that name starts empty.
  EXPECT_TRUE(RegDelKey(k, u"App\\alpha"));
  // CreateKey makes a key without any value. Had the old value "v" survived the deletion, it would
  // show up in this list.
  ASSERT_TRUE(TRegistryStore::CreateKey(k, u"App\\Alpha"));
  EXPECT_TRUE(RegEnumValues(k, u"App\\Alpha", names));
  EXPECT_EQ(u"", names);
}

TEST_F(MiniReg, TwoWritingProcessesLoseNothing) {
  constexpr int cValues = 150;
  // The store is open in this process before the fork: each child must use a connection of its own.
  ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, u"Shared\\Parent", u"before"));
  pid_t children[2];
  for (int w = 0; w < 2; ++w) {
    // Both children start from the same open store and then write at the same time, into one
    // common key and into a subkey each.
    children[w] = ::fork();
    ASSERT_GE(children[w], 0);
    if (children[w] == 0) {
      // A child collects its failures in ok and reports them through the exit code. It leaves by
      // _exit so that neither the fixture's destructors nor the rest of the test run happen a
      // second time in the child.
      bool ok = true;
      for (int i = 0; i < cValues; ++i) {
        ok &= RegSetDWORD(HKEY_CURRENT_USER, u"Shared\\w" + IntToStr(w) + u"_" + IntToStr(i), static_cast<Cardinal>(i));
        ok &= RegSetString(HKEY_CURRENT_USER, u"Shared\\Writer" + IntToStr(w) + u"\\last", IntToStr(i));
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  // Both children must have ended before the parent counts, or values still being written would
  // look lost.
  for (pid_t c : children) {
    int status = 0;
    ::waitpid(c, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  String names;
  ASSERT_TRUE(RegEnumValues(HKEY_CURRENT_USER, u"Shared", names));
  size_t count = 0;
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < cValues; ++i) {
      Cardinal v = 0;
      // A value counts only if it exists and holds its own index, so a lost write and a mixed-up
      // one both lower the total from 2 * 150 = 300.
      if (RegGetDWORD(HKEY_CURRENT_USER, u"Shared\\w" + IntToStr(w) + u"_" + IntToStr(i), v) &&
          v == static_cast<Cardinal>(i))
        ++count;
    }
  EXPECT_EQ(2u * cValues, count);
  EXPECT_TRUE(RegEnumKeys(HKEY_CURRENT_USER, u"Shared", names));
  EXPECT_EQ(u"Writer0\r\nWriter1", names);
  String s;
  EXPECT_TRUE(RegGetString(HKEY_CURRENT_USER, u"Shared\\Parent", s));
  EXPECT_EQ(u"before", s);
}

TEST_F(MiniReg, AStoreRemovedOrReplacedMeanwhileIsOpenedAgain) {
  const std::string file = ToUTF8(TRegistryStore::DatabaseFile(HKEY_CURRENT_USER));
  ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, u"K\\first", u"1"));
  // The folder disappears while this process still has the store open. On Linux an open file
  // outlives its name, so a connection that was simply kept would still find the value.
  std::filesystem::remove_all(FUser.Path());
  String s;
  EXPECT_FALSE(RegGetString(HKEY_CURRENT_USER, u"K\\first", s));
  ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, u"K\\second", u"2"));
  EXPECT_TRUE(std::filesystem::exists(file));  // the write went to a new file, not to the removed one

  // Another store put in its place is the one read from then.
  const std::string saved = file + ".saved";
  // The copy is taken between two writes: it holds "second" but not "third". That difference tells
  // below which file is being read.
  std::filesystem::copy_file(file, saved);
  ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, u"K\\third", u"3"));
  // The rename puts a different file under the same name, with no gap in which the name is
  // missing.
  std::filesystem::rename(saved, file);
  EXPECT_TRUE(RegGetString(HKEY_CURRENT_USER, u"K\\second", s));
  EXPECT_FALSE(RegGetString(HKEY_CURRENT_USER, u"K\\third", s));
}

TEST_F(MiniReg, ADamagedStoreRaisesNamingItsFile) {
  const String file = TRegistryStore::DatabaseFile(HKEY_CURRENT_USER);
  ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, u"K\\v", u"1"));  // the store is open when it gets damaged
  // The junk also covers the file header, so SQLite no longer recognises a database and every call
  // has to report that.
  Testing::WriteFileBytes(ToUTF8(file), std::string(8192, 'x'));
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"read", [] { String s; RegGetString(HKEY_CURRENT_USER, u"K\\v", s); }},
      {"write", [] { RegSetString(HKEY_CURRENT_USER, u"K\\v", u"2"); }},
      {"key", [] { RegKeyExists(HKEY_CURRENT_USER, u"K\\"); }},
      {"names", [] { String s; RegEnumValues(HKEY_CURRENT_USER, u"K", s); }},
      {"delete", [] { RegDelValue(HKEY_CURRENT_USER, u"K\\v"); }},
  };
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    try {
      call();
      // This records a failure without throwing or returning, so the remaining calls are still
      // tried.
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(u"The registry database is damaged: file is not a database (database \"" + file + u"\")", e.Message());
    }
  }
  // Not forever: once the file is dealt with, the store works again.
  std::filesystem::remove(ToUTF8(file));
  EXPECT_TRUE(RegSetString(HKEY_CURRENT_USER, u"K\\v", u"3"));
  String s;
  EXPECT_TRUE(RegGetString(HKEY_CURRENT_USER, u"K\\v", s));
  EXPECT_EQ(u"3", s);
}

}  // namespace
}  // namespace Kestrix
