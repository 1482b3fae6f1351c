/*
 * Drives the log archive through its interfaces against real SQLite files in temporary directories
 * and checks what comes back. A run is written with the Receiver_ calls in the order start,
 * actions and messages, end; the build ID from the start is then the key for history items, log
 * entries, messages, searches and exports. Some tests also open the file directly with SQLite, to
 * damage it first or to see what was really stored. Others inject a write error, close the archive
 * or move a fake clock between the writing and the reading.
 */
#include "Core/Logging/Kestrix.Core.Logging.Archive.h"

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/Logging/Kestrix.Core.Logging.ArchiveDB.h"
#include "Core/Logging/Kestrix.Core.Logging.History.h"
#include "Core/Logging/Kestrix.Core.Logging.HistoryItem.h"
#include "Core/Logging/Kestrix.Core.Logging.Utils.h"
#include "Core/Options/Kestrix.Core.Options.Logging.h"
#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"
#include "LogArchiveTestSupport.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/DateUtils.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using namespace LogTesting;
using Testing::MessageOf;
using Testing::TempDir;

// Titles of a collection's items in order; "<none>" for no collection.
std::string Titles(const Ref<IZCLogItemCollection>& items) {
  // A query can answer with no collection or with an empty one. The marker keeps the two apart,
  // since an empty collection gives an empty string.
  if (!items) return "<none>";
  std::string text;
  for (Integer i = 0; i < items->GetCount(); ++i) text += (i ? "," : "") + ToUTF8(items->GetLogItem(i)->GetLogTitle());
  return text;
}

TEST(LogArchive, MaxEntriesIsAtLeastOne) {
  // Values below 1 are raised to 1, so 0 and -5 both read back as 1, while 7 passes through. The
  // rows share one archive, so 7 also has to replace the 1 left by the row before it.
  const struct {
    Integer Set, Get;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {7, 7}};
  Ref<IZCLogArchive> archive = NewLogArchive();
  // The default has to be read before the loop, whose first call overwrites it.
  EXPECT_EQ(archive->GetMaxEntries(), 25);
  for (const auto& c : cases) {
    archive->SetMaxEntries(c.Set);
    EXPECT_EQ(archive->GetMaxEntries(), c.Get) << c.Set;
  }
}

// Before Open the queries answer with zero, an empty string or null instead of throwing, so a host
// may ask without testing GetIsOpen first. The export is the exception: it raises an error.
TEST(LogArchive, ANewArchiveIsClosedAndAnswersNothing) {
  Ref<IZCLogArchive> archive = NewLogArchive();
  EXPECT_FALSE(archive->GetIsOpen());
  EXPECT_EQ(archive->GetLogCount(), 0);
  EXPECT_EQ(archive->GetFileName(), u"");
  EXPECT_EQ(archive->GetActionCountOfLastGoodBuild(), 0);
  EXPECT_FALSE(archive->GetLatestBuildHistoryItem());
  EXPECT_FALSE(archive->GetBuildHistoryItemByID(u"{X}"));
  EXPECT_FALSE(archive->GetLogItems(u"{X}", 1, true));
  EXPECT_FALSE(archive->GetMessagesForLogItem(u"{X}", 1));
  EXPECT_FALSE(archive->FindActionsWithDescription(u"{X}", u"a"));
  EXPECT_FALSE(archive->GetLogEntry(u"{X}", 1));
  EXPECT_FALSE(archive->GetBuildHistoryStats(TBuildStatsType::bsByWeek, true, true, 0, 0));
  // Both start at 9 so that a call which left its outputs alone would show as 18. The ratio has to
  // write zeros even with no file, unlike the ID list below, which keeps its old content.
  Integer good = 9, bad = 9;
  archive->GetBuildSuccessRatio(good, bad, 0, 0);
  EXPECT_EQ(good + bad, 0);
  TStringList ids;
  ids.Add(u"stale");
  archive->GetBuildHistoryIDs(true, ids, true);
  EXPECT_EQ(ids.Count(), 1);  // nothing to read: the list is left alone
  // The writer does nothing, and a run that "ends" lets the waiter go.
  archive->Receiver_StartBuild(u"Run", T0, false, u"", false, u"tester");
  archive->Receiver_EndBuild(true, T1, false, u"", 0);
  // The start, the end and this wait run on one thread, so if the end did not release the waiter
  // on a closed archive, nobody else here could.
  archive->WaitForBuildFinish();
  String out;
  EXPECT_EQ(MessageOf([&] { archive->ExportBuildLog(efText, u"{X}", u"", u"", out, {}); }),
            u"Unabled to retrieve log for buildid [{X}] - log file may be corrupted");
}

// Two kinds of refusal: a blank name is a caller's mistake and raises an assertion, while a wrong
// extension makes Open return false and leaves the reason in GetErrorMessage.
TEST(LogArchive, OpenRefusesABlankNameAndOtherExtensions) {
  TempDir dir;
  Ref<IZCLogArchive> archive = NewLogArchive();
  EXPECT_EQ(MessageOf<EAssertionFailed>([&] { archive->Open(u"", false, nullptr); }), u"AFileName is blank");
  EXPECT_FALSE(archive->Open(Path(dir.Path() / "Project.txt"), false, nullptr));
  EXPECT_EQ(archive->GetErrorMessage(), u"Log files must have extension : .log5");
  // Opening a database can create its file, so the absence of one shows that the extension is
  // checked before anything touches the disk.
  EXPECT_FALSE(fs::exists(dir.Path() / "Project.txt"));
  EXPECT_FALSE(archive->GetIsOpen());
}

// The plain round trip: one run with one action and one message, read back through the history
// item, the log tree and the message list.
TEST(LogArchive, ARunIsWrittenAndReadBack) {
  TLogFixture f;
  const String run = f.StartRun(T0);
  f.Action(A, u"Compile", TZCActionStatus::bsCompleted, true);
  f.Archive->Receiver_LogMessage(A, 1, u"compiled", TStatusTag::Information, T1);
  f.EndRun(true, T1);
  EXPECT_EQ(f.Archive->GetLogCount(), 1);
  EXPECT_EQ(f.Archive->GetFileName(), Path(f.File));
  Ref<IZCBuildHistoryItem> item = f.Archive->GetLatestBuildHistoryItem();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->GetBuildID(), run);
  EXPECT_TRUE(item->GetResult());
  // The run also holds the action list "Default", yet the total is 1: lists do not count as
  // actions.
  EXPECT_EQ(item->GetTotalActions(), 1);
  EXPECT_EQ(item->GetSuccessfulActions(), 1);
  EXPECT_EQ(f.Archive->GetActionCountOfLastGoodBuild(), 1);
  // The same object while the run's row stays as it is.
  EXPECT_EQ(f.Archive->GetBuildHistoryItemByID(LowerCase(run)).get(), item.get());
  // Log entries form a tree and GetLogItems takes the log ID of the parent: the run's own log ID
  // gives its action lists, and a list's log ID gives the actions in it.
  Ref<IZCLogItemCollection> lists = f.Archive->GetLogItems(run, item->GetLogID(), true);
  EXPECT_EQ(Titles(lists), "Default");
  EXPECT_EQ(lists->GetLogItem(0)->GetLogItemType(), TLogItemType::liActionList);
  EXPECT_EQ(Titles(f.Archive->GetLogsForAction(run, A)), "Compile");
  // Messages and single entries are looked up by log ID, not by action ID, so the action's entry
  // has to be found first to learn its number.
  const Integer logID = f.Archive->GetLogsForAction(run, A)->GetLogItem(0)->GetLogID();
  EXPECT_EQ(f.Archive->GetLogEntry(run, logID)->GetActionID(), A);
  Ref<IZCLogMessagesCollection> messages = f.Archive->GetMessagesForLogItem(run, logID);
  ASSERT_EQ(messages->GetCount(), 1);
  EXPECT_EQ(messages->GetLogMessageItem(0)->GetText(), u"compiled");
}

// One failed write puts the archive in a state where further writes of that run are dropped
// silently. The next StartBuild clears it, while failed reads do not set it.
TEST(LogArchive, WritesAfterAnErrorAreSkippedUntilTheNextRun) {
  TLogFixture f;
  const String run = f.StartRun(T0);
  // An action under a parent the log does not know fails, and is counted.
  EXPECT_THROW(f.Archive->Receiver_StartAction(B, B, C, D, u"Run", u"T", u"Orphan", 1, 1, 1,
                                               TZCActionStatus::bsRunning, T0, false),
               Exception);
  f.Action(A, u"Compile", TZCActionStatus::bsCompleted, true);
  f.EndRun(true, T1);
  const Integer runLogID = f.Archive->GetBuildHistoryItemByID(run)->GetLogID();
  EXPECT_EQ(Titles(f.Archive->GetLogsForAction(run, A)), "<none>");
  // The list was written before the failure and stays. What reached the file earlier is not rolled
  // back.
  EXPECT_EQ(Titles(f.Archive->GetLogItems(run, runLogID, true)), "Default");
  TStringList ids;
  f.Archive->GetBuildHistoryIDs(true, ids, true);
  EXPECT_EQ(ids.Count(), 0);  // the one query that skips too
  const String next = f.StartRun(T1);
  // A host asking for a run that is not there does not stop this run's log.
  EXPECT_THROW(f.Archive->GetBuildHistoryItemByID(u"{NONE}"), Exception);
  // A parent ID of 0 is refused by an assertion. Like the unknown run above, it is the asker's
  // error, so the action written next still has to arrive.
  EXPECT_THROW(f.Archive->GetLogItems(next, 0, true), EAssertionFailed);
  f.Action(A, u"Again", TZCActionStatus::bsCompleted, true);
  f.EndRun(true, T1);
  EXPECT_EQ(Titles(f.Archive->GetLogsForAction(next, A)), "Again");
}

// SaveAs has to close the log to copy it and then open a file again. Each part checks which file
// is open afterwards, because a refused copy must leave the host with the log it had.
TEST(LogArchive, SaveAs) {
  TLogFixture f;
  const String run = f.StartRun(T0);
  EXPECT_EQ(MessageOf([&] { f.Archive->SaveAs(Path(f.Dir.Path() / "Copy.log5"), false); }),
            u"Can't close log file while running");
  EXPECT_TRUE(f.Archive->GetIsOpen());
  f.EndRun(true, T1);

  // Onto an existing file without overwrite: refused, and the original is open again.
  const fs::path taken = f.Dir.Path() / "Taken.log5";
  // These bytes are no database; they show below that the refusal came before anything was written
  // to the target.
  Testing::WriteFileBytes(taken, "keep");
  const String refused = MessageOf([&] { f.Archive->SaveAs(Path(taken), false); });
  // With a start position of 0, rfind can match at the beginning and nowhere else, so a result of
  // 0 means "starts with". The text after the line break is left out of the check.
  EXPECT_EQ(refused.rfind(u"Error saving log file as : " + Path(taken) + u"\r\n", 0), 0u) << ToUTF8(refused);
  EXPECT_EQ(Testing::ReadFileBytes(taken), "keep");
  EXPECT_TRUE(f.Archive->GetIsOpen());
  EXPECT_EQ(f.Archive->GetFileName(), Path(f.File));
  // Reading the run back shows that the file is usable again, not just flagged as open.
  EXPECT_TRUE(f.Archive->GetBuildHistoryItemByID(run));

  // Onto its own name: the same file open again.
  EXPECT_TRUE(f.Archive->SaveAs(Path(f.File), false));
  EXPECT_TRUE(f.Archive->GetIsOpen());
  EXPECT_EQ(f.Archive->GetFileName(), Path(f.File));

  // Onto a new name: the copy is open and holds the run; the original stays.
  const fs::path copy = f.Dir.Path() / "Copy.log5";
  EXPECT_TRUE(f.Archive->SaveAs(Path(copy), false));
  EXPECT_EQ(f.Archive->GetFileName(), Path(copy));
  EXPECT_TRUE(f.Archive->GetBuildHistoryItemByID(run));
  EXPECT_TRUE(fs::exists(f.File));
}

// Open moves a damaged log aside under a numbered name and starts an empty one. A log that is
// merely in use elsewhere must stay where it is, since moving it would take it away from the
// archive that is writing it.
TEST(LogArchive, RecoveryMovesABrokenFileAsideAndNothingElse) {
  // Makes a valid log and then breaks it. The inner block closes the log's own connection first,
  // and the second connection ends with the lambda, so neither holds the file when the archive
  // under test opens it.
  const auto withoutTable = [](const fs::path& file, const char* sql) {
    { TZCLogArchiveDBImpl db(Path(file), nullptr, false); }
    TSQLiteDatabase db(Path(file));
    db.Exec(sql);
  };
  // Renamed is the expected result of Open as well: true where the file is moved and a new log
  // opened, false for the locked one. ErrorMessage is empty in the moved cases because Open
  // succeeds in the end.
  const struct {
    const char* Name;
    // Empty in the last row, which marks the case where another archive holds the file instead of
    // the file being damaged.
    std::function<void(const fs::path& file)> Make;  // the file before Open
    bool Renamed;
    String ErrorMessage;
  } cases[] = {
      {"random bytes", [](const fs::path& file) { Testing::WriteFileBytes(file, std::string(4096, '\x5a')); }, true, u""},
      {"no ZCLog table", [&](const fs::path& file) { withoutTable(file, "DROP TABLE ZCLog"); }, true, u""},
      {"no Version row", [&](const fs::path& file) { withoutTable(file, "DELETE FROM ZCAdmin"); }, true, u""},
      {"no admin table", [&](const fs::path& file) { withoutTable(file, "DROP TABLE ZCAdmin"); }, true, u""},
      {"a log another archive holds", nullptr, false, u"Log file is locked by another Lumacron instance"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const fs::path file = dir.Path() / "Project.log5";
    // Declared outside the branch so that the holder keeps its lock until the end of the loop
    // body, past the second archive's attempt.
    Ref<IZCLogArchive> holder;
    if (c.Make) {
      c.Make(file);
    } else {
      holder = NewLogArchive();
      ASSERT_TRUE(holder->Open(Path(file), false, nullptr));
    }
    const std::string before = Testing::ReadFileBytes(file);
    // Has to exist before Open, because the corruption report is made during that call.
    TReports reports;
    Ref<IZCLogArchive> archive = NewLogArchive();
    EXPECT_EQ(archive->Open(Path(file), false, nullptr), c.Renamed);
    EXPECT_EQ(fs::exists(dir.Path() / "Project.1.log5"), c.Renamed);
    EXPECT_EQ(reports.Texts.size(), c.Renamed ? 1u : 0u);
    EXPECT_EQ(archive->GetErrorMessage(), c.ErrorMessage);
    // The one line a host prints names both files.
    EXPECT_EQ(archive->GetRecoveryNotice(),
              c.Renamed ? u"the log file " + Path(file) + u" was damaged: it was moved to " +
                              Path(dir.Path() / "Project.1.log5") + u" and a new log started"
                        : String());
    if (c.Renamed) {
      // Comparing with the bytes taken before Open shows that the damaged file is moved as it was,
      // not repaired or rewritten on the way.
      EXPECT_EQ(Testing::ReadFileBytes(dir.Path() / "Project.1.log5"), before);
      EXPECT_TRUE(archive->GetIsOpen());
      // The new log starts empty; nothing is carried over from the damaged one.
      EXPECT_EQ(archive->GetLogCount(), 0);
      const String& report = reports.Texts[0];
      EXPECT_NE(report.find(u"The log file Project.log5 is corrupt.\r\n"), String::npos);
      EXPECT_NE(report.find(u"The corrupt log file will be renamed to " + Path(dir.Path() / "Project.1.log5")),
                String::npos);
      EXPECT_EQ(report.find(u"Failed to"), String::npos);
      EXPECT_EQ(report.find(u"@"), String::npos);  // no address to write to
    } else {
      EXPECT_TRUE(holder->GetIsOpen());
    }
  }
}

// A constraint violation is an error in the data being written, not damage to the file. Treating
// the two alike would move a sound log away in the middle of a run.
TEST(LogArchive, AKeyClashIsNoReasonToMoveTheFile) {
  TLogFixture f;
  TReports reports;
  f.StartRun(T0);
  f.Action(A, u"Compile", TZCActionStatus::bsCompleted, true);
  try {
    // The same action with the same instance in the same run, so its row collides with the one
    // just written.
    f.Action(A, u"Compile", TZCActionStatus::bsCompleted, true);
    FAIL() << "the second row of one action instance was taken";
  } catch (const EDatabaseError& e) {
    // SQLite's extended codes keep the primary code in the low byte: a primary key clash is 1555,
    // and 1555 & 0xFF is 19, SQLITE_CONSTRAINT. Comparing the primary code makes the check
    // independent of which kind of constraint was hit.
    EXPECT_EQ(e.PrimaryCode(), SQLITE_CONSTRAINT);
    EXPECT_FALSE(IsBrokenLogFileError(e));
    // Even when recovery is asked for directly, it has to decline this error and leave the file
    // alone; the checks after the block confirm that there is no report, no renamed file and no
    // closed log.
    EXPECT_FALSE(f.Archive->RecoverFromBrokenLogFile(e));
  }
  EXPECT_TRUE(reports.Texts.empty());
  EXPECT_FALSE(fs::exists(f.Dir.Path() / "Project.1.log5"));
  EXPECT_TRUE(f.Archive->GetIsOpen());
}

// Project.1.log5 is taken by an earlier damaged log, so the next one becomes Project.2.log5.
// Earlier files are kept, not overwritten.
TEST(LogArchive, ABrokenLogGoesToTheFirstFreeNumberedName) {
  TempDir dir;
  Testing::WriteFileBytes(dir.Path() / "Project.1.log5", "older");
  Testing::WriteFileBytes(dir.Path() / "Project.log5", std::string(2048, '\x01'));
  TReports reports;
  Ref<IZCLogArchive> archive = NewLogArchive();
  EXPECT_TRUE(archive->Open(Path(dir.Path() / "Project.log5"), false, nullptr));
  EXPECT_EQ(Testing::ReadFileBytes(dir.Path() / "Project.1.log5"), "older");
  EXPECT_EQ(Testing::ReadFileBytes(dir.Path() / "Project.2.log5"), std::string(2048, '\x01'));
}

// A failed write throws once to its caller, its text is kept in GetWriteError, and the rest of the
// run is dropped. The caller can therefore carry on with the build and report the log's failure at
// the end.
TEST(LogArchive, TheFirstFailedWriteOfARunIsKeptForTheHostAndTheRunGoesOn) {
  TLogFixture f;
  const String run = f.StartRun(T0);
  f.Action(A, u"Compile", TZCActionStatus::bsCompleted, true);
  EXPECT_EQ(f.Archive->GetWriteError(), u"");
  {
    // The hook lasts for this block. The writes dropped after it are thus dropped by the archive's
    // own error state and not by a second injected failure.
    Testing::TScopedHook<int> disk(FailNextLogWrite, SQLITE_FULL);
    EXPECT_THROW(f.Action(B, u"Link", TZCActionStatus::bsCompleted, true), EDatabaseError);
  }
  // The rest of the run is skipped without a word; the first error stays for the host.
  f.Action(C, u"Package", TZCActionStatus::bsCompleted, true);
  EXPECT_TRUE(f.Archive->GetBuildHistoryItemByID(run)->GetResult());  // still going on
  f.EndRun(true, T1);
  // SQLite's message followed by the database path in quotes. EndRun above was dropped in silence,
  // so this is still the text of the first failure.
  const String full = u"database or disk is full (database \"" + Path(f.File) + u"\")";
  EXPECT_EQ(f.Archive->GetWriteError(), full);
  EXPECT_EQ(Titles(f.Archive->GetLogsForAction(run, C)), "<none>");
  // What was written before the error is kept; the run never got its end, so it is no success.
  EXPECT_EQ(Titles(f.Archive->GetLogsForAction(run, A)), "Compile");
  // The start stored a good result, which is why the run read as true while it was going on. Its
  // end was not written, so once it is over it counts as incomplete and reads false.
  EXPECT_FALSE(f.Archive->GetBuildHistoryItemByID(run)->GetResult());
  // A file that refuses writes says so in the same way; the next run starts clean.
  const String next = f.StartRun(T1);
  // Starting a run clears the error of the run before, so a host reading this does not blame the
  // new run for an old failure.
  EXPECT_EQ(f.Archive->GetWriteError(), u"");
  {
    Testing::TScopedHook<int> readOnly(FailNextLogWrite, SQLITE_READONLY);
    // Here the end of the run is itself the first failing write, so it throws instead of being
    // dropped.
    EXPECT_THROW(f.EndRun(true, T1), EDatabaseError);
  }
  EXPECT_EQ(f.Archive->GetWriteError(), u"attempt to write a readonly database (database \"" + Path(f.File) + u"\")");
  // A full disk or a read-only file is not damage, so nothing was moved aside and there is no
  // notice to print.
  EXPECT_EQ(f.Archive->GetRecoveryNotice(), u"");
}

// A log from a newer engine is neither read nor treated as corrupt. Moving it aside would hide a
// good file from the engine that can use it.
TEST(LogArchive, ALogOfANewerSchemaIsRefusedAndLeftAsItIs) {
  TempDir dir;
  const fs::path file = dir.Path() / "Project.log5";
  {
    TLogFixture f;
    f.StartRun(T0);
    f.EndRun(true, T1);
    // Closing before the copy makes sure that the file holds the whole log and that nothing is
    // still open on it.
    f.Archive->Close();
    fs::copy_file(f.File, file);
  }
  {
    TSQLiteDatabase db(Path(file));
    // One above the supported 109, the smallest version that has to be refused.
    db.Exec("UPDATE ZCAdmin SET IntValue = 110 WHERE Property = 'Version'");
  }
  const std::string before = Testing::ReadFileBytes(file);
  const String refusal = u"The log file " + Path(file) +
                         u" has schema version 110, newer than the version 109 this engine reads and writes; it is "
                         u"left unchanged";
  // The database class throws the refusal; Open on the archive turns the same text into a false
  // result and an error message. Both layers are checked.
  EXPECT_EQ(MessageOf([&] { TZCLogArchiveDBImpl db(Path(file), nullptr, false); }), refusal);
  TReports reports;
  // Opening read-only does not get round the check: the layout may be unknown to the reader as
  // well as to the writer.
  for (const bool readOnly : {false, true}) {
    Ref<IZCLogArchive> archive = NewLogArchive();
    EXPECT_FALSE(archive->Open(Path(file), readOnly, nullptr));
    EXPECT_EQ(archive->GetErrorMessage(), refusal);
    EXPECT_EQ(archive->GetRecoveryNotice(), u"");
  }
  EXPECT_TRUE(reports.Texts.empty());
  EXPECT_EQ(Testing::ReadFileBytes(file), before);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
  // The listing catches more than a renamed log: a journal or other side file left by the refused
  // attempts would show up here too.
  EXPECT_EQ(names, std::vector<std::string>{"Project.log5"});
}

// Each row asks for one kind of grouping with a filter and a date range, then compares the number
// of buckets and the contents of those with a count.
TEST(LogArchive, StatisticsBuckets) {
  TLogFixture f;
  // Friday 1 January 2021 (ISO week 53 of 2020) at 10:15, good; a failed run on Sunday 3 January at 23:30;
  // a run of Saturday that never ended.
  f.StartRun(EncodeDateTime(2021, 1, 1, 10, 15, 0, 0));
  f.EndRun(true, EncodeDateTime(2021, 1, 1, 10, 20, 0, 0));
  f.StartRun(EncodeDateTime(2021, 1, 3, 23, 30, 0, 0));
  f.EndRun(false, EncodeDateTime(2021, 1, 3, 23, 50, 0, 0));
  f.StartRun(EncodeDateTime(2021, 1, 2, 8, 0, 0, 0));
  // Both dates are midnights. As an upper bound a date covers its whole day, so jan3 still takes
  // in the run started at 23:30 on that day; a bound of 0 means no limit.
  const TDateTime jan3 = EncodeDate(2021, 1, 3), jan2 = EncodeDate(2021, 1, 2);
  using enum TBuildStatsType;
  // Weeks, weekdays, hours and months list their full set of buckets, empty ones included: 53, 7,
  // 24 and 12. By day lists just the days with a counted run, hence 2, and Saturday's unfinished
  // run adds none. Asking for neither successes nor failures gives the same as asking for both.
  const struct {
    TBuildStatsType Type;
    bool Success, Fail;
    TDateTime From, To;
    size_t Buckets;
    std::string Counted;  // "label:success/fail" of each bucket with a count
  } cases[] = {
      {bsByWeek, true, true, 0, 0, 53, "53:1/1"},
      {bsDayOfWeek, true, true, 0, 0, 7, "Friday:1/0,Sunday:0/1"},
      {bsTimeOfDay, true, true, 0, 0, 24, "10:00:1/0,23:00:0/1"},
      {bsByMonth, true, true, 0, 0, 12, "January:1/1"},
      {bsByDay, true, true, 0, 0, 2, "1/1/2021:1/0,1/3/2021:0/1"},
      {bsByWeek, false, false, 0, 0, 53, "53:1/1"},
      {bsByWeek, true, false, 0, 0, 53, "53:1/0"},
      {bsByWeek, false, true, 0, 0, 53, "53:0/1"},
      // The 23:30 run counts on the day it started.
      {bsByWeek, true, true, 0, jan3, 53, "53:1/1"},
      {bsByWeek, true, true, jan3, jan3, 53, "53:0/1"},
      {bsByWeek, true, true, 0, jan2, 53, "53:1/0"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TStatsList> list = f.Archive->GetBuildHistoryStats(c.Type, c.Success, c.Fail, c.From, c.To);
    ASSERT_TRUE(list);
    std::string counted;
    for (Integer i = 0; i < list->Count(); ++i) {
      const TStatsObj* b = list->GetStatObject(i);
      // Empty buckets are left out of the text, so 53 weeks shrink to "53:1/1" and the expected
      // strings stay readable; the full number is checked separately.
      if (b->Success + b->Fail)
        counted += (counted.empty() ? "" : ",") + ToUTF8(b->Item) + ":" + std::to_string(b->Success) + "/" +
                   std::to_string(b->Fail);
    }
    EXPECT_EQ(static_cast<size_t>(list->Count()), c.Buckets) << static_cast<int>(c.Type);
    EXPECT_EQ(counted, c.Counted) << static_cast<int>(c.Type) << " " << c.Success << c.Fail << " " << c.From << " "
                                  << c.To;
  }
  Integer good = 0, bad = 0;
  f.Archive->GetBuildSuccessRatio(good, bad, jan3, 0);
  EXPECT_EQ(good, 0);
  EXPECT_EQ(bad, 1);
  // Without a lower bound Friday's good run joins in. The outputs are set, not added to: adding to
  // the earlier result would make bad 2.
  f.Archive->GetBuildSuccessRatio(good, bad, 0, 0);
  EXPECT_EQ(good, 1);
  EXPECT_EQ(bad, 1);
}

// Deleting a run's log removes its entries but keeps its history row, marked as deleted. Log
// counts and the latest item skip such rows, while a lookup by ID still finds them.
TEST(LogArchive, DeleteClearAndPack) {
  TLogFixture f;
  const String first = f.StartRun(T0);
  f.Action(A, u"Compile", TZCActionStatus::bsCompleted, true);
  f.Archive->Receiver_LogMessage(A, 1, u"text", TStatusTag::Information, T1);
  f.EndRun(true, T1);
  const String second = f.StartRun(T1);
  f.EndRun(true, T1);

  f.Archive->DeleteBuildLog(first);
  EXPECT_EQ(f.Archive->GetLogCount(), 1);
  EXPECT_FALSE(f.Archive->GetLogsForAction(first, A));
  EXPECT_TRUE(f.Archive->GetBuildHistoryItemByID(first)->GetDeleted());
  TStringList ids;
  // The first argument decides whether deleted runs are included: 2 with them, 1 without. The list
  // is emptied before it is filled, or the second call would leave 3.
  f.Archive->GetBuildHistoryIDs(true, ids, false);
  EXPECT_EQ(ids.Count(), 2);
  EXPECT_EQ(ids.Strings(0), first);
  f.Archive->GetBuildHistoryIDs(false, ids, false);
  EXPECT_EQ(ids.Count(), 1);
  EXPECT_EQ(f.Archive->GetLatestBuildHistoryItem()->GetBuildID(), second);

  std::vector<std::string> reports;
  // Progress comes as two calls: the start with its text at 0 percent, then 100 percent with an
  // empty text and the close flag set, by which the host knows that it is done.
  f.Archive->PackLogfile([&](const String& text, Integer percent, bool close) {
    reports.push_back(ToUTF8(text) + "|" + std::to_string(percent) + "|" + (close ? "close" : "open"));
  });
  EXPECT_EQ(reports, (std::vector<std::string>{"Packing Log File...|0|open", "|100|close"}));
  EXPECT_EQ(f.Archive->GetLogCount(), 1);

  f.Archive->Clear();
  EXPECT_EQ(f.Archive->GetLogCount(), 0);
  EXPECT_FALSE(f.Archive->GetLatestBuildHistoryItem());
  // Clear works like a delete of each remaining log: both history rows survive, so asking with
  // deleted runs included still gives 2.
  f.Archive->GetBuildHistoryIDs(true, ids, false);
  EXPECT_EQ(ids.Count(), 2);
}

// Each Resolve must give an object of its own. With a shared one, two parts of a host would open
// and close each other's log.
TEST(LogArchive, IsRegisteredAsANewClosedArchiveForEachResolve) {
  Ref<IZCLogArchive> a = TCoreIoC::Resolve<IZCLogArchive>(), b = TCoreIoC::Resolve<IZCLogArchive>();
  EXPECT_NE(a.get(), b.get());
  EXPECT_FALSE(a->GetIsOpen());
  Ref<IZCBuildHistoryCollection> h = TCoreIoC::Resolve<IZCBuildHistoryCollection>();
  EXPECT_NE(h.get(), TCoreIoC::Resolve<IZCBuildHistoryCollection>().get());
  // A resolved history collection has no archive until SetLogArchive is called, and using it
  // before that is a caller's mistake, reported by an assertion.
  EXPECT_EQ(MessageOf<EAssertionFailed>([&] { h->GetCount(); }), u"The build history has no log archive");
}

// ---- build history items ---------------------------------------------------------------------------------

TEST(BuildHistoryItem, Queries) {
  TLogFixture f;
  const String run = f.StartRun(T0);
  const String L2 = u"{AAAAAAAA-0000-0000-0000-000000000002}";
  // A second list under the same run. The actions below still go to "Default", as the listing by
  // that list's log ID shows.
  f.Archive->Receiver_StartActionList(L2, u"", u"Second", 1, 0, T0);
  // The last argument hides the action. A hidden action that failed is listed even when hidden
  // ones are not asked for, so a failure cannot vanish from view; the hidden one that succeeded
  // appears just with the flag set.
  f.Action(A, u"Hidden but failed", TZCActionStatus::bsError, false, true);
  f.Action(B, u"Hidden and fine", TZCActionStatus::bsCompleted, true, true);
  f.Action(C, u"Failed first", TZCActionStatus::bsError, false);
  f.Action(D, u"Ignored", TZCActionStatus::bsErrorIgnored, false);
  f.Action(E, u"Skipped", TZCActionStatus::bsSkipped, false);
  const String F = u"{BBBBBBBB-0000-0000-0000-000000000006}";
  f.Action(F, u"Failed last", TZCActionStatus::bsError, false);
  f.EndRun(false, T1);
  Ref<IZCBuildHistoryItem> item = f.Archive->GetBuildHistoryItemByID(run);
  // These queries sit on a second interface of the same object, so they are reached by asking the
  // history item for it.
  Ref<IZCBuildHistoryItemPrivate> queries = Supports<IZCBuildHistoryItemPrivate>(item.get());
  ASSERT_TRUE(queries);

  EXPECT_EQ(Titles(queries->GetLogItems(item->GetLogID(), false)), "Default,Second");
  const Integer listID = queries->GetLogItems(item->GetLogID(), false)->GetLogItem(0)->GetLogID();
  // Ignored errors count as errors and skipped actions do not, which makes four here.
  // GetActionsInError treats its limit unevenly: 0 gives all four, 3 gives the three earliest, and
  // 1 gives the latest, the same as GetLastErrorAction.
  const struct {
    const char* Name;
    Ref<IZCLogItemCollection> Got;
    const char* Titles;
  } cases[] = {
      {"shown", queries->GetLogItems(listID, false), "Hidden but failed,Failed first,Ignored,Skipped,Failed last"},
      {"all", queries->GetLogItems(listID, true),
       "Hidden but failed,Hidden and fine,Failed first,Ignored,Skipped,Failed last"},
      {"last error", queries->GetLastErrorAction(), "Failed last"},
      {"one", queries->GetActionsInError(1), "Failed last"},
      {"three earliest", queries->GetActionsInError(3), "Hidden but failed,Failed first,Ignored"},
      {"every", queries->GetActionsInError(0), "Hidden but failed,Failed first,Ignored,Failed last"},
      {"ignored", queries->GetIgnoredActionsInError(), "Ignored"},
      {"for an action", queries->GetLogsForAction(C), "Failed first"},
      {"for no action", queries->GetLogsForAction(L), "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Titles(c.Got), c.Titles) << c.Name;
  // A parent ID of 0 is a misuse and raises an assertion, whereas a log ID that does not exist
  // simply gives null.
  EXPECT_EQ(MessageOf<EAssertionFailed>([&] { queries->GetLogItems(0, true); }), u"ParentLogID must be above 0");
  EXPECT_FALSE(queries->GetLogItem(999999));
}

TEST(BuildHistoryItem, MessagesSplitIntoLines) {
  TLogFixture f;
  const String run = f.StartRun(T0);
  f.Action(A, u"Compile", TZCActionStatus::bsCompleted, true);
  // CRLF, a lone CR and a lone LF each end a line, with CRLF counting as one break. An empty text
  // still gives one empty line, and a break at the end gives an empty line after it. Group markers
  // pass through unchanged. The five texts become 2 + 1 + 3 + 2 + 1 = 9 messages.
  const struct {
    String Text;
    std::vector<std::string> Lines;
  } cases[] = {
      {u"a\r\nb", {"a", "b"}},
      {u"", {""}},
      {u"a\rb\nc", {"a", "b", "c"}},
      {u"end\r\n", {"end", ""}},
      {u"@STARTGROUP@0@Group", {"@STARTGROUP@0@Group"}},
  };
  for (const auto& c : cases) {
    f.Archive->Receiver_LogMessage(A, 1, c.Text, TStatusTag::Warning, T1);
    f.Archive->Receiver_CommitLog();
  }
  const Integer logID = f.Archive->GetLogsForAction(run, A)->GetLogItem(0)->GetLogID();
  Ref<IZCLogMessagesCollection> messages = f.Archive->GetMessagesForLogItem(run, logID);
  // Runs on across the texts, so the check covers the order between messages as well as the order
  // of lines within one.
  Integer at = 0;
  for (const auto& c : cases)
    for (const std::string& line : c.Lines) {
      // An assertion instead of an expectation, because the next line would otherwise index past
      // the end when lines are lacking.
      ASSERT_LT(at, messages->GetCount());
      EXPECT_EQ(ToUTF8(messages->GetLogMessageItem(at)->GetText()), line);
      EXPECT_EQ(messages->GetLogMessageItem(at)->GetStatusTag(), TStatusTag::Warning);
      ++at;
    }
  // Catches extra lines after the last expected one: the index has to stop exactly at the count.
  EXPECT_EQ(at, messages->GetCount());
  // For an unknown log ID the messages are an empty collection, not null, so callers may ask for
  // the count directly.
  EXPECT_EQ(f.Archive->GetMessagesForLogItem(run, 999999)->GetCount(), 0);
}

TEST(BuildHistoryItem, SearchMatchesPlainTextIgnoringCase) {
  TLogFixture f;
  const String run = f.StartRun(T0);
  // The titles are picked to expose SQL matching. If % and _ acted as wildcards, "50%" would also
  // find "Copy 500 files" and "5_0" would find it too; the quotes in the title further down would
  // break a statement built by plain concatenation.
  f.Action(A, u"Copy 50% done", TZCActionStatus::bsCompleted, true);
  f.Action(B, u"Copy 500 files", TZCActionStatus::bsCompleted, true);
  f.Action(C, u"Error handler", TZCActionStatus::bsCompleted, true);
  f.Action(D, u"Quoted 'it'", TZCActionStatus::bsCompleted, true);
  f.Action(E, u"Plain", TZCActionStatus::bsCompleted, true);
  // Two messages of one action match "error", yet the action must appear once in the result.
  f.Archive->Receiver_LogMessage(E, 1, u"an ERROR occurred", TStatusTag::Error, T1);
  f.Archive->Receiver_LogMessage(E, 1, u"another error", TStatusTag::Error, T1);
  f.Archive->Receiver_LogMessage(B, 1, u"voller ärger", TStatusTag::Information, T1);
  f.EndRun(true, T1);
  // A prefix in any case narrows the search to titles or to messages; without one both are
  // searched, so "error" finds one action by its title and another by its message. The umlaut row
  // matters because SQLite's built-in LIKE folds case for ASCII letters alone.
  const struct {
    String Search;
    const char* Titles;
  } cases[] = {
      {u"action:50%", "Copy 50% done"},
      {u"action:5_0", "<none>"},
      {u"ACTION:copy", "Copy 50% done,Copy 500 files"},
      {u"action:'it'", "Quoted 'it'"},
      {u"MESSAGE:error", "Plain"},
      {u"message:handler", "<none>"},
      {u"error", "Error handler,Plain"},
      {u"ÄRGER", "Copy 500 files"},
      {u"nowhere", "<none>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Titles(f.Archive->FindActionsWithDescription(run, c.Search)), c.Titles) << ToUTF8(c.Search);
}

TEST(BuildHistoryItem, RunTimeOfAnOpenRunGrowsWithTheClock) {
  // Installed before the fixture, so the archive works with the fake time from its first call.
  TFakeClock clock(T0);
  TScopedClock scoped(clock);
  TLogFixture f;
  const String run = f.StartRun(T0);
  Ref<IZCBuildHistoryItem> item = f.Archive->GetBuildHistoryItemByID(run);
  EXPECT_EQ(item->GetEndTime(), 0);
  // The test compares two readings instead of expecting a fixed value, as it is the growth that
  // counts for a run without an end.
  const TDateTime before = item->GetRunTime();
  clock.Advance(60000);
  // The clock advances in milliseconds and run times are in days: 60000 ms is 60 s, and
  // multiplying the difference by SecsPerDay brings it back to seconds.
  EXPECT_NEAR((item->GetRunTime() - before) * SecsPerDay, 60, 0.01);
  f.EndRun(true, T1);
  // Once the run has ended, the time is end minus start and no longer follows the clock, which
  // stands a minute further on.
  EXPECT_NEAR(f.Archive->GetBuildHistoryItemByID(run)->GetRunTime(), T1 - T0, 1e-9);
}

// A run killed at any moment keeps what its start wrote (Result true) and no end: every reader shows it as
// incomplete, never as a success, while a run that ended reads as it was stored. So does the run going on,
// which the archive's own host is writing (an Export Log in it shows how it stands).
TEST(BuildHistoryItem, ARunWithoutAnEndIsIncompleteToEveryReader) {
  TLogFixture f;
  const String good = f.StartRun(T0);
  f.Action(A, u"Compile", TZCActionStatus::bsCompleted, true);
  f.EndRun(true, T1);
  // A later start than the good run's makes the killed run the latest item and puts it second in
  // the stored rows checked at the end.
  const TDateTime later = EncodeDateTime(2025, 1, 2, 4, 0, 0, 0);
  const String killed = f.StartRun(later);
  f.Action(A, u"Compile", TZCActionStatus::bsCompleted, true);
  f.Archive->Receiver_StartAction(B, B, u"", L, u"Run Program", u"TZCRunProgramAction", u"Cut short", 1, 0, 1,
                                  TZCActionStatus::bsRunning, later, false);
  {
    // The archive that is writing the run still reports the stored good results, for the run, its
    // entry and the action in progress. The block drops these objects before the log is closed.
    Ref<IZCBuildHistoryItem> live = f.Archive->GetBuildHistoryItemByID(killed);
    EXPECT_TRUE(live->GetResult());
    EXPECT_TRUE(f.Archive->GetLogEntry(killed, live->GetLogID())->GetResult());
    EXPECT_TRUE(f.Archive->GetLogsForAction(killed, B)->GetLogItem(0)->GetResult());
    String xml = Path(f.Dir.Path() / "live.xml");
    ASSERT_TRUE(f.Archive->ExportBuildLog(efXML, killed, u"", u"p.lmp5", xml, {TZCLogExportOption::eoIncludeXMLRoot}));
    const std::string text = Testing::ReadFileBytes(ToUTF8(xml));
    // The result directly in front of the filename belongs to the run's own element, so an
    // action's result cannot satisfy this search.
    EXPECT_NE(text.find("result=\"1\" filename=\"p.lmp5\""), std::string::npos) << text;
    EXPECT_EQ(text.find("result=\"0\""), std::string::npos) << text;
  }
  f.Archive->Close();  // what a kill leaves: the start rows and everything committed since
  // Reopening is what turns the run from going on into incomplete: no write happens in between,
  // the archive just no longer counts itself as its writer.
  ASSERT_TRUE(f.Archive->Open(Path(f.File), false, nullptr));

  Ref<IZCBuildHistoryItem> item = f.Archive->GetBuildHistoryItemByID(killed);
  EXPECT_FALSE(item->GetResult());
  EXPECT_EQ(item->GetEndTime(), 0);
  // The latest item is the killed run; being incomplete does not make the archive skip it.
  EXPECT_FALSE(f.Archive->GetLatestBuildHistoryItem()->GetResult());
  EXPECT_TRUE(f.Archive->GetBuildHistoryItemByID(good)->GetResult());
  EXPECT_FALSE(f.Archive->GetLogEntry(killed, item->GetLogID())->GetResult());
  Ref<IZCLogItemCollection> lists = f.Archive->GetLogItems(killed, item->GetLogID(), true);
  ASSERT_TRUE(lists);
  EXPECT_FALSE(lists->GetLogItem(0)->GetResult());
  Ref<IZCLogItemCollection> actions = f.Archive->GetLogItems(killed, lists->GetLogItem(0)->GetLogID(), true);
  ASSERT_EQ(Titles(actions), "Compile,Cut short");
  // An action that ended before the cut keeps its own result; incompleteness is judged entry by
  // entry, not passed down from the run.
  EXPECT_TRUE(actions->GetLogItem(0)->GetResult());
  EXPECT_FALSE(actions->GetLogItem(1)->GetResult());

  // The statistics count ended runs only; the last good run is the one that ended.
  Integer goodRuns = 0, badRuns = 0;
  f.Archive->GetBuildSuccessRatio(goodRuns, badRuns, 0, 0);
  EXPECT_EQ(goodRuns, 1);
  EXPECT_EQ(badRuns, 0);
  std::unique_ptr<TStatsList> stats = f.Archive->GetBuildHistoryStats(TBuildStatsType::bsByMonth, true, true, 0, 0);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->GetStatObject(0)->Success, 1);
  EXPECT_EQ(stats->GetStatObject(0)->Fail, 0);
  // The killed run holds two actions, so a count taken from it would be 2 instead of 1.
  EXPECT_EQ(f.Archive->GetActionCountOfLastGoodBuild(), 1);

  // The exports: the run and its list without an end are no success; the action that ended keeps its result.
  String xml = Path(f.Dir.Path() / "killed.xml");
  ASSERT_TRUE(f.Archive->ExportBuildLog(efXML, killed, u"", u"p.lmp5", xml, {TZCLogExportOption::eoIncludeXMLRoot}));
  const std::string text = Testing::ReadFileBytes(ToUTF8(xml));
  EXPECT_NE(text.find("result=\"0\" filename=\"p.lmp5\""), std::string::npos) << text;
  EXPECT_NE(text.find("<actionlist name=\"Default\""), std::string::npos) << text;
  const auto resultOf = [&](const std::string& name) {
    const size_t at = text.find("name=\"" + name + "\"");
    const size_t result = at == std::string::npos ? at : text.find(" result=\"", at);
    return result == std::string::npos ? std::string("<none>") : text.substr(result + 9, 1);
  };
  EXPECT_EQ(resultOf("Default"), "0");
  EXPECT_EQ(resultOf("Compile"), "1");
  EXPECT_EQ(resultOf("Cut short"), "0");
  String goodXml = Path(f.Dir.Path() / "good.xml");
  ASSERT_TRUE(f.Archive->ExportBuildLog(efXML, good, u"", u"p.lmp5", goodXml, {TZCLogExportOption::eoIncludeXMLRoot}));
  EXPECT_NE(Testing::ReadFileBytes(ToUTF8(goodXml)).find("result=\"1\" filename=\"p.lmp5\""), std::string::npos);
  String txt = Path(f.Dir.Path() / "killed.txt");
  ASSERT_TRUE(f.Archive->ExportBuildLog(efText, killed, u"", u"p.lmp5", txt, {}));
  // The text export prints the stored status, so the action that was cut off still shows as
  // running.
  EXPECT_NE(Testing::ReadFileBytes(ToUTF8(txt)).find("Action : Cut short [Running]"), std::string::npos);

  // Nothing read changed what is stored.
  f.Archive->Close();
  // A direct look at the table, after Close so that the archive is out of the way and its reading
  // rules are not applied.
  TSQLiteDatabase db(Path(f.File));
  TSQLiteStatement q(db, "SELECT Result, EndTime IS NULL FROM ZCBuildHistory ORDER BY StartTime");
  std::string stored;
  while (q.Step()) stored += std::to_string(q.Int(0)) + std::to_string(q.Int(1)) + ";";
  // Each pair is the stored result and whether the end is null: "10" for the run that ended, "11"
  // for the killed one. Its stored result is still 1, so the false seen above is worked out on
  // reading.
  EXPECT_EQ(stored, "10;11;");
}

TEST(BuildHistoryItem, AMissingRunFailsWithItsRecordCount) {
  TLogFixture f;
  // The collection is resolved on its own and works just through the archive it is given, so both
  // see the same runs.
  Ref<IZCBuildHistoryCollection> history = TCoreIoC::Resolve<IZCBuildHistoryCollection>();
  history->SetLogArchive(f.Archive);
  EXPECT_EQ(history->GetLogArchive().get(), f.Archive.get());
  EXPECT_EQ(MessageOf([&] { history->GetBuildHistoryItemByID(u"{NONE}"); }),
            u"Invalid record count loading history item. BuildID:{NONE} RecordCount: 0");
  const String run = f.StartRun(T0);
  f.EndRun(true, T1);
  EXPECT_EQ(history->GetCount(), 1);
  EXPECT_EQ(history->GetBuildHistoryItemByID(run)->GetBuildID(), run);
  history->DeleteBuildLog(run);
  // The count leaves out deleted runs, but the item can still be fetched by its ID, even after
  // ClearHistory, and says that it is deleted.
  EXPECT_EQ(history->GetCount(), 0);
  history->ClearHistory();
  EXPECT_TRUE(history->GetBuildHistoryItemByID(run)->GetDeleted());
}

// A history item may be held longer than the file it came from. Its queries must then answer with
// nothing rather than use a closed connection.
TEST(BuildHistoryItem, AnItemThatOutlivesItsFileAnswersNothing) {
  TLogFixture f;
  const String run = f.StartRun(T0);
  f.Action(A, u"Compile", TZCActionStatus::bsCompleted, true);
  f.EndRun(true, T1);
  Ref<IZCBuildHistoryItem> item = f.Archive->GetBuildHistoryItemByID(run);
  Ref<IZCBuildHistoryItemPrivate> queries = Supports<IZCBuildHistoryItemPrivate>(item.get());
  // Shows that the query works while the file is open, so the nulls after Close come from the
  // closing.
  EXPECT_TRUE(queries->GetLogsForAction(A));
  f.Archive->Close();
  EXPECT_FALSE(queries->GetLogsForAction(A));
  EXPECT_FALSE(queries->GetLogItem(1));
  // As with an unknown log ID, messages come back as an empty collection while the other queries
  // give null.
  EXPECT_EQ(queries->GetMessagesForLogItem(1)->GetCount(), 0);
  // Opening the file again does not revive the old item; the archive makes a new one.
  ASSERT_TRUE(f.Archive->Open(Path(f.File), false, nullptr));
  EXPECT_FALSE(queries->GetLogsForAction(A));
  // The archive does not hand out the item cached before Close, since that one stays cut off from
  // the file for good.
  EXPECT_NE(f.Archive->GetBuildHistoryItemByID(run).get(), item.get());
  // With the fixture's reference to the archive gone as well, the build ID still answers from what
  // the item loaded earlier, and a query must not reach for the archive.
  f.Archive = nullptr;
  EXPECT_EQ(item->GetBuildID(), run);
  EXPECT_FALSE(queries->GetLogsForAction(A));
}

}  // namespace
}  // namespace Kestrix
