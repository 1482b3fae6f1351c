// FileSet Copy/Move, Extract Version Info and Get Disk Free Space.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>

#include "FileSetTestSupport.h"
#include "Kestrix.Core/VersionInfoImage.h"

namespace ZCFile::Testing {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<String>;

// Runs the real actions for copying or moving a file set, extracting version information and
// reading free disk space, then compares the result with the disk and the recorded messages. The
// copy tests write a temporary tree, give the project's set its list and run an action that finds
// the set under the name "FS". A run of the project records into the context it is given or a new
// one, so the message checks after it see that run alone. The version and disk tests need no file
// set and use a plain action run with variables.
class FileSetCopy : public TFileTreeTest {
 protected:
  // The extra properties are set after the three fixed ones, so a test can add settings or
  // override a default. "FS" must stay the name that TFileSetProject gives its set, or the action
  // finds no list.
  Ref<IZCAction> CopyTo(const std::string& dst, std::initializer_list<std::pair<const char16_t*, String>> props = {}) {
    Ref<IZCAction> a = Action(u"FileSet Copy/Move", {{u"FileSetName", u"FS"}, {u"DestinationFolder", P(dst)}});
    for (const auto& [property, value] : props) Set(a, property, value);
    return a;
  }
  // Folders are entries too, so a nested file gives both "sub" and "sub/b.txt". Directory
  // iteration has no fixed order, hence the sort. The folder must exist, because the iterator
  // throws on a missing one.
  std::vector<std::string> Tree(const std::string& rel) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(tmp.Path() / rel))
      names.push_back(fs::relative(e.path(), tmp.Path() / rel).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Built after the inherited tmp, whose path it needs, and destroyed before it. The base folder
  // is src, which no test has filled at this point; tests that need the sizes of their files call
  // Refresh once these are written.
  TFileSetProject project{FromUTF8((tmp.Path() / "src").string())};
};

TEST_F(FileSetCopy, TheHierarchyIsRecreatedBelowTheBaseAndAFileOutsideItGoesFlatWithAWarning) {
  Write("src/a.txt", "A");
  Write("src/sub/b.txt", "BB");
  Write("Src/c.txt", "C");  // another folder: names differ by case here
  // Reads the sizes below src, 1 byte for a.txt and 2 for sub/b.txt. The list given next also
  // holds Src/c.txt, which lies outside the base, yet the last progress value must still be 100.
  project.Refresh();
  project.List({P("src/a.txt"), P("src/sub/b.txt"), P("Src/c.txt")});
  ASSERT_TRUE(project.Run(CopyTo("dst")));
  EXPECT_EQ(Tree("dst"), (std::vector<std::string>{"a.txt", "c.txt", "sub", "sub/b.txt"}));
  EXPECT_EQ(Read("dst/sub/b.txt"), "BB");
  EXPECT_EQ(project.Texts(TStatusTag::Warning),
            Lines{u"WARNING : File " + P("Src/c.txt") +
                  u" not contained within FileSet base directory. Cannot recreate hierarchy. File will be copied to "
                  u"root of target directory."});
  EXPECT_EQ(project.Texts(TStatusTag::Success), Lines{u"Finished Copying files in FileSet FS"});
  std::vector<Integer> percents;
  for (const auto& c : project.Context->Calls())
    if (c.Operation == u"SendProgress") percents.push_back(c.Number);
  EXPECT_EQ(percents.back(), 100) << ::testing::PrintToString(percents);

  // The first run copied, so the three sources are still there for this one. Without the hierarchy
  // sub/b.txt lands as b.txt, and the move then takes a.txt out of src.
  ASSERT_TRUE(project.Run(CopyTo("flat", {{u"RecreateHierarchy", u"False"}, {u"Move", u"True"}})));
  EXPECT_EQ(Tree("flat"), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_FALSE(fs::exists(tmp.Path() / "src/a.txt"));
  EXPECT_EQ(project.Texts(TStatusTag::Success), Lines{u"Finished Moving files in FileSet FS"});
}

TEST_F(FileSetCopy, EachOverwriteModeHasItsRuleForAnExistingTarget) {
  // result is what the run must return, and after is the content that the target must have then:
  // "old" if it was left alone, "new" if it was replaced.
  struct Case {
    const char* name;
    const char16_t* mode;
    bool move, readOnlyTarget, result;
    std::string after;
    Lines errors;
  };
  const Case cases[] = {
      {"fail", u"owFail", false, false, false, "old", {u"Error : Destination file " + P("dst/a.txt") + u" already exists."}},
      {"ignore", u"owIgnore", false, false, true, "old", {}},
      {"overwrite", u"owOverwrite", false, false, true, "new", {}},
      {"overwrite read-only", u"owOverwrite", false, true, false, "old",
       {u"Error : Destination file " + P("dst/a.txt") + u" is read only."}},
      {"read-only too", u"owReadOnly", false, true, true, "new", {}},
      {"move, overwrite", u"owOverwrite", true, false, true, "new", {}},
      {"move, fail", u"owFail", true, false, false, "old", {u"Error : Destination file " + P("dst/a.txt") + u" already exists."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again for each case, because a successful move has removed it.
    Write("src/a.txt", "new");
    // Mode 0444 makes the target read-only. The loop ends by giving back 0644, since the next case
    // has to write this same file again.
    Write("dst/a.txt", "old", c.readOnlyTarget ? 0444 : 0644);
    project.List({P("src/a.txt")});
    EXPECT_EQ(project.Run(CopyTo("dst", {{u"OverwriteMode", c.mode}, {u"Move", c.move ? u"True" : u"False"}})), c.result);
    EXPECT_EQ(project.Texts(TStatusTag::Error), c.errors);
    EXPECT_EQ(Read("dst/a.txt"), c.after);
    // The source may be gone only after a move that worked. For "move, overwrite" that is !(true
    // && true), so it must not exist; for "move, fail" it is !(true && false), so it must still be
    // there.
    EXPECT_EQ(fs::exists(tmp.Path() / "src/a.txt"), !(c.move && c.result));
    ::chmod((tmp.Path() / "dst/a.txt").c_str(), 0644);
  }
}

TEST_F(FileSetCopy, MissingFilesAreSkippedOrFailAndClearedAttributesMakeTheCopyWritable) {
  Write("src/ro.txt", "r", 0444);
  // The missing file comes first, so the skip has to be followed by a real copy in the first run,
  // and the strict run meets the failure before it has anything to copy.
  project.List({P("src/gone.txt"), P("src/ro.txt")});
  ASSERT_TRUE(project.Run(CopyTo("dst", {{u"ClearAttributes", u"True"}})));
  EXPECT_EQ(project.Texts(TStatusTag::Warning), Lines{u"Skipping file not found : " + P("src/gone.txt")});
  struct stat st {};
  ASSERT_EQ(::stat((tmp.Path() / "dst/ro.txt").c_str(), &st), 0);
  // The source has mode 0444, without the owner's write bit, so a copy that merely kept the
  // source's mode would fail here.
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_FALSE(project.Run(CopyTo("dst2", {{u"FailIfFileNotFound", u"True"}})));
  EXPECT_EQ(project.Texts(TStatusTag::Error), Lines{u"File not found : " + P("src/gone.txt")});
  // The failure must come before the target folder is made, not just before a file is copied.
  EXPECT_FALSE(fs::exists(tmp.Path() / "dst2"));
}

TEST_F(FileSetCopy, ATerminatedCopyLeavesNoPartialFileAndCopiesNothingMore) {
  // 3 << 20 is 3,145,728 bytes, enough content that a copy broken off could leave a visible
  // partial file.
  Write("src/big.bin", std::string(3 << 20, 'b'));
  Write("src/z.txt", "z");
  project.Refresh();
  // Made beforehand so that Tree can walk it although nothing gets copied.
  fs::create_directories(tmp.Path() / "dst");
  EXPECT_FALSE(project.Run(CopyTo("dst"), Make<TTerminatingContext>(0)));
  EXPECT_EQ(Tree("dst"), std::vector<std::string>{});
  EXPECT_EQ(project.Texts(TStatusTag::Error),
            (Lines{u"Terminating...", u"Error : Unable to copy file. Received " + SysErrorMessage(ECANCELED)}));
}

// ---- Version information ----------------------------------------------------------------------------------------

TEST(ExtractVersionInfo, NamesAreExactFieldsPatternsOrCustomEntries) {
  TempDir tmp;
  Testing::TVersionImageLayout layout;
  layout.Tables = {{0x0409, 0x04B0, {{u"CompanyName", u"Kestrel Tools"}, {u"FileVersion", u"1.2.3.4 (text)"},
                                     {u"ProductVersion", u"1.2"}, {u"Custom", u"own"}}}};
  const TBytes image = Testing::TVersionImageBuilder::Build(layout);
  WriteFileBytes(tmp.Path() / "demo.exe", std::string(image.begin(), image.end()));
  WriteFileBytes(tmp.Path() / "plain.txt", "no resource");
  TActionRun run;
  // The variables start as "was", so an empty V6 later proves that the action cleared it and did
  // not just pass it over.
  for (const char16_t* v : {u"V1", u"V2", u"V3", u"V4", u"V5", u"V6"}) run.AddVariable(v, u"was");
  Ref<IZCAction> a = NewAction(u"Extract Version Info");
  Set(a, u"FileName", FromUTF8((tmp.Path() / "demo.exe").string()));
  Set(a, u"VerInfoList",
      u"file version=V1\r\nFILEVERSION=V2\r\nFileVersion=V3\r\nCompanyName=V4\r\nCustom=V5\r\nMissing=V6");
  ASSERT_TRUE(run.Run(a));
  EXPECT_EQ(run.Variable(u"V1"), u"1.2.3.4");  // the fixed numbers
  EXPECT_EQ(run.Variable(u"V2"), u"1.2.3.4");
  EXPECT_EQ(run.Variable(u"V3"), u"1.2.3.4");
  EXPECT_EQ(run.Variable(u"V4"), u"Kestrel Tools");
  EXPECT_EQ(run.Variable(u"V5"), u"own");
  EXPECT_EQ(run.Variable(u"V6"), u"");
  EXPECT_EQ(run.Texts(TStatusTag::Warning), Lines{u"Version Information Missing not found"});
  EXPECT_EQ(run.Texts(TStatusTag::Success), Lines{u"Version information successfully retrieved"});

  // The same missing name that gave a warning and a successful run above now has to fail the run.
  Set(a, u"IgnoreIfNotFound", u"False");
  EXPECT_FALSE(run.Run(a));
  EXPECT_EQ(run.Texts(TStatusTag::Error),
            (Lines{u"Version Information Missing not found", u"Getting file version information failed"}));

  // A file without a version block.
  Set(a, u"FileName", FromUTF8((tmp.Path() / "plain.txt").string()));
  EXPECT_FALSE(run.Run(a));
  EXPECT_EQ(run.Texts(TStatusTag::Error),
            (Lines{u"Version Information block not in file", u"Getting file version information failed"}));
  Set(a, u"IgnoreVerBlockMissing", u"True");
  ASSERT_TRUE(run.Run(a));
  EXPECT_EQ(run.Texts(TStatusTag::Warning), Lines{u"Version Information block not in file"});
  // V4 held the company name after the first run, so the empty value shows that a tolerated
  // missing block still clears the variables in the list.
  EXPECT_EQ(run.Variable(u"V4"), u"");

  // The file still has no version block and that is still tolerated, so the failure comes from the
  // variable alone. Messages is compared whole: nothing else may be recorded.
  Set(a, u"VerInfoList", u"CompanyName=UNDEFINED");
  EXPECT_FALSE(run.Run(a));
  EXPECT_EQ(run.Messages(), Lines{u"Error: Variable : UNDEFINED - is not defined"});

  // A renamed variable is renamed in the list, letter case aside.
  Set(a, u"FileName", FromUTF8((tmp.Path() / "demo.exe").string()));
  // Written as v4 here and as V4 in the pair below, which tests that letter case is ignored. V5 is
  // not in the pairs.
  Set(a, u"VerInfoList", u"CompanyName=v4\r\nCustom=V5");
  Ref<IActionRenameVariableReferences> renaming = Supports<IActionRenameVariableReferences>(a);
  ASSERT_TRUE(renaming);
  TStringList pairs;
  pairs.Add(u"V4=RENAMED");
  renaming->RenameVariableReference(&pairs);
  // The renaming is asked of the action, not of the project, so the new variable has to be added
  // here. V4 still exists as well; had the list kept it, RENAMED would stay empty.
  run.AddVariable(u"RENAMED", u"");
  ASSERT_TRUE(run.Run(a));
  EXPECT_EQ(run.Variable(u"RENAMED"), u"Kestrel Tools");
}

// ---- Disk free space --------------------------------------------------------------------------------------------

TEST(DiskFreeSpace, OnlyTheSystemDriveExistsAndDriveTextsAreChecked) {
  TActionRun run;
  run.AddVariable(u"FREE", u"");
  run.AddVariable(u"DRIVE", u"");
  struct Case {
    const char16_t* driveText;  // through the drive variable
    Lines errors;
  };
  // "D:\" is refused for its form, while "d:" gets as far as the drive query and fails there like
  // "Q": a colon after the letter is accepted, a backslash is not.
  const Case cases[] = {
      {u"D:\\", {u"Drive letter must be a single character: D:\\"}},
      {u"Q", {u"Error getting drive info : -1"}},
      {u"d:", {u"Error getting drive info : -1"}},
      {u"", {u"Drive letter must be a single character: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.driveText));
    Ref<IZCProject> keep;
    Ref<IZCAction> a = NewAction(u"Get Disk Free Space");
    Set(a, u"ZCVariable", u"FREE");
    Set(a, u"DriveFromVariable", u"True");
    Set(a, u"DriveVariable", u"DRIVE");
    run.Project->Variables->GetVariable(u"DRIVE")->SetAsString(c.driveText);
    EXPECT_FALSE(run.Run(a));
    EXPECT_EQ(run.Texts(TStatusTag::Error), c.errors);
  }
  // No drive is set here, so the action uses its default, which must report the file system
  // mounted at "/".
  Ref<IZCAction> c = NewAction(u"Get Disk Free Space");
  Set(c, u"ZCVariable", u"FREE");
  ASSERT_TRUE(run.Run(c));
  // f_bavail counts the blocks open to ordinary users in units of f_frsize: 1,000 blocks of 4,096
  // bytes would give 4,096,000 bytes.
  struct statvfs st {};
  ASSERT_EQ(::statvfs("/", &st), 0);
  const Int64 free = StrToInt64(run.Variable(u"FREE"));
  EXPECT_GT(free, 0);
  // Within what another process may write meanwhile.
  EXPECT_NEAR(double(free), double(st.f_bavail) * double(st.f_frsize), 256.0 * 1024 * 1024);
  EXPECT_EQ(run.Texts(TStatusTag::Success), Lines{u"Set Variable \"FREE\" to \"" + run.Variable(u"FREE") + u"\""});

  Set(c, u"ZCVariable", u"NOPE");
  EXPECT_FALSE(run.Run(c));
  EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{u"Variable :NOPE - is not defined!"});
}

}  // namespace
}  // namespace ZCFile::Testing
