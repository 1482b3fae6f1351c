/*
 * Builds logs through the archive's receiver calls and checks what their text and XML exports
 * write. The golden test runs a table of cases, masks what changes from run to run and compares
 * the bytes with stored files; the others check refused formats, the handling of the output file
 * and a run that has no end yet. TExportFixture makes its whole run in the constructor with fixed
 * times, so a change to a title, a time or the order of its calls can change the golden files too.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <fstream>
#include <regex>
#include <sstream>

#include "Core/Logging/Kestrix.Core.Logging.HistoryItem.h"
#include "Core/Options/Kestrix.Core.Options.Logging.h"
#include "LogArchiveTestSupport.h"
#include "RTL/Clock.h"

namespace Kestrix {
namespace {

using namespace LogTesting;
using Testing::MessageOf;
using enum TZCLogExportOption;
namespace fs = std::filesystem;

const fs::path kGoldenDir = fs::path(LUMACRON_FIXTURES) / "LogExport";
const String G = u"{BBBBBBBB-0000-0000-0000-000000000010}";
const String H = u"{BBBBBBBB-0000-0000-0000-000000000011}";
const String R = u"{BBBBBBBB-0000-0000-0000-000000000012}";
const String U = u"{BBBBBBBB-0000-0000-0000-000000000013}";
const String L2 = u"{AAAAAAAA-0000-0000-0000-000000000002}";

// Binary mode keeps the CRLF line ends that the comparisons rely on. A file that can't be opened
// gives an empty string, which is how the golden test notices a missing one.
std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The machine's name and address and the group ids differ from run to run.
std::string Masked(std::string text) {
  text = std::regex_replace(text, std::regex("computerName=\"[^\"]*\""), "computerName=\"*\"");
  text = std::regex_replace(text, std::regex("ipAddress=\"[^\"]*\""), "ipAddress=\"*\"");
  // The blank before id keeps the pattern off attributes such as actionid, whose values are fixed
  // by the fixture and must stay comparable.
  return std::regex_replace(text, std::regex(" id=\"\\{[0-9A-Fa-f-]+\\}\""), " id=\"*\"");
}

TDateTime At(int sec) { return EncodeDateTime(2025, 1, 2, 3, 4, sec, 0); }

// One finished run with every kind of row the exports treat apart: output with groups, a completed group with a
// failed child, hidden rows with and without failures, an ignored error, a list called twice by one action, and
// names that need escaping.
struct TExportFixture : TLogFixture {
  String Run;
  Ref<IZCBuildHistoryItemPrivate> Item;

  void Start(const String& id, const String& parent, const String& title, const String& type, int sec,
             bool hidden = false, const String& list = L, Integer listInstance = 1) {
    Archive->Receiver_StartAction(id, id, parent, list, u"Action " + title, type, title, 1, parent.empty() ? 0 : 1,
                                  listInstance, TZCActionStatus::bsRunning, At(sec), hidden);
  }
  void End(const String& id, TZCActionStatus status, bool result, int sec, const String& list = L,
           Integer listInstance = 1) {
    Archive->Receiver_EndAction(id, list, 1, listInstance, result, status, At(sec), false);
  }
  // Every message gets the same time, 3:04:10, whatever the start and end of its action.
  void Message(const String& id, const String& text, TStatusTag tag = TStatusTag::Information) {
    Archive->Receiver_LogMessage(id, 1, text, tag, At(10));
  }

  TExportFixture() {
    Archive->Receiver_StartBuild(u"Nightly & <build>", At(5), false, u"", false, u"tester");
    Archive->Receiver_StartActionList(L, u"", u"Default", 1, 0, At(5));
    Start(A, u"", u"Compile", u"pkg<type>&\"x\"", 6);
    Message(A, u"first");
    Message(A, u"second\r\nline two", TStatusTag::Warning);
    // The characters after "third" would close a CDATA section, so the XML export can't copy this
    // text into one unchanged.
    Message(A, u"third ]]> end");
    Archive->Receiver_StartMessageGroup(A, 1, u"Output <1>", TMessageGroupType::gtConsole, TStatusTag::Debug);
    Message(A, u"inside");
    Archive->Receiver_EndMessageGroup(A, 1, TStatusTag::Information);
    Message(A, u"after", TStatusTag::Success);
    End(A, TZCActionStatus::bsCompleted, true, 7);
    Start(B, u"", u"Group \"q\" & 'a'", u"TZCGroupAction", 8);
    Start(C, B, u"Failing child", u"TZCRunProgramAction", 9);
    Message(C, u"it broke", TStatusTag::Error);
    End(C, TZCActionStatus::bsError, false, 10);
    // Comes after the last child has ended and before the group's own end. The group then ends as
    // completed, which gives the errors-only exports a failure under a row that isn't a failure
    // itself.
    Archive->Receiver_ActionChildrenDone(L, 1, B, 1, true);
    End(B, TZCActionStatus::bsCompleted, true, 11);
    Start(D, u"", u"Hidden with failed child", u"TZCGroupAction", 12, true);
    Start(E, D, u"Hidden failure", u"TZCRunProgramAction", 13);
    End(E, TZCActionStatus::bsError, false, 14);
    Archive->Receiver_ActionChildrenDone(L, 1, D, 1, true);
    End(D, TZCActionStatus::bsCompleted, true, 15);
    // Nothing below this group fails, unlike the one before it, so the errors-only cases meet a
    // hidden branch with a failure and one without.
    Start(G, u"", u"Hidden and fine", u"TZCGroupAction", 16, true);
    Start(H, G, u"Under hidden", u"TZCRunProgramAction", 17);
    End(H, TZCActionStatus::bsCompleted, true, 18);
    End(G, TZCActionStatus::bsCompleted, true, 19);
    Start(U, u"", u"Two groups open", u"TZCRunProgramAction", 20);
    Archive->Receiver_StartMessageGroup(U, 1, u"One", TMessageGroupType::gtMessages, TStatusTag::Information);
    Message(U, u"single");
    // Opened while One is still open, and neither is closed: the action ends with both groups
    // open.
    Archive->Receiver_StartMessageGroup(U, 1, u"Two", TMessageGroupType::gtMessages, TStatusTag::Information);
    End(U, TZCActionStatus::bsErrorIgnored, false, 21);
    Start(R, u"", u"Call Second", u"TZCRunActionListAction", 22);
    // Both turns call the same list from R and differ in the instance number. Turn 1 starts the
    // list at second 23, runs its action from 24 to 25 and ends at 26; turn 2 has 24, 25 to 26,
    // and 27.
    for (Integer run = 1; run <= 2; ++run) {
      Archive->Receiver_StartActionList(L2, R, u"Second", run, 1, At(22 + run));
      const String inner = run == 1 ? u"{BBBBBBBB-0000-0000-0000-000000000020}" : u"{BBBBBBBB-0000-0000-0000-000000000021}";
      Start(inner, u"", u"Inner " + IntToStr(run), u"TZCRunProgramAction", 23 + static_cast<int>(run), false, L2, run);
      End(inner, TZCActionStatus::bsCompleted, true, 24 + static_cast<int>(run), L2, run);
      Archive->Receiver_EndActionList(L2, run, At(25 + static_cast<int>(run)), true);
    }
    End(R, TZCActionStatus::bsCompleted, true, 30);
    Archive->Receiver_EndActionList(L, 1, At(31), false);
    // From 3:04:05 to 4:06:08 is 1 hour, 2 minutes and 3 seconds: three different numbers, so
    // parts swapped in the elapsed time would show.
    Archive->Receiver_EndBuild(false, EncodeDateTime(2025, 1, 2, 4, 6, 8, 0), false, u"", 0);
    Run = Archive->GetLatestBuildHistoryItem()->GetBuildID();
    Item = Supports<IZCBuildHistoryItemPrivate>(Archive->GetBuildHistoryItemByID(Run).get());
  }

  fs::path Out(const char* name) const { return Dir.Path() / name; }
};

TEST(LogExport, GoldenFiles) {
  TExportFixture f;
  ASSERT_TRUE(f.Item);
  const TZCLogExportOptions full{eoIncludeXMLRoot, eoIncludeActionOutput, eoIncludeActionType,
                                 eoIncludeActionStartTime};
  const TZCLogExportOptions plain{eoIncludeActionOutput};
  const struct {
    const char* Golden;
    TExportFormat Format;
    const char* Kind;  // run, list, action, single
    TZCLogExportOptions Options;
  } cases[] = {
      {"run-root.txt", efText, "run", full},
      {"run-plain.txt", efText, "run", plain},
      {"run-root.xml", efXML, "run", full},
      {"run-plain.xml", efXML, "run", {}},
      {"list.txt", efText, "list", plain},
      {"list.xml", efXML, "list", full},
      {"action-recursive.xml", efXML, "action", plain},
      {"action-single.txt", efText, "single", plain},
      {"errors-hidden.xml", efXML, "run", {eoErrorActionsOnly, eoIncludeHiddedActions, eoIncludeActionOutput}},
      {"errors.txt", efText, "run", {eoErrorActionsOnly, eoIncludeActionOutput}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Golden);
    String out = Path(f.Out(c.Golden));
    const std::string kind = c.Kind;
    // Stays false for a Kind that no branch below handles, so a mistyped case fails instead of
    // passing without an export.
    bool ok = false;
    if (kind == "run") ok = f.Item->ExportBuildLog(c.Format, f.Run, u"", u"/p/Proj & co.lmp5", out, c.Options);
    if (kind == "list")
      ok = f.Item->ExportBuildLogTarget(c.Format, f.Run, u"Title", u"/p/Proj.lmp5", L2, out, c.Options);
    if (kind == "action" || kind == "single")
      ok = f.Item->ExportBuildLogAction(c.Format, f.Run, u"", u"/p/Proj.lmp5", B, kind == "action", out, c.Options);
    ASSERT_TRUE(ok);
    const std::string written = Masked(ReadBytes(f.Out(c.Golden)));
    // With LUMACRON_UPDATE_GOLDEN set, even to nothing, the masked output becomes the new golden
    // file. The temporary stream closes at the end of the statement, so the read below sees the
    // whole file and the comparison only confirms what was just written.
    if (std::getenv("LUMACRON_UPDATE_GOLDEN")) std::ofstream(kGoldenDir / c.Golden, std::ios::binary) << written;
    const std::string golden = ReadBytes(kGoldenDir / c.Golden);
    ASSERT_FALSE(golden.empty()) << "missing golden file";
    EXPECT_EQ(written, golden);
  }
}

TEST(LogExport, FormatsTheItemDoesNotMake) {
  TExportFixture f;
  String out = Path(f.Out("x.html"));
  EXPECT_EQ(MessageOf<EArgumentOutOfRangeException>([&] { f.Item->ExportBuildLog(efHTML, f.Run, u"", u"", out, {}); }),
            u"HTML not supported at this level!");
  EXPECT_EQ(MessageOf<EArgumentOutOfRangeException>(
                [&] { f.Item->ExportBuildLog(static_cast<TExportFormat>(7), f.Run, u"", u"", out, {}); }),
            u"Unexpected export format at this level!");
  // The refusal has to come before the output file is created.
  EXPECT_FALSE(fs::exists(f.Out("x.html")));
}

TEST(LogExport, OutputFileHandling) {
  TExportFixture f;
  // An empty name: a new temporary file, whose name comes back.
  String out;
  ASSERT_TRUE(f.Archive->ExportBuildLog(efXML, f.Run, u"", u"", out, {eoIncludeXMLRoot}));
  EXPECT_NE(out.find(u"ZC"), String::npos);
  EXPECT_NE(ReadBytes(ToUTF8(out)).find("<zc6log "), std::string::npos);
  fs::remove(ToUTF8(out));

  // An old file is replaced; a file without write bits is not, also for root.
  const fs::path old = f.Out("old.txt");
  std::ofstream(old) << "old content that is longer than nothing";
  out = Path(old);
  ASSERT_TRUE(f.Archive->ExportBuildLog(efText, f.Run, u"", u"", out, {}));
  EXPECT_EQ(ReadBytes(old).find("old content"), std::string::npos);
  ::chmod(old.c_str(), 0444);
  // Root may delete a file whatever its permission bits say, so the export has to look at the mode
  // itself to refuse here.
  EXPECT_EQ(MessageOf([&] { f.Archive->ExportBuildLog(efText, f.Run, u"", u"", out, {}); }),
            u"Unable to delete existing build history file: " + out);
  ::chmod(old.c_str(), 0644);

  // A failure half-way (the file size limit reached at the first flush) leaves no file behind, nor a copy.
  const fs::path broken = f.Out("broken.xml");
  out = Path(broken);
  {
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with EFBIG instead, which the export can turn into an exception.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit keeps its saved value, so the soft one can be
    // raised again afterwards without privileges.
    small.rlim_cur = 600;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // EXPECT and not ASSERT, because a failed ASSERT would return from the test and leave the
    // small limit in force for the rest of the process.
    EXPECT_THROW(f.Archive->ExportBuildLog(efXML, f.Run, u"", u"", out, {eoIncludeActionOutput}), Exception);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
  }
  EXPECT_FALSE(fs::exists(broken));
  for (const auto& entry : fs::directory_iterator(f.Dir.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".lmtmp"), std::string::npos) << entry.path();
}

TEST(LogExport, ARunStillGoingEndsNow) {
  // 05:06:07 less the start at 03:04:05 is 2:02:02, the elapsed time expected in both formats. The
  // clock is declared before the TScopedClock that takes it, and so is destroyed after it.
  TFakeClock clock(EncodeDateTime(2025, 1, 2, 5, 6, 7, 0));
  TScopedClock scoped(clock);
  TLogFixture f;
  // No EndRun follows, so neither the build nor its list gets an end time, and the exports have to
  // use the present time of the fake clock.
  const String run = f.StartRun(EncodeDateTime(2025, 1, 2, 3, 4, 5, 0));
  f.Action(A, u"Compile", TZCActionStatus::bsCompleted, true);
  f.Archive->Receiver_CommitLog();
  String out = Path(f.Dir.Path() / "running.txt");
  ASSERT_TRUE(f.Archive->ExportBuildLog(efText, run, u"", u"p.lmp5", out, {eoIncludeXMLRoot}));
  EXPECT_NE(ReadBytes(ToUTF8(out)).find("\r\n\r\nElapsed Time : 2 hrs, 2 min, 2 sec.\r\n"), std::string::npos);
  String xml = Path(f.Dir.Path() / "running.xml");
  ASSERT_TRUE(f.Archive->ExportBuildLog(efXML, run, u"", u"p.lmp5", xml, {eoIncludeXMLRoot}));
  const std::string text = ReadBytes(ToUTF8(xml));
  // The run time is written as a date counted from 1899-12-30, so 2:02:02 becomes 18991230020202.
  EXPECT_NE(text.find("endtime=\"20250102050607\" runtime=\"18991230020202\" elapsedtime=\"02h02m02s\""),
            std::string::npos);
  // The list row has no end either.
  EXPECT_NE(text.find("<actionlist name=\"Default\" datetime=\"20250102000000\" starttime=\"20250102030405\" "
                      "endtime=\"20250102050607\""),
            std::string::npos);
}

}  // namespace
}  // namespace Kestrix
