/*
 * Saves and loads the breakpoints of a project, which live in a .lmpbrk file beside the project
 * file, and checks them byte for byte and value by value. The tests fill a list, save it, and read
 * it back through a second object, so nothing can pass merely because it was still in memory.
 * Others feed hand-written or broken files to Load and check what becomes of the list already
 * held.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Core/Actions/Kestrix.Core.Actions.BreakPoint.h"
#include "Core/Project/Kestrix.Core.Project.DebuggingInfo.h"
#include "RTL/Classes.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

const std::filesystem::path kGolden = std::filesystem::path(LUMACRON_FIXTURES) / "Project" / "build.lmpbrk";

Ref<IActionBreakPoint> AddBreakPoint(const Ref<IActionBreakPointList>& list, const String& id, bool enabled,
                                     const String& condition, const String& language, Cardinal passCount) {
  // The new breakpoint already belongs to the list, so the setters below change the list's own
  // entry and callers may ignore the result.
  Ref<IActionBreakPoint> bp = list->AddNewBreakPoint();
  bp->SetActionID(id);
  bp->SetEnabled(enabled);
  bp->SetCondition(condition);
  bp->SetConditionLang(language);
  bp->SetPassCount(passCount);
  return bp;
}

TEST(ProjectDebuggingInfo, TheFileMatchesTheGoldenFileAndRoundTrips) {
  TempDir dir;
  auto info = Make<TProjectDebuggingInfo>(dir.Text() + u"/build.lmp5");
  // The name comes from the project's file name with the extension exchanged: build.lmp5 gives
  // build.lmpbrk.
  EXPECT_EQ(info->FileName(), dir.Text() + u"/build.lmpbrk");
  EXPECT_FALSE(info->GetModified());
  auto list = Make<TActionBreakPointList>();
  // The condition holds <, & and both kinds of quotes, so the golden file also pins down how they
  // are escaped.
  AddBreakPoint(list, u"{A}", true, u"a < 2 && b == \"x\" & 'y'", u"JScript", 3);
  AddBreakPoint(list, u"{B}", false, String(), String(), 0);
  info->SetBreakpoints(list);
  EXPECT_TRUE(info->GetModified());
  info->Save();
  EXPECT_FALSE(info->GetModified());
  const std::string golden = ReadFileBytes(kGolden);
  // An empty golden file must not count as a match.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(ReadFileBytes(dir.Path() / "build.lmpbrk"), golden);

  auto read = Make<TProjectDebuggingInfo>(dir.Text() + u"/build.lmp5");
  read->Load();
  Ref<IActionBreakPointList> got = read->GetBreakpoints();
  ASSERT_EQ(got->GetCount(), 2);
  EXPECT_EQ(got->GetByIndex(0)->GetActionID(), u"{A}");
  EXPECT_TRUE(got->GetByIndex(0)->GetEnabled());
  EXPECT_EQ(got->GetByIndex(0)->GetCondition(), u"a < 2 && b == \"x\" & 'y'");
  EXPECT_EQ(got->GetByIndex(0)->GetConditionLang(), u"JScript");
  EXPECT_EQ(got->GetByIndex(0)->GetPassCount(), 3u);
  EXPECT_FALSE(got->GetByIndex(1)->GetEnabled());
  // A new project name moves the target of the next Save. The bytes stay equal to the golden file,
  // so loading lost nothing and the project's name is not part of the content.
  read->SetProjectFilename(dir.Text() + u"/again.lmp5");
  read->Save();
  EXPECT_EQ(ReadFileBytes(dir.Path() / "again.lmpbrk"), golden);
}

TEST(ProjectDebuggingInfo, HandWrittenValuesReadAsThePartSays) {
  struct TCase {
    const char* Enabled;
    bool Expected;
  };
  // Of these texts just "0" and "False" switch a breakpoint off; an unknown word or an empty
  // element leaves it on.
  for (const TCase& c : {TCase{"True", true}, TCase{"-1", true}, TCase{"0", false}, TCase{"False", false},
                         TCase{"maybe", true}, TCase{"", true}}) {
    SCOPED_TRACE(c.Enabled);
    TempDir dir;
    WriteFileBytes(dir.Path() / "p.lmpbrk", std::string("<project><breakpoints><breakpoint><actionid>{A}</actionid>") +
                                                "<enabled>" + c.Enabled + "</enabled></breakpoint></breakpoints></project>");
    auto info = Make<TProjectDebuggingInfo>(dir.Text() + u"/p.lmp5");
    info->Load();
    ASSERT_EQ(info->GetBreakpoints()->GetCount(), 1);
    EXPECT_EQ(info->GetBreakpoints()->GetByIndex(0)->GetEnabled(), c.Expected);
    // The file has no pass count, and a missing one reads as 0.
    EXPECT_EQ(info->GetBreakpoints()->GetByIndex(0)->GetPassCount(), 0u);
  }
}

TEST(ProjectDebuggingInfo, AnEmptyListIsWrittenAndClearsTheListOnLoading) {
  TempDir dir;
  auto info = Make<TProjectDebuggingInfo>(dir.Text() + u"/p.lmp5");
  // Nothing has been changed yet, but Save writes the file all the same.
  info->Save();
  EXPECT_EQ(ReadFileBytes(dir.Path() / "p.lmpbrk"), "<project>\r\n  <breakpoints/>\r\n</project>\r\n");
  // GetBreakpoints gives the list in use, not a copy. Load must then replace its content rather
  // than add to it.
  AddBreakPoint(info->GetBreakpoints(), u"{A}", true, String(), String(), 0);
  info->Load();
  EXPECT_EQ(info->GetBreakpoints()->GetCount(), 0);
}

TEST(ProjectDebuggingInfo, AMalformedFileRaisesAndKeepsTheList) {
  TempDir dir;
  WriteFileBytes(dir.Path() / "p.lmpbrk", "<project><breakpoints>");
  auto info = Make<TProjectDebuggingInfo>(dir.Text() + u"/p.lmp5");
  AddBreakPoint(info->GetBreakpoints(), u"{A}", true, String(), String(), 0);
  const String message = MessageOf([&] { info->Load(); });
  const String prefix = u"Error loading project debugging information file (" + dir.Text() + u"/p.lmpbrk): ";
  // The rest of the message is the detail of the failure. Its wording is left open, but the size
  // check below demands that there is some.
  EXPECT_EQ(message.substr(0, prefix.size()), prefix);
  EXPECT_GT(message.size(), prefix.size());
  // The old entry survives, so a list may be emptied or replaced only once the file has been
  // parsed.
  EXPECT_EQ(info->GetBreakpoints()->GetCount(), 1);
  // A missing file or no path at all is no error.
  auto unnamed = Make<TProjectDebuggingInfo>(String());
  unnamed->Load();
  unnamed->Save();
  auto missing = Make<TProjectDebuggingInfo>(dir.Text() + u"/none.lmp5");
  missing->Load();
  const String failed = MessageOf([&] {
    // Save does not create the missing folder "no"; it raises an error naming the file.
    auto nowhere = Make<TProjectDebuggingInfo>(dir.Text() + u"/no/p.lmp5");
    nowhere->Save();
  });
  const String savePrefix = u"Error saving project debugging info file : " + dir.Text() + u"/no/p.lmpbrk\r\n";
  EXPECT_EQ(failed.substr(0, savePrefix.size()), savePrefix);
}

}  // namespace
}  // namespace Kestrix::Testing
