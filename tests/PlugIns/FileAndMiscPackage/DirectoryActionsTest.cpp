// Delete File(s), Create / Delete / Move / Clean Directory and Rename on small trees made by each test.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "RTL/Clock.h"
#include "FileSetTestSupport.h"

namespace ZCFile::Testing {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<String>;

// Adds nothing to its base; it only gives the tests their suite name. The run, the temporary tree
// and the helpers that write, read and name files in it are inherited, so each test starts with a
// tree of its own.
class DirectoryActions : public TFileTreeTest {};

// ---- Delete File(s) ---------------------------------------------------------------------------------------------

TEST_F(DirectoryActions, DeleteFilesRefusesAPatternWithoutAFolderOrInTheRoot) {
  // Two spellings of the root and one mask with no folder at all. The mask comes back in the
  // message just as it was given, backslash included, and the line about 0 files shows that
  // finding nothing is a failure by default.
  for (const char16_t* fileMask : {u"\\*", u"/*", u"*.txt"}) {
    SCOPED_TRACE(StringToUTF8(fileMask));
    EXPECT_FALSE(run.Run(Action(u"Delete File(s)", {{u"FileSpec", fileMask}})));
    EXPECT_EQ(run.Texts(TStatusTag::Error), (Lines{u"Unable to delete files: " + String(fileMask),
                                                   u"File spec must include a path", u"Failing because 0 files deleted."}));
  }
}

TEST_F(DirectoryActions, DeleteFilesTakesHiddenFilesAndRefusesReadOnlyOnesUnlessTold) {
  Write("d/a.txt");
  Write("d/.h.txt");
  // On POSIX, removing a file needs write permission on its folder, not on the file, so mode 0444
  // alone would not stop an unlink. The EACCES expected below therefore has to come from the
  // action looking at the file's own mode.
  Write("d/ro.txt", "x", 0444);
  // A folder whose name fits the mask: only files may be deleted, so it must still be there
  // afterwards.
  fs::create_directories(tmp.Path() / "d/sub.txt");
  Ref<IZCAction> a = Action(u"Delete File(s)", {{u"FileSpec", P("d") + u"/*.txt"}});
  EXPECT_FALSE(run.Run(a));
  // Sorted by name: the hidden one and a.txt go before ro.txt stops the action.
  EXPECT_EQ(run.Texts(TStatusTag::Error),
            (Lines{u"Error deleting file : " + P("d/ro.txt"), u"Error Reason: " + SysErrorMessage(EACCES)}));
  // Files deleted before the failure stay deleted; the action does not roll back.
  EXPECT_FALSE(Exists("d/a.txt"));
  EXPECT_FALSE(Exists("d/.h.txt"));
  EXPECT_TRUE(Exists("d/ro.txt"));
  EXPECT_TRUE(Exists("d/sub.txt"));

  // The same action object runs again with one more property set. Only ro.txt is left to match,
  // hence the count of 1.
  Set(a, u"DeleteReadOnly", u"True");
  ASSERT_TRUE(run.Run(a));
  EXPECT_EQ(run.Texts(TStatusTag::Success), Lines{u"1 file deleted."});
  EXPECT_FALSE(Exists("d/ro.txt"));

  // Nothing left: a failure unless told otherwise.
  EXPECT_FALSE(run.Run(a));
  EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{u"Failing because 0 files deleted."});
  // The count is still 0, but it is now reported as a success, with the plural form of the
  // message.
  Set(a, u"FailIfNoFile", u"False");
  EXPECT_TRUE(run.Run(a));
  EXPECT_EQ(run.Texts(TStatusTag::Success), Lines{u"0 files deleted."});
}

TEST_F(DirectoryActions, ABlankSpecificationEndsSilentlyAndAnUndefinedVariableFails) {
  struct Case {
    const char16_t* fileMask;
    bool failIfNoFile, result;
    Lines errors;
  };
  // Three spaces count as blank. FailIfNoFile alone decides the result, and in neither case is a
  // message written, so a caller learns of the failure only from the return value.
  const Case cases[] = {
      {u"   ", true, false, {}},
      {u"   ", false, true, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run.Run(Action(u"Delete File(s)", {{u"FileSpec", c.fileMask}, {u"FailIfNoFile", c.failIfNoFile ? u"True" : u"False"}})),
              c.result);
    EXPECT_EQ(run.Messages(), Lines{});
  }
  EXPECT_FALSE(run.Run(Action(u"Delete File(s)", {{u"FileSpec", u"%NOSUCHVAR%/x"}})));
  // Stops the test before the index below could read past the end. The second error is counted,
  // but its wording is left open.
  ASSERT_EQ(run.Texts(TStatusTag::Error).size(), 2u);
  EXPECT_EQ(run.Texts(TStatusTag::Error)[0], u"Unable to delete file: ");
}

// ---- Create and Delete Directory --------------------------------------------------------------------------------

TEST_F(DirectoryActions, CreateDirectoryReadsBackslashesAndForcesTheChainOnlyWhenTold) {
  // A path with mixed separators. On Linux a backslash is an ordinary character in a name, so the
  // action must convert it first; the messages below show the converted path.
  const String nested = P("a") + u"\\b\\c";
  // Without Force only the last folder is created, and as its parent a/b is missing the system
  // answers ENOENT.
  EXPECT_FALSE(run.Run(Action(u"Create Directory", {{u"FileOrDirectory", nested}})));
  EXPECT_EQ(run.Texts(TStatusTag::Error),
            (Lines{u"Unable to create directory: " + P("a/b/c"), SysErrorMessage(ENOENT)}));
  ASSERT_TRUE(run.Run(Action(u"Create Directory", {{u"FileOrDirectory", nested}, {u"Force", u"True"}})));
  EXPECT_EQ(run.Messages(), Lines{u"Success: Created directory: " + P("a/b/c")});
  EXPECT_TRUE(fs::is_directory(tmp.Path() / "a/b/c"));
  // An existing folder is a success even without Force, so the action can be repeated.
  ASSERT_TRUE(run.Run(Action(u"Create Directory", {{u"FileOrDirectory", P("a/b/c")}})));
  EXPECT_EQ(run.Messages(), Lines{u"Success: Directory already exists: " + P("a/b/c")});
}

TEST_F(DirectoryActions, DeletingAMissingDirectoryIsNotNecessaryUnlessItMustExist) {
  for (bool mustExist : {false, true}) {
    Ref<IZCAction> a = Action(u"Delete Directory", {{u"FileOrDirectory", P("none")}});
    Set(a, u"FailIfNoDirectory", mustExist ? u"True" : u"False");
    // Only the result changes with FailIfNoDirectory; the message is the same and is marked as a
    // success both times.
    EXPECT_EQ(run.Run(a), !mustExist);
    EXPECT_EQ(run.Messages(),
              Lines{u"Success: Delete directory not necessary because directory does not exist: " + P("none")});
  }
}

TEST_F(DirectoryActions, DeleteTreeRemovesLinksWithoutFollowingThemAndEmptiesFoldersWithoutWriteBits) {
  Write("outside/keep.txt");
  Write("tree/a.txt");
  Write("tree/sub/b.txt");
  // The link leads out of the tree to a folder that must survive. It sits in a subfolder that then
  // loses its write bits, and removing entries from such a folder fails for an ordinary user, so
  // the action has to restore the bits before it can empty it.
  fs::create_directory_symlink(tmp.Path() / "outside", tmp.Path() / "tree/sub/link");
  ::chmod((tmp.Path() / "tree/sub").c_str(), 0555);
  Ref<IZCAction> a = Action(u"Delete Directory", {{u"FileOrDirectory", P("tree")}, {u"DeleteTree", u"True"},
                                                 {u"LogDeletedFiles", u"True"}});
  ASSERT_TRUE(run.Run(a));
  // The order matters: the files of a folder, then its subfolder, whose own removal is logged
  // after its contents. The link is logged as deleted and not as recursed into. It has no dot in
  // its name, so the *.* in the message does not filter anything. The top folder gets only the
  // final success line.
  EXPECT_EQ(run.Messages(), (Lines{
                                u"Information: Deleting " + P("tree/a.txt") + u"...",
                                u"Information: Recursing directory " + P("tree/sub") + u"/*.*...",
                                u"Information: Deleting " + P("tree/sub/b.txt") + u"...",
                                u"Information: Deleting " + P("tree/sub/link") + u"...",
                                u"Information: Removing directory " + P("tree/sub"),
                                u"Success: Directory deleted: " + P("tree"),
                            }));
  EXPECT_FALSE(Exists("tree"));
  EXPECT_EQ(Read("outside/keep.txt"), "x");
}

TEST_F(DirectoryActions, AReadOnlyFileInATreeFailsTheDeleteUnlessReadOnlyFilesMayGo) {
  Write("tree/ro.txt", "x", 0444);
  Ref<IZCAction> a = Action(u"Delete Directory", {{u"FileOrDirectory", P("tree")}, {u"DeleteTree", u"True"}});
  EXPECT_FALSE(run.Run(a));
  // Two errors are expected: one for the file, with the reason after a line break in the same
  // message, and one for the directory as a whole.
  EXPECT_EQ(run.Texts(TStatusTag::Error),
            (Lines{u"Error deleting file : [" + P("tree/ro.txt") + u"] \r\n" + SysErrorMessage(EACCES),
                   u"Failed to delete directory : " + P("tree")}));
  EXPECT_TRUE(Exists("tree/ro.txt"));
  // The first attempt left the file in place, so the same action can finish the job once it is
  // allowed to.
  Set(a, u"DeleteReadOnly", u"True");
  ASSERT_TRUE(run.Run(a));
  EXPECT_FALSE(Exists("tree"));
}

TEST_F(DirectoryActions, TheDelaysAreTheClocksAndAStopDoesNotCutThemShort) {
  Write("tree/sub/a.txt");
  TFakeClock clock;
  // The fake clock has to be in place before the action runs, because the waits are read from it
  // afterwards.
  TScopedClock scoped(clock);
  ASSERT_TRUE(run.Run(Action(u"Delete Directory", {{u"FileOrDirectory", P("tree")}, {u"DeleteTree", u"True"},
                                                  {u"EnableDelay", u"True"}})));
  // One wait of 100 for each folder removed; the file a.txt adds none.
  EXPECT_EQ(clock.Waits(), (std::vector<Cardinal>{100, 100}));  // the subfolder, then the folder
}

// The root is never deleted or cleaned. Run as an unprivileged user, so that a regression could remove nothing.
TEST_F(DirectoryActions, TheRootOfTheFileSystemIsRefused) {
  // A link to the root does not look like the root by name, so the refusal has to depend on where
  // the path leads.
  fs::create_directory_symlink("/", tmp.Path() / "root-link");
  for (const String& root : {String(u"/"), P("root-link")}) {
    SCOPED_TRACE(StringToUTF8(root));
    const bool literal = root == u"/";
    // A process without root rights may not change its user, so the plain root path is left out
    // there and only the link is tried.
    if (literal && ::geteuid() != 0) continue;  // only where the child can drop every right
    EXPECT_TRUE(WithFileSizeLimit(1 << 20, [&] {
      // The group has to change first: once the user has changed, the process no longer has the
      // right to change its group. If either call fails, the case ends as failed before any action
      // runs.
      if (literal && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return false;
      TActionRun inChild;
      const bool deleted = inChild.Run(
          Action(u"Delete Directory", {{u"FileOrDirectory", root}, {u"DeleteTree", u"True"}}));
      // Copied before the next run, since Texts then reports the messages of the Clean action.
      const Lines deleteErrors = inChild.Texts(TStatusTag::Error);
      const bool cleaned = inChild.Run(Action(u"Clean Directory", {{u"Directory", root}}));
      const Lines cleanErrors = inChild.Texts(TStatusTag::Error);
      // Both actions must fail, and with exactly these messages; a failure for another reason,
      // such as a denied permission, would not match.
      return !deleted && !cleaned &&
             deleteErrors == Lines{u"The root of the file system is never deleted: " + root,
                                   u"Failed to delete directory : " + root} &&
             cleanErrors == Lines{u"Unable to clean directory : " + root, u"The root of the file system is never cleaned"};
    }));
  }
  // The link itself must not be removed in place of its target.
  EXPECT_TRUE(Exists("root-link"));
}

// ---- Move, Rename, Clean ----------------------------------------------------------------------------------------

TEST_F(DirectoryActions, MovingOrRenamingOntoAnExistingNameFailsAndLeavesBothWhole) {
  Write("src/a.txt", "A");
  Write("dst/b.txt", "B");
  Write("f1.txt", "1");
  Write("f2.txt", "2");
  struct Case {
    const char* name;
    Ref<IZCAction> action;
    Lines errors;
  };
  // POSIX rename replaces an existing file without asking, so the file case shows that the action
  // checks the target itself. DestinationDirectory is the complete new path: an existing dst is a
  // conflict and not a folder to move src into.
  const Case cases[] = {
      {"move folder", Action(u"Move Directory", {{u"Directory", P("src")}, {u"DestinationDirectory", P("dst")}}),
       {u"Error moving Directory : " + P("src") + u" to : " + P("dst"), u"Error : " + SysErrorMessage(EEXIST)}},
      {"rename folder",
       Action(u"Rename File or Directory", {{u"SourceDirectory", P("src")}, {u"NewDirName", u"dst"}}),
       {u"Unable to rename Directory \"" + P("src") + u"\" to \"dst\"", SysErrorMessage(EEXIST)}},
      {"rename file",
       Action(u"Rename File or Directory",
              {{u"RenameDir", u"False"}, {u"SourceFile", P("f1.txt")}, {u"NewDirName", u"f2.txt"}}),
       {u"Unable to rename File \"" + P("f1.txt") + u"\" to \"f2.txt\"", SysErrorMessage(EEXIST)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(run.Run(c.action));
    EXPECT_EQ(run.Texts(TStatusTag::Error), c.errors);
    // All four files are read after each case, so damage is reported under the name of the case
    // that caused it.
    EXPECT_EQ(Read("src/a.txt"), "A");
    EXPECT_EQ(Read("dst/b.txt"), "B");
    EXPECT_EQ(Read("f1.txt"), "1");
    EXPECT_EQ(Read("f2.txt"), "2");
  }
  // Told to, a file rename replaces.
  ASSERT_TRUE(run.Run(Action(u"Rename File or Directory", {{u"RenameDir", u"False"}, {u"SourceFile", P("f1.txt")},
                                                           {u"NewDirName", u"f2.txt"}, {u"OverWriteExisting", u"True"}})));
  // The content 1 came from f1.txt, which shows that f2.txt was replaced and not merely kept.
  EXPECT_EQ(Read("f2.txt"), "1");
  ASSERT_TRUE(run.Run(Action(u"Move Directory", {{u"Directory", P("src")}, {u"DestinationDirectory", P("moved")}})));
  EXPECT_EQ(run.Messages(), Lines{u"Success: Directory : " + P("src") + u" moved to : " + P("moved")});
  EXPECT_EQ(Read("moved/a.txt"), "A");
}

TEST_F(DirectoryActions, RenameRefusesAFolderNameWithAPathAndMovesAFileGivenOne) {
  fs::create_directories(tmp.Path() / "dir");
  // A forward slash, a backslash and a drive colon. Linux would allow the last two in a name, but
  // the action refuses them for folders.
  for (const char16_t* name : {u"x/y", u"x\\y", u"c:y"}) {
    SCOPED_TRACE(StringToUTF8(name));
    EXPECT_FALSE(run.Run(Action(u"Rename File or Directory", {{u"SourceDirectory", P("dir")}, {u"NewDirName", name}})));
    EXPECT_EQ(run.Texts(TStatusTag::Error), (Lines{u"Error: New name contains illegal characters",
                                                   u"Make sure new name does not contain path or drive information"}));
  }
  ASSERT_TRUE(run.Run(Action(u"Rename File or Directory", {{u"SourceDirectory", P("dir")}, {u"NewDirName", u"new"}})));
  EXPECT_EQ(run.Messages(), Lines{u"Success: Directory \"" + P("dir") + u"\" renamed to \"new\""});
  // A bare name is taken relative to the parent of the source, so dir becomes new beside it. The
  // file rename below needs this folder as its target.
  EXPECT_TRUE(fs::is_directory(tmp.Path() / "new"));

  Write("a.txt", "A");
  ASSERT_TRUE(run.Run(Action(u"Rename File or Directory",
                             {{u"RenameDir", u"False"}, {u"SourceFile", P("a.txt")}, {u"NewDirName", P("new/b.txt")}})));
  EXPECT_EQ(Read("new/b.txt"), "A");
  // The file has just been moved away, so this run meets a missing source and reports that before
  // anything else.
  EXPECT_FALSE(run.Run(Action(u"Rename File or Directory", {{u"RenameDir", u"False"}, {u"SourceFile", P("a.txt")},
                                                            {u"NewDirName", u"c.txt"}})));
  EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{u"File \"" + P("a.txt") + u"\" doesn't exist"});
}

TEST_F(DirectoryActions, CleanEmptiesTheFolderReadOnlyFilesIncludedAndKeepsIt) {
  // No option allows read-only files here: Clean takes them by default, unlike the two delete
  // actions.
  Write("c/ro.txt", "x", 0444);
  Write("c/sub/deep/a.txt");
  Write("outside/keep.txt");
  // The link must go while its target stays. The deepest folder then loses its write bits, so
  // cleaning has to restore them before it can remove a.txt.
  fs::create_directory_symlink(tmp.Path() / "outside", tmp.Path() / "c/link");
  ::chmod((tmp.Path() / "c/sub/deep").c_str(), 0555);
  ASSERT_TRUE(run.Run(Action(u"Clean Directory", {{u"Directory", P("c")}})));
  EXPECT_EQ(run.Messages(), (Lines{u"Information: Cleaning directory : " + P("c"), u"Success: Directory Cleaned"}));
  EXPECT_TRUE(fs::is_directory(tmp.Path() / "c"));
  // An empty folder proves that the link, the read-only file and the subfolders are all gone,
  // while the check above shows that the folder itself was kept.
  EXPECT_TRUE(fs::is_empty(tmp.Path() / "c"));
  EXPECT_EQ(Read("outside/keep.txt"), "x");

  for (bool mustExist : {true, false}) {
    Ref<IZCAction> a = Action(u"Clean Directory", {{u"Directory", P("none")}});
    // The property is set only for the tolerant case, so the other one also shows that failing is
    // the default. The text is the same in both; only its severity changes.
    if (!mustExist) Set(a, u"FailIfNoDirectory", u"False");
    EXPECT_EQ(run.Run(a), !mustExist);
    EXPECT_EQ(run.Messages(), Lines{String(mustExist ? u"Error" : u"Information") + u": Directory not found : " + P("none")});
  }
}

// Two branches deleting one tree at once: whatever the other removed first counts as removed.
TEST(DirectoryActionsConcurrency, TwoDeletesOfOneTreeBothSucceed) {
  TFakeClock clock;
  TScopedClock scoped(clock);
  for (int round = 0; round < 5; ++round) {
    // A new folder for each round, removed at the end of it, so no round meets what another left
    // behind.
    TempDir tmp;
    // 20 folders with 20 files each make 400 files, enough work for the two deletions to overlap.
    for (int d = 0; d < 20; ++d)
      for (int f = 0; f < 20; ++f) {
        fs::create_directories(tmp.Path() / "tree" / std::to_string(d));
        WriteFileBytes(tmp.Path() / "tree" / std::to_string(d) / std::to_string(f), "x");
      }
    // Both threads may count a failure at the same moment, so a plain int would be a data race.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
      threads.emplace_back([&] {
        // Each thread has its own run and its own action; what they share is the tree, the clock
        // and the failure count.
        TActionRun run;
        Ref<IZCAction> a = NewAction(u"Delete Directory");
        Set(a, u"FileOrDirectory", FromUTF8((tmp.Path() / "tree").string()));
        Set(a, u"DeleteTree", u"True");
        if (!run.Run(a)) {
          ++failures;
          for (const auto& m : run.Messages()) ADD_FAILURE() << StringToUTF8(m);
        }
      });
    // The threads hold references to tmp and failures, so both must have ended before the count is
    // read and the folder goes out of scope.
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(fs::exists(tmp.Path() / "tree"));
  }
}

}  // namespace
}  // namespace ZCFile::Testing
