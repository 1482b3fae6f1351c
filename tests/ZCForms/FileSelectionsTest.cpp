/*
 * Tests file selections as objects, as lines of text and as the files they stand for. A selection
 * is read from a line of seven quoted fields and AsString writes it back; lists are saved, loaded
 * and cloned through that form, so whatever it drops is lost on the way. ProcessSelection and
 * ProcessFolder then append the matching files to a string list. The walking tests share a small
 * tree built anew in SetUp for each test, with hidden entries and names in mixed case.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "FileSelections.h"
#include "RTL/Classes.h"
#include "TestSupport.h"

namespace ZCForms {
namespace {

using namespace Kestrix;
using Kestrix::Testing::MessageOf;
using Kestrix::Testing::TempDir;
namespace fs = std::filesystem;

void TouchFile(const fs::path& p) {
  // A stream does not create missing folders, so "sub/deep/d.txt" needs its parents made first.
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

std::vector<String> Lines(const TStrings& list) {
  std::vector<String> out;
  for (Integer i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

TEST(FileSelectionTest, LineFormReadsAndWrites) {
  struct Case {
    const char16_t* line;
    bool folder, recurse, regExpr;
    const char16_t* path;
    const char16_t* pattern;  // as read
    const char16_t* destination;
    const char16_t* written;  // AsString after reading
  };
  // The two flags are read without regard to case, so "yes" counts and is written as "YES". The
  // kind is not: "folder" in small letters reads as a file and is written as "FILE". Within a
  // field a doubled quote stands for one, and a comma does not end the field.
  const Case cases[] = {
      {uR"("FOLDER","","/d","*.txt","YES","\Docs","NO")", true, true, false, u"/d", u"*.txt", u"\\Docs",
       uR"("FOLDER","","/d","*.txt","YES","\Docs","NO")"},
      // A file's pattern is written empty; a folder's empty pattern as "*.*".
      {uR"("FILE","","/f","*.x","NO","\","NO")", false, false, false, u"/f", u"*.x", u"\\",
       uR"("FILE","","/f","","NO","\","NO")"},
      {uR"("FOLDER","","/d","","NO","\","NO")", true, false, false, u"/d", u"", u"\\",
       uR"("FOLDER","","/d","*.*","NO","\","NO")"},
      {uR"("FOLDER","","/d","^a","yes","\","Yes")", true, true, true, u"/d", u"^a", u"\\",
       uR"("FOLDER","","/d","^a","YES","\","YES")"},
      {uR"("folder","","/d","","NO","\","NO")", false, false, false, u"/d", u"", u"\\",
       uR"("FILE","","/d","","NO","\","NO")"},
      {uR"("FILE","","/a ""q"", b","","NO","\","NO")", false, false, false, u"/a \"q\", b", u"", u"\\",
       uR"("FILE","","/a ""q"", b","","NO","\","NO")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.line));
    TFileSelection s(c.line);
    EXPECT_EQ(s.FIsFolder, c.folder);
    EXPECT_EQ(s.FRecurse, c.recurse);
    EXPECT_EQ(s.FIsRegExpr, c.regExpr);
    EXPECT_EQ(s.FPath, c.path);
    EXPECT_EQ(s.FRegExprPattern, c.pattern);
    EXPECT_EQ(s.FDestination, c.destination);
    EXPECT_EQ(s.AsString(), c.written);
    // The written form is stable: reading it again and writing it changes nothing more, even where
    // the first pass dropped a file's pattern or filled in "*.*".
    EXPECT_EQ(TFileSelection(s.AsString()).AsString(), c.written);
  }
}

// Six fields and eight are both refused, and the message quotes the whole line.
TEST(FileSelectionTest, WrongFieldCountNamesTheLine) {
  for (const char16_t* line : {uR"("FILE","","/f","","NO","\")", uR"("FILE","","/f","","NO","\","NO","x")"}) {
    EXPECT_EQ(MessageOf([&] { TFileSelection s(line); }),
              String(u"Invalid data, expecting 7 strings: \"") + line + u"\"");
  }
}

TEST(FileSelectionTest, ControlCharactersBetweenFieldsEnd) {
  // A zero character after a closing quote is skipped: the line still has seven fields, and the
  // one at its end does not start an eighth.
  const String line = String(u"\"FILE\"") + Char(0) + u",\"\",\"/f\",\"\",\"NO\",\"\\\",\"NO\"" + Char(0);
  TFileSelection s(line);
  EXPECT_EQ(s.FPath, u"/f");
  // Only the 35 characters of fixed text are compared, as the quoted line after them holds a zero
  // character.
  EXPECT_EQ(MessageOf([] { TFileSelection bad(String(u"\"a\"") + Char(0) + u"x"); }).substr(0, 35),
            u"Invalid data, expecting 7 strings: ");
}

TEST(FileSelectionTest, DefaultsAndDisplayForm) {
  // An empty line gives a selection with defaults instead of the wrong-count error; the list tests
  // use this to add a blank selection and fill in its fields.
  TFileSelection empty(u"");
  EXPECT_EQ(empty.FDestination, u"\\");
  EXPECT_EQ(empty.GetSelection(), u"");
  TFileSelection folder;
  folder.FIsFolder = true;
  folder.FPath = u"/d";
  // The display form of a folder adds its mask, "*.*" when none is set. With an empty pattern,
  // GenerateSelectionString gives the bare path.
  EXPECT_EQ(folder.GetSelection(), u"/d <*.*>");
  EXPECT_EQ(TFileSelection::GenerateSelectionString(u"/f", u""), u"/f");
}

// A selection is found by its display form and destination together, and the destination is
// compared with case, so "\a" does not find "\A".
TEST(FileSelectionListTest, SameDisplayFormWithTwoDestinationsIsTwoSelections) {
  TFileSelectionList list;
  list.AddSelection(uR"("FOLDER","","/d","","YES","\A","NO")");
  list.AddSelection(uR"("FOLDER","","/d","","YES","\B","NO")");
  EXPECT_TRUE(list.DoesSelectionExist(u"/d <*.*>", u"\\A"));
  EXPECT_TRUE(list.DoesSelectionExist(u"/d <*.*>", u"\\B"));
  EXPECT_FALSE(list.DoesSelectionExist(u"/d <*.*>", u"\\a"));
  EXPECT_FALSE(list.DoesSelectionExist(u"", u"\\A"));
  EXPECT_EQ(list.FindSelection(u"/d <*.*>", u"\\B"), list.GetSelectionAtIndex(1));
  list.DeleteSelection(u"/d <*.*>", u"\\A");
  // Deleting a selection that is not there does nothing. After the first deletion the "\B" entry
  // has moved from index 1 to 0.
  list.DeleteSelection(u"/none", u"\\A");
  ASSERT_EQ(list.GetSelectionCount(), 1);
  EXPECT_EQ(list.GetSelectionAtIndex(0)->FDestination, u"\\B");
  EXPECT_EQ(MessageOf([&] { list.GetSelectionAtIndex(1); }), u"Index out of bounds");
  EXPECT_EQ(MessageOf([&] { list.GetSelectionAtIndex(-1); }), u"Index out of bounds");
}

TEST(FileSelectionListTest, CloneGoesThroughTheLineForm) {
  TFileSelectionList list;
  TFileSelection* file = list.AddSelection(u"");
  file->FPath = u"/f";
  file->FRegExprPattern = u"*.x";
  auto copy = list.Clone();
  ASSERT_EQ(copy->GetSelectionCount(), 1);
  EXPECT_NE(copy->GetSelectionAtIndex(0), file);
  // The copy is made from AsString, which writes a file's pattern empty, so the "*.x" set above
  // does not survive.
  EXPECT_EQ(copy->GetSelectionAtIndex(0)->FRegExprPattern, u"");
}

TEST(FileSelectionListTest, SavedFileMatchesTheFixtureAndReadsBack) {
  TempDir dir;
  TFileSelectionList list;
  TFileSelection* folder = list.AddSelection(u"");
  folder->FIsFolder = true;
  folder->FRecurse = true;
  folder->FPath = u"/data/docs";
  folder->FRegExprPattern = u"*.txt";
  folder->FDestination = u"\\Docs";
  TFileSelection* file = list.AddSelection(u"");
  file->FPath = u"/data/a \"quoted\".txt";
  file->FSize = u"12KB";
  // Set to show that it has no effect: a file's pattern is not written.
  file->FRegExprPattern = u"ignored";
  const fs::path out = dir.Path() / "out.txt";
  list.SaveSelectionsToFile(FromUTF8(out.string()));

  auto bytes = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Compared as raw bytes, so line ends and encoding must match the fixture too.
  EXPECT_EQ(bytes(out), bytes(fs::path(LUMACRON_FIXTURES) / "zcforms" / "selections.txt"));

  TFileSelectionList back(FromUTF8(out.string()));
  ASSERT_EQ(back.GetSelectionCount(), 2);
  EXPECT_EQ(back.GetSelectionAtIndex(1)->FPath, u"/data/a \"quoted\".txt");
  EXPECT_EQ(back.GetSelectionAtIndex(0)->AsString(), folder->AsString());
}

TEST(FileSelectionListTest, BadFilesRaise) {
  TempDir dir;
  TStringList lines;
  lines.Add(uR"("FILE","","/f","","NO","\","NO")");
  lines.Add(u"broken");
  // One bad line fails the whole list, although the line before it is valid.
  EXPECT_EQ(MessageOf([&] { TFileSelectionList list(lines); }), u"Invalid data, expecting 7 strings: \"broken\"");
  const String missing = FromUTF8((dir.Path() / "missing.txt").string());
  EXPECT_NE(MessageOf([&] { TFileSelectionList list(missing); }).find(missing), String::npos);
}

class FileSelectionWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"a.txt", "B.log", "Ab.txt", ".hid.txt", "sub/c.txt", "sub/deep/d.txt", ".hdir/e.txt"})
      TouchFile(FDir.Path() / p);
  }
  std::vector<String> Walk(const String& pattern, bool recurse, bool regExpr, bool hidden) {
    TStringList list;
    TFileSelection::ProcessFolder(&list, FDir.Text(), pattern, recurse, regExpr, hidden);
    std::vector<String> out;
    // Takes off the root and its slash, so the expected names do not depend on the temporary
    // folder: root + "/sub/c.txt" becomes "sub/c.txt".
    for (const String& s : Lines(list)) out.push_back(s.substr(FDir.Text().size() + 1));
    return out;
  }
  TempDir FDir;
};

TEST_F(FileSelectionWalkTest, MasksExpressionsAndHiddenEntries) {
  using V = std::vector<String>;
  // The expected order is part of the test: a folder's own files come before those of its
  // subfolders, sorted without regard to case, so "Ab.txt" stands before "B.log".
  EXPECT_EQ(Walk(u"*.txt", false, false, false), (V{u"a.txt", u"Ab.txt"}));
  EXPECT_EQ(Walk(u"*.*", true, false, false), (V{u"a.txt", u"Ab.txt", u"B.log", u"sub/c.txt", u"sub/deep/d.txt"}));
  // The hidden flag lets in both hidden files and the contents of hidden folders; without it
  // ".hdir/e.txt" is left out although its own name is not hidden.
  EXPECT_EQ(Walk(u"*.txt", true, false, true),
            (V{u".hid.txt", u"a.txt", u"Ab.txt", u".hdir/e.txt", u"sub/c.txt", u"sub/deep/d.txt"}));
  // The expression ignores case, since "^a" finds "Ab.txt". It is not tried on the full path,
  // which starts with a slash and could not match.
  EXPECT_EQ(Walk(u"^a", true, true, false), (V{u"a.txt", u"Ab.txt"}));
  // An invalid expression raises an error that quotes it.
  EXPECT_NE(MessageOf([&] { Walk(u"(", false, true, false); }).find(u"\"(\""), String::npos);
}

TEST_F(FileSelectionWalkTest, LinkLoopEnds) {
  // The link leads from sub back to the root. The walk must end and give c.txt once, not again as
  // "sub/loop/sub/c.txt".
  fs::create_directory_symlink(FDir.Path(), FDir.Path() / "sub" / "loop");
  const auto files = Walk(u"c.txt", true, false, false);
  EXPECT_EQ(files, (std::vector<String>{u"sub/c.txt"}));
}

TEST_F(FileSelectionWalkTest, SelectionsStandForTheirFiles) {
  TStringList list;
  // An empty pattern takes all files of the folder, but without recursion deep/d.txt stays out.
  TFileSelection folder(u"\"FOLDER\",\"\",\"" + FDir.Text() + u"/sub\",\"\",\"NO\",\"\\\",\"NO\"");
  folder.ProcessSelection(&list);
  TFileSelection file(u"\"FILE\",\"\",\"" + FDir.Text() + u"/a.txt\",\"\",\"NO\",\"\\\",\"NO\"");
  file.ProcessSelection(&list);
  // A file that no longer exists adds nothing and raises nothing.
  TFileSelection gone(u"\"FILE\",\"\",\"" + FDir.Text() + u"/gone.txt\",\"\",\"NO\",\"\\\",\"NO\"");
  gone.ProcessSelection(&list);
  // Each call appends to the same list, so the result follows the order of the calls.
  EXPECT_EQ(Lines(list), (std::vector<String>{FDir.Text() + u"/sub/c.txt", FDir.Text() + u"/a.txt"}));
}

}  // namespace
}  // namespace ZCForms
