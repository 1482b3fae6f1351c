/*
 * Runs the File Dependency action on files of chosen ages and checks its result, its log and
 * whether its children would be run. The reference time is the stored last run, a static date, or
 * the newest or oldest file of a second selection. The result and the way into the children are
 * separate answers: a run can succeed with nothing newer and still skip the children. EntersChild
 * therefore has to follow the Run whose outcome it asks about.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "RTL/DateUtils.h"
#include "RTL/TypInfo.h"
#include "ZCDependencyDateFrame.h"
#include "ZCProfessionalTestSupport.h"

namespace ZCProfessional::Testing {
namespace {

class ZCFileDependency : public TProfessionalTest {
 protected:
  Ref<IZCAction> Dependency(std::initializer_list<std::pair<const char16_t*, String>> props) {
    return Action(u"File Dependency", props);
  }
  static String Stamp(TDateTime value) { return FloatToStr(value); }
  // Exactly, not through the 15 digits of the text form.
  static void SetStaticDate(const Ref<IZCAction>& action, TDateTime value) {
    // A date near 45000 has ten decimals left in 15 digits, a step of about 9 microseconds. That
    // is enough to turn an equal time into an earlier or later one, so the number is set through
    // the property's type information.
    TObject* impl = Supports<ISerializable>(action)->GetImplementation();
    SetFloatProp(impl, ClassOf(impl)->FindProperty(u"StaticDate"), value);
  }
  String LastRunOf(const Ref<IZCAction>& action) {
    // The last run is kept in the project's information under the action's original ID, not in a
    // property of the action. The text is empty when no run was recorded.
    return Project.Project->ProjectInfoActionRetrieveValue(action->GetOriginalActionID(), u"LastRun");
  }
  // Where the walk goes after the action: into its child, or past it.
  bool EntersChild(const Ref<IZCAction>& action) {
    // A child is added only if there is none, so repeated calls for one action keep comparing with
    // the same child.
    Ref<IZCAction> child = NewAction(u"File Dependency");
    if (action->GetChildActionCount() == 0) action->AddChildAction(child);
    return action->GetNextAction(Ref<IZCActionContext>(Project.Context.get()), action) == action->GetChildAction(0);
  }
};

TEST_F(ZCFileDependency, TheFirstLastRunComparesWithTheEpochAndRecordsTheRun) {
  WriteAged("a.txt", 60);
  Ref<IZCAction> dep = Dependency({{u"FileNames", P("a.txt")}});
  ASSERT_TRUE(Run(dep));
  // With no last run stored, the comparison starts from the epoch, so an existing file of ordinary
  // age is newer.
  EXPECT_TRUE(Logged(u"Information: Comparing file dates to last run : " + DateText(DateEpoch)));
  EXPECT_TRUE(Logged(u"Success: File " + P("a.txt") + u" is newer than dependency."));
  EXPECT_TRUE(Logged(u"Success: Some files are newer than dependency."));
  EXPECT_TRUE(EntersChild(dep));
  // The recorded time has to lie after the file's time, or the next run would find the same file
  // newer again.
  double stored = 0;
  ASSERT_TRUE(TryStrToFloat(LastRunOf(dep), stored));
  EXPECT_GT(stored, TFileInfo::GetFileDateTime(P("a.txt")));

  // Nothing written since: the children are skipped, the action succeeds.
  ASSERT_TRUE(Run(dep));
  // The message carries the Error tag although the run succeeded, so the tag alone does not tell
  // the result.
  EXPECT_TRUE(Logged(u"Error: No files are newer than dependency"));
  EXPECT_FALSE(EntersChild(dep));
}

TEST_F(ZCFileDependency, AFailedRunStillRecordsItsTimeAndNeverEntersItsChildren) {
  Ref<IZCAction> dep = Dependency({{u"FileNames", P("missing.txt")}});
  EXPECT_FALSE(Run(dep));
  EXPECT_TRUE(Logged(u"Error: File not found : " + P("missing.txt")));
  EXPECT_TRUE(Logged(u"Error: Error : No files were found."));
  // The time is recorded even though the run failed, so the next run compares with this failed
  // one.
  EXPECT_FALSE(LastRunOf(dep).empty());
  EXPECT_FALSE(EntersChild(dep));
}

TEST_F(ZCFileDependency, OnlyAStrictlyLaterTimeBeyondTheToleranceCounts) {
  const TDateTime t = WriteAged("a.txt", 600);
  struct TCase {
    const char* Name;
    TDateTime Reference;
    bool Tolerance;
    bool Newer;
  };
  // Dates count in days, so 1/86400 is a second and 1/1440 a minute. The tolerance is added to the
  // reference: four minutes before plus five is one minute after the file, which is not newer,
  // while six minutes before plus five is one minute before it, which is.
  const TCase cases[] = {
      {"equal time", t, false, false},
      {"a second before", t - 1.0 / 86400, false, true},
      {"four minutes before, five minutes' tolerance", t - 4.0 / 1440, true, false},
      {"six minutes before, five minutes' tolerance", t - 6.0 / 1440, true, true},
  };
  for (const TCase& c : cases) {
    for (const bool fail : {false, true}) {
      Ref<IZCAction> dep = Dependency({{u"FileNames", P("a.txt")}, {u"MatchMode", u"dmStatic"},
                                       {u"Fail", fail ? u"True" : u"False"},
                                       {u"AllowTolerance", c.Tolerance ? u"True" : u"False"},
                                       {u"ToleranceLength", u"5"}});
      SetStaticDate(dep, c.Reference);
      // Fail matters only when nothing is newer: it turns that outcome into a failed run. A newer
      // file gives success with either setting.
      EXPECT_EQ(c.Newer || !fail, Run(dep)) << c.Name << " fail=" << fail;
      EXPECT_EQ(c.Newer, Logged(u"Success: Some files are newer than dependency.")) << c.Name;
      // The children depend on the comparison alone, so a run that succeeds without a newer file
      // does not enter them.
      EXPECT_EQ(c.Newer, EntersChild(dep)) << c.Name << " fail=" << fail;
    }
  }
  EXPECT_EQ(u"", LastRunOf(Dependency({{u"MatchMode", u"dmStatic"}})));
}

TEST_F(ZCFileDependency, NewestAndOldestOfTheReferenceSelection) {
  // 10:00, 12:00, 11:00 as lines one to three.
  WriteAged("ref/r1.ref", 3 * 3600);
  // Ages are seconds back from now. Taking now as 13:00, three hours give 10:00, one hour 12:00
  // and two hours 11:00.
  const TDateTime noon = WriteAged("ref/r2.ref", 1 * 3600);
  WriteAged("ref/r3.ref", 2 * 3600);
  const TDateTime ten = TFileInfo::GetFileDateTime(P("ref/r1.ref"));
  WriteAged("a.txt", 1.5 * 3600);  // 11:30
  WriteAged("b.txt", 0.5 * 3600);  // 12:30
  // The newest file stands on the middle line, so taking simply the first or the last line would
  // not find it.
  const String refs = P("ref/r1.ref") + u"\r\n" + P("ref/r2.ref") + u"\r\n" + P("ref/r3.ref");
  struct TCase {
    const char16_t* Mode;
    String Chosen;
    TDateTime Time;
    const char16_t* Label;
  };
  // Against the newest reference, 12:00, only b.txt of 12:30 is newer; against the oldest, 10:00,
  // a.txt of 11:30 is newer too. One newer file is enough, so both runs succeed.
  const TCase cases[] = {{u"dmFileFolderNewest", P("ref/r2.ref"), noon, u"Newest"},
                         {u"dmFileFolderOldest", P("ref/r1.ref"), ten, u"Oldest"}};
  for (const TCase& c : cases) {
    Ref<IZCAction> dep = Dependency({{u"FileNames", P("a.txt") + u"\r\n" + P("b.txt")}, {u"MatchMode", c.Mode},
                                     {u"DateFileFolderPath", refs}, {u"LogMatches", u"False"}});
    ASSERT_TRUE(Run(dep));
    EXPECT_TRUE(Logged(u"Information: " + String(c.Label) + u" comparison file found : " + c.Chosen));
    EXPECT_TRUE(Logged(u"Information: File comparison date : " + DateText(c.Time)));
    EXPECT_TRUE(Logged(u"Success: Some files are newer than dependency."));
    // With LogMatches off the line for each file has to be missing. The closing message says "are
    // newer", so this search for "is newer" does not hit it.
    for (const String& m : Messages()) EXPECT_EQ(String::npos, m.find(u"is newer than dependency.")) << ToUTF8(m);
  }
}

TEST_F(ZCFileDependency, FolderAndWildcardLinesWithAndWithoutRecursion) {
  // All files are far later than the static date 0 used below, so the list of newer files shows
  // exactly what the walk found.
  for (const char* f : {"tree/a.txt", "tree/.hidden", "tree/B.TXT", "tree/sub/c.txt", "tree/sub/d.log",
                        "tree/.dot/e.txt", "tree/sub/deep/f.txt"})
    WriteAged(f, 60);
  struct TCase {
    String Line;
    bool Recurse;
    std::vector<const char*> Newer;  // in the order logged
  };
  // Subfolders come before the files of their parent, and names within a folder run backwards
  // ignoring case: d.log before c.txt, B.TXT before a.txt. A hidden file is found, but nothing
  // inside the hidden folder .dot is. The pattern *.txt also takes B.TXT.
  const TCase cases[] = {
      {P("tree"), false, {"tree/B.TXT", "tree/a.txt", "tree/.hidden"}},
      {P("tree"), true, {"tree/sub/deep/f.txt", "tree/sub/d.log", "tree/sub/c.txt", "tree/B.TXT", "tree/a.txt",
                         "tree/.hidden"}},
      {P("tree") + u"/*.txt", true, {"tree/sub/deep/f.txt", "tree/sub/c.txt", "tree/B.TXT", "tree/a.txt"}},
  };
  for (const TCase& c : cases) {
    // Every case also names a missing file, which is logged but does not fail the run while
    // FailIfFilesNonExistent is left unset.
    Ref<IZCAction> dep = Dependency({{u"FileNames", c.Line + u"\r\n" + P("none.txt")}, {u"MatchMode", u"dmStatic"},
                                     {u"StaticDate", u"0"}, {u"RecurseFolders", c.Recurse ? u"True" : u"False"}});
    ASSERT_TRUE(Run(dep)) << ToUTF8(c.Line);
    std::vector<String> newer, expected;
    // Texts returns the messages of one status without its tag, so the expected lines start at
    // "File".
    for (const String& m : Texts(TStatusTag::Success))
      if (m.find(u" is newer than dependency.") != String::npos) newer.push_back(m);
    for (const char* f : c.Newer) expected.push_back(u"File " + P(f) + u" is newer than dependency.");
    EXPECT_EQ(expected, newer) << ToUTF8(c.Line);
    EXPECT_TRUE(Logged(u"Error: File not found : " + P("none.txt")));
  }
  // With the missing file failing the action.
  EXPECT_FALSE(Run(Dependency({{u"FileNames", P("tree") + u"\r\n" + P("none.txt")}, {u"FailIfFilesNonExistent", u"True"}})));
  EXPECT_TRUE(Logged(u"Error: Error : Failing because some files could not be found."));
}

TEST_F(ZCFileDependency, BlankLinesAreSkippedAndAQuestionMarkLineIsAName) {
  WriteAged("a.txt", 60);
  // A missing file would fail this run, so it succeeds only if the empty line and the line of
  // blanks are not taken for file names.
  ASSERT_TRUE(Run(Dependency({{u"FileNames", P("a.txt") + u"\r\n\r\n  \r\n"}, {u"FailIfFilesNonExistent", u"True"}})));
  for (const String& m : Messages()) EXPECT_EQ(String::npos, m.find(u"File not found")) << ToUTF8(m);
  // Read as a pattern, ?.txt would match a.txt; it has to be reported as missing instead. The run
  // still succeeds because a.txt itself was found.
  ASSERT_TRUE(Run(Dependency({{u"FileNames", P("a.txt") + u"\r\n" + P("?.txt")}})));
  EXPECT_TRUE(Logged(u"Error: File not found : " + P("?.txt")));
}

TEST_F(ZCFileDependency, TheOverrideVariable) {
  Project.AddVariable(u"Go", u"");
  struct TCase {
    const char16_t* Value;
    bool Result;
    const char16_t* Message;
  };
  // True and 1 skip the comparison, false lets it go on as usual, and a text that is no boolean
  // fails the run.
  const TCase cases[] = {
      {u"True", true, u"Success: Overriding dependency check as variable \"Go\" has value true."},
      {u"1", true, u"Success: Overriding dependency check as variable \"Go\" has value true."},
      {u"false", true, u"Error: No files are newer than dependency"},
      {u"maybe", false, u"Error: Error : The override variable \"Go\" is not a boolean variable."},
  };
  // An hour-old file against a static date of now is never newer, so the override message cannot
  // be confused with a match.
  WriteAged("old.txt", 3600);
  for (const TCase& c : cases) {
    Project.Project->GetVariables()->GetVariable(u"Go")->SetAsString(c.Value);
    Ref<IZCAction> dep = Dependency({{u"FileNames", P("old.txt")}, {u"MatchMode", u"dmStatic"},
                                     {u"StaticDate", Stamp(Now())}, {u"AllowOverride", u"True"},
                                     {u"OverrideVariable", u"Go"}});
    EXPECT_EQ(c.Result, Run(dep)) << ToUTF8(c.Value);
    EXPECT_TRUE(Logged(c.Message)) << ToUTF8(c.Value);
  }
  // Asking for an override without naming a variable is an error of its own.
  EXPECT_FALSE(Run(Dependency({{u"FileNames", P("old.txt")}, {u"AllowOverride", u"True"}})));
  EXPECT_TRUE(Logged(u"Error: Override Variable not specified"));
}

TEST_F(ZCFileDependency, AReferenceSelectionWithoutFilesFailsOrRunsTheChildren) {
  WriteAged("a.txt", 60);
  for (const bool execute : {false, true}) {
    Ref<IZCAction> dep =
        Dependency({{u"FileNames", P("a.txt")}, {u"MatchMode", u"dmFileFolderNewest"},
                    {u"DateFileFolderPath", P("nothing/*.ref")}, {u"ExecuteOnFileNotFound", execute ? u"True" : u"False"}});
    EXPECT_EQ(execute, Run(dep));
    const String text = u"No files were found to match " + P("nothing/*.ref") + u".";
    // The same text is logged in both cases, but as information with a closing "Executing..." when
    // the children are to run, and as an error otherwise.
    EXPECT_TRUE(Logged(execute ? u"Information: " + text + u" Executing..." : u"Error: Error : " + text));
    EXPECT_EQ(execute, EntersChild(dep));
  }
}

TEST_F(ZCFileDependency, AStaticDateThatIsNoNumberIsStoredAsZero) {
  Ref<IZCAction> dep = Dependency({});
  // Setting 1 first makes sure that the 0 read at the end comes from the assignment of the
  // non-number and not from an untouched property.
  Set(dep, u"StaticDate", u"1");
  ASSERT_EQ(u"1", Get(dep, u"StaticDate"));
  SetStaticDate(dep, std::nan(""));
  EXPECT_EQ(u"0", Get(dep, u"StaticDate"));
}

TEST_F(ZCFileDependency, TheStoredLastRunAndTheDatePage) {
  Ref<IZCAction> dep = Dependency({{u"ToleranceLength", u"1"}});
  // The date page is handed only the action, so the action is tied to its project first; the last
  // run is stored in that project.
  Supports<ISerializable>(dep)->SetRootObject(Supports<ISerializable>(Project.Project));
  const String id = dep->GetOriginalActionID();
  // A value written with a comma is no number here.
  Project.Project->ProjectInfoActionPersistValue(id, u"LastRun", u"45000,5");
  // Text that cannot be read as a number falls back to the epoch, the same as having no last run.
  EXPECT_EQ(DateEpoch, GetDependencyLastRun(Project.Project, id));
  Project.Project->ProjectInfoActionPersistValue(id, u"LastRun", u"45000.5");
  TDependencyDateFrameModel page;
  page.ReadAction(dep);
  EXPECT_EQ(45000.5, page.LastRun);
  // The label follows the length: 1 gives the singular "minute", 2 the plural.
  EXPECT_EQ(u"minute after the specified date", page.ToleranceLabel());
  page.ToleranceLength = 2;
  EXPECT_EQ(u"minutes after the specified date", page.ToleranceLabel());
  // Reset changes only the page; the project gets the epoch when WriteAction is called.
  page.Reset();
  page.WriteAction(dep);
  EXPECT_EQ(DateEpoch, GetDependencyLastRun(Project.Project, id));
  // An unchanged value is not written again.
  Project.Project->ProjectInfoActionPersistValue(id, u"LastRun", u"38353.0");
  page.WriteAction(dep);
  // The trailing .0 marks the text as the one put in by the test, so finding it again shows that
  // WriteAction left the stored value alone.
  EXPECT_EQ(u"38353.0", Project.Project->ProjectInfoActionRetrieveValue(id, u"LastRun"));
}

}  // namespace
}  // namespace ZCProfessional::Testing
