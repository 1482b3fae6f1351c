// Copy File(s) and Move File(s) on small trees made by each test.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "ZCFileTestSupport.h"

namespace ZCFile::Testing {
namespace {

namespace fs = std::filesystem;

// Runs the copy and move actions end to end on a temporary tree of real files. A test writes its
// sources, builds an action by its display name, sets properties as text, and passes it to run,
// which collects what the action reports. The checks then compare those messages word for word and
// look at the files on disk. One run object serves several runs in a test, and after each of them
// it holds the messages of the latest run alone, so a check must come before the next run.
class CopyMove : public ::testing::Test {
 protected:
  // Only builds the action and does not run it, so a test can still set Recurse, Force or
  // Overwrite before handing it to run.
  Ref<IZCAction> Copy(const String& source, const String& target) {
    Ref<IZCAction> a = NewAction(u"Copy File(s)");
    Set(a, u"FileSpec", source);
    Set(a, u"Target", target);
    return a;
  }
  // Turns a path relative to the temporary folder into the absolute text the action takes. It does
  // not touch the disk, so it can also name things that do not exist.
  String P(const std::string& rel) { return FromUTF8((tmp.Path() / rel).string()); }
  // Makes missing parent folders first, so a test can build a deep tree with its file writes
  // alone.
  void Write(const std::string& rel, const std::string& bytes) {
    fs::create_directories((tmp.Path() / rel).parent_path());
    WriteFileBytes(tmp.Path() / rel, bytes);
  }
  std::string Read(const std::string& rel) { return ReadFileBytes(tmp.Path() / rel); }
  // Names in a folder, temporary copies included.
  std::vector<std::string> Entries(const std::string& rel) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp.Path() / rel)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir tmp;
  TActionRun run;
};

TEST_F(CopyMove, AWildcardCopiesEveryMatchingFileAndTheRerunSkipsThemAll) {
  Write("src/a.txt", "A");
  Write("src/b.txt", "B");
  Write("src/.hidden.txt", "H");
  Write("src/c.dat", "C");
  // A folder whose name fits the mask. It must not be counted: of the five entries c.dat fails the
  // mask and dir.txt is no file, which leaves the 3 files copied.
  fs::create_directories(tmp.Path() / "src/dir.txt");
  fs::create_directories(tmp.Path() / "dst");
  Ref<IZCAction> a = Copy(P("src") + u"/*.txt", P("dst"));
  EXPECT_EQ(Get(a, u"TargetIsDir"), u"True");  // set by the wildcard
  ASSERT_TRUE(run.Run(a));
  const String s = P("src"), d = P("dst");
  EXPECT_EQ(run.Messages(), (std::vector<String>{
                                u"Information: Copying files: " + s + u"/*.txt -> " + d,
                                u"Information: Copied " + s + u"/.hidden.txt to " + d + u"/.hidden.txt",
                                u"Information: Copied " + s + u"/a.txt to " + d + u"/a.txt",
                                u"Information: Copied " + s + u"/b.txt to " + d + u"/b.txt",
                                u"Success: 3 files copied",
                            }));
  EXPECT_EQ(run.Groups(), (std::vector<String>{u"start Files Copied", u"end Files Copied"}));
  EXPECT_EQ(Get(a, u"FilesAffected"), u"3");
  EXPECT_EQ(Read("dst/a.txt"), "A");

  // All three destinations now exist, so with Overwrite off every file is skipped. A run that
  // copies nothing counts as failed, even though no single file went wrong.
  Set(a, u"Overwrite", u"False");
  EXPECT_FALSE(run.Run(a));
  EXPECT_EQ(run.Texts(TStatusTag::Error), std::vector<String>{u"Failing because zero files copied"});
  // Entry 0 is the line that opens the run, so the first skipped file is entry 1.
  EXPECT_EQ(run.Texts(TStatusTag::Information).at(1), u"Skipping existing file " + d + u"/.hidden.txt");
}

// The copies a killed writer left in a destination folder go once the run is over, not at each file.
TEST_F(CopyMove, ARunRemovesDeadWritersCopiesInTheFoldersItWrote) {
  Write("src/a.txt", "A");
  Write("src/b.txt", "B");
  // The left-over belongs to old.txt, which this run does not copy, so the clean-up has to go by
  // the folder and not just by the names it wrote.
  Write("dst/.old.txt.lmtmp-deadwriter", "x");
  ASSERT_TRUE(run.Run(Copy(P("src") + u"/*.txt", P("dst"))));
  EXPECT_EQ(Entries("dst"), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(CopyMove, ExistingAndReadOnlyDestinationsFollowTheirRules) {
  // One row gives the state of the destination, the two properties that govern it, and the
  // outcome. Read-only is a mode of the file on disk, while the other two flags are set on the
  // action.
  struct Case {
    const char* name;
    bool failIfExists, readOnly, overwriteReadOnly;
    bool result;
    std::vector<const char16_t*> errors;  // after the "Failed to" line when there is one
  };
  const Case cases[] = {
      {"fail if exists", true, false, false, false, {u"File Already Exists!"}},
      {"read-only refused", false, true, false, false, {u"File Already Exists and is marked as Read Only"}},
      {"read-only replaced", false, true, true, true, {}},
      {"plain replace", false, false, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("src/a.txt", "new");
    // Both files are written anew for each row, since an earlier row may have replaced the old
    // text. The loop ends by giving the write permission back, so this write does not meet a
    // read-only file.
    Write("dst/a.txt", "old");
    ::chmod((tmp.Path() / "dst/a.txt").c_str(), c.readOnly ? 0444 : 0644);
    Ref<IZCAction> a = Copy(P("src/a.txt"), P("dst/a.txt"));
    Set(a, u"FailIfExists", c.failIfExists ? u"True" : u"False");
    Set(a, u"OverwriteReadOnly", c.overwriteReadOnly ? u"True" : u"False");
    EXPECT_EQ(run.Run(a), c.result);
    std::vector<String> errors;
    // A refusal gives two error lines, first the pair of paths and then the reason. A row that
    // succeeds expects no error lines at all.
    if (!c.result) errors.push_back(u"Failed to copy File : " + P("src/a.txt") + u" -> " + P("dst/a.txt"));
    for (const char16_t* e : c.errors) errors.push_back(e);
    EXPECT_EQ(run.Texts(TStatusTag::Error), errors);
    // A refused copy must leave the old bytes untouched, so the content is checked in both
    // outcomes.
    EXPECT_EQ(Read("dst/a.txt"), c.result ? "new" : "old");
    ::chmod((tmp.Path() / "dst/a.txt").c_str(), 0644);
  }
}

TEST_F(CopyMove, NothingMatchingOrAFolderSpecFailsWithTheZeroFilesLine) {
  fs::create_directories(tmp.Path() / "src/folder");
  // The first source does not exist and the second is a folder. Only the missing one earns a line
  // of its own; the folder is passed over silently, and both runs then fail because nothing was
  // copied.
  for (const char* source : {"src/none.txt", "src/folder"}) {
    SCOPED_TRACE(source);
    Ref<IZCAction> a = Copy(P(source), P("dst.txt"));
    EXPECT_FALSE(run.Run(a));
    const bool missing = std::string(source) == "src/none.txt";
    std::vector<String> errors;
    if (missing) errors.push_back(u"File not found \"" + P(source) + u"\"");
    errors.push_back(u"Failing because zero files copied");
    EXPECT_EQ(run.Texts(TStatusTag::Error), errors);
  }
}

TEST_F(CopyMove, RecurseMirrorsTheTreeEnteringALinkedFolderOnce) {
  Write("src/top.txt", "1");
  Write("src/sub/deep/x.txt", "2");
  // The link points back to the root of the walk. As src has already been entered, the link is not
  // followed; otherwise src/sub/loop/sub/loop and so on would copy the same two files again and
  // again.
  fs::create_directory_symlink(tmp.Path() / "src", tmp.Path() / "src/sub/loop");
  Ref<IZCAction> a = Copy(P("src") + u"/*.txt", P("dst"));
  Set(a, u"Recurse", u"True");
  // The folder dst does not exist yet, and this run is expected to make it along with the folders
  // below it.
  Set(a, u"Force", u"True");
  ASSERT_TRUE(run.Run(a));
  EXPECT_EQ(Read("dst/top.txt"), "1");
  EXPECT_EQ(Read("dst/sub/deep/x.txt"), "2");
  EXPECT_FALSE(fs::exists(tmp.Path() / "dst/sub/loop"));
  EXPECT_EQ(run.Texts(TStatusTag::Success), std::vector<String>{u"2 files copied"});
}

// A recursing copy matches each folder's files against the mask as a search does: letters without case, a
// folder or a link to one is walked and never copied, a linked file is copied whole, a broken link fails;
// without a wildcard the one name is taken from each folder.
TEST_F(CopyMove, RecurseMatchesEachFolderLikeASearch) {
  Write("src/a.txt", "a");
  Write("src/B.TXT", "b");
  Write("src/c.dat", "c");
  Write("src/dir.txt/a.txt", "deep a");
  Write("src/dir.txt/d.Txt", "d");
  Write("other/e.txt", "e");
  // The target c.dat does not fit the mask but the link's name does, so the content "c" must
  // arrive as a regular file called link.txt.
  fs::create_symlink(tmp.Path() / "src/c.dat", tmp.Path() / "src/link.txt");
  // This link leads out of src, so e.txt is reached through it and lands in a real folder named
  // folder.txt in the destination.
  fs::create_directory_symlink(tmp.Path() / "other", tmp.Path() / "src/folder.txt");
  const String s = P("src"), d = P("dst");
  struct Case {
    const char* name;
    String pattern;
    std::vector<String> copied;  // the Copied lines after "Copied "
    // Sorted by byte value, which puts B.TXT before a.txt. The copied list above keeps the order
    // of the run instead: the files of a folder come first, then its subfolders.
    std::vector<std::string> files;
  };
  // The second row asks for A.TXT and finds a.txt, and the copy keeps the spelling found on disk,
  // not the one in the pattern.
  const Case cases[] = {
      {"a wildcard",
       s + u"/*.txt",
       {s + u"/a.txt to " + d + u"/a.txt", s + u"/B.TXT to " + d + u"/B.TXT", s + u"/link.txt to " + d + u"/link.txt",
        s + u"/dir.txt/a.txt to " + d + u"/dir.txt/a.txt", s + u"/dir.txt/d.Txt to " + d + u"/dir.txt/d.Txt",
        s + u"/folder.txt/e.txt to " + d + u"/folder.txt/e.txt"},
       {"B.TXT", "a.txt", "dir.txt/a.txt", "dir.txt/d.Txt", "folder.txt/e.txt", "link.txt"}},
      {"one name", s + u"/A.TXT", {s + u"/a.txt to " + d + u"/a.txt", s + u"/dir.txt/a.txt to " + d + u"/dir.txt/a.txt"},
       {"a.txt", "dir.txt/a.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files from the row before would otherwise be counted in this row's listing.
    fs::remove_all(tmp.Path() / "dst");
    Ref<IZCAction> a = Copy(c.pattern, d);
    Set(a, u"Recurse", u"True");
    Set(a, u"Force", u"True");
    ASSERT_TRUE(run.Run(a));
    std::vector<String> copied;
    for (const String& m : run.Texts(TStatusTag::Information))
      if (m.rfind(u"Copied ", 0) == 0) copied.push_back(m.substr(7));
    EXPECT_EQ(copied, c.copied);
    EXPECT_EQ(run.Texts(TStatusTag::Success),
              std::vector<String>{IntToStr(static_cast<Integer>(c.files.size())) + u" files copied"});
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(tmp.Path() / "dst")) {
      // is_directory follows links, so a link to a folder must be let through here for the
      // regular-file check below to catch it.
      if (e.is_directory() && !e.is_symlink()) continue;
      const std::string rel = fs::relative(e.path(), tmp.Path() / "dst").string();
      files.push_back(rel);
      // symlink_status looks at the entry itself, so a link that was copied as a link fails here
      // even if its target is a regular file.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(e.path()))) << rel;
      EXPECT_EQ(Read("dst/" + rel), Read("src/" + rel)) << rel;
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.files);
  }

  // The link's target was never made. Files are taken in order without regard to case, so a.txt
  // and B.TXT are done before broken.txt stops the run, which gives the 2 in the last error line.
  fs::create_symlink(tmp.Path() / "gone", tmp.Path() / "src/broken.txt");
  EXPECT_FALSE(run.Run([&] {
    Ref<IZCAction> a = Copy(s + u"/*.txt", d);
    Set(a, u"Recurse", u"True");
    return a;
  }()));
  EXPECT_EQ(run.Texts(TStatusTag::Error),
            (std::vector<String>{u"Failed to copy File : " + s + u"/broken.txt -> " + d + u"/broken.txt",
                                 u"Win32 Error : " + SysErrorMessage(ENOENT), u"2 files copied before error occurred"}));
}

TEST_F(CopyMove, ACopyKeepsModeBitsAndLastWriteTimeAndReportsProgress) {
  // Three MiB makes the progress easy to foretell: one third rounds to 33, two thirds to 67, and
  // the start and end give 0 and 100.
  Write("src/a.sh", std::string(3 << 20, 'x'));
  ::chmod((tmp.Path() / "src/a.sh").c_str(), 0750);
  // Counted from the file clock's own epoch, which need not be that of Unix time. Only equality
  // matters, and whole seconds survive file systems that store coarse times.
  const auto when = fs::file_time_type(std::chrono::seconds(1'600'000'000));
  fs::last_write_time(tmp.Path() / "src/a.sh", when);
  ASSERT_TRUE(run.Run(Copy(P("src/a.sh"), P("b.sh"))));
  struct stat st {};
  ASSERT_EQ(::stat((tmp.Path() / "b.sh").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions together with the set-id and
  // sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(fs::last_write_time(tmp.Path() / "b.sh"), when);
  const String text = u"Copying File : " + P("src/a.sh") + u" to : " + P("b.sh");
  EXPECT_EQ(run.Progress(), (std::vector<String>{u"0 " + text, u"33 " + text, u"67 " + text, u"100 " + text}));
}

// Copies go through the kernel where it can: an empty file, a file that shows no size (/proc's, which such a
// copy reads as empty) and a file reached through a link must still come out whole, with mode and time.
TEST_F(CopyMove, EmptyFilesFilesWithoutASizeAndLinkedFilesCopyWhole) {
  Write("src/empty.txt", "");
  Write("src/data.txt", std::string(100000, 'd'));
  fs::create_symlink(tmp.Path() / "src/data.txt", tmp.Path() / "src/link.txt");
  ::chmod((tmp.Path() / "src/empty.txt").c_str(), 0640);
  const auto when = fs::file_time_type(std::chrono::seconds(1'600'000'000));
  fs::last_write_time(tmp.Path() / "src/empty.txt", when);
  // The mask takes all three entries, empty.txt, data.txt and link.txt, and the two-level target
  // does not exist beforehand.
  Ref<IZCAction> a = Copy(P("src") + u"/*", P("dst/deep"));
  Set(a, u"Force", u"True");
  ASSERT_TRUE(run.Run(a));
  EXPECT_EQ(run.Texts(TStatusTag::Success), std::vector<String>{u"3 files copied"});
  struct stat st {};
  ASSERT_EQ(::stat((tmp.Path() / "dst/deep/empty.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(fs::last_write_time(tmp.Path() / "dst/deep/empty.txt"), when);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(tmp.Path() / "dst/deep/link.txt")));
  EXPECT_TRUE(Read("dst/deep/link.txt") == std::string(100000, 'd'));

  // The content is made as it is read and its size is shown as zero, so the copy has to read to
  // the end instead of trusting the size. The text changes between reads, so only its beginning is
  // compared.
  ASSERT_TRUE(run.Run(Copy(u"/proc/self/status", P("status.txt"))));
  EXPECT_EQ(Read("status.txt").rfind("Name:", 0), 0u);
}

TEST_F(CopyMove, ATerminatedOrFailedCopyLeavesTheDestinationWholeAndNoTemporaryFile) {
  Write("src/big.bin", std::string(3 << 20, 'n'));
  Write("dst/big.bin", "old");
  Ref<IZCAction> a = Copy(P("src/big.bin"), P("dst/big.bin"));
  // The action is driven by hand here because it needs this context, which asks it to stop. The
  // order is root object, StartAction, DoExecute, then EndAction with the failed result.
  auto context = Make<TTerminatingContext>(0);
  Supports<ISerializable>(a)->SetRootObject(Ref<ISerializable>(run.Project.get()));
  a->StartAction(Ref<IZCActionContext>(context.get()));
  EXPECT_FALSE(a->DoExecute());
  a->EndAction(false);
  EXPECT_EQ(context->Errors(), (std::vector<String>{u"Terminating...",
                                                    u"Failed to copy File : " + P("src/big.bin") + u" -> " + P("dst/big.bin"),
                                                    u"Win32 Error : " + SysErrorMessage(ECANCELED)}));
  // The old content must survive and be the only entry, so an unfinished copy may neither touch
  // the destination nor leave its temporary file behind.
  EXPECT_EQ(Read("dst/big.bin"), "old");
  EXPECT_EQ(Entries("dst"), std::vector<std::string>{"big.bin"});

  // A write refused part-way (a file size limit, in a child process of its own).
  EXPECT_TRUE(WithFileSizeLimit(1 << 20, [&] {
    TActionRun inChild;
    const bool result = inChild.Run(Copy(P("src/big.bin"), P("dst/big.bin")));
    const auto errors = inChild.Texts(TStatusTag::Error);
    return !result && errors.size() == 2 && errors[1] == u"Win32 Error : " + SysErrorMessage(EFBIG);
  }));
  EXPECT_EQ(Read("dst/big.bin"), "old");
  EXPECT_EQ(Entries("dst"), std::vector<std::string>{"big.bin"});
}

TEST_F(CopyMove, AMoveRenamesAndCountsTheSameFileWithoutMovingIt) {
  Write("src/a.txt", "A");
  Ref<IZCAction> m = NewAction(u"Move File(s)");
  // Recursion belongs to the copy action; the move action must not even publish the property.
  EXPECT_EQ(ClassOf(m->GetObjectImplmentation())->FindProperty(u"Recurse"), nullptr);
  Set(m, u"FileSpec", P("src/a.txt"));
  // Source and target are one file. It is left in place yet counted, so the run succeeds with 1
  // file instead of failing for zero files.
  Set(m, u"Target", P("src/a.txt"));
  ASSERT_TRUE(run.Run(m));
  EXPECT_EQ(run.Texts(TStatusTag::Information).at(1), u"Skipping same file " + P("src/a.txt"));
  EXPECT_EQ(run.Texts(TStatusTag::Success), std::vector<String>{u"1 files moved"});

  // Relies on the first run having left src/a.txt where it was.
  Set(m, u"Target", P("b.txt"));
  ASSERT_TRUE(run.Run(m));
  EXPECT_FALSE(fs::exists(tmp.Path() / "src/a.txt"));
  EXPECT_EQ(Read("b.txt"), "A");
}

// Two branches copying into one folder at once: each copy has a temporary file of its own.
TEST(CopyMoveConcurrency, TwoCopiesIntoOneFolderNeverShareATemporaryFile) {
  TempDir tmp;
  // One source is all a and the other all b, with equal sizes, so any mixture in the result gives
  // itself away.
  for (int i = 0; i < 2; ++i) WriteFileBytes(tmp.Path() / ("s" + std::to_string(i)), std::string(200000, char('a' + i)));
  fs::create_directories(tmp.Path() / "dst");
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&, i] {
      // Each round has its own run and action, so the threads share only the failure counter and
      // the destination file.
      for (int round = 0; round < 20; ++round) {
        TActionRun run;
        Ref<IZCAction> a = NewAction(u"Copy File(s)");
        Set(a, u"FileSpec", FromUTF8((tmp.Path() / ("s" + std::to_string(i))).string()));
        Set(a, u"Target", FromUTF8((tmp.Path() / "dst/same").string()));
        if (!run.Run(a)) {
          ++failures;
          for (const auto& m : run.Messages()) ADD_FAILURE() << StringToUTF8(m);
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string whole = ReadFileBytes(tmp.Path() / "dst/same");
  // Either thread may finish last, so both contents are right as long as one of them is complete.
  EXPECT_TRUE(whole == std::string(200000, 'a') || whole == std::string(200000, 'b'));
  // The single entry is the destination itself; a temporary file left by any of the 40 copies
  // would raise the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.Path() / "dst"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace ZCFile::Testing
