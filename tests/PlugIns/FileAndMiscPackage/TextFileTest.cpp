// Create, Read and Write to Text File on files made by each test.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/Kestrix.Core.ExpressionExpander.h"
#include "ZCFileTestSupport.h"

namespace ZCFile::Testing {
namespace {

namespace fs = std::filesystem;

// Each test builds an action by its display name, sets its properties as text, runs it through the
// shared runner, and then checks both the bytes on disk and the messages. Every test gets its own
// directory and runner, so files and variables do not pass from one test to the next. Within a
// test the runner is reused, and the checks count on the messages being those of the latest run
// alone.
class TextFile : public ::testing::Test {
 protected:
  String P(const std::string& rel) { return FromUTF8((tmp.Path() / rel).string()); }
  std::string Read(const std::string& rel) { return ReadFileBytes(tmp.Path() / rel); }
  void Write(const std::string& rel, const std::string& bytes) { WriteFileBytes(tmp.Path() / rel, bytes); }
  // Encoding and the other properties keep their defaults, so a test that needs more sets it on
  // the returned action before running it.
  Ref<IZCAction> Writer(const std::string& rel, const char16_t* position, const String& content) {
    Ref<IZCAction> a = NewAction(u"Write to Text File");
    Set(a, u"FileName", P(rel));
    Set(a, u"WriteToPosition", position);
    Set(a, u"NewContent", content);
    return a;
  }
  TempDir tmp;
  TActionRun run;
};

// One action object runs three times on the same path: it creates the file, is refused because the
// file exists, then overwrites it. Properties set for an earlier run stay in force, so the order
// of the steps matters.
TEST_F(TextFile, CreateWritesTheEncodingAndRefusesAnExistingFileUnlessToldToOverwrite) {
  Ref<IZCAction> a = NewAction(u"Create Text File");
  Set(a, u"NewFileName", P("sub/new.txt"));
  Set(a, u"FileContents", u"h\u00e9");
  Set(a, u"WriteBOM", u"True");
  ASSERT_TRUE(run.Run(a));
  // No encoding was chosen, so the default gives UTF-8: the mark EF BB BF, then h, then C3 A9 for
  // U+00E9. The test never makes the folder sub, so the action has to.
  EXPECT_EQ(Read("sub/new.txt"), "\xEF\xBB\xBFh\xC3\xA9");
  EXPECT_EQ(a->GetDescription(), u"Create Text File [ new.txt ]");

  Set(a, u"FileContents", u"other");
  EXPECT_FALSE(run.Run(a));
  EXPECT_EQ(run.Texts(TStatusTag::Error), std::vector<String>{u"ERROR - File already exists: " + P("sub/new.txt")});
  EXPECT_EQ(Read("sub/new.txt"), "\xEF\xBB\xBFh\xC3\xA9");

  Set(a, u"OverwriteExisting", u"True");
  Set(a, u"Encoding", u"UFT16BE");
  Set(a, u"WriteBOM", u"False");
  ASSERT_TRUE(run.Run(a));
  EXPECT_EQ(run.Texts(TStatusTag::Information), std::vector<String>{u"Existing file found and will be overwritten"});
  // The length is given because the text starts with a NUL, where a plain literal would end. Five
  // characters of two bytes, high byte first, make 10.
  EXPECT_EQ(Read("sub/new.txt"), std::string("\0o\0t\0h\0e\0r", 10));
}

TEST_F(TextFile, ReadEscapesVariableMarkersSoThatTheTextExpandsBackToItself) {
  // The explicit length 10 keeps the NUL and the exclamation mark after it in the file.
  Write("in.txt", std::string("50% $(x)\0!", 10));
  run.AddVariable(u"TEXT", u"");
  Ref<IZCAction> a = NewAction(u"Read Text File");
  Set(a, u"FileName", P("in.txt"));
  Set(a, u"ZCVariable", u"TEXT");
  Set(a, u"PutContentsInVar", u"True");
  ASSERT_TRUE(run.Run(a));
  // The percent and dollar signs are doubled and the NUL is dropped, so 10 characters become 11.
  EXPECT_EQ(run.Variable(u"TEXT"), u"50%% $$(x)!");
  EXPECT_EQ(run.Messages(), (std::vector<String>{u"Information: Reading file...", u"Information: Escaping variables...",
                                                 u"Success: Successfully read file " + P("in.txt")}));
  // Expansion halves the doubled signs again. Without the escaping, $(x) could be taken for a
  // variable when the text is used later.
  EXPECT_EQ(a->ExpandExpression(run.Variable(u"TEXT"), true), u"50% $(x)!");

  Set(a, u"FileName", P("missing.txt"));
  EXPECT_FALSE(run.Run(a));
  EXPECT_EQ(run.Texts(TStatusTag::Error), std::vector<String>{u"ERROR - File does not exists: " + P("missing.txt")});
}

TEST_F(TextFile, AppendAndPrependKeepTheFilesEncoding) {
  struct Case {
    const char* name;
    std::string before;
    const char16_t* position;
    std::string after;
  };
  // New text takes the encoding found in the old bytes. U+00E9 becomes E9 00 after an FF FE mark
  // and C3 A9 where the old text is valid UTF-8, but the single byte E9 after a lone E9, which is
  // not valid UTF-8. A CRLF separates old from new, except when the file was empty. Literals are
  // split after FE because a following a would be read as another hex digit.
  const Case cases[] = {
      {"append to UTF-16 with a mark", std::string("\xFF\xFE" "a\0", 4), u"toEnd",
       std::string("\xFF\xFE" "a\0\r\0\n\0\xE9\0", 10)},
      {"append to UTF-8 without a mark", "caf\xC3\xA9", u"toEnd", "caf\xC3\xA9\r\n\xC3\xA9"},
      {"append to Windows-1252", "caf\xE9", u"toEnd", "caf\xE9\r\n\xE9"},
      {"append to an empty file", "", u"toEnd", "\xE9"},
      {"prepend to UTF-8 with a mark", "\xEF\xBB\xBFold", u"toStart", "\xEF\xBB\xBF\xC3\xA9\r\nold"},
      {"prepend to UTF-8 without a mark", "\xC3\xA9old", u"toStart", "\xC3\xA9\r\n\xC3\xA9old"},
      {"overwrite", "old", u"toOverwrite", "\xE9"},  // ANSI, whose mark is none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("t.txt", c.before);
    ASSERT_TRUE(run.Run(Writer("t.txt", c.position, u"\u00e9")));
    EXPECT_EQ(Read("t.txt"), c.after);
    // Overwriting is reported with the same word as prepending, so only toEnd differs.
    const String word = String(c.position) == u"toEnd" ? u"end" : u"beginning";
    EXPECT_EQ(run.Texts(TStatusTag::Success),
              std::vector<String>{u"Written new content to " + word + u" of text file " + P("t.txt")});
  }
}

TEST_F(TextFile, PrependReplacesTheFileWholeSoAFailedOrKilledWriteKeepsTheOldText) {
  Write("x.txt", "old");
  // This neighbour must keep its bytes through the prepend and still be listed at the end.
  Write("x.temp0", "taken");
  ASSERT_TRUE(run.Run(Writer("x.txt", u"toStart", u"new")));
  EXPECT_EQ(Read("x.txt"), "new\r\nold");
  EXPECT_EQ(Read("x.temp0"), "taken");

  // A write refused part-way (a file size limit, in a child process), and a writer killed part-way: the old
  // text stays under its name, and nothing is left beside it.
  const std::string big(2 << 16, 'o');
  // The old text is 131072 bytes and the limit 65536, so the rewrite stops about half-way.
  Write("y.txt", big);
  // The callback runs in the child, where a failed expectation would not reach this process. It
  // therefore uses its own runner and hands back one bool.
  EXPECT_TRUE(WithFileSizeLimit(1 << 16, [&] {
    TActionRun inChild;
    return !inChild.Run(Writer("y.txt", u"toStart", u"new")) &&
           inChild.Texts(TStatusTag::Error).at(0) == u"Error writing to text file:";
  }));
  EXPECT_TRUE(Read("y.txt") == big);
  EXPECT_FALSE(WithFileSizeLimit(
      1 << 16,
      [&] {
        TActionRun inChild;
        inChild.Run(Writer("y.txt", u"toStart", u"new"));
        // The callback can only return true, so a false result from the helper means that the
        // child died before getting here.
        return true;
      },
      true));
  EXPECT_TRUE(Read("y.txt") == big);
  // The killed writer's copy goes with the next write of the file.
  ASSERT_TRUE(run.Run(Writer("y.txt", u"toStart", u"new")));
  EXPECT_TRUE(Read("y.txt") == "new\r\n" + big);
  std::vector<std::string> names;
  // Directory order is unspecified, hence the sort. The full list also shows that no temporary
  // copy is left.
  for (const auto& e : fs::directory_iterator(tmp.Path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"x.temp0", "x.txt", "y.txt"}));
}

TEST_F(TextFile, WriteReportsMissingFilesAndEmptyContent) {
  struct Case {
    const char* name;
    bool create, ignoreEmpty;
    const char16_t* content;
    bool result;
    const char* message;  // "Tag: text" of the one message
  };
  const Case cases[] = {
      {"missing", false, true, u"x", false, "Error: ERROR - File doesn't exist: "},
      {"created", true, true, u"x", true, "Information: New file will be created because it currently does not exist"},
      {"empty ignored", true, true, u"", true, "Warning: Nothing to write"},
      {"empty refused", true, false, u"", false, "Error: Nothing to write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The created case leaves the file behind, so each case removes it first; removing a file that
    // is not there is no error.
    fs::remove(tmp.Path() / "w.txt");
    Ref<IZCAction> a = Writer("w.txt", u"toEnd", c.content);
    Set(a, u"CreateIfNotExists", c.create ? u"True" : u"False");
    Set(a, u"IgnoreNoContent", c.ignoreEmpty ? u"True" : u"False");
    EXPECT_EQ(run.Run(a), c.result);
    String expected = FromUTF8(c.message);
    if (std::string(c.name) == "missing") expected += P("w.txt");
    // Just the first message is compared, as a successful write may add more. For empty content
    // that message is about the content although the file is missing too, so the content is
    // reported on first.
    EXPECT_EQ(run.Messages().at(0), expected);
  }
}

}  // namespace
}  // namespace ZCFile::Testing
