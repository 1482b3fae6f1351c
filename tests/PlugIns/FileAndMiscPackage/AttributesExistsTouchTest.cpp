// Set File Attributes, If File/Folder Exists and Touch File(s) on small trees made by each test.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Core/Utils/Kestrix.Core.Utils.FileDate.h"
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"
#include "FileSetTestSupport.h"
#include "RTL/Clock.h"
#include "RTL/DateUtils.h"

namespace ZCFile::Testing {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<String>;

class FileActions : public TFileTreeTest {
 protected:
  // Last-write time as local text.
  String Written(const std::string& rel) {
    // The text stops at whole seconds. Characters 0 to 9 are the date and 11 to 15 the hours and
    // minutes, which the touch tests cut out with substr.
    TDateTime t = 0;
    GetFileTimes(P(rel), t, TFileTimes::ftModified);
    return FormatDateTime(u"yyyy-mm-dd hh:nn:ss", t);
  }
};

// ---- Attributes -------------------------------------------------------------------------------------------------

TEST_F(FileActions, EachAttributeFollowsThisSystemsMeaning) {
  // A row writes one file with the mode before, changes a single attribute and states the result,
  // the messages and the mode after. Setting read-only takes away every write bit (0664 becomes
  // 0444); clearing it gives back the owner's alone (0444 becomes 0644).
  struct Case {
    const char* name;
    const char* file;
    const char16_t* property;
    const char16_t* setting;
    mode_t before, after;
    bool result;
    Lines errors, warnings;
  };
  const String ourHidden = u"a file is hidden here only by a name beginning with \".\"; rename it to hide it";
  const String ourSystem = u"the system and archive attributes cannot be set on this platform";
  // Hidden lives in the name, not in the mode, so the mode stays 0644 in those rows. Setting it
  // succeeds if the name already begins with a dot and is an error otherwise; clearing it on such
  // a name is a warning and the action still succeeds. Setting the system attribute fails, while
  // clearing the archive attribute asks for nothing that has to be done and passes silently.
  const Case cases[] = {
      {"read-only set", "a.txt", u"ReadOnly", u"asSet", 0664, 0444, true, {}, {}},
      {"read-only clear", "a.txt", u"ReadOnly", u"asClear", 0444, 0644, true, {}, {}},
      {"hidden set, no dot", "a.txt", u"Hidden", u"asSet", 0644, 0644, false, {u"Error Processing File " + P("a.txt") + u": " + ourHidden}, {}},
      {"hidden set, dot", ".a.txt", u"Hidden", u"asSet", 0644, 0644, true, {}, {}},
      {"hidden clear, dot", ".a.txt", u"Hidden", u"asClear", 0644, 0644, true, {},
       {u"Hidden attribute not cleared on " + P(".a.txt") + u": a name beginning with \".\" stays hidden"}},
      {"system set", "a.txt", u"SystemFile", u"asSet", 0644, 0644, false, {u"Error Processing File " + P("a.txt") + u": " + ourSystem}, {}},
      {"archive clear", "a.txt", u"Archive", u"asClear", 0644, 0644, true, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.file, "x", c.before);
    EXPECT_EQ(run.Run(Action(u"Set File Attributes", {{u"FileSpec", P(c.file)}, {c.property, c.setting}})), c.result);
    EXPECT_EQ(run.Texts(TStatusTag::Error), c.errors);
    EXPECT_EQ(run.Texts(TStatusTag::Warning), c.warnings);
    EXPECT_EQ(Mode(c.file), c.after);
    // Several rows use a.txt. Removing it lets the next row start from its own mode, and a file
    // left at 0444 could refuse to be written again.
    fs::remove(tmp.Path() / c.file);
  }
  // The file is gone by now, and this message comes alone: the check for attributes is made before
  // files are looked for.
  EXPECT_FALSE(run.Run(Action(u"Set File Attributes", {{u"FileSpec", P("a.txt")}})));
  EXPECT_EQ(run.Messages(), Lines{u"Error: No attributes were specified to change."});
}

TEST_F(FileActions, AttributesOfAPatternRecurseButAFolderIsChangedOnlyWhenASetListsIt) {
  Write("t/a.txt");
  Write("t/sub/b.txt");
  Write("t/sub/c.log");
  // The folder's name fits *.txt, so the pattern alone would not keep it out; it must be passed
  // over because it is a folder.
  fs::create_directories(tmp.Path() / "t/dir.txt");
  ASSERT_TRUE(run.Run(Action(u"Set File Attributes", {{u"FileSpec", P("t") + u"/*.txt"}, {u"Recurse", u"True"},
                                                      {u"ReadOnly", u"asSet"}, {u"LogAllFiles", u"True"}})));
  EXPECT_EQ(run.Texts(TStatusTag::Information),
            (Lines{u"File spec: " + P("t") + u"/*.txt", u"Processed File : " + P("t/a.txt"),
                   u"Processed File : " + P("t/sub/b.txt")}));
  // The log file lies in a visited folder but does not fit the pattern. For the folder the owner's
  // write bit, 0200, is tested, since its other bits depend on how it was created.
  EXPECT_EQ(Mode("t/sub/c.log"), 0644u);
  EXPECT_EQ(Mode("t/dir.txt") & 0200, 0200u);

  // A folder named without wildcards is never a match of a file specification.
  EXPECT_FALSE(run.Run(Action(u"Set File Attributes", {{u"FileSpec", P("t/dir.txt")}, {u"ReadOnly", u"asSet"}})));
  EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{u"No files were found matching the file spec."});

  TFileSetProject project(tmp.Text());
  // A listed folder is changed, unlike one that merely fits a pattern. The second name does not
  // exist, and the action succeeds all the same.
  project.List({P("t/dir.txt"), P("t/gone.txt")});
  ASSERT_TRUE(project.Run(Action(u"Set File Attributes", {{u"UseFileSet", u"True"}, {u"FileSetName", u"FS"},
                                                          {u"ReadOnly", u"asSet"}})));
  // The mask 0222 covers the write bits of owner, group and others, so all three must be gone.
  EXPECT_EQ(Mode("t/dir.txt") & 0222, 0u);
  ::chmod((tmp.Path() / "t/dir.txt").c_str(), 0755);
  // A file set the project does not have ends the action with this one message.
  EXPECT_FALSE(project.Run(
      Action(u"Set File Attributes", {{u"UseFileSet", u"True"}, {u"FileSetName", u"None"}, {u"ReadOnly", u"asSet"}})));
  EXPECT_EQ(project.Messages(), Lines{u"Error: FileSet \"None\" not found."});
}

TEST_F(FileActions, AFolderReachedAgainThroughALinkIsNotChangedTwice) {
  Write("t/a.txt");
  Write("t/sub/b.txt");
  // The link leads from t/sub back to t. A walk that follows it without remembering visited
  // folders would reach a.txt again as t/sub/loop/a.txt and go on from there.
  fs::create_directory_symlink(tmp.Path() / "t", tmp.Path() / "t/sub/loop");
  ASSERT_TRUE(run.Run(Action(u"Set File Attributes", {{u"FileSpec", P("t") + u"/*.txt"}, {u"Recurse", u"True"},
                                                      {u"ReadOnly", u"asSet"}, {u"LogAllFiles", u"True"}})));
  // The whole list is compared, so a second visit to either file would add a line and fail.
  EXPECT_EQ(run.Texts(TStatusTag::Information),
            (Lines{u"File spec: " + P("t") + u"/*.txt", u"Processed File : " + P("t/a.txt"),
                   u"Processed File : " + P("t/sub/b.txt")}));
}

// ---- Exists -----------------------------------------------------------------------------------------------------

TEST_F(FileActions, ExistsReportsWithTheTagOfItsModeAndStoresTheAnswerInEveryMode) {
  Write("d/b.txt");
  // One variable serves all rows, so an answer must overwrite the previous one: the fourth row
  // expects False where the third left True.
  run.AddVariable(u"FOUND", u"");
  // The mode picks the tag and the result, not the stored answer. A find under feFailIfExists is
  // an Error and fails, no find is a Success; under feIgnore both are Information and the action
  // succeeds. A path that does not exist is treated as a file, since nothing shows it to be a
  // folder.
  struct Case {
    const char* name;
    String path;
    const char16_t* mode;
    bool result;
    const char16_t* variable;
    Lines messages;
  };
  const Case cases[] = {
      {"folder, fail if exists", P("d"), u"feFailIfExists", false, u"True",
       {u"Information: Treating [" + P("d") + u"] as a directory.", u"Error: Found directory \"" + P("d") + u"\""}},
      {"file, fail if missing", P("d/b.txt"), u"feFailIfMissing", true, u"True",
       {u"Information: Treating [" + P("d/b.txt") + u"] as a file.", u"Success: Found file \"" + P("d/b.txt") + u"\""}},
      {"pattern, ignore", P("d") + u"/*.txt", u"feIgnore", true, u"True",
       {u"Information: Treating [" + P("d") + u"/*.txt] as a file.",
        u"Information: Found a match (b.txt) for the File Spec (" + P("d") + u"/*.txt)"}},
      {"nothing, ignore", P("d/none"), u"feIgnore", true, u"False",
       {u"Information: Treating [" + P("d/none") + u"] as a file.",
        u"Information: No match found for File Spec (" + P("d/none") + u")"}},
      {"nothing, fail if exists", P("d/none"), u"feFailIfExists", true, u"False",
       {u"Information: Treating [" + P("d/none") + u"] as a file.",
        u"Success: No match found for File Spec (" + P("d/none") + u")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run.Run(Action(u"If File/Folder Exists",
                             {{u"FileOrDirectory", c.path}, {u"ExistsMode", c.mode}, {u"Variable", u"FOUND"}})),
              c.result);
    EXPECT_EQ(run.Messages(), c.messages);
    EXPECT_EQ(run.Variable(u"FOUND"), c.variable);
  }
  // The setting of earlier versions.
  Ref<IZCAction> old = Action(u"If File/Folder Exists", {{u"FailIfExists", u"True"}});
  // The action is not run here; reading the new property shows that the old setting was translated
  // when it was set.
  EXPECT_EQ(Get(old, u"ExistsMode"), u"feFailIfExists");

  TFileSetProject project(tmp.Text());
  // One listed file is missing and one exists. The existing one alone is reported, and it is
  // enough for the set to count as found.
  project.List({P("d/none"), P("d/b.txt")});
  ASSERT_TRUE(project.Run(Action(u"If File/Folder Exists", {{u"UseFileSpec", u"False"}, {u"FileSet", u"FS"}})));
  EXPECT_EQ(project.Messages(),
            (Lines{u"Information: File Exists : " + P("d/b.txt"), u"Success: Found files from FileSet (FS)"}));
}

// ---- Touch ------------------------------------------------------------------------------------------------------

class Touch : public FileActions {
 protected:
  // The action takes its time as text, so the value is formatted with "c" first. Date and time are
  // left switched on as the action has them; tests turn them off afterwards.
  Ref<IZCAction> TouchAt(const String& fileMask, TDateTime when) {
    Ref<IZCAction> a = Action(u"Touch File(s)", {{u"FileSpec", fileMask}});
    Set(a, u"DateTimeAsString", FormatDateTime(u"c", when));
    return a;
  }
  // The seconds are odd on purpose: file dates go in steps of two, so 10:20:31 has to come out as
  // 10:20:30.
  const TDateTime When = EncodeDateTime(2021, 6, 15, 10, 20, 31, 0);
};

TEST_F(Touch, DateAndTimeAreSetApartInTwoSecondSteps) {
  Write("a.txt");
  // A present time makes sure that the date differs from the one to be set.
  fs::last_write_time(tmp.Path() / "a.txt", fs::file_time_type::clock::now());
  // Hours and minutes are compared with this text later. Seconds are left out, because an odd one
  // moves down by one; that cannot change the minute, as 59 becomes 58.
  const String before = Written("a.txt");
  Ref<IZCAction> a = TouchAt(P("a.txt"), When);
  Set(a, u"TouchTime", u"False");
  ASSERT_TRUE(run.Run(a));
  EXPECT_EQ(Written("a.txt").substr(0, 10), u"2021-06-15");
  // The time of day stays, in the two-second steps of a file date.
  EXPECT_EQ(Written("a.txt").substr(11, 5), before.substr(11, 5));
  Set(a, u"TouchTime", u"True");
  ASSERT_TRUE(run.Run(a));
  EXPECT_EQ(Written("a.txt"), u"2021-06-15 10:20:30");
  EXPECT_EQ(run.Texts(TStatusTag::Success), Lines{u"Processed 1 file(s)"});

  // With both parts off the action fails before any file is processed, and this is its one
  // message.
  Set(a, u"TouchDate", u"False");
  Set(a, u"TouchTime", u"False");
  EXPECT_FALSE(run.Run(a));
  EXPECT_EQ(run.Messages(), Lines{u"Error: Both Touch Date and Touch Time are not set, nothing to do"});
}

TEST_F(Touch, ReadOnlyFilesAreLeftAloneOrTouchedAndLeftReadOnly) {
  Write("ro.txt", "x", 0444);
  Ref<IZCAction> a = TouchAt(P("ro.txt"), When);
  // Skipping a read-only file is no failure: the action succeeds and counts 0 files.
  ASSERT_TRUE(run.Run(a));
  EXPECT_EQ(run.Texts(TStatusTag::Success), Lines{u"Processed 0 file(s)"});
  EXPECT_NE(Written("ro.txt"), u"2021-06-15 10:20:30");
  Set(a, u"TouchReadOnly", u"True");
  ASSERT_TRUE(run.Run(a));
  EXPECT_EQ(Written("ro.txt"), u"2021-06-15 10:20:30");
  // The touch must leave the mode as it was, whatever it needed to do to set the time.
  EXPECT_EQ(Mode("ro.txt"), 0444u);
}

TEST_F(Touch, AFailureInAnEarlySubfolderFailsTheActionAfterEveryFolderWasVisited) {
  Write("t/sub1/a.txt");
  // The pipe fits *.txt but cannot be touched. This failure does not rest on permissions, so it
  // also happens when the tests run as root.
  ASSERT_EQ(::mkfifo((tmp.Path() / "t/sub1/pipe.txt").c_str(), 0644), 0);  // never opened
  Write("t/sub2/b.txt");
  Ref<IZCAction> a = TouchAt(P("t") + u"/*.txt", When);
  Set(a, u"Recurse", u"True");
  EXPECT_FALSE(run.Run(a));
  // The count of 2 is sub1/a.txt and sub2/b.txt. The second lies in a folder after the failing
  // one, so the walk must go on and report the failure at the end.
  EXPECT_EQ(run.Texts(TStatusTag::Error), (Lines{u"Error touching file: " + P("t/sub1/pipe.txt"),
                                                 u"Processed 2 file(s) before error occurred"}));
  EXPECT_EQ(Written("t/sub2/b.txt"), u"2021-06-15 10:20:30");

  // The same in file-set mode.
  TFileSetProject project(tmp.Text());
  project.List({P("t/sub1/pipe.txt"), P("t/sub2/b.txt")});
  // The mask is empty because the names come from the file set here.
  Ref<IZCAction> s = TouchAt(u"", When);
  Set(s, u"UseFileSet", u"True");
  Set(s, u"FileSetName", u"FS");
  EXPECT_FALSE(project.Run(s));
  // a.txt is not listed this time, so b.txt is the one file counted.
  EXPECT_EQ(project.Texts(TStatusTag::Error), (Lines{u"Error touching file: " + P("t/sub1/pipe.txt"),
                                                     u"Processed 1 file(s) before error occurred"}));
}

TEST_F(Touch, EachPatternWalksItsTreeOnceWhateverItsLinks) {
  Write("t/a.txt");
  Write("t/b.txt");
  Write("t/sub/b.txt");
  fs::create_directory_symlink(tmp.Path() / "t", tmp.Path() / "t/sub/loop");
  Ref<IZCAction> a = TouchAt(P("t") + u"/*.txt", When);
  Set(a, u"Recurse", u"True");
  Set(a, u"LogFilesAffected", u"True");
  ASSERT_TRUE(run.Run(a));
  // The three are t/a.txt, t/b.txt and t/sub/b.txt; going through the link would raise the count.
  EXPECT_EQ(run.Texts(TStatusTag::Success), Lines{u"Processed 3 file(s)"});
  Lines touched;
  // The information messages hold other lines as well, so the ones about touched files are picked
  // out by their prefix.
  for (const String& text : run.Texts(TStatusTag::Information))
    if (text.rfind(u"Touched: ", 0) == 0) touched.push_back(text);
  EXPECT_EQ(touched, (Lines{u"Touched: " + P("t/a.txt"), u"Touched: " + P("t/b.txt"), u"Touched: " + P("t/sub/b.txt")}));

  // Every name a file set lists is searched for in the whole tree below it, also after an earlier name's walk.
  fs::last_write_time(tmp.Path() / "t/sub/b.txt", fs::file_time_type::clock::now());
  TFileSetProject project(tmp.Text());
  project.List({P("t/a.txt"), P("t/b.txt")});
  Ref<IZCAction> s = TouchAt(u"", When);
  Set(s, u"UseFileSet", u"True");
  Set(s, u"FileSetName", u"FS");
  Set(s, u"Recurse", u"True");
  ASSERT_TRUE(project.Run(s));
  // a.txt is found once and b.txt twice, in t and in t/sub, which makes 3. Folders remembered from
  // the first name's walk would hide t/sub/b.txt from the second.
  EXPECT_EQ(project.Texts(TStatusTag::Success), Lines{u"Processed 3 file(s)"});
  EXPECT_EQ(Written("t/sub/b.txt"), u"2021-06-15 10:20:30");
}

TEST_F(Touch, FoldersOnlyAndNowFromTheClock) {
  Write("t/a.txt");
  fs::create_directories(tmp.Path() / "t/dir");
  // The second is even, so the two-second steps leave it unchanged and the text can be compared in
  // full.
  TFakeClock clock(EncodeDateTime(2022, 1, 2, 3, 4, 6, 0));
  TScopedClock scoped(clock);
  // The pattern fits both the file and the folder, so it is toDirs that leaves a.txt alone.
  Ref<IZCAction> a = Action(u"Touch File(s)", {{u"FileSpec", P("t") + u"/*"}, {u"TouchOperation", u"toDirs"},
                                              {u"UseNow", u"True"}});
  ASSERT_TRUE(run.Run(a));
  EXPECT_EQ(run.Texts(TStatusTag::Information).at(0), u"Touching Directories Only");
  EXPECT_EQ(Written("t/dir"), u"2022-01-02 03:04:06");
  EXPECT_NE(Written("t/a.txt"), u"2022-01-02 03:04:06");
}

// The attribute and touch actions want the file pattern or the file set they use named, each with its own text.
TEST(FilePatternOrSet, TheOneInUseMustBeNamed) {
  // The source not in use is filled in the failing rows and empty in the passing ones. So a name
  // in the wrong property does not help, and a missing one there does no harm.
  struct TCase {
    const char16_t* Action;
    const char16_t* UseFileSet;
    const char16_t* FileSpec;
    const char16_t* FileSetName;
    const char16_t* Error;  // "" for none
  } cases[] = {
      {u"Set File Attributes", u"False", u"", u"set", u"File Spec=The file spec has not been set"},
      {u"Set File Attributes", u"True", u"*.txt", u"", u"File Set=The file set has not been set"},
      {u"Set File Attributes", u"False", u"*.txt", u"", u""},
      {u"Set File Attributes", u"True", u"", u"set", u""},
      {u"Touch File(s)", u"False", u"", u"set", u"File Spec=File spec has not been set"},
      {u"Touch File(s)", u"True", u"*.txt", u"", u"File Set=File Set has not been set"},
      {u"Touch File(s)", u"False", u"*.txt", u"", u""},
      {u"Touch File(s)", u"True", u"", u"set", u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUTF8(String(c.Action) + u" " + c.UseFileSet));
    Ref<IZCAction> a = NewAction(c.Action);
    ASSERT_TRUE(a);
    Set(a, u"UseFileSet", c.UseFileSet);
    Set(a, u"FileSpec", c.FileSpec);
    Set(a, u"FileSetName", c.FileSetName);
    Ref<IZCActionValidationError> errors = Make<TZCActionValidationError>(u"a", u"b", u"l", u"Default", 0);
    const bool valid = dynamic_cast<TZCAction*>(a->GetObjectImplmentation())->Validate(errors);
    EXPECT_EQ(valid, String(c.Error).empty());
    // Result and error list must agree: valid means no entry, invalid exactly one, in the form
    // name=text.
    if (valid) {
      EXPECT_EQ(errors->GetErrors()->Count(), 0);
    } else {
      ASSERT_EQ(errors->GetErrors()->Count(), 1);
      EXPECT_EQ(errors->GetErrors()->Strings(0), c.Error);
    }
  }
}

}  // namespace
}  // namespace ZCFile::Testing
