// The class library's registry accessor over a temporary registry store: typed reads and their errors, keys
// opened with and without creation, tree deletion that is all or nothing, and a store that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"
#include "RTL/Classes.h"
#include "RTL/Registry.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

class RegistryAccessor : public ::testing::Test {
 protected:
  void SetUp() override { FEnv.Set("LUMACRON_APPDATA", FUser.Str()).Set("LUMACRON_COMMON_APPDATA", FCommon.Str()); }
  Testing::TempDir FUser, FCommon;
  Testing::TScopedEnv FEnv;
};

String RegistryReadError(const std::function<void()>& read) {
  try {
    read();
  } catch (const ERegistryException& e) {
    return e.Message();
  }
  return u"(no error)";
}

TEST_F(RegistryAccessor, ReadsByTypeAndNamesTheValueInItsErrors) {
  ASSERT_TRUE(RegSetString(HKEY_LOCAL_MACHINE, u"Software\\App\\S", u"text"));
  ASSERT_TRUE(RegSetExpandString(HKEY_LOCAL_MACHINE, u"Software\\App\\E", u"%HOME%"));
  ASSERT_TRUE(RegSetDWORD(HKEY_LOCAL_MACHINE, u"Software\\App\\D", 0xFFFFFFFFu));
  ASSERT_TRUE(RegSetString(HKEY_LOCAL_MACHINE, u"Software\\App\\", u"the default"));
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(u"Software\\App", false));
  EXPECT_EQ(u"Software\\App", reg.GetCurrentPath());
  EXPECT_EQ(u"text", reg.ReadString(u"S"));
  EXPECT_EQ(u"%HOME%", reg.ReadString(u"E"));  // as stored, not expanded
  EXPECT_EQ(-1, reg.ReadInteger(u"D"));
  EXPECT_TRUE(reg.ReadBool(u"D"));
  EXPECT_EQ(u"the default", reg.ReadString(u""));

  EXPECT_EQ(u"Invalid data type for 'S'", RegistryReadError([&] { reg.ReadInteger(u"S"); }));
  EXPECT_EQ(u"Invalid data type for 'D'", RegistryReadError([&] { reg.ReadString(u"D"); }));
  EXPECT_EQ(u"Failed to get data for 'Missing'", RegistryReadError([&] { reg.ReadString(u"Missing"); }));
}

TEST_F(RegistryAccessor, KeysOpenOnlyWhenTheyExistUnlessCreationIsAsked) {
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  EXPECT_FALSE(reg.OpenKey(u"Software\\X", false));
  EXPECT_FALSE(TRegistryStore::KeyExists(HKEY_CURRENT_USER, u"Software"));
  ASSERT_TRUE(reg.OpenKey(u"Software\\X", true));
  reg.WriteInteger(u"n", 5);
  // "/" is part of a key's name, not a separator.
  ASSERT_TRUE(reg.OpenKey(u"\\Software\\a/b", true));
  TStringList names;
  ASSERT_TRUE(reg.OpenKey(u"\\Software", false));
  reg.GetKeyNames(&names);
  ASSERT_EQ(2, names.Count());
  EXPECT_EQ(u"a/b", names.Strings(0));
  EXPECT_EQ(u"X", names.Strings(1));
  // An unknown root holds no key and takes none.
  reg.SetRootKey(0x80000004u);
  EXPECT_FALSE(reg.OpenKey(u"Software", true));
}

TEST_F(RegistryAccessor, DeletingAKeyTakesItsTreeOrNothing) {
  ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, u"T\\Top\\v", u"1"));
  ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, u"T\\Top\\Mid\\v", u"2"));
  ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, u"T\\Top\\Mid\\Deep\\v", u"3"));
  ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, u"T\\Other\\v", u"4"));
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);

  {
    // The store refuses to drop the deepest key: the values of the keys above it must survive too.
    TSQLiteDatabase db(TRegistryStore::DatabaseFile(HKEY_CURRENT_USER));
    db.Exec("CREATE TRIGGER refuse BEFORE DELETE ON keys WHEN old.name = 'Deep' BEGIN SELECT RAISE(ABORT, 'no'); END");
  }
  EXPECT_FALSE(reg.DeleteKey(u"T\\Top"));
  String s;
  EXPECT_TRUE(RegGetString(HKEY_CURRENT_USER, u"T\\Top\\v", s));
  EXPECT_TRUE(RegGetString(HKEY_CURRENT_USER, u"T\\Top\\Mid\\v", s));
  EXPECT_TRUE(RegGetString(HKEY_CURRENT_USER, u"T\\Top\\Mid\\Deep\\v", s));
  {
    TSQLiteDatabase db(TRegistryStore::DatabaseFile(HKEY_CURRENT_USER));
    db.Exec("DROP TRIGGER refuse");
  }

  ASSERT_TRUE(reg.OpenKey(u"T\\Top\\Mid", false));
  EXPECT_TRUE(reg.DeleteKey(u"\\T\\Top"));
  EXPECT_EQ(u"", reg.GetCurrentPath());  // the open key went with the tree
  EXPECT_FALSE(TRegistryStore::KeyExists(HKEY_CURRENT_USER, u"T\\Top"));
  EXPECT_FALSE(TRegistryStore::KeyExists(HKEY_CURRENT_USER, u"T\\Top\\Mid\\Deep"));
  EXPECT_TRUE(RegGetString(HKEY_CURRENT_USER, u"T\\Other\\v", s));
  TStringDynArray values;
  EXPECT_TRUE(TRegistryStore::EnumValueNames(HKEY_CURRENT_USER, u"T\\Other", values));
  EXPECT_FALSE(reg.DeleteKey(u"\\T\\Top"));  // gone already
}

TEST_F(RegistryAccessor, AStoreThatCannotBeMadeSaysWhy) {
  // The machine's store lives below a regular file: its folder cannot be made, whoever runs the test.
  const std::filesystem::path file = FCommon.Path() / "plain";
  std::ofstream(file) << "x";
  FEnv.Set("LUMACRON_COMMON_APPDATA", (file / "below").string());
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.OpenKey(u"Software\\X", true));
  EXPECT_EQ(SysErrorMessage(ENOTDIR), reg.StoreError());
  EXPECT_EQ(FromUTF8((file / "below").string()) + u"/Lumacron/Registry/HKEY_LOCAL_MACHINE.db", reg.StoreFile());
  // A key that is simply missing is no store failure.
  reg.SetRootKey(HKEY_CURRENT_USER);
  EXPECT_FALSE(reg.OpenKey(u"Software\\X", false));
  EXPECT_EQ(u"", reg.StoreError());
}

}  // namespace
}  // namespace Kestrix
