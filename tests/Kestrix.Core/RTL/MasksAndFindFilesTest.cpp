/*
 * Checks two file-name matchers, packed file dates, directory searches and listings, and the calls
 * that delete or move entries of a tree. The search tests share a fixture that fills a temporary
 * folder with known entries; the deleting and moving tests share another, where a tree full of
 * links lies beside a folder that has to survive. Listings are addressed by index in name order,
 * so an entry added to the first fixture shifts the numbers its tests use.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "RTL/DateUtils.h"
#include "RTL/FindFiles.h"
#include "RTL/Masks.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

struct TMaskCase {
  const char16_t* Mask;
  const char16_t* Name;
  bool Expected;
};

// These masks know sets and ignore case, also outside ASCII. The dot in "*.*" has to be present,
// so "noext" fails, and an empty mask matches the empty name alone. "[!a-c]*" refuses "beta"
// because b lies in the excluded range, and takes "delta".
TEST(Masks, ClassLibraryRules) {
  const TMaskCase cases[] = {
      {u"*.bak", u"old.BAK", true},     {u"*.bak", u"old.bak.txt", false}, {u"?.txt", u"a.txt", true},
      {u"?.txt", u"ab.txt", false},     {u"[a-c]*", u"Beta", true},        {u"[!a-c]*", u"beta", false},
      {u"[!a-c]*", u"delta", true},     {u"[xyz].log", u"Y.log", true},    {u"*", u"", true},
      {u"*.*", u"noext", false},        {u"a*b*c", u"aXbYbc", true},       {u"a*b*c", u"aXbYbd", false},
      {u"Ä*", u"äpfel", true},          {u"", u"", true},                  {u"", u"x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Expected, MatchesMask(c.Name, c.Mask)) << StringToUTF8(c.Mask) << " " << StringToUTF8(c.Name);
}

TEST(Masks, UnclosedSetIsAnError) {
  try {
    TMask m(u"ab[cd");
    FAIL();
  } catch (const EMaskException& e) {
    EXPECT_EQ(u"'ab[cd' is an invalid mask at (3)", e.Message());
  }
}

// Here "*.*" also takes names without a dot, and brackets are ordinary characters, so handing a
// mask from one matcher to the other can change what it selects. "?" does not stretch over two
// characters.
TEST(Wildcards, WindowsSearchRules) {
  const TMaskCase cases[] = {
      {u"*.*", u"noext", true},     {u"*.*", u".hidden", true},  {u"*.TXT", u"a.txt", true},
      {u"*.txt", u"a.txt.bak", false}, {u"?", u"a", true},       {u"?", u"ab", false},
      {u"[a].txt", u"[a].txt", true},  {u"[a].txt", u"a.txt", false}, {u"data*", u"DATA2024.csv", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.Expected, MatchesWildcard(c.Name, c.Mask)) << StringToUTF8(c.Mask) << " " << StringToUTF8(c.Name);
}

TEST(FileDates, PackedLocalDates) {
  const TDateTime dt = EncodeDateTime(2024, 3, 5, 14, 27, 31, 0);
  const Integer packed = DateTimeToFileDate(dt);
  // Two-second resolution: 31 seconds come back as 30.
  EXPECT_DOUBLE_EQ(EncodeDateTime(2024, 3, 5, 14, 27, 30, 0), FileDateToDateTime(packed));
  // The packed format starts at 1980, so the day before has no value. This conversion then gives
  // 0, while the one from a file time below gives -1; a caller has to test for the right one.
  EXPECT_EQ(0, DateTimeToFileDate(EncodeDate(1979, 12, 31)));
  EXPECT_EQ(-1, FileTimeToFileDate(TFileTimeStamp{0, 0}));  // 1970
  TDateTime v;
  EXPECT_FALSE(TryFileDateToDateTime(0, v));
  EXPECT_THROW(FileDateToDateTime(0), EConvertError);
}

// googletest builds a new fixture object for each test, so entries that one test adds are not
// there for the next. The name .hidden.txt fits "*.txt" too, so only its attribute can keep it out
// of a search.
class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& p = FDir.Path();
    std::ofstream(p / "b.txt") << "12345";
    std::ofstream(p / "A.txt") << "";
    std::ofstream(p / ".hidden.txt") << "x";
    std::ofstream(p / "ro.log") << "r";
    chmod((p / "ro.log").c_str(), 0444);
    std::filesystem::create_directory(p / "sub");
  }
  std::vector<String> Find(const String& mask, Integer attr) {
    std::vector<String> out;
    TSearchRec rec;
    if (FindFirst(FDir.Text() + u"/" + mask, attr, rec) == 0) {
      do out.push_back(rec.Name);
      while (FindNext(rec) == 0);
    }
    FindClose(rec);
    return out;
  }
  Testing::TempDir FDir;
};

TEST_F(FindFilesTest, AttributesDecideWhatIsReturned) {
  // Attributes widen the search: with 0, ordinary and read-only files come back, while hidden
  // entries and folders need more than that.
  EXPECT_EQ((std::vector<String>{u"A.txt", u"b.txt", u"ro.log"}), Find(u"*.*", 0));
  EXPECT_EQ((std::vector<String>{u".hidden.txt", u"A.txt", u"b.txt", u"ro.log", u"sub"}), Find(u"*.*", faAnyFile));
  // faDirectory adds the folder to the files instead of selecting folders alone, and .hidden.txt
  // stays out.
  EXPECT_EQ((std::vector<String>{u"A.txt", u"b.txt", u"ro.log", u"sub"}), Find(u"*", faDirectory));
  EXPECT_EQ((std::vector<String>{u"A.txt", u"b.txt"}), Find(u"*.TXT", 0));
  EXPECT_TRUE(Find(u"*.none", faAnyFile).empty());
}

TEST_F(FindFilesTest, SearchRecordCarriesAttributesSizeAndTime) {
  TSearchRec rec;
  ASSERT_EQ(0, FindFirst(FDir.Text() + u"/*", faAnyFile, rec));
  std::map<String, TSearchRec> byName;
  do byName[rec.Name] = rec;
  while (FindNext(rec) == 0);
  FindClose(rec);
  // Hidden comes from the leading dot. The comparison is exact, so no other attribute bit may be
  // set on these two files; the folder is checked through a mask and may carry more.
  EXPECT_EQ(faHidden, byName[u".hidden.txt"].Attr);
  EXPECT_EQ(faReadOnly, byName[u"ro.log"].Attr);
  EXPECT_EQ(faDirectory, byName[u"sub"].Attr & faDirectory);
  EXPECT_EQ(5, byName[u"b.txt"].Size);
  // The packed time is today's, within a day.
  EXPECT_NEAR(Now(), FileDateToDateTime(byName[u"b.txt"].Time), 1.0);
  EXPECT_NEAR(Now(), byName[u"b.txt"].TimeStamp(), 1.0);
}

TEST_F(FindFilesTest, MissingFolderFindsNothing) {
  TSearchRec rec;
  EXPECT_NE(0, FindFirst(FDir.Text() + u"/nowhere/*.*", faAnyFile, rec));
  EXPECT_FALSE(TDirectoryListing(FDir.Text() + u"/nowhere").Ok());
}

TEST_F(FindFilesTest, ListingIsSortedAndKnowsLinks) {
  std::filesystem::create_directory_symlink(FDir.Path() / "sub", FDir.Path() / "link");
  TDirectoryListing l(FDir.Text());
  ASSERT_TRUE(l.Ok());
  std::vector<String> names;
  for (Integer i = 0; i < l.Count(); ++i) names.push_back(l.Name(i));
  EXPECT_EQ((std::vector<String>{u".hidden.txt", u"A.txt", u"b.txt", u"link", u"ro.log", u"sub"}), names);
  // In the sorted names 1 is A.txt, 3 the link and 5 the folder sub. IsDirectory follows the link
  // to its folder, IsPlainDirectory does not.
  EXPECT_TRUE(l.IsDirectory(3));
  EXPECT_TRUE(l.IsSymLink(3));
  EXPECT_FALSE(l.IsSymLink(5));
  TSearchRec rec;
  ASSERT_TRUE(l.GetSearchRec(3, rec));
  EXPECT_EQ(faDirectory | faSymLink, rec.Attr);
  EXPECT_TRUE(l.IsPlainDirectory(5));
  EXPECT_FALSE(l.IsPlainDirectory(3));
  EXPECT_FALSE(l.IsPlainDirectory(1));

  // A folder reached a second way is entered once.
  TFolderGuard guard;
  // The guard knows a folder by what it is, not by its path: link leads to sub, so the second
  // Enter is refused. A listing that could not be read is refused too, so false does not always
  // mean a repeat.
  EXPECT_TRUE(guard.Enter(TDirectoryListing(FDir.Text() + u"/sub")));
  EXPECT_FALSE(guard.Enter(TDirectoryListing(FDir.Text() + u"/link")));
  EXPECT_FALSE(guard.Enter(TDirectoryListing(FDir.Text() + u"/nowhere")));
  guard.Clear();
  EXPECT_TRUE(guard.Enter(TDirectoryListing(FDir.Text() + u"/link")));
}

// A listing kept in the order read holds the same entries, and sorted later it is the listing read by name,
// each entry with what was told or looked up of it.
TEST_F(FindFilesTest, AListingAsReadSortsLaterIntoTheListingByName) {
  for (const char* name : {"a.txt", "B.TXT", "b.txT", "c"}) std::ofstream(FDir.Path() / name) << "";
  std::filesystem::create_directory_symlink(FDir.Path() / "sub", FDir.Path() / "link");
  // IsDirectory makes the listing look up the link's target, so calling this before the sort
  // leaves results that the sort has to carry along.
  const auto entries = [](TDirectoryListing& l) {
    std::vector<std::tuple<String, TDirectoryListing::TKind, bool>> out;
    for (Integer i = 0; i < l.Count(); ++i) out.emplace_back(l.Name(i), l.KindHint(i), l.IsDirectory(i));
    return out;
  };
  TDirectoryListing byName(FDir.Text());
  TDirectoryListing asRead(FDir.Text(), TDirectoryListing::TOrder::AsRead);
  ASSERT_TRUE(asRead.Ok());
  auto read = entries(asRead);
  const auto sorted = entries(byName);
  ASSERT_EQ(sorted.size(), read.size());
  EXPECT_TRUE(std::is_permutation(read.begin(), read.end(), sorted.begin()));
  asRead.SortByName();
  EXPECT_EQ(sorted, entries(asRead));
  std::vector<String> names;
  for (Integer i = 0; i < asRead.Count(); ++i) names.push_back(asRead.Name(i));
  // Names equal but for case are ordered by their character codes: A before a, and b.txT before
  // b.txt because T precedes t. The link ends up at index 7.
  EXPECT_EQ((std::vector<String>{u".hidden.txt", u"A.txt", u"a.txt", u"B.TXT", u"b.txT", u"b.txt", u"c", u"link",
                                 u"ro.log", u"sub"}),
            names);
  // What was looked up of the link before the sort travels with its entry.
  EXPECT_TRUE(asRead.IsSymLink(7));
  EXPECT_TRUE(asRead.IsDirectory(7));
}

TEST_F(FindFilesTest, ListingKeepsWhatTheReadToldOfEachEntry) {
  std::filesystem::create_directory_symlink(FDir.Path() / "sub", FDir.Path() / "link");
  ASSERT_EQ(0, mkfifo((FDir.Path() / "pipe").c_str(), 0600));
  TDirectoryListing l(FDir.Text());
  ASSERT_TRUE(l.Ok());
  const auto at = [&](const char16_t* name) {
    for (Integer i = 0; i < l.Count(); ++i)
      if (l.Name(i) == name) return i;
    return Integer(-1);
  };
  using TKind = TDirectoryListing::TKind;
  const auto kind = [&](const char16_t* name) { return l.KindHint(at(name)); };
  // A link is not told by the read: what it leads to is looked up by whoever needs it. Resolving the entry does
  // not change the hint, and closing keeps it.
  EXPECT_TRUE(l.IsSymLink(at(u"link")));
  // The lookups below find entries by name, so the names as well as the hints have to outlast
  // Close.
  l.Close();
  EXPECT_EQ(TKind::File, kind(u"A.txt"));
  EXPECT_EQ(TKind::Directory, kind(u"sub"));
  EXPECT_EQ(TKind::Unknown, kind(u"link"));
  EXPECT_EQ(TKind::Other, kind(u"pipe"));
}

// A walk that keeps only its current path refuses a link back up the tree, not a second way to a folder.
TEST_F(FindFilesTest, AFolderOnThePathClosesALoopUntilItsWalkEnds) {
  std::filesystem::create_directory_symlink(FDir.Path(), FDir.Path() / "sub" / "up");
  const String top = FDir.Text(), sub = FDir.Text() + u"/sub", up = FDir.Text() + u"/sub/up";
  TFolderGuard path;
  {
    // A TFolderOnPath puts its folder on the path when constructed and takes it off when
    // destroyed, so the nested blocks stand for the levels of a walk.
    TFolderOnPath atTop(path, TDirectoryListing(top));
    EXPECT_TRUE(atTop.Entered());
    {
      TFolderOnPath atSub(path, TDirectoryListing(sub));
      EXPECT_TRUE(atSub.Entered());
      TFolderOnPath atUp(path, TDirectoryListing(up));
      EXPECT_FALSE(atUp.Entered());
      EXPECT_TRUE(atUp.ClosesLoop());
    }
    // The refused link took nothing off the path; the folder left is free again.
    EXPECT_TRUE(TFolderOnPath(path, TDirectoryListing(up)).ClosesLoop());
    // This temporary dies at the end of the statement and takes sub off the path again.
    EXPECT_TRUE(TFolderOnPath(path, TDirectoryListing(sub)).Entered());
  }
  const TFolderOnPath nowhere(path, TDirectoryListing(FDir.Text() + u"/nowhere"));
  // A folder that cannot be read is a third outcome, neither entered nor a loop, so Entered()
  // being false is not enough to report a loop.
  EXPECT_FALSE(nowhere.Entered());
  EXPECT_FALSE(nowhere.ClosesLoop());
  // The blocks have left the path empty, so the top folder can be entered through up; under its
  // own name it is then refused as the same folder.
  EXPECT_TRUE(path.Enter(TDirectoryListing(up)));
  EXPECT_FALSE(path.Enter(top));
}

// Removing and moving act on links, never on what they lead to.
class ChangingTreesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    // Outside is a sibling of Tree that the tree reaches only through links, so damage there shows
    // that a link was followed.
    Outside = FDir.Path() / "outside";
    Tree = FDir.Path() / "tree";
    fs::create_directories(Outside / "kept");
    std::ofstream(Outside / "kept" / "precious.txt") << "keep";
    std::ofstream(Outside / "file.txt") << "keep";
    fs::create_directories(Tree / "sub" / "deeper");
    std::ofstream(Tree / "a.txt") << "a";
    std::ofstream(Tree / "sub" / "deeper" / "b.txt") << "b";
    fs::create_directory_symlink(Outside, Tree / "sub" / "to-outside");
    fs::create_symlink(Outside / "file.txt", Tree / "to-file");
    fs::create_symlink(FDir.Path() / "gone", Tree / "dangling");
    // A link to the tree's own root, endless for a deletion that followed it.
    fs::create_directory_symlink(Tree, Tree / "sub" / "loop");
  }
  bool OutsideIntact() const {
    return Testing::ReadFileBytes(Outside / "kept" / "precious.txt") == "keep" &&
           Testing::ReadFileBytes(Outside / "file.txt") == "keep";
  }
  static String Text(const std::filesystem::path& p) { return FromUTF8(p.string()); }
  // symlink_status looks at the link itself, so a dangling link counts as existing.
  static bool Exists(const std::filesystem::path& p) {
    return std::filesystem::symlink_status(p).type() != std::filesystem::file_type::not_found;
  }
  Testing::TempDir FDir;
  std::filesystem::path Outside, Tree;
};

TEST_F(ChangingTreesTest, DeleteTreeRemovesLinksAsLinks) {
  EXPECT_EQ(0, DeleteTree(Text(Tree) + u"/"));
  EXPECT_FALSE(Exists(Tree));
  EXPECT_TRUE(OutsideIntact());
  EXPECT_EQ(ENOENT, DeleteTree(Text(Tree)));
}

TEST_F(ChangingTreesTest, DeleteTreeOfALinkRemovesOnlyTheLink) {
  EXPECT_EQ(0, DeleteTree(Text(Tree / "sub" / "to-outside")));
  EXPECT_FALSE(Exists(Tree / "sub" / "to-outside"));
  EXPECT_TRUE(OutsideIntact());
  EXPECT_TRUE(Exists(Tree / "sub" / "deeper" / "b.txt"));
}

TEST_F(ChangingTreesTest, DeleteEntryCases) {
  // The rows share one tree and run in order. By the time sub is tried its to-outside link is
  // gone, but deeper and loop still fill it, hence ENOTEMPTY.
  const struct {
    const char* Name;
    std::filesystem::path Path;
    Integer Error;
  } cases[] = {
      {"link to a folder", Tree / "sub" / "to-outside", 0},
      {"link to a file", Tree / "to-file", 0},
      {"dangling link", Tree / "dangling", 0},
      {"file", Tree / "a.txt", 0},
      {"folder with entries", Tree / "sub", ENOTEMPTY},
      {"nothing", Tree / "none", ENOENT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.Error, DeleteEntry(Text(c.Path))) << c.Name;
    EXPECT_EQ(c.Error == ENOTEMPTY, Exists(c.Path)) << c.Name;
  }
  EXPECT_TRUE(OutsideIntact());
  EXPECT_EQ(0, DeleteEntry(Text(Tree / "sub" / "deeper" / "b.txt")));
  EXPECT_EQ(0, DeleteEntry(Text(Tree / "sub" / "deeper")));
}

TEST_F(ChangingTreesTest, MoveEntryMovesTheLink) {
  EXPECT_EQ(0, MoveEntry(Text(Tree / "sub" / "to-outside"), Text(Tree / "moved")));
  EXPECT_TRUE(std::filesystem::is_symlink(Tree / "moved"));
  // read_symlink gives the stored target, which shows that the link was moved and not the folder
  // behind it.
  EXPECT_EQ(Outside, std::filesystem::read_symlink(Tree / "moved"));
  EXPECT_TRUE(OutsideIntact());
  EXPECT_EQ(ENOENT, MoveEntry(Text(Tree / "none"), Text(Tree / "other")));
}

}  // namespace
}  // namespace Kestrix
