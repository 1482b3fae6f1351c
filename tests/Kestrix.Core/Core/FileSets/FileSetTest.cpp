/*
 * Tests file sets from pattern splitting through folder walks, sorting and text output to their
 * properties and lists. The two fixtures build a fresh temporary folder for each test; a test then
 * sets patterns and options, refreshes, and compares paths relative to the base. Those comparisons
 * depend on order: unsorted, a folder's own entries come before the contents of its subfolders,
 * and names go by character code. Options have to be set before the refresh that should obey them.
 */
#include <sys/stat.h>

#include <chrono>

#include "Core/Kestrix.Core.IoC.h"
#include "FileSetTestSupport.h"

namespace Kestrix {
namespace {

using Testing::Relative;
using Testing::WriteFile;
using Names = std::vector<String>;

// AddWildcard decides what an empty mask becomes: *.* when true, nothing when false.
struct TSplitCase {
  const char16_t* Item;
  bool AddWildcard;
  const char16_t* Anchor;
  const char16_t* Fragment;
  const char16_t* Mask;
};

// A leading delimiter makes the folder part an anchor without a closing slash: \src\*.txt gives
// /src and *.txt. Without one it becomes a fragment enclosed in slashes: obj\*.tmp gives /obj/ and
// *.tmp. So C:\x\*.log is a fragment too, since it starts with a letter. Surrounding blanks are
// trimmed and backslashes turn into slashes.
TEST(FileSetSplitPattern, AnchorFragmentAndMask) {
  const TSplitCase cases[] = {
      {u"\\src\\*.txt", true, u"/src", u"", u"*.txt"},
      {u"obj\\*.tmp", true, u"", u"/obj/", u"*.tmp"},
      {u"*.log", true, u"", u"", u"*.log"},
      {u"\\bin\\", true, u"/bin", u"", u"*.*"},
      {u"\\bin\\", false, u"/bin", u"", u""},
      {u"C:\\x\\*.log", true, u"", u"/C:/x/", u"*.log"},
      {u"  src/lib/*.h \t", true, u"", u"/src/lib/", u"*.h"},
      {u"/a/b/", false, u"/a/b", u"", u""},
      {u"", true, u"", u"", u"*.*"},
      {u"", false, u"", u"", u""},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that output left from one case cannot satisfy the next.
    String anchor, fragment, mask;
    SplitPattern(c.Item, c.AddWildcard, anchor, fragment, mask);
    EXPECT_EQ(c.Anchor, anchor) << StringToUTF8(c.Item);
    EXPECT_EQ(c.Fragment, fragment) << StringToUTF8(c.Item);
    EXPECT_EQ(c.Mask, mask) << StringToUTF8(c.Item);
  }
}

// The tree has an obj folder both at the top and below sub, which separates anchored patterns from
// those that match at any depth. Only a.txt (3 bytes) and sub/c.txt (2 bytes) have content, so the
// size tests can be added up by hand.
class FileSetWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& p = FDir.Path();
    WriteFile(p / "a.txt", "aaa");
    WriteFile(p / "b.log");
    WriteFile(p / "keep.bak");
    WriteFile(p / "sub" / "c.txt", "cc");
    WriteFile(p / "sub" / "deep" / "d.txt");
    WriteFile(p / "sub" / "obj" / "x.tmp");
    WriteFile(p / "sub" / "obj" / "inner" / "y.tmp");
    WriteFile(p / "obj" / "z.tmp");
    WriteFile(p / "old" / "o.bak");
    WriteFile(p / "old" / "o.txt");
    WriteFile(p / ".hidden" / "e.txt");
    FBase = FDir.Text();
    FSet = Make<TZCFileSetObject>();
    FSet->SetBaseDirectory(FBase);
  }

  // Returns the pattern so that a test can change it between two runs on the same file set.
  Ref<IZCFileSetPattern> Include(const String& item, bool recurse = false,
                                 TIncludedAttributes attrs = TIncludedAttributes::FilesAndDirectories) {
    auto p = FSet->GetPatternList()->AddFileSetPattern();
    p->SetItem(item);
    p->SetRecurse(recurse);
    p->SetIncludedAttributes(attrs);
    return p;
  }
  void Exclude(const String& item) { FSet->GetExcludePatternList()->AddFileSetPattern()->SetItem(item); }

  // Refreshes without an action and returns the paths in list order, which makes the comparisons
  // sensitive to order as well as content.
  Names Run() {
    FSet->RefreshFileSet(nullptr);
    return Relative(*FSet, FBase);
  }

  Testing::TempDir FDir;
  String FBase;
  Ref<TZCFileSetObject> FSet;
};

TEST_F(FileSetWalk, RecursionOffListsOnlyTheBase) {
  Include(u"*.txt");
  EXPECT_EQ(Names{u"a.txt"}, Run());
}

TEST_F(FileSetWalk, RecursionOnSkipsHiddenFoldersUnlessAsked) {
  Include(u"*.txt", true);
  EXPECT_EQ((Names{u"a.txt", u"old/o.txt", u"sub/c.txt", u"sub/deep/d.txt"}), Run());
  FSet->SetRecurseHiddenSystem(true);
  // .hidden/e.txt follows a.txt although a dot sorts before a letter: the base's own files are
  // listed before any subfolder is entered.
  EXPECT_EQ((Names{u"a.txt", u".hidden/e.txt", u"old/o.txt", u"sub/c.txt", u"sub/deep/d.txt"}), Run());
}

TEST_F(FileSetWalk, IncludedAttributesChooseFilesOrFolders) {
  auto p = Include(u"*.*");
  // *.* also matches names without a dot, such as obj. The hidden folder is listed as an entry
  // even though the walk would not enter it by default.
  EXPECT_EQ((Names{u".hidden", u"a.txt", u"b.log", u"keep.bak", u"obj", u"old", u"sub"}), Run());
  p->SetIncludedAttributes(TIncludedAttributes::FilesOnly);
  EXPECT_EQ((Names{u"a.txt", u"b.log", u"keep.bak"}), Run());
  // Replaces the files-only choice made just before; the two do not combine.
  p->SetDirectoriesOnly(true);
  EXPECT_EQ((Names{u".hidden", u"obj", u"old", u"sub"}), Run());
}

// A fragment is searched at any depth even with recursion off, but then only files directly in the
// matching folder count. Recursion adds what lies below it, here inner/y.tmp.
TEST_F(FileSetWalk, FolderFragmentMatchesAtAnyDepth) {
  auto p = Include(u"obj\\*.tmp");
  EXPECT_EQ((Names{u"obj/z.tmp", u"sub/obj/x.tmp"}), Run());
  p->SetRecurse(true);
  EXPECT_EQ((Names{u"obj/z.tmp", u"sub/obj/x.tmp", u"sub/obj/inner/y.tmp"}), Run());
}

TEST_F(FileSetWalk, AnchoredIncludeStartsBelowTheBase) {
  auto p = Include(u"\\sub\\*.txt");
  EXPECT_EQ(Names{u"sub/c.txt"}, Run());
  p->SetRecurse(true);
  EXPECT_EQ((Names{u"sub/c.txt", u"sub/deep/d.txt"}), Run());
  p->SetItem(u"/SUB/*.txt");  // the folder part names a folder that does not exist here
  EXPECT_EQ(Names{}, Run());
}

// Expected lists what is left after the exclusion.
struct TExcludeCase {
  const char16_t* Exclude;
  std::vector<String> Expected;
};

TEST_F(FileSetWalk, ExcludePatternsWithFolderParts) {
  const TExcludeCase cases[] = {
      {u"*.BAK", {u"a.txt", u"b.log", u"obj/z.tmp", u"old/o.txt", u"sub/c.txt", u"sub/deep/d.txt", u"sub/obj/x.tmp",
                  u"sub/obj/inner/y.tmp"}},
      {u"\\old\\*.bak", {u"a.txt", u"b.log", u"keep.bak", u"obj/z.tmp", u"old/o.txt", u"sub/c.txt", u"sub/deep/d.txt",
                         u"sub/obj/x.tmp", u"sub/obj/inner/y.tmp"}},
      {u"\\obj\\", {u"a.txt", u"b.log", u"keep.bak", u"old/o.bak", u"old/o.txt", u"sub/c.txt", u"sub/deep/d.txt",
                    u"sub/obj/x.tmp", u"sub/obj/inner/y.tmp"}},
      {u"obj\\", {u"a.txt", u"b.log", u"keep.bak", u"old/o.bak", u"old/o.txt", u"sub/c.txt", u"sub/deep/d.txt"}},
      {u"obj/*.tmp", {u"a.txt", u"b.log", u"keep.bak", u"old/o.bak", u"old/o.txt", u"sub/c.txt", u"sub/deep/d.txt"}},
      {u"[a-k]*.*", {u"obj/z.tmp", u"old/o.bak", u"old/o.txt", u"sub/obj/x.tmp", u"sub/obj/inner/y.tmp"}},
  };
  Include(u"*.*", true, TIncludedAttributes::FilesOnly);
  for (const auto& c : cases) {
    // The exclude list is kept between runs, so each case has to clear the one before it.
    FSet->GetExcludePatternList()->Clear();
    Exclude(c.Exclude);
    EXPECT_EQ(c.Expected, Run()) << StringToUTF8(c.Exclude);
  }
}

// With extra slashes on the base the anchored exclusion must still recognise old/o.bak, and the
// listed path must not carry the doubled slashes.
TEST_F(FileSetWalk, TrailingDelimitersOfTheBaseChangeNothing) {
  Include(u"*.bak", true);
  Exclude(u"\\old\\*.bak");
  FSet->SetBaseDirectory(FBase + u"//");
  FSet->RefreshFileSet(nullptr);
  ASSERT_EQ(1, FSet->GetCount());
  EXPECT_EQ(FBase + u"/keep.bak", FSet->GetFileName(0));
}

TEST_F(FileSetWalk, AnchoredFolderExclusionIsMeasuredFromTheIncludeRoot) {
  Include(u"\\sub\\*.*", true, TIncludedAttributes::FilesOnly);
  Exclude(u"\\obj\\");
  EXPECT_EQ((Names{u"sub/c.txt", u"sub/deep/d.txt"}), Run());
}

// sub/c.txt is matched by both patterns. It keeps the place the first one gave it, and the second
// adds only files not yet listed.
TEST_F(FileSetWalk, FirstPatternFixesTheEntryOfAFileFoundTwice) {
  Include(u"\\sub\\*.txt");
  Include(u"*.txt", true);
  EXPECT_EQ((Names{u"sub/c.txt", u"a.txt", u"old/o.txt", u"sub/deep/d.txt"}), Run());
}

TEST_F(FileSetWalk, SymlinkLoopEnds) {
  // One link leads back to the base and the other to sub, so following them blindly would never
  // end.
  std::filesystem::create_directory_symlink(FDir.Path(), FDir.Path() / "sub" / "back");
  std::filesystem::create_directory_symlink(FDir.Path() / "sub", FDir.Path() / "sub" / "deep" / "up");
  Include(u"*.txt", true);
  EXPECT_EQ((Names{u"a.txt", u"old/o.txt", u"sub/c.txt", u"sub/deep/d.txt"}), Run());
  // The link itself is an entry like a folder; the folder it leads to was entered already.
  FSet->GetPatternList()->Clear();
  Include(u"back", true);
  Include(u"up", true);
  EXPECT_EQ((Names{u"sub/back", u"sub/deep/up"}), Run());
}

// The outside folder can be reached by two links. The one met first, linked in the base, lists its
// files; sub/again leads to a folder already entered and adds nothing.
TEST_F(FileSetWalk, LinkedFoldersAreListedOnce) {
  Testing::TempDir outside;
  WriteFile(outside.Path() / "f.txt");
  WriteFile(outside.Path() / "in" / "g.txt");
  std::filesystem::create_directory_symlink(outside.Path(), FDir.Path() / "linked");
  std::filesystem::create_directory_symlink(outside.Path(), FDir.Path() / "sub" / "again");  // a second way in
  Include(u"*.txt", true);
  EXPECT_EQ((Names{u"a.txt", u"linked/f.txt", u"linked/in/g.txt", u"old/o.txt", u"sub/c.txt", u"sub/deep/d.txt"}),
            Run());
}

TEST_F(FileSetWalk, EmptyBaseDirectoryFailsInsteadOfWalkingTheRoot) {
  // With an empty base this anchored pattern would point at the real /etc, so the refresh has to
  // fail before walking.
  Include(u"\\etc\\*.conf");
  FSet->SetBaseDirectory(u"");
  try {
    FSet->RefreshFileSet(nullptr);
    FAIL() << "walked from the root";
  } catch (const Exception& e) {
    EXPECT_EQ(u"Failed to refresh FileSet: BaseDirectory is empty.", e.Message());
  }
  EXPECT_EQ(0, FSet->GetCount());

  auto action = Make<Testing::TFakeAction>();
  // The action has no value for BASE, so the base is empty only after expansion. With an action
  // the cause is reported as an error message and the exception text is more general.
  FSet->SetBaseDirectory(u"%BASE%");
  try {
    FSet->RefreshFileSet(action);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(u"Failed to prepare FileSet.", e.Message());
  }
  ASSERT_EQ(1u, action->Messages.size());
  EXPECT_EQ(u"BaseDirectory is empty", action->Messages[0].first);
  EXPECT_EQ(TStatusTag::Error, action->Messages[0].second);
}

// Unlike an empty base, a base that does not exist is no error; the list is just empty.
TEST_F(FileSetWalk, MissingBaseListsNothing) {
  Include(u"*.*", true);
  FSet->SetBaseDirectory(FBase + u"/nowhere");
  EXPECT_EQ(Names{}, Run());
}

TEST_F(FileSetWalk, PreparationThroughTheAction) {
  auto action = Make<Testing::TFakeAction>();
  action->Vars[u"BASE"] = FBase;
  action->Vars[u"EXT"] = u"txt";
  FSet->SetBaseDirectory(u"%BASE%");
  auto p = Include(u"*.%EXT%");
  // The action supplies the variable values, and the expanded forms are kept apart from the
  // originals, as the getters below show.
  FSet->RefreshFileSet(action);
  EXPECT_EQ(Names{u"a.txt"}, Relative(*FSet, FBase));
  EXPECT_EQ(FBase, FSet->GetExpandedBaseDirectory());
  EXPECT_EQ(u"*.txt", p->GetExpandedItem());
  ASSERT_EQ(1u, action->Messages.size());
  EXPECT_EQ(u"Fileset Base directory is : " + FBase, action->Messages[0].first);
  EXPECT_EQ(TStatusTag::Information, action->Messages[0].second);

  // A pattern that expands to nothing names itself by its comment.
  action->Messages.clear();
  p->SetItem(u"%NONE%");
  p->SetComment(u"texts");
  EXPECT_THROW(FSet->RefreshFileSet(action), Exception);
  // The base directory is reported first, so the pattern's message is the second one.
  ASSERT_EQ(2u, action->Messages.size());
  EXPECT_EQ(u"Include pattern \"texts\" is empty", action->Messages[1].first);
  // The earlier refresh had found a.txt; a failed preparation must not leave that old result
  // behind.
  EXPECT_EQ(0, FSet->GetCount());
}

TEST_F(FileSetWalk, RefreshReusesTheLastPreparation) {
  auto action = Make<Testing::TFakeAction>();
  action->Vars[u"BASE"] = FBase;
  FSet->SetBaseDirectory(u"%BASE%");
  Include(u"*.txt");
  FSet->RefreshFileSet(action);
  WriteFile(FDir.Path() / "new.txt");
  // Takes no action, so it cannot expand %BASE% itself. Finding both files shows that it used the
  // base expanded by the refresh before.
  FSet->Refresh();
  EXPECT_EQ((Names{u"a.txt", u"new.txt"}), Relative(*FSet, FBase));
}

TEST_F(FileSetWalk, StoppedRefreshKeepsAPartialUnsortedList) {
  Include(u"*.*", true, TIncludedAttributes::FilesOnly);
  // Taken before sorting is switched on, since it serves as the reference for the partial list.
  const Names unsorted = Run();  // discovery order
  FSet->SetSortBy(TFileSetSorting::fsNameASCII);
  FSet->SetSortAscending(false);
  auto action = Make<Testing::TFakeAction>();
  // Has to stop the walk after the first hit and before the last; the two asserts below check that
  // it does.
  action->StopAfter = 12;
  FSet->RefreshFileSet(action);
  const Names partial = Relative(*FSet, FBase);
  ASSERT_FALSE(partial.empty());
  ASSERT_LT(partial.size(), unsorted.size());
  // The stopped list has to be the beginning of the discovery order. A descending sort would have
  // brought the sub entries to the front. An empty list would pass this check, which is why it was
  // ruled out above.
  EXPECT_TRUE(std::equal(partial.begin(), partial.end(), unsorted.begin()));
}

TEST_F(FileSetWalk, TotalSizeCountAndReset) {
  Include(u"*.txt", true);
  Run();
  EXPECT_EQ(4, FSet->GetCount());
  // The four files hold 3 + 2 + 0 + 0 bytes.
  EXPECT_EQ(5, FSet->GetTotalSize());
  EXPECT_EQ(S_OK, FSet->Reset());
  EXPECT_EQ(0, FSet->GetCount());
  // Reset empties the list but keeps the total. Only a new walk replaces it, as the one without
  // patterns below does with 0.
  EXPECT_EQ(5, FSet->GetTotalSize());
  EXPECT_EQ(u"", FSet->GetFileName(0));
  // For a missing entry GetFileName gives an empty string, whereas GetFile throws.
  EXPECT_THROW(FSet->GetFile(0), EStringListError);
  FSet->GetPatternList()->Clear();
  Run();
  EXPECT_EQ(0, FSet->GetTotalSize());
  EXPECT_EQ(u"", FSet->GetFileListAsString());
}

// Without filters a walk reads sizes and dates only when they are asked for; the total, a reset before the
// first look and a sort by size must see what a walk with a filter reads at once, links and folders included.
TEST_F(FileSetWalk, SizesReadLaterAreThoseOfTheWalk) {
  namespace fs = std::filesystem;
  fs::create_symlink(FDir.Path() / "a.txt", FDir.Path() / "link.txt");
  // The target does not exist, so following this link cannot yield a size; the link's own size,
  // the length of its target path, is counted.
  fs::create_symlink(FDir.Path() / "missing", FDir.Path() / "dangling.txt");
  Include(u"*.*");
  // a.txt and the link to it 3 bytes each, the dangling link its own length, folders and empty files 0.
  const Int64 expected = 6 + static_cast<Int64>(fs::read_symlink(FDir.Path() / "dangling.txt").string().size());
  struct TCase {
    const char* Name;
    bool Filtered;
    bool ResetFirst;
  };
  for (const TCase& c : {TCase{"read when asked", false, false}, TCase{"reset before the first look", false, true},
                         TCase{"read by the walk", true, false}}) {
    FSet->GetFilterList()->Clear();
    // A filter left at its defaults: it must not drop any entry, only make the walk read the file
    // details at once.
    if (c.Filtered) FSet->GetFilterList()->Add(Ref<IZCFileSetFilter>(Make<TZCFileSetFilterPathContains>().get()));
    Run();
    if (c.ResetFirst) {
      // The list is dropped before anyone asked for a size, yet the total still has to be right
      // afterwards.
      EXPECT_EQ(S_OK, FSet->Reset());
    }
    EXPECT_EQ(expected, FSet->GetTotalSize()) << c.Name;
  }
  FSet->GetFilterList()->Clear();
  FSet->SetSortBy(TFileSetSorting::fsSize);
  FSet->SetSortAscending(true);
  // Its target path includes the whole temporary folder path, so it is longer than the 3 bytes of
  // a.txt and sorts last.
  EXPECT_EQ(u"dangling.txt", Run().back());
}

// Three files whose names, sizes and dates each give a different order, so sorting by the wrong
// key is noticed.
class FileSetSorting : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& p = FDir.Path();
    const auto now = std::filesystem::file_time_type::clock::now();
    WriteFile(p / "file2.txt", std::string(30, 'x'));
    WriteFile(p / "File1.txt", std::string(20, 'x'));
    WriteFile(p / "file10.txt", std::string(1, 'x'));
    // Dates are set after the files are written, because writing would overwrite them. From oldest
    // to newest: file2, file10, File1.
    std::filesystem::last_write_time(p / "file2.txt", now - std::chrono::hours(3));
    std::filesystem::last_write_time(p / "file10.txt", now - std::chrono::hours(2));
    std::filesystem::last_write_time(p / "File1.txt", now - std::chrono::hours(1));
    FSet = Make<TZCFileSetObject>();
    FSet->SetBaseDirectory(FDir.Text());
    FSet->GetPatternList()->AddFileSetPattern()->SetItem(u"*.txt");
  }
  Testing::TempDir FDir;
  Ref<TZCFileSetObject> FSet;
};

struct TSortCase {
  TFileSetSorting By;
  bool Ascending;
  std::vector<String> Expected;
};

// Without a key the direction is ignored and discovery order stays. Natural order reads 2 and 10
// as numbers and puts file2 before file10, while ASCII order compares 1 with 2 and puts file10
// first. The sizes are 1, 20 and 30 bytes.
TEST_F(FileSetSorting, EveryKeyBothWays) {
  const TSortCase cases[] = {
      {TFileSetSorting::fsNone, true, {u"File1.txt", u"file10.txt", u"file2.txt"}},
      {TFileSetSorting::fsNone, false, {u"File1.txt", u"file10.txt", u"file2.txt"}},
      {TFileSetSorting::fsNameNatural, true, {u"File1.txt", u"file2.txt", u"file10.txt"}},
      {TFileSetSorting::fsNameNatural, false, {u"file10.txt", u"file2.txt", u"File1.txt"}},
      {TFileSetSorting::fsNameASCII, true, {u"File1.txt", u"file10.txt", u"file2.txt"}},
      {TFileSetSorting::fsNameASCII, false, {u"file2.txt", u"file10.txt", u"File1.txt"}},
      {TFileSetSorting::fsSize, true, {u"file10.txt", u"File1.txt", u"file2.txt"}},
      {TFileSetSorting::fsSize, false, {u"file2.txt", u"File1.txt", u"file10.txt"}},
      {TFileSetSorting::fsDate, true, {u"file2.txt", u"file10.txt", u"File1.txt"}},
      {TFileSetSorting::fsDate, false, {u"File1.txt", u"file10.txt", u"file2.txt"}},
  };
  for (const auto& c : cases) {
    FSet->SetSortBy(c.By);
    FSet->SetSortAscending(c.Ascending);
    FSet->RefreshFileSet(nullptr);
    EXPECT_EQ(c.Expected, Relative(*FSet, FDir.Text())) << static_cast<int>(c.By) << " " << c.Ascending;
  }
}

struct TTextCase {
  TFileSetQuoteType Quote;
  TFileSetSepType Sep;
  const char16_t* Expected;  // with B for the base folder
};

TEST_F(FileSetSorting, TextForms) {
  FSet->SetSortBy(TFileSetSorting::fsNameNatural);
  FSet->SetSortAscending(true);
  // The question mark stands for exactly one character, which leaves out file10.txt and keeps the
  // expected texts to two names.
  FSet->GetPatternList()->GetFileSetPattern(0)->SetItem(u"file?.txt");
  FSet->RefreshFileSet(nullptr);
  const String b = FDir.Text() + u"/";
  // Puts the real folder in for each B. It goes through the template and not the output, so a B in
  // the folder's own path does no harm.
  auto expand = [&](StringView t) {
    String out;
    for (Char c : t) out += c == u'B' ? b : String(1, c);
    return out;
  };
  // Separators stand between entries only, with none after the last. spOther and spNone both join
  // the names directly.
  const TTextCase cases[] = {
      {TFileSetQuoteType::qtDouble, TFileSetSepType::spComma, u"\"BFile1.txt\",\"Bfile2.txt\""},
      {TFileSetQuoteType::qtSingle, TFileSetSepType::spTab, u"'BFile1.txt'\t'Bfile2.txt'"},
      {TFileSetQuoteType::qtNone, TFileSetSepType::spCRLF, u"BFile1.txt\r\nBfile2.txt"},
      {TFileSetQuoteType::qtNone, TFileSetSepType::spCR, u"BFile1.txt\rBfile2.txt"},
      {TFileSetQuoteType::qtNone, TFileSetSepType::spLF, u"BFile1.txt\nBfile2.txt"},
      {TFileSetQuoteType::qtNone, TFileSetSepType::spSpace, u"BFile1.txt Bfile2.txt"},
      {TFileSetQuoteType::qtNone, TFileSetSepType::spColon, u"BFile1.txt:Bfile2.txt"},
      {TFileSetQuoteType::qtNone, TFileSetSepType::spSemiColon, u"BFile1.txt;Bfile2.txt"},
      {TFileSetQuoteType::qtNone, TFileSetSepType::spOther, u"BFile1.txtBfile2.txt"},
      {TFileSetQuoteType::qtNone, TFileSetSepType::spNone, u"BFile1.txtBfile2.txt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(expand(c.Expected), FSet->GetFileListAsString(c.Quote, c.Sep)) << StringToUTF8(c.Expected);
  // The file set's own settings fill what a call leaves out.
  EXPECT_EQ(expand(u"\"BFile1.txt\",\"Bfile2.txt\""), FSet->GetFileListAsString());
  FSet->SetOutputQuoting(TFileSetQuoteType::qtSingle);
  FSet->SetOutputSeparator(TFileSetSepType::spSpace);
  EXPECT_EQ(expand(u"'BFile1.txt' 'Bfile2.txt'"), FSet->GetFileListAsString());
  // Giving one setting leaves the other to the file set: no quotes here, but still the space set
  // above. The next calls replace only the separator and keep the single quotes.
  EXPECT_EQ(expand(u"BFile1.txt Bfile2.txt"), FSet->GetFileListAsString(TFileSetQuoteType::qtNone));
  EXPECT_EQ(expand(u"'BFile1.txt';'Bfile2.txt'"), FSet->GetFileListAsString(TFileSetSepType::spSemiColon));
  EXPECT_EQ(expand(u"'BFile1.txt' | 'Bfile2.txt'"), FSet->GetFileListAsString(String(u" | ")));
  // A separator given as text is inserted as it stands and may be longer than one character, as in
  // the call before.
  EXPECT_EQ(expand(u"BFile1.txt|Bfile2.txt"), FSet->GetFileListAsString(TFileSetQuoteType::qtNone, String(u"|")));
}

TEST(FileSetObject, DefaultsPropertiesAndChildren) {
  auto fs = Make<TZCFileSetObject>();
  EXPECT_EQ(TFileSetQuoteType::qtDouble, fs->GetOutputQuoting());
  EXPECT_EQ(TFileSetSepType::spComma, fs->GetOutputSeparator());
  EXPECT_EQ(u"PATTERNLIST", fs->GetPatternList()->GetName());
  EXPECT_EQ(u"EXCLUDEPATTERNLIST", fs->GetExcludePatternList()->GetName());
  String category;
  EXPECT_EQ(S_OK, fs->Get_Category(category));
  EXPECT_EQ(u"FileSetObject", category);

  fs->SetSortBy(TFileSetSorting::fsSize);
  // Property names are matched without case and enumeration values come back as their identifiers.
  // The second argument decides what an unknown name does: false gives an empty string, true
  // throws.
  EXPECT_EQ(u"fsSize", fs->GetPropertyAsString(u"sortby", false));
  EXPECT_EQ(u"False", fs->GetPropertyAsString(u"RecurseHiddenSystem", true));
  EXPECT_TRUE(fs->HasProperty(u"Count"));
  EXPECT_FALSE(fs->HasProperty(u"FileList"));  // public, not published
  EXPECT_EQ(u"", fs->GetPropertyAsString(u"Nope", false));
  try {
    fs->GetPropertyAsString(u"Nope", true);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(u"Object does not have a property named : Nope", e.Message());
  }

  std::vector<Ref<ISerializable>> children;
  fs->GetChildren([&](const Ref<ISerializable>& c) { children.push_back(c); });
  // Indexing below needs all three. Their order is include patterns, exclude patterns, filters.
  ASSERT_EQ(3u, children.size());
  EXPECT_TRUE(children[0] == fs->GetPatternList());
  EXPECT_TRUE(children[1] == fs->GetExcludePatternList());
  EXPECT_TRUE(children[2] == fs->GetFilterList());

  // Readers hand the lists back as children; the list name decides which pattern list it is.
  auto include = Make<TZCFileSetPatternList>();
  // Matches the list's own name PATTERNLIST without regard to case. A pattern list with any other
  // name becomes the exclude list.
  include->SetName(u"PatternList");
  auto exclude = Make<TZCFileSetPatternList>();
  exclude->SetName(u"anything");
  auto filters = Make<TZCFileSetFilterList>();
  // Added before the include list, so that taking them by position would swap the two.
  fs->AddChildObject(Ref<ISerializable>(exclude.get()));
  fs->AddChildObject(Ref<ISerializable>(include.get()));
  fs->AddChildObject(Ref<ISerializable>(filters.get()));
  EXPECT_TRUE(fs->GetPatternList() == include);
  EXPECT_TRUE(fs->GetExcludePatternList() == exclude);
  EXPECT_TRUE(fs->GetFilterList() == filters);
}

// The names are compared in order of declaration, so moving, renaming or hiding a published
// property makes this fail.
TEST(FileSetObject, PublishedPropertiesInOrder) {
  std::vector<String> names;
  for (const auto& p : ClassInfo<TZCFileSetObject>()->DeclaredProperties())
    if (p->Visibility() == TMemberVisibility::mvPublished) names.push_back(p->Name());
  EXPECT_EQ((std::vector<String>{u"Name", u"BaseDirectory", u"ExpandedBaseDirectory", u"PatternList",
                                 u"ExcludePatternList", u"FilterList", u"OutputSeparator", u"OutputQuoting", u"Count",
                                 u"RecurseHiddenSystem", u"SortBy", u"SortAscending", u"IncludePatterns",
                                 u"ExcludePatterns", u"Filters"}),
            names);
  // Stored objects are found under the short name FileSet, not under the class name.
  EXPECT_EQ(ClassInfo<TZCFileSetObject>(), TSerializationRegistry::FindClass(u"FileSet"));
}

TEST(FileSetObject, ListsServicesAndCodeCompletion) {
  auto list = TCoreIoC::Resolve<IZCFileSetList>();
  // Each resolve makes a new object, so the two can carry different names.
  auto a = TCoreIoC::Resolve<IZCFileSet>();
  auto b = TCoreIoC::Resolve<IZCFileSet>();
  dynamic_cast<TZCFileSetObject*>(a->GetObject())->SetName(u"Sources");
  dynamic_cast<TZCFileSetObject*>(b->GetObject())->SetName(u"Docs");
  // Adding is possible only through the private interface; the public list is used for reading.
  Supports<IZCFileSetListPrivate>(list)->Add(a);
  Supports<IZCFileSetListPrivate>(list)->Add(b);
  EXPECT_EQ(2, list->GetCount());
  EXPECT_TRUE(list->GetFileSetByName(u"docs") == b);
  EXPECT_FALSE(list->GetFileSetByName(u"none"));
  // A missing name gives null, but an index past the end throws.
  EXPECT_THROW(list->GetFileSet(2), EListError);

  // The design service has a list of its own, untouched by the two file sets added above.
  EXPECT_EQ(0, TCoreFileSets::DesignService()->GetFileSetList()->GetCount());
  EXPECT_TRUE(TCoreFileSets::FilterRegistry());

  EXPECT_TRUE(TFileSetCodeCompletion::IsFileSetClass(ClassInfo<TZCFileSetObject>()));
  EXPECT_FALSE(TFileSetCodeCompletion::IsFileSetClass(ClassInfo<TZCFileSetPattern>()));
  // The filter on member names ignores case and hides the set-up properties, while results such as
  // Count are shown.
  EXPECT_FALSE(TFileSetCodeCompletion::ShowInCodeCompletion(u"basedirectory"));
  EXPECT_FALSE(TFileSetCodeCompletion::ShowInCodeCompletion(u"FilterList"));
  EXPECT_TRUE(TFileSetCodeCompletion::ShowInCodeCompletion(u"Count"));
}

}  // namespace
}  // namespace Kestrix
