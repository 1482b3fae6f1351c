// Read, Set and Delete Registry actions against a temporary registry store: conversions of the written text,
// typed reads into variables, keys that must exist, tree deletion and a store that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "ZCFileTestSupport.h"

namespace ZCFile::Testing {
namespace {

// Drives the registry actions through their property texts, with the stores behind the roots moved
// to temporary folders by environment variables. Reg fills the properties the tests share, a test
// adds its own with Set, and a TActionRun executes the action and keeps its messages. Results are
// then checked from outside the action: the return value, the exact message list and the store
// itself, read back through the Reg functions. Cases looped over within one test share a store, so
// a case has to clear what an earlier one may have left.
class RegistryActions : public ::testing::Test {
 protected:
  // Googletest builds a new fixture for each test, so the folders are new as well and keys do not
  // carry over from one test to another.
  void SetUp() override { FEnv.Set("LUMACRON_APPDATA", FUser.Str()).Set("LUMACRON_COMMON_APPDATA", FCommon.Str()); }

  // Properties take text, so the root is given in decimal: 2147483649 is 0x80000001. A test that
  // needs another root sets RegRoot again afterwards, which replaces this one.
  static Ref<IZCAction> Reg(const String& name, const String& key, const String& valueName, const String& type) {
    Ref<IZCAction> a = NewAction(name);
    Set(a, u"RegRoot", u"2147483649");  // HKEY_CURRENT_USER
    Set(a, u"RegKey", key);
    Set(a, u"RegValueName", valueName);
    Set(a, u"RegValType", type);
    return a;
  }

  TempDir FUser, FCommon;
  // Members are destroyed in reverse order, so this goes before the folders its values point to.
  TScopedEnv FEnv;
};

TEST_F(RegistryActions, WrittenTextIsConvertedByTypeOrNothingIsWritten) {
  struct Case {
    const char16_t* type;
    const char16_t* value;
    std::vector<String> messages;
    // Negative numbers appear as their two's complement: -5 is 4294967296 - 5 = 4294967291, or
    // 0xFFFFFFFB.
    Cardinal stored;  // as a DWORD, when written
  };
  // rtDWord takes both signed and unsigned 32-bit spellings, so -1 and 4294967295 store the same
  // bits. rtInteger refuses 4294967295, which does not fit a signed 32-bit number. Cutting
  // 4294967296 to its low half would silently store 0.
  const Case cases[] = {
      {u"rtDWord", u"4294967295", {u"Success: Set Value V to : 4294967295"}, 0xFFFFFFFFu},
      {u"rtDWord", u"-1", {u"Success: Set Value V to : -1"}, 0xFFFFFFFFu},
      {u"rtDWord", u"2147483648", {u"Success: Set Value V to : 2147483648"}, 0x80000000u},
      // A 64-bit number is not cut to its low half.
      {u"rtDWord", u"4294967296", {u"Error: Error expanding Value : '4294967296' is not a valid DWord value"}, 0},
      {u"rtDWord", u"-2147483649", {u"Error: Error expanding Value : '-2147483649' is not a valid DWord value"}, 0},
      {u"rtInteger", u"4294967295", {u"Error: Error expanding Value : '4294967295' is not a valid integer value"}, 0},
      {u"rtInteger", u"-5", {u"Success: Set Value V to : -5"}, 0xFFFFFFFBu},
      {u"rtBoolean", u"True", {u"Success: Set Value V to : True"}, 1},
      {u"rtBoolean", u"0", {u"Success: Set Value V to : 0"}, 0},
      {u"rtBoolean", u"maybe", {u"Error: Error expanding Value : 'maybe' is not a valid boolean value"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(String(c.type) + u" " + c.value));
    // Without this, a refused case would find the value of the case before it and look as if it
    // had written. The result is ignored because the first case has nothing to delete.
    RegDelValue(HKEY_CURRENT_USER, u"Software\\T\\V");
    Ref<IZCAction> a = Reg(u"Set Registry Value", u"Software\\T", u"V", c.type);
    Set(a, u"RegValue", c.value);
    Set(a, u"AllowCreateKey", u"True");
    TActionRun run;
    // The expected result comes from the first message, so a row needs at least one.
    const bool written = c.messages[0].starts_with(u"Success");
    EXPECT_EQ(written, run.Run(a));
    EXPECT_EQ(c.messages, run.Messages());
    Cardinal stored = 0;
    // The read has to fail after a refused conversion, which shows that no value was left behind.
    // Integers and booleans are read as DWORDs too.
    EXPECT_EQ(written, RegGetDWORD(HKEY_CURRENT_USER, u"Software\\T\\V", stored));
    if (written) {
      EXPECT_EQ(c.stored, stored);
    }
  }

  // Strings are stored as typed, expandable ones with their own type.
  for (const char16_t* type : {u"rtString", u"rtExpandString"}) {
    Ref<IZCAction> a = Reg(u"Set Registry Value", u"Software\\T", u"S", type);
    // A doubled percent sign stands for a literal one, so the stored text is %PATH% 42 and no
    // variable is looked up.
    Set(a, u"RegValue", u"%%PATH%% 42");
    Set(a, u"AllowCreateKey", u"True");
    TActionRun run;
    EXPECT_TRUE(run.Run(a));
    Cardinal regType = 0;
    String text;
    EXPECT_TRUE(RegGetValueType(HKEY_CURRENT_USER, u"Software\\T\\S", regType));
    // The text is the same for both types, so only the stored type tells them apart.
    EXPECT_EQ(String(type) == u"rtString" ? REG_SZ : REG_EXPAND_SZ, regType);
    EXPECT_TRUE(String(type) == u"rtString" ? RegGetString(HKEY_CURRENT_USER, u"Software\\T\\S", text)
                                             : RegGetExpandString(HKEY_CURRENT_USER, u"Software\\T\\S", text));
    EXPECT_EQ(u"%PATH% 42", text);
  }
}

TEST_F(RegistryActions, AMissingKeyIsMadeOnlyWhenAllowed) {
  // AllowCreateKey is left unset here, so this also fixes its default: a missing key is refused.
  Ref<IZCAction> a = Reg(u"Set Registry Value", u"Software\\X", u"V", u"rtString");
  Set(a, u"RegValue", u"x");
  TActionRun run;
  EXPECT_FALSE(run.Run(a));
  EXPECT_EQ(std::vector<String>{u"Error: Key does not exist : [Software\\X]"}, run.Messages());
  EXPECT_FALSE(TRegistryStore::KeyExists(HKEY_CURRENT_USER, u"Software\\X"));
  // The refused write must not even create the database file, let alone the key.
  EXPECT_FALSE(std::filesystem::exists(ToUTF8(TRegistryStore::DatabaseFile(HKEY_CURRENT_USER))));

  // An empty key would be the root itself; an unknown root has no keys.
  Set(a, u"AllowCreateKey", u"True");
  // Permission to create keys stays on from here, so the two refusals below are not caused by its
  // absence.
  Set(a, u"RegKey", u"");
  EXPECT_FALSE(run.Run(a));
  // Only the newest message is expected although the run object is used again: Messages holds the
  // last run alone.
  EXPECT_EQ(std::vector<String>{u"Error: Registry Key has not been set"}, run.Messages());
  Set(a, u"RegKey", u"Software\\X");
  // 2147483652 is 0x80000004. AllowCreateKey is still True, yet the key cannot be made under this
  // root.
  Set(a, u"RegRoot", u"2147483652");
  EXPECT_FALSE(run.Run(a));
  EXPECT_EQ(std::vector<String>{u"Error: Key does not exist : [Software\\X]"}, run.Messages());
}

TEST_F(RegistryActions, AStoreThatCannotBeWrittenIsNamedWithTheReason) {
  const std::filesystem::path file = FCommon.Path() / "plain";
  std::ofstream(file) << "x";
  // The folder is placed below a regular file, so it can neither exist nor be created, and the
  // system answers ENOTDIR. Replacing the variable here overrides the value from SetUp.
  FEnv.Set("LUMACRON_COMMON_APPDATA", (file / "below").string());
  Ref<IZCAction> a = Reg(u"Set Registry Value", u"Software\\X", u"V", u"rtString");
  Set(a, u"RegRoot", u"2147483650");  // HKEY_LOCAL_MACHINE
  Set(a, u"AllowCreateKey", u"True");
  TActionRun run;
  EXPECT_FALSE(run.Run(a));
  // The general failure comes first and its cause second; the order is part of the check.
  const std::vector<String> expected = {
      u"Error: Key does not exist : [Software\\X]",
      u"Error: The registry store " + TRegistryStore::DatabaseFile(HKEY_LOCAL_MACHINE) + u" cannot be used : " +
          SysErrorMessage(ENOTDIR)};
  EXPECT_EQ(expected, run.Messages());
}

TEST_F(RegistryActions, ReadsIntoAVariableByType) {
  ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, u"Software\\R\\S", u"text"));
  // A path ending in a backslash addresses the unnamed default value of the key. The row with an
  // empty value name reads it.
  ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, u"Software\\R\\", u"(default)"));
  // One stored value serves three rows: all bits set read as 4294967295 unsigned, as -1 signed
  // and, being nonzero, as True.
  ASSERT_TRUE(RegSetDWORD(HKEY_CURRENT_USER, u"Software\\R\\D", 0xFFFFFFFFu));
  struct Case {
    const char16_t* valueName;
    const char16_t* type;
    const char16_t* variable;
    bool result;
    std::vector<String> messages;
    const char16_t* value;  // of the variable afterwards
  };
  // In the failing rows the variable keeps "before", so a wrong type, a missing value or an
  // undefined target must not clear or half-fill it. The Nope row reads an existing value, so the
  // undefined variable alone makes it fail.
  const Case cases[] = {
      {u"S", u"rtString", u"Out", true, {u"Information: Read Value : text"}, u"text"},
      {u"", u"rtString", u"Out", true, {u"Information: Read Value : (default)"}, u"(default)"},
      {u"D", u"rtDWord", u"Out", true, {u"Information: Read Value : 4294967295"}, u"4294967295"},
      {u"D", u"rtInteger", u"Out", true, {u"Information: Read Value : -1"}, u"-1"},
      {u"D", u"rtBoolean", u"Out", true, {u"Information: Read Value : True"}, u"True"},
      {u"S", u"rtDWord", u"Out", false, {u"Error: Invalid data type for 'S'"}, u"before"},
      {u"None", u"rtString", u"Out", false, {u"Error: Failed to get data for 'None'"}, u"before"},
      {u"S", u"rtString", u"Nope", false, {u"Error: Variable : Nope is not defined"}, u"before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(String(c.valueName) + u" " + c.type));
    Ref<IZCAction> a = Reg(u"Read Registry Value", u"Software\\R", c.valueName, c.type);
    Set(a, u"ZCVariable", c.variable);
    TActionRun run;
    // Each case has its own run, so the variable starts from "before" again and a value from an
    // earlier row cannot satisfy the check.
    run.AddVariable(u"Out", u"before");
    EXPECT_EQ(c.result, run.Run(a));
    EXPECT_EQ(c.messages, run.Messages());
    EXPECT_EQ(c.value, run.Variable(u"Out"));
  }
}

TEST_F(RegistryActions, KeysWithSubkeysGoOnlyWithRecursion) {
  ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, u"Software\\Top\\v", u"1"));
  ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, u"Software\\Top\\Sub\\v", u"2"));
  Ref<IZCAction> a = Reg(u"Delete Registry Key/Value", u"Software\\Top", u"", u"rtString");
  // This switches the action from one value to the whole key, which is why the value name above
  // can be empty.
  Set(a, u"DeleteKey", u"True");
  TActionRun run;
  EXPECT_FALSE(run.Run(a));
  // The "Deleting key" line is logged before the subkeys are looked at, so it appears for a
  // refused deletion as well.
  const std::vector<String> refused = {u"Information: Deleting key Software\\Top...",
                                       u"Error: The key cannot be deleted as it contains subkeys. Enable recursion to "
                                       u"delete all child keys and values."};
  EXPECT_EQ(refused, run.Messages());
  // Refusal is all or nothing: the subkey is still there.
  EXPECT_TRUE(TRegistryStore::KeyExists(HKEY_CURRENT_USER, u"Software\\Top\\Sub"));

  Set(a, u"Recursive", u"True");
  EXPECT_TRUE(run.Run(a));
  EXPECT_EQ((std::vector<String>{u"Information: Deleting key Software\\Top...", u"Success: Key deleted"}),
            run.Messages());
  EXPECT_FALSE(TRegistryStore::KeyExists(HKEY_CURRENT_USER, u"Software\\Top"));
  // Deletion stops at the named key and leaves its parent, even though that parent has no other
  // subkey here.
  EXPECT_TRUE(TRegistryStore::KeyExists(HKEY_CURRENT_USER, u"Software"));

  // One value.
  ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, u"Software\\Val\\v", u"1"));
  Ref<IZCAction> value = Reg(u"Delete Registry Key/Value", u"Software\\Val", u"v", u"rtString");
  EXPECT_TRUE(run.Run(value));
  EXPECT_EQ(std::vector<String>{u"Success: Deleted Value v"}, run.Messages());
  // Running the same action again shows that a value already gone is an error, not a silent
  // success.
  EXPECT_FALSE(run.Run(value));
  EXPECT_EQ(std::vector<String>{u"Error: Error Deleting Value v - Value does not exist"}, run.Messages());
}

TEST_F(RegistryActions, DescriptionsNameTheRootByItsShortForm) {
  Ref<IZCAction> a = Reg(u"Read Registry Value", u"Software\\%Name%", u"V", u"rtString");
  Set(a, u"ZCVariable", u"Out");
  // The variable reference stays unexpanded, since a description is asked for without a run that
  // could supply values.
  EXPECT_EQ(u"Read Registry Value [ HKCU\\Software\\%Name% V into Out ]", a->GetDescription());
  Set(a, u"RegRoot", u"2147483650");
  EXPECT_EQ(u"Read Registry Value [ HKLM\\Software\\%Name% V into Out ]", a->GetDescription());
  Ref<IZCAction> d = Reg(u"Delete Registry Key/Value", u"K", u"V", u"rtString");
  EXPECT_EQ(u"Delete Registry Key/Value [ HKCU\\K - V ]", d->GetDescription());
  // RegValueName is still V, but the description drops it once the whole key is the target.
  Set(d, u"DeleteKey", u"True");
  EXPECT_EQ(u"Delete Registry Key/Value [ HKCU\\K ]", d->GetDescription());
}

}  // namespace
}  // namespace ZCFile::Testing
