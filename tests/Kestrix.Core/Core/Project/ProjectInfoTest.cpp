/*
 * Checks the project information file and the object that holds its contents: what is written,
 * what is read back, and what happens with missing, malformed or older files. The main test fills
 * an object, compares the saved bytes with a golden file, then loads that file into a second
 * object and saves it again, so writer and reader are held to the same format. The other tests
 * each take one rule, such as duration text, element names, merging on load or the modified flag.
 * Tests that touch the disk work in a temporary folder and place the information file through the
 * project path.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Project/Kestrix.Core.Project.Info.h"
#include "Core/Project/Kestrix.Core.Project.SideFiles.h"
#include "RTL/Classes.h"
#include "RTL/DateUtils.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

// The comparison is byte for byte, so a change in element order, escaping or line ends of the
// written file shows up as a difference from this fixture.
const std::filesystem::path kGolden = std::filesystem::path(LUMACRON_FIXTURES) / "Project" / "build.lmpInf";

Ref<IVariableNameSpace> ProjectNamespace() {
  Ref<IVariableNameSpace> ns = TCoreIoC::Resolve<IVariableNameSpace>();
  ns->SetName(u"Project");
  ns->SetNameSpaceScope(TVariableScope::vtProject);
  return ns;
}

void AddVariable(const Ref<IVariableNameSpace>& ns, const String& name, TVariableType type, const String& value,
                 bool persistent) {
  ns->AddVariable(name, String(), type, String(), value, false, false, persistent, String(), String());
}

// Every kind of content the file holds, with names and texts that need escaping.
void Fill(TZCProjectInfo& info) {
  TStringList watches;
  watches.Add(u"%Version%");
  watches.Add(u"a < b & c");
  info.SetWatchesList(&watches);
  TStringList nodes;
  nodes.Add(u"{A}");
  nodes.Add(u"Group one");
  info.SetCollapsedNodeStates(&nodes);
  info.ActionPersistValue(u"{1234}", u"Count", u"1");
  // This name differs from the one before only in case, so the value replaces it: the read-back
  // with COUNT gives 2, not 1.
  info.ActionPersistValue(u"{1234}", u"count", u"2");
  info.ActionPersistValue(u"{1234}", u"Last run", u"x");
  info.PropertySetPersistValue(u"Version", u"Build", u"17");
  Ref<IVariableNameSpace> ns = ProjectNamespace();
  AddVariable(ns, u"Zeta", TVariableType::btString, u"z & \"q\"", true);
  AddVariable(ns, u"ProgramFiles(x86)", TVariableType::btString, u"/opt", true);
  AddVariable(ns, u"Secret", TVariableType::btPassword, u"pw", true);
  // The last argument marks the variable as not persistent, so SavePersistentVariables leaves it
  // out and the file has no entry for it.
  AddVariable(ns, u"Plain", TVariableType::btString, u"no", false);
  info.SavePersistentVariables(TCryptoAlgorithm::Blowfish, ns);
  // A run of 25 hours and a second.
  info.ApplyProjectProperties(u"Sam", u"Notes <b>", EncodeDate(2024, 3, 1) + EncodeTime(10, 20, 30, 0),
                              25.0 / 24 + 1.0 / 86400, true, u"build-7");
}

TEST(ProjectInfo, TheFileMatchesTheGoldenFileAndRoundTrips) {
  TempDir dir;
  // The information file takes the project's folder and base name, with its own extension:
  // build.lmp5 gives build.lmpInf.
  const String project = dir.Text() + u"/build.lmp5";
  TZCProjectInfo info(project);
  EXPECT_EQ(info.GetProjectInfoFilename(), dir.Text() + u"/build.lmpInf");
  Fill(info);
  EXPECT_TRUE(info.GetModified());
  info.Save();
  EXPECT_FALSE(info.GetModified());
  const std::string golden = ReadFileBytes(kGolden);
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(ReadFileBytes(dir.Path() / "build.lmpInf"), golden);

  // A second folder keeps the reader on the fixture itself and away from the file just written.
  TempDir other;
  std::filesystem::copy_file(kGolden, other.Path() / "build.lmpInf");
  TZCProjectInfo read(other.Text() + u"/build.lmp5");
  read.Load(false);
  EXPECT_FALSE(read.GetModified());
  TStringList list;
  read.GetWatchesList(&list);
  EXPECT_EQ(list.CommaText(), u"%Version%,\"a < b & c\"");
  read.GetCollapsedNodeStates(&list);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list[1], u"Group one");
  EXPECT_EQ(read.ActionRetrieveValue(u"{1234}", u"COUNT"), u"2");
  EXPECT_EQ(read.ActionRetrieveValue(u"{1234}", u"Last run"), u"x");
  EXPECT_EQ(read.PropertySetRetrieveValue(u"version", u"Build"), u"17");
  EXPECT_EQ(read.GetPersistentVariableValue(u"ProgramFiles(x86)"), u"/opt");
  EXPECT_EQ(read.GetPersistentVariableValue(u"Zeta"), u"z & \"q\"");
  EXPECT_FALSE(read.PersistentVariableExists(u"Plain"));
  EXPECT_EQ(read.GetProjectAuthor(), u"Sam");
  EXPECT_EQ(read.GetProjectNotes(), u"Notes <b>");
  EXPECT_EQ(TZCProjectInfo::FormatRunDuration(read.GetLastBuildRun()), u"25:00:01");
  EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd hh:nn:ss", read.GetLastBuildStart()), u"2024-03-01 10:20:30");
  EXPECT_TRUE(read.GetLastBuildState());
  // The password comes back in clear into a persistent project variable only.
  Ref<IVariableNameSpace> ns = ProjectNamespace();
  // Secret is persistent here and takes the stored value in place of its empty one. Zeta is not
  // persistent in this namespace, so it keeps "old" although the file has a value for it.
  AddVariable(ns, u"Secret", TVariableType::btPassword, String(), true);
  AddVariable(ns, u"Zeta", TVariableType::btString, u"old", false);
  read.LoadPersistentVariables(TCryptoAlgorithm::Blowfish, ns);
  EXPECT_EQ(VarToStr(ns->GetVariableValue(u"Secret")), u"pw");
  EXPECT_EQ(VarToStr(ns->GetVariableValue(u"Zeta")), u"old");

  // Saving what was loaded has to give the golden bytes again, so a value lost, reordered or
  // escaped differently while reading would be caught here.
  read.SetProjectFilename(dir.Text() + u"/again.lmp5");
  read.Save();
  EXPECT_EQ(ReadFileBytes(dir.Path() / "again.lmpInf"), golden);
}

// A duration is a fraction of a day, and its hours run on past 24 instead of wrapping. For
// example, 360005 seconds are 100 hours and 5 seconds, about 4.17 days, and give 100:00:05.
TEST(ProjectInfo, RunDurationsKeepTheirHours) {
  struct TCase {
    const char16_t* Text;
    double Seconds;
  };
  for (const TCase& c : {TCase{u"00:00:00", 0}, TCase{u"01:02:03", 3723}, TCase{u"23:59:59", 86399},
                         TCase{u"25:00:00", 90000}, TCase{u"100:00:05", 360005}}) {
    SCOPED_TRACE(StringToUTF8(c.Text));
    EXPECT_EQ(TZCProjectInfo::FormatRunDuration(c.Seconds / 86400), c.Text);
    // Starting at -1 makes the zero case meaningful: a parser that returned true without setting
    // the value would fail the check below.
    TDateTime value = -1;
    ASSERT_TRUE(TZCProjectInfo::TryParseRunDuration(c.Text, value));
    // Dividing by 86400 and multiplying back is not exact in floating point, hence the tolerance.
    EXPECT_NEAR(value * 86400, c.Seconds, 1e-6);
  }
  TDateTime value = 0;
  EXPECT_FALSE(TZCProjectInfo::TryParseRunDuration(u"soon", value));
}

TEST(ProjectInfo, ElementNamesHoldAnyNameAndValidNamesStayAsTheyAre) {
  struct TCase {
    const char16_t* Name;
    const char16_t* Element;
  };
  // A character that an element name can't hold becomes _x, four hex digits and an underscore, so
  // "(" is _x0028_. A digit is escaped only in first place, and a colon is escaped too. An
  // underscore is escaped only when an x follows, as in a_xb, because it would otherwise look like
  // the start of an escape; a_b stays as it is. The empty name has a form of its own, _x_, since
  // an element needs a name.
  for (const TCase& c : {TCase{u"Version", u"Version"}, TCase{u"My.Name-2", u"My.Name-2"},
                         TCase{u"ProgramFiles(x86)", u"ProgramFiles_x0028_x86_x0029_"}, TCase{u" ", u"_x0020_"},
                         TCase{u"1st", u"_x0031_st"}, TCase{u"a_xb", u"a_x005F_xb"}, TCase{u"a_b", u"a_b"},
                         TCase{u"ns:name", u"ns_x003A_name"}, TCase{u"", u"_x_"}}) {
    SCOPED_TRACE(StringToUTF8(c.Name));
    EXPECT_EQ(TSideFiles::EncodeElementName(c.Name), c.Element);
    EXPECT_EQ(TSideFiles::DecodeElementName(c.Element), c.Name);
  }
}

TEST(ProjectInfo, AMalformedFileRaisesAndChangesNothing) {
  TempDir dir;
  TZCProjectInfo info(dir.Text() + u"/build.lmp5");
  info.ActionPersistValue(u"{1}", u"Count", u"1");
  // The watches element is never closed, so parsing fails.
  WriteFileBytes(dir.Path() / "build.lmpInf", "<project><watches></project>");
  const String message = MessageOf([&] { info.Load(false); });
  const String prefix = u"Error loading project information file (" + dir.Text() + u"/build.lmpInf): ";
  // Only the prefix is fixed; the rest is the reason for the failure, which must be there but may
  // have any wording.
  EXPECT_EQ(message.substr(0, prefix.size()), prefix);
  EXPECT_GT(message.size(), prefix.size());
  // The value set before the failed load and the modified flag both survive.
  EXPECT_EQ(info.ActionRetrieveValue(u"{1}", u"Count"), u"1");
  EXPECT_TRUE(info.GetModified());
}

TEST(ProjectInfo, AMissingFileOrPathIsNoError) {
  TempDir dir;
  // Without a project path there is no file name to work with, and both calls must return without
  // raising.
  TZCProjectInfo unnamed;
  unnamed.Load(true);
  unnamed.Save();
  TZCProjectInfo info(dir.Text() + u"/build.lmp5");
  info.ActionPersistValue(u"{1}", u"Count", u"1");
  // With no file on disk, loading keeps the values in memory and doesn't create a file.
  info.Load(false);
  EXPECT_EQ(info.ActionRetrieveValue(u"{1}", u"Count"), u"1");
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "build.lmpInf"));
}

TEST(ProjectInfo, ASaveThatFailsKeepsTheModifiedFlag) {
  TempDir dir;
  // The folder "missing" is not created, so the file can't be written.
  const String path = dir.Text() + u"/missing/build.lmpInf";
  TZCProjectInfo info(dir.Text() + u"/missing/build.lmp5");
  info.ActionPersistValue(u"{1}", u"Count", u"1");
  const String message = MessageOf([&] { info.Save(); });
  const String prefix = u"Error saving project info file : " + path + u"\r\n";
  EXPECT_EQ(message.substr(0, prefix.size()), prefix);
  // If a failed save cleared the flag, the unsaved value would look as if it were on disk.
  EXPECT_TRUE(info.GetModified());
}

TEST(ProjectInfo, LoadingMergesValuesAndReadsMissingElementsAsThePartSays) {
  TempDir dir;
  TZCProjectInfo info(dir.Text() + u"/build.lmp5");
  // These values differ from what an empty file would give, so the checks below can tell a kept
  // value from a reset one.
  info.ApplyProjectProperties(u"Old author", u"Kept notes", 0, 0, false, String());
  info.ActionPersistValue(u"{1}", u"Kept", u"yes");
  WriteFileBytes(dir.Path() / "build.lmpInf",
                 "<project><actions><action id=\"{1}\"><Count>5</Count></action></actions></project>");
  // Action values merge: Count is added and Kept stays. The missing properties go different ways:
  // the author becomes empty, the notes stay, and the build state turns from false to true. A load
  // that succeeds also clears the modified flag.
  info.Load(false);
  EXPECT_EQ(info.ActionRetrieveValue(u"{1}", u"Kept"), u"yes");
  EXPECT_EQ(info.ActionRetrieveValue(u"{1}", u"Count"), u"5");
  EXPECT_EQ(info.GetProjectAuthor(), String());
  EXPECT_EQ(info.GetProjectNotes(), u"Kept notes");
  EXPECT_TRUE(info.GetLastBuildState());
  EXPECT_EQ(info.GetLastBuildRun(), 0);
  EXPECT_FALSE(info.GetModified());
}

TEST(ProjectInfo, OlderVariablesAndValuesFilesAreImportedOnRequest) {
  TempDir dir;
  // The CDATA text is decoded once more on import, so 1 &amp; 2 arrives as 1 & 2. The element with
  // plain text instead of CDATA is not imported.
  WriteFileBytes(dir.Path() / "build.zcv",
                 "<variables><Version><![CDATA[1 &amp; 2]]></Version><Skipped>text</Skipped></variables>");
  // The section name decides where a value goes: {1234} ends up among the action values, Version
  // among the property set values and not among the actions.
  WriteFileBytes(dir.Path() / "build.zcd", "[{1234}]\nCount=3\n[Version]\nBuild=17\n");
  TZCProjectInfo info(dir.Text() + u"/build.lmp5");
  // With false the older files are ignored even though they are there; only true imports them.
  info.Load(false);
  EXPECT_FALSE(info.PersistentVariableExists(u"Version"));
  info.Load(true);
  EXPECT_EQ(info.GetPersistentVariableValue(u"Version"), u"1 & 2");
  EXPECT_FALSE(info.PersistentVariableExists(u"Skipped"));
  EXPECT_EQ(info.ActionRetrieveValue(u"{1234}", u"Count"), u"3");
  EXPECT_EQ(info.PropertySetRetrieveValue(u"Version", u"Build"), u"17");
  EXPECT_FALSE(info.ActionRetrieveValue(u"Version", u"Build").size());
  // Imported values are not yet in the new file, so the object counts as modified. The older
  // values file stays on disk.
  EXPECT_TRUE(info.GetModified());
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "build.zcd"));
}

TEST(ProjectInfo, ValuesAndSectionsAreFoundIgnoringCase) {
  TZCProjectInfo info;
  info.PropertySetPersistValue(u"Version", u"Major", u"1");
  // The section is found ignoring case, so Minor joins Major in one section instead of opening a
  // second.
  info.PropertySetPersistValue(u"VERSION", u"Minor", u"2");
  EXPECT_TRUE(info.PropertySetSectionExists(u"version"));
  TStringList names;
  info.PropertySetGetNames(u"Version", &names);
  EXPECT_EQ(names.CommaText(), u"Major,Minor");
  info.PropertySetClearValues(u"version");
  EXPECT_FALSE(info.PropertySetSectionExists(u"Version"));
  // The list still holds two names from the call above; asking for a section that is gone must
  // empty it.
  info.PropertySetGetNames(u"Version", &names);
  EXPECT_EQ(names.Count(), 0);
}

}  // namespace
}  // namespace Kestrix::Testing
