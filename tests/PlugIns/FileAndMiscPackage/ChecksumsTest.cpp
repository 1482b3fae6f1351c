// Calculate File CRC32, Calculate File MD5 and File Compare on small files made by the tests: the sums and
// their texts, comparisons with a second file or an expected value, and the compare action's four outcomes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "ZCFileTestSupport.h"

namespace ZCFile::Testing {
namespace {

namespace fs = std::filesystem;

class Checksums : public ::testing::Test {
 protected:
  // The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
  // before its path is handed out. Binary mode keeps the bytes exact, as the sums depend on them.
  String File(const char* name, const std::string& bytes) const {
    std::ofstream(FDir.Path() / name, std::ios::binary) << bytes;
    return FromUTF8((FDir.Path() / name).string());
  }
  TempDir FDir;
};

// The settings are applied in the order given, after the file name. The file need not exist, since
// nothing is read until the action runs.
Ref<IZCAction> NewSum(const char16_t* action, const String& file,
                   std::vector<std::pair<const char16_t*, String>> settings = {}) {
  Ref<IZCAction> a = NewAction(action);
  Set(a, u"FileName", file);
  for (const auto& [property, value] : settings) Set(a, property, value);
  return a;
}

TEST_F(Checksums, CRC32AndMD5TextsAndComparisons) {
  const String digits = File("digits", "123456789");
  const String same = File("same", "123456789");
  const String empty = File("empty", "");
  const String other = File("other", "12345678");
  struct Case {
    const char* name;
    const char16_t* action;
    String file;
    std::vector<std::pair<const char16_t*, String>> settings;
    bool result;
    std::vector<String> messages;
  };
  // The expected CRC is compared as text, so $cbf43926 does not match $CBF43926, while an MD5
  // matches in either case. UseDecimal changes the first file's sum and the second's alike:
  // $CBF43926 reads 3421780262. The information line comes first, then the comparison, and the
  // closing "Success: Success" appears only if nothing failed.
  const Case cases[] = {
      {"the check value of CRC-32", u"Calculate File CRC32", digits, {}, true,
       {u"Information: CRC32 for " + digits + u" is $CBF43926", u"Success: Success"}},
      {"in decimal", u"Calculate File CRC32", digits, {{u"UseDecimal", u"True"}}, true,
       {u"Information: CRC32 for " + digits + u" is 3421780262", u"Success: Success"}},
      {"an expected CRC matches as written", u"Calculate File CRC32", digits,
       {{u"FailIfDiffToCRC", u"True"}, {u"CompareToCRC", u"$CBF43926"}}, true,
       {u"Information: CRC32 for " + digits + u" is $CBF43926", u"Success: CRC matches: $CBF43926",
        u"Success: Success"}},
      {"a lower-case CRC does not", u"Calculate File CRC32", digits,
       {{u"FailIfDiffToCRC", u"True"}, {u"CompareToCRC", u"$cbf43926"}}, false,
       {u"Information: CRC32 for " + digits + u" is $CBF43926", u"Error: CRC don't match",
        u"Error: Compare to CRC: $cbf43926"}},
      {"a second file in decimal", u"Calculate File CRC32", digits,
       {{u"UseDecimal", u"True"}, {u"FailIfDiffToFile", u"True"}, {u"CompareToFile", other}}, false,
       {u"Information: CRC32 for " + digits + u" is 3421780262", u"Error: CRC don't match",
        u"Error: File 2 CRC: 2598427311"}},
      {"a missing file", u"Calculate File CRC32", digits + u"x", {}, false,
       {u"Error: File not found: " + digits + u"x"}},
      {"the empty file's MD5", u"Calculate File MD5", empty, {}, true,
       {u"Information: MD5 for " + empty + u" is D41D8CD98F00B204E9800998ECF8427E", u"Success: Success"}},
      {"a lower-case MD5 matches", u"Calculate File MD5", digits,
       {{u"FailIfDiffToMD5", u"True"}, {u"CompareToMD5", u"25f9e794323b453885f5181f1b624d0b"}}, true,
       {u"Information: MD5 for " + digits + u" is 25F9E794323B453885F5181F1B624D0B",
        u"Success: MD5 matches 25f9e794323b453885f5181f1b624d0b", u"Success: Success"}},
      {"the same bytes in a second file", u"Calculate File MD5", digits,
       {{u"FailIfDiffToFile", u"True"}, {u"CompareToFile", same}}, true,
       {u"Information: MD5 for " + digits + u" is 25F9E794323B453885F5181F1B624D0B",
        u"Success: MD5 matches file: " + same, u"Success: Success"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new run for each case starts with no messages and with an empty variable.
    TActionRun run;
    run.AddVariable(u"Sum", u"");
    // The cases are const, so the variable's setting is added to a copy.
    auto settings = c.settings;
    settings.emplace_back(u"ZCVariable", u"Sum");
    EXPECT_EQ(c.result, run.Run(NewSum(c.action, c.file, settings)));
    EXPECT_EQ(c.messages, run.Messages());
    if (c.result) {
      // The variable must hold the sum as the first message prints it, with the same base and
      // prefix. A failed case is left out, because a missing file gives no sum at all.
      EXPECT_TRUE(c.messages[0].ends_with(u" is " + run.Variable(u"Sum")));
    }
  }
}

TEST_F(Checksums, DescriptionsShowTheNamePartWithAComparison) {
  // The action is not run, so these paths need not exist: the description comes from the
  // properties alone.
  Ref<IZCAction> a = NewSum(u"Calculate File CRC32", u"/data/in.bin");
  EXPECT_EQ(u"Calculate File CRC32 [/data/in.bin]", a->GetDescription());
  // Once there is a comparison, files are shown by name without their folder. Both comparisons can
  // be on together; the file is then named before the CRC.
  Set(a, u"FailIfDiffToFile", u"True");
  Set(a, u"CompareToFile", u"/other/copy.bin");
  Set(a, u"FailIfDiffToCRC", u"True");
  Set(a, u"CompareToCRC", u"$1");
  EXPECT_EQ(u"Calculate File CRC32 [in.bin and compare to file: copy.bin and compare to CRC32: $1]", a->GetDescription());
}

class FileCompare : public Checksums {
 protected:
  // The settings are applied last. What a test leaves out keeps the action's default, which is a
  // comparison by MD5 with Inverted and Fail off.
  Ref<IZCAction> Compare(const String& a, const String& b, std::vector<std::pair<const char16_t*, const char16_t*>> s) {
    Ref<IZCAction> action = NewAction(u"File Compare");
    Set(action, u"FileA", a);
    Set(action, u"FileB", b);
    for (const auto& [property, value] : s) Set(action, property, value);
    return action;
  }
  // The outcome line: the last Success or Error message.
  static String Outcome(const TActionRun& run) {
    String last;
    // A difference in size or date is logged as an Error even when the action then succeeds, so a
    // later match replaces an earlier one. The result is empty if there is no such message.
    for (const String& m : run.Messages())
      if (m.starts_with(u"Success: ") || m.starts_with(u"Error: ")) last = m;
    return last;
  }
};

TEST_F(FileCompare, TheFourBehaviours) {
  // All three files are four bytes long, so the difference between "same" and "diff" lies in the
  // content alone.
  const String a = File("a", "same"), b = File("b", "same"), c = File("c", "diff");
  // Inverted chooses the wanted state: files that differ, or with True files that are equal. Fail
  // chooses what the unwanted state does: with True the action fails, with False it succeeds and
  // the text says that the child actions are not run. For example, equal files with Inverted False
  // and Fail True give false and "No differences found."
  struct Case {
    const char16_t* inverted;
    const char16_t* fail;
    bool differ;
    bool result;
    const char16_t* outcome;
  };
  const Case cases[] = {
      {u"False", u"True", true, true, u"Success: Files are different."},
      {u"False", u"True", false, false, u"Error: No differences found."},
      {u"False", u"False", true, true, u"Success: Files are different - running child actions"},
      {u"False", u"False", false, true, u"Success: No differences found - not running child actions"},
      {u"True", u"True", true, false, u"Error: Files are different."},
      {u"True", u"True", false, true, u"Success: No differences found."},
      {u"True", u"False", true, true, u"Success: Files are different - not running child action"},
      {u"True", u"False", false, true, u"Success: No differences found - running child actions"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(StringToUTF8(String(u"inverted ") + k.inverted + u" fail " + k.fail + (k.differ ? u" differ" : u"")));
    TActionRun run;
    EXPECT_EQ(k.result, run.Run(Compare(a, k.differ ? c : b, {{u"Inverted", k.inverted}, {u"Fail", k.fail}})));
    EXPECT_EQ(k.outcome, Outcome(run));
  }
}

TEST_F(FileCompare, DatesAndSizesComeFirstAndSpareTheDigest) {
  // a and b differ in size, 3 against 4 bytes; a and c hold the same bytes, so between them only
  // the dates can differ.
  const String a = File("a", "abc"), b = File("b", "abcd"), c = File("c", "abc");
  // One run object serves all three comparisons, and each exact list below holds the messages of
  // the latest run alone.
  TActionRun run;
  EXPECT_TRUE(run.Run(Compare(a, b, {{u"CompareSize", u"True"}})));
  const std::vector<String> sizes = {u"Information: Comparing file " + a, u"Information: with file " + b,
                                     u"Error: Files are different sizes (3 vs 4)",
                                     u"Success: Files are different - running child actions"};
  EXPECT_EQ(sizes, run.Messages());  // no MD5 once the sizes differ

  // Half a second apart: different to the millisecond, though the same to two seconds.
  struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  // The first entry is the access time and the second the write time; both are set to fixed
  // values, so the outcome does not hang on when the files were made.
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, ToUTF8(a).c_str(), times, 0));
  times[0].tv_nsec = times[1].tv_nsec = 500000000;
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, ToUTF8(c).c_str(), times, 0));
  EXPECT_TRUE(run.Run(Compare(a, c, {{u"CompareDate", u"True"}})));
  // Index 2 follows the two lines that name the files. Just the beginning is compared, as the rest
  // holds the dates as text.
  EXPECT_TRUE(run.Messages()[2].starts_with(u"Error: Files have different dates ("));
  EXPECT_EQ(u"Success: Files are different - running child actions", Outcome(run));

  // The dates still differ, but CompareDate is off in this new action. With equal sizes the
  // comparison goes on to the MD5 sums, which decide the outcome.
  EXPECT_TRUE(run.Run(Compare(a, c, {{u"CompareSize", u"True"}})));
  EXPECT_EQ((std::vector<String>{u"Information: Comparing file " + a, u"Information: with file " + c,
                                 u"Information: Files are of identical size (3 bytes)",
                                 u"Information: Files have identical MD5 checksums (MD5: "
                                 u"900150983CD24FB0D6963F7D28E17F72)",
                                 u"Success: No differences found - not running child actions"}),
            run.Messages());
}

TEST_F(FileCompare, BadInputFailsWithItsText) {
  const String a = File("a", "x");
  TActionRun run;
  // The second file is looked for before anything is compared, so this is the one message.
  EXPECT_FALSE(run.Run(Compare(a, a + u".missing", {})));
  EXPECT_EQ(std::vector<String>{u"Error: File doesn't Exist : " + a + u".missing"}, run.Messages());
  // MD5 is the one comparison that is on by default. Turning it off without choosing date or size
  // leaves nothing to compare by, which is an error and not a match, even for a file with itself.
  EXPECT_FALSE(run.Run(Compare(a, a, {{u"CompareMD5", u"False"}})));
  EXPECT_EQ(u"Error: Nothing to compare files by! Choose one or more of date, size or checksum.", Outcome(run));
  // An empty name gets its own text instead of being reported as a file that does not exist.
  EXPECT_FALSE(run.Run(Compare(u"", a, {})));
  EXPECT_EQ(std::vector<String>{u"Error: First File is empty"}, run.Messages());
}

}  // namespace
}  // namespace ZCFile::Testing
