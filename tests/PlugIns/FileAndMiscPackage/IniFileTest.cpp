// Read Ini File, Write Ini File and Erase Ini File Section.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "Core/Classes/Kestrix.Core.Classes.IniFile.h"
#include "RTL/Classes.h"
#include "ZCFileTestSupport.h"

namespace ZCFile::Testing {
namespace {

class IniFile : public ::testing::Test {
 protected:
  // The erase action gets no ValueName, so the value argument is ignored for it and callers pass
  // an empty string.
  Ref<IZCAction> Action(const char16_t* name, const String& file, const String& section, const String& value) {
    Ref<IZCAction> a = NewAction(name);
    Set(a, u"IniFile", file);
    Set(a, u"Section", section);
    if (String(name) != u"Erase Ini File Section") Set(a, u"ValueName", value);
    return a;
  }
  Ref<IZCAction> Reader(const String& type, const String& def) {
    Ref<IZCAction> a = Action(u"Read Ini File", Ini(), u"S", u"K");
    Set(a, u"VariableName", u"OUT");
    Set(a, u"ValueType", type);
    Set(a, u"DefaultValue", def);
    return a;
  }
  // AllowCreate lets the first write make a.ini. Tests that need the refusal for a missing file
  // build the action with Action() instead, which leaves that property unset.
  Ref<IZCAction> Writer(const String& type, const String& value) {
    Ref<IZCAction> a = Action(u"Write Ini File", Ini(), u"S", u"K");
    Set(a, u"ValueType", type);
    Set(a, u"NewValue", value);
    Set(a, u"AllowCreate", u"True");
    return a;
  }
  String Ini() { return FromUTF8((tmp.Path() / "a.ini").string()); }
  std::string Bytes() { return ReadFileBytes(tmp.Path() / "a.ini"); }
  TempDir tmp;
  TActionRun run;
};

// The rows share one file: a write replaces K, so the expected bytes hold a single entry and not
// one per row. Booleans are stored as digits and come back as words, so "True" becomes K=1 and
// reads as "True".
TEST_F(IniFile, WritesAndReadsBackEachTypeWithItsTexts) {
  struct Case {
    const char16_t* type;
    const char16_t* written;
    const char* file;       // the file after the write
    const char16_t* read;   // the variable after reading it back
    const char16_t* shown;  // "Writing ... Value: " ending
  };
  const Case cases[] = {
      {u"vtString", u"V", "[S]\r\nK=V\r\n", u"V", u"V"},
      {u"vtBool", u"True", "[S]\r\nK=1\r\n", u"True", u"True"},
      {u"vtBool", u"0", "[S]\r\nK=0\r\n", u"False", u"False"},
      {u"vtInteger", u"-99098700", "[S]\r\nK=-99098700\r\n", u"-99098700", u"-99098700"},
      {u"vtInteger", u"-990234", "[S]\r\nK=-990234\r\n", u"-990234", u"-990234"},
  };
  run.AddVariable(u"OUT", u"");
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(String(c.type) + u" " + c.written));
    ASSERT_TRUE(run.Run(Writer(c.type, c.written)));
    // Comparing the whole list also proves that the runner drops the messages of the previous run,
    // as the same runner serves both actions of every row.
    EXPECT_EQ(run.Messages(), std::vector<String>{u"Information: Writing to IniFile: " + Ini() +
                                                  u"Section : S ValueName: K Value: " + c.shown});
    EXPECT_EQ(Bytes(), c.file);
    // The default has to suit the type even though K exists, because a default that does not parse
    // makes the read fail.
    ASSERT_TRUE(run.Run(Reader(c.type, String(c.type) == u"vtBool" ? u"false" : u"0")));
    EXPECT_EQ(run.Variable(u"OUT"), c.read);
  }
}

// No row creates a.ini, so a good default must reach OUT. The boolean default is trimmed, matched
// without regard to case and normalised: " TRUE " gives "True".
TEST_F(IniFile, ReadGivesTheDefaultForAMissingFileAndRejectsBadDefaultsBeforeOpeningIt) {
  struct Case {
    const char16_t* type;
    const char16_t* def;
    bool result;
    const char16_t* text;  // the variable, or the one Error
  };
  const Case cases[] = {
      {u"vtString", u"fallback", true, u"fallback"},
      {u"vtBool", u" TRUE ", true, u"True"},
      {u"vtInteger", u"-99098700", true, u"-99098700"},
      {u"vtBool", u"", false, u"Default Value is not True or False and the Value Type is Boolean"},
      {u"vtInteger", u"12x", false, u"Default Value : 12x : is not an integer and the Value Type is Integer"},
  };
  run.AddVariable(u"OUT", u"");
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(String(c.type) + u" " + c.def));
    EXPECT_EQ(run.Run(Reader(c.type, c.def)), c.result);
    if (c.result) {
      EXPECT_EQ(run.Variable(u"OUT"), c.text);
    } else {
      EXPECT_EQ(run.Texts(TStatusTag::Error), std::vector<String>{c.text});
      EXPECT_TRUE(run.Texts(TStatusTag::Information).empty());  // nothing was opened
    }
  }
}

// The existing entry K=old is the witness: any write that slips past a check would change these
// bytes.
TEST_F(IniFile, WriteChecksEveryInputBeforeWritingAnything) {
  WriteFileBytes(tmp.Path() / "a.ini", "[S]\r\nK=old\r\n");
  struct Case {
    const char* name;
    Ref<IZCAction> action;
    std::vector<String> errors;
  };
  Ref<IZCAction> notAnInteger = Writer(u"vtInteger", u"12a");
  Ref<IZCAction> notABool = Writer(u"vtBool", u"maybe");
  Ref<IZCAction> bare = Action(u"Write Ini File", u"a.ini", u"S", u"K");
  Ref<IZCAction> noSection = Writer(u"vtString", u"x");
  // Two blanks count as no section. The expected error ends in three spaces, one from the message
  // and two from this value.
  Set(noSection, u"Section", u"  ");
  Ref<IZCAction> missing = Action(u"Write Ini File", FromUTF8((tmp.Path() / "none.ini").string()), u"S", u"K");
  const Case cases[] = {
      {"integer", notAnInteger, {u"New Value is not an integer : 12a"}},
      {"boolean", notABool, {u"Unable to Write to Ini File : " + Ini(), u"'maybe' is not a valid boolean value"}},
      {"no folder", bare, {u"No path to the Ini File specified!"}},
      {"no section", noSection, {u"Unable to Write to Section :   ", u"Section Name not specified"}},
      {"missing file", missing,
       {u"Unable to Write to Ini File : " + FromUTF8((tmp.Path() / "none.ini").string()), u"File does not Exist!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(run.Run(c.action));
    EXPECT_EQ(run.Texts(TStatusTag::Error), c.errors);
    EXPECT_EQ(Bytes(), "[S]\r\nK=old\r\n");
  }
  ::chmod((tmp.Path() / "a.ini").c_str(), 0444);
  // Writing and erasing must both stop at the read-only mode with the same single error. The mode
  // is restored before the final byte check.
  for (Ref<IZCAction> a : {Writer(u"vtString", u"new"), Action(u"Erase Ini File Section", Ini(), u"S", u"")}) {
    EXPECT_FALSE(run.Run(a));
    EXPECT_EQ(run.Texts(TStatusTag::Error), std::vector<String>{u"File : " + Ini() + u" is marked as Read Only!"});
  }
  ::chmod((tmp.Path() / "a.ini").c_str(), 0644);
  EXPECT_EQ(Bytes(), "[S]\r\nK=old\r\n");
}

TEST_F(IniFile, DeleteIfBlankRemovesTheEntryAndEraseRemovesTheSection) {
  WriteFileBytes(tmp.Path() / "a.ini", "[S]\r\nK=old\r\nL=1\r\n[T]\r\nM=2\r\n");
  Ref<IZCAction> blank = Writer(u"vtString", u"");
  ASSERT_TRUE(run.Run(blank));
  EXPECT_EQ(Bytes(), "[S]\r\nK=\r\nL=1\r\n[T]\r\nM=2\r\n");
  // The same action runs again with one property changed, so the loss of K comes from
  // DeleteIfBlank alone; without it a blank value leaves "K=".
  Set(blank, u"DeleteIfBlank", u"True");
  ASSERT_TRUE(run.Run(blank));
  EXPECT_EQ(Bytes(), "[S]\r\nL=1\r\n[T]\r\nM=2\r\n");
  ASSERT_TRUE(run.Run(Action(u"Erase Ini File Section", Ini(), u"S", u"")));
  EXPECT_EQ(run.Messages(), std::vector<String>{u"Information: Writing to IniFile: " + Ini() + u" - Erasing Section : S"});
  EXPECT_EQ(Bytes(), "[T]\r\nM=2\r\n");
}

// The order matters: the flag is set first, so that the later change of type is what clears it.
TEST_F(IniFile, SettingAValueTypeOtherThanStringClearsTheExpandFlag) {
  Ref<IZCAction> a = NewAction(u"Read Ini File");
  Set(a, u"ExpandVariablesInValue", u"True");
  Set(a, u"ValueType", u"vtInteger");
  EXPECT_EQ(Get(a, u"ExpandVariablesInValue"), u"False");
}

// Each write reads the file, changes it and writes it back: without the per-file lock a write of one branch
// can undo the other's.
TEST(IniFileConcurrency, TwoBranchesWritingOneFileLoseNoEntry) {
  TempDir tmp;
  const String ini = FromUTF8((tmp.Path() / "shared.ini").string());
  constexpr int kRounds = 25;
  std::vector<std::thread> threads;
  // The lambda copies branch, since the loop variable changes while the threads run; ini is
  // captured by reference and outlives them because of the join below.
  for (int branch = 0; branch < 2; ++branch)
    threads.emplace_back([&, branch] {
      for (int round = 0; round < kRounds; ++round) {
        TActionRun run;
        Ref<IZCAction> a = NewAction(u"Write Ini File");
        Set(a, u"IniFile", ini);
        Set(a, u"Section", u"S");
        // Names run from K0_0 to K1_24, so no write replaces another's entry and a lost one shows
        // up in the count.
        Set(a, u"ValueName", u"K" + IntToStr(branch) + u"_" + IntToStr(round));
        Set(a, u"NewValue", u"V");
        Set(a, u"AllowCreate", u"True");
        EXPECT_TRUE(run.Run(a));
      }
    });
  for (auto& t : threads) t.join();
  TKestrixIniFile file(ini);
  TStringList keys;
  file.ReadSection(u"S", keys);
  // Two branches of 25 rounds leave 50 keys; one undone write would give 49.
  EXPECT_EQ(2 * kRounds, keys.Count());
}

}  // namespace
}  // namespace ZCFile::Testing
